// Plane clipping of the decomposition engine: a closed mesh cut into two
// closed halves (the cap over the cut is made in cap.cpp).

#include "clip.h"

#include "clip_shared.h"
#include "point_index.h"

#include "shape.h"
#include "ZMCoACDJob.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace coacd
{

namespace
{

constexpr double SideTolerance = 1e-6;
constexpr double SharedPointTolerance = 1e-4;

int SideOf(const double s)
{
	return s > SideTolerance ? 1 : (s < -SideTolerance ? -1 : 0);
}

// A triangle corner that stands for cut point k while the halves are filled.
int CutRef(const int k)
{
	return -(k + 1);
}

int FindSharedPoint(const std::vector<vec3d>& border, const vec3d& pt)
{
	for (size_t k = 0; k < border.size(); ++k)
	{
		const vec3d& q = border[k];
		if (std::fabs(q[0] - pt[0]) < SharedPointTolerance && std::fabs(q[1] - pt[1]) < SharedPointTolerance && std::fabs(q[2] - pt[2]) < SharedPointTolerance)
		{
			return static_cast<int>(k);
		}
	}
	return -1;
}

}

bool Plane::IntersectSegment(vec3d p, vec3d q, vec3d& crossing, double tolerance) const
{
	const double x1 = p[0], y1 = p[1], z1 = p[2];
	const double x2 = q[0], y2 = q[1], z2 = q[2];
	const double D = a * (x2 - x1) + b * (y2 - y1) + c * (z2 - z1);
	crossing[0] = (x1 * (b * y2 + c * z2 + d) - x2 * (b * y1 + c * z1 + d)) / D;
	crossing[1] = (y1 * (a * x2 + c * z2 + d) - y2 * (a * x1 + c * z1 + d)) / D;
	crossing[2] = (z1 * (a * x2 + b * y2 + d) - z2 * (a * x1 + b * y1 + d)) / D;
	for (int k = 0; k < 3; ++k)
	{
		const double lo = std::min(p[k] - tolerance, q[k] - tolerance);
		const double hi = std::max(p[k] + tolerance, q[k] + tolerance);
		// Written so that a coordinate that is not a number fails.
		if (!(crossing[k] >= lo && crossing[k] <= hi))
		{
			return false;
		}
	}
	return true;
}

void addPoint(std::map<int, int>& vertex_map, std::vector<vec3d>& border, vec3d pt, int id, int& idx)
{
	if (vertex_map.find(id) != vertex_map.end())
	{
		return;
	}
	const int shared = FindSharedPoint(border, pt);
	if (shared >= 0)
	{
		vertex_map[id] = shared;
		return;
	}
	vertex_map[id] = idx;
	border.push_back(pt);
	++idx;
}

void addEdgePoint(std::map<std::pair<int, int>, int>& edge_map, std::vector<vec3d>& border, vec3d pt, int id1, int id2, int& idx)
{
	if (edge_map.find(std::make_pair(id1, id2)) != edge_map.end() || edge_map.find(std::make_pair(id2, id1)) != edge_map.end())
	{
		return;
	}
	int k = FindSharedPoint(border, pt);
	if (k < 0)
	{
		k = idx;
		border.push_back(pt);
		++idx;
	}
	edge_map[std::make_pair(id1, id2)] = k;
	edge_map[std::make_pair(id2, id1)] = k;
}

namespace
{

// The cut point of each crossed mesh edge, both directions under the lower
// vertex: a vertex has few edges, so a short list per vertex finds one
// sooner than a hash of the pair.
class FEdgeCuts
{
public:
	void Reset(const size_t numVertices)
	{
		head.assign(numVertices, -1);
		nodes.clear();
	}

	int* Find(int u, int v)
	{
		if (v < u)
		{
			std::swap(u, v);
		}
		for (int n = head[static_cast<size_t>(u)]; n >= 0; n = nodes[static_cast<size_t>(n)].next)
		{
			if (nodes[static_cast<size_t>(n)].other == v)
			{
				return &nodes[static_cast<size_t>(n)].cut;
			}
		}
		return nullptr;
	}

	void Set(const int u, const int v, const int cut)
	{
		int* found = Find(u, v);
		if (found != nullptr)
		{
			*found = cut;
			return;
		}
		const int low = std::min(u, v);
		nodes.push_back({std::max(u, v), cut, head[static_cast<size_t>(low)]});
		head[static_cast<size_t>(low)] = static_cast<int>(nodes.size()) - 1;
	}

private:
	struct FNode
	{
		int other;
		int cut;
		int next;
	};
	std::vector<int> head;
	std::vector<FNode> nodes;
};

// The working memory of the cut, kept by each thread between calls: the
// search cuts parts of a few thousand triangles some hundred thousand
// times, and allocating and filling these anew each time was a large part
// of a cut. Every call sets all of it up again before use.
struct FClipScratch
{
	std::vector<int8_t> vertexSide;
	// Mesh vertex to the cut point that stands for it, -1 for none.
	std::vector<int> vertexCut;
	// The vertices given a cut point, in order.
	std::vector<int> registered;
	FEdgeCuts edgeCuts;
	FNearPointIndex near{SharedPointTolerance, 64};
	std::vector<vec3d> border;
	std::vector<vec3d> overlap;
	std::vector<std::pair<int, int>> borderEdges;
	// Per cut point: bit 0 a positive piece uses it, bit 1 a negative one.
	std::vector<uint8_t> cutUse;
	std::vector<uint8_t> posFlags;
	std::vector<uint8_t> negFlags;
	// The halves' triangles as the pass makes them (mesh vertex indices and
	// cut-point references), copied into the halves once renumbered.
	std::vector<vec3i> posRaw;
	std::vector<vec3i> negRaw;
	std::vector<vec3i> borderTriangles;
	std::vector<vec3i> neighbours;
	std::vector<std::pair<int, int>> capEdges;
	std::vector<vec3d> finalBorder;
	std::vector<int> capPosition;
	std::vector<vec3i> finalTriangles;
	std::vector<uint8_t> capUse;
	std::vector<int> posIndex;
	std::vector<int> negIndex;
	std::vector<int> posCap;
	std::vector<int> negCap;
};

// The cut's own forms of addPoint and addEdgePoint: the same registrations,
// with the on-plane vertices in an array indexed by mesh vertex and the
// crossed edges in lists under their lower vertex (both directions always
// hold the same cut point).
struct FCutPoints
{
	std::vector<vec3d>& border;
	FNearPointIndex& near;
	std::vector<uint8_t>& use;

	int FindShared(const vec3d& pt) { return near.FindFirst(border, pt); }
	void Add(const vec3d& pt, int& idx)
	{
		near.Add(pt, static_cast<int>(border.size()));
		border.push_back(pt);
		use.push_back(0);
		++idx;
	}
};

void AddVertexCut(std::vector<int>& vertexCut, std::vector<int>& registered, FCutPoints& cut, const vec3d& pt, const int id, int& idx)
{
	if (vertexCut[id] >= 0)
	{
		return;
	}
	registered.push_back(id);
	const int shared = cut.FindShared(pt);
	if (shared >= 0)
	{
		vertexCut[id] = shared;
		return;
	}
	vertexCut[id] = idx;
	cut.Add(pt, idx);
}

// The cut point of the edge after registering it.
int AddEdgeCut(FEdgeCuts& edgeCuts, FCutPoints& cut, const vec3d& pt, const int id1, const int id2, int& idx)
{
	if (const int* known = edgeCuts.Find(id1, id2))
	{
		return *known;
	}
	int k = cut.FindShared(pt);
	if (k < 0)
	{
		k = idx;
		cut.Add(pt, idx);
	}
	edgeCuts.Set(id1, id2, k);
	return k;
}

// Whether every cut point has as many cut edges leaving it as reaching it:
// the edges then close into loops.
bool CutEdgesClose(const std::vector<std::pair<int, int>>& border_edges, const int numCut)
{
	thread_local std::vector<int> balance;
	const FScratchUse<std::vector<int>> use(balance, static_cast<size_t>(numCut));
	balance.assign(static_cast<size_t>(numCut) + 1, 0);
	for (const std::pair<int, int>& e : border_edges)
	{
		++balance[static_cast<size_t>(e.first)];
		--balance[static_cast<size_t>(e.second)];
	}
	return std::all_of(balance.begin(), balance.end(), [](const int b)
		{ return b == 0; });
}

// The cap's share of the positive half's volume: the half runs each cut
// edge (u, v) one way, so its cap runs it back; a fan from the first point
// spans the same plane region as any cap on the loops.
double FanVolume(const std::vector<vec3d>& border, const std::vector<std::pair<int, int>>& border_edges)
{
	const vec3d& apex = border[0];
	double sum = 0.0;
	for (const std::pair<int, int>& e : border_edges)
	{
		sum += Volume(apex, border[static_cast<size_t>(e.second) - 1], border[static_cast<size_t>(e.first) - 1]);
	}
	return sum;
}

enum class ECut : uint8_t
{
	Made,
	Failed,
	// Asked for the halves' points and volumes only, the cut needs its cap.
	NeedsCap,
};

// The cut, with the cap's triangles or, when volumes are asked for, with
// the halves' points and volumes only. Asked for volumes, the pass keeps no
// piece: it sums each piece's share of its half's volume as it makes it, in
// the order the pieces would be listed, and gives up when the cut turns out
// to need its cap (a mesh triangle in the plane, fewer than three cut
// points, or cut edges that do not close into loops).
ECut CutPass(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, FCutVolumes* volumes)
{
	typedef std::pair<int, int> FEdge;
	const int numPoints = static_cast<int>(mesh.points.size());
	const int numTriangles = static_cast<int>(mesh.triangles.size());

	thread_local FClipScratch scratch;
	const FScratchUse<FClipScratch> use(scratch, mesh.points.size());
	std::vector<vec3d>& border = scratch.border;
	std::vector<vec3d>& overlap = scratch.overlap;
	std::vector<FEdge>& border_edges = scratch.borderEdges;
	std::vector<int>& vertex_map = scratch.vertexCut;
	std::vector<int>& registered = scratch.registered;
	FEdgeCuts& edge_map = scratch.edgeCuts;
	std::vector<uint8_t>& pos_map = scratch.posFlags;
	std::vector<uint8_t>& neg_map = scratch.negFlags;
	std::vector<uint8_t>& cutUse = scratch.cutUse;
	border.clear();
	overlap.clear();
	border_edges.clear();
	vertex_map.assign(static_cast<size_t>(numPoints), -1);
	registered.clear();
	edge_map.Reset(static_cast<size_t>(numPoints));
	scratch.near.Reset();
	cutUse.clear();
	FCutPoints cut{border, scratch.near, cutUse};
	pos_map.assign(static_cast<size_t>(numPoints), 0);
	neg_map.assign(static_cast<size_t>(numPoints), 0);
	// Each vertex's side once, not once per triangle that holds it.
	std::vector<int8_t>& vertexSide = scratch.vertexSide;
	vertexSide.resize(static_cast<size_t>(numPoints));
	for (int v = 0; v < numPoints; ++v)
	{
		vertexSide[static_cast<size_t>(v)] = static_cast<int8_t>(SideOf(plane.Value(mesh.points[static_cast<size_t>(v)])));
	}
	int idx = 0;

	// One half while the pass fills it: its pieces (mesh vertex indices and
	// cut-point references), or only their count and the sum MeshVolume
	// would make over them.
	const bool bPiecesOnly = volumes != nullptr;
	struct FHalf
	{
		std::vector<vec3i>& triangles;
		std::vector<uint8_t>& flags;
		uint8_t bit;
		size_t count = 0;
		double volume = 0.0;
	};
	scratch.posRaw.clear();
	scratch.negRaw.clear();
	FHalf posHalf{scratch.posRaw, pos_map, 1};
	FHalf negHalf{scratch.negRaw, neg_map, 2};
	const auto add = [&](FHalf& half, const vec3i& r)
	{
		if (!bPiecesOnly)
		{
			half.triangles.push_back(r);
			return;
		}
		const auto at = [&](const int k) -> const vec3d&
		{ return k >= 0 ? mesh.points[static_cast<size_t>(k)] : border[static_cast<size_t>(-k - 1)]; };
		half.volume += Volume(at(r[0]), at(r[1]), at(r[2]));
		++half.count;
	};
	const auto addWhole = [&](FHalf& half, const vec3i& t)
	{
		half.flags[t[0]] = 1;
		half.flags[t[1]] = 1;
		half.flags[t[2]] = 1;
		add(half, t);
	};
	const auto addCutEdge = [&](const int u, const int v)
	{
		if (u != v)
		{
			border_edges.push_back(FEdge(u, v));
		}
	};
	// A piece of a half that uses cut points a and b.
	const auto useCuts = [&](const FHalf& half, const int a, const int b)
	{
		cutUse[static_cast<size_t>(a)] |= half.bit;
		cutUse[static_cast<size_t>(b)] |= half.bit;
	};

	{
		zm_coacd::FLeafLoopPolls TrianglePolls;
		for (int i = 0; i < numTriangles; ++i)
		{
			TrianglePolls.Poll();
			const vec3i& tri = mesh.triangles[i];
			const int id[3] = {tri[0], tri[1], tri[2]};
			int s[3] = {vertexSide[id[0]], vertexSide[id[1]], vertexSide[id[2]]};
			// Most triangles lie wholly on one side.
			if (s[0] == s[1] && s[1] == s[2] && s[0] != 0)
			{
				addWhole(s[0] == 1 ? posHalf : negHalf, tri);
				continue;
			}
			const vec3d p[3] = {mesh.points[id[0]], mesh.points[id[1]], mesh.points[id[2]]};

			if (s[0] == 0 && s[1] == 0 && s[2] == 0)
			{
				if (bPiecesOnly)
				{
					return ECut::NeedsCap;
				}
				// Lying in the plane: it goes to the side its normal faces away from.
				const vec3d nrm = CalFaceNormal(p[0], p[1], p[2]);
				const int side = (nrm[0] * plane.a > 0.0 || nrm[1] * plane.b > 0.0 || nrm[2] * plane.c > 0.0) ? -1 : 1;
				s[0] = s[1] = s[2] = side;
				overlap.push_back(p[0]);
				overlap.push_back(p[1]);
				overlap.push_back(p[2]);
			}

			const int sum = s[0] + s[1] + s[2];
			const int zeros = (s[0] == 0) + (s[1] == 0) + (s[2] == 0);
			if (sum == 3 || sum == 2 || (sum == 1 && zeros == 2))
			{
				addWhole(posHalf, tri);
				if (zeros == 2)
				{
					// The edge opposite the positive corner lies in the plane, in
					// the direction the positive triangle runs it.
					const int k = s[0] == 1 ? 0 : (s[1] == 1 ? 1 : 2);
					const int e1 = (k + 1) % 3;
					const int e2 = (k + 2) % 3;
					AddVertexCut(vertex_map, registered, cut, p[e1], id[e1], idx);
					AddVertexCut(vertex_map, registered, cut, p[e2], id[e2], idx);
					addCutEdge(vertex_map[id[e1]] + 1, vertex_map[id[e2]] + 1);
				}
				continue;
			}
			if (sum == -3 || sum == -2 || (sum == -1 && zeros == 2))
			{
				addWhole(negHalf, tri);
				if (zeros == 2)
				{
					// Against the direction the negative triangle runs it.
					const int k = s[0] == -1 ? 0 : (s[1] == -1 ? 1 : 2);
					const int e1 = (k + 2) % 3;
					const int e2 = (k + 1) % 3;
					AddVertexCut(vertex_map, registered, cut, p[e1], id[e1], idx);
					AddVertexCut(vertex_map, registered, cut, p[e2], id[e2], idx);
					addCutEdge(vertex_map[id[e1]] + 1, vertex_map[id[e2]] + 1);
				}
				continue;
			}

			// A crossing triangle. An edge's crossing is the same from either
			// triangle that holds it, so an edge whose cut point is known hits
			// and its crossing is only worked out where it is read.
			vec3d x01{}, x12{}, x20{};
			const bool k01 = edge_map.Find(id[0], id[1]) != nullptr;
			const bool k12 = edge_map.Find(id[1], id[2]) != nullptr;
			const bool k20 = edge_map.Find(id[2], id[0]) != nullptr;
			const bool b01 = k01 || plane.IntersectSegment(p[0], p[1], x01, 1e-6);
			const bool b12 = k12 || plane.IntersectSegment(p[1], p[2], x12, 1e-6);
			const bool b20 = k20 || plane.IntersectSegment(p[2], p[0], x20, 1e-6);
			const int hits = b01 + b12 + b20;
			if (hits < 2)
			{
				continue;
			}

			if (hits == 2)
			{
				// The lone corner L is where the two hit edges meet; M comes
				// before it in the triangle and N after it.
				int L;
				int ca, cb;
				if (b01 && b12)
				{
					L = 1;
					cb = AddEdgeCut(edge_map, cut, x01, id[0], id[1], idx); // the crossing before L
					ca = AddEdgeCut(edge_map, cut, x12, id[1], id[2], idx); // the crossing after L
				}
				else if (b12 && b20)
				{
					L = 2;
					cb = AddEdgeCut(edge_map, cut, x12, id[1], id[2], idx);
					ca = AddEdgeCut(edge_map, cut, x20, id[2], id[0], idx);
				}
				else
				{
					L = 0;
					cb = AddEdgeCut(edge_map, cut, x20, id[2], id[0], idx);
					ca = AddEdgeCut(edge_map, cut, x01, id[0], id[1], idx);
				}
				const int M = (L + 2) % 3;
				const int N = (L + 1) % 3;
				const bool bLPositive = s[L] == 1;
				FHalf& lHalf = bLPositive ? posHalf : negHalf;
				std::vector<uint8_t>& lFlags = lHalf.flags;
				FHalf& otherHalf = bLPositive ? negHalf : posHalf;
				std::vector<uint8_t>& otherFlags = otherHalf.flags;
				if (ca == cb)
				{
					add(otherHalf, {CutRef(ca), id[N], id[M]});
					useCuts(otherHalf, ca, ca);
					otherFlags[id[M]] = 1;
					otherFlags[id[N]] = 1;
					continue;
				}
				// L's piece, then the quad on the other side as two triangles;
				// each keeps the mesh triangle's winding.
				add(lHalf, {id[L], CutRef(ca), CutRef(cb)});
				useCuts(lHalf, ca, cb);
				useCuts(otherHalf, ca, cb);
				lFlags[id[L]] = 1;
				if (L == 1)
				{
					add(otherHalf, {id[M], CutRef(cb), CutRef(ca)});
					add(otherHalf, {CutRef(ca), id[N], id[M]});
				}
				else
				{
					add(otherHalf, {id[N], CutRef(cb), CutRef(ca)});
					add(otherHalf, {CutRef(cb), id[N], id[M]});
				}
				otherFlags[id[M]] = 1;
				otherFlags[id[N]] = 1;
				if (bLPositive)
				{
					addCutEdge(ca + 1, cb + 1);
				}
				else
				{
					addCutEdge(cb + 1, ca + 1);
				}
				continue;
			}

			// All three crossings hit: one corner is taken to lie on the plane.
			int pivot = -1;
			for (int k = 0; k < 3 && pivot < 0; ++k)
			{
				if (s[k] == 0)
				{
					pivot = k;
				}
			}
			if (pivot < 0)
			{
				if (k01 || k12 || k20)
				{
					plane.IntersectSegment(p[0], p[1], x01, 1e-6);
					plane.IntersectSegment(p[1], p[2], x12, 1e-6);
					plane.IntersectSegment(p[2], p[0], x20, 1e-6);
				}
				if (SamePointDetect(x01, x20, 1e-5f))
				{
					pivot = 0;
				}
				else if (SamePointDetect(x01, x12, 1e-5f))
				{
					pivot = 1;
				}
				else if (SamePointDetect(x12, x20, 1e-5f))
				{
					pivot = 2;
				}
			}
			if (pivot < 0)
			{
				pivot = 0;
				double smallest = std::fabs(plane.Value(p[0]));
				for (int k = 1; k < 3; ++k)
				{
					const double v = std::fabs(plane.Value(p[k]));
					if (v < smallest)
					{
						smallest = v;
						pivot = k;
					}
				}
			}
			const int q = pivot == 0 ? 1 : 0;
			const int r = pivot == 2 ? 1 : 2;
			AddVertexCut(vertex_map, registered, cut, p[pivot], id[pivot], idx);
			const int P = vertex_map[id[pivot]];
			edge_map.Set(id[pivot], id[q], P);
			edge_map.Set(id[pivot], id[r], P);
			// The crossing on the edge opposite the pivot, registered in the
			// triangle's order of that edge.
			const vec3d& xOpposite = pivot == 0 ? x12 : (pivot == 1 ? x20 : x01);
			const int o1 = (pivot + 1) % 3;
			const int o2 = (pivot + 2) % 3;
			const int X = AddEdgeCut(edge_map, cut, xOpposite, id[o1], id[o2], idx);
			if (X == P)
			{
				continue;
			}
			const bool bQPositive = s[q] == 1;
			FHalf& qHalf = bQPositive ? posHalf : negHalf;
			std::vector<uint8_t>& qFlags = qHalf.flags;
			FHalf& rHalf = bQPositive ? negHalf : posHalf;
			std::vector<uint8_t>& rFlags = rHalf.flags;
			// Each piece is the triangle with the pivot replaced by P and the far
			// corner by X, written from the kept corner.
			if (pivot == 0)
			{
				add(qHalf, {id[1], CutRef(X), CutRef(P)});
				add(rHalf, {id[2], CutRef(P), CutRef(X)});
			}
			else if (pivot == 1)
			{
				add(qHalf, {id[0], CutRef(P), CutRef(X)});
				add(rHalf, {id[2], CutRef(X), CutRef(P)});
			}
			else
			{
				add(qHalf, {id[0], CutRef(X), CutRef(P)});
				add(rHalf, {id[1], CutRef(P), CutRef(X)});
			}
			useCuts(qHalf, P, X);
			useCuts(rHalf, P, X);
			qFlags[id[q]] = 1;
			rFlags[id[r]] = 1;
			// The cut edge runs along q's piece the way that piece runs it.
			int from, to;
			if (pivot == 0)
			{
				from = X;
				to = P;
			}
			else if (pivot == 1)
			{
				from = P;
				to = X;
			}
			else
			{
				from = X;
				to = P;
			}
			if (bQPositive)
			{
				addCutEdge(from + 1, to + 1);
			}
			else
			{
				addCutEdge(to + 1, from + 1);
			}
		}
	}

	// The cap.
	const int numCut = static_cast<int>(border.size());
	std::vector<vec3d>& final_border = scratch.finalBorder;
	// The cap map as an array over 1-based point numbers.
	std::vector<int>& capPosition = scratch.capPosition;
	std::vector<vec3i>& final_triangles = scratch.finalTriangles;
	final_border.clear();
	final_triangles.clear();
	double area;
	bool bCapped = true;
	double capVolume = 0.0;
	if (bPiecesOnly && (numCut <= 2 || !CutEdgesClose(border_edges, numCut)))
	{
		return ECut::NeedsCap;
	}
	if (numCut <= 2)
	{
		final_border = border;
		area = -10.0;
	}
	else if (bPiecesOnly)
	{
		// The cap would add no point: the triangulation's own (at crossing
		// cut edges) lie on the border, inside the points' hull.
		final_border = border;
		capVolume = FanVolume(border, border_edges);
		bCapped = false;
		area = 0.0;
	}
	else
	{
		std::vector<vec3i>& border_triangles = scratch.borderTriangles;
		border_triangles.clear();
		const short result = Triangulation(border, border_edges, border_triangles, plane, &scratch.capEdges, &scratch.neighbours);
		if (result == 1)
		{
			final_border = border;
		}
		else if (result == 0)
		{
			FillCap(border, overlap, scratch.capEdges, border_triangles, scratch.neighbours, numCut, capPosition, final_border, final_triangles);
		}
		else
		{
			// The halves are unusable; they hold the pass's triangles as made.
			pos.triangles.insert(pos.triangles.end(), scratch.posRaw.begin(), scratch.posRaw.end());
			neg.triangles.insert(neg.triangles.end(), scratch.negRaw.begin(), scratch.negRaw.end());
			return ECut::Failed;
		}
		area = 0.0;
	}
	cut_area = area;

	// Assembling the halves: first each half's own vertices, in order (their
	// places are needed only to renumber pieces).
	std::vector<int>& posIndex = scratch.posIndex;
	std::vector<int>& negIndex = scratch.negIndex;
	if (!bPiecesOnly)
	{
		posIndex.assign(static_cast<size_t>(numPoints), -1);
		negIndex.assign(static_cast<size_t>(numPoints), -1);
	}
	int numPos = static_cast<int>(pos.points.size());
	int numNeg = static_cast<int>(neg.points.size());
	{
		zm_coacd::FLeafLoopPolls PointPolls;
		for (int v = 0; v < numPoints; ++v)
		{
			PointPolls.Poll();
			if (pos_map[v])
			{
				if (!bPiecesOnly)
				{
					posIndex[v] = numPos;
				}
				++numPos;
			}
			if (neg_map[v])
			{
				if (!bPiecesOnly)
				{
					negIndex[v] = numNeg;
				}
				++numNeg;
			}
		}
	}

	// Every cut point lies on the border of the section, which both halves
	// share, except the corners of an in-plane face: such a face belongs to
	// one half, and its corners far from the other half would swell that
	// half's hull. So a half leaves out the cut points at in-plane corners
	// that none of its triangles reaches and that stand for none of its own
	// vertices. A half without any triangle keeps them all: callers tell a
	// side with nothing on it by its points.
	const int numCap = static_cast<int>(final_border.size());
	// Per cap point, the halves that reach it: bit 0 positive, bit 1 negative.
	std::vector<uint8_t>& capUse = scratch.capUse;
	capUse.assign(static_cast<size_t>(numCap), 0);
	std::copy(cutUse.begin(), cutUse.begin() + std::min(numCut, numCap), capUse.begin());
	for (const int id : registered)
	{
		capUse[static_cast<size_t>(vertex_map[id])] |= static_cast<uint8_t>((pos_map[id] != 0 ? 1 : 0) | (neg_map[id] != 0 ? 2 : 0));
	}
	for (const vec3i& t : final_triangles)
	{
		for (int k = 0; k < 3; ++k)
		{
			capUse[static_cast<size_t>(capPosition[t[k]] - 1)] = 3;
		}
	}
	std::vector<int>& posCap = scratch.posCap;
	std::vector<int>& negCap = scratch.negCap;
	posCap.assign(static_cast<size_t>(numCap), -1);
	negCap.assign(static_cast<size_t>(numCap), -1);
	int numPosCap = 0;
	int numNegCap = 0;
	{
		const bool bPosKeepsAll = pos.triangles.empty() && scratch.posRaw.empty() && posHalf.count == 0 && final_triangles.empty();
		const bool bNegKeepsAll = neg.triangles.empty() && scratch.negRaw.empty() && negHalf.count == 0 && final_triangles.empty();
		// Built only when there are in-plane corners to find.
		std::optional<FNearPointIndex> inPlaneCorners;
		if (!overlap.empty())
		{
			inPlaneCorners.emplace(IndexInPlaneCorners(overlap));
		}
		for (int j = 0; j < numCap; ++j)
		{
			const uint8_t use = capUse[static_cast<size_t>(j)];
			const bool bBoth = j >= numCut || use == 3;
			// Asked at most once a point, and only when it decides.
			int corner = bBoth || overlap.empty() ? 0 : -1;
			const auto notCorner = [&]()
			{
				if (corner < 0)
				{
					corner = inPlaneCorners->FindFirst(overlap, final_border[static_cast<size_t>(j)]) >= 0 ? 1 : 0;
				}
				return corner == 0;
			};
			if (bPosKeepsAll || bBoth || (use & 1) != 0 || notCorner())
			{
				posCap[static_cast<size_t>(j)] = numPosCap++;
			}
			if (bNegKeepsAll || bBoth || (use & 2) != 0 || notCorner())
			{
				negCap[static_cast<size_t>(j)] = numNegCap++;
			}
		}
	}

	// The points, with each half's box: every coordinate that is strictly
	// smaller (larger) replaces the minimum (maximum), in point order.
	const auto fillPoints = [&](Model& half, const std::vector<uint8_t>& flags, const int numOwn, const std::vector<int>& capIndex, const int numCapKept)
	{
		double box[6] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
		const auto take = [&](const vec3d& pt)
		{
			for (int k = 0; k < 3; ++k)
			{
				box[2 * k] = pt[k] < box[2 * k] ? pt[k] : box[2 * k];
				box[2 * k + 1] = pt[k] > box[2 * k + 1] ? pt[k] : box[2 * k + 1];
			}
		};
		for (const vec3d& pt : half.points)
		{
			take(pt);
		}
		half.points.reserve(static_cast<size_t>(numOwn + numCapKept));
		for (int v = 0; v < numPoints; ++v)
		{
			if (flags[v])
			{
				take(mesh.points[v]);
				half.points.push_back(mesh.points[v]);
			}
		}
		zm_coacd::FLeafLoopPolls CapPointPolls;
		for (int j = 0; j < numCap; ++j)
		{
			CapPointPolls.Poll();
			if (capIndex[j] >= 0)
			{
				take(final_border[j]);
				half.points.push_back(final_border[j]);
			}
		}
		std::copy(box, box + 6, half.box);
	};
	fillPoints(pos, pos_map, numPos, posCap, numPosCap);
	fillPoints(neg, neg_map, numNeg, negCap, numNegCap);

	if (!bCapped)
	{
		volumes->positive = posHalf.volume + capVolume;
		volumes->negative = negHalf.volume - capVolume;
		volumes->bCapped = false;
		return ECut::Made;
	}

	// The triangles, renumbered: a mesh vertex to its place among the half's
	// own points, a cut point to its place among the cap points after them.
	const auto fillTriangles = [](Model& half, const std::vector<vec3i>& raw, const std::vector<int>& index, const int numOwn, const std::vector<int>& capIndex, const size_t numCapTriangles)
	{
		zm_coacd::FLeafLoopPolls Polls;
		half.triangles.reserve(half.triangles.size() + raw.size() + numCapTriangles);
		for (const vec3i& r : raw)
		{
			Polls.Poll();
			vec3i t;
			for (int k = 0; k < 3; ++k)
			{
				t[k] = r[k] >= 0 ? index[r[k]] : numOwn + capIndex[-r[k] - 1];
			}
			half.triangles.push_back(t);
		}
	};
	fillTriangles(pos, scratch.posRaw, posIndex, numPos, posCap, final_triangles.size());
	fillTriangles(neg, scratch.negRaw, negIndex, numNeg, negCap, final_triangles.size());

	{
		zm_coacd::FLeafLoopPolls CapPolls;
		for (const vec3i& t : final_triangles)
		{
			CapPolls.Poll();
			const int A = capPosition[t[0]];
			const int B = capPosition[t[1]];
			const int C = capPosition[t[2]];
			cut_area += Area(final_border[A - 1], final_border[B - 1], final_border[C - 1]);
			pos.triangles.push_back({numPos + posCap[A - 1], numPos + posCap[B - 1], numPos + posCap[C - 1]});
			neg.triangles.push_back({numNeg + negCap[C - 1], numNeg + negCap[B - 1], numNeg + negCap[A - 1]});
		}
	}
	return ECut::Made;
}

}

bool Clip(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, bool foo)
{
	(void)foo;
	return CutPass(mesh, pos, neg, plane, cut_area, nullptr) == ECut::Made;
}

bool ClipForCost(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, FCutVolumes& volumes)
{
	volumes = FCutVolumes();
	const ECut pass = CutPass(mesh, pos, neg, plane, cut_area, &volumes);
	if (pass == ECut::Failed || (pass == ECut::NeedsCap && CutPass(mesh, pos, neg, plane, cut_area, nullptr) != ECut::Made))
	{
		return false;
	}
	if (volumes.bCapped)
	{
		volumes.positive = MeshVolume(pos);
		volumes.negative = MeshVolume(neg);
	}
	return true;
}

}
