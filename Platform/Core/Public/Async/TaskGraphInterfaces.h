#pragma once

#include "HAL/Platform.h"

/**
 * The engine's worker pools as the rest of the engine sees them: whether they run
 * and how many foreground and background workers they have. Startup is called by
 * the engine's start-up; the first launched task starts the pools with the
 * platform's counts when nothing did. Tests restart them with counts of their own.
 */
class FTaskGraphInterface
{
public:
	/** Starts NumThreads foreground workers and NumBackgroundThreads background ones (-1: as many); restarts running pools. */
	static void Startup(int32 NumThreads, int32 NumBackgroundThreads = -1);

	/** Stops the workers once they have run every task queued for them; held and unclaimed tasks stay pending. */
	static void Shutdown();

	static bool IsRunning();

	static FTaskGraphInterface& Get();

	/** Foreground workers: they take normal- and high-priority tasks. */
	int32 GetNumWorkerThreads() const;

	/** Background workers: they take every task, background priorities included. */
	int32 GetNumBackgroundThreads() const;
};
