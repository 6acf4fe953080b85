// The manifold check alone, as the engine's entry runs it (on the normalised
// model): on a CAD-meshed drilled block (upright and tilted), on a block of
// many holes with long fans across its faces, on the scanned-looking knot,
// on the evenly meshed drilled block and on a 100,000-triangle torus. Each row also says
// how much work the self-intersection query does, per query triangle:
// hierarchy nodes whose box it tests, leaf triangles it reaches, of those
// the ones whose own box meets the query's, and pairs handed to the
// triangle test; and how the tree's leaves came out (the largest leaf, the
// share of triangles in leaves the midpoint split could not divide).

#include "bvh.h"
#include "model_obj.h"
#include "process.h"
#include "shape.h"
#include "ZMCoACDJob.h"
#include "ZMCoACDBenchKit.h"
#include "../CoACDMeshes/ZMMeshGenerators.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{
struct FQueryWork
{
	uint64_t NodeBoxTests = 0;
	uint64_t LeafTriangles = 0;
	uint64_t BoxOverlaps = 0;
	uint64_t PairTests = 0;
};

// Walks the hierarchy as the query does, counting instead of testing; on a
// closed mesh without self-intersection the query reaches all of it.
void CountQuery(coacd::BVH& Tree, const coacd::vec3i& Query, int32_t NodeIndex, FQueryWork& Work)
{
	++Work.NodeBoxTests;
	const coacd::BVHNode& Node = Tree.nodes[static_cast<size_t>(NodeIndex)];
	if (!Tree.IntersectAABB(Query, Node.boundsMin, Node.boundsMax))
	{
		return;
	}
	if (Node.triangleCount == 0)
	{
		CountQuery(Tree, Query, Node.leftChild, Work);
		CountQuery(Tree, Query, Node.rightChild, Work);
		return;
	}
	for (int32_t K = 0; K < Node.triangleCount; ++K)
	{
		++Work.LeafTriangles;
		const coacd::vec3i& Other = Tree.model.triangles[static_cast<size_t>(Node.firstTriangle + K)];
		coacd::vec3d Min = {1e10, 1e10, 1e10};
		coacd::vec3d Max = {-1e10, -1e10, -1e10};
		bool bNeighbour = false;
		for (int b = 0; b < 3; ++b)
		{
			const coacd::vec3d& Q = Tree.model.points[static_cast<size_t>(Other[b])];
			for (int Axis = 0; Axis < 3; ++Axis)
			{
				Min[Axis] = std::min(Min[Axis], Q[Axis]);
				Max[Axis] = std::max(Max[Axis], Q[Axis]);
			}
			for (int a = 0; a < 3; ++a)
			{
				bNeighbour = bNeighbour || Query[a] == Other[b] || coacd::SamePointDetect(Tree.model.points[static_cast<size_t>(Query[a])], Q, 1e-5f);
			}
		}
		Work.BoxOverlaps += Tree.IntersectAABB(Query, Min, Max) ? 1 : 0;
		Work.PairTests += bNeighbour ? 0 : 1;
	}
}

coacd::Model Normalised(const zm_mesh_bench::FGeneratedMesh& Mesh)
{
	coacd::Model M;
	M.Load({Mesh.Points.begin(), Mesh.Points.end()}, {Mesh.Triangles.begin(), Mesh.Triangles.end()});
	M.Normalize();
	return M;
}

// Threads: 1 runs the check outside any job, as a direct call does; more
// runs it in a job whose loops fan out to a pool of that many threads.
void RunManifoldCheck(benchmark::State& State, const std::function<coacd::Model()>& Make, int Threads = 1)
{
	const coacd::Model Mesh = Make();
	bool bManifold = false;
	{
		ZMCoACDBench::FThreadPool Pool(Threads - 1);
		const ZM_CoACD_ParallelOptions Options = Pool.Options();
		zm_coacd::Job Job;
		Job.Parallel = &Options;
		Job.Concurrency = Threads;
		zm_coacd::FScopedJob Scoped(Threads > 1 ? &Job : nullptr);
		for (auto _ : State)
		{
			coacd::Model Copy = Mesh;
			bManifold = coacd::IsManifold(Copy);
			benchmark::DoNotOptimize(bManifold);
		}
	}

	coacd::BVH Tree(Mesh);
	FQueryWork Work;
	for (const coacd::vec3i& T : Mesh.triangles)
	{
		CountQuery(Tree, T, Tree.rootIndex, Work);
	}
	int32_t LargestLeaf = 0;
	double InLargeLeaves = 0.0;
	for (int32_t N = 0; N < Tree.nodesUsed; ++N)
	{
		const int32_t Count = Tree.nodes[static_cast<size_t>(N)].triangleCount;
		LargestLeaf = std::max(LargestLeaf, Count);
		InLargeLeaves += Count > 2 ? Count : 0;
	}
	const double Triangles = static_cast<double>(Mesh.triangles.size());
	State.counters["Triangles"] = Triangles;
	State.counters["Manifold"] = bManifold ? 1.0 : 0.0;
	State.counters["NodeBoxTests"] = static_cast<double>(Work.NodeBoxTests) / Triangles;
	State.counters["LeafTris"] = static_cast<double>(Work.LeafTriangles) / Triangles;
	State.counters["BoxOverlaps"] = static_cast<double>(Work.BoxOverlaps) / Triangles;
	State.counters["PairTests"] = static_cast<double>(Work.PairTests) / Triangles;
	State.counters["LargestLeaf"] = LargestLeaf;
	State.counters["InLeavesOver2"] = InLargeLeaves / Triangles;
}

void BM_ManifoldCadBlock(benchmark::State& State)
{
	RunManifoldCheck(State, []
		{ return Normalised(zm_mesh_bench::MakeCadDrilledBlock("cad", 5, 5, 176, 1.0, 1.5)); });
}
BENCHMARK(BM_ManifoldCadBlock)->Unit(benchmark::kMillisecond);

void BM_ManifoldCadBlockTilted(benchmark::State& State)
{
	RunManifoldCheck(State, []
		{ return Normalised(zm_mesh_bench::Turned(zm_mesh_bench::MakeCadDrilledBlock("cad", 5, 5, 176, 1.0, 1.5), 0.5, 0.7)); });
}
BENCHMARK(BM_ManifoldCadBlockTilted)->Unit(benchmark::kMillisecond);

void BM_ManifoldThinBlock(benchmark::State& State)
{
	RunManifoldCheck(State, []
		{ return Normalised(zm_mesh_bench::MakeCadDrilledBlock("thin", 13, 10, 32, 1.0, 1.0, 0.40, true)); });
}
BENCHMARK(BM_ManifoldThinBlock)->Unit(benchmark::kMillisecond);

void BM_ManifoldThinBlockThreads(benchmark::State& State)
{
	RunManifoldCheck(
		State, []
		{ return Normalised(zm_mesh_bench::MakeCadDrilledBlock("thin", 13, 10, 32, 1.0, 1.0, 0.40, true)); },
		8);
}
BENCHMARK(BM_ManifoldThinBlockThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManifoldScanKnot(benchmark::State& State)
{
	RunManifoldCheck(State, []
		{ return Normalised(zm_mesh_bench::MakeNoisyKnot("knot", 500, 50, 0.45, 0.02)); });
}
BENCHMARK(BM_ManifoldScanKnot)->Unit(benchmark::kMillisecond);

void BM_ManifoldEvenBlock(benchmark::State& State)
{
	RunManifoldCheck(State, []
		{ return Normalised(zm_mesh_bench::MakeDrilledBlock("even", 5, 32, 8, 1.0, 1.5)); });
}
BENCHMARK(BM_ManifoldEvenBlock)->Unit(benchmark::kMillisecond);

void BM_ManifoldTorus(benchmark::State& State)
{
	RunManifoldCheck(State, []
		{
		    coacd::Model M = ZMCoACDBench::Torus(250, 200, 1.0, 0.3, {0.0, 0.0, 0.0});
		    M.Normalize();
		    return M; });
}
BENCHMARK(BM_ManifoldTorus)->Unit(benchmark::kMillisecond);
}
