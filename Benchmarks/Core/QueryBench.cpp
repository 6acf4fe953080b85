// Throughput of the triangle hierarchy's queries and of the quality evaluation.

#include "Geometry/ZMMeshQuery.h"
#include "QA/ZMQuality.h"

#include "ZMTestMeshes.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace
{
	// Bumpy UV sphere of radius about 100 with 2 * Segments * (Rings - 1) triangles.
	FZMMeshData MakeBumpySphere(int32 Rings, int32 Segments)
	{
		// Vertex order is the north pole at 0, then the inner rings one after another, then the
		// south pole. With 201 rings and 250 segments that is 1 + 200 * 250 + 1 = 50,002 vertices.
		FZMMeshData Mesh;
		auto Surface = [](double Phi, double Theta)
		{
			// The radius stays between 97 and 103. The sine term vanishes at both poles, so Theta
			// has no effect there and one vertex per pole is enough.
			const double Radius = 100.0 + 3.0 * FMath::Sin(5.0 * Phi) * FMath::Cos(7.0 * Theta);
			return FVector(Radius * FMath::Sin(Phi) * FMath::Cos(Theta), Radius * FMath::Sin(Phi) * FMath::Sin(Theta), Radius * FMath::Cos(Phi));
		};
		Mesh.Vertices.Add(Surface(0.0, 0.0));
		for (int32 Ring = 1; Ring < Rings; ++Ring)
		{
			for (int32 Segment = 0; Segment < Segments; ++Segment)
			{
				Mesh.Vertices.Add(Surface(UE_DOUBLE_PI * Ring / Rings, 2.0 * UE_DOUBLE_PI * Segment / Segments));
			}
		}
		const int32 South = Mesh.Vertices.Add(Surface(UE_DOUBLE_PI, 0.0));
		// Maps a ring (from 1) and segment to a vertex index. The modulo closes the seam without
		// duplicate vertices: with 250 segments, At(1, 250) is 1, the same as At(1, 0).
		auto At = [Segments](int32 Ring, int32 Segment)
		{ return 1 + (Ring - 1) * Segments + (Segment % Segments); };
		for (int32 Segment = 0; Segment < Segments; ++Segment)
		{
			Mesh.Triangles.Add(FIntVector(0, At(1, Segment), At(1, Segment + 1)));
			// Joins each inner ring to the next with two triangles per segment; the last inner
			// ring is left to the south pole fan below.
			for (int32 Ring = 1; Ring + 1 < Rings; ++Ring)
			{
				Mesh.Triangles.Add(FIntVector(At(Ring, Segment), At(Ring + 1, Segment), At(Ring + 1, Segment + 1)));
				Mesh.Triangles.Add(FIntVector(At(Ring, Segment), At(Ring + 1, Segment + 1), At(Ring, Segment + 1)));
			}
			Mesh.Triangles.Add(FIntVector(At(Rings - 1, Segment), South, At(Rings - 1, Segment + 1)));
		}
		return Mesh;
	}

	const FZMMeshData& LargeMesh()
	{
		// 2 * 250 * 199 + 2 * 250 = 100,000 triangles.
		static const FZMMeshData Mesh = MakeBumpySphere(201, 250);
		return Mesh;
	}

	const FZMMeshQuery& LargeQuery()
	{
		// Built once, on the first call, and then shared. Benchmarks fetch it before their timed
		// loop so that the build is not counted as query time.
		static const FZMMeshQuery Query = []
		{
			FZMMeshQuery Built;
			FString Error;
			Built.Build(LargeMesh(), Error);
			return Built;
		}();
		return Query;
	}

	// Deterministic query points in a cube around the mesh (low-discrepancy, no random source).
	TArray<FVector> QueryPoints(int32 Count, double HalfSize)
	{
		TArray<FVector> Points;
		Points.Reserve(Count);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// The half step keeps the first point off the cube's corner, where index 0 would
			// otherwise land. With it, X is 0.4096 for index 0, which maps to -0.1808 times
			// HalfSize.
			const double I = double(Index) + 0.5;
			const double X = I * 0.8191725133961645 - FMath::FloorToDouble(I * 0.8191725133961645);
			const double Y = I * 0.6710436067037893 - FMath::FloorToDouble(I * 0.6710436067037893);
			const double Z = I * 0.5497004779019703 - FMath::FloorToDouble(I * 0.5497004779019703);
			Points.Add(FVector(2.0 * X - 1.0, 2.0 * Y - 1.0, 2.0 * Z - 1.0) * HalfSize);
		}
		return Points;
	}

}

static void BM_MeshQueryBuild100k(benchmark::State& State)
{
	const FZMMeshData& Mesh = LargeMesh();
	for (auto _ : State)
	{
		FZMMeshQuery Query;
		FString Error;
		benchmark::DoNotOptimize(Query.Build(Mesh, Error));
	}
	State.counters["triangles"] = Mesh.Triangles.Num();
}
BENCHMARK(BM_MeshQueryBuild100k)->Unit(benchmark::kMillisecond);

// Arg 0: points in a shell from 0.95 to 1.05 mesh radii, where surface samples lie.
// Arg 1: points anywhere in a cube of 1.5 radii; those deep inside a closed sphere are
// nearly equidistant from the whole surface and make the walk visit most leaves.
// Arg 2: the shell visited in spatially coherent order.
static void BM_NearestPoint100k(benchmark::State& State)
{
	const FZMMeshQuery& Query = LargeQuery();
	// The count must stay a power of two, because the loop below wraps its index with a mask of
	// 4095.
	TArray<FVector> Points = QueryPoints(4096, 150.0);
	if (State.range(0) == 0)
	{
		for (int32 Index = 0; Index < Points.Num(); ++Index)
		{
			// Only the direction of the cube point is kept. The radius grows with the index, from
			// 95 at 0 through 100 at 2048 to just under 105.
			Points[Index] = Points[Index].GetSafeNormal() * (95.0 + 10.0 * double(Index) / double(Points.Num()));
		}
	}
	else if (State.range(0) == 2)
	{
		// Same shell, visited along a spiral so that consecutive queries are neighbours,
		// as the samples of one shape are.
		for (int32 Index = 0; Index < Points.Num(); ++Index)
		{
			// Half-step offsets keep Z strictly inside -1 to 1, so Rho never reaches zero. Theta
			// advances 0.2 radians a step, about 31 points a turn, while the radius cycles through
			// seven values from 95 to about 103.6.
			const double Z = 1.0 - 2.0 * (double(Index) + 0.5) / double(Points.Num());
			const double Theta = 0.2 * double(Index);
			const double Rho = FMath::Sqrt(1.0 - Z * Z);
			Points[Index] = FVector(Rho * FMath::Cos(Theta), Rho * FMath::Sin(Theta), Z) * (95.0 + 10.0 * double(Index % 7) / 7.0);
		}
	}
	int32 Index = 0;
	for (auto _ : State)
	{
		FVector Nearest;
		int32 Triangle = -1;
		benchmark::DoNotOptimize(Query.NearestPoint(Points[Index], Nearest, Triangle));
		// Wraps without a branch or division inside the timed loop: 4095 + 1 = 4096, and the mask
		// turns that into 0.
		Index = (Index + 1) & 4095;
	}
	State.counters["queries/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NearestPoint100k)->Arg(0)->Arg(1)->Arg(2);

static void BM_Raycast100k(benchmark::State& State)
{
	const FZMMeshQuery& Query = LargeQuery();
	// Rays from a shell outside the mesh towards points inside it; every ray hits.
	const TArray<FVector> Origins = QueryPoints(4096, 1.0);
	// Both sequences give the same directions, so equal indices would aim every ray straight at
	// the centre; the shift of 977 avoids that. The extra points keep the largest index, 4095 +
	// 977 = 5072, in range. Targets lie at most 50 * sqrt(3) = 86.6 from the centre, below the
	// smallest surface radius of 97.
	const TArray<FVector> Targets = QueryPoints(4096 + 977, 50.0);
	int32 Index = 0;
	int64 Hits = 0;
	for (auto _ : State)
	{
		const FVector Origin = Origins[Index].GetSafeNormal() * 300.0;
		FVector Hit;
		int32 Triangle = -1;
		Hits += Query.Raycast(Origin, Targets[Index + 977] - Origin, Hit, Triangle, 1e6) ? 1 : 0;
		Index = (Index + 1) & 4095;
	}
	State.counters["queries/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
	// Reads 1 when every ray hits, so a lower value shows that misses are mixed into the timing.
	State.counters["hit ratio"] = double(Hits) / double(State.iterations());
}
BENCHMARK(BM_Raycast100k);

static void BM_NearestPointSampleMesh(benchmark::State& State)
{
	FZMMeshData Mesh;
	if (!ZMTestMeshes::ReadOff(std::string(ZM_MESH_DIR) + "/fandisk.off", Mesh))
	{
		State.SkipWithError("fandisk.off not available");
		return;
	}
	FZMMeshQuery Query;
	FString Error;
	Query.Build(Mesh, Error);
	FBox Bounds(Mesh.Vertices.GetData(), Mesh.Vertices.Num());
	const TArray<FVector> Unit = QueryPoints(4096, 1.0);
	TArray<FVector> Points;
	for (const FVector& P : Unit)
	{
		// The extent is half the box size, so points fill a box 1.2 times as large about the same
		// centre: a half-width of 10 gives offsets up to 12. Some queries therefore start outside
		// the mesh's bounds.
		Points.Add(Bounds.GetCenter() + P * Bounds.GetExtent() * 1.2);
	}
	int32 Index = 0;
	for (auto _ : State)
	{
		FVector Nearest;
		int32 Triangle = -1;
		benchmark::DoNotOptimize(Query.NearestPoint(Points[Index], Nearest, Triangle));
		Index = (Index + 1) & 4095;
	}
	State.counters["triangles"] = Mesh.Triangles.Num();
	State.counters["queries/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NearestPointSampleMesh);

static void BM_QualityEvaluate32Hulls(benchmark::State& State)
{
	// 2 * 100 * 99 + 2 * 100 = 20,000 triangles.
	const FZMMeshData Mesh = MakeBumpySphere(101, 100);
	// 32 wedge hulls (8 around, 4 bands), each of at most 64 surface points plus the centre.
	TArray<FZMShape> Shapes;
	for (int32 Band = 0; Band < 4; ++Band)
	{
		for (int32 Wedge = 0; Wedge < 8; ++Wedge)
		{
			FZMShape Shape;
			Shape.Type = EZMHullType::Convex;
			Shape.Vertices.Add(FVector(0.0, 0.0, 0.0));
			for (int32 Row = 0; Row < 8; ++Row)
			{
				for (int32 Column = 0; Column < 8; ++Column)
				{
					// Dividing by 7 makes the eight rows reach both edges, so neighbouring wedges
					// meet: band 0 row 7 and band 1 row 0 both give a quarter of pi. At a pole the
					// eight columns fall on practically one point.
					const double Phi = UE_DOUBLE_PI * (Band + Row / 7.0) / 4.0;
					const double Theta = 2.0 * UE_DOUBLE_PI * (Wedge + Column / 7.0) / 8.0;
					Shape.Vertices.Add(FVector(FMath::Sin(Phi) * FMath::Cos(Theta), FMath::Sin(Phi) * FMath::Sin(Theta), FMath::Cos(Phi)) * 100.0);
				}
			}
			Shapes.Add(MoveTemp(Shape));
		}
	}
	FZMQualitySettings Settings;
	Settings.SamplesPerShape = 256;
	Settings.bMeasureMeshDistance = true;
	double MaxError = 0.0;
	for (auto _ : State)
	{
		const FZMQualityResult Result = FZMQuality::Evaluate(Mesh, Shapes, Settings);
		// Overwritten on each pass, so the counter reports the last evaluation. The hull points
		// lie at radius 100 while the mesh varies from 97 to 103, so the shapes do not match the
		// surface exactly.
		MaxError = Result.MaxError;
		benchmark::DoNotOptimize(MaxError);
	}
	State.counters["triangles"] = Mesh.Triangles.Num();
	State.counters["max error"] = MaxError;
}
BENCHMARK(BM_QualityEvaluate32Hulls)->Unit(benchmark::kMillisecond);
