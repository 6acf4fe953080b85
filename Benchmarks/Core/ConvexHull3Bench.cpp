/*
 * Times 3D convex hull construction on a point cloud that is generated once, before the timed
 * loop, so making the points stays out of the measurement. The range argument gives the point
 * count, while the three wrappers choose the cloud's shape and the limit on hull points. Each
 * iteration solves on a fresh hull object, and the last one's triangle count is reported beside
 * the throughput.
 */
#include "CompGeom/ConvexHull3.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace UE::Geometry;

namespace
{
	// Seeded clouds: a filled cube (few hull points) and a sphere surface (every point on the hull).
	std::vector<FVector3d> MakeCloud(int32 Count, bool bSphere)
	{
		std::mt19937 Rng(1234);
		std::uniform_real_distribution<double> Unit(-1.0, 1.0);
		std::normal_distribution<double> Normal(0.0, 1.0);
		std::vector<FVector3d> Points;
		Points.reserve(size_t(Count));
		// Runs on the size rather than an index because the sphere branch may reject a draw and
		// must then try again.
		while (int32(Points.size()) < Count)
		{
			if (bSphere)
			{
				const FVector3d P(Normal(Rng), Normal(Rng), Normal(Rng));
				const double Len = P.Size();
				// A near-zero draw has no reliable direction to normalise. Otherwise (0, 3, 4) has
				// length 5 and becomes (0, 0.6, 0.8).
				if (Len > 1e-6)
				{
					Points.push_back(P / Len);
				}
			}
			else
			{
				Points.emplace_back(Unit(Rng), Unit(Rng), Unit(Rng));
			}
		}
		return Points;
	}

	void RunHull(benchmark::State& State, bool bSphere, int32 Limit)
	{
		const std::vector<FVector3d> Points = MakeCloud(int32(State.range(0)), bSphere);
		int64 Triangles = 0;
		for (auto _ : State)
		{
			TConvexHull3<double> Hull;
			Hull.NumHullPointsLimit = Limit;
			const bool bOk = Hull.Solve(int32(Points.size()), [&Points](int32 Index)
				{ return Points[size_t(Index)]; });
			benchmark::DoNotOptimize(bOk);
			Triangles = Hull.GetTriangles().Num();
		}
		State.counters["triangles"] = double(Triangles);
		State.SetItemsProcessed(int64(State.iterations()) * State.range(0));
	}
}

static void BM_ConvexHull3_Cube(benchmark::State& State) { RunHull(State, false, -1); }
static void BM_ConvexHull3_Sphere(benchmark::State& State) { RunHull(State, true, -1); }
static void BM_ConvexHull3_SphereLimit64(benchmark::State& State) { RunHull(State, true, 64); }

BENCHMARK(BM_ConvexHull3_Cube)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvexHull3_Sphere)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvexHull3_SphereLimit64)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
