// Kernel timings: fast and exact hulls of large clouds and of a scanned
// surface's points, the sampled surface
// distance of two 2,000-sample models, and the triangle hierarchy of a
// 100,000-triangle mesh with the full self-intersection query.

#include "bvh.h"
#include "clip.h"
#include "cost.h"
#include "model_obj.h"
#include "ZMCoACDBenchKit.h"
#include "../CoACDMeshes/ZMMeshGenerators.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Uniform in [-1, 1).
double Uniform(uint64_t& State)
{
	return 2.0 * ZMCoACDBench::Unit(State) - 1.0;
}

// Uniform points in the unit ball.
coacd::Model BallCloud(size_t Count)
{
	uint64_t State = 12345;
	std::vector<coacd::vec3d> Points;
	Points.reserve(Count);
	while (Points.size() < Count)
	{
		const coacd::vec3d P = {Uniform(State), Uniform(State), Uniform(State)};
		if (coacd::Dot(P, P) <= 1.0)
		{
			Points.push_back(P);
		}
	}
	coacd::Model M;
	M.Load(Points, {});
	return M;
}

using ZMCoACDBench::Torus;

void BM_FastHull(benchmark::State& State)
{
	coacd::Model Cloud = BallCloud(static_cast<size_t>(State.range(0)));
	for (auto _ : State)
	{
		coacd::Model Hull;
		Cloud.ComputeAPX(Hull, "ch", false);
		benchmark::DoNotOptimize(Hull.triangles.data());
	}
}
BENCHMARK(BM_FastHull)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The points of a scanned-looking surface, as the search's parts have them:
// nearly all of them close to the hull, many on it.
void BM_FastHullScanSurface(benchmark::State& State)
{
	const zm_mesh_bench::FGeneratedMesh Knot = zm_mesh_bench::MakeNoisyKnot("knot", 500, 50, 0.45, 0.02);
	coacd::Model Cloud;
	Cloud.Load({Knot.Points.begin(), Knot.Points.end()}, {});
	for (auto _ : State)
	{
		coacd::Model Hull;
		Cloud.ComputeAPX(Hull, "ch", false);
		benchmark::DoNotOptimize(Hull.triangles.data());
	}
}
BENCHMARK(BM_FastHullScanSurface)->Unit(benchmark::kMillisecond);

// The search's own calls: the pieces of the scanned knot after three rounds
// of halving along each piece's longest axis (14 pieces, from 12,500 points
// down to about 1,500), each hulled once per iteration, caps included.
void BM_FastHullSearchParts(benchmark::State& State)
{
	const zm_mesh_bench::FGeneratedMesh Knot = zm_mesh_bench::MakeNoisyKnot("knot", 500, 50, 0.45, 0.02);
	coacd::Model Whole;
	Whole.Load({Knot.Points.begin(), Knot.Points.end()}, {Knot.Triangles.begin(), Knot.Triangles.end()});
	Whole.Normalize();
	std::vector<coacd::Model> Round = {Whole};
	std::vector<coacd::Model> Parts;
	for (int Depth = 0; Depth < 3; ++Depth)
	{
		std::vector<coacd::Model> Next;
		for (const coacd::Model& Piece : Round)
		{
			double Lo[3] = {1e30, 1e30, 1e30};
			double Hi[3] = {-1e30, -1e30, -1e30};
			for (const coacd::vec3d& P : Piece.points)
			{
				for (int A = 0; A < 3; ++A)
				{
					Lo[A] = std::min(Lo[A], P[A]);
					Hi[A] = std::max(Hi[A], P[A]);
				}
			}
			int Axis = 0;
			for (int A = 1; A < 3; ++A)
			{
				Axis = Hi[A] - Lo[A] > Hi[Axis] - Lo[Axis] ? A : Axis;
			}
			coacd::Plane Cut(Axis == 0 ? 1.0 : 0.0, Axis == 1 ? 1.0 : 0.0, Axis == 2 ? 1.0 : 0.0, -0.5 * (Lo[Axis] + Hi[Axis]));
			coacd::Model Positive;
			coacd::Model Negative;
			double CutArea = 0.0;
			if (coacd::Clip(Piece, Positive, Negative, Cut, CutArea))
			{
				Next.push_back(std::move(Positive));
				Next.push_back(std::move(Negative));
			}
		}
		Parts.insert(Parts.end(), Next.begin(), Next.end());
		Round = std::move(Next);
	}
	size_t Points = 0;
	for (const coacd::Model& Piece : Parts)
	{
		Points += Piece.points.size();
	}
	for (auto _ : State)
	{
		for (coacd::Model& Piece : Parts)
		{
			coacd::Model Hull;
			Piece.ComputeAPX(Hull, "ch", false);
			benchmark::DoNotOptimize(Hull.triangles.data());
		}
	}
	State.counters["parts"] = static_cast<double>(Parts.size());
	State.counters["points"] = static_cast<double>(Points);
}
BENCHMARK(BM_FastHullSearchParts)->Unit(benchmark::kMillisecond);

void BM_ExactHull(benchmark::State& State)
{
	coacd::Model Cloud = BallCloud(static_cast<size_t>(State.range(0)));
	for (auto _ : State)
	{
		coacd::Model Hull;
		Cloud.ComputeAPX(Hull, "ch", true);
		benchmark::DoNotOptimize(Hull.triangles.data());
	}
}
BENCHMARK(BM_ExactHull)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ComputeHb(benchmark::State& State)
{
	// Area 1 each, so resolution 2000 draws 2,000 samples per model.
	const double r = 0.05;
	const double R = 1.0 / (4.0 * M_PI * M_PI * r);
	coacd::Model A = Torus(64, 32, R, r, {0.0, 0.0, 0.0});
	coacd::Model B = Torus(64, 32, R, r, {0.01, 0.02, 0.0});
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(coacd::ComputeHb(A, B, 2000, 1234));
	}
}
BENCHMARK(BM_ComputeHb)->Unit(benchmark::kMillisecond);

void BM_BVHBuild(benchmark::State& State)
{
	const coacd::Model Mesh = Torus(250, 200, 1.0, 0.3, {0.0, 0.0, 0.0});
	for (auto _ : State)
	{
		coacd::BVH Tree(Mesh);
		benchmark::DoNotOptimize(Tree.nodes.data());
	}
	State.counters["Triangles"] = static_cast<double>(Mesh.triangles.size());
}
BENCHMARK(BM_BVHBuild)->Unit(benchmark::kMillisecond);

void BM_BVHSelfIntersection(benchmark::State& State)
{
	const coacd::Model Mesh = Torus(250, 200, 1.0, 0.3, {0.0, 0.0, 0.0});
	coacd::BVH Tree(Mesh);
	for (auto _ : State)
	{
		int Hits = 0;
		for (const coacd::vec3i& T : Mesh.triangles)
		{
			Hits += Tree.IntersectBVH(T, Tree.rootIndex) ? 1 : 0;
		}
		benchmark::DoNotOptimize(Hits);
	}
	State.counters["Triangles"] = static_cast<double>(Mesh.triangles.size());
}
BENCHMARK(BM_BVHSelfIntersection)->Unit(benchmark::kMillisecond);
}
