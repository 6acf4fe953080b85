/*
 * Turns built-in values into 32-bit hashes and mixes hashes together. Small integers hash to their
 * own bits, 64-bit ones are folded, floating-point values hash by bit pattern and pointers by
 * address. The rule throughout is that values which compare equal within a type hash equal. Enums
 * and doubles are routed to the integer overloads, pointers to PointerHash.
 */
#pragma once

#include "HAL/Platform.h"

#include <cstring>
#include <type_traits>

// Hashing used by TSet and TMap. Integers, enums, floats and pointers hash here;
// strings and names provide their own; user types provide GetTypeHash found by ADL.

FORCEINLINE constexpr uint32 HashCombine(uint32 A, uint32 C)
{
	// Bob Jenkins' mix, as the engine's.
	uint32 B = 0x9e3779b9;
	// Three rounds of subtract, xor and shift follow, in which each word is stirred by the other
	// two. Unsigned arithmetic wraps, so overflow is well defined, and swapping the arguments
	// changes the mixing.
	A += B;
	A -= B;
	A -= C;
	A ^= (C >> 13);
	B -= C;
	B -= A;
	B ^= (A << 8);
	C -= A;
	C -= B;
	C ^= (B >> 13);
	A -= B;
	A -= C;
	A ^= (C >> 12);
	B -= C;
	B -= A;
	B ^= (A << 16);
	C -= A;
	C -= B;
	C ^= (B >> 5);
	A -= B;
	A -= C;
	A ^= (C >> 3);
	B -= C;
	B -= A;
	B ^= (A << 10);
	C -= A;
	C -= B;
	C ^= (B >> 15);
	return C;
}

// Cheaper than HashCombine and also dependent on argument order. Two zero inputs give 0x9e3779b9,
// not 0.
FORCEINLINE constexpr uint32 HashCombineFast(uint32 A, uint32 B)
{
	return A ^ (B + 0x9e3779b9 + (A << 6) + (A >> 2));
}

FORCEINLINE uint32 PointerHash(const void* Key)
{
	// Low address bits are often equal because of alignment, so four are dropped: 0x1000 and
	// 0x1010 become 0x100 and 0x101. Addresses within the same 16 bytes therefore collide.
	const UPTRINT PtrInt = reinterpret_cast<UPTRINT>(Key) >> 4;
	uint32 Hash = static_cast<uint32>(PtrInt);
	// The upper half is folded in so that addresses differing only above bit 35 still hash apart.
	Hash ^= static_cast<uint32>(static_cast<uint64>(PtrInt) >> 32);
	return HashCombineFast(Hash, 0u);
}

// Going through uint8 avoids sign extension: -1 hashes to 255, not to 0xFFFFFFFF as the int32
// overload gives.
FORCEINLINE constexpr uint32 GetTypeHash(int8 Value) { return static_cast<uint32>(static_cast<uint8>(Value)); }
FORCEINLINE constexpr uint32 GetTypeHash(uint8 Value) { return Value; }
FORCEINLINE constexpr uint32 GetTypeHash(int16 Value) { return static_cast<uint32>(static_cast<uint16>(Value)); }
FORCEINLINE constexpr uint32 GetTypeHash(uint16 Value) { return Value; }
FORCEINLINE constexpr uint32 GetTypeHash(int32 Value) { return static_cast<uint32>(Value); }
FORCEINLINE constexpr uint32 GetTypeHash(uint32 Value) { return Value; }
// Adds the high half times 23 to the low half, so 0x0000000200000005 gives 5 + 2 * 23 = 51.
FORCEINLINE constexpr uint32 GetTypeHash(uint64 Value) { return static_cast<uint32>(Value) + (static_cast<uint32>(Value >> 32) * 23); }
FORCEINLINE constexpr uint32 GetTypeHash(int64 Value) { return GetTypeHash(static_cast<uint64>(Value)); }
// Needed where int64 is a different type from long long, such as long; a call would otherwise be
// ambiguous.
FORCEINLINE constexpr uint32 GetTypeHash(long long Value) { return GetTypeHash(static_cast<uint64>(Value)); }
FORCEINLINE constexpr uint32 GetTypeHash(unsigned long long Value) { return GetTypeHash(static_cast<uint64>(Value)); }
FORCEINLINE constexpr uint32 GetTypeHash(char Value) { return static_cast<uint32>(static_cast<uint8>(Value)); }
FORCEINLINE constexpr uint32 GetTypeHash(bool Value) { return Value ? 1u : 0u; }

FORCEINLINE uint32 GetTypeHash(float Value)
{
	// +0 and -0 compare equal, so they must hash equal.
	if (Value == 0.0f)
	{
		return 0;
	}
	// Copying the bytes reads the bit pattern without breaking aliasing rules; 1.0f gives
	// 0x3F800000.
	uint32 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return Bits;
}

FORCEINLINE uint32 GetTypeHash(double Value)
{
	if (Value == 0.0)
	{
		return 0;
	}
	uint64 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return GetTypeHash(Bits);
}

FORCEINLINE uint32 GetTypeHash(const void* Value) { return PointerHash(Value); }
FORCEINLINE uint32 GetTypeHash(void* Value) { return PointerHash(Value); }

// Hashes the address, never the pointee, so two equal C strings stored at different places
// normally hash differently.
template <typename T>
FORCEINLINE uint32 GetTypeHash(T* Value)
{
	return PointerHash(Value);
}

// Restricted to enums so that it does not compete for other types; an enum hashes like its
// underlying integer.
template <typename EnumType, std::enable_if_t<std::is_enum_v<EnumType>, int> = 0>
FORCEINLINE constexpr uint32 GetTypeHash(EnumType Value)
{
	return GetTypeHash(static_cast<std::underlying_type_t<EnumType>>(Value));
}
