// The cap triangulation alone, on real cross-sections: the thin CAD block of
// the mesh benchmark (long fans, 130 holes) and the noisy knot are cut by
// axis planes, and each cut's border points, mapped into the plane's frame as
// the capping maps them, and its border edges are recorded once. Only the
// triangulation of the recorded caps is timed.

#include "cdt/CDT.h"
#include "clip.h"
#include "../CoACDMeshes/ZMMeshGenerators.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct FCap
{
	std::vector<CDT::V2d<double>> Points;
	std::vector<CDT::Edge> Edges;
};

// One cut: every mesh edge that crosses the plane gives one border point
// (shared by the two triangles of the edge), every crossing triangle one
// border edge. The offsets are chosen off the meshes' vertex planes.
bool CutCap(const coacd::Model& Mesh, coacd::Plane Plane, FCap& Cap)
{
	std::vector<coacd::vec3d> Border;
	std::vector<std::pair<int, int>> BorderEdges;
	std::map<std::pair<int, int>, int> EdgePoint;
	const auto PointOn = [&](const int U, const int V)
	{
		const std::pair<int, int> Key(std::min(U, V), std::max(U, V));
		const auto Found = EdgePoint.find(Key);
		if (Found != EdgePoint.end())
		{
			return Found->second;
		}
		const coacd::vec3d& P = Mesh.points[static_cast<size_t>(Key.first)];
		const coacd::vec3d& Q = Mesh.points[static_cast<size_t>(Key.second)];
		const double Vp = Plane.Value(P);
		const double Vq = Plane.Value(Q);
		const double T = Vp / (Vp - Vq);
		Border.push_back({P[0] + T * (Q[0] - P[0]), P[1] + T * (Q[1] - P[1]), P[2] + T * (Q[2] - P[2])});
		const int Index = static_cast<int>(Border.size());
		EdgePoint.emplace(Key, Index);
		return Index;
	};
	for (const coacd::vec3i& Tri : Mesh.triangles)
	{
		int Crossed[2];
		int Count = 0;
		for (int K = 0; K < 3; ++K)
		{
			const int U = Tri[K];
			const int V = Tri[(K + 1) % 3];
			if ((Plane.Value(Mesh.points[static_cast<size_t>(U)]) > 0.0) != (Plane.Value(Mesh.points[static_cast<size_t>(V)]) > 0.0))
			{
				Crossed[Count++] = PointOn(U, V);
			}
		}
		if (Count == 2 && Crossed[0] != Crossed[1])
		{
			BorderEdges.emplace_back(Crossed[0], Crossed[1]);
		}
	}
	coacd::vec3d T;
	double R[3][3];
	if (Border.size() < 3 || !coacd::CreatePlaneRotationMatrix(Border, BorderEdges, T, R, Plane))
	{
		return false;
	}
	for (const coacd::vec3d& P : Border)
	{
		const double Dx = P[0] - T[0];
		const double Dy = P[1] - T[1];
		const double Dz = P[2] - T[2];
		Cap.Points.push_back(CDT::V2d<double>::make((R[0][0] * Dx + R[0][1] * Dy) + R[0][2] * Dz, (R[1][0] * Dx + R[1][1] * Dy) + R[1][2] * Dz));
	}
	for (const std::pair<int, int>& E : BorderEdges)
	{
		Cap.Edges.push_back(CDT::Edge(static_cast<CDT::VertInd>(E.first - 1), static_cast<CDT::VertInd>(E.second - 1)));
	}
	return true;
}

// The mesh normalised as the engine normalises it, cut by PerAxis planes per
// axis (as the search cuts) and as many tilted ones.
std::vector<FCap> RecordCaps(const zm_mesh_bench::FGeneratedMesh& Generated, const int PerAxis)
{
	coacd::Model Mesh;
	Mesh.Load(Generated.Points, Generated.Triangles);
	Mesh.Normalize();
	std::vector<FCap> Caps;
	for (int Axis = 0; Axis < 4; ++Axis)
	{
		for (int K = 0; K < PerAxis; ++K)
		{
			const double Offset = -1.0 + 2.0 * (K + 0.5 + 0.01234567) / PerAxis;
			coacd::Plane Plane(Axis == 0 ? 1.0 : 0.0, Axis == 1 ? 1.0 : 0.0, Axis == 2 ? 1.0 : 0.0, -Offset);
			if (Axis == 3)
			{
				Plane = coacd::Plane(0.6, 0.48, 0.64, -0.8 * Offset);
			}
			FCap Cap;
			if (CutCap(Mesh, Plane, Cap))
			{
				Caps.push_back(std::move(Cap));
			}
		}
	}
	return Caps;
}

// A fingerprint of everything a triangulation gives back (vertices,
// triangles with their links, constraint edges, the error raised), so that
// runs of two builds can be compared cap for cap.
struct FDigest
{
	uint64_t Value = 1469598103934665603ull;
	void Add(const uint64_t Word)
	{
		Value = (Value ^ Word) * 1099511628211ull;
		Value ^= Value >> 29;
	}
	void Add(const double D)
	{
		uint64_t Bits;
		std::memcpy(&Bits, &D, sizeof(Bits));
		Add(Bits);
	}
	void Add(const CDT::Triangulation<double>& Tri, const std::string& Error)
	{
		Add(static_cast<uint64_t>(Error.size()));
		for (const char C : Error)
		{
			Add(static_cast<uint64_t>(static_cast<unsigned char>(C)));
		}
		Add(static_cast<uint64_t>(Tri.vertices.size()));
		for (const CDT::V2d<double>& V : Tri.vertices)
		{
			Add(V.x);
			Add(V.y);
		}
		Add(static_cast<uint64_t>(Tri.triangles.size()));
		for (const CDT::Triangle& T : Tri.triangles)
		{
			for (int K = 0; K < 3; ++K)
			{
				Add((static_cast<uint64_t>(T.vertices[K]) << 32) | T.neighbors[K]);
			}
		}
		std::vector<std::pair<CDT::VertInd, CDT::VertInd>> Edges;
		for (const CDT::Edge& E : Tri.constraintEdges)
		{
			Edges.push_back(E.verts());
		}
		std::sort(Edges.begin(), Edges.end());
		for (const auto& E : Edges)
		{
			Add((static_cast<uint64_t>(E.first) << 32) | E.second);
		}
	}
};

// The file and line of a raise site may move with the code: only the error's
// description counts.
template <typename TRun>
void TriangulateCap(const FCap& Cap, FDigest* Digest, const TRun& Run)
{
	CDT::Triangulation<double> Tri(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
	std::string Error;
	try
	{
		Run(Tri, Cap);
	}
	catch (const CDT::Error& E)
	{
		Error = E.description();
	}
	benchmark::DoNotOptimize(Tri.triangles.data());
	if (Digest != nullptr)
	{
		Digest->Add(Tri, Error);
	}
}

// Harder inputs than a clean cut gives: random points with random, often
// crossing, constraint edges; grids (co-circular quads, edges through
// vertices); collinear runs; and repeated points, which raise.
std::vector<FCap> SyntheticCaps()
{
	std::vector<FCap> Caps;
	uint64_t State = 7;
	for (int Case = 0; Case < 48; ++Case)
	{
		FCap Cap;
		const int Kind = Case % 4;
		const int N = Kind == 0 ? 50 + 60 * Case : 40 + 8 * Case;
		for (int I = 0; I < N; ++I)
		{
			if (Kind == 1)
			{
				const int Side = 4 + Case / 4;
				Cap.Points.push_back(CDT::V2d<double>::make((I % Side) * 0.125, (I / Side) * 0.125));
			}
			else if (Kind == 2)
			{
				const double T = ZMCoACDBench::Unit(State);
				Cap.Points.push_back(CDT::V2d<double>::make(T, I % 3 == 0 ? 0.5 * T : ZMCoACDBench::Unit(State)));
			}
			else
			{
				Cap.Points.push_back(CDT::V2d<double>::make(ZMCoACDBench::Unit(State) * 2.0 - 1.0, ZMCoACDBench::Unit(State) * 2.0 - 1.0));
			}
		}
		if (Kind == 3 && Case % 8 == 3)
		{
			Cap.Points.push_back(Cap.Points[static_cast<size_t>(N / 3)]);
		}
		const int Edges = Kind == 0 ? N / 4 : 12 + Case;
		for (int E = 0; E < Edges; ++E)
		{
			const uint32_t A = static_cast<uint32_t>(ZMCoACDBench::Unit(State) * N);
			const uint32_t B = static_cast<uint32_t>(ZMCoACDBench::Unit(State) * N);
			Cap.Edges.push_back(CDT::Edge(A, B));
		}
		Caps.push_back(std::move(Cap));
	}
	return Caps;
}

const std::vector<FCap>& Caps(const int Which)
{
	static const std::vector<FCap> Thin = RecordCaps(zm_mesh_bench::MakeCadDrilledBlock("gen-thin-block-13x10", 13, 10, 32, 1.0, 1.0, 0.40, true), 24);
	static const std::vector<FCap> Knot = RecordCaps(zm_mesh_bench::MakeNoisyKnot("gen-scan-knot-50k", 500, 50, 0.45, 0.02), 24);
	static const std::vector<FCap> Synthetic = SyntheticCaps();
	return Which == 0 ? Thin : (Which == 1 ? Knot : Synthetic);
}

void BM_TriangulateCaps(benchmark::State& State)
{
	const std::vector<FCap>& Recorded = Caps(static_cast<int>(State.range(0)));
	int64_t Points = 0;
	for (const FCap& Cap : Recorded)
	{
		Points += static_cast<int64_t>(Cap.Points.size());
	}
	const auto Run = [](CDT::Triangulation<double>& Tri, const FCap& Cap)
	{
		Tri.insertVertices(Cap.Points);
		Tri.insertEdges(Cap.Edges);
		Tri.eraseSuperTriangle();
	};
	for (auto _ : State)
	{
		for (const FCap& Cap : Recorded)
		{
			TriangulateCap(Cap, nullptr, Run);
		}
	}
	FDigest Digest;
	for (const FCap& Cap : Recorded)
	{
		TriangulateCap(Cap, &Digest, Run);
	}
	char Label[32];
	std::snprintf(Label, sizeof(Label), "digest %016llx", static_cast<unsigned long long>(Digest.Value));
	State.SetLabel(Label);
	State.counters["caps"] = static_cast<double>(Recorded.size());
	State.SetItemsProcessed(State.iterations() * Points);
}
// 0: thin block, 1: knot, 2: synthetic.
BENCHMARK(BM_TriangulateCaps)->ArgName("input")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}
