// Helper threads of "CoACD" solves: the thread cap, the shared budget and the parallel-for host.

#include "Async/TaskGraphInterfaces.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMSolverThreads.h"
#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using ZMPipelineTestKit::FRequestHolder;
using ZMPipelineTestKit::FScopedConsoleValue;

namespace
{
	/** Puts the default worker pools and platform count back after a test changed them. */
	class ZMSolverThreadsTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			// Must come before the restart, because the next line sizes the pools from the
			// platform count that this call resets.
			FPlatformMisc::SetNumberOfWorkerThreadsToSpawnForTesting(0);
			FTaskGraphInterface::Startup(FPlatformMisc::NumberOfWorkerThreadsToSpawn());
			// The counter is shared by the whole process, so a loan left open by one test would
			// shrink what later tests can borrow. TearDown also runs after a failed ASSERT, so the
			// check is made then too.
			EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
		}
	};

	struct FCountingItems
	{
		// Sized once in the constructor, since atomics can be neither copied nor moved. The counts
		// start at zero.
		std::vector<std::atomic<int32>> Runs;
		explicit FCountingItems(int32 Count) : Runs(Count) {}
		// A static function because the host takes a plain function pointer and a context. The
		// atomic add keeps count when two threads run the same item, so a double run shows as 2
		// instead of being lost.
		static void Body(void* Context, int Index) { static_cast<FCountingItems*>(Context)->Runs[Index].fetch_add(1); }
		// Catches skipped items (0) as well as repeated ones (2 or more). With no items it returns
		// true.
		bool EachRanOnce() const
		{
			for (const std::atomic<int32>& Run : Runs)
			{
				if (Run.load() != 1)
				{
					return false;
				}
			}
			return true;
		}
	};

	// Runs a whole solve through the registered backend on the calling thread. The backend must be
	// registered, as the lookup result is used directly.
	FZMCollisionResult RunCoACD(const FRequestHolder& Holder)
	{
		return FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")))->Decompose(Holder.Request());
	}
}

TEST_F(ZMSolverThreadsTest, ConsoleVariablesAreRegisteredWithTheirDefaults)
{
	for (const TCHAR* Name : {TEXT("zm.CoACD.MaxThreads"), TEXT("zm.CoACD.HelperBudget"), TEXT("zm.CoACD.BackgroundHelpers")})
	{
		IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Name);
		ASSERT_NE(Variable, nullptr) << Name;
		EXPECT_EQ(Variable->GetInt(), 0) << Name;
	}
	// This help text is compared in full, so any rewording has to be made here as well. The other
	// two are checked by their opening words only.
	EXPECT_STREQ(IConsoleManager::Get().FindConsoleVariable(TEXT("zm.CoACD.HelperBudget"))->GetHelp(),
		"Extra threads all CoACD solves running at once may borrow together. 0: one fewer than zm.CoACD.MaxThreads allows. A solve that finds none free runs on its own thread, with the same result.");
	EXPECT_TRUE(FString(IConsoleManager::Get().FindConsoleVariable(TEXT("zm.CoACD.MaxThreads"))->GetHelp()).StartsWith(TEXT("Threads one CoACD collision solve may use, its own included.")));
	EXPECT_TRUE(FString(IConsoleManager::Get().FindConsoleVariable(TEXT("zm.CoACD.BackgroundHelpers"))->GetHelp()).StartsWith(TEXT("Windows, macOS and Linux. 0 (default)")));
}

TEST_F(ZMSolverThreadsTest, ThreadCapTable)
{
	struct FCase
	{
		int32 MaxThreads;
		int32 BackgroundHelpers;
		bool bGraphRunning;
		int32 Foreground;
		int32 Background;
		int32 PlatformWorkers;
		int32 Expected;
	};
	// A positive MaxThreads wins over the worker counts and is cut to 64, so 65 gives 64 and 3
	// stays 3 even with no background workers. Zero or less derives the cap and keeps it within 1
	// to 8. With the graph running, the foreground count is used (5 gives 5, 12 gives 8, 0 gives
	// 1), or the smaller of both pools when background helpers are on (12 and 3 give 3, 2 and 6
	// give 2). The platform count matters only when the graph is not running: 5 gives 5, 20 gives
	// 8.
	const FCase Cases[] = {
		{100, 0, true, 4, 4, 4, 64},
		{64, 0, true, 4, 4, 4, 64},
		{65, 1, false, 4, 4, 4, 64},
		{1, 0, true, 12, 12, 12, 1},
		{3, 1, true, 12, 0, 12, 3},
		{0, 0, true, 12, 12, 2, 8},
		{0, 0, true, 1, 12, 12, 1},
		{0, 0, true, 0, 0, 12, 1},
		{0, 0, true, 5, 2, 12, 5},
		{0, 1, true, 12, 3, 12, 3},
		{0, 1, true, 2, 6, 12, 2},
		{0, 1, true, 12, 0, 12, 1},
		{0, 0, false, 0, 0, 5, 5},
		{0, 1, false, 0, 0, 20, 8},
		{-5, 0, true, 6, 6, 12, 6},
	};
	for (const FCase& Case : Cases)
	{
		// Built anew for each row, so one row's console values do not reach the next.
		const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), Case.MaxThreads);
		const FScopedConsoleValue Background(TEXT("zm.CoACD.BackgroundHelpers"), Case.BackgroundHelpers);
		FPlatformMisc::SetNumberOfWorkerThreadsToSpawnForTesting(Case.PlatformWorkers);
		if (Case.bGraphRunning)
		{
			FTaskGraphInterface::Startup(Case.Foreground, Case.Background);
		}
		else
		{
			FTaskGraphInterface::Shutdown();
		}
		EXPECT_EQ(FZMDecomposition::GetSolverThreadCap(), Case.Expected)
			<< "MaxThreads " << Case.MaxThreads << " background " << Case.BackgroundHelpers << " running " << Case.bGraphRunning
			<< " workers " << Case.Foreground << "/" << Case.Background << " platform " << Case.PlatformWorkers;
	}
}

TEST_F(ZMSolverThreadsTest, BorrowingStaysWithinTheBudget)
{
	{
		// Budget 0 means cap - 1: two solves started together get 7 and 0.
		const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 8);
		// The solving thread counts towards the cap of 8, which leaves 7 helpers to ask for.
		const int32 First = ZMSolverThreads::BorrowHelpers();
		const int32 Second = ZMSolverThreads::BorrowHelpers();
		EXPECT_EQ(First, 7);
		EXPECT_EQ(Second, 0);
		EXPECT_EQ(GZMSolverHelpersInUse.load(), 7);
		// Returning zero is valid, so a solve that got nothing needs no special case.
		ZMSolverThreads::ReturnHelpers(Second);
		ZMSolverThreads::ReturnHelpers(First);
		EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
	}
	{
		// Budget 3 with 2 already lent: a solve allowed 7 helpers gets 1.
		const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 8);
		const FScopedConsoleValue Budget(TEXT("zm.CoACD.HelperBudget"), 3);
		const int32 Lent = ZMSolverThreads::BorrowHelpers();
		// The solve may ask for 7, but the budget of 3 cuts the loan.
		EXPECT_EQ(Lent, 3);
		ZMSolverThreads::ReturnHelpers(1);
		EXPECT_EQ(ZMSolverThreads::BorrowHelpers(), 1);
		// Settles both loans at once: 2 remaining from the first and 1 from the second.
		ZMSolverThreads::ReturnHelpers(3);
	}
	{
		// A budget above 256 counts as 256: with 200 lent, 56 are left, not 63.
		const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 64);
		const FScopedConsoleValue Budget(TEXT("zm.CoACD.HelperBudget"), 1000);
		// Writes the counter directly to stand in for other solves, as one loan here can reach at
		// most 63.
		GZMSolverHelpersInUse.store(200);
		EXPECT_EQ(ZMSolverThreads::BorrowHelpers(), 56);
		// Clears the pretended 200 together with the 56 just borrowed. With all 256 free, the next
		// loan is limited by the solve's own 64 - 1 = 63.
		GZMSolverHelpersInUse.store(0);
		EXPECT_EQ(ZMSolverThreads::BorrowHelpers(), 63);
		ZMSolverThreads::ReturnHelpers(63);
	}
	{
		const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 1);
		const FScopedConsoleValue Budget(TEXT("zm.CoACD.HelperBudget"), 10);
		// With a cap of 1 the solving thread is the only one allowed, whatever the budget, so
		// there is nothing to return afterwards.
		EXPECT_EQ(ZMSolverThreads::BorrowHelpers(), 0);
	}
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
}

TEST_F(ZMSolverThreadsTest, ConcurrentBorrowersNeverExceedTheBudget)
{
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 4);
	const FScopedConsoleValue Budget(TEXT("zm.CoACD.HelperBudget"), 5);
	std::atomic<int32> Peak{0};
	std::vector<std::thread> Threads;
	// Six threads wanting 3 helpers each ask for up to 18 against a budget of 5, so they compete
	// in nearly every round.
	for (int32 Thread = 0; Thread < 6; ++Thread)
	{
		Threads.emplace_back([&Peak]
			{
			for (int32 Round = 0; Round < 2000; ++Round)
			{
				// Holds its loan until the end of the round, so the counter is read while the loan
				// is open.
				const ZMSolverThreads::FScopedHelpers Helpers;
				const int32 Now = GZMSolverHelpersInUse.load();
				int32 Seen = Peak.load();
				// Raises the peak without a lock. A failed exchange reloads Seen, and the loop
				// ends once this value is stored or another thread has stored one at least as
				// high. Even a brief overshoot that is read here fails the test, so borrowing may
				// not add first and correct later.
				while (Now > Seen && !Peak.compare_exchange_weak(Seen, Now))
				{
				}
				// The cap of 4 less the solving thread. A loan can be smaller: after one of 3, the
				// budget of 5 has 2 left, and then none.
				EXPECT_LE(Helpers.Helpers, 3);
			} });
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_LE(Peak.load(), 5);
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
}

TEST_F(ZMSolverThreadsTest, ParallelForOfNoneOrOneItemLaunchesNothing)
{
	// Keeps launched tasks from running and counts them, so a needless launch shows up in NumHeld.
	UE::Tasks::FScopedHeldLaunches Hold;
	FZMFanOutContext Context;
	Context.Helpers = 3;
	// A value other than the usual result, to show that a call with no items leaves the field
	// alone.
	Context.MaxUsed.store(2);
	FCountingItems None(0);
	ZMSolverThreads::HostParallelFor(&Context, 0, &FCountingItems::Body, &None);
	EXPECT_EQ(Context.MaxUsed.load(), 2);

	// Set back to 1 so that the checks below would reveal any count above the calling thread
	// alone.
	Context.MaxUsed.store(1);
	FCountingItems One(1);
	EXPECT_EQ(ZMSolverThreads::HostParallelFor(&Context, 1, &FCountingItems::Body, &One), 1);
	EXPECT_TRUE(One.EachRanOnce());
	EXPECT_EQ(UE::Tasks::FScopedHeldLaunches::NumHeld(), 0);
	EXPECT_EQ(Context.MaxUsed.load(), 1);
}

TEST_F(ZMSolverThreadsTest, ParallelForCompletesAloneWhenHelpersAreNeverScheduled)
{
	// The items and the context are declared outside the inner block because the held helpers run
	// after the parallel-for has returned, and both must still exist then.
	FCountingItems Items(100);
	FZMFanOutContext Context;
	Context.Helpers = 3;
	{
		UE::Tasks::FScopedHeldLaunches Hold;
		ZMSolverThreads::HostParallelFor(&Context, 100, &FCountingItems::Body, &Items);
		EXPECT_TRUE(Items.EachRanOnce());
		// Counts threads that took part, not tasks launched: the caller ran all 100 items although
		// three helpers were queued.
		EXPECT_EQ(Context.MaxUsed.load(), 1);
		EXPECT_EQ(UE::Tasks::FScopedHeldLaunches::NumHeld(), 3);
	}
	// The late helpers now run, find every item taken and leave.
	FTaskGraphInterface::Shutdown();
	// Checked again because a late helper that ran an item a second time would raise its count to
	// 2.
	EXPECT_TRUE(Items.EachRanOnce());
}

TEST_F(ZMSolverThreadsTest, ParallelForRunsEveryItemOnceOnRealHelpers)
{
	FTaskGraphInterface::Startup(4, 2);
	for (const uint8 Priority : {uint8(1), uint8(3)})
	{
		// Repeated because the interleaving of caller and helpers differs from round to round.
		for (int32 Round = 0; Round < 20; ++Round)
		{
			FCountingItems Items(500);
			FZMFanOutContext Context;
			Context.Helpers = 5;
			Context.Priority = Priority;
			const int Returned = ZMSolverThreads::HostParallelFor(&Context, 500, &FCountingItems::Body, &Items);
			ASSERT_TRUE(Items.EachRanOnce());
			// The context is new in each round, so its maximum belongs to this call alone and must
			// match the returned count.
			EXPECT_EQ(Returned, Context.MaxUsed.load());
			EXPECT_GE(Context.MaxUsed.load(), 1);
			// Five helpers and the calling thread. The lower bound stays at 1 because the caller
			// may finish before any helper starts.
			EXPECT_LE(Context.MaxUsed.load(), 6);
		}
	}
}

TEST_F(ZMSolverThreadsTest, ParallelForUsesTheHelpersWhenItemsWaitForThem)
{
	// Each item waits until a second thread has entered, so one thread alone cannot finish.
	FTaskGraphInterface::Startup(2, 0);
	struct FRendezvous
	{
		std::atomic<int32> Entered{0};
		static void Body(void* Context, int)
		{
			FRendezvous& Self = *static_cast<FRendezvous*>(Context);
			Self.Entered.fetch_add(1);
			// The count never goes down, so the first item waits for the second, while the second
			// passes straight through.
			while (Self.Entered.load() < 2)
			{
				std::this_thread::yield();
			}
		}
	} Rendezvous;
	FZMFanOutContext Context;
	Context.Helpers = 1;
	ZMSolverThreads::HostParallelFor(&Context, 2, &FRendezvous::Body, &Rendezvous);
	// Exactly the caller and its one helper, since both items had to be in progress at the same
	// time.
	EXPECT_EQ(Context.MaxUsed.load(), 2);
}

TEST_F(ZMSolverThreadsTest, OutputHashIsTheSameAtOneAndEightThreads)
{
	// Seven workers in each pool, so that with the solving thread eight can take part under either
	// helper setting.
	FTaskGraphInterface::Startup(7, 7);
	FRequestHolder Holder(ZMTestMeshes::MakeTorus(2.0, 0.5, 16, 8));
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	FZMCollisionResult Single;
	{
		const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 1);
		// The inner scope ends the limit of one thread before the runs with eight begin.
		Single = RunCoACD(Holder);
	}
	ASSERT_TRUE(Single.Error.IsEmpty()) << *Single.Error;
	EXPECT_EQ(Single.SolverThreads, 1);
	EXPECT_EQ(Single.SolverThreadsUsed, 1);
	for (const int32 Background : {0, 1})
	{
		const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 8);
		const FScopedConsoleValue Priority(TEXT("zm.CoACD.BackgroundHelpers"), Background);
		const FZMCollisionResult Eight = RunCoACD(Holder);
		ASSERT_TRUE(Eight.Error.IsEmpty()) << *Eight.Error;
		// The threads granted: the solve's own and 7 borrowed. This needs the whole default budget
		// to be free, so an earlier unreturned loan would lower it. The next two checks concern
		// the threads that really worked, which depends on scheduling.
		EXPECT_EQ(Eight.SolverThreads, 8);
		EXPECT_GE(Eight.SolverThreadsUsed, 1);
		EXPECT_LE(Eight.SolverThreadsUsed, 8);
		// The reference is the single-threaded run, so neither the number of threads nor their
		// timing may affect the output.
		EXPECT_EQ(Eight.SolverOutputHash, Single.SolverOutputHash);
		EXPECT_EQ(Eight.Shapes.Num(), Single.Shapes.Num());
		EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
	}
}

TEST_F(ZMSolverThreadsTest, HelpersComeBackOnEveryOutcomeOfARealSolve)
{
	// A cap of 4 lets each solve borrow 3 helpers, so a path that forgets to return them leaves
	// the counter above zero.
	const FScopedConsoleValue MaxThreads(TEXT("zm.CoACD.MaxThreads"), 4);
	FRequestHolder Success(ZMTestMeshes::MakeUnitCube());
	EXPECT_TRUE(RunCoACD(Success).Error.IsEmpty());
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);

	FRequestHolder Failure(ZMTestMeshes::MakeOpenSheet());
	EXPECT_FALSE(RunCoACD(Failure).Error.IsEmpty());
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);

	// Cancelled by the engine once the solve is under way.
	FRequestHolder Cancelled(ZMTestMeshes::MakeTorus(2.0, 0.5, 16, 8));
	// Cancels from the first progress report, which puts the cancellation inside the run instead
	// of before it.
	Cancelled.Progress.Function = [&Cancelled](double, const FString&)
	{ Cancelled.Cancel.Cancel(); };
	const FZMCollisionResult CancelledResult = RunCoACD(Cancelled);
	EXPECT_TRUE(CancelledResult.bCancelled);
	EXPECT_STREQ(*CancelledResult.Error, "Collision generation was cancelled or exceeded its time budget.");
	// Shows that the 3 helpers were already lent when the run was cancelled, so the counter check
	// after it covers a real return.
	EXPECT_EQ(CancelledResult.SolverThreads, 4);
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);

	// The engine turns a throwing progress function into a failure of the run.
	FRequestHolder Throwing(ZMTestMeshes::MakeUnitCube());
	// The exception starts inside the progress callback, so the loan has to be returned while the
	// failure passes back to the caller.
	Throwing.Progress.Function = [](double, const FString&)
	{ throw std::runtime_error("progress sink failed"); };
	const FZMCollisionResult Thrown = RunCoACD(Throwing);
	EXPECT_STREQ(*Thrown.Error, "progress sink failed");
	EXPECT_TRUE(Thrown.Shapes.IsEmpty());
	EXPECT_EQ(GZMSolverHelpersInUse.load(), 0);
}
