#pragma once

#include "HAL/Platform.h"

// Process-level requests of the platform layer. An exit request is what ends the
// frame loop: the loop finishes its frame, broadcasts engine pre-exit, shuts the
// modules down and returns the requested status. A later request replaces the
// status of an earlier one.

struct FPlatformMisc
{
	/** Requests exit with status 0. Force ends the process at once, skipping pre-exit and shutdown. */
	static void RequestExit(bool Force, const TCHAR* CallSite = nullptr);
	/** Requests exit with ReturnCode as the process status; Force as in RequestExit. */
	static void RequestExitWithStatus(bool Force, uint8 ReturnCode, const TCHAR* CallSite = nullptr);
	/** The status of the latest exit request (0 when none was made); read by the frame loop. */
	static uint8 GetRequestedExitStatus();
};
