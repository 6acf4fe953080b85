/*
 * Exercises single-cast and multicast delegates, the ticker and the process exit request. Most
 * tests bind lambdas that capture locals by reference and record into a counter or an array, so
 * the number and order of calls can be compared afterwards. Two of them change the list from
 * inside a running handler, once during a broadcast and once during a tick. OnEnginePreExit and
 * the exit request outlive a test, so the handler removes itself and the request is reset before
 * the test ends.
 */
#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Delegates/Delegate.h"
#include "HAL/PlatformMisc.h"
#include "Misc/CoreDelegates.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	// Sums the amounts passed to CountStatic, which as a plain function has no capture to write
	// to. It keeps its value between tests, so zero it before counting.
	int32 GStaticCalls = 0;
	void CountStatic(int32 Amount)
	{
		GStaticCalls += Amount;
	}
}

TEST(CoreDelegates, SingleCastBindsExecutesAndUnbinds)
{
	TDelegate<int32(int32)> Doubler;
	EXPECT_FALSE(Doubler.IsBound());
	EXPECT_FALSE(Doubler.GetHandle().IsValid());
	Doubler.BindLambda([](int32 Value)
		{ return Value * 2; });
	EXPECT_TRUE(Doubler.IsBound());
	EXPECT_TRUE(Doubler.GetHandle().IsValid());
	EXPECT_EQ(Doubler.Execute(21), 42);

	TDelegate<void(int32)> Counter = TDelegate<void(int32)>::CreateStatic(&CountStatic);
	GStaticCalls = 0;
	EXPECT_TRUE(Counter.ExecuteIfBound(3));
	EXPECT_EQ(GStaticCalls, 3);
	// From here ExecuteIfBound returns false and calls nothing, so the sum stays at 3.
	Counter.Unbind();
	EXPECT_FALSE(Counter.ExecuteIfBound(3));
	EXPECT_EQ(GStaticCalls, 3);

	const FDelegateHandle First(FDelegateHandle::GenerateNewHandle);
	const FDelegateHandle Second(FDelegateHandle::GenerateNewHandle);
	EXPECT_NE(First, Second);
}

TEST(CoreDelegates, MulticastCallsInOrderAndRemovesByHandle)
{
	TMulticastDelegate<void(int32)> Event;
	TArray<int32> Calls;
	// The last digit marks the binding and the rest is the broadcast value: Broadcast(1) must give
	// 11 and then 12, which shows both order and argument.
	const FDelegateHandle A = Event.AddLambda([&Calls](int32 V)
		{ Calls.Add(V * 10 + 1); });
	const FDelegateHandle B = Event.AddLambda([&Calls](int32 V)
		{ Calls.Add(V * 10 + 2); });
	EXPECT_NE(A, B);
	Event.Broadcast(1);
	EXPECT_EQ(Calls, (TArray<int32>{11, 12}));

	EXPECT_TRUE(Event.Remove(A));
	EXPECT_FALSE(Event.Remove(A)) << "a handle removes once";
	EXPECT_FALSE(Event.Remove(FDelegateHandle()));
	Event.Broadcast(2);
	EXPECT_EQ(Calls, (TArray<int32>{11, 12, 22}));
	EXPECT_EQ(Event.Add(TDelegate<void(int32)>()), FDelegateHandle()) << "an unbound delegate is not added";

	Event.Clear();
	EXPECT_FALSE(Event.IsBound());
	Event.Broadcast(3);
	EXPECT_EQ(Calls.Num(), 3);
}

TEST(CoreDelegates, HandlersMayChangeTheListDuringBroadcast)
{
	TMulticastDelegate<void()> Event;
	TArray<FString> Calls;
	// Declared before the first handler, which captures both by reference. Victim gets its value
	// only after that handler is bound, but is read only when the broadcast runs.
	FDelegateHandle Self;
	FDelegateHandle Victim;
	Self = Event.AddLambda(
		[&]()
		{
			// Removing itself destroys nothing it still uses: the captured state is read after the removal.
			Event.Remove(Self);
			// Victim comes later in the list, so its turn in this same broadcast has to be
			// skipped.
			Event.Remove(Victim);
			Event.AddLambda([&Calls]()
				{ Calls.Add(TEXT("late")); });
			Calls.Add(TEXT("self"));
		});
	Victim = Event.AddLambda([&Calls]()
		{ Calls.Add(TEXT("victim")); });
	Event.AddLambda([&Calls]()
		{ Calls.Add(TEXT("keeper")); });

	Event.Broadcast();
	EXPECT_EQ(Calls, (TArray<FString>{TEXT("self"), TEXT("keeper")})) << "removed bindings are skipped, added ones wait";
	// Emptied so that the second broadcast is judged alone: the first handler is gone and the
	// binding it added now runs after the keeper.
	Calls.Empty();
	Event.Broadcast();
	EXPECT_EQ(Calls, (TArray<FString>{TEXT("keeper"), TEXT("late")}));
}

TEST(CoreDelegates, EnginePreExitHandlerMayUnsubscribeDuringBroadcast)
{
	int32 Calls = 0;
	FDelegateHandle Handle;
	// The lambda refers to locals of this test, so it must not stay bound after the test returns.
	// It removes itself in the first broadcast, which is why the second leaves Calls at 1.
	Handle = FCoreDelegates::OnEnginePreExit.AddLambda(
		[&]()
		{
			++Calls;
			FCoreDelegates::OnEnginePreExit.Remove(Handle);
		});
	FCoreDelegates::OnEnginePreExit.Broadcast();
	FCoreDelegates::OnEnginePreExit.Broadcast();
	EXPECT_EQ(Calls, 1);
	EXPECT_FALSE(FCoreDelegates::OnEnginePreExit.Remove(Handle));
}

TEST(CoreTicker, DelegatesFollowTheirDelayAndStopOnFalse)
{
	FTSTicker Ticker;
	int32 EveryTick = 0;
	int32 Delayed = 0;
	int32 Once = 0;
	Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float)
						 { ++EveryTick; return true; }),
		0.0f);
	Ticker.AddTicker(TEXT("Delayed"), 0.5f, [&](float)
		{ ++Delayed; return true; });
	// Returning false ends the ticker after its first call, so Once stays at 1 through all six
	// ticks.
	Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float)
		{ ++Once; return false; }));
	EXPECT_EQ(Ticker.Num(), 3);

	float SeenDelta = 0.0f;
	Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float Delta)
		{ SeenDelta = Delta; return false; }));
	// Four steps of 0.25 s reach 1.0 s. The step is exact in binary, so the sums meet 0.5 and 1.0
	// without rounding error.
	for (int32 Frame = 0; Frame < 4; ++Frame)
	{
		Ticker.Tick(0.25f);
	}
	EXPECT_EQ(SeenDelta, 0.25f);
	EXPECT_EQ(EveryTick, 4);
	EXPECT_EQ(Delayed, 2) << "due at 0.5 s and again at 1.0 s";
	// At 1.25 s the delayed delegate is between two calls; the next tick reaches 1.5 s and makes
	// the third.
	Ticker.Tick(0.25f);
	EXPECT_EQ(Delayed, 2);
	Ticker.Tick(0.25f);
	EXPECT_EQ(Delayed, 3);
	EXPECT_EQ(Once, 1);
	EXPECT_EQ(Ticker.Num(), 2);
}

TEST(CoreTicker, DelegateMayRemoveItselfAndOthersWhileRunning)
{
	FTSTicker Ticker;
	TArray<FString> Calls;
	FTSTicker::FDelegateHandle Self;
	FTSTicker::FDelegateHandle Other;
	Self = Ticker.AddTicker(TEXT("Self"), 0.0f,
		[&](float)
		{
			// RemoveTicker is static and needs only the handle, and it leaves Self invalid.
			FTSTicker::RemoveTicker(Self);
			FTSTicker::RemoveTicker(Other);
			Ticker.AddTicker(TEXT("Late"), 0.0f, [&Calls](float)
				{ Calls.Add(TEXT("late")); return true; });
			Calls.Add(TEXT("self"));
			// True asks to be called again, but the removal above wins: the second tick calls only
			// the late delegate.
			return true;
		});
	Other = Ticker.AddTicker(TEXT("Other"), 0.0f, [&Calls](float)
		{ Calls.Add(TEXT("other")); return true; });

	Ticker.Tick(0.016f);
	EXPECT_EQ(Calls, (TArray<FString>{TEXT("self")})) << "the removed delegate is not called; the added one waits a tick";
	EXPECT_FALSE(Self.IsValid());
	Ticker.Tick(0.016f);
	EXPECT_EQ(Calls, (TArray<FString>{TEXT("self"), TEXT("late")}));
	FTSTicker::RemoveTicker(Self) /* removing twice is harmless */;
	EXPECT_EQ(Ticker.Num(), 1);
}

TEST(CoreTicker, AddAndRemoveFromAnotherThread)
{
	FTSTicker Ticker;
	int32 Calls = 0;
	FTSTicker::FDelegateHandle Handle;
	// The join puts the worker's write to Handle before the tick, so the ticker is used from
	// another thread but not by two at once.
	std::thread([&]()
		{ Handle = Ticker.AddTicker(TEXT("FromWorker"), 0.0f, [&Calls](float)
			  { ++Calls; return true; }); })
		.join();
	Ticker.Tick(0.1f);
	std::thread([&]()
		{ FTSTicker::RemoveTicker(Handle); })
		.join();
	Ticker.Tick(0.1f);
	EXPECT_EQ(Calls, 1);
	EXPECT_EQ(Ticker.Num(), 0);
}

TEST(CoreExit, LaterRequestOverridesTheStatus)
{
	// Clears what an earlier test may have left, so the defaults can be read.
	ResetEngineExitRequest();
	EXPECT_FALSE(IsEngineExitRequested());
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 0);
	// A first argument of false records the request and lets the process run on. Status 0 still
	// counts as a request.
	FPlatformMisc::RequestExitWithStatus(false, 0, TEXT("Test"));
	EXPECT_TRUE(IsEngineExitRequested());
	FPlatformMisc::RequestExitWithStatus(false, 1);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);
	FPlatformMisc::RequestExitWithStatus(false, 7);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 7);
	// Carries no status of its own and sets it back to 0, so the latest request wins even over 7.
	FPlatformMisc::RequestExit(false);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 0);
	ResetEngineExitRequest();
	EXPECT_FALSE(IsEngineExitRequested());
}

TEST(CoreExitDeathTest, ForcedRequestEndsTheProcessWithItsStatus)
{
	// In this style the child process starts the test program anew rather than going on from the
	// fork, which matters when other threads may exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(FPlatformMisc::RequestExitWithStatus(true, 3), testing::ExitedWithCode(3), "");
}
