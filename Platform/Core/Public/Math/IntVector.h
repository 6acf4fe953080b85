/*
 * Provides three integers with per-component arithmetic, comparison, indexing and a hash, for use
 * as cell coordinates or lookup keys. Binary operators build a new vector, while the compound ones
 * change this one and return it for chaining. Values stay in IntType throughout without overflow
 * checks, so keeping sums and products in range is up to the caller.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Misc/AssertionMacros.h"

namespace UE::Math
{
	// Integer 3-D vector (grid cells, voxel coordinates).
	template <typename IntType>
	struct TIntVector3
	{
		IntType X;
		IntType Y;
		IntType Z;

		static const TIntVector3 ZeroValue;
		// All components are -1, which wraps to the largest value for an unsigned IntType. It is
		// an ordinary value to the operators, so code using it as a marker must compare against
		// it.
		static const TIntVector3 NoneValue;

		constexpr TIntVector3() : X(0), Y(0), Z(0) {}
		constexpr TIntVector3(IntType InX, IntType InY, IntType InZ) : X(InX), Y(InY), Z(InZ) {}
		// Explicit so that a scalar is not converted by accident; TIntVector3(4) means (4,4,4).
		explicit constexpr TIntVector3(IntType InValue) : X(InValue), Y(InValue), Z(InValue) {}
		explicit constexpr TIntVector3(EForceInit) : X(0), Y(0), Z(0) {}

		// Components by index through member pointers: indexing past &X is undefined behaviour,
		// which optimisers act on (a write through it need not reach Y).
		static constexpr IntType TIntVector3::*Components[3] = {&TIntVector3::X, &TIntVector3::Y, &TIntVector3::Z};

		FORCEINLINE IntType& operator[](int32 Index)
		{
			// Index 0, 1 and 2 select X, Y and Z. The check guards the three-entry table against
			// other values.
			check(Index >= 0 && Index < 3);
			return this->*Components[Index];
		}
		FORCEINLINE const IntType& operator[](int32 Index) const
		{
			check(Index >= 0 && Index < 3);
			return this->*Components[Index];
		}

		FORCEINLINE bool operator==(const TIntVector3& O) const { return X == O.X && Y == O.Y && Z == O.Z; }
		FORCEINLINE bool operator!=(const TIntVector3& O) const { return X != O.X || Y != O.Y || Z != O.Z; }
		FORCEINLINE TIntVector3 operator+(const TIntVector3& O) const { return TIntVector3(X + O.X, Y + O.Y, Z + O.Z); }
		FORCEINLINE TIntVector3 operator-(const TIntVector3& O) const { return TIntVector3(X - O.X, Y - O.Y, Z - O.Z); }
		FORCEINLINE TIntVector3 operator*(const TIntVector3& O) const { return TIntVector3(X * O.X, Y * O.Y, Z * O.Z); }
		FORCEINLINE TIntVector3 operator*(IntType Scale) const { return TIntVector3(X * Scale, Y * Scale, Z * Scale); }
		// Fractions are dropped toward zero, so cells on both sides of zero share a result: -1 / 4
		// and 1 / 4 are both 0. Divisor must not be zero.
		FORCEINLINE TIntVector3 operator/(IntType Divisor) const { return TIntVector3(X / Divisor, Y / Divisor, Z / Divisor); }
		// The lowest value of a signed type has no positive counterpart, so it must not be
		// negated.
		FORCEINLINE TIntVector3 operator-() const { return TIntVector3(-X, -Y, -Z); }
		FORCEINLINE TIntVector3& operator+=(const TIntVector3& O)
		{
			X += O.X;
			Y += O.Y;
			Z += O.Z;
			return *this;
		}
		FORCEINLINE TIntVector3& operator-=(const TIntVector3& O)
		{
			X -= O.X;
			Y -= O.Y;
			Z -= O.Z;
			return *this;
		}
		FORCEINLINE TIntVector3& operator*=(IntType Scale)
		{
			X *= Scale;
			Y *= Scale;
			Z *= Scale;
			return *this;
		}

		// Compares signed values, not magnitudes: (3,-5,2) gives 3.
		FORCEINLINE IntType GetMax() const { return FMath::Max(FMath::Max(X, Y), Z); }
		FORCEINLINE IntType GetMin() const { return FMath::Min(FMath::Min(X, Y), Z); }
		FORCEINLINE TIntVector3 ComponentMin(const TIntVector3& O) const
		{
			// Each axis is chosen separately, so the result may equal neither input: (1,5,2) and
			// (3,4,0) give (1,4,0).
			return TIntVector3(FMath::Min(X, O.X), FMath::Min(Y, O.Y), FMath::Min(Z, O.Z));
		}
		FORCEINLINE TIntVector3 ComponentMax(const TIntVector3& O) const
		{
			return TIntVector3(FMath::Max(X, O.X), FMath::Max(Y, O.Y), FMath::Max(Z, O.Z));
		}
		FORCEINLINE bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
	};

	template <typename IntType> const TIntVector3<IntType> TIntVector3<IntType>::ZeroValue(0, 0, 0);
	template <typename IntType> const TIntVector3<IntType> TIntVector3<IntType>::NoneValue(IntType(-1), IntType(-1), IntType(-1));

	template <typename IntType>
	FORCEINLINE uint32 GetTypeHash(const TIntVector3<IntType>& V)
	{
		// Each step folds the next component into the running hash, so component order matters. A
		// component wider than 32 bits contributes only its low 32 bits. Any change to operator==
		// must keep equal vectors hashing alike.
		uint32 Hash = uint32(V.X) * 0x9E3779B1u;
		Hash ^= uint32(V.Y) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		Hash ^= uint32(V.Z) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		return Hash;
	}
}
