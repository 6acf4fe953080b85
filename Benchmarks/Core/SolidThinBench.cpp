// Wall time of thinning a closed solid before the backend sees it, with the triangles it keeps.

#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMSolidSimplify.h"
#include "ZMTestMeshes.h"

#include <benchmark/benchmark.h>

namespace
{
	void RunThin(benchmark::State& State, const FZMMeshData& Solid, double MaxError)
	{
		int32 Kept = 0;
		for (auto _ : State)
		{
			FZMMeshData Thin;
			benchmark::DoNotOptimize(ZMSolidSimplify::Simplify(Solid, MaxError, FZMCancelToken(), Thin));
			Kept = Thin.Triangles.Num();
		}
		State.counters["in_tris"] = Solid.Triangles.Num();
		State.counters["out_tris"] = Kept;
	}
}

// A 2 m box split into 64 x 64 squares a face (49,152 triangles), as a march leaves a flat face, at
// the 0.25 cm a 2 m mesh allows.
static void BM_ThinMarchedBox(benchmark::State& State)
{
	static const FZMMeshData Box = ZMTestMeshes::MakeSubdividedBox(FVector(-100.0), FVector(100.0), 64);
	RunThin(State, Box, 0.25);
}
BENCHMARK(BM_ThinMarchedBox)->Unit(benchmark::kMillisecond);

// A 1 m torus of 100,000 triangles: curved everywhere, so the error decides where collapses stop.
static void BM_ThinTorus100k(benchmark::State& State)
{
	static const FZMMeshData Torus = ZMTestMeshes::MakeTorus(40.0, 10.0, 250, 200);
	RunThin(State, Torus, 0.25);
}
BENCHMARK(BM_ThinTorus100k)->Unit(benchmark::kMillisecond);
