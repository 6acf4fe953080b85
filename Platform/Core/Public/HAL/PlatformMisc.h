#pragma once

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

// Process-level services of the platform layer: the machine's thread counts, which
// the task system sizes itself by, and exit requests. An exit request is what ends
// the frame loop: the loop finishes its frame, broadcasts engine pre-exit, shuts
// the modules down and returns the requested status. A later request replaces the
// status of an earlier one.
struct FPlatformMisc
{
	/** Hardware threads of the machine, at least 1. */
	static int32 NumberOfCoresIncludingHyperthreads();
	/** Physical processor cores (distinct core ids of each package), at least 1; the hardware threads when the system does not say. */
	static int32 NumberOfCores();
	/** "Make|Model" of the machine: the processor's vendor and model name, "Unknown" for a part the system does not give. */
	static FString GetDeviceMakeAndModel();
	/** The operating system's name and version (its pretty name and the kernel release). */
	static FString GetOSVersion();

	/** Task workers to start: the hardware threads less the game and render threads, at least 1. */
	static int32 NumberOfWorkerThreadsToSpawn();

	/** Test seam: makes NumberOfWorkerThreadsToSpawn return Count; 0 or less restores the machine's figure. */
	static void SetNumberOfWorkerThreadsToSpawnForTesting(int32 Count);

	/** Requests exit with status 0. Force ends the process at once, skipping pre-exit and shutdown. */
	static void RequestExit(bool Force, const TCHAR* CallSite = nullptr);
	/** Requests exit with ReturnCode as the process status; Force as in RequestExit. */
	static void RequestExitWithStatus(bool Force, uint8 ReturnCode, const TCHAR* CallSite = nullptr);
	/** The status of the latest exit request (0 when none was made); read by the frame loop. */
	static uint8 GetRequestedExitStatus();
};
