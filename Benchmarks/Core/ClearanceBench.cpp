// Throughput of the fast winding number against the exact solid-angle sum, and the cost of
// building a walkable clearance at the largest sample budget.

#include "Decomposition/ZMDecomposition.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "QA/ZMNavigationClearance.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
	using namespace UE::Geometry;

	// Bumpy closed UV sphere of radius about 100 with 2 * Segments * (Rings - 1) triangles.
	std::unique_ptr<FDynamicMesh3> MakeWindingMesh(int32 Rings, int32 Segments)
	{
		auto Mesh = std::make_unique<FDynamicMesh3>();
		auto Surface = [](double Phi, double Theta)
		{
			// The bumps move the radius between 97 and 103. They vanish at both poles, where one
			// vertex has to serve every segment.
			const double Radius = 100.0 + 3.0 * FMath::Sin(5.0 * Phi) * FMath::Cos(7.0 * Theta);
			return FVector3d(Radius * FMath::Sin(Phi) * FMath::Cos(Theta), Radius * FMath::Sin(Phi) * FMath::Sin(Theta), Radius * FMath::Cos(Phi));
		};
		// The north pole must be appended first: it takes ID 0, the rings follow from ID 1, and
		// the formula in At relies on that layout.
		const int32 North = Mesh->AppendVertex(Surface(0.0, 0.0));
		for (int32 Ring = 1; Ring < Rings; ++Ring)
		{
			for (int32 Segment = 0; Segment < Segments; ++Segment)
			{
				Mesh->AppendVertex(Surface(UE_DOUBLE_PI * Ring / Rings, 2.0 * UE_DOUBLE_PI * Segment / Segments));
			}
		}
		const int32 South = Mesh->AppendVertex(Surface(UE_DOUBLE_PI, 0.0));
		// The remainder closes each ring: with 200 segments, At(1, 200) is 1 again, while At(2, 0)
		// is 201.
		auto At = [Segments](int32 Ring, int32 Segment)
		{ return 1 + (Ring - 1) * Segments + (Segment % Segments); };
		for (int32 Segment = 0; Segment < Segments; ++Segment)
		{
			Mesh->AppendTriangle(North, At(1, Segment), At(1, Segment + 1));
			for (int32 Ring = 1; Ring + 1 < Rings; ++Ring)
			{
				Mesh->AppendTriangle(At(Ring, Segment), At(Ring + 1, Segment), At(Ring + 1, Segment + 1));
				Mesh->AppendTriangle(At(Ring, Segment), At(Ring + 1, Segment + 1), At(Ring, Segment + 1));
			}
			// The segment order is reversed against the north cap so that these triangles face
			// outward as well.
			Mesh->AppendTriangle(South, At(Rings - 1, Segment + 1), At(Rings - 1, Segment));
		}
		return Mesh;
	}

	// Fixed query points inside, near and outside the sphere.
	TArray<FVector3d> QueryPoints()
	{
		TArray<FVector3d> Points;
		for (int32 I = 0; I < 1024; ++I)
		{
			const double T = double(I) / 1024.0;
			// The radii run from 10 to just under 190, on both sides of the surface near 100.
			// Everything derives from I, so each benchmark asks about the same points.
			const double Radius = 10.0 + 180.0 * FMath::Fmod(T * 0.6180339887498949 * 37.0, 1.0);
			const double Phi = UE_DOUBLE_PI * FMath::Fmod(T * 7.0 + 0.1, 1.0);
			const double Theta = 2.0 * UE_DOUBLE_PI * T;
			Points.Add(FVector3d(Radius * FMath::Sin(Phi) * FMath::Cos(Theta), Radius * FMath::Sin(Phi) * FMath::Sin(Theta), Radius * FMath::Cos(Phi)));
		}
		return Points;
	}

	// Members are initialised in declaration order, and Tree takes a pointer to Mesh and Winding
	// one to Tree, so the order must stay. 251 rings of 200 segments make 100,000 triangles.
	struct FWindingFixture
	{
		std::unique_ptr<FDynamicMesh3> Mesh = MakeWindingMesh(251, 200);
		std::unique_ptr<TMeshAABBTree3<FDynamicMesh3>> Tree = std::make_unique<TMeshAABBTree3<FDynamicMesh3>>(Mesh.get());
		std::unique_ptr<TFastWindingTree<FDynamicMesh3>> Winding = std::make_unique<TFastWindingTree<FDynamicMesh3>>(Tree.get());
		TArray<FVector3d> Points = QueryPoints();
	};

	// Built on the first call and then shared. The benchmarks fetch it before their timing loops,
	// so its construction is not measured.
	FWindingFixture& WindingFixture()
	{
		static FWindingFixture Fixture;
		return Fixture;
	}

	void BM_FastWindingNumber(benchmark::State& State)
	{
		FWindingFixture& Fixture = WindingFixture();
		int32 Next = 0;
		for (auto _ : State)
		{
			// One query per iteration, as in BM_ExactWindingSum, which makes the two times
			// directly comparable. DoNotOptimize keeps the compiler from dropping the unused
			// result.
			benchmark::DoNotOptimize(Fixture.Winding->FastWindingNumber(Fixture.Points[Next]));
			Next = (Next + 1) % Fixture.Points.Num();
		}
		State.SetItemsProcessed(State.iterations());
		State.counters["Triangles"] = Fixture.Mesh->TriangleCount();
	}
	BENCHMARK(BM_FastWindingNumber)->Unit(benchmark::kMicrosecond);

	void BM_ExactWindingSum(benchmark::State& State)
	{
		FWindingFixture& Fixture = WindingFixture();
		const FDynamicMesh3& Mesh = *Fixture.Mesh;
		int32 Next = 0;
		for (auto _ : State)
		{
			double Sum = 0.0;
			// The loop needs no validity check on the IDs because the mesh was only ever appended
			// to, so they have no gaps.
			for (int32 Tid = 0; Tid < Mesh.MaxTriangleID(); ++Tid)
			{
				FVector3d A, B, C;
				Mesh.GetTriVertices(Tid, A, B, C);
				Sum += MeshSpatial::TriangleWindingNumber(Fixture.Points[Next], A, B, C);
			}
			benchmark::DoNotOptimize(Sum);
			Next = (Next + 1) % Fixture.Points.Num();
		}
		State.SetItemsProcessed(State.iterations());
		State.counters["Triangles"] = Mesh.TriangleCount();
	}
	BENCHMARK(BM_ExactWindingSum)->Unit(benchmark::kMicrosecond);

	void BM_FastWindingBuild(benchmark::State& State)
	{
		FWindingFixture& Fixture = WindingFixture();
		for (auto _ : State)
		{
			// Both trees are constructed inside the loop, so the time covers their building and
			// destruction plus a single query at the origin.
			TMeshAABBTree3<FDynamicMesh3> Tree(Fixture.Mesh.get());
			TFastWindingTree<FDynamicMesh3> Winding(&Tree);
			benchmark::DoNotOptimize(Winding.FastWindingNumber(FVector3d(0, 0, 0)));
		}
	}
	BENCHMARK(BM_FastWindingBuild)->Unit(benchmark::kMillisecond);

	// A rolling terrain (open, walkable almost everywhere) with closed crates and a few
	// overhanging slabs on it: about 50,000 triangles.
	FZMMeshData MakeLevel()
	{
		FZMMeshData Mesh;
		const int32 Cells = 150;
		const double Size = 4000.0;
		// Lays out 151 x 151 vertices row by row, so the vertex one row further on is Cells + 1
		// indices away.
		for (int32 Y = 0; Y <= Cells; ++Y)
		{
			for (int32 X = 0; X <= Cells; ++X)
			{
				const double PX = Size * X / Cells;
				const double PY = Size * Y / Cells;
				Mesh.Vertices.Add(FVector(PX, PY, 60.0 * FMath::Sin(PX * 0.003) * FMath::Cos(PY * 0.0025)));
			}
		}
		for (int32 Y = 0; Y < Cells; ++Y)
		{
			for (int32 X = 0; X < Cells; ++X)
			{
				const int32 A = Y * (Cells + 1) + X;
				// Cell 0 gives (0, 1, 152) and (0, 152, 151); both have (b - a) x (c - a) pointing
				// up. The 150 x 150 cells make 45,000 triangles.
				Mesh.Triangles.Add(FIntVector(A, A + 1, A + Cells + 2));
				Mesh.Triangles.Add(FIntVector(A, A + Cells + 2, A + Cells + 1));
			}
		}
		auto AddBox = [&Mesh](const FVector& Min, const FVector& Max)
		{
			const int32 Base = Mesh.Vertices.Num();
			for (int32 I = 0; I < 8; ++I)
			{
				Mesh.Vertices.Add(FVector((I & 1) ? Max.X : Min.X, (I & 2) ? Max.Y : Min.Y, (I & 4) ? Max.Z : Min.Z));
			}
			// Each row walks one face so that its normal points out of the box; reordering a row
			// could flip that face.
			const int32 Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
			for (const auto& Q : Quads)
			{
				Mesh.Triangles.Add(FIntVector(Base + Q[0], Base + Q[1], Base + Q[2]));
				Mesh.Triangles.Add(FIntVector(Base + Q[0], Base + Q[2], Base + Q[3]));
			}
		};
		for (int32 I = 0; I < 400; ++I)
		{
			// The fractional parts scatter the boxes repeatably between 100 and 3900, so with
			// their width of 60 they stay within the 4000-wide terrain.
			const double X = 100.0 + 3800.0 * FMath::Fmod(I * 0.6180339887498949, 1.0);
			const double Y = 100.0 + 3800.0 * FMath::Fmod(I * 0.7548776662466927, 1.0);
			const double Height = 40.0 + 10.0 * (I % 17);
			// The terrain never drops below -60, so a base at -80 is buried everywhere. Tops range
			// from 40 to 200 in steps of 10. The 400 boxes add 4,800 triangles.
			AddBox(FVector(X, Y, -80.0), FVector(X + 60.0, Y + 60.0, Height));
		}
		return Mesh;
	}

	void BM_ClearanceBuildMaxSamples(benchmark::State& State)
	{
		const FZMMeshData Level = MakeLevel();
		FZMDecompositionSettings Settings;
		Settings.bProtectWalkableClearance = true;
		Settings.WalkableMaxSamples = 262144;
		const FZMCancelToken Token;
		int64 Samples = 0;
		for (auto _ : State)
		{
			FZMNavigationClearance Clearance;
			FString Error;
			if (!Clearance.Build(Level, Settings, Token, Error))
			{
				// After SkipWithError the loop must be left by hand, hence the break.
				State.SkipWithError(*Error);
				break;
			}
			// The count is copied out because Clearance is destroyed at the end of each pass.
			Samples = Clearance.Samples.Num();
		}
		State.counters["Triangles"] = Level.Triangles.Num();
		State.counters["AcceptedSamples"] = double(Samples);
	}
	// Fixed to one iteration, so the reported time is that of a single build.
	BENCHMARK(BM_ClearanceBuildMaxSamples)->Unit(benchmark::kMillisecond)->Iterations(1);
}
