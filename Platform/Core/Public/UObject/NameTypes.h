/*
 * Represents a name as two table indices, so copying and equality cost no string work.
 * ComparisonIndex is shared by spellings that differ only in case and drives equality, hashing and
 * the fast order; DisplayIndex is kept apart and takes no part in them. Text is produced through
 * ToString, and alphabetical order goes through Compare.
 */
#pragma once

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

#include <iosfwd>

// FName: an interned, case-insensitive identifier. Names that differ only in case
// compare and hash equal; each keeps the spelling it was made with for display.
// The empty string and "None" (any case) are NAME_None.

enum EName : uint32
{
	// Must stay 0 to match the default member values of FName.
	NAME_None = 0,
};

enum EFindName
{
	FNAME_Find,
	FNAME_Add,
};

class FName
{
public:
	FName() = default;
	// The argument is ignored, which is right while NAME_None is the only enumerator; adding
	// another means storing its index here.
	FName(EName) {}
	FName(const TCHAR* Name, EFindName FindType = FNAME_Add);
	FName(const FString& Name, EFindName FindType = FNAME_Add) : FName(*Name, FindType) {}
	FName(int32 Len, const TCHAR* Name, EFindName FindType = FNAME_Add) : FName(FString(Len, Name), FindType) {}

	FString ToString() const;
	void ToString(FString& Out) const { Out = ToString(); }
	FString GetPlainNameString() const { return ToString(); }
	void AppendString(FString& Out) const { Out += ToString(); }

	FORCEINLINE bool IsNone() const { return ComparisonIndex == 0; }
	// True even for NAME_None; use IsNone to detect an empty name.
	FORCEINLINE bool IsValid() const { return true; }
	FORCEINLINE uint32 GetComparisonIndex() const { return ComparisonIndex; }
	FORCEINLINE uint32 GetDisplayIndex() const { return DisplayIndex; }
	// Names carry no separate number here, which is why GetPlainNameString returns the same text
	// as ToString.
	FORCEINLINE int32 GetNumber() const { return 0; }

	FORCEINLINE bool operator==(const FName& Other) const { return ComparisonIndex == Other.ComparisonIndex; }
	FORCEINLINE bool operator!=(const FName& Other) const { return ComparisonIndex != Other.ComparisonIndex; }
	FORCEINLINE bool operator==(EName Other) const { return ComparisonIndex == static_cast<uint32>(Other); }
	FORCEINLINE bool operator!=(EName Other) const { return ComparisonIndex != static_cast<uint32>(Other); }
	bool operator==(const TCHAR* Other) const;
	bool operator!=(const TCHAR* Other) const { return !(*this == Other); }

	/** Case-insensitive alphabetical order. */
	int32 Compare(const FName& Other) const;
	bool LexicalLess(const FName& Other) const { return Compare(Other) < 0; }
	/** Cheap order by table index; stable within one run only. */
	bool FastLess(const FName& Other) const { return ComparisonIndex < Other.ComparisonIndex; }
	// Alphabetical, so names in ordered containers come out sorted by text. FNameFastLess avoids
	// that cost where the order need not survive a restart.
	bool operator<(const FName& Other) const { return Compare(Other) < 0; }
	bool operator>(const FName& Other) const { return Compare(Other) > 0; }

	// Uses ComparisonIndex alone so that the hash agrees with operator==. Multiplying by an odd
	// constant spreads neighbouring indices without making two of them collide.
	friend FORCEINLINE uint32 GetTypeHash(const FName& Name) { return HashCombineFast(Name.ComparisonIndex * 0x9E3779B1u, 0u); }

private:
	uint32 ComparisonIndex = 0;
	uint32 DisplayIndex = 0;
};

inline FString LexToString(const FName& Name) { return Name.ToString(); }
std::ostream& operator<<(std::ostream& Stream, const FName& Name);

// Function objects that let a container or sort choose between text order and index order.
struct FNameLexicalLess
{
	bool operator()(const FName& A, const FName& B) const { return A.LexicalLess(B); }
};
struct FNameFastLess
{
	bool operator()(const FName& A, const FName& B) const { return A.FastLess(B); }
};
