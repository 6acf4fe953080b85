// Wall time of the painted-region closing and of the paint coverage pass, with what they cover.

#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMPaintCoverage.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Decomposition/ZMPaintedRegion.h"
#include "Decomposition/ZMPaintedRegionMarching.h"
#include "ZMTestMeshes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
	const FZMMeshData& Torus100k()
	{
		// 2 * 250 * 200 = 100,000 triangles, 100 cm across.
		static const FZMMeshData Mesh = ZMTestMeshes::MakeTorus(40.0, 10.0, 250, 200);
		return Mesh;
	}

	FZMMeshData SharedMesh(const char* Name)
	{
		FZMMeshData Mesh;
		ZMTestMeshes::ReadOff(std::string(ZM_MESH_DIR) + "/" + Name, Mesh);
		return Mesh;
	}

	// The triangles whose centroid lies above the plane through the box centre along Axis, as a painted patch.
	TArray<int32> UpperHalf(const FZMMeshData& Mesh, int32 Axis)
	{
		const FBox Bounds = ZMPaintMesh::VertexBounds(Mesh);
		const double Middle = 0.5 * (Bounds.Min[Axis] + Bounds.Max[Axis]);
		TArray<int32> Painted;
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			const FIntVector& Tri = Mesh.Triangles[T];
			if ((Mesh.Vertices[Tri.X][Axis] + Mesh.Vertices[Tri.Y][Axis] + Mesh.Vertices[Tri.Z][Axis]) / 3.0 > Middle)
			{
				Painted.Add(T);
			}
		}
		return Painted;
	}

	FZMMeshData WithFin(const char* Name) { return ZMTestMeshes::AtGameSizeWithFin(SharedMesh(Name)); }

	void RunBuildSolid(benchmark::State& State, const FZMMeshData& Source, const TArray<int32>& Painted)
	{
		FZMMeshData Patch;
		FString Error;
		if (Source.Triangles.IsEmpty() || !Source.ExtractSubset(Painted, Patch, Error))
		{
			State.SkipWithError("mesh not available");
			return;
		}
		double Uncovered = 1.0;
		int32 SolidTriangles = 0;
		for (auto _ : State)
		{
			FZMMeshData Solid;
			const bool bOk = FZMPaintedRegion::BuildSolid(Source, Patch, FZMCancelToken(), Solid, Uncovered, Error);
			benchmark::DoNotOptimize(bOk);
			SolidTriangles = Solid.Triangles.Num();
		}
		State.counters["source_tris"] = Source.Triangles.Num();
		State.counters["patch_tris"] = Patch.Triangles.Num();
		State.counters["solid_tris"] = SolidTriangles;
		State.counters["uncovered"] = Uncovered;
	}
}

// One marching pass at the finest cell over a closed 100,000-triangle torus painted whole.
static void BM_MarchFinestPass100k(benchmark::State& State)
{
	const FZMMeshData& Source = Torus100k();
	ZMPaintMesh::FTrees Trees(Source);
	Trees.BuildWinding();
	// The closed patch must read +1 inside: its triangles face inward.
	FZMMeshData Closed = Source;
	FZMDecomposition::OrientComponentsOutward(Closed);
	ZMTestMeshes::FlipWinding(Closed);
	ZMPaintMesh::FTrees ClosedTrees(Closed);
	ClosedTrees.BuildWinding();
	ZMPaintedRegionDetail::FZMPaintField Field;
	Field.ClosedWinding = &ClosedTrees;
	Field.SourceWinding = &Trees;
	const FBox Bounds = ZMPaintMesh::VertexBounds(Closed);
	const double Cell = 0.53 * FMath::Max(FMath::Sqrt(ZMPaintMesh::TotalArea(Closed) / 2500.0), (Bounds.Max - Bounds.Min).GetMax() / 256.0);
	int32 SolidTriangles = 0;
	for (auto _ : State)
	{
		FZMMeshData Solid;
		benchmark::DoNotOptimize(ZMPaintedRegionDetail::MarchSolid(Closed, Field, Cell, FZMCancelToken(), Solid));
		SolidTriangles = Solid.Triangles.Num();
	}
	State.counters["cell"] = Cell;
	State.counters["solid_tris"] = SolidTriangles;
}
BENCHMARK(BM_MarchFinestPass100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The painted-region solid of the upper half of a 100,000-triangle torus (the aim: under 2 s on one core).
static void BM_BuildSolidHalfTorus100k(benchmark::State& State)
{
	RunBuildSolid(State, Torus100k(), UpperHalf(Torus100k(), 2));
}
BENCHMARK(BM_BuildSolidHalfTorus100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole open mushroom closed into a solid.
static void BM_BuildSolidMushroom(benchmark::State& State)
{
	static const FZMMeshData Mushroom = SharedMesh("mushroom.off");
	RunBuildSolid(State, Mushroom, TArray<int32>());
}
BENCHMARK(BM_BuildSolidMushroom)->Unit(benchmark::kMillisecond)->Iterations(1);

// A painted region of the elephant: the triangles of the upper half of its box.
static void BM_BuildSolidElephantRegion(benchmark::State& State)
{
	static const FZMMeshData Elephant = SharedMesh("elephant.off");
	RunBuildSolid(State, Elephant, UpperHalf(Elephant, 1));
}
BENCHMARK(BM_BuildSolidElephantRegion)->Unit(benchmark::kMillisecond)->Iterations(1);

// Thin paint over a 10 m floor of 20,000 triangles, no shapes yet: every slab is the pass's own.
static void BM_ApplyThinPaintOnFloor(benchmark::State& State)
{
	const FZMMeshData Floor = ZMTestMeshes::MakeOpenSheet(1000.0, 100);
	FZMDecompositionSettings Settings;
	Settings.MaxHulls = int32(State.range(0));
	FZMPaintCoverageResult Result;
	for (auto _ : State)
	{
		TArray<FZMShape> Shapes;
		Result = FZMPaintCoverage::Apply(Floor, TArray<int32>(), Settings, FZMCancelToken(), nullptr, Shapes);
		benchmark::DoNotOptimize(Shapes.Num());
	}
	State.counters["added"] = Result.AddedThinElements;
	State.counters["skipped"] = Result.SkippedForBudget;
	State.counters["uncovered_share"] = double(Result.UncoveredTriangles) / double(Floor.Triangles.Num());
}
BENCHMARK(BM_ApplyThinPaintOnFloor)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

// The closing of a whole mesh with a fin, as the driver runs it: the solid keeps to the surface
// within 1 cm (0.5 % of 200 cm), or, with the second argument 0, is left as marched (the coarse
// closing). The refinement's cost is the difference between the two.
static void BM_CloseMeshWithFin(benchmark::State& State, const char* Name)
{
	const FZMMeshData Mesh = WithFin(Name);
	if (Mesh.Triangles.IsEmpty())
	{
		State.SkipWithError("mesh not available");
		return;
	}
	const double Follow = State.range(0) != 0 ? 1.0 : 0.0;
	double Uncovered = 1.0;
	int32 SolidTriangles = 0;
	for (auto _ : State)
	{
		FZMMeshData Solid;
		FZMMeshData Marched;
		FString Error;
		benchmark::DoNotOptimize(FZMPaintedRegion::BuildSolid(Mesh, Mesh, FZMCancelToken(), Solid, Uncovered, Error, Follow, &Marched));
		SolidTriangles = Solid.Triangles.Num();
	}
	State.counters["solid_tris"] = SolidTriangles;
}
BENCHMARK_CAPTURE(BM_CloseMeshWithFin, pinion, "pinion.off")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseMeshWithFin, rotor, "rotor.off")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseMeshWithFin, mushroom, "mushroom.off")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseMeshWithFin, anchor, "anchor.off")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseMeshWithFin, cow, "cow.off")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseMeshWithFin, knot2, "knot2.off")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseMeshWithFin, spool, "spool.off")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The winding number where a march reads it: near the surface, where the tree sums most triangles
// exactly. Points lie a quarter of the mesh's mean edge off every triangle's centroid, alternately
// in front and behind.
static void BM_WindingNearSurface(benchmark::State& State, const char* Name)
{
	const FZMMeshData Mesh = WithFin(Name);
	if (Mesh.Triangles.IsEmpty())
	{
		State.SkipWithError("mesh not available");
		return;
	}
	ZMPaintMesh::FTrees Trees(Mesh);
	Trees.BuildWinding();
	double EdgeSum = 0.0;
	for (const FIntVector& Tri : Mesh.Triangles)
	{
		EdgeSum += (Mesh.Vertices[Tri.Y] - Mesh.Vertices[Tri.X]).Size();
	}
	const double Offset = 0.25 * EdgeSum / Mesh.Triangles.Num();
	TArray<FVector> Points;
	for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
	{
		const FIntVector& Tri = Mesh.Triangles[T];
		const FVector& A = Mesh.Vertices[Tri.X];
		const FVector& B = Mesh.Vertices[Tri.Y];
		const FVector& C = Mesh.Vertices[Tri.Z];
		const double Side = (T % 2) == 0 ? 1.0 : -1.0;
		Points.Add((A + B + C) / 3.0 + ZMPaintMesh::UnitNormal(A, B, C) * (Side * Offset));
	}
	double Inside = 0.0;
	for (auto _ : State)
	{
		Inside = 0.0;
		for (const FVector& P : Points)
		{
			Inside += Trees.IsInside(P) ? 1.0 : 0.0;
		}
		benchmark::DoNotOptimize(Inside);
	}
	State.SetItemsProcessed(State.iterations() * Points.Num());
	State.counters["queries"] = Points.Num();
	State.counters["inside_share"] = Inside / Points.Num();
}
BENCHMARK_CAPTURE(BM_WindingNearSurface, mushroom, "mushroom.off")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindingNearSurface, knot2, "knot2.off")->Unit(benchmark::kMillisecond);
