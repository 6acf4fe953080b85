/*
 * Checks the services beneath the engine core: clock, game thread identity, locks, shared
 * pointers, function wrappers, log capture and modules. Worker threads are joined before their
 * results are read, so the assertions need no further locking. The manual clock and the log
 * capture are objects local to one test, while the module manager is shared. Two small modules
 * registered here note their start and stop in a common list, from which the order is read.
 */
#include "CoreMinimal.h"
#include "Logging/LogMacros.h"
#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(CorePlatform, ClockIsMonotonicFarFromZeroAndInjectable)
{
	const double First = FPlatformTime::Seconds();
	const double Second = FPlatformTime::Seconds();
	EXPECT_GT(First, 1000.0);
	EXPECT_GE(Second, First);
	{
		FScopedManualPlatformClock Clock(2000.0);
		EXPECT_EQ(FPlatformTime::Seconds(), 2000.0);
		Clock.Advance(0.25);
		double Seen = 0.0;
		std::thread([&Seen]()
			{ Seen = FPlatformTime::Seconds(); })
			.join();
		EXPECT_EQ(Seen, 2000.25) << "the manual clock is seen on every thread";
	}
	// Leaving the block ends the manual clock, and the real one carries on without stepping back.
	EXPECT_GE(FPlatformTime::Seconds(), Second);
}

TEST(CorePlatform, GameThreadIsTheStartingThread)
{
	EXPECT_TRUE(IsInGameThread());
	// Starts as true so that the check fails if the lambda never writes to it.
	bool bWorkerIsGameThread = true;
	std::thread([&bWorkerIsGameThread]()
		{ bWorkerIsGameThread = IsInGameThread(); })
		.join();
	EXPECT_FALSE(bWorkerIsGameThread);
}

TEST(CorePlatform, CriticalSectionIsRecursiveAndExcludes)
{
	FCriticalSection Mutex;
	{
		FScopeLock Outer(&Mutex);
		// The thread already holds the lock, so a mutex that is not recursive would hang here.
		// Both locks are released at the brace, before the workers need them.
		FScopeLock Inner(&Mutex);
	}
	int64 Counter = 0;
	TArray<std::thread> Threads;
	for (int32 T = 0; T < 4; ++T)
	{
		Threads.Emplace(
			[&]()
			{
				for (int32 I = 0; I < 10000; ++I)
				{
					FScopeLock Lock(&Mutex);
					// A plain integer: without the lock, increments from the four threads would
					// race and the total could miss 4 * 10000.
					++Counter;
				}
			});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(Counter, 40000);
}

TEST(CorePlatform, SharedPointersAcrossThreads)
{
	TSharedRef<std::atomic<int32>, ESPMode::ThreadSafe> Shared = MakeShared<std::atomic<int32>, ESPMode::ThreadSafe>(0);
	TWeakPtr<std::atomic<int32>, ESPMode::ThreadSafe> Weak = Shared;
	{
		TArray<std::thread> Threads;
		for (int32 T = 0; T < 4; ++T)
		{
			// Each thread holds a reference through Copy that ends with the thread, so after the
			// joins only Shared is left and the count is 1.
			Threads.Emplace(
				[Copy = Shared]()
				{
					for (int32 I = 0; I < 1000; ++I)
					{
						// Copying and dropping the pointer in every round makes the threads
						// contend for the reference count, not just for the value.
						TSharedPtr<std::atomic<int32>, ESPMode::ThreadSafe> Local = Copy;
						Local->fetch_add(1);
					}
				});
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
	}
	EXPECT_EQ(Shared->load(), 4000);
	EXPECT_EQ(Shared.GetSharedReferenceCount(), 1);
	TSharedPtr<std::atomic<int32>, ESPMode::ThreadSafe> Pinned = Weak.Pin();
	EXPECT_TRUE(Pinned.IsValid());
	// Pinned is a strong reference. If it were kept, the old object would survive the assignment
	// below and Weak could still be pinned.
	Pinned.Reset();
	Shared = MakeShared<std::atomic<int32>, ESPMode::ThreadSafe>(1);
	EXPECT_FALSE(Weak.Pin().IsValid());
}

TEST(CorePlatform, FunctionsReportBinding)
{
	TFunction<void(double, const FString&)> Progress;
	EXPECT_FALSE(Progress);
	double Last = -1.0;
	Progress = [&Last](double Fraction, const FString&)
	{ Last = Fraction; };
	ASSERT_TRUE(Progress.IsSet());
	Progress(0.5, TEXT("stage"));
	EXPECT_EQ(Last, 0.5);
	TFunction<void(double, const FString&)> Moved = MoveTemp(Progress);
	EXPECT_FALSE(Progress);
	EXPECT_TRUE(Moved);

	int32 Calls = 0;
	auto Counter = [&Calls](int32 Add)
	{ Calls += Add; };
	// Refers to the callable without owning it, so Counter has to outlive Ref.
	TFunctionRef<void(int32)> Ref = Counter;
	Ref(2);
	EXPECT_EQ(Calls, 2);
	// The closure owns a unique pointer and cannot be copied, which TFunction would require.
	TUniqueFunction<int32()> Unique = [Owned = MakeUnique<int32>(5)]()
	{ return *Owned; };
	EXPECT_EQ(Unique(), 5);
}

TEST(CorePlatform, LogCaptureSeesLines)
{
	FScopedLogCapture Capture;
	UE_LOG(LogTemp, Warning, TEXT("value %d"), 3);
	UE_LOG(LogTemp, Verbose, TEXT("suppressed by the default verbosity"));
	const TArray<FCapturedLogLine> Lines = Capture.GetLines();
	// The Verbose line is filtered before it reaches the capture, leaving just the warning.
	ASSERT_EQ(Lines.Num(), 1);
	EXPECT_EQ(Lines[0].Message, TEXT("value 3"));
	EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Warning);
	EXPECT_EQ(Lines[0].Category, FName(TEXT("LogTemp")));
}

namespace
{
	// A function-local static is built on first use, so the list exists whenever a module first
	// writes to it.
	TArray<FString>& ModuleEvents()
	{
		static TArray<FString> Events;
		return Events;
	}

	class FTestModuleA : public IModuleInterface
	{
	public:
		void StartupModule() override { ModuleEvents().Add(TEXT("start A")); }
		void ShutdownModule() override { ModuleEvents().Add(TEXT("stop A")); }
	};

	class FTestModuleB : public IModuleInterface
	{
	public:
		void StartupModule() override { ModuleEvents().Add(TEXT("start B")); }
		void ShutdownModule() override { ModuleEvents().Add(TEXT("stop B")); }
		// Differs from module A, which keeps the inherited answer, expected to be true below.
		bool SupportsDynamicReloading() override { return false; }
	};
}

IMPLEMENT_MODULE(FTestModuleA, CoreTestModuleA)
IMPLEMENT_MODULE(FTestModuleB, CoreTestModuleB)

TEST(CoreModules, LoadStartAndShutDownInReverseOrder)
{
	FModuleManager& Manager = FModuleManager::Get();
	// The list lives as long as the process, so entries from an earlier run of the test are
	// dropped.
	ModuleEvents().Reset();
	EXPECT_TRUE(Manager.ModuleExists(TEXT("CoreTestModuleA")));
	EXPECT_FALSE(Manager.IsModuleLoaded(FName(TEXT("CoreTestModuleB"))));
	EXPECT_EQ(Manager.LoadModule(FName(TEXT("NoSuchModule"))), nullptr);

	IModuleInterface* B = Manager.LoadModule(FName(TEXT("CoreTestModuleB")));
	ASSERT_NE(B, nullptr);
	EXPECT_FALSE(B->SupportsDynamicReloading());
	// A second load returns the same instance and does not start it again, so "start B" appears
	// once in the list.
	EXPECT_EQ(Manager.LoadModule(FName(TEXT("CoreTestModuleB"))), B);
	IModuleInterface* A = Manager.LoadModule(FName(TEXT("CoreTestModuleA")));
	ASSERT_NE(A, nullptr);
	EXPECT_TRUE(A->SupportsDynamicReloading());
	EXPECT_TRUE(Manager.IsModuleLoaded(FName(TEXT("CoreTestModuleA"))));

	// B was loaded before A, so A has to stop first.
	Manager.ShutdownModules();
	EXPECT_EQ(ModuleEvents(), (TArray<FString>{TEXT("start B"), TEXT("start A"), TEXT("stop A"), TEXT("stop B")}));
	EXPECT_FALSE(Manager.IsModuleLoaded(FName(TEXT("CoreTestModuleA"))));
}
