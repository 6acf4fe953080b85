// The constrained Delaunay triangulation: structural invariants on random,
// grid, collinear and constrained inputs, the error messages, the median
// selection's tie rule, the finalisation's renumbering and the polls.

#include "cdt/CDT.h"
#include "cdt/Triangulation.hpp"

#include "ZMCoACDJob.h"

#include "ZMCoACDTestKit.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

using zm_coacd_test::FTestRandom;

namespace
{

using FTriangulation = CDT::Triangulation<double>;
using FV2 = CDT::V2d<double>;

// The intersecting-constraints setting is what lets the crossing tests expect a new vertex where
// two constraints meet. MinDist is the on-line tolerance; one test sets it to 0 to turn that
// tolerance off.
FTriangulation MakeTriangulation(const double MinDist = 5e-17)
{
	return FTriangulation(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, MinDist);
}

// Each call seeds its own generator, so no random state carries over from one test or loop pass to
// the next.
std::vector<FV2> RandomPoints(const uint64_t Seed, const int N)
{
	FTestRandom Rng(Seed);
	std::vector<FV2> Out;
	for (int i = 0; i < N; ++i)
	{
		Out.push_back(FV2::make(Rng.Uniform() * 2.0 - 1.0, Rng.Uniform() * 2.0 - 1.0));
	}
	return Out;
}

// Points come row by row from (-1, -1), so point (x, y) has index y * N + x. GridPoints(12, 0.125)
// gives 144 points reaching 0.375 on both axes.
std::vector<FV2> GridPoints(const int N, const double Step)
{
	std::vector<FV2> Out;
	for (int y = 0; y < N; ++y)
	{
		for (int x = 0; x < N; ++x)
		{
			Out.push_back(FV2::make(x * Step - 1.0, y * Step - 1.0));
		}
	}
	return Out;
}

// Scans the vertex triples of all triangles and ignores neighbour links. E must use the
// triangulation's own numbering, which before finalisation is the caller's index plus 3.
bool HasEdge(const FTriangulation& Tri, const CDT::Edge& E)
{
	for (const CDT::Triangle& T : Tri.triangles)
	{
		for (int i = 0; i < 3; ++i)
		{
			if (CDT::Edge(T.vertices[i], T.vertices[(i + 1) % 3]) == E)
			{
				return true;
			}
		}
	}
	return false;
}

// Checks every structural invariant; returns an empty string when all hold.
std::string CheckInvariants(const FTriangulation& Tri)
{
	// Vertices 0 to 2 are the super-triangle's corners only until finalisation. Afterwards the
	// same numbers belong to real points, so the corner exemption has to go.
	const bool bFinal = Tri.isFinalized();
	const auto IsCorner = [&](const CDT::VertInd V)
	{ return !bFinal && V < 3; };
	const uint32_t NumT = static_cast<uint32_t>(Tri.triangles.size());
	const uint32_t NumV = static_cast<uint32_t>(Tri.vertices.size());
	for (uint32_t iT = 0; iT < NumT; ++iT)
	{
		const CDT::Triangle& T = Tri.triangles[iT];
		for (int i = 0; i < 3; ++i)
		{
			if (T.vertices[i] >= NumV)
			{
				return "vertex index out of range in triangle " + std::to_string(iT);
			}
		}
		const FV2& A = Tri.vertices[T.vertices[0]];
		const FV2& B = Tri.vertices[T.vertices[1]];
		const FV2& C = Tri.vertices[T.vertices[2]];
		// The negated comparison also rejects a triangle of zero area. The incircle test further
		// down relies on this order, since its sign flips for a clockwise triangle.
		if (!(predicates::adaptive::orient2d(A.x, A.y, B.x, B.y, C.x, C.y) > 0.0))
		{
			return "triangle " + std::to_string(iT) + " is not counter-clockwise";
		}
		for (int i = 0; i < 3; ++i)
		{
			const CDT::TriInd N = T.neighbors[i];
			const CDT::VertInd P = T.vertices[i];
			const CDT::VertInd Q = T.vertices[(i + 1) % 3];
			// An unset link is legal here: the outer sides of the super-triangle have nothing
			// beyond them, nor do the boundary sides after finalisation.
			if (N == CDT::NoIndex)
			{
				continue;
			}
			if (N >= NumT)
			{
				return "neighbour out of range in triangle " + std::to_string(iT);
			}
			const CDT::Triangle& U = Tri.triangles[N];
			// Neighbour i lies across the edge from vertex i to vertex i + 1. Slot is the matching
			// position in U, and it is used as an index only once both end vertices are known to
			// be in U, because the conditions short-circuit.
			const CDT::Index Slot = CDT::edgeNeighborInd(U.vertices, P, Q);
			if (!U.containsVertex(P) || !U.containsVertex(Q) || U.neighbors[Slot] != iT)
			{
				return "neighbours of triangles " + std::to_string(iT) + " and " + std::to_string(N) + " are not symmetric";
			}
			// Local Delaunay across every unconstrained edge of real vertices.
			const CDT::VertInd Opp = U.vertices[(Slot + 2) % 3];
			// The vertex off edge i is number (i + 2) % 3; for i = 1, the edge between vertices 1
			// and 2, that is vertex 0.
			const CDT::VertInd Own = T.vertices[(i + 2) % 3];
			// A constraint stays in place even where the Delaunay rule would flip it, so
			// constrained edges are exempt. So are pairs of triangles that touch a super-triangle
			// corner while those corners still exist.
			if (Tri.constraintEdges.count(CDT::Edge(P, Q)) == 0 && !IsCorner(P) && !IsCorner(Q) && !IsCorner(Opp) && !IsCorner(Own))
			{
				const FV2& D = Tri.vertices[Opp];
				// Positive means D lies strictly inside the circle through A, B and C. Four points
				// on one circle, as in every grid cell, give zero, so either diagonal passes.
				if (predicates::exact::incircle(A.x, A.y, B.x, B.y, C.x, C.y, D.x, D.y) > 0.0)
				{
					return "edge " + std::to_string(P) + "-" + std::to_string(Q) + " is not locally Delaunay";
				}
			}
		}
	}
	// Only an unfinished triangulation has these properties: finalisation empties the
	// vertex-to-triangle table and removes the triangles that filled the super-triangle.
	if (!bFinal)
	{
		if (Tri.vertexTriangles.size() != NumV)
		{
			return "one vertex triangle per vertex expected";
		}
		for (uint32_t v = 0; v < NumV; ++v)
		{
			const CDT::TriInd iT = Tri.vertexTriangles[v];
			if (iT >= NumT || !Tri.triangles[iT].containsVertex(v))
			{
				return "vertex triangle of " + std::to_string(v) + " does not hold it";
			}
		}
		// The triangles tile the super-triangle.
		double Area = 0.0;
		for (const CDT::Triangle& T : Tri.triangles)
		{
			const FV2& A = Tri.vertices[T.vertices[0]];
			const FV2& B = Tri.vertices[T.vertices[1]];
			const FV2& C = Tri.vertices[T.vertices[2]];
			// Every triangle has already been shown to be counter-clockwise, so each term is
			// positive: a hole makes the sum too small and an overlap makes it too large.
			Area += 0.5 * ((B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x));
		}
		const FV2& A = Tri.vertices[0];
		const FV2& B = Tri.vertices[1];
		const FV2& C = Tri.vertices[2];
		const double Super = 0.5 * ((B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x));
		// The bound is relative to the super-triangle's area, because rounding in the sum grows
		// with the size of the coordinates.
		if (std::fabs(Area - Super) > 1e-9 * Super)
		{
			return "triangles do not cover the super-triangle";
		}
	}
	// Runs before and after finalisation alike, so it also catches constraints whose vertex
	// numbers were not lowered together with those of the triangles.
	for (const CDT::Edge& E : Tri.constraintEdges)
	{
		if (!HasEdge(Tri, E))
		{
			return "constraint edge " + std::to_string(E.v1()) + "-" + std::to_string(E.v2()) + " is missing";
		}
	}
	return std::string();
}

// Copies the constraints into an ordered set so that a comparison does not depend on the order in
// which the triangulation stores them. Each pair has its lower vertex first, as the expected sets
// in the tests do.
std::set<std::pair<uint32_t, uint32_t>> ConstraintSet(const FTriangulation& Tri)
{
	std::set<std::pair<uint32_t, uint32_t>> Out;
	for (const CDT::Edge& E : Tri.constraintEdges)
	{
		Out.insert(E.verts());
	}
	return Out;
}

// Counts polls and cancels from the given poll on when asked.
struct FPollHost
{
	int Answer = 0;
	int Asked = 0;
	// The callback is a plain function pointer, so the object arrives through User, which must be
	// the FPollHost given as the first member of the callbacks. Asked counts the questions put to
	// the host, which are far fewer than the job's polls.
	static int IsCancelled(void* User)
	{
		FPollHost* Self = static_cast<FPollHost*>(User);
		++Self->Asked;
		return Self->Answer;
	}
};

}

TEST(CDTTest, RandomPointsGiveADelaunayTriangulationWith2nPlus1Triangles)
{
	for (const int N : {1, 2, 3, 10, 200, 1500})
	{
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices(RandomPoints(static_cast<uint64_t>(N), N));
		// The super-triangle counts as one, and each point adds two: inside a triangle it turns
		// one into three, on an edge two into four. One point gives 3 triangles, 1500 points give
		// 3001.
		EXPECT_EQ(Tri.triangles.size(), static_cast<std::size_t>(2 * N + 1)) << N;
		EXPECT_EQ(Tri.vertices.size(), static_cast<std::size_t>(N + 3));
		// The three corners come first, so the caller's point i is vertex i + 3 until
		// finalisation.
		EXPECT_EQ(Tri.vertexOffset, 3u);
		EXPECT_EQ(CheckInvariants(Tri), "") << N;
	}
}

TEST(CDTTest, GridsAndCollinearSetsStayValidAndDeterministic)
{
	// The step 0.125 is exact in binary while 1/3 is rounded, so the two grids cover exact ties
	// and near ties.
	const std::vector<std::vector<FV2>> Sets = {
		GridPoints(12, 0.125),
		GridPoints(7, 1.0 / 3.0),
		[]
		{
			std::vector<FV2> L;
			for (int i = 0; i < 60; ++i)
			{
				// In floating point i * 0.05 is exactly half of i * 0.1, so all sixty points lie
				// exactly on one slanted line and form no triangle among themselves.
				L.push_back(FV2::make(i * 0.1, i * 0.05));
			}
			return L;
		}(),
		[]
		{
			std::vector<FV2> L;
			for (int i = 0; i < 40; ++i)
			{
				// Every x is equal and y falls from 39 to 0, so ordering by x sees nothing but
				// ties.
				L.push_back(FV2::make(0.0, 39 - i));
			}
			return L;
		}(),
	};
	for (std::size_t s = 0; s < Sets.size(); ++s)
	{
		FTriangulation First = MakeTriangulation();
		First.insertVertices(Sets[s]);
		EXPECT_EQ(First.triangles.size(), 2 * Sets[s].size() + 1) << s;
		EXPECT_EQ(CheckInvariants(First), "") << s;
		// Grid cells leave the choice of diagonal open, so a second run could be valid and still
		// differ. Vertices and neighbours are therefore compared slot by slot, which also fixes
		// the order of the triangles.
		FTriangulation Second = MakeTriangulation();
		Second.insertVertices(Sets[s]);
		ASSERT_EQ(First.triangles.size(), Second.triangles.size());
		for (std::size_t i = 0; i < First.triangles.size(); ++i)
		{
			EXPECT_EQ(First.triangles[i].vertices, Second.triangles[i].vertices);
			EXPECT_EQ(First.triangles[i].neighbors, Second.triangles[i].neighbors);
		}
	}
}

TEST(CDTTest, SuperTriangleOfEmptyAndSinglePointBatches)
{
	FTriangulation Empty = MakeTriangulation();
	// An empty batch still creates the super-triangle, around a default box.
	Empty.insertVertices({});
	ASSERT_EQ(Empty.vertices.size(), 3u);
	ASSERT_EQ(Empty.triangles.size(), 1u);
	// The empty box: centre (0, 0), r = 1, R = 2.
	EXPECT_EQ(Empty.vertices[0].x, -2.0 * 0.8660254037844386);
	// The base lies r below the centre and the apex R = 2r above it. The base corners are R *
	// sqrt(3) / 2, about 1.732, to either side.
	EXPECT_EQ(Empty.vertices[0].y, -1.0);
	EXPECT_EQ(Empty.vertices[1].x, 2.0 * 0.8660254037844386);
	EXPECT_EQ(Empty.vertices[2].x, 0.0);
	EXPECT_EQ(Empty.vertices[2].y, 2.0);
	EXPECT_EQ(Empty.triangles[0].neighbors, (std::array<CDT::TriInd, 3>{CDT::NoIndex, CDT::NoIndex, CDT::NoIndex}));

	FTriangulation One = MakeTriangulation();
	One.insertVertices({FV2::make(5.0, -3.0)});
	EXPECT_EQ(One.triangles.size(), 3u);
	// A single point has a box without extent, so r is again 1 around (5, -3): the apex is at -3 +
	// 2 = -1 and the base at -3 - 1 = -4.
	EXPECT_EQ(One.vertices[2].x, 5.0);
	EXPECT_EQ(One.vertices[2].y, -1.0);
	EXPECT_EQ(One.vertices[0].y, -4.0);
	EXPECT_EQ(CheckInvariants(One), "");
}

TEST(CDTTest, FarPointsDoubleTheRadiusOncePerPoll)
{
	// At y = 1e17 one unit in the last place is 16: r doubles 1 -> 16 (four
	// polls) before the corners leave the centre.
	const auto Polls = [](const double Y)
	{
		// Polls count only where a host can be asked.
		zm_coacd_test::FCountingHost Host;
		zm_coacd_test::FScopedTestJob Job(Host);
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices({FV2::make(0.0, Y)});
		// 1e17 is an even multiple of 16, so Y - 8 falls halfway between two doubles and rounds
		// back to Y. 16 is the first doubled radius that moves the base off the centre.
		const double R = Y == 0.0 ? 1.0 : 16.0;
		EXPECT_EQ(Tri.vertices[0].y, Y - R);
		EXPECT_EQ(Tri.vertices[2].y, Y + 2.0 * R);
		return Job.Job().PollCount;
	};
	const uint32_t Near = Polls(0.0);
	const uint32_t Far = Polls(1e17);
	// Both runs insert one point, so the difference removes the polls they share and leaves the
	// four doublings 1, 2, 4, 8, 16.
	EXPECT_EQ(Far - Near, 4u);
}

TEST(CDTTest, DuplicatesRaiseWithCallerIndicesAndNearDuplicatesAreKept)
{
	FTriangulation Tri = MakeTriangulation();
	try
	{
		Tri.insertVertices({FV2::make(0, 0), FV2::make(1, 0), FV2::make(0, 1), FV2::make(1, 0), FV2::make(0.5, 0.5)});
		FAIL() << "no error raised";
	}
	catch (const CDT::DuplicateVertexError& E)
	{
		// Points 1 and 3 are both (1, 0). The error names them as the caller counts them, not as
		// the internal 4 and 6. A set is used so that the order in which the two were inserted
		// does not matter.
		const std::set<uint32_t> Pair = {E.v1(), E.v2()};
		EXPECT_EQ(Pair, (std::set<uint32_t>{1, 3}));
		const std::string Message = E.what();
		const std::string Head = "Duplicate vertex detected: #" + std::to_string(E.v1()) + " is a duplicate of #" + std::to_string(E.v2()) + "\n in 'walkingSearchTrianglesAt' at ";
		// A result of 0 means that the message starts with Head. What follows is a source position
		// that depends on the build, so only its colon is looked for.
		EXPECT_EQ(Message.rfind(Head, 0), 0u) << Message;
		EXPECT_NE(Message.find(":", Head.size()), std::string::npos);
	}

	FTriangulation Near = MakeTriangulation();
	// The last point is one representable step away from (1, 0). Only exactly equal coordinates
	// count as duplicates, so all four points stay and give 2 * 4 + 1 = 9 triangles.
	Near.insertVertices({FV2::make(0, 0), FV2::make(1, 0), FV2::make(0, 1), FV2::make(std::nextafter(1.0, 2.0), 0)});
	EXPECT_EQ(Near.triangles.size(), 9u);
	EXPECT_EQ(CheckInvariants(Near), "");
}

// A walk stops where no edge with a triangle behind it has the target
// strictly on its right, by the exact sign: for targets at vertices, inside
// the vertices' box, and far outside it (beyond the super-triangle), where
// the orientation bound of the box does not hold.
TEST(CDTTest, WalksStopWhereNoInnerEdgeFacesAwayFromTheTarget)
{
	FTriangulation Tri = MakeTriangulation();
	Tri.insertVertices(RandomPoints(41, 300));
	std::vector<FV2> Targets = {Tri.vertices[7], FV2::make(0.123, -0.456), FV2::make(1e3, 1e3), FV2::make(-1e3, 2.0), FV2::make(0.5, -1e5)};
	for (const FV2& P : Targets)
	{
		for (const CDT::VertInd Start : {3u, 100u, 250u})
		{
			const CDT::TriInd End = Tri.walkTriangles(Start, P);
			ASSERT_LT(End, Tri.triangles.size());
			const CDT::Triangle& T = Tri.triangles[End];
			for (int k = 0; k < 3; ++k)
			{
				const FV2& A = Tri.vertices[T.vertices[k]];
				const FV2& B = Tri.vertices[T.vertices[(k + 1) % 3]];
				// Outer sides are exempt: a target beyond the super-triangle lies to the right of
				// one of them, and the walk has nowhere further to go. Zero is allowed because a
				// target at a vertex lies on two sides of its triangle.
				if (T.neighbors[k] != CDT::NoIndex)
				{
					EXPECT_GE(predicates::adaptive::orient2d(A.x, A.y, B.x, B.y, P.x, P.y), 0.0) << P.x << " " << P.y << " from " << Start;
				}
			}
		}
	}
}

TEST(CDTTest, PointOnAnEdgeSplitsBothTriangles)
{
	FTriangulation Tri = MakeTriangulation();
	Tri.insertVertices({FV2::make(0, 0), FV2::make(2, 0), FV2::make(2, 2), FV2::make(0, 2)});
	// Whichever diagonal the order produced, its midpoint is (1, 1).
	const CDT::VertInd V = static_cast<CDT::VertInd>(Tri.vertices.size());
	// This only appends the point and its empty table entry. insertVertex below links it into the
	// triangles, after which CheckInvariants demands a valid vertex triangle for it.
	Tri.addNewVertex(FV2::make(1, 1), CDT::NoIndex);
	const std::pair<CDT::TriInd, CDT::TriInd> At = Tri.walkingSearchTrianglesAt(V, 3);
	// A second triangle in the answer means the point lies on the edge between the two, so the
	// insertion takes the path that turns two triangles into four.
	ASSERT_NE(At.second, CDT::NoIndex);
	const std::size_t Before = Tri.triangles.size();
	Tri.insertVertex(V, 3);
	EXPECT_EQ(Tri.triangles.size(), Before + 2);
	int Around = 0;
	for (const CDT::Triangle& T : Tri.triangles)
	{
		Around += T.containsVertex(V);
	}
	EXPECT_EQ(Around, 4);
	EXPECT_EQ(CheckInvariants(Tri), "");

	// The exhaustive search answers a point on an edge with the lower of the two triangles.
	const std::pair<CDT::TriInd, CDT::TriInd> Found = Tri.trianglesAt(FV2::make(0.5, 0.5));
	// The new vertex now joins all four corners of the square, so (0.5, 0.5) lies on the edge from
	// (0, 0) to (1, 1) whichever diagonal was there before.
	ASSERT_NE(Found.second, CDT::NoIndex);
	EXPECT_LT(Found.first, Found.second);
}

// The comparator sees only x, so the order of ids with equal x reveals the exact swaps. For {1, 0,
// 0} the ids go 0 1 2, then 1 0 2, then 1 2 0. For {2, 1, 1, 0, 1} ids 0 and 3 swap first, and the
// sort runs on past the wanted position to swap the last two.
TEST(CDTTest, MedianSelectionFollowsItsTieRule)
{
	std::vector<FV2> V;
	const auto Select = [&](const std::vector<double>& Xs, const std::size_t Nth)
	{
		V.clear();
		std::vector<CDT::VertInd> Ids;
		for (std::size_t i = 0; i < Xs.size(); ++i)
		{
			V.push_back(FV2::make(Xs[i], 0.0));
			Ids.push_back(static_cast<CDT::VertInd>(i));
		}
		CDT::detail::nth_element(Ids.begin(), Ids.begin() + static_cast<std::ptrdiff_t>(Nth), Ids.end(), [&](const CDT::VertInd A, const CDT::VertInd B)
			{ return V[A].x < V[B].x; });
		return Ids;
	};
	// Three elements: sort3 swaps (0,1) and then (1,2).
	EXPECT_EQ(Select({1, 0, 0}, 1), (std::vector<CDT::VertInd>{1, 2, 0}));
	// Fewer than eight: selection sort, first smallest swapped in.
	EXPECT_EQ(Select({2, 1, 1, 0, 1}, 2), (std::vector<CDT::VertInd>{3, 1, 2, 4, 0}));
	// All keys equal: nothing moves.
	EXPECT_EQ(Select(std::vector<double>(11, 0.5), 5), (std::vector<CDT::VertInd>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

	// Selection property on many tie-heavy inputs.
	FTestRandom Rng(3);
	for (int Case = 0; Case < 3000; ++Case)
	{
		// Sizes from 1 to 40 reach the special cases for few elements as well as the general
		// selection, and a handful of distinct keys makes ties frequent.
		const std::size_t N = 1 + Rng.Below(40);
		std::vector<double> Xs;
		for (std::size_t i = 0; i < N; ++i)
		{
			Xs.push_back(static_cast<double>(Rng.Below(Case % 3 == 0 ? 3 : 12)));
		}
		const std::size_t Nth = Rng.Below(static_cast<uint32_t>(N));
		const std::vector<CDT::VertInd> Ids = Select(Xs, Nth);
		std::vector<double> Sorted = Xs;
		std::sort(Sorted.begin(), Sorted.end());
		// Compares the key, not the id, since with ties several ids are a correct answer.
		ASSERT_EQ(Xs[Ids[Nth]], Sorted[Nth]);
		for (std::size_t i = 0; i < N; ++i)
		{
			ASSERT_TRUE(i <= Nth ? Xs[Ids[i]] <= Xs[Ids[Nth]] : Xs[Ids[i]] >= Xs[Ids[Nth]]);
		}
		std::vector<CDT::VertInd> Perm = Ids;
		std::sort(Perm.begin(), Perm.end());
		// Sorted, the ids must read 0 to N - 1: none was lost or doubled by the swaps.
		for (std::size_t i = 0; i < N; ++i)
		{
			ASSERT_EQ(Perm[i], i);
		}
	}
}

TEST(CDTTest, EdgesAreMarkedSplitAtVerticesAndAtCrossings)
{
	// A degenerate edge marks nothing; an existing edge is only marked.
	{
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices({FV2::make(0, 0), FV2::make(1, 0), FV2::make(0, 1)});
		Tri.insertEdges({CDT::Edge(1, 1)});
		EXPECT_TRUE(Tri.constraintEdges.empty());
		const std::vector<CDT::Triangle> Before = Tri.triangles;
		// The reversed edge is the same constraint, so the pair leaves a single entry, 3-4 in
		// internal numbers.
		Tri.insertEdges({CDT::Edge(0, 1), CDT::Edge(1, 0)});
		EXPECT_EQ(ConstraintSet(Tri), (std::set<std::pair<uint32_t, uint32_t>>{{3, 4}}));
		for (std::size_t i = 0; i < Before.size(); ++i)
		{
			EXPECT_EQ(Tri.triangles[i].vertices, Before[i].vertices);
		}
	}
	// An edge through three vertices on its line gives four pieces.
	{
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices({FV2::make(0, 0), FV2::make(1, 0), FV2::make(2, 0), FV2::make(3, 0), FV2::make(4, 0), FV2::make(2, 1.5), FV2::make(1, -1), FV2::make(3, -0.7)});
		// Runs from vertex 7 back to vertex 3 and meets 6, 5 and 4 on the way, so each stretch
		// between neighbouring points becomes a constraint of its own.
		Tri.insertEdges({CDT::Edge(4, 0)});
		EXPECT_EQ(ConstraintSet(Tri), (std::set<std::pair<uint32_t, uint32_t>>{{3, 4}, {4, 5}, {5, 6}, {6, 7}}));
		EXPECT_EQ(CheckInvariants(Tri), "");
	}
	// Two crossing edges: one new vertex, two more triangles, four halves.
	{
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices({FV2::make(0, 0), FV2::make(2, 0), FV2::make(2, 2), FV2::make(0, 2), FV2::make(1, 3), FV2::make(-1, 1)});
		const std::size_t Vertices = Tri.vertices.size();
		const std::size_t Triangles = Tri.triangles.size();
		// The diagonals meet at (1, 1), where no vertex exists. The crossing becomes vertex S, and
		// constraint 3-5 is replaced by 3-S and 5-S, constraint 4-6 by 4-S and 6-S.
		Tri.insertEdges({CDT::Edge(0, 2), CDT::Edge(1, 3)});
		ASSERT_EQ(Tri.vertices.size(), Vertices + 1);
		EXPECT_EQ(Tri.triangles.size(), Triangles + 2);
		EXPECT_EQ(Tri.vertices.back().x, 1.0);
		EXPECT_EQ(Tri.vertices.back().y, 1.0);
		const uint32_t S = static_cast<uint32_t>(Vertices);
		EXPECT_EQ(ConstraintSet(Tri), (std::set<std::pair<uint32_t, uint32_t>>{{3, S}, {5, S}, {4, S}, {6, S}}));
		EXPECT_EQ(CheckInvariants(Tri), "");
	}
}

TEST(CDTTest, OnLineToleranceOfConstraintEdges)
{
	// A vertex 1e-17 above the edge's line counts as on it with the
	// tolerance 5e-17 (two pieces) and not with 0 (one crossing edge).
	const std::vector<FV2> Points = {FV2::make(0, 0), FV2::make(1, 0), FV2::make(0.5, 1e-17), FV2::make(0.5, 1), FV2::make(0.5, -1)};
	for (const double MinDist : {5e-17, 0.0})
	{
		FTriangulation Tri = MakeTriangulation(MinDist);
		Tri.insertVertices(Points);
		Tri.insertEdges({CDT::Edge(0, 1)});
		// The near vertex is point 2, internally 5. On the line it splits 3-4 into 3-5 and 4-5;
		// off the line the edge passes below it in one piece.
		const auto Expected = MinDist > 0 ? std::set<std::pair<uint32_t, uint32_t>>{{3, 5}, {4, 5}} : std::set<std::pair<uint32_t, uint32_t>>{{3, 4}};
		EXPECT_EQ(ConstraintSet(Tri), Expected) << MinDist;
		EXPECT_EQ(CheckInvariants(Tri), "") << MinDist;
	}
}

TEST(CDTTest, RandomCrossingConstraintsKeepEveryInvariant)
{
	for (uint64_t Seed = 1; Seed <= 12; ++Seed)
	{
		const int N = Seed % 3 == 0 ? 64 : 150;
		// Every fourth seed takes a 9 x 9 grid instead, whose many points on common lines make
		// constraints run through vertices as well as cross each other.
		std::vector<FV2> Points = Seed % 4 == 0 ? GridPoints(9, 0.25) : RandomPoints(Seed * 31, N);
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices(Points);
		FTestRandom Rng(Seed);
		std::vector<CDT::Edge> Edges;
		for (int e = 0; e < 25; ++e)
		{
			// Both ends may be the same point and edges may repeat; such entries are part of the
			// input on purpose-free random draws and must leave the invariants intact.
			Edges.push_back(CDT::Edge(Rng.Below(static_cast<uint32_t>(Points.size())), Rng.Below(static_cast<uint32_t>(Points.size()))));
		}
		Tri.insertEdges(Edges);
		ASSERT_EQ(CheckInvariants(Tri), "") << "seed " << Seed;
		// Crossings add vertices, so the count starts from the vertices now present, less the
		// three corners, and not from the number of points put in.
		EXPECT_EQ(Tri.triangles.size(), 2 * (Tri.vertices.size() - 3) + 1);

		const std::set<std::pair<uint32_t, uint32_t>> Working = ConstraintSet(Tri);
		const std::size_t Vertices = Tri.vertices.size();
		Tri.eraseSuperTriangle();
		ASSERT_TRUE(Tri.isFinalized());
		EXPECT_EQ(Tri.vertices.size(), Vertices - 3);
		EXPECT_TRUE(Tri.vertexTriangles.empty());
		std::set<std::pair<uint32_t, uint32_t>> Lowered;
		for (const auto& E : Working)
		{
			// Removing the corners moves every remaining vertex down by 3, including the ones
			// created at crossings.
			Lowered.insert({E.first - 3, E.second - 3});
		}
		EXPECT_EQ(ConstraintSet(Tri), Lowered);
		ASSERT_EQ(CheckInvariants(Tri), "") << "seed " << Seed;
	}
}

TEST(CDTTest, FinalisationRenumbersAndLocksTheTriangulation)
{
	FTriangulation Tri = MakeTriangulation();
	Tri.insertVertices({FV2::make(0, 0), FV2::make(3, 0.5), FV2::make(1, 2)});
	Tri.insertEdges({CDT::Edge(0, 1), CDT::Edge(1, 2), CDT::Edge(2, 0)});
	zm_coacd_test::FCountingHost Host;
	{
		zm_coacd_test::FScopedTestJob Job(Host);
		Tri.eraseSuperTriangle();
		EXPECT_EQ(Job.Job().PollCount, 0u);
	}
	ASSERT_EQ(Tri.triangles.size(), 1u);
	std::array<CDT::VertInd, 3> Vs = Tri.triangles[0].vertices;
	// A triangle may start at any of its vertices. Rotating the lowest to the front keeps the
	// direction, so the comparison still proves counter-clockwise order.
	std::rotate(Vs.begin(), std::min_element(Vs.begin(), Vs.end()), Vs.end());
	EXPECT_EQ(Vs, (std::array<CDT::VertInd, 3>{0, 1, 2}));
	EXPECT_EQ(Tri.triangles[0].neighbors, (std::array<CDT::TriInd, 3>{CDT::NoIndex, CDT::NoIndex, CDT::NoIndex}));
	EXPECT_EQ(ConstraintSet(Tri), (std::set<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 2}, {0, 2}}));
	// The offset stays 3 although the numbers have been lowered, so it does not tell which
	// numbering is in force; isFinalized does.
	EXPECT_EQ(Tri.vertexOffset, 3u);

	const std::string Text = "Triangulation was finalized with 'erase...' method. Further modification is not possible.";
	try
	{
		Tri.insertEdges({CDT::Edge(0, 1)});
		FAIL();
	}
	catch (const CDT::FinalizedError& E)
	{
		EXPECT_EQ(std::string(E.what()).rfind(Text + "\n in 'insertEdges' at ", 0), 0u) << E.what();
		EXPECT_EQ(E.description(), Text);
	}
	try
	{
		Tri.insertVertices({FV2::make(7, 7)});
		FAIL();
	}
	catch (const CDT::FinalizedError& E)
	{
		EXPECT_EQ(std::string(E.what()).rfind(Text + "\n in 'insertVertices' at ", 0), 0u) << E.what();
	}
}

TEST(CDTTest, RemoveTrianglesKeepsOrderAndClearsLinksToRemoved)
{
	FTriangulation Tri = MakeTriangulation();
	Tri.insertVertices(RandomPoints(5, 20));
	const std::vector<CDT::Triangle> Before = Tri.triangles;
	Tri.removeTriangles({});
	ASSERT_EQ(Tri.triangles.size(), Before.size());
	// An index past the last triangle names none: nothing goes.
	Tri.removeTriangles({static_cast<CDT::TriInd>(Before.size() + 5)});
	ASSERT_EQ(Tri.triangles.size(), Before.size());

	Tri.removeTriangles({0, 7, 8});
	ASSERT_EQ(Tri.triangles.size(), Before.size() - 3);
	std::vector<uint32_t> Map(Before.size(), CDT::NoIndex);
	for (uint32_t Old = 0, New = 0; Old < Before.size(); ++Old)
	{
		if (Old != 0 && Old != 7 && Old != 8)
		{
			// Survivors close up in their old order: with 0, 7 and 8 gone, triangle 1 becomes 0, 6
			// becomes 5 and 9 becomes 6.
			Map[Old] = New++;
		}
	}
	for (uint32_t Old = 0; Old < Before.size(); ++Old)
	{
		if (Map[Old] == CDT::NoIndex)
		{
			continue;
		}
		const CDT::Triangle& T = Tri.triangles[Map[Old]];
		EXPECT_EQ(T.vertices, Before[Old].vertices);
		for (int i = 0; i < 3; ++i)
		{
			const CDT::TriInd N = Before[Old].neighbors[i];
			// Map holds NoIndex for a removed triangle, so a link to one must have been cleared,
			// while a link to a survivor must carry its new number.
			EXPECT_EQ(T.neighbors[i], N == CDT::NoIndex ? CDT::NoIndex : Map[N]);
		}
	}
}

// A boundary edge missing from the outer-triangle map is a triangulation
// error, so the capping fails the cut instead of ending the run.
TEST(CDTTest, MissingOuterTriangleEntryIsATriangulationError)
{
	FTriangulation Tri = MakeTriangulation();
	Tri.insertVertices({FV2::make(0, 0), FV2::make(2, 0), FV2::make(1, 1), FV2::make(1, -1)});
	CDT::EdgeToTriMap Outer;
	std::vector<CDT::TriInd> Pool;
	std::vector<FTriangulation::PseudoPolygonTask> Tasks;
	// Outer is empty, so neither side 4-5 nor side 5-3 has an entry. The next test makes the same
	// call with both present.
	EXPECT_THROW(Tri.triangulatePseudoPolygon({3, 5, 4}, Outer, 1, 2, Pool, Tasks), CDT::Error);
}

// A side of a rebuilt triangle with nothing beyond it gets NoIndex, not
// whatever the reused slot held.
TEST(CDTTest, UnclaimedBoundarySidesGetNoIndex)
{
	FTriangulation Tri = MakeTriangulation();
	Tri.insertVertices({FV2::make(0, 0), FV2::make(2, 0), FV2::make(1, 1), FV2::make(1, -1)});
	const CDT::TriInd Slot = 1;
	const CDT::TriInd Parent = 2;
	// Plants a recognisable wrong value in every link, so a side that the rebuild fails to write
	// shows up in the comparison below.
	Tri.triangles[Slot].neighbors = {12345, 12345, 12345};
	CDT::EdgeToTriMap Outer;
	// An entry holding NoIndex says that nothing lies beyond this side, which is valid; a missing
	// entry is the error of the test above.
	Outer[CDT::Edge(4, 5)] = CDT::NoIndex;
	Outer[CDT::Edge(5, 3)] = CDT::NoIndex;
	std::vector<CDT::TriInd> Pool;
	std::vector<FTriangulation::PseudoPolygonTask> Tasks;
	Tri.triangulatePseudoPolygon({3, 5, 4}, Outer, Slot, Parent, Pool, Tasks);
	const CDT::Triangle& T = Tri.triangles[Slot];
	EXPECT_EQ(T.vertices, (std::array<CDT::VertInd, 3>{3, 4, 5}));
	// The sides of 3, 4, 5 are 3-4, 4-5 and 5-3 in this order. The first faces the parent, the
	// others the two empty entries.
	EXPECT_EQ(T.neighbors, (std::array<CDT::TriInd, 3>{Parent, CDT::NoIndex, CDT::NoIndex}));
	EXPECT_EQ(Tri.triangles[Parent].neighbors[0], Slot);
	// A later triangle across either side links itself through the map.
	EXPECT_EQ(Outer.at(CDT::Edge(4, 5)), Slot);
	EXPECT_EQ(Outer.at(CDT::Edge(5, 3)), Slot);
}

TEST(CDTTest, PollsAndCancellation)
{
	// The predicates never poll.
	{
		zm_coacd_test::FCountingHost Host;
		zm_coacd_test::FScopedTestJob Job(Host);
		// Three points on one line and four on one circle are the degenerate cases, where the sign
		// is zero. Storing the sum in a volatile keeps the calls from being optimised away.
		volatile double Sink = predicates::adaptive::orient2d(0, 0, 1, 1, 2, 2) + predicates::adaptive::incircle(0, 0, 1, 0, 1, 1, 0, 1);
		(void)Sink;
		EXPECT_EQ(Job.Job().PollCount, 0u);
	}
	// A host that cancels stops a large insertion at the 128th poll.
	{
		FPollHost Host;
		Host.Answer = 1;
		ZM_CoACD_Callbacks Callbacks{&Host, &FPollHost::IsCancelled, nullptr, nullptr};
		zm_coacd::Job Job;
		Job.Callbacks = &Callbacks;
		// insertVertices takes no job argument; the polls reach this one through the scope.
		// Callbacks is declared before the job because the job keeps a pointer to it.
		zm_coacd::FScopedJob Scope(&Job);
		FTriangulation Tri = MakeTriangulation();
		EXPECT_THROW(Tri.insertVertices(RandomPoints(9, 500)), zm_coacd::Cancelled);
		EXPECT_EQ(Job.PollCount, 128u);
		// The first question comes at poll 128 and is answered with a cancel, so there is no
		// second one.
		EXPECT_EQ(Host.Asked, 1);
	}
	// A host that never cancels is asked on every 128th poll only.
	{
		FPollHost Host;
		ZM_CoACD_Callbacks Callbacks{&Host, &FPollHost::IsCancelled, nullptr, nullptr};
		zm_coacd::Job Job;
		Job.Callbacks = &Callbacks;
		zm_coacd::FScopedJob Scope(&Job);
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices(RandomPoints(9, 500));
		Tri.insertEdges({CDT::Edge(0, 1), CDT::Edge(2, 3)});
		// More than 500 polls guarantee at least three questions, so the division below is not a
		// comparison of zeros.
		EXPECT_GT(Job.PollCount, 500u);
		EXPECT_EQ(Host.Asked, static_cast<int>(Job.PollCount / 128));
	}
}

// A triangulation whose links cannot be followed (as a cut through a pinched
// surface leaves it) raises a triangulation error: it neither follows an
// unset index nor walks for ever.
TEST(CDTTest, BrokenLinksRaiseInsteadOfBeingFollowed)
{
	struct FCase
	{
		const char* Name;
		// From is the internal number of the vertex at which the inserted edge begins; the cases
		// that break all triangles ignore it.
		void (*Break)(FTriangulation& Tri, CDT::VertInd From);
	};
	const FCase Cases[] = {
		{"every neighbour unset",
			[](FTriangulation& Tri, CDT::VertInd)
			{
				for (CDT::Triangle& T : Tri.triangles)
				{
					T.neighbors = {CDT::NoIndex, CDT::NoIndex, CDT::NoIndex};
				}
			}},
		{"every triangle its own neighbour",
			[](FTriangulation& Tri, CDT::VertInd)
			{
				for (CDT::TriInd I = 0; I < Tri.triangles.size(); ++I)
				{
					// Every index is valid here, so a range check alone would not end the walk.
					Tri.triangles[I].neighbors = {I, I, I};
				}
			}},
		{"start vertex without a triangle", [](FTriangulation& Tri, CDT::VertInd From)
			{ Tri.vertexTriangles[From] = CDT::NoIndex; }},
		{"start vertex on a triangle without it",
			[](FTriangulation& Tri, CDT::VertInd From)
			{
				for (CDT::TriInd I = 0; I < Tri.triangles.size(); ++I)
				{
					if (!Tri.triangles[I].containsVertex(From))
					{
						Tri.vertexTriangles[From] = I;
						return;
					}
				}
			}},
	};
	const std::vector<FV2> Points = RandomPoints(11, 40);
	// The leftmost and rightmost points: their edge crosses many triangles.
	CDT::VertInd Left = 0;
	CDT::VertInd Right = 0;
	for (CDT::VertInd I = 0; I < Points.size(); ++I)
	{
		Left = Points[I].x < Points[Left].x ? I : Left;
		Right = Points[I].x > Points[Right].x ? I : Right;
	}
	for (const FCase& Case : Cases)
	{
		FTriangulation Tri = MakeTriangulation();
		Tri.insertVertices(Points);
		// An edge that already exists would only be marked, without following any link, and the
		// broken links would go unnoticed.
		ASSERT_FALSE(HasEdge(Tri, CDT::Edge(Left + 3, Right + 3))) << Case.Name;
		// The damage is done after the points are in, so only insertEdges meets it. It takes the
		// caller's numbers, whereas Break needs the internal ones, hence the + 3.
		Case.Break(Tri, Left + 3);
		EXPECT_THROW(Tri.insertEdges({CDT::Edge(Left, Right)}), CDT::Error) << Case.Name;
	}
}

// The flat edge set against an ordered set under random inserts and erases
// (erasure shifts runs back, so lookups after it are the risky part), with
// few vertices so that edges repeat and runs grow long.
TEST(CDTTest, EdgeSetAgreesWithAnOrderedSet)
{
	// Six vertices allow only 21 different pairs, equal ends included, so nearly every step hits a
	// known edge. With 3000 most edges are new and the set keeps growing, as inserts are twice as
	// likely as erases.
	for (const uint32_t Vertices : {6u, 40u, 3000u})
	{
		FTestRandom Rng(Vertices);
		CDT::EdgeSet Flat;
		std::set<std::pair<uint32_t, uint32_t>> Reference;
		for (int Step = 0; Step < 20000; ++Step)
		{
			const CDT::Edge E(Rng.Below(Vertices), Rng.Below(Vertices));
			if (Rng.Below(3) == 0)
			{
				ASSERT_EQ(Flat.erase(E), Reference.erase(E.verts())) << Step;
			}
			else
			{
				ASSERT_EQ(Flat.insert(E), Reference.insert(E.verts()).second) << Step;
			}
			ASSERT_EQ(Flat.size(), Reference.size());
			const CDT::Edge Probe(Rng.Below(Vertices), Rng.Below(Vertices));
			// The probe is independent of the edge just changed, so it can catch an erase that
			// made some other edge unreachable.
			ASSERT_EQ(Flat.count(Probe), Reference.count(Probe.verts())) << Step;
		}
		std::set<std::pair<uint32_t, uint32_t>> Listed;
		for (const CDT::Edge& E : Flat)
		{
			// A failed insert means that the iteration returned the same edge twice, which
			// comparing the finished sets would hide.
			EXPECT_TRUE(Listed.insert(E.verts()).second);
		}
		EXPECT_EQ(Listed, Reference);
		Flat.clear();
		EXPECT_TRUE(Flat.empty());
		EXPECT_EQ(Flat.begin(), Flat.end());
	}
}
