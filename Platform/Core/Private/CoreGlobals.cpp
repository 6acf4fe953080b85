/*
 * Keeps the process-wide state that other code asks about: small thread ids, the id of the game
 * thread, and the pending request to exit. The exit request is a flag and a status held in
 * separate atomics, so the order in which they are written matters. A caller stores the status
 * first and then raises the flag.
 */
#include "CoreGlobals.h"

#include "HAL/PlatformTLS.h"

#include <atomic>
#include <cstdio>

uint32 FPlatformTLS::GetCurrentThreadId()
{
	static std::atomic<uint32> NextId{1};
	// Each thread draws its number on its first call and keeps it. Counting starts at 1, which
	// leaves zero free to mean that GGameThreadId is not set yet. Relaxed order is enough because
	// only uniqueness matters.
	thread_local const uint32 ThreadId = NextId.fetch_add(1, std::memory_order_relaxed);
	return ThreadId;
}

// Static initialisation runs on the thread that starts the process.
uint32 GGameThreadId = FPlatformTLS::GetCurrentThreadId();

bool IsInGameThread()
{
	// Zero means static initialisation is still running, which happens on the game thread.
	return GGameThreadId == 0 || FPlatformTLS::GetCurrentThreadId() == GGameThreadId;
}

namespace
{
	std::atomic<bool> GIsEngineExitRequested{false};
	std::atomic<int32> GRequestedExitStatus{0};
}

bool IsEngineExitRequested()
{
	return GIsEngineExitRequested.load(std::memory_order_acquire);
}

void RequestEngineExit(const TCHAR* ReasonString)
{
	std::fprintf(stderr, "LogCore: Engine exit requested (reason: %s)\n", ReasonString ? ReasonString : "");
	// The release pairs with the acquire in IsEngineExitRequested, so a thread that sees the flag
	// also sees a status stored before it.
	GIsEngineExitRequested.store(true, std::memory_order_release);
}

void ResetEngineExitRequest()
{
	GRequestedExitStatus.store(0, std::memory_order_release);
	GIsEngineExitRequested.store(false, std::memory_order_release);
}

namespace UE::Core::Private
{
	void SetRequestedExitStatus(uint8 ReturnCode)
	{
		GRequestedExitStatus.store(ReturnCode, std::memory_order_release);
	}

	uint8 GetRequestedExitStatus()
	{
		return static_cast<uint8>(GRequestedExitStatus.load(std::memory_order_acquire));
	}
}
