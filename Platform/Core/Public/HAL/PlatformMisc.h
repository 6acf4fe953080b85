#pragma once

#include "HAL/Platform.h"

/** The platform queries the task system sizes itself by. */
struct FPlatformMisc
{
	/** Hardware threads of the machine, at least 1. */
	static int32 NumberOfCoresIncludingHyperthreads();

	/** Task workers to start: the hardware threads less the game and render threads, at least 1. */
	static int32 NumberOfWorkerThreadsToSpawn();

	/** Test seam: makes NumberOfWorkerThreadsToSpawn return Count; 0 or less restores the machine's figure. */
	static void SetNumberOfWorkerThreadsToSpawnForTesting(int32 Count);
};
