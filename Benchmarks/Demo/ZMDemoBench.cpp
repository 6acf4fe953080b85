// The device demo's costs: each quality's generation on the bowl through the asynchronous
// action (wall time, hulls and the measured gaps as counters), and the cost of one frame
// (the demo's tick and the physics step) with 30 balls in the bowl.

#include <benchmark/benchmark.h>

#include "Containers/Ticker.h"
#include "Engine/Engine.h"
#include "Engine/GameInstance.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Misc/CommandLine.h"
#include "Misc/Paths.h"
#include "ZMRuntimeJobQueue.h"
#include "ZMRuntimeSmokeDemo.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
	/** One world with the demo in it, its job queue running; frames at 1/60 s. */
	struct FDemoBench
	{
		FDemoBench()
		{
			FPaths::SetProjectDir(FString((std::filesystem::temp_directory_path() / "zm-demo-bench").string()) + TEXT("/"));
			FCommandLine::Set(TEXT("-windowed"));
			Engine = NewObject<UEngine>();
			Engine->AddToRoot();
			GEngine = Engine;
			World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("DemoBench")));
			GameInstance = NewObject<UGameInstance>();
			GameInstance->AddToRoot();
			World->SetGameInstance(GameInstance);
			FZMRuntimeJobQueue::Startup();
			World->BeginPlay();
			Demo = World->SpawnActor<AZMRuntimeSmokeDemo>();
			// The benchmark drives the generations itself; the demo's own passes stay put.
			Demo->Phase = EDemoPhase::GenerationFailed;
		}
		~FDemoBench()
		{
			FZMRuntimeJobQueue::Shutdown();
			World->DestroyWorld(false);
			GameInstance->RemoveFromRoot();
			Engine->RemoveFromRoot();
			GEngine = nullptr;
			CollectGarbage();
		}
		void Frame()
		{
			FTSTicker::GetCoreTicker().Tick(1.0f / 60.0f);
			World->Tick(LEVELTICK_All, 1.0f / 60.0f);
		}
		/** Generates one quality and waits for its completion; false on failure. */
		bool Generate(int32 Quality)
		{
			Demo->Phase = EDemoPhase::Regenerating;
			Demo->StartGeneration(Quality);
			while (Demo->GeneratingQuality != -1)
			{
				Frame();
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			const bool bOk = Demo->ResultQuality == Quality && Demo->Notice.IsEmpty();
			Demo->Phase = EDemoPhase::GenerationFailed;
			return bOk;
		}

		UEngine* Engine = nullptr;
		UWorld* World = nullptr;
		UGameInstance* GameInstance = nullptr;
		AZMRuntimeSmokeDemo* Demo = nullptr;
	};

	FDemoBench& Bench()
	{
		static FDemoBench Instance;
		return Instance;
	}

	void BM_QualityGeneration(benchmark::State& State)
	{
		FDemoBench& B = Bench();
		const int32 Quality = int32(State.range(0));
		State.SetLabel(std::string(*B.Demo->Qualities[Quality].Name));
		bool bOk = true;
		for (auto _ : State)
		{
			bOk &= B.Generate(Quality);
		}
		if (!bOk)
		{
			State.SkipWithError("the generation failed");
			return;
		}
		State.counters["hulls"] = B.Demo->HullCount;
		State.counters["solve_s"] = B.Demo->SolveSeconds;
		State.counters["gap_mean_cm"] = B.Demo->GapMean;
		State.counters["gap_max_cm"] = B.Demo->GapMax;
		State.counters["ball_mean_cm"] = B.Demo->BallMean;
	}
	BENCHMARK(BM_QualityGeneration)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

	void BM_FrameWithThirtyBalls(benchmark::State& State)
	{
		FDemoBench& B = Bench();
		if (B.Demo->ResultQuality != 1 && !B.Generate(1))
		{
			State.SkipWithError("the Smooth generation failed");
			return;
		}
		for (int32 I = 0; I < 30; ++I)
		{
			B.Demo->DropBall(FVector2D(60.0 * FMath::Cos(2.4 * I), 60.0 * FMath::Sin(2.4 * I)));
			for (int32 Step = 0; Step < 6; ++Step)
			{
				B.Frame();
			}
		}
		// Measured while the balls still roll in the bowl: the first two seconds after the last drop.
		int32 Frames = 0;
		for (auto _ : State)
		{
			B.Frame();
			++Frames;
		}
		int32 Caught = 0;
		for (const AStaticMeshActor* Ball : B.Demo->Balls)
		{
			Caught += IsValid(Ball) && Ball->GetActorLocation().Z > -16.0 ? 1 : 0;
		}
		State.counters["balls_in_bowl"] = Caught;
		State.counters["frames"] = Frames;
	}
	BENCHMARK(BM_FrameWithThirtyBalls)->Iterations(120)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
