/*
 * Wraps the C library's character and string functions as static helpers for zero-terminated text.
 * Characters are handled one byte at a time, so a multi-byte character is not seen as a unit. Of
 * the FCString functions, Strlen and IsNumeric test for a null pointer; the others expect valid
 * strings.
 */
#pragma once

#include "HAL/Platform.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// C-string helpers of the engine (TCHAR is char here).

namespace ESearchCase
{
	enum Type
	{
		CaseSensitive,
		IgnoreCase,
	};
}

namespace ESearchDir
{
	enum Type
	{
		FromStart,
		FromEnd,
	};
}

struct FChar
{
	// The cast matters because char may be signed, and the cctype functions are undefined for
	// negative values other than EOF.
	static TCHAR ToUpper(TCHAR Char) { return static_cast<TCHAR>(std::toupper(static_cast<unsigned char>(Char))); }
	static TCHAR ToLower(TCHAR Char) { return static_cast<TCHAR>(std::tolower(static_cast<unsigned char>(Char))); }
	static bool IsUpper(TCHAR Char) { return std::isupper(static_cast<unsigned char>(Char)) != 0; }
	static bool IsLower(TCHAR Char) { return std::islower(static_cast<unsigned char>(Char)) != 0; }
	static bool IsAlpha(TCHAR Char) { return std::isalpha(static_cast<unsigned char>(Char)) != 0; }
	// A plain range test, independent of the C locale.
	static bool IsDigit(TCHAR Char) { return Char >= '0' && Char <= '9'; }
	static bool IsAlnum(TCHAR Char) { return std::isalnum(static_cast<unsigned char>(Char)) != 0; }
	static bool IsWhitespace(TCHAR Char) { return Char == ' ' || Char == '\t' || Char == '\n' || Char == '\r' || Char == '\v' || Char == '\f'; }
	static bool IsLinebreak(TCHAR Char) { return Char == '\n' || Char == '\r'; }
	static bool IsHexDigit(TCHAR Char) { return std::isxdigit(static_cast<unsigned char>(Char)) != 0; }
};
using TChar = FChar;

struct FCString
{
	static int32 Strlen(const TCHAR* String) { return String ? static_cast<int32>(std::strlen(String)) : 0; }
	// Just the sign of the result has meaning, here and in the other comparisons.
	static int32 Strcmp(const TCHAR* A, const TCHAR* B) { return std::strcmp(A, B); }
	static int32 Strncmp(const TCHAR* A, const TCHAR* B, SIZE_T Count) { return std::strncmp(A, B, Count); }
	static int32 Stricmp(const TCHAR* A, const TCHAR* B) { return ::strcasecmp(A, B); }
	static int32 Strnicmp(const TCHAR* A, const TCHAR* B, SIZE_T Count) { return ::strncasecmp(A, B, Count); }
	static const TCHAR* Strstr(const TCHAR* String, const TCHAR* Find) { return std::strstr(String, Find); }
	// Tries a case-insensitive prefix match at each position and returns a pointer into String, or
	// null when nothing matches.
	static const TCHAR* Stristr(const TCHAR* String, const TCHAR* Find)
	{
		const SIZE_T FindLen = std::strlen(Find);
		for (const TCHAR* It = String; *It; ++It)
		{
			if (::strncasecmp(It, Find, FindLen) == 0)
			{
				return It;
			}
		}
		// An empty Find already matches at the first character in the loop, so this case serves an
		// empty String.
		return FindLen == 0 ? String : nullptr;
	}
	static const TCHAR* Strchr(const TCHAR* String, TCHAR Char) { return std::strchr(String, Char); }
	static const TCHAR* Strrchr(const TCHAR* String, TCHAR Char) { return std::strrchr(String, Char); }
	static TCHAR* Strcpy(TCHAR* Dest, SIZE_T DestCount, const TCHAR* Src)
	{
		if (DestCount == 0)
		{
			return Dest;
		}
		std::strncpy(Dest, Src, DestCount - 1);
		// strncpy writes no terminator when Src fills the space, so it is set here: "hello" into 4
		// characters becomes "hel". Shorter text is padded with zeros.
		Dest[DestCount - 1] = 0;
		return Dest;
	}
	// Parsing stops at the first character that does not fit: "12ab" gives 12, and text without
	// leading digits gives 0.
	static int32 Atoi(const TCHAR* String) { return static_cast<int32>(std::strtol(String, nullptr, 10)); }
	static int64 Atoi64(const TCHAR* String) { return static_cast<int64>(std::strtoll(String, nullptr, 10)); }
	static float Atof(const TCHAR* String) { return std::strtof(String, nullptr); }
	static double Atod(const TCHAR* String) { return std::strtod(String, nullptr); }
	static bool ToBool(const TCHAR* String)
	{
		// Words match in any case, and a non-zero number is true: "YES" and "-3" pass, "0", "off"
		// and unknown words do not.
		return Stricmp(String, "true") == 0 || Stricmp(String, "yes") == 0 || Stricmp(String, "on") == 0 || Atoi(String) != 0;
	}
	static int32 Strtoi(const TCHAR* Start, TCHAR** End, int32 Base) { return static_cast<int32>(std::strtol(Start, End, Base)); }
	static uint64 Strtoui64(const TCHAR* Start, TCHAR** End, int32 Base) { return static_cast<uint64>(std::strtoull(Start, End, Base)); }
	static bool IsNumeric(const TCHAR* String);
};
using TCString = FCString;

// Accepts "-1.5", ".5" and "5."; rejects "1e5", "1.2.3" and leading or trailing spaces.
inline bool FCString::IsNumeric(const TCHAR* String)
{
	// The engine's rule: optional sign, digits with at most one '.', nothing else.
	if (String == nullptr || *String == 0)
	{
		return false;
	}
	if (*String == '-' || *String == '+')
	{
		++String;
	}
	bool bHasDot = false;
	bool bHasDigit = false;
	for (; *String; ++String)
	{
		if (*String == '.')
		{
			if (bHasDot)
			{
				return false;
			}
			bHasDot = true;
		}
		else if (FChar::IsDigit(*String))
		{
			bHasDigit = true;
		}
		else
		{
			return false;
		}
	}
	// Requiring a digit rejects "-" and ".", which pass the loop without an error.
	return bHasDigit;
}
