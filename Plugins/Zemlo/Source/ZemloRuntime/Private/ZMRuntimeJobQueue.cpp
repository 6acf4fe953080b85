// The runtime job queue. All of its state is the game thread's; a worker task
// shares only its cancel token and its progress record with it, and the record's
// lock is the only lock here. Nothing is delivered under a lock, and no event
// fires once the queue has stopped.

#include "ZMRuntimeJobQueue.h"

#include "Containers/Ticker.h"
#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"
#include "HAL/PlatformTime.h"
#include "Misc/CoreDelegates.h"
#include "Misc/ScopeLock.h"
#include "Tasks/Task.h"
#include "UObject/WeakObjectPtr.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"

namespace
{
	/** What a worker last published; written by the worker, read by the tick, always under Lock. */
	struct FZMRuntimeProgress
	{
		FCriticalSection Lock;
		double Fraction = 0.0;
		FString Stage;
		int64 Version = 0;
	};

	/** One submitted solve whose result has not been collected yet. */
	struct FZMRuntimeJob
	{
		TWeakObjectPtr<UZMGenerateCollisionAsyncAction> Action;
		FZMCancelToken Token;
		TSharedRef<FZMRuntimeProgress, ESPMode::ThreadSafe> Progress = MakeShared<FZMRuntimeProgress, ESPMode::ThreadSafe>();
		int64 LastDeliveredVersion = 0;
		UE::Tasks::TTask<FZMCollisionResult> Task;
	};

	/** What one tick hands to one action. */
	struct FDelivery
	{
		TWeakObjectPtr<UZMGenerateCollisionAsyncAction> Action;
		bool bHasProgress = false;
		bool bHasResult = false;
		double Fraction = 0.0;
		FString Stage;
		FZMCollisionResult Result;
	};

	TArray<TUniquePtr<FZMRuntimeJob>> Jobs;
	bool bAcceptingJobs = false;
	FTSTicker::FDelegateHandle TickerHandle;
	FDelegateHandle PreExitHandle;

	constexpr double ProgressIntervalSeconds = 0.1;

	bool ShouldStopDelivering()
	{
		return !bAcceptingJobs || IsEngineExitRequested();
	}

	/** The task body: the driver on the job's own mesh, with progress throttled into the shared record. */
	FZMCollisionResult RunJob(const FZMMeshData& Mesh, const FZMRuntimeSettings& Settings, const FZMCancelToken& Token,
		const TSharedRef<FZMRuntimeProgress, ESPMode::ThreadSafe>& Progress)
	{
		double LastPublishSeconds = 0.0;
		FZMProgressFunction Report = [&Progress, &LastPublishSeconds](double Fraction, const FString& Stage)
		{
			const double Now = FPlatformTime::Seconds();
			// A fraction of 1 (or NaN) always goes through, so the final stage is never lost.
			if (Fraction < 1.0 && Now - LastPublishSeconds < ProgressIntervalSeconds)
			{
				return;
			}
			LastPublishSeconds = Now;
			FScopeLock Lock(&Progress->Lock);
			Progress->Fraction = Fraction;
			Progress->Stage = Stage;
			++Progress->Version;
		};
		// An empty selection is the whole mesh; the budget is already in the token and the section was read by the snapshot.
		return FZMDecomposition::Generate(Mesh, TArrayView<const int32>(), Settings.Decomposition, Token, Report);
	}
}

void FZMRuntimeJobQueue::Startup()
{
	// A second start would tick the queue twice a frame and leave a pre-exit subscription behind.
	if (bAcceptingJobs)
	{
		return;
	}
	bAcceptingJobs = true;
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateStatic(&FZMRuntimeJobQueue::Tick), 0.0f);
	PreExitHandle = FCoreDelegates::OnEnginePreExit.AddStatic(&FZMRuntimeJobQueue::Shutdown);
}

bool FZMRuntimeJobQueue::Submit(UZMGenerateCollisionAsyncAction* Action, FZMMeshData&& Mesh, const FZMRuntimeSettings& Settings, const FZMCancelToken& Token)
{
	if (!bAcceptingJobs)
	{
		return false;
	}
	if (IsEngineExitRequested())
	{
		Shutdown();
		return false;
	}
	TUniquePtr<FZMRuntimeJob> Job = MakeUnique<FZMRuntimeJob>();
	Job->Action = Action;
	Job->Token = Token;
	Job->Task = UE::Tasks::Launch(TEXT("ZMRuntimeCollisionJob"),
		[Mesh = MoveTemp(Mesh), Settings, Token, Progress = Job->Progress]()
		{ return RunJob(Mesh, Settings, Token, Progress); });
	Jobs.Add(MoveTemp(Job));
	return true;
}

bool FZMRuntimeJobQueue::Tick(float DeltaSeconds)
{
	if (!bAcceptingJobs)
	{
		return false;
	}
	if (IsEngineExitRequested())
	{
		Shutdown();
		return false;
	}

	TArray<FDelivery> Deliveries;
	for (int32 Index = Jobs.Num() - 1; Index >= 0; --Index)
	{
		FZMRuntimeJob& Job = *Jobs[Index];
		if (!Job.Action.IsValid())
		{
			Job.Token.Cancel();
		}
		FDelivery Delivery;
		Delivery.Action = Job.Action;
		{
			FScopeLock Lock(&Job.Progress->Lock);
			if (Job.Progress->Version != Job.LastDeliveredVersion)
			{
				Delivery.bHasProgress = true;
				Delivery.Fraction = Job.Progress->Fraction;
				Delivery.Stage = Job.Progress->Stage;
				Job.LastDeliveredVersion = Job.Progress->Version;
			}
		}
		if (Job.Task.IsCompleted())
		{
			Delivery.bHasResult = true;
			Delivery.Result = MoveTemp(Job.Task.GetResult());
			// The walk goes downwards, so the job swapped into this slot has been visited already.
			Jobs.RemoveAtSwap(Index);
		}
		if (Delivery.bHasProgress || Delivery.bHasResult)
		{
			Deliveries.Add(MoveTemp(Delivery));
		}
	}

	int32 Next = 0;
	for (; Next < Deliveries.Num(); ++Next)
	{
		FDelivery& Delivery = Deliveries[Next];
		if (ShouldStopDelivering())
		{
			break;
		}
		UZMGenerateCollisionAsyncAction* Action = Delivery.Action.Get();
		if (Action == nullptr)
		{
			continue;
		}
		if (Delivery.bHasProgress && !Action->bCompleted)
		{
			Action->ReportProgress(static_cast<float>(Delivery.Fraction), Delivery.Stage);
		}
		if (Delivery.bHasResult)
		{
			if (ShouldStopDelivering())
			{
				break;
			}
			Action = Delivery.Action.Get();
			if (Action && !Action->bCompleted)
			{
				Action->Complete(MoveTemp(Delivery.Result));
			}
		}
	}
	// A result collected above has already left Jobs, so the shutdown would never
	// see its action: retire it here, or it would neither complete nor be retired.
	for (; Next < Deliveries.Num(); ++Next)
	{
		if (!Deliveries[Next].bHasResult)
		{
			continue;
		}
		UZMGenerateCollisionAsyncAction* Action = Deliveries[Next].Action.Get();
		if (Action && !Action->bCompleted)
		{
			Retire(*Action);
		}
	}
	return bAcceptingJobs;
}

void FZMRuntimeJobQueue::Shutdown()
{
	if (Jobs.IsEmpty() && !bAcceptingJobs)
	{
		return;
	}
	bAcceptingJobs = false;
	FTSTicker::RemoveTicker(TickerHandle);
	TickerHandle.Reset();
	if (PreExitHandle.IsValid())
	{
		FCoreDelegates::OnEnginePreExit.Remove(PreExitHandle);
		PreExitHandle.Reset();
	}
	for (const TUniquePtr<FZMRuntimeJob>& Job : Jobs)
	{
		Job->Token.Cancel();
	}
	for (const TUniquePtr<FZMRuntimeJob>& Job : Jobs)
	{
		Job->Task.Wait();
	}
	for (const TUniquePtr<FZMRuntimeJob>& Job : Jobs)
	{
		if (UZMGenerateCollisionAsyncAction* Action = Job->Action.Get())
		{
			Retire(*Action);
		}
	}
	Jobs.Empty();
}

void FZMRuntimeJobQueue::Retire(UZMGenerateCollisionAsyncAction& Action)
{
	Action.bCompleted = true;
	Action.OnProgress.Clear();
	Action.OnComplete.Clear();
	Action.SetReadyToDestroy();
}

int32 FZMRuntimeJobQueue::NumJobs()
{
	return Jobs.Num();
}

int32 FZMRuntimeJobQueue::NumFinishedJobs()
{
	int32 Finished = 0;
	for (const TUniquePtr<FZMRuntimeJob>& Job : Jobs)
	{
		Finished += Job->Task.IsCompleted() ? 1 : 0;
	}
	return Finished;
}

bool FZMRuntimeJobQueue::IsAcceptingJobs()
{
	return bAcceptingJobs;
}
