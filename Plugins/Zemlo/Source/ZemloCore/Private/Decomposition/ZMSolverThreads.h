#pragma once

// The helper threads of "CoACD" solves: how many one solve may use, a
// process-wide budget all running solves borrow from, and the parallel-for the
// engine fans its work items out through, run on the solving thread plus
// borrowed engine tasks. The thread count never changes a result.

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

/** Helper threads currently lent to all running solves together; 0 when none runs. */
ZEMLOCORE_API extern std::atomic<int32> GZMSolverHelpersInUse;

/**
 * What one solve hands the engine as its parallel record's User: the helpers it
 * borrowed, the task priority they run at (1 normal, 3 background-normal) and the
 * most threads that ran items of one parallel-for so far (at least 1).
 */
struct FZMFanOutContext
{
	int32 Helpers = 0;
	uint8 Priority = 1;
	std::atomic<int32> MaxUsed{1};
};

namespace zm_coacd::FanOut
{
	/**
	 * One parallel-for call, owned jointly by the calling thread and every helper
	 * task it launched, so a helper that starts after the call returned still finds
	 * it. Items are handed out one at a time in index order from NextIndex.
	 */
	struct State
	{
		int32 ItemCount = 0;
		void (*Body)(void* Context, int Index) = nullptr;
		void* BodyContext = nullptr;
		std::atomic<int32> NextIndex{0};
		std::atomic<int32> ActiveHelpers{0};
		std::atomic<bool> bDone{false};
		std::atomic<int32> Participants{0};
		std::mutex Mutex;
		std::condition_variable Finished;
	};

	/** The body of one helper task: runs items until none is left, then signals the caller when it was the last. */
	ZEMLOCORE_API void Help(const TSharedRef<State, ESPMode::ThreadSafe>& Shared);
}

namespace ZMSolverThreads
{
	/** Borrows this solve's helpers from the process-wide budget by compare-and-swap; 0 to cap - 1. */
	ZEMLOCORE_API int32 BorrowHelpers();

	/** Gives borrowed helpers back to the budget. */
	ZEMLOCORE_API void ReturnHelpers(int32 Helpers);

	/** The helper task priority zm.CoACD.BackgroundHelpers asks for. */
	ZEMLOCORE_API uint8 HelperPriority();

	/** Borrows on construction and returns on destruction, so every way out of a solve gives the helpers back. */
	class FScopedHelpers
	{
	public:
		FScopedHelpers() : Helpers(BorrowHelpers()) {}
		~FScopedHelpers() { ReturnHelpers(Helpers); }
		FScopedHelpers(const FScopedHelpers&) = delete;
		FScopedHelpers& operator=(const FScopedHelpers&) = delete;

		const int32 Helpers;
	};

	/**
	 * The engine's parallel-for: runs Body(Context, i) once for every i in [0, NumItems) on
	 * the calling thread and up to the context's Helpers engine tasks, returns once all
	 * have run, and raises the context's MaxUsed to the threads that took part.
	 */
	ZEMLOCORE_API int HostParallelFor(void* User, int NumItems, void (*Body)(void* Context, int Index), void* Context);
}
