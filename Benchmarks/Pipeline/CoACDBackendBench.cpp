// The "CoACD" backend on the sample meshes at zm.CoACD.MaxThreads 1, 4 and 8,
// its helpers on the engine's task workers. Run on demand, never in CI. Each
// case reports the wall time of one solve, SolverThreadsUsed as a counter and
// the output hash as its label; the hash must not change with the thread count.

#include "Async/TaskGraphInterfaces.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "HAL/IConsoleManager.h"
#include "HAL/PlatformMisc.h"
#include "ZMTestMeshes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	void SolveMesh(benchmark::State& State, const std::string& Path, int32 MaxThreads)
	{
		FZMMeshData Mesh;
		if (!ZMTestMeshes::ReadOff(Path, Mesh))
		{
			State.SkipWithError("mesh not readable");
			return;
		}
		IConsoleManager::Get().FindConsoleVariable(TEXT("zm.CoACD.MaxThreads"))->Set(MaxThreads);
		const FZMDecompositionSettings Settings;
		const FZMCancelToken Cancel;
		const FZMProgressFunction Progress;
		const FZMDecompRequest Request{&Mesh, &Settings, &Cancel, &Progress, nullptr};
		const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")));
		FZMCollisionResult Result;
		for (auto _ : State)
		{
			Result = Backend->Decompose(Request);
		}
		if (!Result.Error.IsEmpty())
		{
			State.SkipWithError(*Result.Error);
			return;
		}
		char Label[64];
		std::snprintf(Label, sizeof(Label), "hash=%016" PRIx64 " hulls=%d", Result.SolverOutputHash, Result.Shapes.Num());
		State.SetLabel(Label);
		State.counters["threads_used"] = Result.SolverThreadsUsed;
		State.counters["threads"] = Result.SolverThreads;
	}
}

int main(int argc, char** argv)
{
	// As at engine start-up: the platform's worker pools.
	FTaskGraphInterface::Startup(FPlatformMisc::NumberOfWorkerThreadsToSpawn());
	std::vector<std::string> Paths;
	const std::filesystem::path Folder(ZM_MESH_DIR);
	if (std::filesystem::is_directory(Folder))
	{
		for (const auto& Entry : std::filesystem::directory_iterator(Folder))
		{
			if (Entry.path().extension() == ".off")
			{
				Paths.push_back(Entry.path().string());
			}
		}
	}
	std::sort(Paths.begin(), Paths.end());
	for (const std::string& Path : Paths)
	{
		for (const int32 Threads : {1, 4, 8})
		{
			const std::string Name = "CoACDBackend/" + std::filesystem::path(Path).stem().string() + "/threads:" + std::to_string(Threads);
			benchmark::RegisterBenchmark(Name.c_str(), [Path, Threads](benchmark::State& State)
				{ SolveMesh(State, Path, Threads); })
				->Unit(benchmark::kMillisecond)
				->Iterations(1)
				->UseRealTime();
		}
	}
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
