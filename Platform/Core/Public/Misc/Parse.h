#pragma once

// Reading switches and values out of a command line, by the engine's rules:
// names match without case; a switch is "-Name" or "/Name" as a whole word; a
// value follows "Name=" and runs to the next space (or, with separators on, to
// the next ',' or ')'), or is the text between quotes when it starts with one.

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

struct FParse
{
	/** True when Stream holds the switch "-Param" or "/Param", preceded by a space or the start and followed by a space or the end. */
	static bool Param(const TCHAR* Stream, const TCHAR* Param);

	/** The value after Match (which names its own '=', as in "Level="); false when Match is absent. */
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator = true);
	/** Reads the text after Match as a number; false, and Value unchanged, when Match is absent. */
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int32& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, float& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, double& Value);
	/** The engine's boolean words after Match: True/Yes/On, or a non-zero number. */
	static bool Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff);
};
