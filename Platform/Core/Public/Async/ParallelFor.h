#pragma once

// The engine's ParallelFor: runs Body once for every index below Num, on the calling thread and
// on task workers, and returns when every call has returned. Indices are handed out by an atomic
// counter in no fixed order, so a body that writes only its own index's slot gives the same
// result whatever the thread count. The calling thread always works too, and a helper task no
// worker has claimed runs on the waiting thread, so a busy pool only makes it serial.

#include "Async/TaskGraphInterfaces.h"
#include "HAL/Platform.h"
#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"
#include "Templates/Function.h"

#include <atomic>
#include <vector>

enum class EParallelForFlags : uint8
{
	None = 0,
	// Runs every index on the calling thread, in order.
	ForceSingleThread = 1,
};

inline void ParallelFor(int32 Num, TFunctionRef<void(int32)> Body, EParallelForFlags Flags = EParallelForFlags::None)
{
	if (Num <= 0)
	{
		return;
	}
	// The first launch starts the pools with the platform's counts when nothing started them.
	const int32 Workers = Flags == EParallelForFlags::ForceSingleThread ? 0
		: FTaskGraphInterface::IsRunning()                              ? FTaskGraphInterface::Get().GetNumWorkerThreads()
																		: FPlatformMisc::NumberOfWorkerThreadsToSpawn();
	const int32 Helpers = Num - 1 < Workers ? Num - 1 : Workers;
	if (Helpers <= 0)
	{
		for (int32 Index = 0; Index < Num; ++Index)
		{
			Body(Index);
		}
		return;
	}
	std::atomic<int32> Next{0};
	auto Work = [&Next, &Body, Num]()
	{
		for (int32 Index = Next.fetch_add(1); Index < Num; Index = Next.fetch_add(1))
		{
			Body(Index);
		}
	};
	std::vector<UE::Tasks::FTask> Tasks;
	Tasks.reserve(size_t(Helpers));
	for (int32 Helper = 0; Helper < Helpers; ++Helper)
	{
		Tasks.push_back(UE::Tasks::Launch(TEXT("ParallelFor"), Work));
	}
	Work();
	for (const UE::Tasks::FTask& Task : Tasks)
	{
		Task.Wait();
	}
}
