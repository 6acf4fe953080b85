/*
 * Small value types that group two, three or four int32 ids, with comparison, lookup and hashing
 * so they can serve as array entries or as keys of hashed containers. Equality, ordering and
 * hashing all depend on the order of the ids; callers that want an order-free key must normalise
 * first, as Sorted does for pairs. The fields default to 0, which is a usable id, so an absent
 * value has to be marked explicitly with Invalid.
 */
#pragma once

#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"

namespace UE::Geometry
{
	// Pair of indices (an edge, a pair of triangle ids).
	struct FIndex2i
	{
		int32 A = 0;
		int32 B = 0;

		constexpr FIndex2i() = default;
		constexpr FIndex2i(int32 ValA, int32 ValB) : A(ValA), B(ValB) {}

		static constexpr FIndex2i Zero() { return FIndex2i(0, 0); }
		static constexpr FIndex2i Max() { return FIndex2i(2147483647, 2147483647); }
		static constexpr FIndex2i Invalid() { return FIndex2i(-1, -1); }

		// Returns a reference to the field itself, so writing through the index changes the pair.
		FORCEINLINE int32& operator[](int32 Idx)
		{
			check(Idx >= 0 && Idx < 2);
			return Idx == 0 ? A : B;
		}
		FORCEINLINE const int32& operator[](int32 Idx) const
		{
			check(Idx >= 0 && Idx < 2);
			return Idx == 0 ? A : B;
		}
		constexpr bool operator==(const FIndex2i& Other) const { return A == Other.A && B == Other.B; }
		constexpr bool operator!=(const FIndex2i& Other) const { return !(*this == Other); }
		// Lexicographic, for deterministic sorting.
		constexpr bool operator<(const FIndex2i& Other) const { return A != Other.A ? A < Other.A : B < Other.B; }

		constexpr bool Contains(int32 Value) const { return A == Value || B == Value; }
		// Gives the position, 0 or 1, or -1 when absent; if both ids are equal the first position
		// wins.
		constexpr int32 IndexOf(int32 Value) const { return (A == Value) ? 0 : ((B == Value) ? 1 : -1); }
		// The element that is not Value (the first when neither is).
		constexpr int32 OtherElement(int32 Value) const { return (A == Value) ? B : ((B == Value) ? A : -1); }
		void Swap()
		{
			const int32 Tmp = A;
			A = B;
			B = Tmp;
		}
		// Gives an undirected edge one form: (5, 2) and (2, 5) both become (2, 5). The pair itself
		// is not changed.
		constexpr FIndex2i Sorted() const { return A <= B ? FIndex2i(A, B) : FIndex2i(B, A); }
	};

	// Triangle corners (vertex ids).
	struct FIndex3i
	{
		int32 A = 0;
		int32 B = 0;
		int32 C = 0;

		constexpr FIndex3i() = default;
		constexpr FIndex3i(int32 ValA, int32 ValB, int32 ValC) : A(ValA), B(ValB), C(ValC) {}

		static constexpr FIndex3i Zero() { return FIndex3i(0, 0, 0); }
		static constexpr FIndex3i Max() { return FIndex3i(2147483647, 2147483647, 2147483647); }
		static constexpr FIndex3i Invalid() { return FIndex3i(-1, -1, -1); }

		FORCEINLINE int32& operator[](int32 Idx)
		{
			check(Idx >= 0 && Idx < 3);
			// The fields are picked by comparison rather than by pointer arithmetic from A, which
			// would step outside a single member.
			return Idx == 0 ? A : (Idx == 1 ? B : C);
		}
		FORCEINLINE const int32& operator[](int32 Idx) const
		{
			check(Idx >= 0 && Idx < 3);
			return Idx == 0 ? A : (Idx == 1 ? B : C);
		}
		constexpr bool operator==(const FIndex3i& Other) const { return A == Other.A && B == Other.B && C == Other.C; }
		constexpr bool operator!=(const FIndex3i& Other) const { return !(*this == Other); }
		// Compares A first, then B, then C, so (1, 9, 9) sorts before (2, 0, 0). This agrees with
		// operator==: neither of two triples is less exactly when they are equal.
		constexpr bool operator<(const FIndex3i& Other) const
		{
			return A != Other.A ? A < Other.A : (B != Other.B ? B < Other.B : C < Other.C);
		}

		constexpr bool Contains(int32 Value) const { return A == Value || B == Value || C == Value; }
		// Returns the first matching corner, so a degenerate triangle such as (4, 7, 7) reports 1
		// for 7; -1 means the id is not a corner.
		constexpr int32 IndexOf(int32 Value) const { return (A == Value) ? 0 : ((B == Value) ? 1 : ((C == Value) ? 2 : -1)); }
		// Same corners in the same cyclic order.
		constexpr bool IsSameCycle(const FIndex3i& O) const
		{
			return (A == O.A && B == O.B && C == O.C) || (A == O.B && B == O.C && C == O.A) || (A == O.C && B == O.A && C == O.B);
		}
		// Flips the winding by swapping the last two corners while A stays first: (1, 2, 3)
		// becomes (1, 3, 2), which IsSameCycle tells apart from the original when the ids are
		// distinct.
		constexpr FIndex3i Reversed() const { return FIndex3i(A, C, B); }
	};

	struct FIndex4i
	{
		int32 A = 0;
		int32 B = 0;
		int32 C = 0;
		int32 D = 0;

		constexpr FIndex4i() = default;
		constexpr FIndex4i(int32 ValA, int32 ValB, int32 ValC, int32 ValD) : A(ValA), B(ValB), C(ValC), D(ValD) {}

		static constexpr FIndex4i Zero() { return FIndex4i(0, 0, 0, 0); }
		static constexpr FIndex4i Max() { return FIndex4i(2147483647, 2147483647, 2147483647, 2147483647); }
		static constexpr FIndex4i Invalid() { return FIndex4i(-1, -1, -1, -1); }

		FORCEINLINE int32& operator[](int32 Idx)
		{
			check(Idx >= 0 && Idx < 4);
			return Idx == 0 ? A : (Idx == 1 ? B : (Idx == 2 ? C : D));
		}
		FORCEINLINE const int32& operator[](int32 Idx) const
		{
			check(Idx >= 0 && Idx < 4);
			return Idx == 0 ? A : (Idx == 1 ? B : (Idx == 2 ? C : D));
		}
		constexpr bool operator==(const FIndex4i& Other) const { return A == Other.A && B == Other.B && C == Other.C && D == Other.D; }
		constexpr bool operator!=(const FIndex4i& Other) const { return !(*this == Other); }
		constexpr bool Contains(int32 Value) const { return A == Value || B == Value || C == Value || D == Value; }
		// The first match wins when ids repeat, and -1 means none matched.
		constexpr int32 IndexOf(int32 Value) const
		{
			return (A == Value) ? 0 : ((B == Value) ? 1 : ((C == Value) ? 2 : ((D == Value) ? 3 : -1)));
		}
	};

	// Found through the argument's namespace by the engine's hashed containers. The ids are cast
	// to unsigned so that negative ones and overflow wrap in a defined way. Each step mixes in the
	// hash so far, which makes the position of an id matter: (0, 0) gives 0x7F4A7C15 after the
	// second step, not 0.
	FORCEINLINE uint32 GetTypeHash(const FIndex2i& Index)
	{
		uint32 Hash = uint32(Index.A) * 0x9E3779B1u;
		Hash ^= uint32(Index.B) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		return Hash;
	}

	FORCEINLINE uint32 GetTypeHash(const FIndex3i& Index)
	{
		uint32 Hash = uint32(Index.A) * 0x9E3779B1u;
		Hash ^= uint32(Index.B) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		Hash ^= uint32(Index.C) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		return Hash;
	}

	// Extends the same chain to four ids; equal quads hash equally, as operator== compares the
	// same fields in the same positions.
	FORCEINLINE uint32 GetTypeHash(const FIndex4i& Index)
	{
		uint32 Hash = uint32(Index.A) * 0x9E3779B1u;
		Hash ^= uint32(Index.B) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		Hash ^= uint32(Index.C) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		Hash ^= uint32(Index.D) + 0x7F4A7C15u + (Hash << 6) + (Hash >> 2);
		return Hash;
	}
}
