/*
 * Reads time from the steady clock, or from a manual clock while an FScopedManualPlatformClock is
 * alive. The two share a pair of atomics: a flag that selects the source and the manual time
 * itself. Cycles counts microseconds and Cycles64 counts nanoseconds, so their values must not be
 * mixed.
 */
#include "HAL/PlatformTime.h"

#include "Misc/AssertionMacros.h"

#include <atomic>
#include <chrono>

namespace
{
	// A day's offset keeps the clock far from zero even right after boot.
	constexpr double ClockOffsetSeconds = 86400.0;

	std::atomic<bool> GManualClockActive{false};
	std::atomic<double> GManualClockSeconds{0.0};

	double SystemSeconds()
	{
		const auto Now = std::chrono::steady_clock::now().time_since_epoch();
		return std::chrono::duration<double>(Now).count() + ClockOffsetSeconds;
	}
}

double FPlatformTime::Seconds()
{
	if (GManualClockActive.load(std::memory_order_acquire))
	{
		return GManualClockSeconds.load(std::memory_order_acquire);
	}
	return SystemSeconds();
}

uint32 FPlatformTime::Cycles()
{
	// The step through uint64 keeps the low 32 bits, where a direct cast of so large a double
	// would be undefined. The day's offset alone is 8.64e10 microseconds, and the result wraps
	// about every 4295 seconds.
	return static_cast<uint32>(static_cast<uint64>(Seconds() * 1e6));
}

uint64 FPlatformTime::Cycles64()
{
	if (GManualClockActive.load(std::memory_order_acquire))
	{
		return static_cast<uint64>(GManualClockSeconds.load(std::memory_order_acquire) * 1e9);
	}
	// Stays in integers because a double no longer holds every nanosecond beyond 2^53 of them,
	// about 104 days.
	return static_cast<uint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()) +
		static_cast<uint64>(ClockOffsetSeconds * 1e9);
}

FScopedManualPlatformClock::FScopedManualPlatformClock(double StartSeconds)
{
	// Set before the flag, so that a reader who finds the manual clock active gets the start time.
	GManualClockSeconds.store(StartSeconds, std::memory_order_release);
	const bool bWasActive = GManualClockActive.exchange(true, std::memory_order_acq_rel);
	// Only one manual clock may exist at a time, since the destructor simply turns the flag off.
	check(!bWasActive);
}

FScopedManualPlatformClock::~FScopedManualPlatformClock()
{
	GManualClockActive.store(false, std::memory_order_release);
}

void FScopedManualPlatformClock::SetSeconds(double Seconds)
{
	GManualClockSeconds.store(Seconds, std::memory_order_release);
}

void FScopedManualPlatformClock::Advance(double DeltaSeconds)
{
	double Current = GManualClockSeconds.load(std::memory_order_acquire);
	// A failed exchange reloads Current, so two threads advancing at once both have their step
	// counted.
	while (!GManualClockSeconds.compare_exchange_weak(Current, Current + DeltaSeconds, std::memory_order_acq_rel))
	{
	}
}

double FScopedManualPlatformClock::GetSeconds() const
{
	return GManualClockSeconds.load(std::memory_order_acquire);
}
