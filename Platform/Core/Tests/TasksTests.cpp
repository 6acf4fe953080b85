#include "Async/TaskGraphInterfaces.h"
#include "CoreMinimal.h"
#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using UE::Tasks::ETaskPriority;

namespace
{
	// Polls until the task completes on its own; a bound keeps a broken scheduler from hanging the run.
	template <typename TaskType>
	bool CompletesWithoutWaiting(const TaskType& Task)
	{
		for (int32 Attempt = 0; Attempt < 20000; ++Attempt)
		{
			if (Task.IsCompleted())
			{
				return true;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return false;
	}

	/** Restarts the pools with the counts a test needs and puts the default ones back afterwards. */
	class TasksTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			FPlatformMisc::SetNumberOfWorkerThreadsToSpawnForTesting(0);
			FTaskGraphInterface::Startup(FPlatformMisc::NumberOfWorkerThreadsToSpawn());
		}
	};
}

TEST_F(TasksTest, LaunchRunsOnAWorkerAndSharesTheResult)
{
	FTaskGraphInterface::Startup(2, 1);
	const std::thread::id Caller = std::this_thread::get_id();
	UE::Tasks::TTask<std::thread::id> Task = UE::Tasks::Launch(TEXT("Test"), []
		{ return std::this_thread::get_id(); });
	const UE::Tasks::TTask<std::thread::id> Copy = Task;
	ASSERT_TRUE(CompletesWithoutWaiting(Task));
	EXPECT_TRUE(Copy.IsCompleted());
	EXPECT_NE(Copy.GetResult(), Caller);
	EXPECT_EQ(&Copy.GetResult(), &Task.GetResult());
	EXPECT_TRUE(UE::Tasks::FTask().IsCompleted());
	EXPECT_FALSE(UE::Tasks::FTask().IsValid());
}

TEST_F(TasksTest, ALaunchWakesTheWorkerThatWentIdleLast)
{
	// Back-to-back short tasks stay on one warm worker instead of rotating through the pool
	// (which spreads them evenly, 3 or 4 each); a loaded machine may delay a worker's return
	// to sleep now and then, so the test asks for a clear majority, not all.
	FTaskGraphInterface::Startup(6, 0);
	std::map<std::thread::id, int32> RunsPerWorker;
	for (int32 Round = 0; Round < 20; ++Round)
	{
		UE::Tasks::TTask<std::thread::id> Task = UE::Tasks::Launch(TEXT("Test"), []
			{ return std::this_thread::get_id(); });
		ASSERT_TRUE(CompletesWithoutWaiting(Task));
		++RunsPerWorker[Task.GetResult()];
		// Time for the worker to go back to sleep before the next launch; generous, since a machine
		// busy with other test processes may leave a finished worker unscheduled for a while.
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	int32 MostRuns = 0;
	for (const auto& [Worker, Runs] : RunsPerWorker)
	{
		MostRuns = std::max(MostRuns, Runs);
	}
	EXPECT_GE(MostRuns, 14);
}

TEST_F(TasksTest, CountsAreTheStartedOnes)
{
	FTaskGraphInterface::Startup(12, 3);
	EXPECT_TRUE(FTaskGraphInterface::IsRunning());
	EXPECT_EQ(FTaskGraphInterface::Get().GetNumWorkerThreads(), 12);
	EXPECT_EQ(FTaskGraphInterface::Get().GetNumBackgroundThreads(), 3);
	FTaskGraphInterface::Shutdown();
	EXPECT_FALSE(FTaskGraphInterface::IsRunning());
	EXPECT_EQ(FTaskGraphInterface::Get().GetNumWorkerThreads(), 0);

	FPlatformMisc::SetNumberOfWorkerThreadsToSpawnForTesting(5);
	EXPECT_EQ(FPlatformMisc::NumberOfWorkerThreadsToSpawn(), 5);
	// The first launch starts the pools the platform asks for.
	UE::Tasks::Launch(TEXT("Test"), [] {}).Wait();
	EXPECT_TRUE(FTaskGraphInterface::IsRunning());
	EXPECT_EQ(FTaskGraphInterface::Get().GetNumWorkerThreads(), 5);
	FPlatformMisc::SetNumberOfWorkerThreadsToSpawnForTesting(0);
	EXPECT_GE(FPlatformMisc::NumberOfWorkerThreadsToSpawn(), 1);
}

TEST_F(TasksTest, BackgroundTasksWaitForABackgroundWorker)
{
	// Foreground workers only: a background task is never taken, so waiting runs it here.
	FTaskGraphInterface::Startup(2, 0);
	const std::thread::id Caller = std::this_thread::get_id();
	auto Background = UE::Tasks::Launch(
		TEXT("Background"), []
		{ return std::this_thread::get_id(); },
		ETaskPriority::BackgroundNormal);
	std::vector<UE::Tasks::FTask> Normal;
	for (int32 Index = 0; Index < 32; ++Index)
	{
		Normal.push_back(UE::Tasks::Launch(TEXT("Normal"), [] {}));
	}
	for (const UE::Tasks::FTask& Task : Normal)
	{
		ASSERT_TRUE(CompletesWithoutWaiting(Task));
	}
	EXPECT_FALSE(Background.IsCompleted());
	EXPECT_EQ(Background.GetResult(), Caller);

	// A background worker takes normal tasks too.
	FTaskGraphInterface::Startup(0, 1);
	auto Taken = UE::Tasks::Launch(TEXT("Normal"), []
		{ return std::this_thread::get_id(); });
	ASSERT_TRUE(CompletesWithoutWaiting(Taken));
	EXPECT_NE(Taken.GetResult(), Caller);
}

TEST_F(TasksTest, WaitRunsAnUnclaimedTaskInlineSoItNeverDeadlocks)
{
	FTaskGraphInterface::Startup(0, 0);
	const std::thread::id Caller = std::this_thread::get_id();
	auto Task = UE::Tasks::Launch(TEXT("NoWorkers"), []
		{ return std::this_thread::get_id(); });
	EXPECT_FALSE(Task.IsCompleted());
	EXPECT_EQ(Task.GetResult(), Caller);

	// The only worker waits on a task queued behind it: the wait runs that task itself.
	FTaskGraphInterface::Startup(1, 0);
	auto Outer = UE::Tasks::Launch(TEXT("Outer"), []
		{
		auto Inner = UE::Tasks::Launch(TEXT("Inner"), [] { return 7; });
		return Inner.GetResult() + 1; });
	EXPECT_EQ(Outer.GetResult(), 8);
}

TEST_F(TasksTest, BodyIsDestroyedBeforeCompletionAndItsWritesAreVisible)
{
	FTaskGraphInterface::Startup(2, 0);
	for (int32 Round = 0; Round < 50; ++Round)
	{
		auto Alive = std::make_shared<int32>(0);
		std::weak_ptr<int32> Watch = Alive;
		int32 Written = 0;
		UE::Tasks::FTask Task = UE::Tasks::Launch(TEXT("Writes"), [Keep = std::move(Alive), &Written]
			{ Written = 42 + *Keep; });
		while (!Task.IsCompleted())
		{
		}
		// Plain (non-atomic) write, read after the acquire in IsCompleted.
		EXPECT_EQ(Written, 42);
		EXPECT_TRUE(Watch.expired()) << "the captured state went with the body";
	}
}

TEST_F(TasksTest, HeldLaunchesWaitUntilReleasedOrWaitedOn)
{
	FTaskGraphInterface::Startup(2, 1);
	std::atomic<int32> Runs{0};
	UE::Tasks::FTask Late;
	{
		UE::Tasks::FScopedHeldLaunches Hold;
		UE::Tasks::FTask Waited = UE::Tasks::Launch(TEXT("Held"), [&Runs]
			{ Runs.fetch_add(1); });
		Late = UE::Tasks::Launch(
			TEXT("Held"), [&Runs]
			{ Runs.fetch_add(1); },
			ETaskPriority::BackgroundNormal);
		EXPECT_EQ(UE::Tasks::FScopedHeldLaunches::NumHeld(), 2);
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		EXPECT_FALSE(Waited.IsCompleted());
		EXPECT_FALSE(Late.IsCompleted());
		Waited.Wait();
		EXPECT_EQ(Runs.load(), 1);
	}
	EXPECT_EQ(UE::Tasks::FScopedHeldLaunches::NumHeld(), 0);
	ASSERT_TRUE(CompletesWithoutWaiting(Late));
	EXPECT_EQ(Runs.load(), 2);
}

TEST_F(TasksTest, ManyConcurrentWaitersRunEachTaskOnce)
{
	FTaskGraphInterface::Startup(3, 1);
	std::vector<std::atomic<int32>> Runs(200);
	std::vector<UE::Tasks::FTask> Tasks;
	for (int32 Index = 0; Index < 200; ++Index)
	{
		Tasks.push_back(UE::Tasks::Launch(
			TEXT("Once"), [&Runs, Index]
			{ Runs[Index].fetch_add(1); },
			Index % 2 ? ETaskPriority::Normal : ETaskPriority::BackgroundNormal));
	}
	std::vector<std::thread> Waiters;
	for (int32 Waiter = 0; Waiter < 3; ++Waiter)
	{
		Waiters.emplace_back([&Tasks]
			{
			for (const UE::Tasks::FTask& Task : Tasks)
			{
				Task.Wait();
			} });
	}
	for (std::thread& Waiter : Waiters)
	{
		Waiter.join();
	}
	for (int32 Index = 0; Index < 200; ++Index)
	{
		EXPECT_EQ(Runs[Index].load(), 1) << Index;
	}
}
