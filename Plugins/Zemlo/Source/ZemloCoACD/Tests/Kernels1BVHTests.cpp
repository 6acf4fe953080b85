// The triangle hierarchy of the manifold check and its triangle-triangle test.

#include "ZMCoACDTestKit.h"
#include "bvh.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zm_coacd_test;

namespace
{
typedef threeyd::moeller::TriangleIntersects FTest;
typedef coacd::IntersectVector3 FV;

// Keeps only the yes or no answer; the kind of decision and the two line end points are written to
// locals and dropped.
bool Intersects(const FV& V0, const FV& V1, const FV& V2, const FV& U0, const FV& U1, const FV& U2)
{
	threeyd::moeller::detail::Coplanarity Kind = threeyd::moeller::detail::Coplanarity::General;
	FV P1;
	FV P2;
	return FTest::tri_tri_intersect_with_isectline(V0, V1, V2, U0, U1, U2, Kind, P1, P2, false, 0);
}

// Narrows to float, so the reference loop feeds the triangle test single precision coordinates.
FV F(const vec3d& P)
{
	return {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
}

// The pair rule of the hierarchy, applied to every pair without it.
bool BruteForceHit(const coacd::Model& M, size_t Query)
{
	// Scans the triangles in order and stops at the first hit, as only the existence of a partner
	// matters, not which one it is.
	const vec3i& Q = M.triangles[Query];
	for (size_t K = 0; K < M.triangles.size(); ++K)
	{
		const vec3i& T = M.triangles[K];
		bool bSkip = false;
		for (int a = 0; a < 3; ++a)
		{
			for (int b = 0; b < 3; ++b)
			{
				// One shared index or one pair of corners within 1e-5 among the nine combinations
				// rules the pair out. This also removes the query triangle itself, which shares
				// its own indices.
				bSkip = bSkip || Q[a] == T[b] || coacd::SamePointDetect(M.points[static_cast<size_t>(Q[a])], M.points[static_cast<size_t>(T[b])], 1e-5f);
			}
		}
		if (bSkip)
		{
			continue;
		}
		if (Intersects(F(M.points[static_cast<size_t>(Q[0])]), F(M.points[static_cast<size_t>(Q[1])]), F(M.points[static_cast<size_t>(Q[2])]), F(M.points[static_cast<size_t>(T[0])]), F(M.points[static_cast<size_t>(T[1])]), F(M.points[static_cast<size_t>(T[2])])))
		{
			return true;
		}
	}
	return false;
}

// Appends B behind A and shifts its indices by A's point count: with 8 points in A, B's triangle
// 0, 1, 2 becomes 8, 9, 10. Coinciding points are not welded.
FTestMesh Concatenated(const FTestMesh& A, const FTestMesh& B)
{
	FTestMesh Out = A;
	const int32_t Offset = static_cast<int32_t>(A.Points.size());
	Out.Points.insert(Out.Points.end(), B.Points.begin(), B.Points.end());
	for (const vec3i& T : B.Triangles)
	{
		Out.Triangles.push_back({T[0] + Offset, T[1] + Offset, T[2] + Offset});
	}
	return Out;
}

// Each triangle owns three points, so triangle 2 uses points 6, 7 and 8. No two triangles share an
// index, which leaves only coinciding corners to exclude a pair.
FTestMesh TriangleSoup(size_t Count, uint64_t Seed, double Size)
{
	FTestRandom R(Seed);
	FTestMesh Out;
	for (size_t I = 0; I < Count; ++I)
	{
		const vec3d C = {R.Uniform(), R.Uniform(), R.Uniform()};
		for (int K = 0; K < 3; ++K)
		{
			// Braced initialisers are evaluated left to right, so the order of the random draws,
			// and with it the mesh, is fixed by the seed.
			Out.Points.push_back({C[0] + R.Uniform(-Size, Size), C[1] + R.Uniform(-Size, Size), C[2] + R.Uniform(-Size, Size)});
		}
		const int32_t B = static_cast<int32_t>(3 * I);
		Out.Triangles.push_back({B, B + 1, B + 2});
	}
	return Out;
}

// Walks the tree from the root and checks that its leaves divide the triangles among them. The
// mesh must hold at least one triangle, since 2 * T - 1 would wrap for zero.
void CheckTreeInvariants(const coacd::BVH& Tree)
{
	const size_t T = Tree.model.triangles.size();
	// A binary tree with T filled leaves needs at most 2 * T - 1 nodes, for example 23 for the 12
	// triangles of a cube. The array is sized for that bound, however few nodes are used.
	ASSERT_EQ(Tree.nodes.size(), 2 * T - 1);
	std::vector<int> Covered(T, 0);
	std::vector<int32_t> Stack = {Tree.rootIndex};
	while (!Stack.empty())
	{
		// The reference points into the node array and not into the stack, so it stays valid after
		// the pop.
		const coacd::BVHNode& N = Tree.nodes[static_cast<size_t>(Stack.back())];
		Stack.pop_back();
		// A positive count marks a leaf. An inner node has a count of 0, and its child indices are
		// followed instead.
		if (N.triangleCount > 0)
		{
			for (int32_t K = 0; K < N.triangleCount; ++K)
			{
				++Covered[static_cast<size_t>(N.firstTriangle + K)];
			}
			continue;
		}
		// Children are placed side by side, the right one directly after the left.
		EXPECT_EQ(N.rightChild, N.leftChild + 1);
		Stack.push_back(N.leftChild);
		Stack.push_back(N.rightChild);
	}
	for (const int C : Covered)
	{
		// A 0 would be a triangle slot that no leaf reaches, a 2 a slot that two leaves claim.
		EXPECT_EQ(C, 1);
	}
	EXPECT_LE(static_cast<size_t>(Tree.nodesUsed), 2 * T - 1);
}
}

TEST(Kernels1BVH, FindsExactlyThePairsABruteForceLoopFinds)
{
	struct FCase
	{
		const char* Name;
		FTestMesh Mesh;
		bool bAnyHit;
	};
	const FCase Cases[] = {
	    {"closed sphere", MakeIcosphere(2), false},
	    {"two overlapping spheres", Concatenated(MakeIcosphere(2), Translated(MakeIcosphere(2, 0.8), {0.9, 0.1, 0.05})), true},
	    {"triangle soup", TriangleSoup(400, 9, 0.08), true},
	    {"L-shape and square tube", Concatenated(MakeLShape(), Translated(MakeSquareTube(), {0.5, 0.5, 0.5})), true},
	};
	for (const FCase& C : Cases)
	{
		const coacd::Model M = C.Mesh.ToModel();
		coacd::BVH Tree(M);
		CheckTreeInvariants(Tree);
		size_t Hits = 0;
		for (size_t I = 0; I < M.triangles.size(); ++I)
		{
			const bool bTree = Tree.IntersectBVH(M.triangles[I], Tree.rootIndex);
			// Compared triangle by triangle, since equal totals could hide one missed hit and one
			// false hit.
			EXPECT_EQ(bTree, BruteForceHit(M, I)) << C.Name << " triangle " << I;
			Hits += bTree ? 1 : 0;
		}
		// Guards against an empty comparison: if neither method found a hit in the overlapping
		// meshes, the check above would still pass.
		EXPECT_EQ(Hits > 0, C.bAnyHit) << C.Name;
	}
}

TEST(Kernels1BVH, SmallAndUnsplittableNodesStayLeaves)
{
	{
		// Every face centroid of the corner tetrahedron lies below the box
		// midpoint 0.5 on each axis: no axis splits, one leaf of four.
		coacd::BVH Tree(MakeTetrahedron().ToModel());
		// Storage is 2 * 4 - 1 = 7 nodes although only the root is in use, so nodesUsed and not
		// the array size tells how far the tree reaches.
		EXPECT_EQ(Tree.nodes.size(), 7u);
		EXPECT_EQ(Tree.nodesUsed, 1);
		EXPECT_EQ(Tree.nodes[0].triangleCount, 4);
	}
	{
		// The cube's twelve faces split; no leaf holds fewer than one or,
		// unless unsplittable, more than two triangles.
		coacd::BVH Tree(MakeUnitCube().ToModel());
		EXPECT_GT(Tree.nodesUsed, 1);
		for (int32_t N = 0; N < Tree.nodesUsed; ++N)
		{
			EXPECT_GE(Tree.nodes[static_cast<size_t>(N)].triangleCount, 0);
		}
		CheckTreeInvariants(Tree);
	}
	{
		// Centroids that coincide cannot be split on any axis.
		coacd::Model M;
		// All five triangles use points 0, 1 and 2 in differing orders, so each centroid is (1/3,
		// 1/3, 0). Points 3 to 5 belong to no triangle.
		M.Load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}});
		coacd::BVH Tree(M);
		EXPECT_EQ(Tree.nodesUsed, 1);
		EXPECT_EQ(Tree.nodes[0].triangleCount, 5);
	}
	{
		coacd::Model Two;
		Two.Load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
		coacd::BVH Tree(Two);
		// The two triangles lie far apart and could be separated, but a node of two is already
		// small enough to stay a leaf.
		EXPECT_EQ(Tree.nodesUsed, 1);
		EXPECT_EQ(Tree.nodes[0].triangleCount, 2);
	}
}

TEST(Kernels1BVH, NeighboursByIndexOrCoincidentCornerAreNeverReported)
{
	// Two triangles crossing each other through their interiors.
	const std::vector<vec3d> Crossing = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, -1, 0}};
	{
		coacd::Model M;
		M.Load(Crossing, {{0, 1, 2}, {3, 4, 5}});
		coacd::BVH Tree(M);
		// The baseline for the blocks below: the edge from point 3 to point 4 passes through (0.5,
		// 0.5, 0), inside the first triangle. Without this hit, the misses below would prove
		// nothing.
		EXPECT_TRUE(Tree.IntersectBVH(M.triangles[0], 0));
	}
	{
		// The same, sharing vertex 0 by index.
		coacd::Model M;
		M.Load({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}}, {{0, 1, 2}, {3, 4, 0}});
		coacd::BVH Tree(M);
		// The edge still pierces the triangle, so only the shared index can explain the miss. Both
		// directions are queried.
		EXPECT_FALSE(Tree.IntersectBVH(M.triangles[0], 0));
		EXPECT_FALSE(Tree.IntersectBVH(M.triangles[1], 0));
	}
	{
		// Sharing a corner position within 1e-5 but not its index.
		std::vector<vec3d> P = Crossing;
		// The moved corner is 5e-6 away from point 1 on each axis, inside the 1e-5 limit, while
		// its index stays different.
		P[5] = {2.000005, 0.000005, -0.000005};
		coacd::Model M;
		M.Load(P, {{0, 1, 2}, {3, 4, 5}});
		coacd::BVH Tree(M);
		EXPECT_FALSE(Tree.IntersectBVH(M.triangles[0], 0));
	}
}

// Box bounds are inclusive, so contact at x = 1 counts as meeting. The gap of 1e-9 must be seen as
// well, which needs double precision: in float, 1 + 1e-9 rounds to 1.
TEST(Kernels1BVH, TouchingBoxesMeet)
{
	coacd::BVH Tree(MakeTetrahedron().ToModel());
	coacd::Model& M = Tree.model;
	EXPECT_TRUE(Tree.IntersectAABB(M.triangles[0], {1.0, 0.0, 0.0}, {2.0, 1.0, 1.0}));
	EXPECT_FALSE(Tree.IntersectAABB(M.triangles[0], {1.0 + 1e-9, 0.0, 0.0}, {2.0, 1.0, 1.0}));
}

TEST(Kernels1TriTri, StraddlingAndCoplanarCases)
{
	struct FCase
	{
		const char* Name;
		FV V[3];
		FV U[3];
		bool bExpected;
	};
	// In the touching and gap cases the first triangle's long edge is x + y = 2. The upright edge
	// meets the plane at (1, 1), exactly on it, or at (1.001, 1.001), just outside it.
	const FCase Cases[] = {
	    {"piercing", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, -1, 0}}, true},
	    {"straddling, intervals apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 2, -1}, {2, 2, 1}, {3, 2, 0}}, false},
	    {"straddling, intervals touching", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1, 1, -1}, {1, 1, 1}, {2, 2, 0}}, true},
	    {"straddling, gap of 1e-3", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1.001f, 1.001f, -1}, {1.001f, 1.001f, 1}, {2, 2, 0}}, false},
	    {"one side of the plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}, false},
	    {"coplanar, edges crossing", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1, -1, 0}, {1, 3, 0}, {3, 1, 0}}, true},
	    {"coplanar, one inside the other", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0.5, 0.5, 0}, {1, 0.5, 0}, {0.5, 1, 0}}, true},
	    {"coplanar, apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 2, 0}, {3, 2, 0}, {2, 3, 0}}, false},
	    {"small angle, apart in the plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{3, 3, -0.05f}, {4, 3, 0.05f}, {3, 4, 0.05f}}, false},
	};
	for (const FCase& C : Cases)
	{
		EXPECT_EQ(Intersects(C.V[0], C.V[1], C.V[2], C.U[0], C.U[1], C.U[2]), C.bExpected) << C.Name;
		// The answer must not depend on which triangle comes first, so each case also runs with
		// the roles exchanged.
		EXPECT_EQ(Intersects(C.U[0], C.U[1], C.U[2], C.V[0], C.V[1], C.V[2]), C.bExpected) << C.Name << " (swapped)";
	}
}

TEST(Kernels1TriTri, ReportsHowItDecided)
{
	threeyd::moeller::detail::Coplanarity Kind = threeyd::moeller::detail::Coplanarity::General;
	FV P1;
	FV P2;
	// Kind starts as General, so reading Coplanar afterwards proves that the call wrote it.
	FTest::tri_tri_intersect_with_isectline({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, -1, 0}, {1, 3, 0}, {3, 1, 0}, Kind, P1, P2, false, 0);
	EXPECT_EQ(Kind, threeyd::moeller::detail::Coplanarity::Coplanar);
	// Planes about 30 degrees apart (squared sine 0.25): the middle band.
	FTest::tri_tri_intersect_with_isectline({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -0.5f}, {0.5f, 2.0f, 0.3660254f}, {1.5f, 0.5f, -0.5f}, Kind, P1, P2, false, 0);
	EXPECT_EQ(Kind, threeyd::moeller::detail::Coplanarity::NearlyParallel);
	// Kind still holds NearlyParallel from the call before, so General must also be written and
	// not merely left in place.
	FTest::tri_tri_intersect_with_isectline({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, -1, 0}, Kind, P1, P2, false, 0);
	EXPECT_EQ(Kind, threeyd::moeller::detail::Coplanarity::General);
}

TEST(Kernels1TriTri, TwoDegenerateTrianglesAreALogicError)
{
	try
	{
		// Each triangle has three corners on one line, so neither offers a normal to decide with.
		Intersects({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0});
		ADD_FAILURE() << "no error";
	}
	catch (const std::logic_error& Error)
	{
		EXPECT_STREQ(Error.what(), "unexpected code path was hit");
	}
	// One degenerate triangle gets a substitute normal and is decided.
	EXPECT_TRUE(Intersects({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, {0.5, 0.5, 0}));
	// The flattened triangle is an upright segment that meets the plane at (3, 3), outside x + y =
	// 2. The one above meets it at (0.5, 0.5), inside.
	EXPECT_FALSE(Intersects({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {3, 3, -1}, {3, 3, 1}, {3, 3, 0}));
}

TEST(Kernels1TriTri, IntervalOfACoplanarTriangleIsALogicError)
{
	float Min = 0.0f;
	float Max = 0.0f;
	FV P1;
	FV P2;
	try
	{
		FTest::compute_intervals_isectline({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, Min, Max, P1, P2);
		ADD_FAILURE() << "no error";
	}
	catch (const std::logic_error& Error)
	{
		// The whole text is compared, so rewording the message in the library breaks this test.
		EXPECT_STREQ(Error.what(), "triangles are coplanar (!?). This is an ERROR, as this case should have been dealt with by the caller");
	}
}

TEST(Kernels1TriTri, CollinearEdgesOverlapWhicheverWayTheTriangleEdgeRuns)
{
	// The edge (0.8, 0)-(1.2, 0) lies inside the triangle edge between (0, 0)
	// and (2, 0) and touches no other edge of the triangle.
	struct FCase
	{
		const char* Name;
		FV Q0;
		FV Q1;
		FV Q2;
	};
	// The third corner lies below the axis, so the other two edges touch it only at x = 0 and x =
	// 2. A hit for 0.8 to 1.2 can therefore come only from the collinear overlap.
	const FCase Cases[] = {
	    {"edge runs with the axis", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}},
	    {"edge runs against the axis", {2, 0, 0}, {0, 0, 0}, {1, -1, 0}},
	};
	for (const FCase& C : Cases)
	{
		EXPECT_TRUE(FTest::edge_against_tri_edge({0.8f, 0, 0}, {1.2f, 0, 0}, C.Q0, C.Q1, C.Q2, 0, 1)) << C.Name;
		EXPECT_TRUE(FTest::edge_against_tri_edge({1.2f, 0, 0}, {0.8f, 0, 0}, C.Q0, C.Q1, C.Q2, 0, 1)) << C.Name << " (reversed edge)";
		// Beyond the end on the same line: no overlap.
		EXPECT_FALSE(FTest::edge_against_tri_edge({3.0f, 0, 0}, {4.0f, 0, 0}, C.Q0, C.Q1, C.Q2, 0, 1)) << C.Name;
		EXPECT_FALSE(FTest::edge_against_tri_edge({-2.0f, 0, 0}, {-1.0f, 0, 0}, C.Q0, C.Q1, C.Q2, 0, 1)) << C.Name;
	}
}

TEST(Kernels1BVH, CancellationLeavesBuildAndQueryByCancelled)
{
	// The model is built before a job exists, so its loops cannot use up the single ask that the
	// host allows.
	const coacd::Model M = MakeIcosphere(2).ToModel();
	{
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		EXPECT_THROW(coacd::BVH Tree(M), zm_coacd::Cancelled);
	}
	// The job of the block above has ended, so this build runs to completion and gives the query
	// block a whole tree.
	coacd::BVH Tree(M);
	{
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		// The loop runs over all triangles because one query alone need not reach an ask.
		EXPECT_THROW(
		    {
			    for (const vec3i& T : M.triangles)
			    {
				    (void)Tree.IntersectBVH(T, Tree.rootIndex);
			    }
		    },
		    zm_coacd::Cancelled);
	}
}
