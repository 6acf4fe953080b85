/*
 * Exercises the asynchronous collision action from creation to completion or silent retirement,
 * together with the job queue that runs it. The fixture swaps in a scripted backend, so a test
 * decides what the worker returns and when, while results reach the action only when the test runs
 * a frame or ticks the queue. Tests that need a fixed interleaving hold the worker at gates or
 * wait for finished tasks without ticking, then run one frame and compare what the listener
 * recorded. The queue is process-wide state, so the fixture stops it before the scripted body is
 * cleared, and tests that stop it themselves start it again when they need it.
 */
#include "ZMAsyncTargets.h"
#include "ZMAsyncTestKit.h"
#include "ZMRuntimeTestKit.h"

#include "HAL/PlatformMisc.h"
#include "Misc/CoreDelegates.h"
#include "Modules/ModuleManager.h"
#include "UObject/StrongObjectPtr.h"
#include "ZMRuntimeJobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

using namespace ZMAsyncTestKit;

namespace
{
	// Compared word for word with the error of a cancelled completion; a spent time budget shares
	// this one sentence with an explicit cancel.
	const FString CancelledText(TEXT("Collision generation was cancelled or exceeded its time budget."));

	/** Waits, without ticking, until Count jobs have finished their task. */
	bool WaitForFinishedJobs(int32 Count)
	{
		// The count covers finished tasks that the tick has not collected yet, so a frame run
		// while waiting would lower it again. Waiting here without ticking keeps the results in
		// the queue for the caller's next frame.
		const auto Begin = std::chrono::steady_clock::now();
		while (FZMRuntimeJobQueue::NumFinishedJobs() < Count)
		{
			// A worker that never finishes turns into a failed assertion after 20 seconds instead
			// of a hung test run.
			if (std::chrono::steady_clock::now() - Begin > std::chrono::seconds(20))
			{
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}

	/** The runtime world with the queue running, the cube as a dynamic-mesh target, one listener and the scripted backend. */
	class AsyncActionTest : public ZMRuntimeTestKit::FRuntimeQueueTest
	{
	protected:
		void SetUp() override
		{
			FRuntimeQueueTest::SetUp();
			// The target and the listener are held strongly because several tests collect garbage,
			// and a delegate binding alone would not keep the listener alive.
			Target = TStrongObjectPtr<UObject>(MakeDynamicCube());
			Listener = TStrongObjectPtr<UZMTestListener>(NewObject<UZMTestListener>());
			Settings.Decomposition.BackendName = ScriptedBackendId;
			// Zero means no budget, so a solve here is cut short only when a test cancels it or
			// sets a budget of its own.
			Settings.TimeBudgetSeconds = 0.0;
			Scripted().SetBody([](const FZMDecompRequest&)
				{ return MakeBoxResult(); });
		}
		void TearDown() override
		{
			// Every job is drained before the scripted body it may be running goes.
			FZMRuntimeJobQueue::Shutdown();
			Scripted().SetBody(nullptr);
			Target.Reset();
			Listener.Reset();
			FRuntimeQueueTest::TearDown();
		}

		/** Creates, binds and activates an action on the target. */
		UZMGenerateCollisionAsyncAction* Start(bool bActivate = true)
		{
			UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Target.Get(), Settings);
			// The listener must be bound before Activate: a refusal completes the action inside
			// that call, and a listener added afterwards would miss the event.
			Listener->Listen(Action);
			if (bActivate)
			{
				Action->Activate();
			}
			return Action;
		}

		TStrongObjectPtr<UObject> Target;
		TStrongObjectPtr<UZMTestListener> Listener;
		// Handed over by value when an action is created, so a change made here affects only
		// actions started later.
		FZMRuntimeSettings Settings;
	};
}

TEST_F(AsyncActionTest, SuccessfulJobCompletesOnceOnTheGameThread)
{
	UZMGenerateCollisionAsyncAction* Action = Start();
	// Holds even if the worker has already finished, because only a tick on this thread can
	// deliver the result and no frame has run yet.
	EXPECT_FALSE(Action->IsComplete());
	ASSERT_TRUE(PumpUntil([&]
		{ return Action->IsComplete(); }));
	// Extra frames give a repeated delivery the chance to show up before the completions are
	// counted.
	for (int32 Frame = 0; Frame < 3; ++Frame)
	{
		RunFrame();
	}
	ASSERT_EQ(Listener->NumCompletions(), 1);
	const FRecordedEvent& Done = Listener->Events.Last();
	EXPECT_TRUE(Done.bComplete);
	EXPECT_TRUE(Done.bSuccess);
	EXPECT_TRUE(Done.bOnGameThread);
	EXPECT_EQ(Done.Stage, TEXT("Complete"));
	EXPECT_EQ(Done.Fraction, 1.0f);
	EXPECT_EQ(Done.NumShapes, 1);
	EXPECT_TRUE(Action->WasSuccessful());
	EXPECT_EQ(Action->GetProgressStage(), TEXT("Complete"));
	EXPECT_EQ(Action->GetProgressFraction(), 1.0f);
	EXPECT_EQ(Action->GetResult().Shapes.Num(), 1);
	EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0);
	EXPECT_EQ(GameInstance->IsReferencedObjectRegistered(Action), false) << "completion releases the game instance's hold";

	// A second Activate or Complete changes nothing.
	Action->Activate();
	// An empty result has no shapes and would count as a failure, so the action staying successful
	// shows that the second completion was ignored.
	Action->Complete(FZMCollisionResult());
	EXPECT_EQ(Listener->NumCompletions(), 1);
	EXPECT_TRUE(Action->WasSuccessful());
}

TEST_F(AsyncActionTest, RefusalsCompleteBeforeActivateReturns)
{
	struct FCase
	{
		const TCHAR* Name;
		// Edits the fixture's own settings and target in place, which is why the loop saves both
		// and puts them back after each case.
		TFunction<void(FZMRuntimeSettings&, TStrongObjectPtr<UObject>&)> Change;
		FString Error;
	};
	// Each case spoils one input and leaves the rest valid. NaN stands beside the negative budget
	// because NaN < 0 is false, so a plain sign test would let it through.
	const TArray<FCase> Cases = {
		{TEXT("null target"), [](FZMRuntimeSettings&, TStrongObjectPtr<UObject>& T)
			{ T.Reset(); },
			TEXT("A valid collision target is required.")},
		{TEXT("negative budget"), [](FZMRuntimeSettings& S, TStrongObjectPtr<UObject>&)
			{ S.TimeBudgetSeconds = -1.0; },
			TEXT("Time budget must be finite and nonnegative.")},
		{TEXT("NaN budget"), [](FZMRuntimeSettings& S, TStrongObjectPtr<UObject>&)
			{ S.TimeBudgetSeconds = std::nan(""); },
			TEXT("Time budget must be finite and nonnegative.")},
		{TEXT("Vantok"), [](FZMRuntimeSettings& S, TStrongObjectPtr<UObject>&)
			{ S.Decomposition.BackendName = FName(TEXT("Vantok")); },
			TEXT("The selected backend is not available for CPU runtime collision generation.")},
		{TEXT("unknown id"), [](FZMRuntimeSettings& S, TStrongObjectPtr<UObject>&)
			{ S.Decomposition.BackendName = FName(TEXT("NoSuchBackend")); },
			TEXT("The selected backend is not available for CPU runtime collision generation.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FZMRuntimeSettings Saved = Settings;
		TStrongObjectPtr<UObject> SavedTarget = Target;
		Case.Change(Settings, Target);
		Listener->Events.Empty();
		UZMGenerateCollisionAsyncAction* Action = Start();
		EXPECT_TRUE(Action->IsComplete());
		// Counts events of both kinds, so it also shows that no progress event comes before the
		// refusal.
		ASSERT_EQ(Listener->Events.Num(), 1);
		EXPECT_TRUE(Listener->Events[0].bComplete);
		EXPECT_FALSE(Listener->Events[0].bSuccess);
		EXPECT_EQ(Listener->Events[0].Stage, TEXT("Failed"));
		EXPECT_EQ(Listener->Events[0].Fraction, 1.0f);
		EXPECT_EQ(Listener->Events[0].Error, Case.Error);
		EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0) << "a refused request never reaches the queue";
		Settings = Saved;
		Target = SavedTarget;
	}
}

TEST_F(AsyncActionTest, SubmitRefusedWhenStoppedOrExiting)
{
	FZMRuntimeJobQueue::Shutdown();
	UZMGenerateCollisionAsyncAction* Stopped = Start();
	ASSERT_EQ(Listener->NumCompletions(), 1);
	EXPECT_EQ(Listener->Events[0].Error, TEXT("Runtime collision service is shutting down."));
	EXPECT_TRUE(Stopped->IsComplete());

	// The queue has to accept jobs again here; otherwise Submit would return at its first check
	// and never reach the one for a requested exit.
	FZMRuntimeJobQueue::Startup();
	FPlatformMisc::RequestExitWithStatus(false, 0);
	Listener->Events.Empty();
	Start();
	ASSERT_EQ(Listener->NumCompletions(), 1);
	EXPECT_EQ(Listener->Events[0].Error, TEXT("Runtime collision service is shutting down."));
	EXPECT_FALSE(FZMRuntimeJobQueue::IsAcceptingJobs()) << "a submission during exit shuts the queue down";
	// Returning false is how a ticker delegate asks the core ticker to drop it.
	EXPECT_FALSE(FZMRuntimeJobQueue::Tick(0.0f)) << "after shutdown the ticker call returns false";
}

TEST_F(AsyncActionTest, ProgressIsClampedAndIgnoredAfterCompletion)
{
	// Never activated, so no job exists and the direct calls below are the only source of events.
	UZMGenerateCollisionAsyncAction* Action = Start(false);
	struct FCase
	{
		float In;
		float Stored;
	};
	// The order matters for the last case: NaN has just stored 1, and 0.25 must still replace it,
	// so the stored fraction follows the latest report and is not a running maximum.
	for (const FCase& Case : {FCase{1.7f, 1.0f}, FCase{-0.2f, 0.0f}, FCase{std::nanf(""), 1.0f}, FCase{0.25f, 0.25f}})
	{
		Action->ReportProgress(Case.In, TEXT("Stage"));
		EXPECT_EQ(Action->GetProgressFraction(), Case.Stored) << Case.In;
		ASSERT_FALSE(Listener->Events.IsEmpty());
		EXPECT_EQ(Listener->Events.Last().Fraction, Case.Stored);
		EXPECT_FALSE(Listener->Events.Last().bSuccess);
		EXPECT_EQ(Listener->Events.Last().NumShapes, 0);
	}
	Action->Complete(FZMCollisionResult());
	EXPECT_EQ(Listener->Events.Last().Stage, TEXT("Failed")) << "no error, not cancelled, no shapes";
	EXPECT_TRUE(Listener->Events.Last().Error.IsEmpty());
	const int32 Seen = Listener->Events.Num();
	// The late report must change neither the event count nor the stored values: the stage stays
	// "Failed" and the fraction stays 1 instead of dropping to 0.5.
	Action->ReportProgress(0.5f, TEXT("Late"));
	EXPECT_EQ(Listener->Events.Num(), Seen);
	EXPECT_EQ(Action->GetProgressStage(), TEXT("Failed"));
	EXPECT_EQ(Action->GetProgressFraction(), 1.0f);
}

TEST_F(AsyncActionTest, CompletionStagesFollowTheResult)
{
	struct FCase
	{
		const TCHAR* Name;
		FZMCollisionResult Result;
		const TCHAR* Stage;
		bool bSuccess;
	};
	FZMCollisionResult Failed;
	Failed.Error = TEXT("The backend failed.");
	FZMCollisionResult Cancelled = ZMDecomposition::MakeCancelledResult();
	// A usable shape together with a warning: warnings alone must not turn a success into a
	// failure.
	FZMCollisionResult Warned = MakeBoxResult();
	Warned.Warnings.Add(TEXT("A warning."));
	for (const FCase& Case : {FCase{TEXT("error"), Failed, TEXT("Failed"), false}, FCase{TEXT("cancelled"), Cancelled, TEXT("Cancelled"), false},
			 FCase{TEXT("warned"), Warned, TEXT("Complete"), true}})
	{
		SCOPED_TRACE(Case.Name);
		// The body keeps its own copy of the result because a worker calls it later. The previous
		// case's job has completed by now, so no worker is still running the body being replaced.
		Scripted().SetBody([Result = Case.Result](const FZMDecompRequest&)
			{ return Result; });
		Listener->Events.Empty();
		UZMGenerateCollisionAsyncAction* Action = Start();
		ASSERT_TRUE(PumpUntil([&]
			{ return Action->IsComplete(); }));
		ASSERT_EQ(Listener->NumCompletions(), 1);
		EXPECT_EQ(Listener->Events.Last().Stage, Case.Stage);
		EXPECT_EQ(Listener->Events.Last().bSuccess, Case.bSuccess);
		EXPECT_EQ(Action->WasSuccessful(), Case.bSuccess);
	}
}

TEST_F(AsyncActionTest, CancelBeforeActivationStillSubmitsAndCompletesCancelled)
{
	// Written by the worker and read by the test thread, hence atomic.
	std::atomic<int32> Calls{0};
	std::atomic<bool> bSawCancelled{false};
	Scripted().SetBody(
		[&](const FZMDecompRequest& Request)
		{
			++Calls;
			bSawCancelled = Request.Cancel->IsCancelled();
			// Returns a box in spite of the cancel, so if the backend does run, its shape must
			// still be discarded for the checks below to pass.
			return MakeBoxResult();
		});
	const FZMTargetCollision Before = ZMAsyncTargets::ReadCollision(Target.Get());
	UZMGenerateCollisionAsyncAction* Action = Start(false);
	Action->Cancel();
	Action->Activate();
	// An early cancel is not a refusal: the job is queued with its token already cancelled, and
	// the completion arrives through a later tick.
	EXPECT_FALSE(Action->IsComplete());
	ASSERT_TRUE(PumpUntil([&]
		{ return Action->IsComplete(); }));
	const FRecordedEvent& Done = Listener->Events.Last();
	EXPECT_EQ(Done.Stage, TEXT("Cancelled"));
	EXPECT_TRUE(Done.bCancelled);
	EXPECT_EQ(Done.Error, CancelledText);
	EXPECT_EQ(Done.NumShapes, 0);
	EXPECT_EQ(ZMAsyncTargets::ReadCollision(Target.Get()), Before) << "the target keeps its collision";
	// Zero calls are accepted as well, since the solve may stop on the cancelled token before it
	// reaches the backend.
	EXPECT_LE(Calls.load(), 1);
	if (Calls.load() == 1)
	{
		EXPECT_TRUE(bSawCancelled.load()) << "the job starts cancelled";
	}
}

TEST_F(AsyncActionTest, CancelAfterTheWorkerFinishedStillCancels)
{
	const FZMTargetCollision Before = ZMAsyncTargets::ReadCollision(Target.Get());
	UZMGenerateCollisionAsyncAction* Action = Start();
	// No frame runs while the worker finishes, so the result waits for the next tick.
	ASSERT_TRUE(WaitForFinishedJobs(1));
	// The finished task already holds a successful box and Tick passes it on unchanged, so the
	// cancelled stage has to come from the action looking at its cancel state again on completion.
	Action->Cancel();
	RunFrame();
	ASSERT_TRUE(Action->IsComplete());
	EXPECT_EQ(Listener->Events.Last().Stage, TEXT("Cancelled"));
	EXPECT_EQ(Listener->Events.Last().NumShapes, 0);
	EXPECT_FALSE(Action->WasSuccessful());
	EXPECT_EQ(ZMAsyncTargets::ReadCollision(Target.Get()), Before) << "nothing is applied";
}

TEST_F(AsyncActionTest, TinyBudgetStopsTheSolveAtItsFirstPoll)
{
	Scripted().SetBody(
		[](const FZMDecompRequest& Request)
		{
			// If the budget never took effect, the box would complete the action successfully and
			// the stage check below would fail.
			return WaitForCancel(Request) ? ZMDecomposition::MakeCancelledResult() : MakeBoxResult();
		});
	// Greater than zero, so it counts as a real budget, yet so short that it has run out by the
	// time the worker polls.
	Settings.TimeBudgetSeconds = 1e-12;
	UZMGenerateCollisionAsyncAction* Action = Start();
	ASSERT_TRUE(PumpUntil([&]
		{ return Action->IsComplete(); }));
	EXPECT_EQ(Listener->Events.Last().Stage, TEXT("Cancelled"));
	EXPECT_TRUE(Listener->Events.Last().bCancelled);
	EXPECT_EQ(Listener->Events.Last().NumShapes, 0);
}

TEST_F(AsyncActionTest, ProgressIsThrottledInTheWorkerAndCoalescedByTheTick)
{
	// Each gate pairs Arrive in the worker with WaitForArrival and Open in the test, so a frame
	// can run at a known point between two reports.
	FGate First;
	FGate Second;
	FGate Third;
	FGate Coalesced;
	Scripted().SetBody(
		[&](const FZMDecompRequest& Request)
		{
			// Far from anything reported before the backend ran.
			Clock->Advance(1.0);
			Report(Request, 0.3, TEXT("a"));
			First.Arrive();
			Clock->Advance(0.05);
			Report(Request, 0.4, TEXT("b")); // 0.05 s after "a": not published
			Second.Arrive();
			Report(Request, 1.0, TEXT("c")); // a fraction of 1 always is
			Third.Arrive();
			// Publishing "c" restarted the 0.1 s interval, and each 0.2 s step from here exceeds
			// it, so "d", "e" and "f" are all published. Each overwrites the one before in the
			// shared record; the tick sees that the version moved, by three, and reads only "f".
			Clock->Advance(0.2);
			Report(Request, 0.5, TEXT("d"));
			Clock->Advance(0.2);
			Report(Request, 0.6, TEXT("e"));
			Clock->Advance(0.2);
			Report(Request, 0.7, TEXT("f"));
			Coalesced.Arrive();
			Clock->Advance(0.2);
			Report(Request, 0.8, TEXT("same tick as the result"));
			return MakeBoxResult();
		});
	UZMGenerateCollisionAsyncAction* Action = Start();
	auto Stages = [&]
	{
		TArray<FString> Seen;
		for (const FRecordedEvent& Event : Listener->Progress())
		{
			Seen.Add(Event.Stage);
		}
		return Seen;
	};
	// Gives an empty string while nothing has arrived, so a missing event fails the comparison
	// instead of indexing an empty array.
	auto Last = [&]
	{ return Stages().IsEmpty() ? FString() : Stages().Last(); };

	ASSERT_TRUE(First.WaitForArrival());
	RunFrame();
	EXPECT_EQ(Last(), TEXT("a"));
	// Later counts are taken relative to this one, because progress reported before the backend
	// ran may already be among the events.
	const int32 AfterFirst = Stages().Num();
	First.Open();
	ASSERT_TRUE(Second.WaitForArrival());
	RunFrame();
	EXPECT_EQ(Stages().Num(), AfterFirst) << "the report 0.05 s later was not published";
	Second.Open();
	ASSERT_TRUE(Third.WaitForArrival());
	RunFrame();
	EXPECT_EQ(Last(), TEXT("c"));
	EXPECT_EQ(Listener->Progress().Last().Fraction, 1.0f);
	const int32 AfterThird = Stages().Num();
	Third.Open();
	ASSERT_TRUE(Coalesced.WaitForArrival());
	RunFrame();
	EXPECT_EQ(Stages().Num(), AfterThird + 1) << "three publications between two ticks arrive as one event";
	EXPECT_EQ(Last(), TEXT("f"));
	Coalesced.Open();
	// No frame may run before the task is done, or the last progress would be delivered alone and
	// the two events would not share a tick.
	ASSERT_TRUE(WaitForFinishedJobs(1));
	const int32 BeforeLastTick = Listener->Events.Num();
	RunFrame();
	ASSERT_EQ(Listener->Events.Num(), BeforeLastTick + 2) << "the last progress and the result arrive in one tick";
	// Only the kind of event is checked, not its stage, since the driver's own closing report may
	// have replaced the backend's last one in the record.
	EXPECT_FALSE(Listener->Events[BeforeLastTick].bComplete) << "progress collected with the result is delivered first";
	EXPECT_TRUE(Listener->Events[BeforeLastTick + 1].bComplete);
	EXPECT_TRUE(Action->IsComplete());
}

TEST_F(AsyncActionTest, HandlersMayStartAndCancelActionsDuringDelivery)
{
	FGate Hold;
	int32 Started = 0;
	UZMGenerateCollisionAsyncAction* Second = nullptr;
	TStrongObjectPtr<UZMTestListener> SecondListener(NewObject<UZMTestListener>());
	UZMGenerateCollisionAsyncAction* Victim = nullptr;
	Scripted().SetBody(
		[&](const FZMDecompRequest& Request)
		{
			if (Request.Cancel->IsCancelled())
			{
				return ZMDecomposition::MakeCancelledResult();
			}
			return MakeBoxResult();
		});
	UZMGenerateCollisionAsyncAction* First = Start();
	// Bound to the same listener as the first action but left inactive, so that the handler can
	// cancel and start it in the middle of a delivery.
	Victim = Start(false);
	Listener->OnEvent = [&](const FRecordedEvent& Event)
	{
		// The counter lets only the first completion start more work; the victim's completion
		// reaches this handler too and must not start another round.
		if (Event.bComplete && Started++ == 0)
		{
			// The job being delivered has already left the queue, so one submission raises this
			// count by exactly one.
			const int32 JobsBefore = FZMRuntimeJobQueue::NumJobs();
			Second = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Target.Get(), Settings);
			SecondListener->Listen(Second);
			Second->Activate();
			EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), JobsBefore + 1) << "submitted at once from inside the handler";
			Victim->Cancel();
			Victim->Activate();
		}
	};
	ASSERT_TRUE(PumpUntil([&]
		{ return First->IsComplete(); }));
	ASSERT_NE(Second, nullptr);
	EXPECT_FALSE(Second->IsComplete()) << "a job submitted during delivery is first looked at on the next tick";
	ASSERT_TRUE(PumpUntil([&]
		{ return Second->IsComplete() && Victim->IsComplete(); }));
	EXPECT_EQ(SecondListener->NumCompletions(), 1);
	EXPECT_TRUE(Second->WasSuccessful());
	EXPECT_EQ(Victim->GetProgressStage(), TEXT("Cancelled"));
}

TEST_F(AsyncActionTest, CollectedRunningActionCancelsItsJob)
{
	std::atomic<bool> bStopped{false};
	FGate Running;
	// Opened in advance: the gate only announces that the solve is running and does not hold it.
	Running.Open();
	Scripted().SetBody(
		[&](const FZMDecompRequest& Request)
		{
			Running.Arrive();
			const bool bCancelled = WaitForCancel(Request);
			bStopped = true;
			return bCancelled ? ZMDecomposition::MakeCancelledResult() : MakeBoxResult();
		});
	// No world context: nothing but the test references the action.
	TWeakObjectPtr<UZMGenerateCollisionAsyncAction> Weak = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(nullptr, Target.Get(), Settings);
	Listener->Listen(Weak.Get());
	Weak->Activate();
	ASSERT_EQ(FZMRuntimeJobQueue::NumJobs(), 1);
	ASSERT_TRUE(Running.WaitForArrival()) << "the solve is under way when the action is collected";
	// Destroying the action cancels its token, and the tick also cancels a job whose action is
	// gone. That ends the wait in the backend, and the tick then drops the result because nobody
	// is left to receive it.
	CollectGarbage();
	EXPECT_TRUE(Weak.IsStale());
	ASSERT_TRUE(PumpUntil([&]
		{ return FZMRuntimeJobQueue::NumJobs() == 0; }));
	EXPECT_TRUE(bStopped.load());
	EXPECT_TRUE(Listener->Events.IsEmpty()) << "the job ends without any delivery";
}

TEST_F(AsyncActionTest, ShutdownWaitsForTheLongJobAndRetiresSilently)
{
	std::atomic<bool> bStopped{false};
	FGate Running;
	Scripted().SetBody(
		[&](const FZMDecompRequest& Request)
		{
			Report(Request, 0.5, TEXT("working"));
			Running.Arrive();
			WaitForCancel(Request);
			// Keeps the solve busy for a moment after the cancel. A shutdown that cancelled
			// without waiting would return during this sleep, with the flag still false.
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			bStopped = true;
			return MakeBoxResult();
		});
	UZMGenerateCollisionAsyncAction* Action = Start();
	Running.Open();
	ASSERT_TRUE(Running.WaitForArrival());
	int32 PreExitCalls = 0;
	// The queue removes its own subscription while this event is being broadcast; the probe shows
	// that another subscriber is still called, and only once.
	const FDelegateHandle Probe = FCoreDelegates::OnEnginePreExit.AddLambda([&]
		{ ++PreExitCalls; });
	FCoreDelegates::OnEnginePreExit.Broadcast();
	EXPECT_TRUE(bStopped.load()) << "the pre-exit shutdown returns only after the solve stopped";
	EXPECT_EQ(PreExitCalls, 1);
	FCoreDelegates::OnEnginePreExit.Remove(Probe);
	EXPECT_TRUE(Action->IsComplete());
	// The worker has published "working", but no tick has run since, so the shutdown must drop
	// that pending progress along with the result.
	EXPECT_TRUE(Listener->Events.IsEmpty()) << "no progress or completion fires";
	EXPECT_FALSE(Action->OnComplete.IsBound());
	EXPECT_FALSE(Action->OnProgress.IsBound());
	EXPECT_FALSE(GameInstance->IsReferencedObjectRegistered(Action));
	EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0);

	FZMRuntimeJobQueue::Shutdown(); // a second shutdown (module shutdown) does nothing
	EXPECT_FALSE(FZMRuntimeJobQueue::Tick(0.0f));

	// Started twice, the queue still ticks once per frame and unsubscribes fully.
	const int32 Tickers = FTSTicker::GetCoreTicker().Num();
	FZMRuntimeJobQueue::Startup();
	FZMRuntimeJobQueue::Startup();
	// One ticker more, not two: the second start returns early, so the single shutdown below is
	// enough to bring the count back.
	EXPECT_EQ(FTSTicker::GetCoreTicker().Num(), Tickers + 1);
	FZMRuntimeJobQueue::Shutdown();
	EXPECT_EQ(FTSTicker::GetCoreTicker().Num(), Tickers);
	for (int32 Frame = 0; Frame < 3; ++Frame)
	{
		RunFrame();
	}
	EXPECT_TRUE(Listener->Events.IsEmpty());
}

TEST_F(AsyncActionTest, DeliveryDroppedAtExitRetiresTheAction)
{
	// Two results collected in one tick; the first handler stops the queue, so the
	// second delivery is dropped. Its job has already left the queue, so only the
	// tick can retire it.
	struct FCase
	{
		const TCHAR* Name;
		void (*Stop)();
	};
	const FCase Cases[] = {
		{TEXT("exit requested"), []
			{ FPlatformMisc::RequestExitWithStatus(false, 0); }},
		{TEXT("queue shut down"), []
			{ FZMRuntimeJobQueue::Shutdown(); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The first case leaves the exit request set, and with it still set the next submission
		// would shut the queue down instead of launching a job.
		ResetEngineExitRequest();
		FZMRuntimeJobQueue::Startup();
		Listener->Events.Empty();
		// The previous case's handler stops the queue, so it must be gone before this case's
		// actions start.
		Listener->OnEvent = nullptr;
		TStrongObjectPtr<UZMTestListener> EarlyListener(NewObject<UZMTestListener>());
		UZMGenerateCollisionAsyncAction* Early = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Target.Get(), Settings);
		EarlyListener->Listen(Early);
		Early->Activate();
		UZMGenerateCollisionAsyncAction* Late = Start();
		// Both tasks must be finished before the frame runs, so that a single tick collects both
		// results.
		ASSERT_TRUE(WaitForFinishedJobs(2));
		ASSERT_EQ(FZMRuntimeJobQueue::NumJobs(), 2);

		// The queue walks its jobs from the last, so the later action is delivered first.
		Listener->OnEvent = [Stop = Case.Stop](const FRecordedEvent& Event)
		{
			// Stops only on the completion. Progress is delivered first, and the tick checks again
			// before handing over the result, so stopping there would cost this action its own
			// completion as well.
			if (Event.bComplete)
			{
				Stop();
			}
		};
		// Early sits at index 0 and Late at index 1, so the downward walk builds the deliveries as
		// Late, Early. Late's handler stops the queue, the loop breaks at the second entry, and
		// the tick's closing loop retires Early.
		RunFrame();
		EXPECT_EQ(Listener->NumCompletions(), 1);
		EXPECT_TRUE(Late->IsComplete());
		EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0);
		EXPECT_TRUE(Early->IsComplete()) << "the dropped delivery's action is retired";
		EXPECT_TRUE(EarlyListener->Events.IsEmpty());
		EXPECT_FALSE(Early->OnComplete.IsBound());
		EXPECT_FALSE(GameInstance->IsReferencedObjectRegistered(Early));

		// After an exit request alone the queue is still subscribed, and this broadcast shuts it
		// down; after the other case it has already unsubscribed. Neither may produce a late event
		// for the retired action.
		FCoreDelegates::OnEnginePreExit.Broadcast();
		FZMRuntimeJobQueue::Shutdown();
		EXPECT_TRUE(EarlyListener->Events.IsEmpty());
	}
}

TEST_F(AsyncActionTest, StressEveryActionCompletesOnceOrIsRetired)
{
	// Workers report, poll and sleep a little; the game thread starts, cancels and
	// collects actions between ticks, and handlers start and cancel more.
	std::atomic<uint32> Salt{1};
	Scripted().SetBody(
		[&](const FZMDecompRequest& Request)
		{
			// Gives 2 to 10 steps, so solves differ in length: the first draw is 1 and makes 3
			// steps, the next is 7920, divisible by 9, and makes 2. The counter is atomic because
			// several workers may draw at once.
			const uint32 Steps = 2 + (Salt.fetch_add(7919) % 9);
			for (uint32 Step = 0; Step < Steps; ++Step)
			{
				if (Request.Cancel->IsCancelled())
				{
					return ZMDecomposition::MakeCancelledResult();
				}
				Report(Request, double(Step) / Steps, TEXT("step"));
				std::this_thread::sleep_for(std::chrono::microseconds(200 + 100 * (Step % 5)));
			}
			return MakeBoxResult();
		});

	struct FTracked
	{
		// Weak, so that tracking an action does not keep it from the collector; the strong
		// listener beside it preserves the event record after the action is gone.
		TWeakObjectPtr<UZMGenerateCollisionAsyncAction> Action;
		TStrongObjectPtr<UZMTestListener> Listener;
		bool bOrphan = false;
	};
	TArray<FTracked> Tracked;
	TArray<TStrongObjectPtr<UZMGenerateCollisionAsyncAction>> Kept;
	// The seed is fixed, but handlers draw from the same sequence, so which action gets which draw
	// still depends on worker timing.
	uint32 Random = 12345u;
	auto Next = [&Random](uint32 Bound)
	{
		Random = Random * 1664525u + 1013904223u;
		// The low bits of such a generator repeat after short periods, so they are shifted out
		// before the remainder is taken.
		return (Random >> 8) % Bound;
	};
	constexpr int32 Total = 400;
	// Declared before it is assigned because the handlers created inside call it again.
	TFunction<void(bool)> StartOne;
	StartOne = [&](bool bFromHandler)
	{
		// Checked here and not only in the main loop, since handlers start actions too; this keeps
		// the final count at exactly 400.
		if (Tracked.Num() >= Total)
		{
			return;
		}
		// Some actions belong to nothing, so the collector may take them while they run.
		const bool bOrphan = Next(5) == 0;
		UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(bOrphan ? nullptr : World, Target.Get(), Settings);
		FTracked Entry{Action, TStrongObjectPtr<UZMTestListener>(NewObject<UZMTestListener>()), bOrphan};
		Entry.Listener->Listen(Action);
		if (!bOrphan && Next(2) == 0)
		{
			// Keeps about half of the held actions past their completion, so the closing loop
			// still finds some to ask whether they completed.
			Kept.Add(TStrongObjectPtr<UZMGenerateCollisionAsyncAction>(Action));
		}
		const int32 Index = Tracked.Add(MoveTemp(Entry));
		// Only actions started by the main loop get a handler that starts another, so a completion
		// adds at most one action and no chain builds up.
		if (!bFromHandler && Next(4) == 0)
		{
			Tracked[Index].Listener->OnEvent = [&](const FRecordedEvent& Event)
			{
				if (!Event.bComplete)
				{
					return;
				}
				StartOne(true);
				if (UZMGenerateCollisionAsyncAction* Other = Tracked[Next(Tracked.Num())].Action.Get())
				{
					Other->Cancel();
				}
			};
		}
		if (Next(10) == 0)
		{
			Action->Cancel();
		}
		Action->Activate();
	};

	int32 Frame = 0;
	while (Tracked.Num() < Total && Frame < 100000)
	{
		for (int32 Burst = Next(6); Burst > 0; --Burst)
		{
			StartOne(false);
		}
		for (int32 Cancels = Next(3); Cancels > 0; --Cancels)
		{
			if (UZMGenerateCollisionAsyncAction* Victim = Tracked[Next(Tracked.Num())].Action.Get())
			{
				Victim->Cancel();
			}
		}
		RunFrame();
		if (++Frame % 4 == 0)
		{
			CollectGarbage();
		}
	}
	ASSERT_TRUE(PumpUntil([]
		{ return FZMRuntimeJobQueue::NumJobs() == 0; },
		60.0));
	// One more frame, so that anything wrongly delivered after the queue emptied would still be
	// recorded.
	RunFrame();
	CollectGarbage();

	int32 CollectedOrphans = 0;
	for (const FTracked& Entry : Tracked)
	{
		const int32 Completions = Entry.Listener->NumCompletions();
		EXPECT_LE(Completions, 1) << "no action completes twice";
		if (Completions == 1)
		{
			EXPECT_TRUE(Entry.Listener->Events.Last().bComplete) << "nothing is delivered after the completion";
		}
		if (Entry.bOrphan)
		{
			// The collector may take an orphan before its result arrives; its job then ends silently.
			CollectedOrphans += Completions == 0 ? 1 : 0;
		}
		else
		{
			EXPECT_EQ(Completions, 1) << "an action its game instance held completed, and was not lost";
		}
		if (UZMGenerateCollisionAsyncAction* Action = Entry.Action.Get())
		{
			EXPECT_TRUE(Action->IsComplete());
		}
	}
	EXPECT_EQ(Tracked.Num(), Total);
	EXPECT_GT(CollectedOrphans, 0) << "the run did collect running actions";
	EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0);
}

TEST_F(AsyncActionTest, CoACDDraftJobOnTheCubeReportsProgressInOrder)
{
	Settings.Decomposition = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	// Must follow the preset, which replaces the whole settings record, including the scripted
	// backend chosen by the fixture.
	Settings.Decomposition.BackendName = FName(TEXT("CoACD"));
	Settings.TimeBudgetSeconds = 60.0;
	UZMGenerateCollisionAsyncAction* Action = Start();
	ASSERT_TRUE(PumpUntil([&]
		{ return Action->IsComplete(); },
		120.0));
	ASSERT_EQ(Listener->NumCompletions(), 1);
	const FRecordedEvent& Done = Listener->Events.Last();
	EXPECT_TRUE(Done.bSuccess) << *Done.Error;
	EXPECT_EQ(Done.Stage, TEXT("Complete"));
	EXPECT_GE(Done.NumShapes, 1);
	float Previous = 0.0f;
	for (const FRecordedEvent& Event : Listener->Events)
	{
		EXPECT_TRUE(Event.bOnGameThread);
		// The completion is part of this walk as well, so its fraction may not fall below the last
		// progress either.
		EXPECT_GE(Event.Fraction, Previous) << *Event.Stage;
		Previous = Event.Fraction;
	}
	ASSERT_FALSE(Listener->Progress().IsEmpty());
	// The driver's final report has a fraction of 1, so the throttle always lets it through.
	EXPECT_EQ(Listener->Progress().Last().Stage, TEXT("Collision ready"));
	EXPECT_EQ(Listener->Progress().Last().Fraction, 1.0f);
	EXPECT_NE(ZMAsyncTargets::ReadCollision(Target.Get()).NumConvex, 0) << "the hulls were applied to the target";
}

TEST_F(AsyncActionTest, ReflectedActionKeepsItsTargetAlive)
{
	const UClass* Class = StaticClass<UZMGenerateCollisionAsyncAction>();
	ASSERT_NE(Class, nullptr);
	EXPECT_EQ(Class->GetPathName(), TEXT("/Script/ZemloRuntime.ZMGenerateCollisionAsyncAction"));
	EXPECT_EQ(Class->GetSuperClass(), StaticClass<UBlueprintAsyncActionBase>());
	TArray<FString> Properties;
	for (const FProperty* Property : Class->GetProperties())
	{
		Properties.Add(Property->GetName());
	}
	// Settings, token and result are plain members and must not appear; the target has to, because
	// the collector follows only reflected references.
	EXPECT_EQ(Properties, (TArray<FString>{TEXT("OnComplete"), TEXT("OnProgress"), TEXT("Target")}));
	TArray<FString> Functions;
	for (const UFunction* Function : Class->GetFunctions())
	{
		Functions.Add(Function->GetName());
	}
	EXPECT_EQ(Functions, (TArray<FString>{TEXT("Cancel"), TEXT("GenerateCollisionAsync"), TEXT("GetProgressFraction"), TEXT("GetProgressStage"), TEXT("GetResult"), TEXT("IsComplete"), TEXT("WasSuccessful")}));

	// Only the action refers to this target; the game instance holds the action.
	TWeakObjectPtr<UObject> Loose = NewObject<UObject>();
	UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Loose.Get(), Settings);
	// The target survives through a chain: the game instance holds the action, and the action's
	// reflected property holds the target.
	CollectGarbage();
	EXPECT_TRUE(Loose.IsValid()) << "the reflected target reference keeps it alive";
	// The refusal completes the action within this call, which ends the game instance's hold and
	// lets the next collection take both objects.
	Action->Activate();
	EXPECT_TRUE(Action->IsComplete()) << "a plain object is not a collision target";
	CollectGarbage();
	EXPECT_TRUE(Loose.IsStale()) << "a completed action is released, and its target with it";
}

TEST_F(AsyncActionTest, HandlerOfADestroyedListenerIsNotCalled)
{
	int32 GoneCalls = 0;
	UZMTestListener* Gone = NewObject<UZMTestListener>();
	Gone->OnEvent = [&GoneCalls](const FRecordedEvent&)
	{ ++GoneCalls; };
	UZMGenerateCollisionAsyncAction* Action = Start(false);
	Gone->Listen(Action);
	// The binding does not own its listener, so this collects the unreferenced one, while the
	// action survives because its game instance holds it.
	CollectGarbage();
	Action->Activate();
	ASSERT_TRUE(PumpUntil([&]
		{ return Action->IsComplete(); }));
	EXPECT_EQ(GoneCalls, 0);
	EXPECT_EQ(Listener->NumCompletions(), 1) << "the live listener still hears the completion";
}

TEST_F(AsyncActionTest, ModuleStartsTheQueueAndItsShutdownAfterPreExitDoesNothing)
{
	// The fixture has already started the queue; without this stop, the check after loading would
	// pass even if the module started nothing.
	FZMRuntimeJobQueue::Shutdown();
	FModuleManager& Manager = FModuleManager::Get();
	ASSERT_NE(Manager.LoadModule(FName(TEXT("ZemloRuntime"))), nullptr);
	EXPECT_TRUE(FZMRuntimeJobQueue::IsAcceptingJobs());

	FGate Running;
	Running.Open();
	Scripted().SetBody(
		[&](const FZMDecompRequest& Request)
		{
			Running.Arrive();
			WaitForCancel(Request);
			return MakeBoxResult();
		});
	UZMGenerateCollisionAsyncAction* Action = Start();
	ASSERT_TRUE(Running.WaitForArrival());
	FCoreDelegates::OnEnginePreExit.Broadcast();
	EXPECT_TRUE(Action->IsComplete());
	// Unloading runs the module's shutdown against a queue that is already empty and stopped, so
	// it returns at its first check.
	EXPECT_TRUE(Manager.UnloadModule(FName(TEXT("ZemloRuntime"))));
	RunFrame();
	EXPECT_TRUE(Listener->Events.IsEmpty()) << "neither the pre-exit nor the module shutdown completes the action";
	EXPECT_FALSE(FZMRuntimeJobQueue::IsAcceptingJobs());
}
