/*
 * Checks nearest-triangle queries on a bounding-box tree against an exhaustive scan of the same
 * mesh, then looks at ties, distance limits, empty input and the tree's own node layout. Soups
 * come from a fixed-seed generator, so a failure can be repeated. A tree is given a pointer to its
 * mesh or adapter, and an adapter pointers to its arrays; the arrays are filled first, because
 * constructing a tree also builds it unless told otherwise.
 */
#include "DynamicMesh/DynamicMesh3.h"
#include "MeshAdapter.h"
#include "Spatial/MeshAABBTree3.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UE::Geometry;

namespace
{
	// Small deterministic generator so the soups are the same on every run.
	struct FLcg
	{
		uint64 State = 0x9E3779B97F4A7C15ull;
		double Next()
		{
			State = State * 6364136223846793005ull + 1442695040888963407ull;
			// The top 53 bits fill a double's precision exactly; dividing by 2^53 gives values
			// from 0 up to but not including 1.
			return double(State >> 11) * (1.0 / 9007199254740992.0);
		}
		FVector3d NextPoint(double Size) { return FVector3d(Next() * Size, Next() * Size, Next() * Size); }
	};

	// Triangle soup: Count unrelated small triangles scattered in a Size cube.
	void MakeSoup(int32 Count, double Size, TArray<FVector3d>& Vertices, TArray<int32>& Indices)
	{
		FLcg Rng;
		for (int32 T = 0; T < Count; ++T)
		{
			const FVector3d Base = Rng.NextPoint(Size);
			for (int32 K = 0; K < 3; ++K)
			{
				// Corners are not shared, so with arrays that start empty, triangle T owns
				// vertices 3T to 3T + 2.
				Indices.Add(Vertices.Add(Base + Rng.NextPoint(Size * 0.1)));
			}
		}
	}

	// The nearest triangle by examining all of them; the lowest id wins a tie.
	template <typename MeshType>
	int32 BruteNearest(const MeshType& Mesh, const FVector3d& P, double& OutDistSqr)
	{
		int32 Best = -1;
		OutDistSqr = TNumericLimits<double>::Max();
		for (int32 Tid = 0; Tid < Mesh.MaxTriangleID(); ++Tid)
		{
			if (!Mesh.IsTriangle(Tid))
			{
				continue;
			}
			FVector3d A, B, C;
			Mesh.GetTriVertices(Tid, A, B, C);
			const double D = MeshSpatial::PointTriangleDistanceSquared(P, A, B, C);
			// Strict comparison keeps the first of equal distances, and a NaN distance never wins.
			if (D < OutDistSqr)
			{
				OutDistSqr = D;
				Best = Tid;
			}
		}
		return Best;
	}
}

TEST(MeshAABBTree, PointTriangleDistanceCoversEveryRegion)
{
	const FVector3d A(0, 0, 0), B(2, 0, 0), C(0, 2, 0);
	struct FCase
	{
		FVector3d P;
		double Expected;
	};
	// Expected holds squared distances: (4, -1, 0) is 2 and 1 away from B along X and Y, giving 4
	// + 1 = 5.
	const FCase Cases[] = {
		{FVector3d(0.5, 0.5, 3.0), 9.0},   // above the face
		{FVector3d(-1.0, -1.0, 0.0), 2.0}, // corner A
		{FVector3d(4.0, -1.0, 0.0), 5.0},  // corner B
		{FVector3d(-1.0, 5.0, 1.0), 11.0}, // corner C
		{FVector3d(1.0, -2.0, 0.0), 4.0},  // edge AB
		{FVector3d(-3.0, 1.0, 0.0), 9.0},  // edge AC
		{FVector3d(2.0, 2.0, 0.0), 2.0},   // edge BC: nearest (1, 1, 0)
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_NEAR(MeshSpatial::PointTriangleDistanceSquared(Case.P, A, B, C), Case.Expected, 1e-12) << Case.P.X << " " << Case.P.Y;
	}
	// Collinear corners: measured to the segment.
	EXPECT_NEAR(MeshSpatial::PointTriangleDistanceSquared(FVector3d(1, 1, 0), A, B, FVector3d(1, 0, 0)), 1.0, 1e-12);
	// All corners at one point.
	EXPECT_NEAR(MeshSpatial::PointTriangleDistanceSquared(FVector3d(0, 3, 4), A, A, A), 25.0, 1e-12);
}

TEST(MeshAABBTree, NearestMatchesBruteForceOnDynamicMeshAndArrays)
{
	TArray<FVector3d> Vertices;
	TArray<int32> Indices;
	MakeSoup(600, 10.0, Vertices, Indices);

	FDynamicMesh3 Dynamic;
	for (const FVector3d& V : Vertices)
	{
		Dynamic.AppendVertex(V);
	}
	for (int32 T = 0; T < Indices.Num() / 3; ++T)
	{
		// Appending must succeed and return T, so that an id names the same triangle in both
		// meshes.
		ASSERT_EQ(Dynamic.AppendTriangle(Indices[3 * T], Indices[3 * T + 1], Indices[3 * T + 2]), T);
	}
	// Gaps in the id range are skipped.
	Dynamic.RemoveTriangle(17);
	Dynamic.RemoveTriangle(300);

	TIndexMeshArrayAdapter<int32, double, FVector3d> Arrays(&Vertices, &Indices);
	TMeshAABBTree3<FDynamicMesh3> DynamicTree(&Dynamic);
	TMeshAABBTree3<TIndexMeshArrayAdapter<int32, double, FVector3d>> ArrayTree(&Arrays);
	EXPECT_TRUE(DynamicTree.IsValid());
	EXPECT_TRUE(ArrayTree.IsValid());

	FLcg Rng;
	Rng.State = 12345;
	for (int32 Q = 0; Q < 300; ++Q)
	{
		// Coordinates run from -2 to 12 while the soup lies within 0 to 11, so queries can also
		// fall outside the root box.
		const FVector3d P = Rng.NextPoint(14.0) - FVector3d(2.0, 2.0, 2.0);
		double TreeDist = 0.0, BruteDist = 0.0;
		EXPECT_EQ(DynamicTree.FindNearestTriangle(P, TreeDist), BruteNearest(Dynamic, P, BruteDist));
		// Exact equality: boxes may steer the search, but the reported distance has to match the
		// direct calculation bit for bit.
		EXPECT_EQ(TreeDist, BruteDist);
		EXPECT_EQ(ArrayTree.FindNearestTriangle(P, TreeDist), BruteNearest(Arrays, P, BruteDist));
		EXPECT_EQ(TreeDist, BruteDist);
	}
}

TEST(MeshAABBTree, TiesGoToTheLowestIdAndMaxDistanceLimits)
{
	// Twenty copies of one triangle at z = 0 and one at z = 10: every copy ties.
	TArray<FVector3d> Vertices;
	TArray<int32> Indices;
	for (int32 T = 0; T < 20; ++T)
	{
		for (const FVector3d& V : {FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(0, 1, 0)})
		{
			Indices.Add(Vertices.Add(V));
		}
	}
	for (const FVector3d& V : {FVector3d(0, 0, 10), FVector3d(1, 0, 10), FVector3d(0, 1, 10)})
	{
		Indices.Add(Vertices.Add(V));
	}
	using FAdapter = TIndexMeshArrayAdapter<int32, double, FVector3d>;
	FAdapter Mesh(&Vertices, &Indices);
	TMeshAABBTree3<FAdapter> Tree(&Mesh);

	double DistSqr = 0.0;
	EXPECT_EQ(Tree.FindNearestTriangle(FVector3d(0.2, 0.2, 2.0), DistSqr), 0);
	EXPECT_DOUBLE_EQ(DistSqr, 4.0);
	// The upper triangle is 3 away and the stack 7, so id 20 wins with 9 against 49.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector3d(0.2, 0.2, 7.0), DistSqr), 20);

	// Nearest lies 2 away: a limit of 1 finds nothing, 2 (inclusive) and 3 find it.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector3d(0.2, 0.2, -2.0), DistSqr, IMeshSpatial::FQueryOptions(1.0)), -1);
	// A miss still writes the output, replacing the 9 left by the query before.
	EXPECT_EQ(DistSqr, TNumericLimits<double>::Max());
	// The limit is a plain distance, not a square: 2 is accepted although DistSqr comes out as 4.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector3d(0.2, 0.2, -2.0), DistSqr, IMeshSpatial::FQueryOptions(2.0)), 0);
	EXPECT_EQ(Tree.FindNearestTriangle(FVector3d(0.2, 0.2, -2.0), DistSqr, IMeshSpatial::FQueryOptions(3.0)), 0);
	EXPECT_DOUBLE_EQ(DistSqr, 4.0);

	// Non-finite query point.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector3d(std::nan(""), 0, 0), DistSqr), -1);
}

TEST(MeshAABBTree, EmptyMeshFindsNothing)
{
	FDynamicMesh3 Empty;
	TMeshAABBTree3<FDynamicMesh3> Tree(&Empty);
	// Valid means built, not non-empty.
	EXPECT_TRUE(Tree.IsValid());
	double DistSqr = 0.0;
	EXPECT_EQ(Tree.FindNearestTriangle(FVector3d(0, 0, 0), DistSqr), -1);
	EXPECT_EQ(DistSqr, TNumericLimits<double>::Max());
	EXPECT_TRUE(Tree.GetBoundingBox().IsEmpty());

	TMeshAABBTree3<FDynamicMesh3> Unbuilt(&Empty, false);
	EXPECT_FALSE(Unbuilt.IsValid());
}

TEST(MeshAABBTree, TreeCoversEveryTriangleOnceWithNestedBoxes)
{
	TArray<FVector3d> Vertices;
	TArray<int32> Indices;
	MakeSoup(257, 5.0, Vertices, Indices);
	using FAdapter = TIndexMeshArrayAdapter<int32, double, FVector3d>;
	FAdapter Mesh(&Vertices, &Indices);
	TMeshAABBTree3<FAdapter> Tree(&Mesh);

	// Sorting a copy leaves the tree's order alone; its nodes address slices of that order.
	TArray<int32> Sorted = Tree.GetTriangleOrder();
	Sorted.Sort();
	ASSERT_EQ(Sorted.Num(), 257);
	for (int32 I = 0; I < Sorted.Num(); ++I)
	{
		EXPECT_EQ(Sorted[I], I);
	}
	for (const auto& Node : Tree.GetNodes())
	{
		if (Node.IsLeaf())
		{
			EXPECT_LE(Node.Count, TMeshAABBTree3<FAdapter>::LeafMaxTriCount);
			continue;
		}
		const auto& L = Tree.GetNodes()[Node.Left];
		const auto& R = Tree.GetNodes()[Node.Right];
		EXPECT_EQ(L.First, Node.First);
		// The children split the parent's slice without gap or overlap: if 257 triangles from 0
		// put 128 on the left, the right child starts at 128 and holds 129.
		EXPECT_EQ(R.First, Node.First + L.Count);
		EXPECT_EQ(L.Count + R.Count, Node.Count);
		EXPECT_TRUE(Node.Box.Contains(L.Box));
		EXPECT_TRUE(Node.Box.Contains(R.Box));
	}
}

TEST(MeshAABBTree, TrianglesWithNonFiniteCornersAreLeftOut)
{
	TArray<FVector3d> Vertices;
	TArray<int32> Indices;
	MakeSoup(200, 10.0, Vertices, Indices);
	// Every fifth triangle gets a NaN or infinite corner.
	for (int32 T = 0; T < 200; T += 5)
	{
		// One bad coordinate is enough to drop the whole triangle. Triangle 0 gets NaN, 5
		// infinity, 10 NaN and so on; forty of the 200 go, leaving 160.
		Vertices[Indices[T * 3 + 1]].Y = (T % 2 == 0) ? NAN : INFINITY;
	}
	TIndexMeshArrayAdapter<int32, double, FVector3d> Adapter(&Vertices, &Indices);
	TMeshAABBTree3<TIndexMeshArrayAdapter<int32, double, FVector3d>> Tree(&Adapter);
	EXPECT_EQ(Tree.GetTriangleOrder().Num(), 160);
	for (const int32 Tid : Tree.GetTriangleOrder())
	{
		EXPECT_NE(Tid % 5, 0);
	}
	double DistSqr = 0.0;
	// The query is a corner of triangle 7, which is kept because 7 is not a multiple of 5, so the
	// distance is exactly zero.
	const int32 Found = Tree.FindNearestTriangle(Vertices[Indices[3 * 7]], DistSqr);
	EXPECT_EQ(Found, 7);
	EXPECT_EQ(DistSqr, 0.0);
}
