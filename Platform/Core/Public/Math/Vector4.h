/*
 * Provides a four-component vector that serves both as a plain 4-D value and as a 3-D vector
 * carrying an extra W. Arithmetic, comparison, Size, SizeSquared and Dot4 use all four components,
 * while Size3, SizeSquared3, IsNearlyZero3, Dot3, operator^ and GetSafeNormal leave W out of the
 * calculation, so callers must pick the form that fits their data. TVector is named just in a
 * constructor template, which lets Vector.h be included at the end.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Misc/AssertionMacros.h"

#include <type_traits>

namespace UE::Math
{
	// The size is a multiple of the alignment, 16 bytes for float and 32 for double, so arrays
	// have no padding.
	template <typename T>
	struct alignas(16) TVector4
	{
		static_assert(std::is_floating_point_v<T>, "TVector4 is for floating-point types");

		using FReal = T;

		T X;
		T Y;
		T Z;
		T W;

		constexpr TVector4() : X(0), Y(0), Z(0), W(0) {}
		constexpr TVector4(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
		explicit constexpr TVector4(EForceInit) : X(0), Y(0), Z(0), W(0) {}

		// W defaults to 1 here but to 0 in the default constructor. By the usual homogeneous
		// convention 1 marks a point, which translation moves; pass 0 for a direction.
		template <typename U = T>
		explicit TVector4(const TVector<U>& V, T InW = T(1)) : X(T(V.X)), Y(T(V.Y)), Z(T(V.Z)), W(InW)
		{
		}

		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit constexpr TVector4(const TVector4<FArg>& From) : X(T(From.X)), Y(T(From.Y)), Z(T(From.Z)), W(T(From.W))
		{
		}

		// Components by index through member pointers: indexing past &X is undefined behaviour,
		// which optimisers act on (a write through it need not reach Y).
		static constexpr T TVector4::*Components[4] = {&TVector4::X, &TVector4::Y, &TVector4::Z, &TVector4::W};

		// Index 3 is W. An index outside 0 to 3 aborts in check before the table is read.
		FORCEINLINE T& operator[](int32 Index)
		{
			check(Index >= 0 && Index < 4);
			return this->*Components[Index];
		}
		FORCEINLINE const T& operator[](int32 Index) const
		{
			check(Index >= 0 && Index < 4);
			return this->*Components[Index];
		}

		FORCEINLINE TVector4 operator+(const TVector4& V) const { return TVector4(X + V.X, Y + V.Y, Z + V.Z, W + V.W); }
		FORCEINLINE TVector4 operator-(const TVector4& V) const { return TVector4(X - V.X, Y - V.Y, Z - V.Z, W - V.W); }
		FORCEINLINE TVector4 operator*(const TVector4& V) const { return TVector4(X * V.X, Y * V.Y, Z * V.Z, W * V.W); }
		FORCEINLINE TVector4 operator/(const TVector4& V) const { return TVector4(X / V.X, Y / V.Y, Z / V.Z, W / V.W); }
		// S is a plain T, so other arithmetic types convert implicitly, as in V * 2.
		FORCEINLINE TVector4 operator*(T S) const { return TVector4(X * S, Y * S, Z * S, W * S); }
		FORCEINLINE TVector4 operator/(T S) const { return TVector4(X / S, Y / S, Z / S, W / S); }
		FORCEINLINE TVector4 operator-() const { return TVector4(-X, -Y, -Z, -W); }
		FORCEINLINE TVector4& operator+=(const TVector4& V)
		{
			X += V.X;
			Y += V.Y;
			Z += V.Z;
			W += V.W;
			return *this;
		}
		FORCEINLINE TVector4& operator-=(const TVector4& V)
		{
			X -= V.X;
			Y -= V.Y;
			Z -= V.Z;
			W -= V.W;
			return *this;
		}
		FORCEINLINE TVector4& operator*=(T S)
		{
			X *= S;
			Y *= S;
			Z *= S;
			W *= S;
			return *this;
		}
		// 3-D cross product of the XYZ parts; W is 0.
		FORCEINLINE TVector4 operator^(const TVector4& V) const
		{
			// The X axis crossed with the Y axis gives Z = 1 * 1 - 0 * 0 = 1, so the result is (0,
			// 0, 1, 0).
			return TVector4(Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X, T(0));
		}
		FORCEINLINE bool operator==(const TVector4& V) const { return X == V.X && Y == V.Y && Z == V.Z && W == V.W; }
		FORCEINLINE bool operator!=(const TVector4& V) const { return !(*this == V); }
		// W must match within Tolerance too; two vectors with equal XYZ can still differ.
		FORCEINLINE bool Equals(const TVector4& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance && FMath::Abs(Z - V.Z) <= Tolerance &&
				FMath::Abs(W - V.W) <= Tolerance;
		}

		FORCEINLINE T Size3() const { return FMath::Sqrt(X * X + Y * Y + Z * Z); }
		FORCEINLINE T SizeSquared3() const { return X * X + Y * Y + Z * Z; }
		FORCEINLINE T Size() const { return FMath::Sqrt(X * X + Y * Y + Z * Z + W * W); }
		FORCEINLINE T SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
		// Infinities count as well as NaN.
		FORCEINLINE bool ContainsNaN() const
		{
			return !FMath::IsFinite(X) || !FMath::IsFinite(Y) || !FMath::IsFinite(Z) || !FMath::IsFinite(W);
		}
		// W is ignored, so (0, 0, 0, 1) is nearly zero.
		FORCEINLINE bool IsNearlyZero3(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance && FMath::Abs(Z) <= Tolerance;
		}

		// Safe normal of the XYZ part (W becomes 0).
		FORCEINLINE TVector4 GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER)) const
		{
			// Tolerance is held against this squared length. For (0, 3, 4, 7) the sum is 25, Len
			// is 5 and the result is (0, 0.6, 0.8, 0).
			const T SquareSum = X * X + Y * Y + Z * Z;
			if (SquareSum > Tolerance)
			{
				const T Len = FMath::Sqrt(SquareSum);
				return TVector4(X / Len, Y / Len, Z / Len, T(0));
			}
			// Reached for short vectors and for a NaN sum; all four components are 0.
			return TVector4();
		}
	};

	// For (1, 2, 3, 1) with itself Dot3 gives 1 + 4 + 9 = 14, and Dot4 gives 15.
	template <typename T>
	FORCEINLINE T Dot3(const TVector4<T>& A, const TVector4<T>& B)
	{
		return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
	}

	template <typename T>
	FORCEINLINE T Dot4(const TVector4<T>& A, const TVector4<T>& B)
	{
		return A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W;
	}

	// T is deduced from both arguments, so Scale must have exactly the vector's component type:
	// 2.0f * V works for float, 2 * V does not.
	template <typename T>
	FORCEINLINE TVector4<T> operator*(T Scale, const TVector4<T>& V)
	{
		return V * Scale;
	}
}

using UE::Math::Dot3;
using UE::Math::Dot4;

#include "Math/Vector.h"
