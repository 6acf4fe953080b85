/*
 * Makes, prints and parses 128-bit identifiers held as four 32-bit parts. New ids come from mixing
 * a 64-bit state twice, where the state is either a process-wide counter or a hash of a path
 * combined with a seed. ToString and Parse are counterparts: Parse ignores hyphens and braces, so
 * it accepts each form ToString writes.
 */
#include "Misc/Guid.h"

#include <atomic>
#include <cstdio>
#include <ostream>

namespace
{
	std::atomic<uint64> GGuidCounter{0};

	// Advances State through the reference and returns a scrambled copy of it. Two calls in a row
	// on one State therefore give different halves of an id.
	uint64 SplitMix64(uint64& State)
	{
		uint64 Z = (State += 0x9E3779B97F4A7C15ull);
		Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
		Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
		return Z ^ (Z >> 31);
	}
}

FGuid FGuid::NewGuid()
{
	// A fixed mix of a counter: unique within the process, identical across runs.
	uint64 State = GGuidCounter.fetch_add(1, std::memory_order_relaxed) + 1;
	const uint64 High = SplitMix64(State);
	const uint64 Low = SplitMix64(State);
	FGuid Guid(static_cast<uint32>(High >> 32), static_cast<uint32>(High), static_cast<uint32>(Low >> 32), static_cast<uint32>(Low));
	if (!Guid.IsValid())
	{
		Guid.D = 1;
	}
	return Guid;
}

// Leaves the counter alone, so the same path and seed give the same id however many others were
// made before.
FGuid FGuid::NewDeterministicGuid(const FString& ObjectPath, uint64 Seed)
{
	// The path's hash goes into the upper 32 bits, and the seed is mixed over the whole state.
	uint64 State = Seed ^ (static_cast<uint64>(GetTypeHash(ObjectPath)) << 32);
	const uint64 High = SplitMix64(State);
	const uint64 Low = SplitMix64(State);
	return FGuid(static_cast<uint32>(High >> 32), static_cast<uint32>(High), static_cast<uint32>(Low >> 32), static_cast<uint32>(Low));
}

FString FGuid::ToString(EGuidFormats Format) const
{
	switch (Format)
	{
	case EGuidFormats::DigitsLower:
		return FString::Printf("%08x%08x%08x%08x", A, B, C, D);
	case EGuidFormats::DigitsWithHyphens:
		// B and C are split into halves to get groups of 8-4-4-4-12 digits. A B of 0x12345678
		// prints as "1234-5678".
		return FString::Printf("%08X-%04X-%04X-%04X-%04X%08X", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensLower:
		return FString::Printf("%08x-%04x-%04x-%04x-%04x%08x", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensInBraces:
		return FString::Printf("{%08X-%04X-%04X-%04X-%04X%08X}", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::Digits:
	default:
		return FString::Printf("%08X%08X%08X%08X", A, B, C, D);
	}
}

// Reads 32 hex digits in either case. Hyphens and braces are skipped wherever they stand, and
// OutGuid is written only on success.
bool FGuid::Parse(const FString& GuidString, FGuid& OutGuid)
{
	FString Digits;
	for (TCHAR Char : GuidString)
	{
		if (Char == '-' || Char == '{' || Char == '}')
		{
			continue;
		}
		if (!FChar::IsHexDigit(Char))
		{
			return false;
		}
		Digits.AppendChar(Char);
	}
	if (Digits.Len() != 32)
	{
		return false;
	}
	uint32 Parts[4];
	for (int32 Part = 0; Part < 4; ++Part)
	{
		// Eight hex digits fill 32 bits exactly, so the cast loses nothing. Part 1 takes
		// characters 8 to 15.
		Parts[Part] = static_cast<uint32>(FCString::Strtoui64(*Digits.Mid(Part * 8, 8), nullptr, 16));
	}
	OutGuid = FGuid(Parts[0], Parts[1], Parts[2], Parts[3]);
	return true;
}

std::ostream& operator<<(std::ostream& Stream, const FGuid& Guid)
{
	return Stream << Guid.ToString().ToStdString();
}
