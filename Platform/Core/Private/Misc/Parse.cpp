/*
 * Finds switches and key=value pairs in a command line, ignoring case and skipping text inside
 * quotes. The Value overloads share FindValueStart, which returns the position just after the
 * match, and each then converts the text from there. On failure they return false and leave the
 * output as it was. Param is stricter, and wants a whole word led by a dash or slash.
 */
#include "Misc/Parse.h"

#include "Misc/CString.h"

#include <cstring>

namespace
{
	/** The first case-blind occurrence of Find in Stream from Start that is not inside quotes, or null. */
	const TCHAR* FindUnquoted(const TCHAR* Stream, const TCHAR* Start, const TCHAR* Find)
	{
		const SIZE_T Length = std::strlen(Find);
		// An empty search text would match at every position, so it counts as not found.
		if (Length == 0)
		{
			return nullptr;
		}
		bool bInQuotes = false;
		// Walks from the start of Stream even when Start lies further on, because whether Start is
		// inside quotes depends on the quotes before it.
		for (const TCHAR* Cursor = Stream; *Cursor; ++Cursor)
		{
			if (*Cursor == '"')
			{
				bInQuotes = !bInQuotes;
				continue;
			}
			if (!bInQuotes && Cursor >= Start && FCString::Strnicmp(Cursor, Find, Length) == 0)
			{
				return Cursor;
			}
		}
		return nullptr;
	}

	/** Text after Match: null when Match is absent. */
	const TCHAR* FindValueStart(const TCHAR* Stream, const TCHAR* Match)
	{
		if (!Stream || !Match)
		{
			return nullptr;
		}
		const TCHAR* Found = FindUnquoted(Stream, Stream, Match);
		return Found ? Found + std::strlen(Match) : nullptr;
	}
}

bool FParse::Param(const TCHAR* Stream, const TCHAR* Param)
{
	if (!Stream || !Param || !*Param)
	{
		return false;
	}
	const SIZE_T Length = std::strlen(Param);
	// A rejected match moves on by one character and the search resumes. For "nolog" in "-nologs
	// -nolog" the match at 1 fails because an 's' follows it, and the one at 9 succeeds.
	for (const TCHAR* Start = Stream; (Start = FindUnquoted(Stream, Start, Param)) != nullptr; ++Start)
	{
		const bool bDashed = Start > Stream && (Start[-1] == '-' || Start[-1] == '/');
		// Testing for the start of the stream first keeps Start[-2] from reading before the
		// string.
		const bool bWordStart = bDashed && (Start - 1 == Stream || FChar::IsWhitespace(Start[-2]));
		const TCHAR End = Start[Length];
		if (bWordStart && (End == 0 || FChar::IsWhitespace(End)))
		{
			return true;
		}
	}
	return false;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator)
{
	const TCHAR* Start = FindValueStart(Stream, Match);
	if (!Start)
	{
		return false;
	}
	if (*Start == '"')
	{
		// A quoted value may hold spaces and separators. Without a closing quote, the rest of the
		// stream is taken.
		const TCHAR* Close = std::strchr(Start + 1, '"');
		Value = Close ? FString(static_cast<int32>(Close - Start - 1), Start + 1) : FString(Start + 1);
		return true;
	}
	const TCHAR* End = Start;
	// With separators on, "X=1,Y=2" gives "1" for "X=", and with them off it gives "1,Y=2".
	while (*End && !FChar::IsWhitespace(*End) && !(bShouldStopOnSeparator && (*End == ',' || *End == ')')))
	{
		++End;
	}
	Value = FString(static_cast<int32>(End - Start), Start);
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int32& Value)
{
	const TCHAR* Start = FindValueStart(Stream, Match);
	if (!Start)
	{
		return false;
	}
	Value = FCString::Atoi(Start);
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, float& Value)
{
	const TCHAR* Start = FindValueStart(Stream, Match);
	if (!Start)
	{
		return false;
	}
	Value = static_cast<float>(FCString::Atod(Start));
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, double& Value)
{
	const TCHAR* Start = FindValueStart(Stream, Match);
	if (!Start)
	{
		return false;
	}
	Value = FCString::Atod(Start);
	return true;
}

bool FParse::Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff)
{
	FString Text;
	// Going through the string overload means that a quoted value works here too.
	if (!FParse::Value(Stream, Match, Text))
	{
		return false;
	}
	OnOff = FCString::ToBool(*Text);
	return true;
}
