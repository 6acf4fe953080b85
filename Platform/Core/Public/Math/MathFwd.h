/*
 * Lets headers name the math types without including their definitions, and fixes which precision
 * each alias stands for. Several aliases name one type, such as FVector and FVector3d, so
 * overloading a function on both would define it twice. It also holds small tag enums that select
 * special constructors, and an axis enum.
 */
#pragma once

// Forward declarations of the math templates and the engine's aliases for them.
// FVector and friends are double precision (large world coordinates); the 'f'
// variants are single precision.

#include "HAL/Platform.h"

namespace UE::Math
{
	// These suffice for pointers, references and function declarations. Creating an object or
	// using a member needs the header that defines the template.
	template <typename T> struct TVector;
	template <typename T> struct TVector2;
	template <typename T> struct TVector4;
	template <typename T> struct TQuat;
	template <typename T> struct TRotator;
	template <typename T> struct TMatrix;
	template <typename T> struct TTransform;
	template <typename T> struct TBox;
	template <typename T> struct TBox2;
	template <typename T> struct TPlane;
	template <typename T> struct TIntPoint;
	template <typename T> struct TIntVector3;
}

using FVector = UE::Math::TVector<double>;
using FVector3d = UE::Math::TVector<double>;
using FVector3f = UE::Math::TVector<float>;
using FVector2D = UE::Math::TVector2<double>;
using FVector2d = UE::Math::TVector2<double>;
using FVector2f = UE::Math::TVector2<float>;
using FVector4 = UE::Math::TVector4<double>;
using FVector4d = UE::Math::TVector4<double>;
using FVector4f = UE::Math::TVector4<float>;
using FQuat = UE::Math::TQuat<double>;
using FQuat4d = UE::Math::TQuat<double>;
using FQuat4f = UE::Math::TQuat<float>;
using FRotator = UE::Math::TRotator<double>;
using FRotator3d = UE::Math::TRotator<double>;
using FRotator3f = UE::Math::TRotator<float>;
using FMatrix = UE::Math::TMatrix<double>;
using FMatrix44d = UE::Math::TMatrix<double>;
using FMatrix44f = UE::Math::TMatrix<float>;
using FTransform = UE::Math::TTransform<double>;
using FTransform3d = UE::Math::TTransform<double>;
using FTransform3f = UE::Math::TTransform<float>;
using FBox = UE::Math::TBox<double>;
using FBox3d = UE::Math::TBox<double>;
using FBox3f = UE::Math::TBox<float>;
using FBox2D = UE::Math::TBox2<double>;
using FBox2d = UE::Math::TBox2<double>;
using FBox2f = UE::Math::TBox2<float>;
using FPlane = UE::Math::TPlane<double>;
using FPlane4d = UE::Math::TPlane<double>;
using FPlane4f = UE::Math::TPlane<float>;
using FIntPoint = UE::Math::TIntPoint<int32>;
using FInt32Point = UE::Math::TIntPoint<int32>;
using FIntVector = UE::Math::TIntVector3<int32>;
using FIntVector3 = UE::Math::TIntVector3<int32>;
using FInt32Vector = UE::Math::TIntVector3<int32>;

// Default-construction markers of the engine.
enum EForceInit
{
	// Constructors such as those of TBox and TIntPoint take the enum type and ignore the value, so
	// both enumerators give them the same zeroed result.
	ForceInit,
	ForceInitToZero
};

enum ENoInit
{
	NoInit
};

namespace EAxis
{
	// The namespace keeps short names such as None and X out of the global scope.
	enum Type
	{
		// None takes 0, so X, Y and Z are 1, 2 and 3. Subtract one before using an axis as an
		// index into TIntVector3, where X is 0.
		None,
		X,
		Y,
		Z
	};
}
