// The constrained triangulation on a large point set with a constraint
// polygon, the plane clipping of a large closed mesh, and the search's many
// trial cuts of one part of the thin drilled block.

#include "cdt/CDT.h"
#include "clip.h"
#include "ZMCoACDBenchKit.h"
#include "../CoACDMeshes/ZMMeshGenerators.h"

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

// The cuts a search tries on one part: a slice of the thin drilled block
// (a few thousand long thin triangles around its holes) cut by 20 planes
// across each axis. Each cut is small, so what a cut costs besides its
// triangulation (tables, allocation, the cap's fill) shows here.
void BM_ClipThinBlockPart(benchmark::State& State)
{
	const zm_mesh_bench::FGeneratedMesh Block = zm_mesh_bench::MakeCadDrilledBlock("thin", 13, 10, 32, 1.0, 1.0, 0.40, true);
	coacd::Model Whole;
	Whole.Load({Block.Points.begin(), Block.Points.end()}, {Block.Triangles.begin(), Block.Triangles.end()});
	Whole.Normalize();
	coacd::Model Rest;
	coacd::Model Part;
	coacd::Plane Slice(1.0, 0.0, 0.0, 0.55);
	double SliceArea = 0.0;
	if (!coacd::Clip(Whole, Rest, Part, Slice, SliceArea))
	{
		State.SkipWithError("the slice failed");
		return;
	}
	std::vector<coacd::Plane> Planes;
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		const double Lo = Part.box[2 * Axis];
		const double Hi = Part.box[2 * Axis + 1];
		for (int I = 1; I <= 20; ++I)
		{
			const double At = Lo + (Hi - Lo) * I / 21.0;
			Planes.emplace_back(Axis == 0 ? 1.0 : 0.0, Axis == 1 ? 1.0 : 0.0, Axis == 2 ? 1.0 : 0.0, -At);
		}
	}
	for (auto _ : State)
	{
		for (const coacd::Plane& P : Planes)
		{
			coacd::Model Pos;
			coacd::Model Neg;
			coacd::Plane Plane = P;
			double CutArea = 0.0;
			const bool bOk = coacd::Clip(Part, Pos, Neg, Plane, CutArea);
			benchmark::DoNotOptimize(bOk);
			benchmark::DoNotOptimize(Pos.triangles.data());
			benchmark::DoNotOptimize(Neg.triangles.data());
		}
	}
	State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Planes.size()));
	State.counters["part_triangles"] = static_cast<double>(Part.triangles.size());
}
BENCHMARK(BM_ClipThinBlockPart)->Unit(benchmark::kMillisecond);

}
