#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"
#include "Geometry/ZMMeshPreprocessor.h"
#include "ZMTestMeshes.h"

#include <benchmark/benchmark.h>

namespace
{
	// A closed box whose faces are each cut into N x N quads, as a triangle soup (three vertices of
	// its own per triangle). Corner copies are jittered well inside the weld tolerance so the weld
	// compares real distances. 12 N^2 triangles: N = 289 gives 1,002,252.
	FZMMeshData BuildSoupBox(int32 N)
	{
		FZMMeshData Mesh;
		Mesh.Vertices.Reserve(36 * N * N);
		Mesh.Triangles.Reserve(12 * N * N);
		uint32 Jitter = 12345u;
		auto Add = [&](const FVector& P)
		{
			// Fixed linear congruential sequence: offsets below 1e-6 on each axis.
			FVector Offset;
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				Jitter = Jitter * 1664525u + 1013904223u;
				Offset[Axis] = (double(Jitter >> 8) / double(1u << 24) - 0.5) * 1e-6;
			}
			return Mesh.Vertices.Add(P + Offset);
		};
		// Each face: origin, two edge vectors whose cross product points out.
		const FVector Faces[6][3] = {
			{FVector(0, 0, 0), FVector(0, 1, 0), FVector(1, 0, 0)},
			{FVector(0, 0, 1), FVector(1, 0, 0), FVector(0, 1, 0)},
			{FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 0, 1)},
			{FVector(0, 1, 0), FVector(0, 0, 1), FVector(1, 0, 0)},
			{FVector(0, 0, 0), FVector(0, 0, 1), FVector(0, 1, 0)},
			{FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)},
		};
		const double Step = 1.0 / double(N);
		for (const auto& Face : Faces)
		{
			for (int32 I = 0; I < N; ++I)
			{
				for (int32 J = 0; J < N; ++J)
				{
					const FVector P00 = Face[0] + Face[1] * (I * Step) + Face[2] * (J * Step);
					const FVector P10 = Face[0] + Face[1] * ((I + 1) * Step) + Face[2] * (J * Step);
					const FVector P01 = Face[0] + Face[1] * (I * Step) + Face[2] * ((J + 1) * Step);
					const FVector P11 = Face[0] + Face[1] * ((I + 1) * Step) + Face[2] * ((J + 1) * Step);
					const int32 A = Add(P00);
					const int32 B = Add(P10);
					const int32 C = Add(P11);
					Mesh.Triangles.Add(FIntVector(A, B, C));
					const int32 D = Add(P00);
					const int32 E = Add(P11);
					const int32 F = Add(P01);
					Mesh.Triangles.Add(FIntVector(D, E, F));
				}
			}
		}
		return Mesh;
	}

	void BM_ProcessWeldedSoup(benchmark::State& State)
	{
		static const FZMMeshData Soup = BuildSoupBox(289);
		FZMMeshPreprocessSettings Settings;
		Settings.WeldTolerance = 1e-5;
		Settings.MinTriangleArea = 1e-10;
		Settings.MaxCapLoopEdges = 128;
		Settings.bRepairTopology = State.range(0) != 0;
		Settings.bCapBoundaryLoops = State.range(0) != 0;
		for (auto _ : State)
		{
			FZMMeshData Out;
			FZMMeshPreprocessReport Report;
			const bool bOk = FZMMeshPreprocessor::Process(Soup, Out, Report, Settings);
			if (!bOk || Report.OpenBoundaryEdges != 0)
			{
				State.SkipWithError(*Report.Error);
				break;
			}
			benchmark::DoNotOptimize(Out.Vertices.GetData());
		}
		State.counters["triangles"] = double(Soup.Triangles.Num());
	}
	// Argument: repair and capping on (1) or off (0).
	BENCHMARK(BM_ProcessWeldedSoup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

	// 1,000 unit cubes on a 10 x 10 x 10 lattice, every third one wound inward.
	void BM_OrientThousandComponents(benchmark::State& State)
	{
		FZMMeshData Source;
		for (int32 Cube = 0; Cube < 1000; ++Cube)
		{
			const FVector Origin(2.0 * (Cube % 10), 2.0 * ((Cube / 10) % 10), 2.0 * (Cube / 100));
			FZMMeshData Box = ZMTestMeshes::MakeBox(Origin, Origin + FVector(1.0));
			if (Cube % 3 == 0)
			{
				ZMTestMeshes::FlipWinding(Box);
			}
			ZMTestMeshes::AppendMesh(Source, Box);
		}
		for (auto _ : State)
		{
			State.PauseTiming();
			FZMMeshData Mesh = Source;
			State.ResumeTiming();
			FZMMeshComponents Components;
			FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr);
			benchmark::DoNotOptimize(Components.Flipped.GetData());
		}
	}
	BENCHMARK(BM_OrientThousandComponents)->Unit(benchmark::kMillisecond);

	// 300,000 triangles around one vertex, in State.range(0) separate fans of equal length (a
	// single fan, or 150,000 wedges of two triangles).
	void BM_SplitFansAtOneVertex(benchmark::State& State)
	{
		const int32 Triangles = 300000;
		const int32 Fans = int32(State.range(0));
		const int32 PerFan = Triangles / Fans;
		FZMMeshData Source;
		Source.Vertices.Add(FVector(0.0));
		for (int32 Fan = 0; Fan < Fans; ++Fan)
		{
			int32 Prev = Source.Vertices.Add(FVector(double(Fan), 1.0, 0.0));
			for (int32 T = 0; T < PerFan; ++T)
			{
				const int32 Cur = Source.Vertices.Add(FVector(double(Fan), 1.0, double(T + 1)));
				Source.Triangles.Add(FIntVector(0, Prev, Cur));
				Prev = Cur;
			}
		}
		for (auto _ : State)
		{
			State.PauseTiming();
			FZMMeshData Mesh = Source;
			State.ResumeTiming();
			benchmark::DoNotOptimize(ZMMeshRepair::SplitFanVertices(Mesh));
		}
	}
	BENCHMARK(BM_SplitFansAtOneVertex)->Arg(1)->Arg(150000)->Unit(benchmark::kMillisecond);
}
