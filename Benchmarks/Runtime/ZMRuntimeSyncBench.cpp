// The synchronous runtime road: GenerateForDynamicMesh on sample meshes, stage by stage
// (snapshot, generation, apply and cook), the cooking of 32 hulls of 64 vertices, and
// 100,000 line traces against a body of 32 cooked hulls.

#include "CoreMinimal.h"
#include "Components/DynamicMeshComponent.h"
#include "Containers/StringConv.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Engine/World.h"
#include "Geometry/ZMMeshData.h"
#include "PhysicsEngine/BodySetup.h"
#include "ZMTestMeshes.h"
#include "ZMRuntimeCollisionLibrary.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
	// The world is a function-local static: the first caller creates it, and the mesh-generation
	// and trace benchmarks then share it. Nothing here destroys it, so each benchmark has to take
	// its own component out again when it ends.
	UWorld* BenchWorld()
	{
		static UWorld* World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("BenchWorld")));
		return World;
	}

	void BM_GenerateForDynamicMesh(benchmark::State& State, const char* File)
	{
		FZMMeshData Source;
		// The file is read before any component exists, so the early return for a missing mesh
		// leaves nothing to unroot or destroy.
		if (!ZMTestMeshes::ReadOff(std::string(ZM_MESH_DIR) + "/" + File, Source))
		{
			State.SkipWithError("sample mesh not found");
			return;
		}
		UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(BenchWorld());
		// Only a raw local pointer refers to the component, which the garbage collector does not
		// see. Rooting keeps it alive until the matching RemoveFromRoot at the end.
		Component->AddToRoot();
		Component->RegisterComponent();
		UE::Geometry::FDynamicMesh3 Mesh;
		for (const FVector& Vertex : Source.Vertices)
		{
			Mesh.AppendVertex(Vertex);
		}
		// Triangles carry the file's vertex indices unchanged. This works because a fresh mesh
		// numbers appended vertices 0, 1, 2 and so on, so all vertices must go in first and in
		// file order.
		for (const FIntVector& Triangle : Source.Triangles)
		{
			Mesh.AppendTriangle(Triangle.X, Triangle.Y, Triangle.Z);
		}
		Component->SetMesh(MoveTemp(Mesh));
		FZMRuntimeSettings Settings;
		Settings.Decomposition = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Draft);
		Settings.TimeBudgetSeconds = 0.0;

		double SnapshotSeconds = 0.0, GenerateSeconds = 0.0, ApplySeconds = 0.0;
		int32 Hulls = 0;
		for (auto _ : State)
		{
			// Four clock readings bound the three stages, so anything added between two of them is
			// charged to that stage. The benchmark's own time covers the whole body.
			const double T0 = FPlatformTime::Seconds();
			FZMMeshData Snapshot;
			FString Error;
			UZMRuntimeCollisionLibrary::Snapshot(Component, Settings, Snapshot, Error);
			const double T1 = FPlatformTime::Seconds();
			FZMCancelToken Token;
			const FZMCollisionResult Result = FZMDecomposition::Generate(Snapshot, TArrayView<const int32>(), Settings.Decomposition, Token, FZMProgressFunction());
			const double T2 = FPlatformTime::Seconds();
			// A failed apply leaves the loop before the sums are touched, so it adds nothing to
			// the stage totals, and the cleanup after the loop still runs.
			if (!UZMRuntimeCollisionLibrary::Apply(Component, Result, Error))
			{
				State.SkipWithError(TCHAR_TO_UTF8(*Error));
				break;
			}
			const double T3 = FPlatformTime::Seconds();
			SnapshotSeconds += T1 - T0;
			GenerateSeconds += T2 - T1;
			ApplySeconds += T3 - T2;
			Hulls = Result.Shapes.Num();
		}
		// The lower bound of 1 prevents a division by zero. With two runs and 0.5 s of snapshots
		// in total, the counter shows 1000 * 0.5 / 2 = 250 ms per run.
		const double Runs = double(FMath::Max<int64>(State.iterations(), 1));
		State.counters["snapshot_ms"] = 1000.0 * SnapshotSeconds / Runs;
		State.counters["generate_ms"] = 1000.0 * GenerateSeconds / Runs;
		State.counters["apply_cook_ms"] = 1000.0 * ApplySeconds / Runs;
		State.counters["hulls"] = Hulls;
		// Counts the triangles read from the file, not those held by the component.
		State.counters["triangles"] = Source.Triangles.Num();
		Component->RemoveFromRoot();
		Component->DestroyComponent();
	}
	BENCHMARK_CAPTURE(BM_GenerateForDynamicMesh, fandisk, "fandisk.off")->Unit(benchmark::kMillisecond)->Iterations(2);
	BENCHMARK_CAPTURE(BM_GenerateForDynamicMesh, spool, "spool.off")->Unit(benchmark::kMillisecond)->Iterations(2);
	BENCHMARK_CAPTURE(BM_GenerateForDynamicMesh, knot1, "knot1.off")->Unit(benchmark::kMillisecond)->Iterations(2);

	/** 32 hulls of 64 points each, scattered over a 400 cm box, from a fixed seed. */
	FKAggregateGeom ThirtyTwoHulls()
	{
		std::mt19937 Random(20261219u);
		std::uniform_real_distribution<double> Unit(-1.0, 1.0);
		FKAggregateGeom Geom;
		for (int32 Hull = 0; Hull < 32; ++Hull)
		{
			FKConvexElem& Element = Geom.ConvexElems.AddDefaulted_GetRef();
			// Centres stay within 150 of the origin on each axis and points lie 40 from their
			// centre, so no coordinate passes 190 and everything fits the box's half-width of 200.
			const FVector Centre(Unit(Random) * 150.0, Unit(Random) * 150.0, Unit(Random) * 150.0);
			for (int32 Point = 0; Point < 64; ++Point)
			{
				// Normalising puts the points on a sphere, where distinct points are all corners
				// of their convex hull, so none is swallowed as an interior point.
				const FVector Direction = FVector(Unit(Random), Unit(Random), Unit(Random)).GetSafeNormal();
				Element.VertexData.Add(Centre + Direction * 40.0);
			}
		}
		return Geom;
	}

	void BM_Cook32Hulls(benchmark::State& State)
	{
		UBodySetup* Setup = NewObject<UBodySetup>();
		Setup->AddToRoot();
		Setup->AggGeom = ThirtyTwoHulls();
		for (auto _ : State)
		{
			// Without this, CreatePhysicsMeshes would find the meshes of the previous pass and
			// have nothing to cook. The cost of discarding them is part of the measured time.
			Setup->InvalidatePhysicsData();
			Setup->CreatePhysicsMeshes();
			// Index 31 is the last hull and depends on ThirtyTwoHulls returning 32 elements;
			// reading it keeps the result in use.
			benchmark::DoNotOptimize(Setup->AggGeom.ConvexElems[31].GetChaosConvexMesh().Get());
		}
		State.SetItemsProcessed(State.iterations() * 32);
		Setup->RemoveFromRoot();
	}
	BENCHMARK(BM_Cook32Hulls)->Unit(benchmark::kMillisecond);

	void BM_Trace100k(benchmark::State& State)
	{
		UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(BenchWorld());
		Component->AddToRoot();
		Component->RegisterComponent();
		Component->SetSimpleCollisionShapes(ThirtyTwoHulls(), true);
		std::mt19937 Random(7u);
		std::uniform_real_distribution<double> Unit(-1.0, 1.0);
		TArray<FVector> Starts, Ends;
		// Rays are prepared outside the timed loop, so only the queries are measured. Each segment
		// is 1,200 long with its midpoint at a random target in the box, and the fixed seed
		// repeats the same rays in each pass.
		for (int32 Ray = 0; Ray < 100000; ++Ray)
		{
			const FVector Direction = FVector(Unit(Random), Unit(Random), Unit(Random)).GetSafeNormal();
			const FVector Target(Unit(Random) * 200.0, Unit(Random) * 200.0, Unit(Random) * 200.0);
			Starts.Add(Target - Direction * 600.0);
			Ends.Add(Target + Direction * 600.0);
		}
		int64 Hits = 0;
		const FCollisionQueryParams Params;
		for (auto _ : State)
		{
			// Resetting here makes the fraction describe the last pass alone: 25,000 hits out of
			// 100,000 rays give 0.25 however many passes ran.
			Hits = 0;
			for (int32 Ray = 0; Ray < Starts.Num(); ++Ray)
			{
				FHitResult Hit;
				Hits += Component->LineTraceComponent(Hit, Starts[Ray], Ends[Ray], Params) ? 1 : 0;
			}
		}
		State.counters["hit_fraction"] = double(Hits) / double(Starts.Num());
		State.SetItemsProcessed(State.iterations() * Starts.Num());
		Component->RemoveFromRoot();
		Component->DestroyComponent();
	}
	BENCHMARK(BM_Trace100k)->Unit(benchmark::kMillisecond);
}
