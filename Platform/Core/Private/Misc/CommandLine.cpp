/*
 * Holds the process's command line as one string, and builds such a string from an argument array
 * with quoting that FParse can read back. Set replaces the text and marks it initialized, while
 * Append only extends it and leaves the mark alone.
 */
#include "Misc/CommandLine.h"

namespace
{
	FString& Storage()
	{
		static FString CommandLine;
		return CommandLine;
	}
	bool bInitialized = false;
}

bool FCommandLine::Set(const TCHAR* NewCommandLine)
{
	Storage() = NewCommandLine ? NewCommandLine : TEXT("");
	bInitialized = true;
	return true;
}

const TCHAR* FCommandLine::Get()
{
	// Points into the stored string, so a later Set or Append can invalidate it.
	return *Storage();
}

void FCommandLine::Append(const TCHAR* AppendString)
{
	Storage() += AppendString ? AppendString : TEXT("");
}

bool FCommandLine::IsInitialized()
{
	return bInitialized;
}

FString FCommandLine::BuildFromArgV(const TCHAR* Prefix, int32 ArgC, TCHAR** ArgV, const TCHAR* Suffix)
{
	FString Result = Prefix ? Prefix : TEXT("");
	for (int32 Index = 0; Index < ArgC; ++Index)
	{
		if (!Result.IsEmpty())
		{
			Result += TEXT(" ");
		}
		const FString Argument = ArgV[Index];
		int32 Space = INDEX_NONE;
		if (!Argument.FindChar(' ', Space))
		{
			Result += Argument;
			continue;
		}
		// key=value with spaces keeps the key bare so FParse::Value still finds it.
		int32 Equals = INDEX_NONE;
		if (Argument.FindChar('=', Equals) && Equals < Space)
		{
			// The argument "-map=My Level" becomes -map="My Level".
			Result += Argument.Left(Equals + 1) + TEXT("\"") + Argument.Mid(Equals + 1) + TEXT("\"");
		}
		else
		{
			// Reached when there is no equals sign before the first space, so the argument is
			// quoted whole.
			Result += TEXT("\"") + Argument + TEXT("\"");
		}
	}
	if (Suffix && *Suffix)
	{
		Result += TEXT(" ");
		Result += Suffix;
	}
	return Result;
}
