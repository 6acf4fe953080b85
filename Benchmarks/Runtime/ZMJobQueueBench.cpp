// The asynchronous road under load (run on demand, not a test): how soon a
// running solve stops after Cancel, and how many small jobs per second the queue
// turns around on eight workers.

#include "Async/TaskGraphInterfaces.h"
#include "Containers/Ticker.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "UObject/StrongObjectPtr.h"
#include "ZMAsyncTargets.h"
#include "ZMAsyncTestKit.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeJobQueue.h"
#include "ZMTestMeshes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
	using FClock = std::chrono::steady_clock;

	/** A backend that answers at once: what remains is the queue's own cost. */
	class FInstantBackend final : public IZMDecompositionBackend
	{
	public:
		FName GetId() const override { return FName(TEXT("ZMBenchInstant")); }
		FText GetDisplayName() const override { return FText::FromName(GetId()); }
		bool IsRuntimeSafe() const override { return true; }
		FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override { return ZMAsyncTestKit::MakeBoxResult(); }
	};

	/** A game world with the queue running, kept for the whole benchmark. */
	struct FBenchWorld
	{
		explicit FBenchWorld(int32 Workers)
		{
			FTaskGraphInterface::Startup(Workers, 0);
			ResetEngineExitRequest();
			FZMRuntimeJobQueue::Startup();
			World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("BenchWorld")));
			World->SetGameInstance(NewObject<UGameInstance>());
		}
		~FBenchWorld()
		{
			FZMRuntimeJobQueue::Shutdown();
			World->DestroyWorld(false);
			CollectGarbage();
		}
		UWorld* World = nullptr;
	};

	void TickUntil(const TFunction<bool()>& Done)
	{
		while (!Done())
		{
			FTSTicker::GetCoreTicker().Tick(1.0f / 60.0f);
			std::this_thread::yield();
		}
	}

	// Cancel lands while the "CoACD" solve of a 16,384-triangle torus is under way;
	// the time measured runs from Cancel to the worker's task finishing.
	void BM_CancelToWorkerStopped(benchmark::State& State)
	{
		FBenchWorld Bench(8);
		TStrongObjectPtr<UObject> Target(ZMAsyncTargets::MakeDynamicMeshTarget(Bench.World, ZMTestMeshes::MakeTorus(200.0, 60.0, 128, 64)));
		FZMRuntimeSettings Settings;
		Settings.Decomposition = FZMDecomposition::Preset(EZMQualityPreset::Precise);
		Settings.Decomposition.BackendName = FName(TEXT("CoACD"));
		Settings.TimeBudgetSeconds = 0.0;
		for (auto _ : State)
		{
			UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(Bench.World, Target.Get(), Settings);
			Action->Activate();
			// Well into the solve before cancelling.
			std::this_thread::sleep_for(std::chrono::milliseconds(State.range(0)));
			if (FZMRuntimeJobQueue::NumFinishedJobs() > 0)
			{
				State.SkipWithError("the solve finished before it was cancelled");
				break;
			}
			const FClock::time_point Cancelled = FClock::now();
			Action->Cancel();
			while (FZMRuntimeJobQueue::NumFinishedJobs() == 0)
			{
				std::this_thread::yield();
			}
			State.SetIterationTime(std::chrono::duration<double>(FClock::now() - Cancelled).count());
			TickUntil([Action]
				{ return Action->IsComplete(); });
		}
	}
	BENCHMARK(BM_CancelToWorkerStopped)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

	// 1,000 actions started in one frame, ticked until every one has completed.
	void RunThousand(benchmark::State& State, FName Backend, EZMQualityPreset Preset)
	{
		FBenchWorld Bench(8);
		TStrongObjectPtr<UObject> Target(ZMAsyncTargets::MakeDynamicMeshTarget(Bench.World, ZMTestMeshes::MakeBox(FVector(-100.0), FVector(100.0))));
		FZMRuntimeSettings Settings;
		Settings.Decomposition = FZMDecomposition::Preset(Preset);
		Settings.Decomposition.BackendName = Backend;
		Settings.TimeBudgetSeconds = 60.0;
		constexpr int32 Jobs = 1000;
		for (auto _ : State)
		{
			TArray<TStrongObjectPtr<UZMGenerateCollisionAsyncAction>> Actions;
			for (int32 Index = 0; Index < Jobs; ++Index)
			{
				Actions.Emplace(UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(Bench.World, Target.Get(), Settings));
				Actions.Last()->Activate();
			}
			TickUntil([&Actions]
				{
				for (const TStrongObjectPtr<UZMGenerateCollisionAsyncAction>& Action : Actions)
				{
					if (!Action->IsComplete())
					{
						return false;
					}
				}
				return true; });
		}
		State.SetItemsProcessed(State.iterations() * Jobs);
	}

	void BM_ThousandInstantJobs(benchmark::State& State)
	{
		static const bool bRegistered = []
		{
			FZMBackendRegistry::Get().Register(MakeShared<FInstantBackend, ESPMode::ThreadSafe>());
			return true;
		}();
		(void)bRegistered;
		RunThousand(State, FName(TEXT("ZMBenchInstant")), EZMQualityPreset::Draft);
	}
	BENCHMARK(BM_ThousandInstantJobs)->Unit(benchmark::kMillisecond)->Iterations(5);

	void BM_ThousandCoACDCubeJobs(benchmark::State& State)
	{
		RunThousand(State, FName(TEXT("CoACD")), EZMQualityPreset::Draft);
	}
	BENCHMARK(BM_ThousandCoACDCubeJobs)->Unit(benchmark::kMillisecond)->Iterations(3);
}
