// Kernel timings: fast and exact hulls of large clouds, the sampled surface
// distance of two 2,000-sample models, and the triangle hierarchy of a
// 100,000-triangle mesh with the full self-intersection query.

#include "bvh.h"
#include "cost.h"
#include "model_obj.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
uint64_t SplitMix(uint64_t& State)
{
	uint64_t z = (State += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

double Uniform(uint64_t& State)
{
	return static_cast<double>(SplitMix(State) >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0;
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

// Closed torus of 2 x Rings x Sides outward triangles.
coacd::Model Torus(int Rings, int Sides, double R, double r, const coacd::vec3d& Offset)
{
	std::vector<coacd::vec3d> Points;
	std::vector<coacd::vec3i> Triangles;
	for (int i = 0; i < Rings; ++i)
	{
		const double u = 2.0 * M_PI * i / Rings;
		for (int j = 0; j < Sides; ++j)
		{
			const double v = 2.0 * M_PI * j / Sides;
			Points.push_back({(R + r * std::cos(v)) * std::cos(u) + Offset[0], (R + r * std::cos(v)) * std::sin(u) + Offset[1], r * std::sin(v) + Offset[2]});
		}
	}
	for (int i = 0; i < Rings; ++i)
	{
		for (int j = 0; j < Sides; ++j)
		{
			const int32_t a = i * Sides + j;
			const int32_t b = ((i + 1) % Rings) * Sides + j;
			const int32_t c = ((i + 1) % Rings) * Sides + (j + 1) % Sides;
			const int32_t d = i * Sides + (j + 1) % Sides;
			Triangles.push_back({a, b, c});
			Triangles.push_back({a, c, d});
		}
	}
	coacd::Model M;
	M.Load(Points, Triangles);
	return M;
}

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
