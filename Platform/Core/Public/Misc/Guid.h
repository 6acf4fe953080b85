/*
 * Holds a 128-bit identifier as four 32-bit words and lets it be indexed, ordered, hashed and
 * turned to and from text. The all-zero value stands for no id: default construction and
 * Invalidate give it, and IsValid tests for it. Comparison runs over the words from A to D, so A
 * weighs most, and equal ids get equal hashes, as a hashed container needs.
 */
#pragma once

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"
#include "Templates/TypeHash.h"

#include <iosfwd>

enum class EGuidFormats
{
	Digits,
	DigitsLower,
	DigitsWithHyphens,
	DigitsWithHyphensLower,
	DigitsWithHyphensInBraces,
};

/** 128-bit identifier; all zero (invalid) by default. */
struct FGuid
{
	uint32 A = 0;
	uint32 B = 0;
	uint32 C = 0;
	uint32 D = 0;

	constexpr FGuid() = default;
	constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD) : A(InA), B(InB), C(InC), D(InD)
	{
	}

	bool IsValid() const { return (A | B | C | D) != 0; }
	void Invalidate() { A = B = C = D = 0; }

	/** Deterministic: ids come from a process-wide counter, so runs repeat exactly. */
	static FGuid NewGuid();
	static FGuid NewDeterministicGuid(const FString& ObjectPath, uint64 Seed = 0);

	FString ToString(EGuidFormats Format = EGuidFormats::Digits) const;
	static bool Parse(const FString& GuidString, FGuid& OutGuid);

	uint32& operator[](int32 Index)
	{
		check(Index >= 0 && Index < 4);
		return Index == 0 ? A : Index == 1 ? B
			: Index == 2                   ? C
										   : D;
	}
	const uint32& operator[](int32 Index) const
	{
		check(Index >= 0 && Index < 4);
		return Index == 0 ? A : Index == 1 ? B
			: Index == 2                   ? C
										   : D;
	}

	/* XOR leaves zero only where two words match, so the ORed result is zero only when all four
	   do. */
	friend bool operator==(const FGuid& X, const FGuid& Y) { return ((X.A ^ Y.A) | (X.B ^ Y.B) | (X.C ^ Y.C) | (X.D ^ Y.D)) == 0; }
	friend bool operator!=(const FGuid& X, const FGuid& Y) { return !(X == Y); }
	/* The first differing word decides: (1,9,0,0) sorts before (2,0,0,0) because A already
	   differs. */
	friend bool operator<(const FGuid& X, const FGuid& Y)
	{
		return X.A != Y.A ? X.A < Y.A : X.B != Y.B ? X.B < Y.B
			: X.C != Y.C                           ? X.C < Y.C
												   : X.D < Y.D;
	}
	friend uint32 GetTypeHash(const FGuid& Guid) { return HashCombine(HashCombine(Guid.A, Guid.B), HashCombine(Guid.C, Guid.D)); }
};

inline FString LexToString(const FGuid& Value) { return Value.ToString(); }
std::ostream& operator<<(std::ostream& Stream, const FGuid& Guid);
