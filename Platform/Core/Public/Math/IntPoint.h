/*
 * Provides a pair of integers with per-component arithmetic, comparison, indexing and a hash, so
 * it can serve as a size, a grid position or a lookup key. All arithmetic stays in IntType, except
 * Size, which goes through double. The operators do not check for overflow or division by zero, so
 * callers must keep values in range.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Misc/AssertionMacros.h"

namespace UE::Math
{
	// Integer 2-D point (pixel sizes, grid cells).
	template <typename IntType>
	struct TIntPoint
	{
		IntType X;
		IntType Y;

		static const TIntPoint ZeroValue;
		// With an unsigned IntType, -1 wraps to the largest value.
		static const TIntPoint NoneValue;

		constexpr TIntPoint() : X(0), Y(0) {}
		constexpr TIntPoint(IntType InX, IntType InY) : X(InX), Y(InY) {}
		// Explicit, so that a plain integer does not silently turn into a point with equal
		// components.
		explicit constexpr TIntPoint(IntType InXY) : X(InXY), Y(InXY) {}
		explicit constexpr TIntPoint(EForceInit) : X(0), Y(0) {}

		// Components by index through member pointers: indexing past &X is undefined behaviour,
		// which optimisers act on (a write through it need not reach Y).
		static constexpr IntType TIntPoint::*Components[2] = {&TIntPoint::X, &TIntPoint::Y};

		FORCEINLINE IntType& operator[](int32 Index)
		{
			// The table has two entries, so any other index would read past its end.
			check(Index >= 0 && Index < 2);
			return this->*Components[Index];
		}
		FORCEINLINE const IntType& operator[](int32 Index) const
		{
			check(Index >= 0 && Index < 2);
			return this->*Components[Index];
		}

		FORCEINLINE bool operator==(const TIntPoint& O) const { return X == O.X && Y == O.Y; }
		FORCEINLINE bool operator!=(const TIntPoint& O) const { return X != O.X || Y != O.Y; }
		FORCEINLINE TIntPoint operator+(const TIntPoint& O) const { return TIntPoint(X + O.X, Y + O.Y); }
		FORCEINLINE TIntPoint operator-(const TIntPoint& O) const { return TIntPoint(X - O.X, Y - O.Y); }
		FORCEINLINE TIntPoint operator*(const TIntPoint& O) const { return TIntPoint(X * O.X, Y * O.Y); }
		FORCEINLINE TIntPoint operator/(const TIntPoint& O) const { return TIntPoint(X / O.X, Y / O.Y); }
		FORCEINLINE TIntPoint operator*(IntType Scale) const { return TIntPoint(X * Scale, Y * Scale); }
		// Integer division drops the fraction toward zero: (-7,7) / 2 gives (-3,3). Divisor must
		// not be zero.
		FORCEINLINE TIntPoint operator/(IntType Divisor) const { return TIntPoint(X / Divisor, Y / Divisor); }
		FORCEINLINE TIntPoint operator-() const { return TIntPoint(-X, -Y); }
		FORCEINLINE TIntPoint& operator+=(const TIntPoint& O)
		{
			X += O.X;
			Y += O.Y;
			return *this;
		}
		FORCEINLINE TIntPoint& operator-=(const TIntPoint& O)
		{
			X -= O.X;
			Y -= O.Y;
			return *this;
		}
		FORCEINLINE TIntPoint& operator*=(IntType Scale)
		{
			X *= Scale;
			Y *= Scale;
			return *this;
		}
		FORCEINLINE TIntPoint& operator/=(IntType Divisor)
		{
			X /= Divisor;
			Y /= Divisor;
			return *this;
		}

		FORCEINLINE TIntPoint ComponentMin(const TIntPoint& O) const { return TIntPoint(FMath::Min(X, O.X), FMath::Min(Y, O.Y)); }
		FORCEINLINE TIntPoint ComponentMax(const TIntPoint& O) const { return TIntPoint(FMath::Max(X, O.X), FMath::Max(Y, O.Y)); }
		FORCEINLINE IntType GetMax() const { return FMath::Max(X, Y); }
		FORCEINLINE IntType GetMin() const { return FMath::Min(X, Y); }
		// The sum must fit IntType. With int32, (30000,30000) gives 1,800,000,000, which still
		// fits under 2,147,483,647.
		FORCEINLINE IntType SizeSquared() const { return X * X + Y * Y; }
		// Squares are formed in double to avoid integer overflow, then the root is cut to a whole
		// number: (3,4) gives 5, (1,1) gives 1.
		FORCEINLINE IntType Size() const { return IntType(FMath::Sqrt(double(X) * double(X) + double(Y) * double(Y))); }
		FORCEINLINE bool IsZero() const { return X == 0 && Y == 0; }
	};

	template <typename IntType> const TIntPoint<IntType> TIntPoint<IntType>::ZeroValue(0, 0);
	template <typename IntType> const TIntPoint<IntType> TIntPoint<IntType>::NoneValue(IntType(-1), IntType(-1));

	template <typename IntType>
	FORCEINLINE uint32 GetTypeHash(const TIntPoint<IntType>& P)
	{
		// Equal points give equal hashes, as operator== and hashed lookup require. X and Y are
		// mixed differently so that swapped components tend to differ. The unsigned arithmetic
		// wraps by definition; for (0,0) the result is 0x7F4A7C15.
		uint32 Hash = uint32(P.X) * 0x9E3779B1u;
		Hash ^= uint32(P.Y) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		return Hash;
	}
}
