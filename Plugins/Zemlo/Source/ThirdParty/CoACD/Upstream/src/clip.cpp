// Plane clipping and cut capping of the decomposition engine.

#include "clip.h"

#include "point_index.h"

#include "cdt/CDT.h"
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

// Per-thread working memory is kept for the next call only up to this many
// mesh vertices or cut points: a thread keeps no large tables once a large
// mesh is done, and for such a call the allocation costs little besides.
constexpr size_t KeptScratchSize = size_t(1) << 16;

// Empties a thread's working memory when a call was too large to keep it
// for, at the end of the call or when an exception leaves it.
template <typename FScratch>
class FScratchUse
{
public:
	FScratchUse(FScratch& InScratch, const size_t Size)
		: Scratch(InScratch), bRelease(Size > KeptScratchSize)
	{
	}
	~FScratchUse()
	{
		if (bRelease)
		{
			Scratch = FScratch();
		}
	}
	FScratchUse(const FScratchUse&) = delete;
	FScratchUse& operator=(const FScratchUse&) = delete;

private:
	FScratch& Scratch;
	const bool bRelease;
};

// The in-plane corners, indexed for the corner test.
FNearPointIndex IndexInPlaneCorners(const std::vector<vec3d>& overlap)
{
	FNearPointIndex index(static_cast<double>(1e-5f), overlap.size());
	for (size_t k = 0; k < overlap.size(); ++k)
	{
		index.Add(overlap[k], static_cast<int>(k));
	}
	return index;
}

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

double Length(const vec3d& v)
{
	return std::sqrt(Dot(v, v));
}

// Whether q lies in one of the mesh triangles that lie in the cut plane (the
// in-plane points taken three at a time). Those triangles already close
// their own half there, so no cap may be laid over them.
bool IsOnInPlaneTriangle(const std::vector<vec3d>& overlap, const vec3d& q)
{
	constexpr double EdgeTolerance = 1e-9;
	for (size_t i = 0; i + 2 < overlap.size(); i += 3)
	{
		const vec3d* p[3] = {&overlap[i], &overlap[i + 1], &overlap[i + 2]};
		const vec3d n = Cross(Sub(*p[1], *p[0]), Sub(*p[2], *p[0]));
		const double nLength = Length(n);
		if (!(nLength > 0.0))
		{
			continue;
		}
		bool bInside = true;
		for (int k = 0; k < 3 && bInside; ++k)
		{
			const vec3d& a = *p[k];
			const vec3d& b = *p[(k + 1) % 3];
			const vec3d e = Sub(b, a);
			// Distance of q from the edge's line, positive on the inner side.
			const double inner = Dot(Cross(e, Sub(q, a)), n) / (nLength * Length(e));
			bInside = inner >= -EdgeTolerance;
		}
		if (bInside)
		{
			return true;
		}
	}
	return false;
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

bool CreatePlaneRotationMatrix(std::vector<vec3d>& border, const std::vector<std::pair<int, int>>& border_edges, vec3d& T, double (&R)[3][3], Plane& plane)
{
	(void)border_edges;
	const int n = static_cast<int>(border.size());
	if (n < 2)
	{
		return false;
	}
	const vec3d A = border[0];
	int ia = -1;
	for (int i = 1; i < n; ++i)
	{
		zm_coacd::PollCancellation();
		if (Length(Sub(border[i], A)) > 0.01)
		{
			ia = i;
			break;
		}
	}
	if (ia < 0)
	{
		return false;
	}
	if (n < 3)
	{
		return false;
	}
	const vec3d B = border[ia];
	const vec3d U = Sub(B, A);
	int ib = -1;
	for (int i = 2; i < n; ++i)
	{
		if (i == ia)
		{
			continue;
		}
		zm_coacd::PollCancellation();
		const vec3d V = Sub(border[i], B);
		const double cosine = std::fabs(Dot(U, V)) / (Length(U) * Length(V));
		// A cosine that is not a number fails both tests.
		if (std::fabs(cosine - 1.0) > 1e-6 && cosine < DBL_MAX)
		{
			ib = i;
			break;
		}
	}
	if (ib < 0)
	{
		return false;
	}
	const vec3d C = border[ib];

	// Order the points so that the frame's normal points to the positive side.
	const vec3d f = CalFaceNormal(A, B, C);
	vec3d P0 = C, P1 = B, P2 = A;
	if (f[0] * plane.a > 0.0 || f[1] * plane.b > 0.0 || f[2] * plane.c > 0.0)
	{
		P0 = A;
		P2 = C;
	}
	plane.has_points = true;
	plane.point0 = P0;
	plane.point1 = P1;
	plane.point2 = P2;
	T = P2;

	const vec3d ex = Scale(Sub(P2, P1), 1.0 / Length(Sub(P2, P1)));
	const vec3d w = Cross(ex, Sub(P0, P2));
	const vec3d ez = Scale(w, 1.0 / Length(w));
	const vec3d u = Cross(ex, ez);
	const vec3d ey = Scale(u, 1.0 / Length(u));
	for (int k = 0; k < 3; ++k)
	{
		R[0][k] = ex[k];
		R[1][k] = ey[k];
		R[2][k] = ez[k];
	}
	return true;
}

namespace
{

// Working memory of the triangulation step, kept by each thread between
// calls like the cut's own.
struct FTriangulationScratch
{
	std::vector<CDT::V2d<double>> points2d;
	std::vector<CDT::Edge> edges;
	std::vector<size_t> first;
	std::vector<size_t> fill;
	std::vector<CDT::VertInd> neighbours;
	std::vector<uint8_t> sorted;
	std::vector<std::pair<int, int>> pieces;
	std::vector<std::pair<int, int>> split;
};

// Replaces every border edge that the triangulation split (at a crossing
// with another border edge or at a vertex on it) by its pieces, found by
// walking the constraint edges along the edge's line from its start.
void SplitBorderEdges(const CDT::Triangulation<double>& cdt, const std::vector<std::pair<int, int>>& border_edges, FTriangulationScratch& scratch, std::vector<std::pair<int, int>>& out)
{
	const size_t numVertices = cdt.vertices.size();
	// Constraint neighbours of every vertex in one array: vertex v's run is
	// [first[v], first[v + 1]).
	std::vector<size_t>& first = scratch.first;
	first.assign(numVertices + 1, 0);
	for (const CDT::Edge& e : cdt.constraintEdges)
	{
		++first[e.v1() + 1];
		++first[e.v2() + 1];
	}
	for (size_t v = 0; v < numVertices; ++v)
	{
		first[v + 1] += first[v];
	}
	std::vector<CDT::VertInd>& neighbours = scratch.neighbours;
	neighbours.resize(first[numVertices]);
	{
		std::vector<size_t>& fill = scratch.fill;
		fill.assign(first.begin(), first.end() - 1);
		for (const CDT::Edge& e : cdt.constraintEdges)
		{
			neighbours[fill[e.v1()]++] = e.v2();
			neighbours[fill[e.v2()]++] = e.v1();
		}
	}
	const auto run = [&](const size_t v)
	{ return std::make_pair(neighbours.begin() + static_cast<std::ptrdiff_t>(first[v]), neighbours.begin() + static_cast<std::ptrdiff_t>(first[v + 1])); };
	// The set's order is not fixed; the walk below must not depend on it, so
	// it sorts the runs it reads (few: most edges are not split).
	std::vector<uint8_t>& sorted = scratch.sorted;
	sorted.assign(numVertices, 0);
	const auto sortedRun = [&](const size_t v)
	{
		const auto r = run(v);
		if (sorted[v] == 0)
		{
			std::sort(r.first, r.second);
			sorted[v] = 1;
		}
		return r;
	};
	const auto isConstraint = [&](const int a, const int b)
	{
		const auto r = run(static_cast<size_t>(a));
		return std::find(r.first, r.second, static_cast<CDT::VertInd>(b)) != r.second;
	};

	out.clear();
	out.reserve(border_edges.size());
	for (const std::pair<int, int>& edge : border_edges)
	{
		const int a = edge.first - 1;
		const int b = edge.second - 1;
		if (a == b || a < 0 || b < 0 || static_cast<size_t>(a) >= numVertices || static_cast<size_t>(b) >= numVertices || isConstraint(a, b))
		{
			out.push_back(edge);
			continue;
		}
		const CDT::V2d<double> pa = cdt.vertices[a];
		const CDT::V2d<double> pb = cdt.vertices[b];
		const double dx = pb.x - pa.x;
		const double dy = pb.y - pa.y;
		const double len2 = dx * dx + dy * dy;
		const double len = std::sqrt(len2);
		// Crossing vertices are rounded onto the line; vertices taken as lying
		// on it are within the triangulation's far smaller tolerance.
		const double offLine = 1e-10 * std::max(1.0, len);
		const auto along = [&](const CDT::VertInd v)
		{ return ((cdt.vertices[v].x - pa.x) * dx + (cdt.vertices[v].y - pa.y) * dy) / len2; };

		std::vector<std::pair<int, int>>& pieces = scratch.pieces;
		pieces.clear();
		CDT::VertInd current = static_cast<CDT::VertInd>(a);
		double currentAlong = 0.0;
		bool bComplete = true;
		while (current != static_cast<CDT::VertInd>(b))
		{
			zm_coacd::PollCancellation();
			CDT::VertInd next = CDT::NoIndex;
			double nextAlong = 0.0;
			const auto r = sortedRun(current);
			for (auto it = r.first; it != r.second; ++it)
			{
				const CDT::VertInd w = *it;
				if (w == static_cast<CDT::VertInd>(b))
				{
					next = w;
					nextAlong = 1.0;
					break;
				}
				const double t = along(w);
				const double off = std::fabs(CDT::orient2D(pa, pb, cdt.vertices[w])) / len;
				if (t > currentAlong && t < 1.0 && off <= offLine && (next == CDT::NoIndex || t < nextAlong))
				{
					next = w;
					nextAlong = t;
				}
			}
			if (next == CDT::NoIndex || pieces.size() > numVertices)
			{
				bComplete = false;
				break;
			}
			pieces.push_back(std::make_pair(static_cast<int>(current) + 1, static_cast<int>(next) + 1));
			current = next;
			currentAlong = nextAlong;
		}
		if (!bComplete)
		{
			out.push_back(edge);
			continue;
		}
		out.insert(out.end(), pieces.begin(), pieces.end());
	}
}

}

short Triangulation(std::vector<vec3d>& border, const std::vector<std::pair<int, int>>& border_edges, std::vector<vec3i>& border_triangles, Plane& plane, std::vector<std::pair<int, int>>* cap_edges, std::vector<vec3i>* neighbours)
{
	vec3d T;
	double R[3][3];
	if (!CreatePlaneRotationMatrix(border, border_edges, T, R, plane))
	{
		return 1;
	}

	thread_local FTriangulationScratch scratch;
	const FScratchUse<FTriangulationScratch> use(scratch, border.size());
	std::vector<CDT::V2d<double>>& points2d = scratch.points2d;
	points2d.clear();
	for (const vec3d& p : border)
	{
		zm_coacd::PollCancellation();
		const double dx = p[0] - T[0];
		const double dy = p[1] - T[1];
		const double dz = p[2] - T[2];
		const double x = (R[0][0] * dx + R[0][1] * dy) + R[0][2] * dz;
		const double y = (R[1][0] * dx + R[1][1] * dy) + R[1][2] * dz;
		points2d.push_back(CDT::V2d<double>::make(x, y));
	}

	CDT::Triangulation<double> cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
	try
	{
		cdt.insertVertices(points2d);
		std::vector<CDT::Edge>& edges = scratch.edges;
		edges.clear();
		for (const std::pair<int, int>& e : border_edges)
		{
			edges.push_back(CDT::Edge(static_cast<CDT::VertInd>(e.first - 1), static_cast<CDT::VertInd>(e.second - 1)));
		}
		cdt.insertEdges(edges);
		cdt.eraseSuperTriangle();
	}
	catch (const std::runtime_error&)
	{
		// Every triangulation failure is a failed cut; a cancellation is no
		// runtime error and passes.
		return 2;
	}

	for (const CDT::Triangle& t : cdt.triangles)
	{
		zm_coacd::PollCancellation();
		border_triangles.push_back({static_cast<int32_t>(t.vertices[0]) + 1, static_cast<int32_t>(t.vertices[1]) + 1, static_cast<int32_t>(t.vertices[2]) + 1});
	}
	if (neighbours != nullptr)
	{
		// The triangulation's own links.
		neighbours->clear();
		for (const CDT::Triangle& t : cdt.triangles)
		{
			vec3i n;
			for (int k = 0; k < 3; ++k)
			{
				n[k] = t.neighbors[k] == CDT::NoIndex ? -1 : static_cast<int32_t>(t.neighbors[k]);
			}
			neighbours->push_back(n);
		}
	}
	const size_t n = points2d.size();
	for (size_t i = n; i < cdt.vertices.size(); ++i)
	{
		zm_coacd::PollCancellation();
		const CDT::V2d<double>& v = cdt.vertices[i];
		vec3d p;
		for (int k = 0; k < 3; ++k)
		{
			p[k] = (T[k] + v.x * R[0][k]) + v.y * R[1][k];
		}
		border.push_back(p);
	}
	if (cap_edges != nullptr)
	{
		// Built aside, as the caller may pass its border edges to receive them.
		SplitBorderEdges(cdt, border_edges, scratch, scratch.split);
		cap_edges->swap(scratch.split);
	}
	return 0;
}

namespace
{

typedef std::pair<int, int> FEdge;

// Items grouped by a key in 1..n, each group in the order the items came:
// two passes over the items (count, then place) instead of a table entry
// per item.
template <typename FItem>
struct FGroups
{
	std::vector<int> start;
	std::vector<FItem> items;
	std::vector<int> cursor;

	void Reset(const int n) { start.assign(static_cast<size_t>(n) + 2, 0); }
	void Count(const int key) { ++start[static_cast<size_t>(key) + 1]; }
	void Place()
	{
		for (size_t k = 1; k < start.size(); ++k)
		{
			start[k] += start[k - 1];
		}
		items.resize(static_cast<size_t>(start.back()));
		cursor.assign(start.begin(), start.end() - 1);
	}
	void Add(const int key, const FItem& item) { items[static_cast<size_t>(cursor[static_cast<size_t>(key)]++)] = item; }
	const FItem* First(const int key) const { return items.data() + start[static_cast<size_t>(key)]; }
	const FItem* Last(const int key) const { return items.data() + start[static_cast<size_t>(key) + 1]; }
};

// Working memory of the cap fill, kept by each thread between calls: the
// search cuts parts many times, and building tables for every cut cost more
// than the fill itself.
struct FCapFill
{
	FGroups<int> cutEnds;
	// Per 1-based point number, one triangle at that corner (-1: none) and
	// how many there are.
	std::vector<int> cornerTriangle;
	std::vector<int> cornerCount;
	std::vector<uint8_t> marks;
	std::vector<uint8_t> done;
	std::vector<uint8_t> added;
	// Edges to pass through: a triangle and its side k, the edge from its
	// corner k to corner k + 1.
	std::vector<FEdge> queue;
	std::vector<std::pair<int, FEdge>> refusedSeeds;
};

// The triangle across each side of every triangle (side k runs from corner k
// to corner k + 1; -1 where no triangle holds the side the other way), as a
// triangulation knows it. Triangles with a number outside 1..m have none
// and are no one's neighbour.
void FindNeighbours(const std::vector<vec3i>& triangles, const int m, std::vector<vec3i>& neighbours)
{
	const auto valid = [m](const vec3i& t)
	{ return t[0] >= 1 && t[0] <= m && t[1] >= 1 && t[1] <= m && t[2] >= 1 && t[2] <= m; };
	// A triangle's directed side (from, to), kept under from: to and the triangle.
	FGroups<FEdge> sidesFrom;
	sidesFrom.Reset(m);
	for (const vec3i& t : triangles)
	{
		if (valid(t))
		{
			sidesFrom.Count(t[0]);
			sidesFrom.Count(t[1]);
			sidesFrom.Count(t[2]);
		}
	}
	sidesFrom.Place();
	for (int i = 0; i < static_cast<int>(triangles.size()); ++i)
	{
		const vec3i& t = triangles[static_cast<size_t>(i)];
		if (valid(t))
		{
			for (int k = 0; k < 3; ++k)
			{
				sidesFrom.Add(t[k], FEdge(t[(k + 1) % 3], i));
			}
		}
	}
	neighbours.assign(triangles.size(), vec3i{-1, -1, -1});
	for (size_t i = 0; i < triangles.size(); ++i)
	{
		const vec3i& t = triangles[i];
		if (!valid(t))
		{
			continue;
		}
		for (int k = 0; k < 3; ++k)
		{
			const int a = t[k];
			const int b = t[(k + 1) % 3];
			for (const FEdge* it = sidesFrom.First(b); it != sidesFrom.Last(b); ++it)
			{
				if (it->first == a)
				{
					neighbours[i][k] = it->second;
					break;
				}
			}
		}
	}
}

// The cap fill: the triangles accepted from the inner side of the cut edges,
// in order, the points they need, and each point's 1-based place among the
// cap points (capPosition[number], 0 where a point is left out). The
// triangles must form a triangulation, whose neighbours (FindNeighbours)
// say which triangle holds the other direction of a triangle's side, so no
// table of every edge is needed: the fill steps across a side to its
// neighbour, and a seed finds its edge by turning about the edge's start.
void FillCap(const std::vector<vec3d>& border, const std::vector<vec3d>& overlap, const std::vector<FEdge>& border_edges, const std::vector<vec3i>& border_triangles, const std::vector<vec3i>& neighbours, const int oriN, std::vector<int>& capPosition, std::vector<vec3d>& final_border, std::vector<vec3i>& final_triangles)
{
	thread_local FCapFill s;
	const FScratchUse<FCapFill> use(s, border.size());
	const int m = static_cast<int>(border.size());
	const int numTriangles = static_cast<int>(border_triangles.size());
	const auto inRange = [m](const int v)
	{ return v >= 1 && v <= m; };

	// Indexed by 1-based point number.
	s.marks.assign(static_cast<size_t>(m) + 1, 0);
	if (!overlap.empty())
	{
		FNearPointIndex corners = IndexInPlaneCorners(overlap);
		for (int j = 0; j < m; ++j)
		{
			if (corners.FindFirst(overlap, border[j]) >= 0)
			{
				s.marks[static_cast<size_t>(j) + 1] = 1;
			}
		}
	}
	const auto isMarked = [&](const int v)
	{ return s.marks[static_cast<size_t>(v)] != 0; };

	// The cut edges by their start point. A cut edge with an end outside the
	// points matches no triangle edge: it seeds nothing and bounds nothing.
	s.cutEnds.Reset(m);
	for (const FEdge& e : border_edges)
	{
		zm_coacd::PollCancellation();
		if (inRange(e.first) && inRange(e.second))
		{
			s.cutEnds.Count(e.first);
		}
	}
	s.cutEnds.Place();
	for (const FEdge& e : border_edges)
	{
		if (inRange(e.first) && inRange(e.second))
		{
			s.cutEnds.Add(e.first, e.second);
		}
	}
	const auto isCut = [&](const int u, const int v)
	{ return std::find(s.cutEnds.First(u), s.cutEnds.Last(u), v) != s.cutEnds.Last(u); };
	// An edge present in both directions is a sheet of zero thickness: it
	// bounds nothing and the fill does not pass through it. Without sheets
	// no edge needs the test.
	bool bAnySheet = false;
	for (const FEdge& e : border_edges)
	{
		zm_coacd::PollCancellation();
		if (inRange(e.first) && inRange(e.second) && isCut(e.second, e.first))
		{
			bAnySheet = true;
			break;
		}
	}
	const auto isSheet = [&](const int u, const int v)
	{ return bAnySheet && isCut(u, v) && isCut(v, u); };
	// Edges the fill may not cross from a seed: cut edges in one direction only.
	const auto bounds = [&](const int u, const int v)
	{ return isCut(u, v) != isCut(v, u); };

	// A triangle at each point; triangles with a number outside the points
	// take no part. The fill has work only when some triangle has an edge
	// that is no sheet.
	bool bAnyEdge = false;
	s.cornerTriangle.assign(static_cast<size_t>(m) + 1, -1);
	s.cornerCount.assign(static_cast<size_t>(m) + 1, 0);
	for (int i = 0; i < numTriangles; ++i)
	{
		zm_coacd::PollCancellation();
		const vec3i& t = border_triangles[static_cast<size_t>(i)];
		if (!inRange(t[0]) || !inRange(t[1]) || !inRange(t[2]))
		{
			continue;
		}
		for (int k = 0; k < 3; ++k)
		{
			s.cornerTriangle[static_cast<size_t>(t[k])] = i;
			++s.cornerCount[static_cast<size_t>(t[k])];
		}
		bAnyEdge = bAnyEdge || !isSheet(t[0], t[1]) || !isSheet(t[1], t[2]) || !isSheet(t[2], t[0]);
	}
	const auto cornerOf = [&](const int i, const int v)
	{
		const vec3i& t = border_triangles[static_cast<size_t>(i)];
		return t[0] == v ? 0 : (t[1] == v ? 1 : (t[2] == v ? 2 : -1));
	};
	// The triangles holding the directed edge (u, v) and (v, u), -1 for
	// none: found by turning about u across the sides that leave u, and when
	// that meets the outside, back across the sides that reach u. The two
	// lie across the edge from each other. A point whose triangles this turn
	// does not all reach (fans that meet only at the point) has them
	// searched one by one.
	const auto holders = [&](const int u, const int v, int& forward, int& reverse)
	{
		forward = -1;
		reverse = -1;
		const int start = s.cornerTriangle[static_cast<size_t>(u)];
		if (start < 0)
		{
			return;
		}
		const auto look = [&](const int i, const int c)
		{
			const vec3i& t = border_triangles[static_cast<size_t>(i)];
			if (t[(c + 1) % 3] == v)
			{
				forward = i;
				reverse = neighbours[static_cast<size_t>(i)][c];
				return true;
			}
			if (t[(c + 2) % 3] == v)
			{
				reverse = i;
				forward = neighbours[static_cast<size_t>(i)][(c + 2) % 3];
				return true;
			}
			return false;
		};
		const int count = s.cornerCount[static_cast<size_t>(u)];
		int reached = 0;
		bool bAround = false;
		for (int turn = 0; turn < 2 && !bAround && reached < count; ++turn)
		{
			// Leaving sides first (side c of the corner), then reaching ones.
			int i = start;
			int c = cornerOf(i, u);
			if (turn == 0)
			{
				++reached;
				if (look(i, c))
				{
					return;
				}
			}
			while (reached < count)
			{
				const int next = neighbours[static_cast<size_t>(i)][turn == 0 ? c : (c + 2) % 3];
				if (next < 0)
				{
					break;
				}
				if (next == start)
				{
					bAround = true;
					break;
				}
				i = next;
				c = cornerOf(i, u);
				if (c < 0)
				{
					break;
				}
				++reached;
				if (look(i, c))
				{
					return;
				}
			}
		}
		if (reached >= count)
		{
			return;
		}
		for (int i = 0; i < numTriangles; ++i)
		{
			const int c = cornerOf(i, u);
			if (c >= 0 && inRange(border_triangles[static_cast<size_t>(i)][(c + 1) % 3]) && inRange(border_triangles[static_cast<size_t>(i)][(c + 2) % 3]) && look(i, c))
			{
				return;
			}
		}
	};

	s.done.assign(static_cast<size_t>(numTriangles), 0);
	s.added.assign(static_cast<size_t>(m), 0);
	s.queue.clear();
	s.refusedSeeds.clear();

	// Accepting a triangle queues its two other edges, each in the
	// triangle's own direction.
	const auto accept = [&](const int i, const FEdge& taken, const bool bSeed)
	{
		s.done[static_cast<size_t>(i)] = 1;
		const vec3i& t = border_triangles[static_cast<size_t>(i)];
		final_triangles.push_back(t);
		s.added[static_cast<size_t>(t[0] - 1)] = 1;
		s.added[static_cast<size_t>(t[1] - 1)] = 1;
		s.added[static_cast<size_t>(t[2] - 1)] = 1;
		const auto isEnd = [&](const int v)
		{ return v == taken.first || v == taken.second; };
		// Sides by number: 0 is (t0, t1), 1 is (t1, t2), 2 is (t2, t0).
		int next[2];
		int count = 0;
		if (isEnd(t[2]) && !isEnd(t[1]))
		{
			next[count++] = 1;
			next[count++] = 0;
		}
		else if (isEnd(t[1]) && isEnd(t[2]))
		{
			if (!isEnd(t[0]))
			{
				next[count++] = 0;
				next[count++] = 2;
			}
		}
		else if (!isEnd(t[2]))
		{
			next[count++] = 1;
			next[count++] = 2;
		}
		for (int k = 0; k < count; ++k)
		{
			if (bSeed && bounds(t[next[k]], t[(next[k] + 1) % 3]))
			{
				continue;
			}
			s.queue.push_back(FEdge(i, next[k]));
		}
	};

	// A later step: the fill moves on through a side of an accepted
	// triangle, into the triangle holding it the other way.
	const auto fillThrough = [&](const int from, const int side)
	{
		const vec3i& t = border_triangles[static_cast<size_t>(from)];
		const FEdge e(t[side], t[(side + 1) % 3]);
		if (isSheet(e.first, e.second))
		{
			return;
		}
		zm_coacd::PollCancellation();
		const int i = neighbours[static_cast<size_t>(from)][side];
		if (i != -1 && s.done[static_cast<size_t>(i)] == 0)
		{
			accept(i, e, false);
		}
	};
	const auto drain = [&](size_t& head)
	{
		while (head < s.queue.size())
		{
			zm_coacd::PollCancellation();
			const FEdge step = s.queue[head++];
			fillThrough(step.first, step.second);
		}
	};

	// The seeds: the triangle holding a cut edge lies outside the cap and the
	// one holding it reversed inside. Seeds refused for touching an in-plane
	// corner although their triangle lies outside every in-plane triangle are
	// kept, in seed order.
	for (const FEdge& e : border_edges)
	{
		zm_coacd::PollCancellation();
		if (!bAnyEdge || !inRange(e.first) || !inRange(e.second) || isSheet(e.first, e.second))
		{
			continue;
		}
		int outside = -1;
		int inside = -1;
		holders(e.first, e.second, outside, inside);
		if (outside != -1)
		{
			s.done[static_cast<size_t>(outside)] = 1;
		}
		if (inside == -1 || s.done[static_cast<size_t>(inside)] != 0)
		{
			continue;
		}
		const vec3i& t = border_triangles[static_cast<size_t>(inside)];
		if (!isMarked(t[0]) && !isMarked(t[1]) && !isMarked(t[2]))
		{
			accept(inside, e, true);
		}
		else
		{
			const vec3d centroid = Scale(Add(Add(border[t[0] - 1], border[t[1] - 1]), border[t[2] - 1]), 1.0 / 3.0);
			if (!IsOnInPlaneTriangle(overlap, centroid))
			{
				s.refusedSeeds.push_back(std::make_pair(inside, e));
			}
		}
	}
	size_t head = 0;
	drain(head);

	// A cap region can share corners with an in-plane face without lying on
	// it (a step whose lower level's top face lies in the plane next to the
	// section): when no seed without such corners reached it, it would stay
	// open and leave both halves open. Its refused seeds start the fill now,
	// after everything above, so the cap triangles found so far keep their
	// order; regions on in-plane faces are never seeded.
	for (const std::pair<int, FEdge>& seed : s.refusedSeeds)
	{
		zm_coacd::PollCancellation();
		if (s.done[static_cast<size_t>(seed.first)] != 0)
		{
			continue;
		}
		accept(seed.first, seed.second, true);
		drain(head);
	}

	capPosition.assign(static_cast<size_t>(m) + 1, 0);
	for (int i = 0; i < m; ++i)
	{
		zm_coacd::PollCancellation();
		if (i < oriN || s.added[static_cast<size_t>(i)] != 0)
		{
			final_border.push_back(border[static_cast<size_t>(i)]);
			capPosition[static_cast<size_t>(i) + 1] = static_cast<int>(final_border.size());
		}
	}
}

}

void RemoveOutlierTriangles(const std::vector<vec3d>& border, const std::vector<vec3d>& overlap, const std::vector<std::pair<int, int>>& border_edges, const std::vector<vec3i>& border_triangles, int oriN, std::map<int, int>& vertex_map, std::vector<vec3d>& final_border, std::vector<vec3i>& final_triangles)
{
	std::vector<int> capPosition;
	std::vector<vec3i> neighbours;
	FindNeighbours(border_triangles, static_cast<int>(border.size()), neighbours);
	FillCap(border, overlap, border_edges, border_triangles, neighbours, oriN, capPosition, final_border, final_triangles);
	for (size_t number = 1; number < capPosition.size(); ++number)
	{
		if (capPosition[number] != 0)
		{
			// Keys arrive in increasing order: the end is the place for each.
			vertex_map.insert_or_assign(vertex_map.end(), static_cast<int>(number), capPosition[number]);
		}
	}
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

// The cut, with the cap's triangles or, when volumes are asked for and the
// cut allows it, with the halves' points and volumes only.
bool CutMesh(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, FCutVolumes* volumes)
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

	// One half while the pass fills it.
	struct FHalf
	{
		std::vector<vec3i>& triangles;
		std::vector<uint8_t>& flags;
		uint8_t bit;
	};
	scratch.posRaw.clear();
	scratch.negRaw.clear();
	FHalf posHalf{scratch.posRaw, pos_map, 1};
	FHalf negHalf{scratch.negRaw, neg_map, 2};
	const auto addWhole = [](FHalf& half, const vec3i& t)
	{
		half.flags[t[0]] = 1;
		half.flags[t[1]] = 1;
		half.flags[t[2]] = 1;
		half.triangles.push_back(t);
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

			// A crossing triangle.
			vec3d x01, x12, x20;
			const bool b01 = plane.IntersectSegment(p[0], p[1], x01, 1e-6);
			const bool b12 = plane.IntersectSegment(p[1], p[2], x12, 1e-6);
			const bool b20 = plane.IntersectSegment(p[2], p[0], x20, 1e-6);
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
					otherHalf.triangles.push_back({CutRef(ca), id[N], id[M]});
					useCuts(otherHalf, ca, ca);
					otherFlags[id[M]] = 1;
					otherFlags[id[N]] = 1;
					continue;
				}
				// L's piece, then the quad on the other side as two triangles;
				// each keeps the mesh triangle's winding.
				lHalf.triangles.push_back({id[L], CutRef(ca), CutRef(cb)});
				useCuts(lHalf, ca, cb);
				useCuts(otherHalf, ca, cb);
				lFlags[id[L]] = 1;
				if (L == 1)
				{
					otherHalf.triangles.push_back({id[M], CutRef(cb), CutRef(ca)});
					otherHalf.triangles.push_back({CutRef(ca), id[N], id[M]});
				}
				else
				{
					otherHalf.triangles.push_back({id[N], CutRef(cb), CutRef(ca)});
					otherHalf.triangles.push_back({CutRef(cb), id[N], id[M]});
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
				qHalf.triangles.push_back({id[1], CutRef(X), CutRef(P)});
				rHalf.triangles.push_back({id[2], CutRef(P), CutRef(X)});
			}
			else if (pivot == 1)
			{
				qHalf.triangles.push_back({id[0], CutRef(P), CutRef(X)});
				rHalf.triangles.push_back({id[2], CutRef(X), CutRef(P)});
			}
			else
			{
				qHalf.triangles.push_back({id[0], CutRef(X), CutRef(P)});
				rHalf.triangles.push_back({id[1], CutRef(P), CutRef(X)});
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
	if (numCut <= 2)
	{
		final_border = border;
		area = -10.0;
	}
	else if (volumes != nullptr && overlap.empty() && CutEdgesClose(border_edges, numCut))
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
			return false;
		}
		area = 0.0;
	}
	cut_area = area;

	// Assembling the halves: first each half's own vertices, in order.
	std::vector<int>& posIndex = scratch.posIndex;
	std::vector<int>& negIndex = scratch.negIndex;
	posIndex.assign(static_cast<size_t>(numPoints), -1);
	negIndex.assign(static_cast<size_t>(numPoints), -1);
	int numPos = static_cast<int>(pos.points.size());
	int numNeg = static_cast<int>(neg.points.size());
	{
		zm_coacd::FLeafLoopPolls PointPolls;
		for (int v = 0; v < numPoints; ++v)
		{
			PointPolls.Poll();
			if (pos_map[v])
			{
				posIndex[v] = numPos++;
			}
			if (neg_map[v])
			{
				negIndex[v] = numNeg++;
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
		const bool bPosKeepsAll = pos.triangles.empty() && scratch.posRaw.empty() && final_triangles.empty();
		const bool bNegKeepsAll = neg.triangles.empty() && scratch.negRaw.empty() && final_triangles.empty();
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
		// The sums MeshVolume would make over the halves' triangles, in order.
		const auto piecesVolume = [&](const std::vector<vec3i>& raw)
		{
			const auto at = [&](const int r) -> const vec3d&
			{ return r >= 0 ? mesh.points[static_cast<size_t>(r)] : border[static_cast<size_t>(-r - 1)]; };
			zm_coacd::FLeafLoopPolls Polls;
			double sum = 0.0;
			for (const vec3i& r : raw)
			{
				Polls.Poll();
				sum += Volume(at(r[0]), at(r[1]), at(r[2]));
			}
			return sum;
		};
		volumes->positive = piecesVolume(scratch.posRaw) + capVolume;
		volumes->negative = piecesVolume(scratch.negRaw) - capVolume;
		volumes->bCapped = false;
		return true;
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
	return true;
}

}

bool Clip(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, bool foo)
{
	(void)foo;
	return CutMesh(mesh, pos, neg, plane, cut_area, nullptr);
}

bool ClipForCost(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, FCutVolumes& volumes)
{
	volumes = FCutVolumes();
	if (!CutMesh(mesh, pos, neg, plane, cut_area, &volumes))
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
