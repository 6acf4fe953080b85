// The triangle hierarchy of the manifold check and its triangle-triangle test.

#include "ZMCoACDTestKit.h"
#include "bvh.h"
#include "../../../../../Benchmarks/CoACDMeshes/ZMMeshGenerators.h"
#include "ZMCoACDFaultMeshes.h"
#include "ZMCoACDObjText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>

using namespace zm_coacd_test;

namespace
{
typedef threeyd::moeller::TriangleIntersects FTest;
typedef coacd::IntersectVector3 FV;

bool Intersects(const FV& V0, const FV& V1, const FV& V2, const FV& U0, const FV& U1, const FV& U2)
{
	threeyd::moeller::detail::Coplanarity Kind = threeyd::moeller::detail::Coplanarity::General;
	FV P1;
	FV P2;
	return FTest::tri_tri_intersect_with_isectline(V0, V1, V2, U0, U1, U2, Kind, P1, P2, false, 0);
}

FV F(const vec3d& P)
{
	return {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
}

// The hierarchy's rule for one pair: neighbours by index or coinciding corner
// never count, any other pair is decided by the triangle test.
bool PairHits(const coacd::Model& M, const vec3i& Q, const vec3i& T)
{
	for (int a = 0; a < 3; ++a)
	{
		for (int b = 0; b < 3; ++b)
		{
			if (Q[a] == T[b] || coacd::SamePointDetect(M.points[static_cast<size_t>(Q[a])], M.points[static_cast<size_t>(T[b])], 1e-5f))
			{
				return false;
			}
		}
	}
	return Intersects(F(M.points[static_cast<size_t>(Q[0])]), F(M.points[static_cast<size_t>(Q[1])]), F(M.points[static_cast<size_t>(Q[2])]), F(M.points[static_cast<size_t>(T[0])]), F(M.points[static_cast<size_t>(T[1])]), F(M.points[static_cast<size_t>(T[2])]));
}

// The pair rule of the hierarchy, applied to every pair without it.
bool BruteForceHit(const coacd::Model& M, size_t Query)
{
	for (const vec3i& T : M.triangles)
	{
		if (PairHits(M, M.triangles[Query], T))
		{
			return true;
		}
	}
	return false;
}

// The descent as the hierarchy defines it, spelt out with its public box test
// and the pair rule: the same pairs in the same order.
bool ReferenceHit(coacd::BVH& Tree, const vec3i& Q, int32_t NodeIndex)
{
	const coacd::BVHNode& Node = Tree.nodes[static_cast<size_t>(NodeIndex)];
	if (!Tree.IntersectAABB(Q, Node.boundsMin, Node.boundsMax))
	{
		return false;
	}
	if (Node.triangleCount == 0)
	{
		return ReferenceHit(Tree, Q, Node.leftChild) || ReferenceHit(Tree, Q, Node.rightChild);
	}
	for (int32_t K = 0; K < Node.triangleCount; ++K)
	{
		if (PairHits(Tree.model, Q, Tree.model.triangles[static_cast<size_t>(Node.firstTriangle + K)]))
		{
			return true;
		}
	}
	return false;
}

// A query's end: no hit, a hit, or the triangle test's logic error with its text.
struct FOutcome
{
	int Kind = 0;
	std::string Error;
	bool operator==(const FOutcome&) const = default;
};

void PrintTo(const FOutcome& O, std::ostream* Out)
{
	*Out << (O.Kind == 0 ? "miss" : (O.Kind == 1 ? "hit" : "error: " + O.Error));
}

constexpr int Miss = 0;
constexpr int Hit = 1;
constexpr int Error = 2;

template <typename FRun>
FOutcome OutcomeOf(FRun&& Run)
{
	try
	{
		return {Run() ? Hit : Miss, {}};
	}
	catch (const std::logic_error& E)
	{
		return {Error, E.what()};
	}
}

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

FTestMesh TriangleSoup(size_t Count, uint64_t Seed, double Size)
{
	FTestRandom R(Seed);
	FTestMesh Out;
	for (size_t I = 0; I < Count; ++I)
	{
		const vec3d C = {R.Uniform(), R.Uniform(), R.Uniform()};
		for (int K = 0; K < 3; ++K)
		{
			Out.Points.push_back({C[0] + R.Uniform(-Size, Size), C[1] + R.Uniform(-Size, Size), C[2] + R.Uniform(-Size, Size)});
		}
		const int32_t B = static_cast<int32_t>(3 * I);
		Out.Triangles.push_back({B, B + 1, B + 2});
	}
	return Out;
}

coacd::Model FromGenerated(const zm_mesh_bench::FGeneratedMesh& Mesh)
{
	coacd::Model M;
	M.Load({Mesh.Points.begin(), Mesh.Points.end()}, {Mesh.Triangles.begin(), Mesh.Triangles.end()});
	return M;
}

coacd::Model FromObj(const std::string& Text)
{
	const FObjMesh Obj = ParseObj(Text);
	std::vector<vec3d> Points;
	for (size_t I = 0; I + 2 < Obj.Vertices.size(); I += 3)
	{
		Points.push_back({Obj.Vertices[I], Obj.Vertices[I + 1], Obj.Vertices[I + 2]});
	}
	std::vector<vec3i> Triangles;
	for (size_t I = 0; I + 2 < Obj.Indices.size(); I += 3)
	{
		Triangles.push_back({Obj.Indices[I], Obj.Indices[I + 1], Obj.Indices[I + 2]});
	}
	coacd::Model M;
	M.Load(Points, Triangles);
	return M;
}

// Triangles between 30 vertices on the points of a 3 x 3 x 3 grid: many are
// coplanar, touch, share vertices or share positions under other indices,
// and many are degenerate. Nudge moves every vertex by up to that much on
// each axis, about the tolerances of the neighbour rule and the test.
FTestMesh GridSoup(uint64_t Seed, double Nudge)
{
	FTestRandom R(Seed);
	FTestMesh Out;
	for (int I = 0; I < 30; ++I)
	{
		vec3d P;
		for (double& C : P)
		{
			C = 0.5 * R.Int(0, 2) + (Nudge > 0.0 ? R.Uniform(-Nudge, Nudge) : 0.0);
		}
		Out.Points.push_back(P);
	}
	for (int I = 0; I < 80; ++I)
	{
		Out.Triangles.push_back({R.Int(0, 29), R.Int(0, 29), R.Int(0, 29)});
	}
	return Out;
}

void CheckTreeInvariants(const coacd::BVH& Tree)
{
	const size_t T = Tree.model.triangles.size();
	ASSERT_EQ(Tree.nodes.size(), 2 * T - 1);
	std::vector<int> Covered(T, 0);
	std::vector<int32_t> Stack = {Tree.rootIndex};
	while (!Stack.empty())
	{
		const coacd::BVHNode& N = Tree.nodes[static_cast<size_t>(Stack.back())];
		Stack.pop_back();
		if (N.triangleCount > 0)
		{
			for (int32_t K = 0; K < N.triangleCount; ++K)
			{
				++Covered[static_cast<size_t>(N.firstTriangle + K)];
			}
			continue;
		}
		EXPECT_EQ(N.rightChild, N.leftChild + 1);
		Stack.push_back(N.leftChild);
		Stack.push_back(N.rightChild);
	}
	for (const int C : Covered)
	{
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
			EXPECT_EQ(bTree, BruteForceHit(M, I)) << C.Name << " triangle " << I;
			Hits += bTree ? 1 : 0;
		}
		EXPECT_EQ(Hits > 0, C.bAnyHit) << C.Name;
	}
}

TEST(Kernels1BVH, QueryEndsAsTheDescentItDefinesOnHardMeshes)
{
	struct FCase
	{
		std::string Name;
		coacd::Model Mesh;
		// Whether every pair outside the tree's reach is also a miss, so
		// that a loop over all pairs must agree as well.
		bool bBruteForceAgrees;
	};
	std::vector<FCase> Cases = {
		{"CAD-meshed drilled block", FromGenerated(zm_mesh_bench::MakeCadDrilledBlock("cad", 2, 2, 16, 1.0, 1.5)), true},
		{"CAD-meshed drilled block, tilted", FromGenerated(zm_mesh_bench::Turned(zm_mesh_bench::MakeCadDrilledBlock("cad", 3, 3, 24, 1.0, 1.5), 0.5, 0.7)), true},
		// Two triangles of its bottom face, about 1 apart, have edges on one
		// straight line; the edge test takes the rounding noise of their
		// cross product for a crossing. Their boxes are apart, so only a
		// loop over all pairs ever tests them.
		{"evenly meshed drilled block, tilted", FromGenerated(zm_mesh_bench::Turned(zm_mesh_bench::MakeDrilledBlock("even", 2, 8, 2, 1.0, 0.8), 0.3, 0.2)), false},
		{"pinched torus", FromObj(PinchedTorus), true},
		{"pinched cube", FromObj(std::string(PinchedCubeVertices) + CubeFaces), true},
		{"folded cube", FromObj(std::string(FoldedCubeVertices) + CubeFaces), true},
	};
	for (uint64_t Seed = 1; Seed <= 12; ++Seed)
	{
		Cases.push_back({"grid soup " + std::to_string(Seed), GridSoup(Seed, 0.0).ToModel(), true});
		Cases.push_back({"nudged grid soup " + std::to_string(Seed), GridSoup(Seed, 8e-6).ToModel(), false});
	}

	int Seen[3] = {0, 0, 0};
	for (FCase& C : Cases)
	{
		// The manifold check queries the normalised model.
		C.Mesh.Normalize();
		coacd::BVH Tree(C.Mesh);
		for (size_t I = 0; I < C.Mesh.triangles.size(); ++I)
		{
			const vec3i& T = C.Mesh.triangles[I];
			const FOutcome Query = OutcomeOf([&]
				{ return Tree.IntersectBVH(T, Tree.rootIndex); });
			const FOutcome Reference = OutcomeOf([&]
				{ return ReferenceHit(Tree, T, Tree.rootIndex); });
			ASSERT_EQ(Query, Reference) << C.Name << ", triangle " << I;
			++Seen[Query.Kind];
			const FOutcome Brute = OutcomeOf([&]
				{ return BruteForceHit(C.Mesh, I); });
			if (C.bBruteForceAgrees && Query.Kind != Error && Brute.Kind != Error)
			{
				EXPECT_EQ(Query, Brute) << C.Name << ", triangle " << I;
			}
		}
	}
	// The soups end queries in all three ways.
	EXPECT_GT(Seen[Miss], 0);
	EXPECT_GT(Seen[Hit], 0);
	EXPECT_GT(Seen[Error], 0);
}

TEST(Kernels1BVH, SmallAndUnsplittableNodesStayLeaves)
{
	{
		// Every face centroid of the corner tetrahedron lies below the box
		// midpoint 0.5 on each axis: no axis splits, one leaf of four.
		coacd::BVH Tree(MakeTetrahedron().ToModel());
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
		M.Load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}});
		coacd::BVH Tree(M);
		EXPECT_EQ(Tree.nodesUsed, 1);
		EXPECT_EQ(Tree.nodes[0].triangleCount, 5);
	}
	{
		coacd::Model Two;
		Two.Load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
		coacd::BVH Tree(Two);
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
		EXPECT_TRUE(Tree.IntersectBVH(M.triangles[0], 0));
	}
	{
		// The same, sharing vertex 0 by index.
		coacd::Model M;
		M.Load({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}}, {{0, 1, 2}, {3, 4, 0}});
		coacd::BVH Tree(M);
		EXPECT_FALSE(Tree.IntersectBVH(M.triangles[0], 0));
		EXPECT_FALSE(Tree.IntersectBVH(M.triangles[1], 0));
	}
	{
		// Sharing a corner position within 1e-5 but not its index.
		std::vector<vec3d> P = Crossing;
		P[5] = {2.000005, 0.000005, -0.000005};
		coacd::Model M;
		M.Load(P, {{0, 1, 2}, {3, 4, 5}});
		coacd::BVH Tree(M);
		EXPECT_FALSE(Tree.IntersectBVH(M.triangles[0], 0));
	}
}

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
		EXPECT_EQ(Intersects(C.U[0], C.U[1], C.U[2], C.V[0], C.V[1], C.V[2]), C.bExpected) << C.Name << " (swapped)";
	}
}

TEST(Kernels1TriTri, ReportsHowItDecided)
{
	threeyd::moeller::detail::Coplanarity Kind = threeyd::moeller::detail::Coplanarity::General;
	FV P1;
	FV P2;
	FTest::tri_tri_intersect_with_isectline({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, -1, 0}, {1, 3, 0}, {3, 1, 0}, Kind, P1, P2, false, 0);
	EXPECT_EQ(Kind, threeyd::moeller::detail::Coplanarity::Coplanar);
	// Planes about 30 degrees apart (squared sine 0.25): the middle band.
	FTest::tri_tri_intersect_with_isectline({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -0.5f}, {0.5f, 2.0f, 0.3660254f}, {1.5f, 0.5f, -0.5f}, Kind, P1, P2, false, 0);
	EXPECT_EQ(Kind, threeyd::moeller::detail::Coplanarity::NearlyParallel);
	FTest::tri_tri_intersect_with_isectline({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, -1, 0}, Kind, P1, P2, false, 0);
	EXPECT_EQ(Kind, threeyd::moeller::detail::Coplanarity::General);
}

TEST(Kernels1TriTri, TwoDegenerateTrianglesAreALogicError)
{
	try
	{
		Intersects({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0});
		ADD_FAILURE() << "no error";
	}
	catch (const std::logic_error& Error)
	{
		EXPECT_STREQ(Error.what(), "unexpected code path was hit");
	}
	// One degenerate triangle gets a substitute normal and is decided.
	EXPECT_TRUE(Intersects({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, {0.5, 0.5, 0}));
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
	const coacd::Model M = MakeIcosphere(2).ToModel();
	{
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		EXPECT_THROW(coacd::BVH Tree(M), zm_coacd::Cancelled);
	}
	coacd::BVH Tree(M);
	{
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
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
