// Solver helper threads. The budget is one atomic counter kept within bounds by
// compare-and-swap; a solve that finds nothing free runs on its own thread.

#include "Decomposition/ZMSolverThreads.h"

#include "Async/TaskGraphInterfaces.h"
#include "Decomposition/ZMDecomposition.h"
#include "HAL/IConsoleManager.h"
#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"

#include <algorithm>

// Lends helper threads to solves from one process-wide count and fans a solve's work items out
// over them. HostParallelFor puts one call's items in a shared State, launches tasks that enter
// through Help, then pulls items itself through the same RunItems loop. The call waits for helpers
// that are active but not for tasks that have yet to start, which find their State alive through
// their own reference. What BorrowHelpers returned must go back through ReturnHelpers unchanged,
// because the counter is the sole record of what is lent.
std::atomic<int32> GZMSolverHelpersInUse{0};

namespace
{
	TAutoConsoleVariable<int32> CVarMaxThreads(
		TEXT("zm.CoACD.MaxThreads"), 0,
		TEXT("Threads one CoACD collision solve may use, its own included. 0: automatic (up to 8 on desktop, never more than the task workers that may run its extra threads; 2 on Android and iOS). 1: every solve on its own thread. Results are the same for every value."));

	TAutoConsoleVariable<int32> CVarHelperBudget(
		TEXT("zm.CoACD.HelperBudget"), 0,
		TEXT("Extra threads all CoACD solves running at once may borrow together. 0: one fewer than zm.CoACD.MaxThreads allows. A solve that finds none free runs on its own thread, with the same result."));

	TAutoConsoleVariable<int32> CVarBackgroundHelpers(
		TEXT("zm.CoACD.BackgroundHelpers"), 0,
		TEXT("Windows, macOS and Linux. 0 (default): a solve's extra threads run as normal-priority tasks, which every task worker may take. 1: they run as background-priority tasks, which only the background workers take, so the foreground workers stay free for frame work; the automatic zm.CoACD.MaxThreads then counts only the background workers. Android and iOS always use background priority. Results are the same for every value."));

	constexpr int32 MaxExplicitThreads = 64;
	constexpr int32 MaxAutomaticThreads = 8;
	constexpr int32 MaxHelperBudget = 256;

	/** Takes item indices and runs them until none is left; counts the thread once if it ran any. */
	void RunItems(zm_coacd::FanOut::State& Shared)
	{
		bool bParticipated = false;
		for (;;)
		{
			// The atomic increment gives each index to exactly one thread. Every thread overshoots
			// once before leaving: 3 items and 2 threads end with NextIndex at 5.
			const int32 Index = Shared.NextIndex.fetch_add(1);
			if (Index >= Shared.ItemCount)
			{
				return;
			}
			if (!bParticipated)
			{
				bParticipated = true;
				Shared.Participants.fetch_add(1);
			}
			Shared.Body(Shared.BodyContext, Index);
		}
	}
}

// An explicit setting is limited to 64 but not to the worker count. The automatic value follows
// the workers: 12 give 8, and 0 still give 1, the solving thread itself.
int32 FZMDecomposition::GetSolverThreadCap()
{
	const int32 MaxThreads = CVarMaxThreads.GetValueOnAnyThread();
	if (MaxThreads > 0)
	{
		return std::min(MaxThreads, MaxExplicitThreads);
	}
	int32 Workers;
	// The task graph can be asked for its workers only while it runs; before that the platform's
	// planned count stands in.
	if (FTaskGraphInterface::IsRunning())
	{
		Workers = FTaskGraphInterface::Get().GetNumWorkerThreads();
		if (CVarBackgroundHelpers.GetValueOnAnyThread() != 0)
		{
			Workers = std::min(Workers, FTaskGraphInterface::Get().GetNumBackgroundThreads());
		}
	}
	else
	{
		Workers = FPlatformMisc::NumberOfWorkerThreadsToSpawn();
	}
	return std::clamp(Workers, 1, MaxAutomaticThreads);
}

int32 ZMSolverThreads::BorrowHelpers()
{
	const int32 MaxHelpers = FZMDecomposition::GetSolverThreadCap() - 1;
	const int32 BudgetSetting = CVarHelperBudget.GetValueOnAnyThread();
	const int32 Budget = BudgetSetting > 0 ? std::min(BudgetSetting, MaxHelperBudget) : FZMDecomposition::GetSolverThreadCap() - 1;
	int32 InUse = GZMSolverHelpersInUse.load();
	for (;;)
	{
		// With a cap of 8 and a budget of 10, the first solve gets 7, the second 3 and the third
		// 0. The difference turns negative if the budget is lowered while helpers are lent, which
		// also yields 0.
		const int32 Wanted = std::min(Budget - InUse, MaxHelpers);
		if (Wanted <= 0)
		{
			return 0;
		}
		// A failed exchange refreshes InUse with the other solve's value.
		if (GZMSolverHelpersInUse.compare_exchange_weak(InUse, InUse + Wanted))
		{
			return Wanted;
		}
	}
}

void ZMSolverThreads::ReturnHelpers(int32 Helpers)
{
	if (Helpers > 0)
	{
		GZMSolverHelpersInUse.fetch_sub(Helpers);
	}
}

uint8 ZMSolverThreads::HelperPriority()
{
	return static_cast<uint8>(CVarBackgroundHelpers.GetValueOnAnyThread() != 0 ? UE::Tasks::ETaskPriority::BackgroundNormal : UE::Tasks::ETaskPriority::Normal);
}

void zm_coacd::FanOut::Help(const TSharedRef<State, ESPMode::ThreadSafe>& Shared)
{
	State& Fan = Shared.Get();
	// Announced before taking an index, so the caller waits for every item a helper took.
	Fan.ActiveHelpers.fetch_add(1);
	// A late task skips the loop; it would get no index anyway, since the caller sets bDone only
	// after the indices have run out.
	if (!Fan.bDone.load())
	{
		RunItems(Fan);
	}
	if (Fan.ActiveHelpers.fetch_sub(1) == 1)
	{
		// The count drops outside the lock, so without taking the mutex here the notification
		// could fall between the caller's check and its sleep, and be lost.
		std::lock_guard<std::mutex> Guard(Fan.Mutex);
		Fan.Finished.notify_all();
	}
}

int ZMSolverThreads::HostParallelFor(void* User, int NumItems, void (*Body)(void* Context, int Index), void* Context)
{
	FZMFanOutContext& FanOut = *static_cast<FZMFanOutContext*>(User);
	if (NumItems < 1)
	{
		return FanOut.MaxUsed.load();
	}
	TSharedRef<zm_coacd::FanOut::State, ESPMode::ThreadSafe> Shared = MakeShared<zm_coacd::FanOut::State, ESPMode::ThreadSafe>();
	Shared->ItemCount = NumItems;
	Shared->Body = Body;
	Shared->BodyContext = Context;

	// The caller takes items too, so 3 items with 7 helpers launch 2 tasks, and a single item
	// launches none.
	const int32 TaskCount = std::min(NumItems - 1, FanOut.Helpers);
	const UE::Tasks::ETaskPriority Priority = static_cast<UE::Tasks::ETaskPriority>(FanOut.Priority);
	for (int32 Launched = 0; Launched < TaskCount; ++Launched)
	{
		try
		{
			UE::Tasks::Launch(
				TEXT("ZMCoACDHelper"), [Shared]
				{ zm_coacd::FanOut::Help(Shared); },
				Priority);
		}
		catch (...)
		{
			// Fewer helpers only means fewer threads; the caller still runs every item.
			break;
		}
	}

	RunItems(*Shared);
	Shared->bDone.store(true);
	// All indices are taken by now, but a helper may still be inside Body, so returning early
	// could leave it using a Context the caller has released.
	if (Shared->ActiveHelpers.load() != 0)
	{
		std::unique_lock<std::mutex> Lock(Shared->Mutex);
		Shared->Finished.wait(Lock, [&Shared]
			{ return Shared->ActiveHelpers.load() == 0; });
	}
	// Helpers count themselves before they sign off, so the number is complete after the wait.
	const int32 Participants = Shared->Participants.load();

	int32 Seen = FanOut.MaxUsed.load();
	// Raises the maximum without ever lowering it: a failed exchange reloads Seen, and the loop
	// ends once another call has stored as much or more.
	while (Participants > Seen && !FanOut.MaxUsed.compare_exchange_weak(Seen, Participants))
	{
	}
	return FanOut.MaxUsed.load();
}
