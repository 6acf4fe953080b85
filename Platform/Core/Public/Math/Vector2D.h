/*
 * Provides a two-component vector for floating-point types, with arithmetic, dot and cross
 * products, normalisation, rotation, rounding and hashing. The named forms such as Dot,
 * CrossProduct, Length and Min forward to the operators or to another member, so a change there
 * reaches both spellings. Until the two includes near the end, the class uses TVector and
 * TIntPoint just in templates and in one declaration; IntPoint() gets its body after them, when
 * those types are complete.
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
	// Two-component vector. operator| is the dot product, operator^ the 2-D cross (a scalar).
	template <typename T>
	struct TVector2
	{
		// Integer types stop here at compile time, since normalising or a fractional constant such
		// as Unit45Deg would truncate to whole numbers.
		static_assert(std::is_floating_point_v<T>, "TVector2 is for floating-point types");

		using FReal = T;

		T X;
		T Y;

		// The class is incomplete inside its own body, so the constants are only declared here and
		// are defined right after it.
		static const TVector2 ZeroVector;
		static const TVector2 UnitVector;
		static const TVector2 Unit45Deg;

		static FORCEINLINE TVector2 Zero() { return ZeroVector; }
		static FORCEINLINE TVector2 One() { return UnitVector; }
		static FORCEINLINE TVector2 UnitX() { return TVector2(1, 0); }
		static FORCEINLINE TVector2 UnitY() { return TVector2(0, 1); }

		constexpr TVector2() : X(0), Y(0) {}
		// Explicit, so a scalar never turns into a vector unasked; TVector2(3) is (3, 3).
		explicit constexpr TVector2(T InF) : X(InF), Y(InF) {}
		constexpr TVector2(T InX, T InY) : X(InX), Y(InY) {}
		explicit constexpr TVector2(EForceInit) : X(0), Y(0) {}
		// Leaves X and Y unset; write both before reading either.
		explicit TVector2(ENoInit) {}

		// The constraint leaves same-type copies to the implicit copy constructor. Explicit,
		// because going from double to float loses precision.
		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit constexpr TVector2(const TVector2<FArg>& From) : X(T(From.X)), Y(T(From.Y))
		{
		}

		// Drops Z.
		template <typename U = T>
		explicit TVector2(const TVector<U>& V) : X(T(V.X)), Y(T(V.Y))
		{
		}

		// Large integers may round: with T = float, 16777217 becomes 16777216.
		template <typename IntType>
		explicit TVector2(const TIntPoint<IntType>& P) : X(T(P.X)), Y(T(P.Y))
		{
		}

		// The vector-by-vector operators work on each component separately, so * is not a dot
		// product. Division has no zero test: under IEEE rules 1/0 gives infinity and 0/0 gives
		// NaN.
		FORCEINLINE TVector2 operator+(const TVector2& V) const { return TVector2(X + V.X, Y + V.Y); }
		FORCEINLINE TVector2 operator-(const TVector2& V) const { return TVector2(X - V.X, Y - V.Y); }
		FORCEINLINE TVector2 operator*(const TVector2& V) const { return TVector2(X * V.X, Y * V.Y); }
		FORCEINLINE TVector2 operator/(const TVector2& V) const { return TVector2(X / V.X, Y / V.Y); }
		// The scalar overloads take any arithmetic type and convert it to T first, so a float
		// vector times 0.5 stays a float vector and an int works without a cast.
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector2 operator+(FArg A) const
		{
			return TVector2(X + T(A), Y + T(A));
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector2 operator-(FArg A) const
		{
			return TVector2(X - T(A), Y - T(A));
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector2 operator*(FArg Scale) const
		{
			return TVector2(X * T(Scale), Y * T(Scale));
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector2 operator/(FArg Scale) const
		{
			return TVector2(X / T(Scale), Y / T(Scale));
		}
		FORCEINLINE TVector2 operator-() const { return TVector2(-X, -Y); }

		// In C++, | and ^ bind more loosely than + and the comparisons, so write (A | B) > 0 with
		// the parentheses.
		FORCEINLINE T operator|(const TVector2& V) const { return X * V.X + Y * V.Y; }
		// Positive when V lies counter-clockwise from this vector: (1, 0) ^ (0, 1) = 1 * 1 - 0 * 0
		// = 1. Swapping the operands flips the sign.
		FORCEINLINE T operator^(const TVector2& V) const { return X * V.Y - Y * V.X; }
		FORCEINLINE T Dot(const TVector2& V) const { return *this | V; }
		FORCEINLINE T Cross(const TVector2& V) const { return *this ^ V; }
		static FORCEINLINE T DotProduct(const TVector2& A, const TVector2& B) { return A | B; }
		static FORCEINLINE T CrossProduct(const TVector2& A, const TVector2& B) { return A ^ B; }

		FORCEINLINE TVector2& operator+=(const TVector2& V)
		{
			X += V.X;
			Y += V.Y;
			return *this;
		}
		FORCEINLINE TVector2& operator-=(const TVector2& V)
		{
			X -= V.X;
			Y -= V.Y;
			return *this;
		}
		FORCEINLINE TVector2& operator*=(const TVector2& V)
		{
			X *= V.X;
			Y *= V.Y;
			return *this;
		}
		FORCEINLINE TVector2& operator/=(const TVector2& V)
		{
			X /= V.X;
			Y /= V.Y;
			return *this;
		}
		// Scale is taken by value, so V *= V.X uses the old X for both components: (2, 3) becomes
		// (4, 6).
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector2& operator*=(FArg Scale)
		{
			X *= T(Scale);
			Y *= T(Scale);
			return *this;
		}
		template <typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector2& operator/=(FArg Scale)
		{
			X /= T(Scale);
			Y /= T(Scale);
			return *this;
		}

		// Exact comparison: 0 equals -0, which GetTypeHash has to respect, and a NaN component
		// makes a vector unequal even to itself.
		FORCEINLINE bool operator==(const TVector2& V) const { return X == V.X && Y == V.Y; }
		FORCEINLINE bool operator!=(const TVector2& V) const { return X != V.X || Y != V.Y; }
		// Each axis is tested on its own with an inclusive limit, so the accepted region is a
		// square around V, not a circle.
		FORCEINLINE bool Equals(const TVector2& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance;
		}

		// Components by index through member pointers: indexing past &X is undefined behaviour,
		// which optimisers act on (a write through it need not reach Y).
		static constexpr T TVector2::*Components[2] = {&TVector2::X, &TVector2::Y};

		FORCEINLINE T& operator[](int32 Index)
		{
			check(Index >= 0 && Index < 2);
			return this->*Components[Index];
		}
		FORCEINLINE const T& operator[](int32 Index) const
		{
			check(Index >= 0 && Index < 2);
			return this->*Components[Index];
		}

		FORCEINLINE void Set(T InX, T InY)
		{
			X = InX;
			Y = InY;
		}

		FORCEINLINE T GetMax() const { return FMath::Max(X, Y); }
		// Compares magnitudes and drops the sign: (-5, 3) gives 5, where GetMax gives 3.
		FORCEINLINE T GetAbsMax() const { return FMath::Max(FMath::Abs(X), FMath::Abs(Y)); }
		FORCEINLINE T GetMin() const { return FMath::Min(X, Y); }
		FORCEINLINE T GetAbsMin() const { return FMath::Min(FMath::Abs(X), FMath::Abs(Y)); }
		FORCEINLINE TVector2 ComponentMin(const TVector2& O) const { return TVector2(FMath::Min(X, O.X), FMath::Min(Y, O.Y)); }
		FORCEINLINE TVector2 ComponentMax(const TVector2& O) const { return TVector2(FMath::Max(X, O.X), FMath::Max(Y, O.Y)); }
		static FORCEINLINE TVector2 Min(const TVector2& A, const TVector2& B) { return A.ComponentMin(B); }
		static FORCEINLINE TVector2 Max(const TVector2& A, const TVector2& B) { return A.ComponentMax(B); }
		FORCEINLINE TVector2 GetAbs() const { return TVector2(FMath::Abs(X), FMath::Abs(Y)); }

		FORCEINLINE T Size() const { return FMath::Sqrt(X * X + Y * Y); }
		FORCEINLINE T Length() const { return Size(); }
		FORCEINLINE T SizeSquared() const { return X * X + Y * Y; }
		FORCEINLINE T SquaredLength() const { return SizeSquared(); }

		FORCEINLINE bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance;
		}
		FORCEINLINE bool IsZero() const { return X == T(0) && Y == T(0); }

		// Normalises in place. Tolerance is compared with the squared length, so 0.01 rejects
		// vectors up to length 0.1. For (3, 4) the sum is 25, Len is 5 and the result is (0.6,
		// 0.8). On false the vector has been overwritten with zero.
		FORCEINLINE bool Normalize(T Tolerance = T(UE_SMALL_NUMBER))
		{
			const T SquareSum = X * X + Y * Y;
			// A NaN sum fails this comparison as well, so such a vector also ends as zero.
			if (SquareSum > Tolerance)
			{
				const T Len = FMath::Sqrt(SquareSum);
				X /= Len;
				Y /= Len;
				return true;
			}
			X = T(0);
			Y = T(0);
			return false;
		}

		// Same rule as the 3-D safe normal.
		FORCEINLINE TVector2 GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER)) const
		{
			const T SquareSum = X * X + Y * Y;
			// A vector whose squared length is exactly 1 is returned untouched, which skips the
			// square root and further rounding.
			if (SquareSum == T(1))
			{
				return *this;
			}
			// The test is strict, so a squared length equal to Tolerance is still normalised here,
			// while Normalize zeroes it. Tolerance must be above zero for a zero vector to be
			// caught; otherwise the division below is 0/0.
			if (SquareSum < Tolerance)
			{
				return ZeroVector;
			}
			const T Len = FMath::Sqrt(SquareSum);
			return TVector2(X / Len, Y / Len);
		}

		// Counter-clockwise rotation by AngleDeg degrees.
		FORCEINLINE TVector2 GetRotated(T AngleDeg) const
		{
			const T Rad = T(FMath::DegreesToRadians(AngleDeg));
			const T S = FMath::Sin(Rad);
			const T C = FMath::Cos(Rad);
			// Check of the sign convention: (1, 0) turned by 90 degrees has C near 0 and S = 1,
			// giving (0, 1).
			return TVector2(C * X - S * Y, S * X + C * Y);
		}

		// Zero counts as positive, so no component of the result is 0: (0, -2) gives (1, -1).
		FORCEINLINE TVector2 GetSignVector() const { return TVector2(X >= T(0) ? T(1) : T(-1), Y >= T(0) ? T(1) : T(-1)); }
		FORCEINLINE TVector2 RoundToVector() const { return TVector2(FMath::RoundToDouble(X), FMath::RoundToDouble(Y)); }
		FORCEINLINE TVector2 ClampAxes(T MinAxisVal, T MaxAxisVal) const
		{
			return TVector2(FMath::Clamp(X, MinAxisVal, MaxAxisVal), FMath::Clamp(Y, MinAxisVal, MaxAxisVal));
		}
		// Also true for infinities, since it tests for finite values.
		FORCEINLINE bool ContainsNaN() const { return !FMath::IsFinite(X) || !FMath::IsFinite(Y); }
		FORCEINLINE TIntPoint<int32> IntPoint() const;

		static FORCEINLINE T Distance(const TVector2& A, const TVector2& B) { return (B - A).Size(); }
		static FORCEINLINE T DistSquared(const TVector2& A, const TVector2& B) { return (B - A).SizeSquared(); }

		// X is the angle from the +Z axis and Y the angle around it, both in radians. (pi/2, 0)
		// gives SinTheta = 1 and so (1, 0, 0), up to rounding.
		template <typename U = T>
		FORCEINLINE TVector<U> SphericalToUnitCartesian() const
		{
			const U SinTheta = FMath::Sin(U(X));
			return TVector<U>(FMath::Cos(U(Y)) * SinTheta, FMath::Sin(U(Y)) * SinTheta, FMath::Cos(U(X)));
		}
	};

	// Constant arguments to a constexpr constructor give constant initialisation, so this value is
	// in place before dynamic initialisers in other translation units run.
	template <typename T> const TVector2<T> TVector2<T>::ZeroVector(0, 0);
	template <typename T> const TVector2<T> TVector2<T>::UnitVector(1, 1);
	// About 0.7071 on each axis, so the squared length is 0.5 + 0.5 = 1.
	template <typename T> const TVector2<T> TVector2<T>::Unit45Deg(T(UE_DOUBLE_INV_SQRT_2), T(UE_DOUBLE_INV_SQRT_2));

	// Allows the scalar on the left, as in 2 * V, which a member operator cannot do.
	template <typename T, typename FArg>
		requires std::is_arithmetic_v<FArg>
			FORCEINLINE TVector2<T>
	operator*(FArg Scale, const TVector2<T>& V)
	{
		return V * Scale;
	}

	template <typename T>
	FORCEINLINE uint32 GetTypeHash(const TVector2<T>& V)
	{
		uint32 Hash = 0x9E3779B9u;
		for (int32 Axis = 0; Axis < 2; ++Axis)
		{
			// Adding +0 turns -0 into +0. The two compare equal but differ in their sign bit, so
			// without this equal vectors could hash differently.
			const T Value = V[Axis] + T(0);
			uint64 Bits = 0;
			// Copies the raw bits without breaking aliasing rules. Bits starts at zero because a
			// float fills just four of its eight bytes; T must not be wider than eight.
			std::memcpy(&Bits, &Value, sizeof(T));
			const uint32 Word = uint32(Bits) ^ uint32(Bits >> 32);
			// Each step mixes in the running hash, so the order of the axes counts and (1, 2) and
			// (2, 1) do not cancel to the same value as a plain XOR would.
			Hash ^= Word + 0x9E3779B9u + (Hash << 6) + (Hash >> 2);
		}
		return Hash;
	}
}

#include "Math/IntPoint.h"
#include "Math/Vector.h"

namespace UE::Math
{
	// Rounds to the nearest integer instead of truncating: (2.7, -1.2) gives (3, -1).
	template <typename T>
	FORCEINLINE TIntPoint<int32> TVector2<T>::IntPoint() const
	{
		return TIntPoint<int32>(FMath::RoundToInt(X), FMath::RoundToInt(Y));
	}
}
