/*
 * Searches, splits, trims, replaces, formats and hashes strings held as char data in a
 * std::string, and turns text into numbers and booleans. Find and ReplaceInline both go through
 * FindImpl, Split builds on Find, and Replace runs ReplaceInline on a copy. The splitting
 * functions that fill an array clear it first and return its final size. The numeric
 * LexTryParseString overloads share TryParseWhole, which accepts a text only if it is consumed to
 * the end; on failure, these overloads and the boolean one leave the output value as it was.
 */
#include "Containers/UnrealString.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ostream>

namespace
{
	bool IsWhitespaceChar(TCHAR Char)
	{
		return FChar::IsWhitespace(Char);
	}

	// Finds Sub in Text at or after Start (forward) or at or before Start (backward).
	int32 FindImpl(const std::string& Text, const TCHAR* Sub, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition)
	{
		const int32 TextLen = static_cast<int32>(Text.size());
		const int32 SubLen = FCString::Strlen(Sub);
		if (SubLen == 0)
		{
			// The engine does not find an empty string.
			return INDEX_NONE;
		}
		// Compares just SubLen characters, so text after the candidate does not matter. Both loops
		// below keep Index + SubLen within the text.
		auto MatchesAt = [&](int32 Index)
		{
			return SearchCase == ESearchCase::CaseSensitive ? std::strncmp(Text.c_str() + Index, Sub, static_cast<SIZE_T>(SubLen)) == 0
															: FCString::Strnicmp(Text.c_str() + Index, Sub, static_cast<SIZE_T>(SubLen)) == 0;
		};
		if (SearchDir == ESearchDir::FromStart)
		{
			// INDEX_NONE means the beginning here, and other negative positions are clamped to it
			// as well.
			const int32 Start = StartPosition == INDEX_NONE ? 0 : std::max(StartPosition, 0);
			for (int32 Index = Start; Index + SubLen <= TextLen; ++Index)
			{
				if (MatchesAt(Index))
				{
					return Index;
				}
			}
		}
		else
		{
			int32 Start = TextLen - SubLen;
			if (StartPosition != INDEX_NONE)
			{
				// Going backward, StartPosition is the limit where a match must end, not where it
				// may begin. Searching "abcabc" for "abc" from 5 gives min(3, 2) = 2, so the hit
				// is at 0, not 3. A negative result skips the loop, which also covers a Sub longer
				// than the text.
				Start = std::min(Start, StartPosition - SubLen);
			}
			for (int32 Index = Start; Index >= 0; --Index)
			{
				if (MatchesAt(Index))
				{
					return Index;
				}
			}
		}
		return INDEX_NONE;
	}
}

// Adds a slash only when neither side supplies one, and none after an empty left side: "a" and "b"
// give "a/b", "" and "b" give "b". Existing slashes are never removed. The early return for an
// empty Str is also what makes front() valid.
FString& FString::PathAppend(const FString& Str)
{
	if (Str.IsEmpty())
	{
		return *this;
	}
	if (!Data.empty() && Data.back() != '/' && Str.Data.front() != '/')
	{
		Data.push_back('/');
	}
	Data += Str.Data;
	return *this;
}

int32 FString::Find(const TCHAR* SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	if (SubStr == nullptr)
	{
		return INDEX_NONE;
	}
	return FindImpl(Data, SubStr, SearchCase, SearchDir, StartPosition);
}

FString FString::TrimStart() const
{
	SIZE_T Start = 0;
	while (Start < Data.size() && IsWhitespaceChar(Data[Start]))
	{
		++Start;
	}
	return FString(Data.substr(Start));
}

FString FString::TrimEnd() const
{
	SIZE_T End = Data.size();
	while (End > 0 && IsWhitespaceChar(Data[End - 1]))
	{
		--End;
	}
	return FString(Data.substr(0, End));
}

// Removes at most one quote from each end, and the ends are independent: a quote on one side alone
// is removed and still reported. The second emptiness test matters for a text that is a single
// quote, which the first step has already emptied.
FString FString::TrimQuotes(bool* bQuotesRemoved) const
{
	bool bRemoved = false;
	std::string Result = Data;
	if (!Result.empty() && Result.front() == '"')
	{
		Result.erase(0, 1);
		bRemoved = true;
	}
	if (!Result.empty() && Result.back() == '"')
	{
		Result.pop_back();
		bRemoved = true;
	}
	if (bQuotesRemoved)
	{
		*bQuotesRemoved = bRemoved;
	}
	return FString(MoveTemp(Result));
}

// Cuts at the first or last match, depending on SearchDir, and drops the separator: "key=value" at
// "=" has Index 3 and gives "key" and "value". Without a match neither output is written. RightS
// is filled after LeftS and still reads this string, so LeftS must not point to it when both are
// wanted.
bool FString::Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir) const
{
	const int32 Index = Find(InS, SearchCase, SearchDir);
	if (Index == INDEX_NONE)
	{
		return false;
	}
	if (LeftS)
	{
		*LeftS = Left(Index);
	}
	if (RightS)
	{
		*RightS = Mid(Index + InS.Len());
	}
	return true;
}

int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delim, bool bCullEmpty) const
{
	OutArray.Reset();
	const SIZE_T DelimLen = Delim ? std::strlen(Delim) : 0;
	// With a null or empty delimiter the whole string becomes the single entry, except that an
	// empty string is dropped when culling.
	if (DelimLen == 0)
	{
		if (!bCullEmpty || !Data.empty())
		{
			OutArray.Add(*this);
		}
		return OutArray.Num();
	}
	SIZE_T Start = 0;
	while (true)
	{
		const SIZE_T Pos = Data.find(Delim, Start);
		const SIZE_T End = Pos == std::string::npos ? Data.size() : Pos;
		if (!bCullEmpty || End > Start)
		{
			OutArray.Add(FString(Data.substr(Start, End - Start)));
		}
		if (Pos == std::string::npos)
		{
			break;
		}
		// After a trailing delimiter Start equals the size, which substr allows, so the next turn
		// yields an empty last part. Without culling "a,,b" gives "a", "", "b" and "a," gives "a",
		// ""; with culling the empty parts vanish.
		Start = Pos + DelimLen;
	}
	return OutArray.Num();
}

int32 FString::ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* ExtraDelim, bool bCullEmpty) const
{
	OutArray.Reset();
	std::string Current;
	bool bAny = false;
	auto IsDelim = [ExtraDelim](TCHAR Char)
	{
		// Each character of ExtraDelim separates by itself; the text is not matched as a sequence.
		return FChar::IsWhitespace(Char) || (ExtraDelim && *ExtraDelim && std::strchr(ExtraDelim, Char) != nullptr);
	};
	for (TCHAR Char : Data)
	{
		if (IsDelim(Char))
		{
			if (!bCullEmpty || !Current.empty())
			{
				OutArray.Add(FString(Current));
			}
			Current.clear();
			bAny = true;
		}
		else
		{
			Current.push_back(Char);
		}
	}
	// bAny records that a delimiter was seen, so the empty part after a final one is kept when not
	// culling. A single space then gives two empty entries, while an empty string gives none.
	if (!Current.empty() || (!bCullEmpty && bAny))
	{
		OutArray.Add(FString(Current));
	}
	return OutArray.Num();
}

int32 FString::ParseIntoArrayLines(TArray<FString>& OutArray, bool bCullEmpty) const
{
	OutArray.Reset();
	std::string Current;
	for (SIZE_T Index = 0; Index < Data.size(); ++Index)
	{
		const TCHAR Char = Data[Index];
		if (Char == '\n' || Char == '\r')
		{
			if (!bCullEmpty || !Current.empty())
			{
				OutArray.Add(FString(Current));
			}
			Current.clear();
			// Takes "\r\n" as one break. Otherwise "a\r\nb" would gain an empty line between its
			// parts when culling is off.
			if (Char == '\r' && Index + 1 < Data.size() && Data[Index + 1] == '\n')
			{
				++Index;
			}
		}
		else
		{
			Current.push_back(Char);
		}
	}
	// A final line break adds no empty entry even with culling off, unlike in ParseIntoArray:
	// "a\n" gives one line.
	if (!Current.empty())
	{
		OutArray.Add(FString(Current));
	}
	return OutArray.Num();
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase) const
{
	FString Result(*this);
	Result.ReplaceInline(From, To, SearchCase);
	return Result;
}

int32 FString::ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase)
{
	const int32 FromLen = FCString::Strlen(From);
	if (FromLen == 0 || Data.empty())
	{
		return 0;
	}
	// A null To acts as empty text, so the matches are deleted.
	const std::string ToText = To ? To : "";
	std::string Result;
	int32 Count = 0;
	int32 Position = 0;
	while (true)
	{
		const int32 Found = FindImpl(Data, From, SearchCase, ESearchDir::FromStart, Position);
		if (Found == INDEX_NONE)
		{
			break;
		}
		Result.append(Data, static_cast<SIZE_T>(Position), static_cast<SIZE_T>(Found - Position));
		Result += ToText;
		// Continues behind the match in the source text, so inserted text is never searched again
		// and matches do not overlap: replacing "aa" with "a" in "aaa" gives "aa" and a count of
		// 1.
		Position = Found + FromLen;
		++Count;
	}
	if (Count > 0)
	{
		Result.append(Data, static_cast<SIZE_T>(Position), std::string::npos);
		Data = MoveTemp(Result);
	}
	return Count;
}

FString FString::Printf(const TCHAR* Fmt, ...)
{
	if (Fmt == nullptr)
	{
		return FString();
	}
	va_list Args;
	va_start(Args, Fmt);
	va_list ArgsCopy;
	// Formatting uses up an argument list, so the measuring pass works on a copy and the original
	// remains for the writing pass.
	va_copy(ArgsCopy, Args);
	const int Needed = std::vsnprintf(nullptr, 0, Fmt, ArgsCopy);
	va_end(ArgsCopy);
	std::string Result;
	// A negative length signals a formatting error; like a length of zero, it produces an empty
	// string.
	if (Needed > 0)
	{
		Result.resize(static_cast<SIZE_T>(Needed));
		std::vsnprintf(Result.data(), static_cast<SIZE_T>(Needed) + 1, Fmt, Args);
	}
	va_end(Args);
	return FString(MoveTemp(Result));
}

FString FString::SanitizeFloat(double InFloat, int32 MinFractionalDigits)
{
	if (std::isnan(InFloat))
	{
		return FString("nan");
	}
	if (std::isinf(InFloat))
	{
		return FString(InFloat > 0 ? "inf" : "-inf");
	}
	// The longest "%f" output of a double has a sign, 309 digits, a point and 6 decimals, 317
	// characters in all, so it fits.
	char Buffer[512];
	std::snprintf(Buffer, sizeof(Buffer), "%f", InFloat);
	std::string Text = Buffer;
	const SIZE_T Dot = Text.find('.');
	if (Dot != std::string::npos)
	{
		SIZE_T End = Text.size();
		// Trailing zeros are cut no further than this. 2.0 becomes "2.0" with a minimum of 1; with
		// 0 only "2." is left and the point goes too. No zeros are added, so a minimum above 6
		// still gives six decimals.
		const SIZE_T MinEnd = Dot + 1 + static_cast<SIZE_T>(std::max(MinFractionalDigits, 0));
		while (End > MinEnd && Text[End - 1] == '0')
		{
			--End;
		}
		if (MinFractionalDigits <= 0 && End == Dot + 1)
		{
			End = Dot;
		}
		Text.resize(End);
	}
	// Small negatives can round to zero in "%f": -0.0000001 is trimmed to "-0.0" and must lose its
	// sign, while "-0.5" contains another digit and keeps it.
	if (Text == "-0" || Text.rfind("-0.", 0) == 0)
	{
		// "-0.0" reads as zero; keep the engine's plain "0.0".
		bool bAllZero = true;
		for (SIZE_T Index = 1; Index < Text.size(); ++Index)
		{
			if (Text[Index] != '0' && Text[Index] != '.')
			{
				bAllZero = false;
			}
		}
		if (bAllZero)
		{
			Text.erase(0, 1);
		}
	}
	return FString(MoveTemp(Text));
}

uint32 GetTypeHash(const FString& Str)
{
	// FNV-1a over lower-cased characters: strings equal under == hash equal.
	uint32 Hash = 2166136261u;
	for (TCHAR Char : Str.Data)
	{
		// The cast to uint8 stops a negative char from being sign-extended and changing the upper
		// 24 bits of the hash.
		Hash ^= static_cast<uint8>(FChar::ToLower(Char));
		Hash *= 16777619u;
	}
	return Hash;
}

std::ostream& operator<<(std::ostream& Stream, const FString& Str)
{
	return Stream << Str.ToStdString();
}

namespace
{
	template <typename T, typename ParseType>
	bool TryParseWhole(T& OutValue, const TCHAR* Buffer, ParseType Parse)
	{
		// The strto functions skip leading whitespace themselves, so it has to be refused here.
		if (Buffer == nullptr || *Buffer == 0 || FChar::IsWhitespace(*Buffer))
		{
			return false;
		}
		char* End = nullptr;
		// These functions set errno on a range error but do not clear it on success, so an old
		// value would otherwise look like a failure.
		errno = 0;
		const auto Value = Parse(Buffer, &End);
		// Fails on overflow, on text without a number and on leftovers: "12abc" stops at "a", so
		// *End is not the terminator.
		if (errno != 0 || End == Buffer || *End != 0)
		{
			return false;
		}
		OutValue = static_cast<T>(Value);
		return true;
	}
}

bool LexTryParseString(int32& OutValue, const TCHAR* Buffer)
{
	// Parsing into 64 bits lets the range be checked before narrowing: 2147483648 is a valid int64
	// but is refused here.
	int64 Wide = 0;
	if (!TryParseWhole(Wide, Buffer, [](const char* S, char** E)
			{ return std::strtoll(S, E, 10); }) ||
		Wide < INT32_MIN || Wide > INT32_MAX)
	{
		return false;
	}
	OutValue = static_cast<int32>(Wide);
	return true;
}

bool LexTryParseString(int64& OutValue, const TCHAR* Buffer)
{
	return TryParseWhole(OutValue, Buffer, [](const char* S, char** E)
		{ return std::strtoll(S, E, 10); });
}

bool LexTryParseString(float& OutValue, const TCHAR* Buffer)
{
	// strtof, like strtod below, also accepts exponents, hexadecimal floats, "inf" and "nan", and
	// takes its decimal point from the C locale.
	return TryParseWhole(OutValue, Buffer, [](const char* S, char** E)
		{ return std::strtof(S, E); });
}

bool LexTryParseString(double& OutValue, const TCHAR* Buffer)
{
	return TryParseWhole(OutValue, Buffer, [](const char* S, char** E)
		{ return std::strtod(S, E); });
}

bool LexTryParseString(bool& OutValue, const TCHAR* Buffer)
{
	if (Buffer == nullptr)
	{
		return false;
	}
	// Only these words and digits count, in any letter case; "yes", "2" or " true" with its
	// leading space fail.
	if (FCString::Stricmp(Buffer, "true") == 0 || FCString::Stricmp(Buffer, "1") == 0)
	{
		OutValue = true;
		return true;
	}
	if (FCString::Stricmp(Buffer, "false") == 0 || FCString::Stricmp(Buffer, "0") == 0)
	{
		OutValue = false;
		return true;
	}
	return false;
}
