/*
 * Wraps a std::string in the engine's string interface, mostly inline. Lengths, positions and
 * paddings count bytes, so a non-ASCII character takes up more than one. Most methods that take a
 * raw pointer treat null as an empty string, but the prefix and suffix tests need a real one. The
 * operators ==, < and their relatives ignore case and must agree with GetTypeHash, so that strings
 * work as container keys. Methods ending in Inline change the string, and their counterparts
 * return a new one. The Lex functions at the end give generic code a single name for converting
 * values to and from text.
 */
#pragma once

#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Misc/CString.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

// The engine's string: UTF-8 chars here. As in the engine, == and < ignore case;
// Equals and Compare are exact unless told otherwise.

class FString
{
public:
	using ElementType = TCHAR;

	FString() = default;
	// The null test is needed because std::string must not be constructed from a null pointer.
	FString(const TCHAR* Str) : Data(Str ? Str : "")
	{
	}
	// Copies exactly InCount chars, so InSrc needs no terminator and may contain null chars.
	// InCount must not be negative, as it is converted to an unsigned size. A null source gives an
	// empty string whatever the count.
	FString(int32 InCount, const TCHAR* InSrc) : Data(InSrc ? std::string(InSrc, static_cast<SIZE_T>(InCount)) : std::string())
	{
	}
	explicit FString(std::string InData) : Data(MoveTemp(InData))
	{
	}
	explicit FString(std::string_view InData) : Data(InData)
	{
	}
	FString(const FString&) = default;
	FString(FString&& Other) noexcept : Data(MoveTemp(Other.Data))
	{
		// The standard leaves a moved-from string with unspecified contents; clearing it
		// guarantees that Other is empty.
		Other.Data.clear();
	}
	FString& operator=(const FString&) = default;
	FString& operator=(FString&& Other) noexcept
	{
		if (this != &Other)
		{
			Data = MoveTemp(Other.Data);
			Other.Data.clear();
		}
		return *this;
	}
	FString& operator=(const TCHAR* Str)
	{
		Data = Str ? Str : "";
		return *this;
	}

	static FString ConstructFromPtrSize(const TCHAR* Ptr, int32 Size) { return FString(Size, Ptr); }

	// Size and access.
	FORCEINLINE int32 Len() const { return static_cast<int32>(Data.size()); }
	FORCEINLINE bool IsEmpty() const { return Data.empty(); }
	// Gives null-terminated text, not null even when the string is empty. The pointer is valid
	// until the string is changed or destroyed.
	FORCEINLINE const TCHAR* operator*() const { return Data.c_str(); }
	FORCEINLINE bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Len(); }
	TCHAR& operator[](int32 Index)
	{
		// Index Len(), where the terminator sits, is rejected too.
		check(IsValidIndex(Index));
		return Data[static_cast<SIZE_T>(Index)];
	}
	const TCHAR& operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return Data[static_cast<SIZE_T>(Index)];
	}
	TCHAR* GetCharArrayData() { return Data.data(); }
	/** The stand-in's storage, for code that talks to the standard library. */
	const std::string& ToStdString() const { return Data; }
	// The view does not own the text, so it must not outlive this string or a change to it.
	std::string_view ToStringView() const { return Data; }

	void Empty(int32 Slack = 0)
	{
		Data.clear();
		if (Slack > 0)
		{
			Data.reserve(static_cast<SIZE_T>(Slack));
		}
		else
		{
			// Empty gives the memory back when no slack is asked for; Reset skips this step so the
			// buffer can be refilled.
			Data.shrink_to_fit();
		}
	}
	void Reset(int32 NewReservedSize = 0)
	{
		Data.clear();
		if (NewReservedSize > 0)
		{
			Data.reserve(static_cast<SIZE_T>(NewReservedSize));
		}
	}
	// A negative count is raised to 0, since as an unsigned size it would become enormous and make
	// reserve throw.
	void Reserve(int32 CharacterCount) { Data.reserve(static_cast<SIZE_T>(std::max(CharacterCount, 0))); }
	void Shrink() { Data.shrink_to_fit(); }

	const TCHAR* begin() const { return Data.data(); }
	const TCHAR* end() const { return Data.data() + Data.size(); }
	TCHAR* begin() { return Data.data(); }
	TCHAR* end() { return Data.data() + Data.size(); }

	// Appending.
	FString& AppendChar(TCHAR InChar)
	{
		Data.push_back(InChar);
		return *this;
	}
	// Takes Count chars without looking for a terminator, so Str must have at least that many.
	FString& AppendChars(const TCHAR* Str, int32 Count)
	{
		check(Count >= 0);
		if (Str && Count > 0)
		{
			Data.append(Str, static_cast<SIZE_T>(Count));
		}
		return *this;
	}
	FString& Append(const TCHAR* Str, int32 Count) { return AppendChars(Str, Count); }
	FString& Append(const TCHAR* Str)
	{
		if (Str)
		{
			Data.append(Str);
		}
		return *this;
	}
	FString& Append(const FString& Str)
	{
		Data.append(Str.Data);
		return *this;
	}
	void AppendInt(int32 InNum) { Data.append(std::to_string(InNum)); }
	FString& operator+=(const FString& Str) { return Append(Str); }
	FString& operator+=(const TCHAR* Str) { return Append(Str); }
	FString& operator+=(TCHAR InChar) { return AppendChar(InChar); }
	// Joins as a path through PathAppend, where += simply concatenates.
	FString& operator/=(const FString& Str) { return PathAppend(Str); }
	FString& operator/=(const TCHAR* Str) { return PathAppend(FString(Str)); }
	FString& PathAppend(const FString& Str);

	void InsertAt(int32 Index, TCHAR Character)
	{
		// Index may equal Len(), which inserts at the end.
		check(Index >= 0 && Index <= Len());
		Data.insert(Data.begin() + Index, Character);
	}
	void InsertAt(int32 Index, const FString& Characters)
	{
		check(Index >= 0 && Index <= Len());
		Data.insert(static_cast<SIZE_T>(Index), Characters.Data);
	}
	void RemoveAt(int32 Index, int32 Count = 1)
	{
		// The range must lie wholly inside the string; unlike the substring methods, nothing is
		// clamped.
		check(Index >= 0 && Count >= 0 && Index + Count <= Len());
		Data.erase(static_cast<SIZE_T>(Index), static_cast<SIZE_T>(Count));
	}
	bool RemoveFromStart(const FString& InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase)
	{
		// An empty prefix returns false, so true means that text was really removed. With case
		// ignored, "Content/Map" less "content/" leaves "Map".
		if (!InPrefix.IsEmpty() && StartsWith(InPrefix, SearchCase))
		{
			RemoveAt(0, InPrefix.Len());
			return true;
		}
		return false;
	}
	bool RemoveFromEnd(const FString& InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase)
	{
		if (!InSuffix.IsEmpty() && EndsWith(InSuffix, SearchCase))
		{
			// The suffix starts at Len() minus its own length: for "Map.umap" and ".umap" that is
			// 8 - 5 = 3, which leaves "Map".
			RemoveAt(Len() - InSuffix.Len(), InSuffix.Len());
			return true;
		}
		return false;
	}

	// Comparison.
	bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const
	{
		if (SearchCase == ESearchCase::CaseSensitive)
		{
			return Data == Other.Data;
		}
		// Comparing lengths first is quick, and it also separates strings with embedded null
		// chars, where a C-string comparison stops early.
		return Len() == Other.Len() && FCString::Stricmp(**this, *Other) == 0;
	}
	// The sign gives the order: negative when this string sorts first, zero when equal, positive
	// otherwise.
	int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const
	{
		return SearchCase == ESearchCase::CaseSensitive ? FCString::Strcmp(**this, *Other) : FCString::Stricmp(**this, *Other);
	}

	// "Abc" == "abC" is true here; use Equals where case matters.
	friend bool operator==(const FString& A, const FString& B) { return A.Equals(B, ESearchCase::IgnoreCase); }
	friend bool operator==(const FString& A, const TCHAR* B) { return FCString::Stricmp(*A, B ? B : "") == 0; }
	friend bool operator==(const TCHAR* A, const FString& B) { return FCString::Stricmp(A ? A : "", *B) == 0; }
	friend bool operator!=(const FString& A, const FString& B) { return !(A == B); }
	friend bool operator!=(const FString& A, const TCHAR* B) { return !(A == B); }
	friend bool operator!=(const TCHAR* A, const FString& B) { return !(A == B); }
	// The ordering ignores case like ==, so two strings that compare equal are never ordered
	// before one another.
	friend bool operator<(const FString& A, const FString& B) { return FCString::Stricmp(*A, *B) < 0; }
	friend bool operator<=(const FString& A, const FString& B) { return FCString::Stricmp(*A, *B) <= 0; }
	friend bool operator>(const FString& A, const FString& B) { return FCString::Stricmp(*A, *B) > 0; }
	friend bool operator>=(const FString& A, const FString& B) { return FCString::Stricmp(*A, *B) >= 0; }

	// Searching.
	int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	int32 Find(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const
	{
		return Find(*SubStr, SearchCase, SearchDir, StartPosition);
	}
	bool Contains(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	bool Contains(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(*SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	bool FindChar(TCHAR InChar, int32& Index) const
	{
		const SIZE_T Pos = Data.find(InChar);
		// npos is turned into INDEX_NONE explicitly, so Index is written on failure as well and
		// its old value is lost.
		Index = Pos == std::string::npos ? INDEX_NONE : static_cast<int32>(Pos);
		return Index != INDEX_NONE;
	}
	bool FindLastChar(TCHAR InChar, int32& Index) const
	{
		const SIZE_T Pos = Data.rfind(InChar);
		Index = Pos == std::string::npos ? INDEX_NONE : static_cast<int32>(Pos);
		return Index != INDEX_NONE;
	}
	bool StartsWith(const TCHAR* InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		// InPrefix must not be null, since strlen reads it straight away.
		const SIZE_T PrefixLen = std::strlen(InPrefix);
		// A prefix longer than the string cannot match, so it is refused before any text is
		// compared.
		if (PrefixLen > Data.size())
		{
			return false;
		}
		return SearchCase == ESearchCase::CaseSensitive ? std::strncmp(Data.c_str(), InPrefix, PrefixLen) == 0
														: FCString::Strnicmp(Data.c_str(), InPrefix, PrefixLen) == 0;
	}
	bool StartsWith(const FString& InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const { return StartsWith(*InPrefix, SearchCase); }
	bool EndsWith(const TCHAR* InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		const SIZE_T SuffixLen = std::strlen(InSuffix);
		if (SuffixLen > Data.size())
		{
			return false;
		}
		// Points at the last SuffixLen chars. The length test above keeps the subtraction from
		// wrapping below zero.
		const TCHAR* Tail = Data.c_str() + (Data.size() - SuffixLen);
		return SearchCase == ESearchCase::CaseSensitive ? std::strcmp(Tail, InSuffix) == 0 : FCString::Stricmp(Tail, InSuffix) == 0;
	}
	bool EndsWith(const FString& InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const { return EndsWith(*InSuffix, SearchCase); }
	bool IsNumeric() const { return FCString::IsNumeric(**this); }

	// Substrings (counts are clamped to the string, as in the engine).
	FString Left(int32 Count) const { return FString(Data.substr(0, static_cast<SIZE_T>(std::clamp(Count, 0, Len())))); }
	// Drops Count chars from the end: "Hello" with 2 gives "Hel". A count beyond the length gives
	// an empty string.
	FString LeftChop(int32 Count) const { return FString(Data.substr(0, static_cast<SIZE_T>(Len() - std::clamp(Count, 0, Len())))); }
	FString Right(int32 Count) const
	{
		// Clamped first so that the start position stays in range: "Hello" with 2 starts at 5 - 2
		// = 3 and gives "lo".
		const int32 Clamped = std::clamp(Count, 0, Len());
		return FString(Data.substr(static_cast<SIZE_T>(Len() - Clamped)));
	}
	// Drops Count chars from the front: "Hello" with 2 gives "llo".
	FString RightChop(int32 Count) const { return FString(Data.substr(static_cast<SIZE_T>(std::clamp(Count, 0, Len())))); }
	FString Mid(int32 Start, int32 Count = 0x7fffffff) const
	{
		const int32 ClampedStart = std::clamp(Start, 0, Len());
		// Added in 64 bits because the default Count is the largest int32 and would overflow with
		// a start above 0. For "Hello" and start 3 the end is cut to 5, giving "lo".
		const int64 End = std::min<int64>(static_cast<int64>(ClampedStart) + std::max(Count, 0), Len());
		return FString(Data.substr(static_cast<SIZE_T>(ClampedStart), static_cast<SIZE_T>(End - ClampedStart)));
	}
	// The inline forms build the shortened string and move it in, so pointers taken from this
	// string earlier become invalid.
	void LeftInline(int32 Count) { *this = Left(Count); }
	void LeftChopInline(int32 Count) { *this = LeftChop(Count); }
	void RightInline(int32 Count) { *this = Right(Count); }
	void RightChopInline(int32 Count) { *this = RightChop(Count); }
	void MidInline(int32 Start, int32 Count = 0x7fffffff) { *this = Mid(Start, Count); }

	FString ToUpper() const
	{
		FString Result(*this);
		Result.ToUpperInline();
		return Result;
	}
	FString ToLower() const
	{
		FString Result(*this);
		Result.ToLowerInline();
		return Result;
	}
	void ToUpperInline()
	{
		// Converts in place, one char at a time, so the length stays the same.
		for (TCHAR& Char : Data)
		{
			Char = FChar::ToUpper(Char);
		}
	}
	void ToLowerInline()
	{
		for (TCHAR& Char : Data)
		{
			Char = FChar::ToLower(Char);
		}
	}

	FString TrimStart() const;
	FString TrimEnd() const;
	FString TrimStartAndEnd() const { return TrimStart().TrimEnd(); }
	void TrimStartInline() { *this = TrimStart(); }
	void TrimEndInline() { *this = TrimEnd(); }
	void TrimStartAndEndInline() { *this = TrimStartAndEnd(); }
	FString TrimQuotes(bool* bQuotesRemoved = nullptr) const;

	FString LeftPad(int32 ChCount) const
	{
		// ChCount is the total width wanted: "42" with 5 gets three spaces in front. A string
		// already that long is returned unchanged, not cut.
		const int32 Pad = ChCount - Len();
		return Pad > 0 ? FString(std::string(static_cast<SIZE_T>(Pad), ' ') + Data) : *this;
	}
	FString RightPad(int32 ChCount) const
	{
		const int32 Pad = ChCount - Len();
		return Pad > 0 ? FString(Data + std::string(static_cast<SIZE_T>(Pad), ' ')) : *this;
	}
	// Reverses bytes, not characters, so it is meant for ASCII text.
	FString Reverse() const
	{
		return FString(std::string(Data.rbegin(), Data.rend()));
	}
	void ReverseString() { *this = Reverse(); }

	/** Splits at the first (or last) occurrence of InS; false when it does not occur. */
	bool Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const;

	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delim, bool bCullEmpty = true) const;
	int32 ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* ExtraDelim = nullptr, bool bCullEmpty = true) const;
	int32 ParseIntoArrayLines(TArray<FString>& OutArray, bool bCullEmpty = true) const;

	FString Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	int32 ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	// Matches the exact char, whereas Replace ignores case unless told otherwise.
	void ReplaceCharInline(TCHAR From, TCHAR To)
	{
		for (TCHAR& Char : Data)
		{
			if (Char == From)
			{
				Char = To;
			}
		}
	}

	// Construction helpers.
	static FString Printf(const TCHAR* Fmt, ...) __attribute__((format(printf, 1, 2)));
	static FString FromInt(int32 Num) { return FString(std::to_string(Num)); }
	/** Shortest "%f"-style text with at least MinFractionalDigits digits after the point. */
	static FString SanitizeFloat(double InFloat, int32 MinFractionalDigits = 1);
	static FString Chr(TCHAR Char) { return FString(std::string(1, Char)); }
	// A negative count is treated as 0 and gives an empty string.
	static FString ChrN(int32 NumCharacters, TCHAR Char) { return FString(std::string(static_cast<SIZE_T>(std::max(NumCharacters, 0)), Char)); }

	// Accepts a range whose elements can be added to an FString with +=. An empty range gives an
	// empty string.
	template <typename RangeType>
	static FString Join(const RangeType& Range, const TCHAR* Separator)
	{
		FString Result;
		bool bFirst = true;
		for (const auto& Element : Range)
		{
			// The separator goes in front of each element but the first, so none trails: a, b, c
			// joined with "," gives "a,b,c".
			if (!bFirst)
			{
				Result += Separator;
			}
			bFirst = false;
			Result += Element;
		}
		return Result;
	}

	friend FString operator+(const FString& A, const FString& B) { return FString(A.Data + B.Data); }
	// Reuses the buffer of a temporary left side, so a chain such as A + B + C appends to one
	// string instead of copying at each step.
	friend FString operator+(FString&& A, const FString& B)
	{
		A.Data += B.Data;
		// A is a named reference and would be copied on return without MoveTemp.
		return MoveTemp(A);
	}
	friend FString operator+(const FString& A, const TCHAR* B) { return FString(A.Data + (B ? B : "")); }
	friend FString operator+(FString&& A, const TCHAR* B)
	{
		A.Data += (B ? B : "");
		return MoveTemp(A);
	}
	friend FString operator+(const TCHAR* A, const FString& B) { return FString(std::string(A ? A : "") + B.Data); }
	friend FString operator/(const FString& A, const FString& B)
	{
		FString Result(A);
		Result /= B;
		return Result;
	}

	// Strings that differ only in case must hash alike, or a table would look in different buckets
	// for keys that == calls equal.
	friend uint32 GetTypeHash(const FString& Str);

private:
	// Holds the text without counting the terminator, which std::string supplies through c_str().
	std::string Data;
};

/** Case-insensitive, matching FString's ==. */
uint32 GetTypeHash(const FString& Str);

std::ostream& operator<<(std::ostream& Stream, const FString& Str);

// Lets templates call LexToString without a special case for values that are strings already.
inline FString LexToString(const FString& Value) { return Value; }
inline FString LexToString(const TCHAR* Value) { return FString(Value); }
inline FString LexToString(bool Value) { return FString(Value ? "true" : "false"); }
// Leaves out bool, so that it prints as true or false through its own overload, and char, so that
// it is not printed as its numeric code by this template.
template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
FString LexToString(T Value)
{
	return FString(std::to_string(Value));
}
// Whole numbers keep one digit after the point, so 2 becomes "2.0".
inline FString LexToString(float Value) { return FString::SanitizeFloat(Value); }
inline FString LexToString(double Value) { return FString::SanitizeFloat(Value); }
inline FString LexToSanitizedString(double Value) { return FString::SanitizeFloat(Value); }

// The LexFromString family reports no failure; callers who must detect bad input should use
// LexTryParseString.
inline void LexFromString(int32& OutValue, const TCHAR* Buffer) { OutValue = FCString::Atoi(Buffer); }
inline void LexFromString(int64& OutValue, const TCHAR* Buffer) { OutValue = FCString::Atoi64(Buffer); }
// Parsed in base 10 as 64 bits and then narrowed, so a value above 4294967295 wraps: 4294967296
// becomes 0.
inline void LexFromString(uint32& OutValue, const TCHAR* Buffer) { OutValue = static_cast<uint32>(FCString::Strtoui64(Buffer, nullptr, 10)); }
inline void LexFromString(float& OutValue, const TCHAR* Buffer) { OutValue = FCString::Atof(Buffer); }
inline void LexFromString(double& OutValue, const TCHAR* Buffer) { OutValue = FCString::Atod(Buffer); }
inline void LexFromString(bool& OutValue, const TCHAR* Buffer) { OutValue = FCString::ToBool(Buffer); }
// A null Buffer empties the string, through the pointer assignment.
inline void LexFromString(FString& OutValue, const TCHAR* Buffer) { OutValue = Buffer; }

/** Parses a whole string as a number; false (value untouched) when it is not one. */
bool LexTryParseString(int32& OutValue, const TCHAR* Buffer);
bool LexTryParseString(int64& OutValue, const TCHAR* Buffer);
bool LexTryParseString(float& OutValue, const TCHAR* Buffer);
bool LexTryParseString(double& OutValue, const TCHAR* Buffer);
bool LexTryParseString(bool& OutValue, const TCHAR* Buffer);
