/*
 * Checks the rule that two convex parts may merge only if the hull of their union covers no
 * protected sphere. Box parts and finalized sphere sets are built by the two helpers, and the
 * direct tests then check the sorted set, the part's hull data and the cover test itself. The
 * stateful tests call Begin on a decomposition first, then ask AllowMerge before a merge and
 * report it through OnMerged, so cached answers for changed parts are dropped. A cancel token
 * shared with that state makes later requests fail.
 */
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMProtectedMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using UE::Geometry::FConvexDecomposition3;

namespace
{
	using FPart = FConvexDecomposition3::FConvexPart;

	FPart MakeBoxPart(const FVector3d& Min, const FVector3d& Max)
	{
		FPart Part;
		for (int32 I = 0; I < 8; ++I)
		{
			Part.InternalGeo.AppendVertex(FVector3d((I & 1) ? Max.X : Min.X, (I & 2) ? Max.Y : Min.Y, (I & 4) ? Max.Z : Min.Z));
		}
		// Derives the hull triangles, planes and bounds from the eight vertices, so it has to run
		// after the loop.
		ZMProtectedMerge::CompleteTestPart(Part);
		return Part;
	}

	FZMSphereSet MakeSet(std::initializer_list<std::pair<FVector3d, double>> Spheres)
	{
		FZMSphereSet Set;
		for (const auto& [Center, Radius] : Spheres)
		{
			Set.Add(Center, Radius);
		}
		// The sorted order and largest radius cover the whole set, so this comes after the last
		// Add.
		Set.Finalize();
		return Set;
	}
}

TEST(ZMProtectedMerge, FinalizeOrdersByXThenIndexAndKeepsRadiusAtLeastZero)
{
	// Spheres 0 and 2 tie at X = 2 and stay in index order, although sphere 2 has the smaller Y.
	// With only negative radii, the maximum stays at 0.
	const FZMSphereSet Set = MakeSet({{FVector3d(2, 0, 0), -1.0}, {FVector3d(1, 5, 0), -2.0}, {FVector3d(2, -3, 0), -0.5}, {FVector3d(-4, 0, 0), -3.0}});
	EXPECT_EQ(Set.Order, TArray<int32>({3, 1, 0, 2}));
	EXPECT_EQ(Set.SortedX, TArray<double>({-4.0, 1.0, 2.0, 2.0}));
	EXPECT_EQ(Set.MaxRadius, 0.0);
	EXPECT_EQ(MakeSet({{FVector3d(0, 0, 0), 0.5}, {FVector3d(1, 0, 0), 2.5}}).MaxRadius, 2.5);
}

TEST(ZMProtectedMerge, CompleteTestPartGivesHullPlanesAndBounds)
{
	const FPart Part = MakeBoxPart(FVector3d(0, 0, 0), FVector3d(1, 2, 3));
	// Six box faces of two triangles each, with one plane per triangle.
	EXPECT_EQ(Part.HullTriangles.Num(), 12);
	ASSERT_EQ(Part.HullPlanes.Num(), 12);
	for (const FPlane& Plane : Part.HullPlanes)
	{
		// Unit outward normals: the centre lies behind every plane.
		EXPECT_NEAR(Plane.GetNormal().Size(), 1.0, 1e-12);
		// Normal dot point minus W is the signed distance: for the face x = 1 it is 0.5 - 1 =
		// -0.5.
		EXPECT_LT((FVector3d(0.5, 1, 1.5) | Plane.GetNormal()) - Plane.W, 0.0);
	}
	EXPECT_EQ(Part.Bounds.Min, FVector3d(0, 0, 0));
	EXPECT_EQ(Part.Bounds.Max, FVector3d(1, 2, 3));
}

TEST(ZMProtectedMerge, CoverTestCases)
{
	const FPart Left = MakeBoxPart(FVector3d(0, 0, 0), FVector3d(1, 1, 1));
	const FPart Right = MakeBoxPart(FVector3d(3, 0, 0), FVector3d(4, 1, 1));
	struct FCase
	{
		const char* Name;
		FZMSphereSet Set;
		bool bCovers;
	};
	// The union hull spans X 0 to 4 and Y 0 to 1. Touching counts as covered: a centre at Y = 2
	// with radius 1 just reaches Y = 1, while Y = 3 with radius 0.5 stops at 2.5. In the last case
	// the far sphere misses, so the answer has to come from the second one.
	const FCase Cases[] = {
		{"empty set", MakeSet({}), false},
		// Only in the gap: outside both parts, inside the hull of their union.
		{"sphere in the gap", MakeSet({{FVector3d(2, 0.5, 0.5), 0.2}}), true},
		{"sphere far away", MakeSet({{FVector3d(50, 50, 50), 1.0}}), false},
		{"sphere beside the gap", MakeSet({{FVector3d(2, 3, 0.5), 0.5}}), false},
		{"sphere touching from beside", MakeSet({{FVector3d(2, 2, 0.5), 1.0}}), true},
		{"sphere past the X range", MakeSet({{FVector3d(-30, 0.5, 0.5), 1.0}, {FVector3d(2, 0.5, 0.5), 0.1}}), true},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(ZMProtectedMerge::MergeCoversProtected(Left, Right, Case.Set), Case.bCovers) << Case.Name;
		EXPECT_EQ(ZMProtectedMerge::MergeCoversProtected(Right, Left, Case.Set), Case.bCovers) << Case.Name;
	}
}

TEST(ZMProtectedMerge, PredicateCachesPairsUntilAMergeChangesOne)
{
	FConvexDecomposition3 D;
	D.Decomposition.Add(MakeBoxPart(FVector3d(0, 0, 0), FVector3d(1, 1, 1)));
	D.Decomposition.Add(MakeBoxPart(FVector3d(3, 0, 0), FVector3d(4, 1, 1)));
	D.Decomposition.Add(MakeBoxPart(FVector3d(0, 3, 0), FVector3d(1, 4, 1)));
	const FZMSphereSet Set = MakeSet({{FVector3d(2, 0.5, 0.5), 0.2}});
	FZMCancelToken Token;
	FZMProtectedMergeState State;
	State.Begin(D, Set, Token);
	// These refer to the elements State began with, not to copies; a separate part such as
	// Outsider gets no cached answer.
	const FPart& P = D.Decomposition[0];
	const FPart& Q = D.Decomposition[1];
	const FPart& R = D.Decomposition[2];

	EXPECT_FALSE(State.AllowMerge(P, Q));
	EXPECT_FALSE(State.AllowMerge(Q, P));
	EXPECT_EQ(State.TestsRun, 1);
	// P and R span only X 0 to 1, and the sphere starts at X = 1.8, so their merge is allowed.
	EXPECT_TRUE(State.AllowMerge(P, R));
	EXPECT_EQ(State.TestsRun, 2);

	// Indices outside the revision array change nothing.
	State.OnMerged(-1, 0);
	State.OnMerged(3, 0);
	EXPECT_FALSE(State.AllowMerge(P, Q));
	EXPECT_EQ(State.TestsRun, 2);

	// A merge into index 0 makes every pair with it new.
	State.OnMerged(0, 2);
	// The geometry is unchanged, so the answer is the same; only the higher test count shows that
	// the cached one was dropped.
	EXPECT_FALSE(State.AllowMerge(Q, P));
	EXPECT_EQ(State.TestsRun, 3);

	// A part the merge did not start with is tested every time.
	const FPart Outsider = MakeBoxPart(FVector3d(0, 0, 5), FVector3d(1, 1, 6));
	EXPECT_TRUE(State.AllowMerge(Outsider, R));
	EXPECT_TRUE(State.AllowMerge(Outsider, R));
	EXPECT_EQ(State.TestsRun, 5);

	// P and R were allowed before, so this refusal comes from the token. TestsRun stays at 5
	// because no cover test runs after cancelling.
	Token.Cancel();
	EXPECT_FALSE(State.AllowMerge(P, R));
	EXPECT_TRUE(State.bMergeCancelled);
	EXPECT_FALSE(State.AllowMerge(Outsider, R));
	EXPECT_EQ(State.TestsRun, 5);
}

TEST(ZMProtectedMerge, CancellingDuringAnEngineMergeRefusesEveryLaterMerge)
{
	FConvexDecomposition3 D;
	TArray<TArray<FVector3d>> Hulls;
	for (int32 I = 0; I < 6; ++I)
	{
		// Neighbouring unit boxes share a face, so the row could merge down to a single box.
		const FPart Box = MakeBoxPart(FVector3d(1.0 * I, 0, 0), FVector3d(1.0 * I + 1, 1, 1));
		Hulls.Add({});
		for (int32 V = 0; V < 8; ++V)
		{
			Hulls.Last().Add(Box.InternalGeo.GetVertex(V));
		}
	}
	D.InitializeFromHulls(
		Hulls.Num(), [](int32)
		{ return 1.0; },
		[&](int32 H)
		{ return Hulls[H].Num(); },
		[&](int32 H, int32 V)
		{ return Hulls[H][V]; },
		{});
	// MergeBest takes its candidate pairs from the proximities, and none were passed with the
	// hulls above.
	D.InitializeProximityFromDecompositionBoundingBoxOverlaps(0.0, 0.0, 0.001);
	// An empty set covers nothing, which leaves the token as the only reason for AllowMerge to
	// refuse.
	const FZMSphereSet Empty = MakeSet({});
	FZMCancelToken Token;
	FZMProtectedMergeState State;
	State.Begin(D, Empty, Token);
	int32 Merges = 0;
	FConvexDecomposition3::FMergeSettings Settings;
	Settings.TargetNumParts = 1;
	Settings.MergeCallback = [&](int32 First, int32 Second)
	{
		State.OnMerged(First, Second);
		// The token is cancelled while the merge runs, right after its first merge.
		if (++Merges == 1)
		{
			Token.Cancel();
		}
	};
	Settings.CustomAllowMergeParts = [&](const FPart& A, const FPart& B)
	{ return State.AllowMerge(A, B); };
	D.MergeBest(Settings);
	EXPECT_EQ(Merges, 1);
	EXPECT_TRUE(State.bMergeCancelled);
	// One merge turns six hulls into five, although the target was one.
	EXPECT_EQ(D.NumHulls(), 5);
}

TEST(ZMProtectedMerge, CellKeysFloorAndClampHugeCoordinates)
{
	// Floor, not truncation: -0.5 falls in cell -1, where truncation would give 0.
	const FZMCellKey Key = FZMCellKey::FromPoint(FVector3d(-0.5, 2.0, 2.999), 1.0);
	EXPECT_EQ(Key.X, -1);
	EXPECT_EQ(Key.Y, 2);
	EXPECT_EQ(Key.Z, 2);
	// Beyond 64 bits (or not a number): clamped to 2^62 cells, never undefined.
	const int64 Limit = int64(1) << 62;
	// The limit of 2^62 leaves headroom in int64, so stepping to a neighbour cell cannot overflow.
	// NaN ends at the lower limit.
	const FZMCellKey Huge = FZMCellKey::FromPoint(FVector3d(1e300, -1e300, std::numeric_limits<double>::quiet_NaN()), 1e-6);
	EXPECT_EQ(Huge.X, Limit);
	EXPECT_EQ(Huge.Y, -Limit);
	EXPECT_EQ(Huge.Z, -Limit);
	EXPECT_EQ(FZMCellKey::FromPoint(FVector3d(std::numeric_limits<double>::infinity(), 0, 0), 1.0).X, Limit);
	// Neighbour offsets of a clamped key stay in range.
	EXPECT_EQ(Huge.Offset(1, -1, -1).X, Limit + 1);

	// This other point also falls in cell (-1, 2, 2), so equal keys must hash alike.
	EXPECT_EQ(GetTypeHash(Key), GetTypeHash(FZMCellKey::FromPoint(FVector3d(-0.1, 2.5, 2.0), 1.0)));
	EXPECT_NE(GetTypeHash(Key), GetTypeHash(Key.Offset(0, 0, 1)));
	TMap<FZMCellKey, int32> Cells;
	Cells.Add(Key, 7);
	ASSERT_NE(Cells.Find(FZMCellKey{-1, 2, 2}), nullptr);
	EXPECT_EQ(*Cells.Find(FZMCellKey{-1, 2, 2}), 7);
}
