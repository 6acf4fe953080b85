#pragma once

// Shared fixtures of the pipeline's tests: a scripted backend, a progress sink that
// records every report, a request holder that keeps a request's pieces alive and a
// scoped console-variable setting.

#include "CoreMinimal.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Geometry/ZMMeshData.h"
#include "HAL/IConsoleManager.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace ZMPipelineTestKit
{
	/** A backend whose id, flags and answer the test sets; counts its calls and keeps the last request's settings. */
	class FScriptedBackend : public IZMDecompositionBackend
	{
	public:
		explicit FScriptedBackend(FName InId, bool bInAvailable = true, bool bInRuntimeSafe = true)
			: Id(InId), bAvailable(bInAvailable), bRuntimeSafe(bInRuntimeSafe)
		{
		}

		virtual FName GetId() const override { return Id; }
		virtual FText GetDisplayName() const override { return FText::FromName(Id); }
		virtual bool IsAvailable() const override { return bAvailable; }
		virtual bool IsRuntimeSafe() const override { return bRuntimeSafe; }

		virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override
		{
			Calls.fetch_add(1);
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				LastSettings = *Request.Settings;
			}
			if (Request.Cancel->IsCancelled())
			{
				return ZMDecomposition::MakeCancelledResult();
			}
			for (const std::pair<double, FString>& Report : ProgressScript)
			{
				if (*Request.Progress)
				{
					(*Request.Progress)(Report.first, Report.second);
				}
			}
			return Answer;
		}

		FName Id;
		bool bAvailable;
		bool bRuntimeSafe;
		/** Returned by every uncancelled call. */
		FZMCollisionResult Answer;
		/** Reported, in order, before the answer. */
		std::vector<std::pair<double, FString>> ProgressScript;
		mutable std::atomic<int32> Calls{0};
		mutable std::mutex Mutex;
		mutable FZMDecompositionSettings LastSettings;
	};

	/** Records every progress report; Function() is the progress function to hand over. */
	struct FRecordingProgress
	{
		std::vector<std::pair<double, FString>> Reports;
		FZMProgressFunction Function = [this](double Fraction, const FString& Stage) { Reports.emplace_back(Fraction, Stage); };
	};

	/** One request with storage for everything it points to. */
	struct FRequestHolder
	{
		FZMMeshData Mesh;
		FZMDecompositionSettings Settings;
		FZMCancelToken Cancel;
		FRecordingProgress Progress;
		FZMProgressFunction Unbound;

		explicit FRequestHolder(FZMMeshData InMesh = FZMMeshData()) : Mesh(MoveTemp(InMesh)) {}

		FZMDecompRequest Request(bool bWithProgress = true) const
		{
			return FZMDecompRequest{&Mesh, &Settings, &Cancel, bWithProgress ? &Progress.Function : &Unbound, nullptr};
		}
	};

	/** Sets a console variable by name for the scope and puts the old value back. */
	class FScopedConsoleValue
	{
	public:
		FScopedConsoleValue(const TCHAR* Name, int32 Value) : Variable(IConsoleManager::Get().FindConsoleVariable(Name))
		{
			Old = Variable->GetInt();
			Variable->Set(Value);
		}
		~FScopedConsoleValue() { Variable->Set(Old); }
		FScopedConsoleValue(const FScopedConsoleValue&) = delete;
		FScopedConsoleValue& operator=(const FScopedConsoleValue&) = delete;

	private:
		IConsoleVariable* Variable;
		int32 Old = 0;
	};
}
