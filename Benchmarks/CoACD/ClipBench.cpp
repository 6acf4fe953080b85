// The constrained triangulation on a large point set with a constraint
// polygon, and the plane clipping of a large closed mesh.

#include "cdt/CDT.h"
#include "clip.h"
#include "ZMCoACDBenchKit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr double Pi = 3.14159265358979323846;
using ZMCoACDBench::Unit;

// Random points in [-1, 1]^2 whose first PolygonSize points form a closed
// polygon on a circle; the polygon's sides are the constraint edges.
void MakeInput(const int NumPoints, const int PolygonSize, std::vector<CDT::V2d<double>>& Points, std::vector<CDT::Edge>& Edges)
{
	Points.clear();
	Edges.clear();
	for (int i = 0; i < PolygonSize; ++i)
	{
		const double A = 2.0 * Pi * i / PolygonSize;
		Points.push_back(CDT::V2d<double>::make(0.9 * std::cos(A), 0.9 * std::sin(A)));
		Edges.push_back(CDT::Edge(static_cast<CDT::VertInd>(i), static_cast<CDT::VertInd>((i + 1) % PolygonSize)));
	}
	uint64_t State = 42;
	while (static_cast<int>(Points.size()) < NumPoints)
	{
		Points.push_back(CDT::V2d<double>::make(2.0 * Unit(State) - 1.0, 2.0 * Unit(State) - 1.0));
	}
}

void BM_TriangulateWithConstraints(benchmark::State& State)
{
	std::vector<CDT::V2d<double>> Points;
	std::vector<CDT::Edge> Edges;
	MakeInput(static_cast<int>(State.range(0)), 1000, Points, Edges);
	for (auto _ : State)
	{
		CDT::Triangulation<double> Tri(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
		Tri.insertVertices(Points);
		Tri.insertEdges(Edges);
		Tri.eraseSuperTriangle();
		benchmark::DoNotOptimize(Tri.triangles.data());
	}
	State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_TriangulateWithConstraints)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ClipTorus(benchmark::State& State)
{
	// 250 x 200 quads: 100,000 triangles.
	const coacd::Model Mesh = ZMCoACDBench::Torus(250, 200, 0.6, 0.3, {0.0, 0.0, 0.0});
	for (auto _ : State)
	{
		coacd::Model Pos;
		coacd::Model Neg;
		coacd::Plane Plane(0.1, 0.2, 0.97467943448089633, -0.05);
		double CutArea = 0.0;
		const bool bOk = coacd::Clip(Mesh, Pos, Neg, Plane, CutArea);
		benchmark::DoNotOptimize(bOk);
		benchmark::DoNotOptimize(Pos.triangles.data());
	}
	State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Mesh.triangles.size()));
}
BENCHMARK(BM_ClipTorus)->Unit(benchmark::kMillisecond);

}
