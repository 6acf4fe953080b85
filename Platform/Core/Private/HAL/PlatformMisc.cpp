/*
 * Records the exit status, then either ends the process at once or raises the engine's exit flag
 * for the main loop to notice.
 */
#include "HAL/PlatformMisc.h"

#include "CoreGlobals.h"

#include <cstdio>
#include <cstdlib>

namespace UE::Core::Private
{
	void SetRequestedExitStatus(uint8 ReturnCode);
	uint8 GetRequestedExitStatus();
}

void FPlatformMisc::RequestExit(bool Force, const TCHAR* CallSite)
{
	RequestExitWithStatus(Force, 0, CallSite);
}

void FPlatformMisc::RequestExitWithStatus(bool Force, uint8 ReturnCode, const TCHAR* CallSite)
{
	std::fprintf(stderr, "LogCore: Exit requested with status %u%s%s\n", static_cast<unsigned>(ReturnCode), CallSite ? " by " : "", CallSite ? CallSite : "");
	// Stored before the flag is raised, so whoever sees the request also reads its status.
	UE::Core::Private::SetRequestedExitStatus(ReturnCode);
	if (Force)
	{
		// _Exit runs no destructors or exit handlers and need not flush streams, so buffered
		// output is written out here.
		std::fflush(nullptr);
		std::_Exit(ReturnCode);
	}
	RequestEngineExit(CallSite ? CallSite : TEXT("RequestExitWithStatus"));
}

uint8 FPlatformMisc::GetRequestedExitStatus()
{
	return UE::Core::Private::GetRequestedExitStatus();
}
