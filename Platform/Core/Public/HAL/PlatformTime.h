#pragma once

#include "HAL/Platform.h"

// The platform clock: monotonic seconds as a double, far from zero, so that 0 can
// mean "no deadline". Tests can install a manual clock (FScopedManualPlatformClock).

struct FPlatformTime
{
	static double Seconds();
	static uint32 Cycles();
	static uint64 Cycles64();
	static double GetSecondsPerCycle() { return 1e-6; }
	static double GetSecondsPerCycle64() { return 1e-9; }
	static double ToSeconds(uint32 Cycles) { return Cycles * GetSecondsPerCycle(); }
	static double ToMilliseconds(uint32 Cycles) { return Cycles * GetSecondsPerCycle() * 1000.0; }
	static double ToSeconds64(uint64 Cycles) { return static_cast<double>(Cycles) * GetSecondsPerCycle64(); }
	static double ToMilliseconds64(uint64 Cycles) { return static_cast<double>(Cycles) * GetSecondsPerCycle64() * 1000.0; }
};

/**
 * Test seam: while one exists, FPlatformTime reads this manual clock on every
 * thread instead of the system's. Only one may exist at a time.
 */
class FScopedManualPlatformClock
{
public:
	explicit FScopedManualPlatformClock(double StartSeconds = 100000.0);
	~FScopedManualPlatformClock();
	FScopedManualPlatformClock(const FScopedManualPlatformClock&) = delete;
	FScopedManualPlatformClock& operator=(const FScopedManualPlatformClock&) = delete;

	void SetSeconds(double Seconds);
	void Advance(double DeltaSeconds);
	double GetSeconds() const;
};
