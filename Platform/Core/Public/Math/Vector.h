/*
 * Supplies three-component arithmetic, products, lengths, normalisation, projection and plane
 * tests, working directly on the public components. The normalising methods differ mainly in how
 * they treat very short vectors, so the choice between them matters. Many helpers take a normal or
 * axis on trust and are right only when it has unit length. Conversions to a rotation go through
 * yaw and pitch in TRotator. Headers for the related types come after the class because those
 * types refer back to it, and the bodies that need them are at the end.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Misc/AssertionMacros.h"

#include <cstring>
#include <type_traits>

namespace UE::Math
{
	// Three-component vector. Cross product is operator^, dot product operator|.
	template <typename T>
	struct TVector
	{
		static_assert(std::is_floating_point_v<T>, "TVector is for floating-point types");

		using FReal = T;

		T X;
		T Y;
		T Z;

		static const TVector ZeroVector;
		static const TVector OneVector;
		static const TVector UpVector;
		static const TVector DownVector;
		static const TVector ForwardVector;
		static const TVector BackwardVector;
		static const TVector RightVector;
		static const TVector LeftVector;
		static const TVector XAxisVector;
		static const TVector YAxisVector;
		static const TVector ZAxisVector;

		static FORCEINLINE TVector Zero() { return ZeroVector; }
		static FORCEINLINE TVector One() { return OneVector; }
		static FORCEINLINE TVector UnitX() { return XAxisVector; }
		static FORCEINLINE TVector UnitY() { return YAxisVector; }
		static FORCEINLINE TVector UnitZ() { return ZAxisVector; }

		constexpr TVector() : X(0), Y(0), Z(0) {}
		// Explicit, so that a bare number does not silently turn into a vector.
		explicit constexpr TVector(T InF) : X(InF), Y(InF), Z(InF) {}
		constexpr TVector(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}
		explicit constexpr TVector(EForceInit) : X(0), Y(0), Z(0) {}
		// Leaves the components uninitialised; write them before reading them.
		explicit TVector(ENoInit) {}
		explicit constexpr TVector(const TVector2<T>& V, T InZ);
		explicit TVector(const TVector4<T>& V);

		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit constexpr TVector(const TVector<FArg>& From) : X(T(From.X)), Y(T(From.Y)), Z(T(From.Z))
		{
		}

		// The order matters: X ^ Y is Z, and swapping the operands negates the result. Both ^ and
		// | bind more loosely than + and the comparisons in C++, so put them in brackets inside
		// larger expressions.
		FORCEINLINE TVector operator^(const TVector& V) const
		{
			return TVector(Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X);
		}
		FORCEINLINE TVector Cross(const TVector& V) const { return *this ^ V; }
		static FORCEINLINE TVector CrossProduct(const TVector& A, const TVector& B) { return A ^ B; }

		FORCEINLINE T operator|(const TVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
		FORCEINLINE T Dot(const TVector& V) const { return *this | V; }
		static FORCEINLINE T DotProduct(const TVector& A, const TVector& B) { return A | B; }

		FORCEINLINE TVector operator+(const TVector& V) const { return TVector(X + V.X, Y + V.Y, Z + V.Z); }
		FORCEINLINE TVector operator-(const TVector& V) const { return TVector(X - V.X, Y - V.Y, Z - V.Z); }
		FORCEINLINE TVector operator*(const TVector& V) const { return TVector(X * V.X, Y * V.Y, Z * V.Z); }
		// Divides without a zero check, so a zero component in V gives infinity or NaN.
		FORCEINLINE TVector operator/(const TVector& V) const { return TVector(X / V.X, Y / V.Y, Z / V.Z); }

		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector operator+(FArg Bias) const
		{
			// The scalar is converted to T first, so a double given to a float vector is rounded
			// before use.
			return TVector(X + T(Bias), Y + T(Bias), Z + T(Bias));
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector operator-(FArg Bias) const
		{
			return TVector(X - T(Bias), Y - T(Bias), Z - T(Bias));
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector operator*(FArg Scale) const
		{
			return TVector(X * T(Scale), Y * T(Scale), Z * T(Scale));
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector operator/(FArg Scale) const
		{
			return TVector(X / T(Scale), Y / T(Scale), Z / T(Scale));
		}

		FORCEINLINE TVector operator-() const { return TVector(-X, -Y, -Z); }

		FORCEINLINE TVector& operator+=(const TVector& V)
		{
			X += V.X;
			Y += V.Y;
			Z += V.Z;
			return *this;
		}
		FORCEINLINE TVector& operator-=(const TVector& V)
		{
			X -= V.X;
			Y -= V.Y;
			Z -= V.Z;
			return *this;
		}
		FORCEINLINE TVector& operator*=(const TVector& V)
		{
			X *= V.X;
			Y *= V.Y;
			Z *= V.Z;
			return *this;
		}
		FORCEINLINE TVector& operator/=(const TVector& V)
		{
			X /= V.X;
			Y /= V.Y;
			Z /= V.Z;
			return *this;
		}
		// The scalar is taken by value, so V *= V.X scales all three components by the original X.
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector& operator*=(FArg Scale)
		{
			X *= T(Scale);
			Y *= T(Scale);
			Z *= T(Scale);
			return *this;
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector& operator/=(FArg Scale)
		{
			X /= T(Scale);
			Y /= T(Scale);
			Z /= T(Scale);
			return *this;
		}

		// Exact comparison: +0 equals -0, and a vector holding NaN is not equal even to itself.
		FORCEINLINE bool operator==(const TVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
		FORCEINLINE bool operator!=(const TVector& V) const { return X != V.X || Y != V.Y || Z != V.Z; }

		FORCEINLINE bool Equals(const TVector& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			// The tolerance applies to each axis, so the accepted region is a box and not a
			// sphere.
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance && FMath::Abs(Z - V.Z) <= Tolerance;
		}
		FORCEINLINE bool AllComponentsEqual(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			// All three pairs are needed because closeness does not carry over: with tolerance 1,
			// (0, 1, -1) passes both comparisons with X, but Y and Z are 2 apart.
			return FMath::Abs(X - Y) <= Tolerance && FMath::Abs(X - Z) <= Tolerance && FMath::Abs(Y - Z) <= Tolerance;
		}

		// Components by index through member pointers: indexing past &X is undefined behaviour,
		// which optimisers act on (a write through it need not reach Y).
		static constexpr T TVector::*Components[3] = {&TVector::X, &TVector::Y, &TVector::Z};

		FORCEINLINE T& operator[](int32 Index)
		{
			check(Index >= 0 && Index < 3);
			return this->*Components[Index];
		}
		FORCEINLINE const T& operator[](int32 Index) const
		{
			check(Index >= 0 && Index < 3);
			return this->*Components[Index];
		}
		FORCEINLINE T& Component(int32 Index) { return (*this)[Index]; }
		FORCEINLINE const T& Component(int32 Index) const { return (*this)[Index]; }

		FORCEINLINE void Set(T InX, T InY, T InZ)
		{
			X = InX;
			Y = InY;
			Z = InZ;
		}

		FORCEINLINE T GetMax() const { return FMath::Max(FMath::Max(X, Y), Z); }
		FORCEINLINE T GetAbsMax() const { return FMath::Max(FMath::Max(FMath::Abs(X), FMath::Abs(Y)), FMath::Abs(Z)); }
		FORCEINLINE T GetMin() const { return FMath::Min(FMath::Min(X, Y), Z); }
		FORCEINLINE T GetAbsMin() const { return FMath::Min(FMath::Min(FMath::Abs(X), FMath::Abs(Y)), FMath::Abs(Z)); }
		FORCEINLINE TVector ComponentMin(const TVector& Other) const
		{
			// Works per component, so the result may equal neither input; for two points it is the
			// low corner of their box.
			return TVector(FMath::Min(X, Other.X), FMath::Min(Y, Other.Y), FMath::Min(Z, Other.Z));
		}
		FORCEINLINE TVector ComponentMax(const TVector& Other) const
		{
			return TVector(FMath::Max(X, Other.X), FMath::Max(Y, Other.Y), FMath::Max(Z, Other.Z));
		}
		static FORCEINLINE TVector Min(const TVector& A, const TVector& B) { return A.ComponentMin(B); }
		static FORCEINLINE TVector Max(const TVector& A, const TVector& B) { return A.ComponentMax(B); }
		static FORCEINLINE TVector Min3(const TVector& A, const TVector& B, const TVector& C) { return A.ComponentMin(B).ComponentMin(C); }
		static FORCEINLINE TVector Max3(const TVector& A, const TVector& B, const TVector& C) { return A.ComponentMax(B).ComponentMax(C); }
		FORCEINLINE TVector GetAbs() const { return TVector(FMath::Abs(X), FMath::Abs(Y), FMath::Abs(Z)); }

		FORCEINLINE T Size() const { return FMath::Sqrt(X * X + Y * Y + Z * Z); }
		FORCEINLINE T Length() const { return Size(); }
		// Skips the square root; compare it with a squared distance.
		FORCEINLINE T SizeSquared() const { return X * X + Y * Y + Z * Z; }
		FORCEINLINE T SquaredLength() const { return SizeSquared(); }
		FORCEINLINE T Size2D() const { return FMath::Sqrt(X * X + Y * Y); }
		FORCEINLINE T SizeSquared2D() const { return X * X + Y * Y; }

		FORCEINLINE bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance && FMath::Abs(Z) <= Tolerance;
		}
		FORCEINLINE bool IsZero() const { return X == T(0) && Y == T(0) && Z == T(0); }
		FORCEINLINE bool IsUnit(T LengthSquaredTolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(T(1) - SizeSquared()) < LengthSquaredTolerance;
		}
		// The tolerance of 0.01 is on the squared length, so lengths from about 0.995 to 1.005
		// pass.
		FORCEINLINE bool IsNormalized() const { return FMath::Abs(T(1) - SizeSquared()) < T(UE_THRESH_VECTOR_NORMALIZED); }

		// Normalises in place when the squared length exceeds Tolerance; otherwise leaves the vector and returns false.
		FORCEINLINE bool Normalize(T Tolerance = T(UE_SMALL_NUMBER))
		{
			const T SquareSum = X * X + Y * Y + Z * Z;
			// The tolerance is on the squared length, so the default 1e-8 means a length of about
			// 1e-4. A NaN fails the test too, leaving the vector as it was and returning false.
			if (SquareSum > Tolerance)
			{
				const T Len = FMath::Sqrt(SquareSum);
				X /= Len;
				Y /= Len;
				Z /= Len;
				return true;
			}
			return false;
		}

		// The engine's safe normal: squared length exactly 1 comes back unchanged,
		// squared length below Tolerance gives zero, anything else is divided by its length.
		FORCEINLINE TVector GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER), const TVector& ResultIfZero = ZeroVector) const
		{
			const T SquareSum = X * X + Y * Y + Z * Z;
			// Skipping the division keeps the components bit for bit, so an exact unit vector does
			// not drift when normalised again.
			if (SquareSum == T(1))
			{
				return *this;
			}
			// Strictly less, so a squared length equal to Tolerance is divided here, while
			// Normalize would refuse it.
			if (SquareSum < Tolerance)
			{
				return ResultIfZero;
			}
			const T Len = FMath::Sqrt(SquareSum);
			return TVector(X / Len, Y / Len, Z / Len);
		}

		FORCEINLINE TVector GetSafeNormal2D(T Tolerance = T(UE_SMALL_NUMBER), const TVector& ResultIfZero = ZeroVector) const
		{
			// Z counts neither in the length nor in the result: (3, 4, 12) gives (0.6, 0.8, 0).
			const T SquareSum = X * X + Y * Y;
			if (SquareSum == T(1))
			{
				return (Z == T(0)) ? *this : TVector(X, Y, T(0));
			}
			if (SquareSum < Tolerance)
			{
				return ResultIfZero;
			}
			const T Len = FMath::Sqrt(SquareSum);
			return TVector(X / Len, Y / Len, T(0));
		}

		FORCEINLINE TVector GetUnsafeNormal() const
		{
			// No check for zero length: a zero vector gives NaN, so use this where the length is
			// known to be non-zero.
			const T Len = Size();
			return TVector(X / Len, Y / Len, Z / Len);
		}

		FORCEINLINE TVector GetClampedToMaxSize(T MaxSize) const
		{
			// Also catches a negative MaxSize, whose square below would otherwise act as a
			// positive limit.
			if (MaxSize < T(UE_KINDA_SMALL_NUMBER))
			{
				return ZeroVector;
			}
			const T VSq = SizeSquared();
			// Comparing squares saves the root for vectors already short enough. For (3, 4, 0) and
			// a limit of 2.5, 25 exceeds 6.25 and the scale 0.5 gives (1.5, 2, 0).
			if (VSq > MaxSize * MaxSize)
			{
				const T Scale = MaxSize / FMath::Sqrt(VSq);
				return TVector(X * Scale, Y * Scale, Z * Scale);
			}
			return *this;
		}

		FORCEINLINE TVector GetClampedToSize(T MinSize, T MaxSize) const
		{
			T VecSize = Size();
			// A vector too short to have a direction stays zero, so MinSize cannot lengthen it. By
			// contrast (3, 4, 0) with MinSize 10 and a higher maximum becomes (6, 8, 0).
			const TVector Dir = (VecSize > T(UE_SMALL_NUMBER)) ? (*this / VecSize) : ZeroVector;
			VecSize = FMath::Clamp(VecSize, MinSize, MaxSize);
			return Dir * VecSize;
		}

		FORCEINLINE void ToDirectionAndLength(TVector& OutDir, T& OutLength) const
		{
			// The length is reported as measured even when it is too small for a direction and
			// OutDir becomes zero.
			OutLength = Size();
			if (OutLength > T(UE_SMALL_NUMBER))
			{
				OutDir = TVector(X / OutLength, Y / OutLength, Z / OutLength);
			}
			else
			{
				OutDir = ZeroVector;
			}
		}

		FORCEINLINE TVector GetSignVector() const
		{
			// Zero gives 1 and not 0, so multiplying by the result flips axes without wiping them
			// out; TTransform::Multiply depends on this.
			return TVector(X >= T(0) ? T(1) : T(-1), Y >= T(0) ? T(1) : T(-1), Z >= T(0) ? T(1) : T(-1));
		}

		FORCEINLINE TVector Reciprocal() const
		{
			// An exact zero gives a huge finite number, unlike TTransform::GetSafeScaleReciprocal,
			// which gives 0.
			return TVector(X != T(0) ? T(1) / X : T(UE_BIG_NUMBER), Y != T(0) ? T(1) / Y : T(UE_BIG_NUMBER),
				Z != T(0) ? T(1) / Z : T(UE_BIG_NUMBER));
		}

		FORCEINLINE bool ContainsNaN() const
		{
			// Infinite components count too, despite the name.
			return !FMath::IsFinite(X) || !FMath::IsFinite(Y) || !FMath::IsFinite(Z);
		}

		// Dividing by A | A lets A have a length other than 1: (3, 4, 0) onto (2, 0, 0) is 6 / 4 =
		// 1.5 times A, or (3, 0, 0). A zero A gives NaN. ProjectOnToNormal saves the division but
		// needs a unit normal.
		FORCEINLINE TVector ProjectOnTo(const TVector& A) const { return A * ((*this | A) / (A | A)); }
		FORCEINLINE TVector ProjectOnToNormal(const TVector& Normal) const { return Normal * (*this | Normal); }

		// B is passed by value because it is flattened and normalised here. A vertical vector
		// flattens to zero, which Normalize leaves alone, so the result is then 0.
		FORCEINLINE T CosineAngle2D(TVector B) const
		{
			TVector A(*this);
			A.Z = T(0);
			B.Z = T(0);
			A.Normalize();
			B.Normalize();
			return A | B;
		}

		FORCEINLINE T HeadingAngle() const
		{
			TVector PlaneDir = *this;
			PlaneDir.Z = T(0);
			PlaneDir = PlaneDir.GetSafeNormal();
			T Angle = FMath::Acos(PlaneDir.X);
			// Acos covers just 0 to pi, so the sign of Y selects the half: (0, -1, 0) gives pi / 2
			// and then -pi / 2. The angle is in radians.
			if (PlaneDir.Y < T(0))
			{
				Angle *= T(-1);
			}
			return Angle;
		}

		// Rotates about a unit axis by an angle in degrees, right-handed.
		TVector RotateAngleAxis(T AngleDeg, const TVector& Axis) const
		{
			return RotateAngleAxisRad(T(FMath::DegreesToRadians(AngleDeg)), Axis);
		}

		TVector RotateAngleAxisRad(T AngleRad, const TVector& Axis) const
		{
			const T S = FMath::Sin(AngleRad);
			const T C = FMath::Cos(AngleRad);
			// Applies the rotation matrix built from axis and angle. For axis Z and a quarter turn
			// S = 1 and C = 0, so (1, 0, 0) becomes (0, 1, 0). The terms assume a unit axis;
			// another length would distort the vector as well as turn it.
			const T OMC = T(1) - C;
			const T XX = Axis.X * Axis.X, YY = Axis.Y * Axis.Y, ZZ = Axis.Z * Axis.Z;
			const T XY = Axis.X * Axis.Y, YZ = Axis.Y * Axis.Z, ZX = Axis.Z * Axis.X;
			const T XS = Axis.X * S, YS = Axis.Y * S, ZS = Axis.Z * S;
			return TVector((OMC * XX + C) * X + (OMC * XY - ZS) * Y + (OMC * ZX + YS) * Z,
				(OMC * XY + ZS) * X + (OMC * YY + C) * Y + (OMC * YZ - XS) * Z,
				(OMC * ZX - YS) * X + (OMC * YZ + XS) * Y + (OMC * ZZ + C) * Z);
		}

		FORCEINLINE TVector MirrorByVector(const TVector& MirrorNormal) const
		{
			// Takes away the part along the normal twice: (1, -1, 0) against (0, 1, 0) gives (1,
			// 1, 0). The normal must be unit length, but its sign makes no difference.
			return *this - MirrorNormal * (T(2) * (*this | MirrorNormal));
		}

		// Two unit axes completing this (unit) vector to an orthonormal frame.
		void FindBestAxisVectors(TVector& Axis1, TVector& Axis2) const
		{
			const T NX = FMath::Abs(X);
			const T NY = FMath::Abs(Y);
			const T NZ = FMath::Abs(Z);
			// Starts from an axis well away from this vector; a nearly parallel one would leave
			// almost nothing after the subtraction below.
			if (NZ > NX && NZ > NY)
			{
				Axis1 = TVector(1, 0, 0);
			}
			else
			{
				Axis1 = TVector(0, 0, 1);
			}
			// Removes the part of Axis1 along this vector, leaving a perpendicular one. Neither
			// output may be this vector itself, since it is read again after Axis1 is written. For
			// (0, 0, 1) the results are (1, 0, 0) and (0, -1, 0).
			Axis1 = (Axis1 - *this * (Axis1 | *this)).GetSafeNormal();
			Axis2 = Axis1 ^ *this;
		}

		// Rotation whose forward axis is this vector (no roll).
		TRotator<T> Rotation() const;
		TRotator<T> ToOrientationRotator() const;
		TQuat<T> ToOrientationQuat() const;

		static FORCEINLINE T Dist(const TVector& V1, const TVector& V2) { return (V2 - V1).Size(); }
		static FORCEINLINE T Distance(const TVector& V1, const TVector& V2) { return Dist(V1, V2); }
		static FORCEINLINE T DistSquared(const TVector& V1, const TVector& V2) { return (V2 - V1).SizeSquared(); }
		static FORCEINLINE T DistXY(const TVector& V1, const TVector& V2) { return (V2 - V1).Size2D(); }
		static FORCEINLINE T Dist2D(const TVector& V1, const TVector& V2) { return DistXY(V1, V2); }
		static FORCEINLINE T DistSquaredXY(const TVector& V1, const TVector& V2) { return (V2 - V1).SizeSquared2D(); }
		static FORCEINLINE T DistSquared2D(const TVector& V1, const TVector& V2) { return DistSquaredXY(V1, V2); }

		static FORCEINLINE T PointPlaneDist(const TVector& Point, const TVector& PlaneBase, const TVector& PlaneNormal)
		{
			// Signed: positive on the side the normal points to. It is a true distance when the
			// normal is unit length.
			return (Point - PlaneBase) | PlaneNormal;
		}
		static FORCEINLINE TVector PointPlaneProject(const TVector& Point, const TVector& PlaneBase, const TVector& PlaneNormal)
		{
			// With base (0, 0, 0) and normal (0, 0, 1), the point (1, 2, 5) is 5 away and lands on
			// (1, 2, 0).
			return Point - PlaneNormal * PointPlaneDist(Point, PlaneBase, PlaneNormal);
		}
		static FORCEINLINE TVector VectorPlaneProject(const TVector& V, const TVector& PlaneNormal)
		{
			return V - V.ProjectOnToNormal(PlaneNormal);
		}
		static FORCEINLINE bool Parallel(const TVector& Normal1, const TVector& Normal2, T ParallelCosineThreshold = T(UE_THRESH_NORMALS_ARE_PARALLEL))
		{
			// The magnitude lets opposite normals count as parallel; Coincident leaves it out and
			// so wants the same direction. Both expect unit vectors.
			return FMath::Abs(Normal1 | Normal2) >= ParallelCosineThreshold;
		}
		static FORCEINLINE bool Coincident(const TVector& Normal1, const TVector& Normal2, T ParallelCosineThreshold = T(UE_THRESH_NORMALS_ARE_PARALLEL))
		{
			return (Normal1 | Normal2) >= ParallelCosineThreshold;
		}
		static FORCEINLINE bool Orthogonal(const TVector& Normal1, const TVector& Normal2, T OrthogonalCosineThreshold = T(UE_THRESH_NORMALS_ARE_ORTHOGONAL))
		{
			return FMath::Abs(Normal1 | Normal2) <= OrthogonalCosineThreshold;
		}
		// Gives the signed volume of the box spanned by the three vectors; the parameters hide the
		// members of the same names. The X, Y and Z unit axes in that order give 1, and swapping
		// two gives -1.
		static FORCEINLINE T Triple(const TVector& X, const TVector& Y, const TVector& Z)
		{
			return (X | (Y ^ Z));
		}
	};

	// The constexpr constructor makes these constants ready before dynamic initialisation, so
	// other static objects can use them.
	template <typename T> const TVector<T> TVector<T>::ZeroVector(0, 0, 0);
	template <typename T> const TVector<T> TVector<T>::OneVector(1, 1, 1);
	template <typename T> const TVector<T> TVector<T>::UpVector(0, 0, 1);
	template <typename T> const TVector<T> TVector<T>::DownVector(0, 0, -1);
	template <typename T> const TVector<T> TVector<T>::ForwardVector(1, 0, 0);
	template <typename T> const TVector<T> TVector<T>::BackwardVector(-1, 0, 0);
	template <typename T> const TVector<T> TVector<T>::RightVector(0, 1, 0);
	template <typename T> const TVector<T> TVector<T>::LeftVector(0, -1, 0);
	template <typename T> const TVector<T> TVector<T>::XAxisVector(1, 0, 0);
	template <typename T> const TVector<T> TVector<T>::YAxisVector(0, 1, 0);
	template <typename T> const TVector<T> TVector<T>::ZAxisVector(0, 0, 1);

	// Lets the scalar stand on the left, which the member operator cannot do.
	template <typename T, typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector<T>
	operator*(FArg Scale, const TVector<T>& V)
	{
		return V * Scale;
	}

	// Hash consistent with operator==: +0 and -0 hash alike.
	template <typename T>
	FORCEINLINE uint32 GetTypeHash(const TVector<T>& V)
	{
		uint32 Hash = 0x9E3779B9u;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			// Adding +0 turns -0 into +0 and leaves other numbers as they are; without it two
			// equal vectors could hash apart.
			const T Value = V[Axis] + T(0);
			// Cleared first because a float fills just four of the eight bytes. The copy reads the
			// bits without breaking the aliasing rules.
			uint64 Bits = 0;
			std::memcpy(&Bits, &Value, sizeof(T));
			// Folds the upper half in, so a double contributes all its bits.
			uint32 Word = uint32(Bits) ^ uint32(Bits >> 32);
			// Shifting the running hash makes the order of the components count, not just their
			// values.
			Hash ^= Word + 0x9E3779B9u + (Hash << 6) + (Hash >> 2);
		}
		return Hash;
	}
}

// Free helpers the engine keeps at global scope.
template <typename T>
FORCEINLINE T FVectorDistSquared(const UE::Math::TVector<T>& A, const UE::Math::TVector<T>& B)
{
	return UE::Math::TVector<T>::DistSquared(A, B);
}

#include "Math/Vector2D.h"
#include "Math/Vector4.h"
#include "Math/Rotator.h"
#include "Math/Quat.h"
#include "Math/Matrix.h"

namespace UE::Math
{
	template <typename T>
	constexpr TVector<T>::TVector(const TVector2<T>& V, T InZ) : X(V.X), Y(V.Y), Z(InZ)
	{
	}

	// Drops W without dividing by it.
	template <typename T>
	TVector<T>::TVector(const TVector4<T>& V) : X(V.X), Y(V.Y), Z(V.Z)
	{
	}

	template <typename T>
	TRotator<T> TVector<T>::ToOrientationRotator() const
	{
		TRotator<T> R;
		// Atan2 handles each quadrant and X = 0: (0, 1, 0) gives yaw 90. A zero vector gives zero
		// angles, and the length of the vector does not matter.
		R.Yaw = T(FMath::RadiansToDegrees(FMath::Atan2(Y, X)));
		// Measured against the horizontal length, which is not negative, so pitch stays within -90
		// to 90: (1, 0, 1) gives 45.
		R.Pitch = T(FMath::RadiansToDegrees(FMath::Atan2(Z, FMath::Sqrt(X * X + Y * Y))));
		R.Roll = T(0);
		return R;
	}

	template <typename T>
	TRotator<T> TVector<T>::Rotation() const
	{
		return ToOrientationRotator();
	}

	template <typename T>
	TQuat<T> TVector<T>::ToOrientationQuat() const
	{
		return ToOrientationRotator().Quaternion();
	}
}
