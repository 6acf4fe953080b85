#pragma once

// Fixtures of the asynchronous road's tests: a scripted backend whose body each
// test writes (it can report progress, wait at gates, advance the test clock or
// wait for its token) and a listener object that records every event it is sent;
// the tests' frames come from the runtime test kit's world.

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Geometry/ZMMeshData.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMGenerateCollisionAsyncAction.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZMAsyncTestKit
{
	/** The id the scripted backend is registered under. */
	inline const FName ScriptedBackendId(TEXT("ZMScripted"));

	using FScriptBody = TFunction<FZMCollisionResult(const FZMDecompRequest&)>;

	/** A runtime-safe backend that runs the body the test installed; the body is read once per call. */
	class FScriptedJobBackend final : public IZMDecompositionBackend
	{
	public:
		FName GetId() const override { return ScriptedBackendId; }
		FText GetDisplayName() const override { return FText::FromName(ScriptedBackendId); }
		bool IsRuntimeSafe() const override { return true; }
		FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override
		{
			FScriptBody Copy;
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				Copy = Body;
			}
			return Copy ? Copy(Request) : FZMCollisionResult();
		}

		void SetBody(FScriptBody InBody)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Body = MoveTemp(InBody);
		}

	private:
		mutable std::mutex Mutex;
		FScriptBody Body;
	};

	/** The registered scripted backend (registered on first use). */
	inline FScriptedJobBackend& Scripted()
	{
		static const TSharedRef<FScriptedJobBackend, ESPMode::ThreadSafe> Backend = []
		{
			TSharedRef<FScriptedJobBackend, ESPMode::ThreadSafe> Made = MakeShared<FScriptedJobBackend, ESPMode::ThreadSafe>();
			FZMBackendRegistry::Get().Register(Made);
			return Made;
		}();
		return *Backend;
	}

	/** Reports through the request's progress function when it is bound. */
	inline void Report(const FZMDecompRequest& Request, double Fraction, const TCHAR* Stage)
	{
		if (*Request.Progress)
		{
			(*Request.Progress)(Fraction, FString(Stage));
		}
	}

	/** Polls the token until it reports cancellation (or TimeoutSeconds of wall time pass); true when it did. */
	inline bool WaitForCancel(const FZMDecompRequest& Request, double TimeoutSeconds = 20.0)
	{
		const auto Start = std::chrono::steady_clock::now();
		while (!Request.Cancel->IsCancelled())
		{
			if (std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() > TimeoutSeconds)
			{
				return false;
			}
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		return true;
	}

	/** One result with a single 1 m box, as a backend returns it. */
	inline FZMCollisionResult MakeBoxResult()
	{
		FZMCollisionResult Result;
		FZMShape Box;
		Box.Type = EZMHullType::Box;
		Box.Dimensions = FVector(100.0, 100.0, 100.0);
		Result.Shapes.Add(Box);
		return Result;
	}

	/** A one-shot meeting point of a worker and the test: the worker arrives and waits until the test opens it. */
	class FGate
	{
	public:
		void Arrive()
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			bArrived = true;
			Condition.notify_all();
			Condition.wait_for(Lock, std::chrono::seconds(20), [this]
				{ return bOpen; });
		}
		bool WaitForArrival()
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			return Condition.wait_for(Lock, std::chrono::seconds(20), [this]
				{ return bArrived; });
		}
		void Open()
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bOpen = true;
			Condition.notify_all();
		}

	private:
		std::mutex Mutex;
		std::condition_variable Condition;
		bool bArrived = false;
		bool bOpen = false;
	};

	/** One event as a listener saw it. */
	struct FRecordedEvent
	{
		bool bComplete = false;
		bool bSuccess = false;
		float Fraction = 0.0f;
		FString Stage;
		FString Error;
		int32 NumShapes = 0;
		bool bCancelled = false;
		bool bOnGameThread = false;
	};
}

/** Records the events of the actions it is bound to; OnEvent lets a test act from inside a handler. */
class UZMTestListener : public UObject
{
public:
	TArray<ZMAsyncTestKit::FRecordedEvent> Events;
	TFunction<void(const ZMAsyncTestKit::FRecordedEvent&)> OnEvent;

	void HandleProgress(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage) { Record(false, bSuccess, Result, Fraction, Stage); }
	void HandleComplete(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage) { Record(true, bSuccess, Result, Fraction, Stage); }

	/** Binds both events of Action to this listener. */
	void Listen(UZMGenerateCollisionAsyncAction* Action)
	{
		Action->OnProgress.AddDynamic(this, &UZMTestListener::HandleProgress);
		Action->OnComplete.AddDynamic(this, &UZMTestListener::HandleComplete);
	}

	int32 NumCompletions() const
	{
		int32 Count = 0;
		for (const ZMAsyncTestKit::FRecordedEvent& Event : Events)
		{
			Count += Event.bComplete ? 1 : 0;
		}
		return Count;
	}
	TArray<ZMAsyncTestKit::FRecordedEvent> Progress() const
	{
		TArray<ZMAsyncTestKit::FRecordedEvent> Only;
		for (const ZMAsyncTestKit::FRecordedEvent& Event : Events)
		{
			if (!Event.bComplete)
			{
				Only.Add(Event);
			}
		}
		return Only;
	}

private:
	void Record(bool bComplete, bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage)
	{
		ZMAsyncTestKit::FRecordedEvent Event;
		Event.bComplete = bComplete;
		Event.bSuccess = bSuccess;
		Event.Fraction = Fraction;
		Event.Stage = Stage;
		Event.Error = Result.Error;
		Event.NumShapes = Result.Shapes.Num();
		Event.bCancelled = Result.bCancelled;
		Event.bOnGameThread = IsInGameThread();
		Events.Add(Event);
		if (OnEvent)
		{
			OnEvent(Event);
		}
	}
};

// Inline, so that every test unit including the kit shares one registrant.
inline const FRegisterClass GRegisterZMTestListener = FRegisterClass::Make<UZMTestListener, UObject>(TEXT("/Script/ZemloRuntimeTests"), TEXT("ZMTestListener"),
	[](TClassBuilder<UZMTestListener>& B)
	{
		const TCHAR* const EventParams[] = {TEXT("bSuccess"), TEXT("Result"), TEXT("Fraction"), TEXT("Stage")};
		B.Function(TEXT("HandleProgress"), FUNC_Native | FUNC_Public).Native<&UZMTestListener::HandleProgress>(EventParams);
		B.Function(TEXT("HandleComplete"), FUNC_Native | FUNC_Public).Native<&UZMTestListener::HandleComplete>(EventParams);
	});
