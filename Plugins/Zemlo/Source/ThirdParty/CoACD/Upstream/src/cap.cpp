// Capping the cut of the decomposition engine: the cut polygon is
// triangulated in its plane and the triangles inside it are kept.

#include "clip.h"
#include "clip_shared.h"

#include "cdt/CDT.h"
#include "shape.h"
#include "ZMCoACDJob.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace coacd
{

namespace
{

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

}
