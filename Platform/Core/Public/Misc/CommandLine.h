#pragma once

// The process's command line, as the engine keeps it: one string, set at start-up
// from the arguments (an argument holding a space is quoted, after its '=' when it
// has one) and read by FParse.

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

/** The command line of the process. Game thread; set before the modules start. */
class FCommandLine
{
public:
	/** Replaces the command line; always true. */
	static bool Set(const TCHAR* NewCommandLine);
	/** The command line; "" before Set. */
	static const TCHAR* Get();
	/** Appends text as it is (callers add their own leading space). */
	static void Append(const TCHAR* AppendString);
	static bool IsInitialized();
	/** Joins ArgV[0..ArgC) with spaces between Prefix and Suffix, quoting arguments that hold a space. */
	static FString BuildFromArgV(const TCHAR* Prefix, int32 ArgC, TCHAR** ArgV, const TCHAR* Suffix);
};
