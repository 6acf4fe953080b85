#include "CompGeom/ConvexDecomposition3.h"

#include "Async/TaskGraphInterfaces.h"
#include "GeometryTestMeshes.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

using namespace UE::Geometry;
using namespace GeometryTestMeshes;

namespace
{
	struct FFixture
	{
		std::string Name;
		std::function<FDynamicMesh3()> Make;
	};

	// Two boxes that pass through each other, joined at one shared corner so they are one component.
	FDynamicMesh3 MakeInterpenetratingBoxes(bool bShareCorner)
	{
		FDynamicMesh3 Mesh;
		AppendBox(Mesh, FVector3d(0, 0, 0), FVector3d(2, 1, 1));
		if (!bShareCorner)
		{
			AppendBox(Mesh, FVector3d(0.5, -0.5, 0.25), FVector3d(1.5, 1.5, 0.75));
			return Mesh;
		}
		// The second box reuses corner 7 of the first (2, 1, 1) as its own minimum corner's opposite.
		const FVector3d Min(1, 0, 0);
		int32 V[8];
		for (int32 I = 0; I < 8; ++I)
		{
			V[I] = I == 7 ? 7 : Mesh.AppendVertex(FVector3d((I & 1) ? 2.0 : Min.X, (I & 2) ? 1.0 : -1.0, (I & 4) ? 1.0 : -1.0));
		}
		const int32 Quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
		for (const auto& Q : Quads)
		{
			Mesh.AppendTriangle(V[Q[0]], V[Q[1]], V[Q[2]]);
			Mesh.AppendTriangle(V[Q[0]], V[Q[2]], V[Q[3]]);
		}
		return Mesh;
	}

	FDynamicMesh3 MakeHollowBox()
	{
		FDynamicMesh3 Mesh;
		AppendBox(Mesh, FVector3d(-1, -1, -1), FVector3d(1, 1, 1));
		AppendBox(Mesh, FVector3d(-0.5, -0.5, -0.5), FVector3d(0.5, 0.5, 0.5), true);
		return Mesh;
	}

	const TArray<FFixture>& Fixtures()
	{
		static const TArray<FFixture> List = {
			{"Box", []
				{ return MakeBox(FVector3d(0, 0, 0), FVector3d(3, 2, 1)); }},
			{"LShape", []
				{ return MakeLShape(); }},
			{"Torus", []
				{ return MakeTorus(); }},
			{"HollowBox", []
				{ return MakeHollowBox(); }},
			{"InterpenetratingBoxes", []
				{ return MakeInterpenetratingBoxes(false); }},
			{"SelfIntersectingComponent", []
				{ return MakeInterpenetratingBoxes(true); }},
			{"OpenSheet", []
				{ return MakeSheet(); }},
		};
		return List;
	}

	double TotalGeoVolume(const FConvexDecomposition3& D)
	{
		double Sum = 0.0;
		for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
		{
			Sum += Part.GeoVolume;
		}
		return Sum;
	}

	// Every hull holds its geometry, references only valid vertices and has one plane per triangle.
	void ExpectHullsHoldGeometry(const FConvexDecomposition3& D, const std::string& Context)
	{
		for (int32 P = 0; P < D.NumHulls(); ++P)
		{
			const FConvexDecomposition3::FConvexPart& Part = D.Decomposition[P];
			ASSERT_EQ(Part.HullPlanes.Num(), Part.HullTriangles.Num()) << Context;
			for (const FIndex3i& T : Part.HullTriangles)
			{
				ASSERT_TRUE(Part.InternalGeo.IsVertex(T.A) && Part.InternalGeo.IsVertex(T.B) && Part.InternalGeo.IsVertex(T.C)) << Context;
			}
			for (int32 Vid = 0; Vid < Part.InternalGeo.MaxVertexID(); ++Vid)
			{
				if (Part.InternalGeo.IsVertex(Vid))
				{
					EXPECT_LE(FConvexDecomposition3::ConvexPartDistanceSquared(Part, Part.InternalGeo.GetVertex(Vid)), 1e-18) << Context << " part " << P;
					EXPECT_TRUE(Part.Bounds.Contains(Part.InternalGeo.GetVertex(Vid))) << Context;
				}
			}
		}
	}

	// Caps stay inside the solid: every piece triangle's centroid lies inside the source or on its surface.
	void ExpectPiecesInsideSource(const FConvexDecomposition3& D, const FDynamicMesh3& Source, const std::string& Context)
	{
		TMeshAABBTree3<FDynamicMesh3> Tree(&Source);
		TFastWindingTree<FDynamicMesh3> Winding(&Tree);
		for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
		{
			for (int32 Tid = 0; Tid < Part.InternalGeo.MaxTriangleID(); ++Tid)
			{
				if (!Part.InternalGeo.IsTriangle(Tid))
				{
					continue;
				}
				FVector3d A, B, C;
				Part.InternalGeo.GetTriVertices(Tid, A, B, C);
				const FVector3d P = D.ResultTransform.TransformPosition((A + B + C) / 3.0);
				double DistSqr = 0.0;
				Tree.FindNearestTriangle(P, DistSqr);
				EXPECT_TRUE(DistSqr < 1e-16 || Winding.FastWindingNumber(P) > 0.5) << Context << " at " << P.X << " " << P.Y << " " << P.Z;
			}
		}
	}

	TArray<double> Fingerprint(const FConvexDecomposition3& D)
	{
		TArray<double> Out;
		for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
		{
			Out.Add(Part.HullVolume);
			Out.Add(Part.GeoVolume);
			for (const FIndex3i& T : Part.HullTriangles)
			{
				const FVector3d P = Part.InternalGeo.GetVertex(T.A);
				Out.Add(P.X);
				Out.Add(P.Y);
				Out.Add(P.Z);
			}
		}
		return Out;
	}
}

TEST(ConvexDecomposition3, FixturesFaceOutwardByTheEngineRule)
{
	for (const FFixture& F : Fixtures())
	{
		if (F.Name != "OpenSheet")
		{
			EXPECT_GT(EngineVolume(F.Make()), 0.0) << F.Name;
		}
	}
}

TEST(ConvexDecomposition3, SplitsKeepHullsAroundGeometryConserveVolumeAndRepeat)
{
	for (const FFixture& F : Fixtures())
	{
		const FDynamicMesh3 Mesh = F.Make();
		TArray<double> First;
		for (int32 Run = 0; Run < 2; ++Run)
		{
			FConvexDecomposition3 D;
			D.InitializeFromMesh(Mesh, true);
			ASSERT_GE(D.NumHulls(), 1) << F.Name;
			const double Scale = D.ResultTransform.GetMaximumAxisScale();
			const double SourceVolume = EngineVolume(Mesh) / (Scale * Scale * Scale);
			// An open surface encloses nothing: its volume depends on where it is measured from.
			const bool bClosed = F.Name != "OpenSheet";
			EXPECT_TRUE(!bClosed || FMath::Abs(TotalGeoVolume(D) - SourceVolume) <= 1e-9 * FMath::Max(1.0, FMath::Abs(SourceVolume))) << F.Name;
			ExpectHullsHoldGeometry(D, F.Name + " initial");
			for (int32 Step = 0; Step < 10; ++Step)
			{
				const double Before = TotalGeoVolume(D);
				const int32 PartsBefore = D.NumHulls();
				const int32 Added = D.SplitWorst(false, 0.0, false, -1.0);
				EXPECT_EQ(D.NumHulls(), PartsBefore + Added) << F.Name;
				if (Added == 0)
				{
					break;
				}
				EXPECT_TRUE(!bClosed || FMath::Abs(TotalGeoVolume(D) - Before) <= 1e-9) << F.Name << " step " << Step;
				ExpectHullsHoldGeometry(D, F.Name + " step " + std::to_string(Step));
			}
			if (bClosed)
			{
				ExpectPiecesInsideSource(D, Mesh, F.Name);
			}
			const TArray<double> Print = Fingerprint(D);
			if (Run == 0)
			{
				First = Print;
			}
			else
			{
				EXPECT_TRUE(First == Print) << F.Name;
			}
		}
	}
}

TEST(ConvexDecomposition3, LShapeSplitsIntoTwoExactBoxes)
{
	FConvexDecomposition3 D;
	D.InitializeFromMesh(MakeLShape(), true);
	ASSERT_EQ(D.NumHulls(), 1);
	EXPECT_GT(D.Decomposition[0].GetVolumeError(), 0.1);
	EXPECT_EQ(D.SplitWorst(false, 0.01, false, -1.0), 1);
	ASSERT_EQ(D.NumHulls(), 2);
	for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
	{
		EXPECT_NEAR(Part.GetVolumeError(), 0.0, 1e-9);
		EXPECT_NEAR(Part.HullDistance, 0.0, 1e-9);
	}
	// Nothing is left above the tolerance.
	EXPECT_EQ(D.SplitWorst(false, 0.01, false, -1.0), 0);
}

TEST(ConvexDecomposition3, AnOpeningSmallerThanTheHullsTrianglesCountsInItsHullDistance)
{
	// A 10 cm box whose front face is a frame around a 2 cm window away from the hull's own samples
	// (centroids, midpoints, sixths): the window's centre lies 1 cm from the frame.
	FDynamicMesh3 Mesh;
	const FDynamicMesh3 Box = MakeBox(FVector3d(0, 0, 0), FVector3d(10, 10, 10));
	for (int32 Vid = 0; Vid < Box.MaxVertexID(); ++Vid)
	{
		Mesh.AppendVertex(Box.GetVertex(Vid));
	}
	for (int32 Tid = 0; Tid < Box.MaxTriangleID(); ++Tid)
	{
		if (Tid != 4 && Tid != 5)
		{
			Mesh.AppendTriangle(Box.GetTriangle(Tid));
		}
	}
	const int32 Outer[4] = {0, 4, 5, 1};
	const double X0 = 1.6, X1 = 3.6, Z0 = 3.1, Z1 = 5.1;
	const int32 Inner[4] = {Mesh.AppendVertex(FVector3d(X0, 0, Z0)), Mesh.AppendVertex(FVector3d(X0, 0, Z1)), Mesh.AppendVertex(FVector3d(X1, 0, Z1)),
		Mesh.AppendVertex(FVector3d(X1, 0, Z0))};
	for (int32 K = 0; K < 4; ++K)
	{
		const int32 L = (K + 1) % 4;
		ASSERT_GE(Mesh.AppendTriangle(Outer[K], Outer[L], Inner[L]), 0);
		ASSERT_GE(Mesh.AppendTriangle(Outer[K], Inner[L], Inner[K]), 0);
	}
	FConvexDecomposition3 D;
	D.InitializeFromMesh(Mesh, true);
	ASSERT_EQ(D.NumHulls(), 1);
	EXPECT_NEAR(D.Decomposition[0].HullDistance * D.ResultTransform.GetMaximumAxisScale(), 1.0, 1e-9);
	// Closed, the same box keeps its hull on its surface.
	D.InitializeFromMesh(Box, true);
	EXPECT_NEAR(D.Decomposition[0].HullDistance, 0.0, 1e-9);
}

TEST(ConvexDecomposition3, ResultTransformMapsPartsBackToTheSource)
{
	const FDynamicMesh3 Mesh = MakeBox(FVector3d(10, 20, 30), FVector3d(14, 22, 31));
	FConvexDecomposition3 D;
	D.InitializeFromMesh(Mesh, true);
	ASSERT_EQ(D.NumHulls(), 1);
	FAxisAlignedBox3d Mapped;
	const FConvexDecomposition3::FConvexPart& Part = D.Decomposition[0];
	for (int32 Vid = 0; Vid < Part.InternalGeo.MaxVertexID(); ++Vid)
	{
		Mapped.Contain(D.ResultTransform.TransformPosition(Part.InternalGeo.GetVertex(Vid)));
	}
	EXPECT_NEAR((Mapped.Min - FVector3d(10, 20, 30)).Length(), 0.0, 1e-12);
	EXPECT_NEAR((Mapped.Max - FVector3d(14, 22, 31)).Length(), 0.0, 1e-12);
	// Largest side 2 inside the decomposition.
	EXPECT_NEAR(Part.Bounds.MaxDim(), 2.0, 1e-12);
}

TEST(ConvexDecomposition3, SolidsBecomePartsAndCavitiesStayWithTheirShell)
{
	FConvexDecomposition3 Hollow;
	Hollow.InitializeFromMesh(MakeHollowBox(), true);
	ASSERT_EQ(Hollow.NumHulls(), 1);
	// Outer 2^3 less inner 1^3, in the frame scaled by 1.
	EXPECT_NEAR(Hollow.Decomposition[0].GeoVolume, 7.0, 1e-9);

	FConvexDecomposition3 Separate;
	Separate.InitializeFromMesh(MakeInterpenetratingBoxes(false), true);
	EXPECT_EQ(Separate.NumHulls(), 2);

	// A ball inside a cavity faces outward: it is its own solid.
	FDynamicMesh3 Nested = MakeHollowBox();
	AppendBox(Nested, FVector3d(-0.2, -0.2, -0.2), FVector3d(0.2, 0.2, 0.2));
	FConvexDecomposition3 WithBall;
	WithBall.InitializeFromMesh(Nested, true);
	EXPECT_EQ(WithBall.NumHulls(), 2);
}

TEST(ConvexDecomposition3, EmptyAndFlatInputNeverFail)
{
	FConvexDecomposition3 Empty;
	Empty.InitializeFromMesh(FDynamicMesh3(), true);
	EXPECT_EQ(Empty.NumHulls(), 0);
	EXPECT_EQ(Empty.SplitWorst(false, 0.0, false, -1.0), 0);
	EXPECT_EQ(Empty.MergeBest(1), 0);

	FDynamicMesh3 Quad;
	for (const FVector3d& P : {FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(1, 1, 0), FVector3d(0, 1, 0)})
	{
		Quad.AppendVertex(P);
	}
	Quad.AppendTriangle(0, 2, 1);
	Quad.AppendTriangle(0, 3, 2);
	FConvexDecomposition3 Flat;
	Flat.InitializeFromMesh(Quad, true);
	ASSERT_EQ(Flat.NumHulls(), 1);
	EXPECT_TRUE(Flat.Decomposition[0].HullTriangles.IsEmpty());
	EXPECT_EQ(Flat.SplitWorst(false, 0.0, false, -1.0), 0);
}

TEST(ConvexDecomposition3, PartVsSphereMeasuresSquaredDistanceAndFlatParts)
{
	FConvexDecomposition3::FConvexPart Cube;
	for (int32 I = 0; I < 8; ++I)
	{
		Cube.InternalGeo.AppendVertex(FVector3d((I & 1) ? 1 : 0, (I & 2) ? 1 : 0, (I & 4) ? 1 : 0));
	}
	ASSERT_TRUE(Cube.ComputeHull());
	double DistSq = -1.0;
	EXPECT_TRUE(FConvexDecomposition3::ConvexPartVsSphereOverlap(Cube, FVector3d(0.5, 0.5, 0.5), 0.0, nullptr, &DistSq));
	EXPECT_EQ(DistSq, 0.0);
	EXPECT_FALSE(FConvexDecomposition3::ConvexPartVsSphereOverlap(Cube, FVector3d(3, 0.5, 0.5), 1.9, nullptr, &DistSq));
	EXPECT_NEAR(DistSq, 4.0, 1e-12);
	EXPECT_TRUE(FConvexDecomposition3::ConvexPartVsSphereOverlap(Cube, FVector3d(3, 0.5, 0.5), 2.0));
	// Corner region: distance to the corner.
	FConvexDecomposition3::ConvexPartVsSphereOverlap(Cube, FVector3d(2, 2, 2), 0.1, nullptr, &DistSq);
	EXPECT_NEAR(DistSq, 3.0, 1e-12);
	// A sphere given in another space is mapped into the part's first.
	const FTransform Shift(FQuat::Identity, FVector3d(10, 0, 0));
	EXPECT_TRUE(FConvexDecomposition3::ConvexPartVsSphereOverlap(Cube, FVector3d(-9.5, 0.5, 0.5), 0.0, &Shift));

	FConvexDecomposition3::FConvexPart Square;
	for (const FVector3d& P : {FVector3d(0, 0, 0), FVector3d(2, 0, 0), FVector3d(2, 2, 0), FVector3d(0, 2, 0)})
	{
		Square.InternalGeo.AppendVertex(P);
	}
	EXPECT_FALSE(Square.ComputeHull());
	// Above the middle: the height alone; beside it: the in-plane gap too. Never "inside".
	FConvexDecomposition3::ConvexPartVsSphereOverlap(Square, FVector3d(1, 1, 0.5), 0.1, nullptr, &DistSq);
	EXPECT_NEAR(DistSq, 0.25, 1e-12);
	FConvexDecomposition3::ConvexPartVsSphereOverlap(Square, FVector3d(3, 1, 1), 0.1, nullptr, &DistSq);
	EXPECT_NEAR(DistSq, 2.0, 1e-12);
	EXPECT_TRUE(FConvexDecomposition3::ConvexPartVsSphereOverlap(Square, FVector3d(1, 1, 0), 0.0));

	FConvexDecomposition3::FConvexPart Segment;
	Segment.InternalGeo.AppendVertex(FVector3d(0, 0, 0));
	Segment.InternalGeo.AppendVertex(FVector3d(1, 0, 0));
	FConvexDecomposition3::ConvexPartVsSphereOverlap(Segment, FVector3d(0.5, 2, 0), 0.1, nullptr, &DistSq);
	EXPECT_NEAR(DistSq, 4.0, 1e-12);
}

TEST(ConvexDecomposition3, NegativeSpaceSplitsFreeTheRingsHole)
{
	const FDynamicMesh3 Ring = MakeTorus(2.0, 0.5, 24, 12);
	FConvexDecomposition3 D;
	D.InitializeFromMesh(Ring, true);
	FNegativeSpaceSampleSettings Settings;
	Settings.TargetNumSamples = 40;
	Settings.ReduceRadiusMargin = 0.05;
	Settings.MinRadius = 0.1;
	const TArray<FVector3d> Required = {FVector3d(0, 0, 0)};
	ASSERT_TRUE(D.InitializeNegativeSpace(Settings, Required));
	ASSERT_GT(D.NegativeSpace.Num(), 1);
	// The required point is the first centre, in part coordinates.
	EXPECT_NEAR((D.ResultTransform.TransformPosition(D.NegativeSpace.GetCenter(0)) - FVector3d(0, 0, 0)).Length(), 0.0, 1e-12);
	ASSERT_TRUE(D.Decomposition[0].IsCoveringNegativeSpace());
	for (int32 Guard = 0; Guard < 40; ++Guard)
	{
		if (D.SplitWorst(false, 1e9, true, -1.0) == 0)
		{
			break;
		}
	}
	for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
	{
		EXPECT_FALSE(Part.IsCoveringNegativeSpace());
		for (int32 S = 0; S < D.NegativeSpace.Num(); ++S)
		{
			EXPECT_FALSE(FConvexDecomposition3::ConvexPartVsSphereOverlap(Part, D.NegativeSpace.GetCenter(S), D.NegativeSpace.GetRadius(S)));
		}
	}
	// Every sphere lies outside the surface.
	TMeshAABBTree3<FDynamicMesh3> Tree(&Ring);
	TFastWindingTree<FDynamicMesh3> Winding(&Tree);
	for (int32 S = 0; S < D.NegativeSpace.Num(); ++S)
	{
		EXPECT_LT(Winding.FastWindingNumber(D.ResultTransform.TransformPosition(D.NegativeSpace.GetCenter(S))), 0.5);
	}
}

TEST(ConvexDecomposition3, SplitsOverNegativeSpaceNoCutCanFreeStopAtTheTriangleBudget)
{
	// A sphere that touches the surface (a cavity's largest spheres with no margin, a required
	// sample on a face) is never freed by a cut: the piece beside it keeps covering it and is split
	// again and again, each cut adding caps that the next one crosses. The splits must still end,
	// refused once the parts would hold more than 16384 triangles plus 64 per source triangle.
	struct FCase
	{
		const char* Name;
		FDynamicMesh3 Mesh;
		int32 TargetNumSamples;
		TArray<FVector3d> Required;
	};
	const FCase Cases[] = {
		{"hollow box, cavity spheres", MakeHollowBox(), 50, {}},
		{"box, a required sample on its bottom face", MakeBox(FVector3d(-1, -1, -1), FVector3d(1, 1, 1)), 0, {FVector3d(0, 0, -1)}},
	};
	auto TotalTriangles = [](const FConvexDecomposition3& D)
	{
		int64 Sum = 0;
		for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
		{
			Sum += Part.InternalGeo.TriangleCount();
		}
		return Sum;
	};
	for (const FCase& Case : Cases)
	{
		FConvexDecomposition3 D;
		D.InitializeFromMesh(Case.Mesh, true);
		FNegativeSpaceSampleSettings Settings;
		Settings.TargetNumSamples = Case.TargetNumSamples;
		ASSERT_TRUE(D.InitializeNegativeSpace(Settings, Case.Required)) << Case.Name;
		ASSERT_TRUE(D.Decomposition[0].IsCoveringNegativeSpace()) << Case.Name;
		const int64 Budget = 16384 + 64 * int64(Case.Mesh.TriangleCount());
		// Unbounded, the geometry grows past any limit for minutes; stopping at twice the budget
		// makes that a quick failure.
		bool bEnded = false;
		while (!bEnded && TotalTriangles(D) <= 2 * Budget)
		{
			bEnded = D.SplitWorst(false, 1e9, true, -1.0) == 0;
		}
		EXPECT_TRUE(bEnded) << Case.Name;
		EXPECT_LE(TotalTriangles(D), Budget) << Case.Name;
		// What ended them is a refused split: a part still over negative space, marked failed.
		bool bRefused = false;
		for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
		{
			bRefused = bRefused || (Part.bFailedSplit && Part.IsCoveringNegativeSpace());
		}
		EXPECT_TRUE(bRefused) << Case.Name;
		EXPECT_GT(D.NumHulls(), 1) << Case.Name;
		const double Scale = D.ResultTransform.GetMaximumAxisScale();
		EXPECT_NEAR(TotalGeoVolume(D), EngineVolume(Case.Mesh) / (Scale * Scale * Scale), 1e-9) << Case.Name;
		ExpectHullsHoldGeometry(D, Case.Name);
		ExpectPiecesInsideSource(D, Case.Mesh, Case.Name);
	}
}

TEST(ConvexDecomposition3, MergeReachesTargetAsksFirstAndKeepsAddresses)
{
	FConvexDecomposition3 D;
	D.InitializeFromMesh(MakeTorus(), true);
	while (D.NumHulls() < 12 && D.SplitWorst(false, 0.0, false, -1.0) > 0)
	{
	}
	ASSERT_GE(D.NumHulls(), 12);
	D.InitializeProximityFromDecompositionBoundingBoxOverlaps(0.0, 0.0, 0.01);
	const double Volume = TotalGeoVolume(D);
	const FConvexDecomposition3::FConvexPart* Begin = D.Decomposition.GetData();
	const FConvexDecomposition3::FConvexPart* End = Begin + D.NumHulls();
	const int32 Start = D.NumHulls();

	// A protected point in the hole: no merge may cover it.
	const FVector3d Protected(0, 0, 0);
	int32 Asked = 0;
	int32 Calls = 0;
	bool bStable = true;
	FConvexDecomposition3::FMergeSettings Settings;
	Settings.TargetNumParts = 4;
	Settings.ForceMergeAboveNumParts = 4;
	Settings.CustomAllowMergeParts = [&](const FConvexDecomposition3::FConvexPart& A, const FConvexDecomposition3::FConvexPart& B)
	{
		++Asked;
		bStable = bStable && &A >= Begin && &A < End && &B >= Begin && &B < End && &A < &B;
		FConvexDecomposition3::FConvexPart Union;
		for (const FConvexDecomposition3::FConvexPart* P : {&A, &B})
		{
			for (int32 Vid = 0; Vid < P->InternalGeo.MaxVertexID(); ++Vid)
			{
				Union.InternalGeo.AppendVertex(P->InternalGeo.GetVertex(Vid));
			}
		}
		Union.ComputeHull();
		return !FConvexDecomposition3::ConvexPartVsSphereOverlap(Union, D.ResultTransform.InverseTransformPosition(Protected), 0.0);
	};
	Settings.MergeCallback = [&](int32 First, int32 Second)
	{
		++Calls;
		EXPECT_LT(First, Second);
		EXPECT_LT(Second, Start);
	};
	const int32 Merges = D.MergeBest(Settings);
	EXPECT_TRUE(bStable);
	EXPECT_EQ(Merges, Calls);
	EXPECT_GE(Asked, Calls);
	EXPECT_EQ(D.NumHulls(), Start - Merges);
	EXPECT_GE(D.NumHulls(), 4);
	EXPECT_NEAR(TotalGeoVolume(D), Volume, 1e-9);
	ExpectHullsHoldGeometry(D, "merged torus");
	for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
	{
		EXPECT_FALSE(FConvexDecomposition3::ConvexPartVsSphereOverlap(Part, D.ResultTransform.InverseTransformPosition(Protected), 0.0));
	}
}

TEST(ConvexDecomposition3, SeparatePartsMergeWhenProximityCannotReachTheTarget)
{
	FDynamicMesh3 Mesh;
	for (int32 I = 0; I < 3; ++I)
	{
		AppendBox(Mesh, FVector3d(4.0 * I, 0, 0), FVector3d(4.0 * I + 1, 1, 1));
	}
	FConvexDecomposition3 Apart;
	Apart.InitializeFromMesh(Mesh, true);
	Apart.InitializeProximityFromDecompositionBoundingBoxOverlaps(0.0, 0.0, 0.0);
	EXPECT_TRUE(Apart.Proximity.IsEmpty());
	// Without forcing, nothing is near enough to merge.
	EXPECT_EQ(Apart.MergeBest(1, 0.0, 0.0, true, true, -1), 0);
	EXPECT_EQ(Apart.NumHulls(), 3);
	EXPECT_EQ(Apart.MergeBest(1, 0.0, 0.0, true, true, 1), 2);
	EXPECT_EQ(Apart.NumHulls(), 1);
}

TEST(ConvexDecomposition3, MergeTakesTheCheapestPairFirst)
{
	// Hulls a and b touch (their union is exact), c sits apart.
	const TArray<TArray<FVector3d>> Hulls = {
		{FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(0, 1, 0), FVector3d(1, 1, 0), FVector3d(0, 0, 1), FVector3d(1, 0, 1), FVector3d(0, 1, 1), FVector3d(1, 1, 1)},
		{FVector3d(5, 0, 0), FVector3d(6, 0, 0), FVector3d(5, 1, 0), FVector3d(6, 1, 0), FVector3d(5, 0, 1), FVector3d(6, 0, 1), FVector3d(5, 1, 1), FVector3d(6, 1, 1)},
		{FVector3d(1, 0, 0), FVector3d(2, 0, 0), FVector3d(1, 1, 0), FVector3d(2, 1, 0), FVector3d(1, 0, 1), FVector3d(2, 0, 1), FVector3d(1, 1, 1), FVector3d(2, 1, 1)},
	};
	FConvexDecomposition3 D;
	const TArray<TPair<int32, int32>> Pairs = {TPair<int32, int32>(0, 1), TPair<int32, int32>(2, 0), TPair<int32, int32>(1, 2)};
	D.InitializeFromHulls(
		3, [](int32)
		{ return 1.0; },
		[&](int32 H)
		{ return Hulls[H].Num(); },
		[&](int32 H, int32 V)
		{ return Hulls[H][V]; },
		Pairs);
	EXPECT_EQ(D.Proximity.Num(), 3);
	TArray<FIndex2i> Order;
	FConvexDecomposition3::FMergeSettings Settings;
	Settings.TargetNumParts = 2;
	Settings.MergeCallback = [&](int32 A, int32 B)
	{ Order.Add(FIndex2i(A, B)); };
	EXPECT_EQ(D.MergeBest(Settings), 1);
	ASSERT_EQ(Order.Num(), 1);
	EXPECT_EQ(Order[0], FIndex2i(0, 2));
	EXPECT_NEAR(D.Decomposition[0].HullVolume, 2.0, 1e-12);
	EXPECT_NEAR(D.Decomposition[0].GeoVolume, 2.0, 1e-12);
}

// A progress-cancel object that reports cancellation from its Nth poll on, counting every poll
// (polls may come from several threads at once).
struct FCancelAfter
{
	std::atomic<int32> Polls{0};
	FProgressCancel Progress;

	explicit FCancelAfter(int32 N)
	{
		Progress.CancelF = [this, N]()
		{ return Polls.fetch_add(1) + 1 >= N; };
	}
};

TEST(ConvexDecomposition3, CancelledSplitMergeAndHullStopEarlyAndChangeNothingTheyDidNotFinish)
{
	// A split polls while it scores planes: cancelled from its third poll on, it adds nothing and marks nothing.
	FConvexDecomposition3 Split;
	Split.InitializeFromMesh(MakeTorus(2.0, 0.5, 48, 24), true);
	ASSERT_EQ(Split.NumHulls(), 1);
	const TArray<double> Before = Fingerprint(Split);
	FCancelAfter SplitCancel(3);
	Split.Progress = &SplitCancel.Progress;
	EXPECT_EQ(Split.SplitWorst(false, 0.0, false, -1.0), 0);
	EXPECT_GE(SplitCancel.Polls.load(), 3);
	EXPECT_EQ(Fingerprint(Split), Before);
	EXPECT_FALSE(Split.Decomposition[0].bFailedSplit);
	// Without the cancel the same split goes through: the part was not given up.
	Split.Progress = nullptr;
	EXPECT_GT(Split.SplitWorst(false, 0.0, false, -1.0), 0);

	// A merge polls before each candidate: cancelled at once it merges nothing and keeps every part.
	FConvexDecomposition3 Merge;
	Merge.InitializeFromMesh(MakeTorus(), true);
	while (Merge.NumHulls() < 12 && Merge.SplitWorst(false, 0.0, false, -1.0) > 0)
	{
	}
	const int32 Parts = Merge.NumHulls();
	ASSERT_GE(Parts, 12);
	Merge.InitializeProximityFromDecompositionBoundingBoxOverlaps(0.0, 0.0, 0.01);
	FCancelAfter MergeCancel(1);
	Merge.Progress = &MergeCancel.Progress;
	EXPECT_EQ(Merge.MergeBest(1), 0);
	EXPECT_EQ(Merge.NumHulls(), Parts);
	ExpectHullsHoldGeometry(Merge, "cancelled merge");
	Merge.Progress = nullptr;
	EXPECT_EQ(Merge.MergeBest(4, 0.0, 0.0, true, false, 4), Parts - 4);

	// Initialisation stops between solids.
	FDynamicMesh3 Boxes;
	for (int32 I = 0; I < 4; ++I)
	{
		AppendBox(Boxes, FVector3d(3.0 * I, 0, 0), FVector3d(3.0 * I + 1.0, 1, 1));
	}
	FConvexDecomposition3 Init;
	FCancelAfter InitCancel(3);
	Init.Progress = &InitCancel.Progress;
	Init.InitializeFromMesh(Boxes, true);
	EXPECT_EQ(Init.NumHulls(), 2);
}

TEST(ConvexDecomposition3, SplitsAreTheSameOnEightWorkersAndOnTheCallingThreadAlone)
{
	// Plain splits and splits over negative space, worker pools of 8 and of none: every part the same.
	auto Run = [](const FDynamicMesh3& Mesh, bool bNegativeSpace)
	{
		FConvexDecomposition3 D;
		D.InitializeFromMesh(Mesh, true);
		if (bNegativeSpace)
		{
			FNegativeSpaceSampleSettings Settings;
			Settings.TargetNumSamples = 50;
			Settings.MinRadius = 0.05;
			D.InitializeNegativeSpace(Settings, TArrayView<const FVector3d>());
		}
		while (D.NumHulls() < 10 && D.SplitWorst(false, 0.0, bNegativeSpace, -1.0) > 0)
		{
		}
		return Fingerprint(D);
	};
	const int32 Workers = FTaskGraphInterface::IsRunning() ? FTaskGraphInterface::Get().GetNumWorkerThreads() : -1;
	const int32 Background = FTaskGraphInterface::IsRunning() ? FTaskGraphInterface::Get().GetNumBackgroundThreads() : -1;
	for (const FFixture& F : Fixtures())
	{
		for (const bool bNegativeSpace : {false, true})
		{
			FTaskGraphInterface::Startup(8, 0);
			const TArray<double> Parallel = Run(F.Make(), bNegativeSpace);
			FTaskGraphInterface::Startup(0, 0);
			const TArray<double> Serial = Run(F.Make(), bNegativeSpace);
			EXPECT_EQ(Parallel, Serial) << F.Name << (bNegativeSpace ? " with negative space" : "");
			EXPECT_GT(Parallel.Num(), 0) << F.Name;
		}
	}
	FTaskGraphInterface::Startup(Workers, Background);
}

TEST(ConvexDecomposition3, OpenSheetsSplitIntoOneThinPartPerSheetWithNoWedgeAcrossACorner)
{
	// Box faces by triangle pairs: bottom, top, front (y = 0), back, left (x = 0), right.
	struct FCase
	{
		const char* Label;
		FVector3d Max;
		TArray<int32> Removed;
		int32 Sheets;
		// Points a wedge across a corner between two sheets would hold: a quarter of the sides in from it.
		TArray<FVector3d> Open;
	};
	const FCase Cases[] = {
		{"bin", FVector3d(60, 60, 80), {2, 3}, 5, {FVector3d(15, 15, 40), FVector3d(15, 30, 20), FVector3d(45, 45, 40), FVector3d(30, 45, 20)}},
		{"shelter", FVector3d(1000, 1000, 300), {2, 3, 4, 5}, 4, {FVector3d(250, 500, 75), FVector3d(250, 750, 150), FVector3d(750, 750, 150), FVector3d(500, 750, 75)}},
	};
	for (const FCase& Case : Cases)
	{
		const FDynamicMesh3 Box = MakeBox(FVector3d(0, 0, 0), Case.Max);
		FDynamicMesh3 Mesh;
		for (int32 Vid = 0; Vid < Box.MaxVertexID(); ++Vid)
		{
			Mesh.AppendVertex(Box.GetVertex(Vid));
		}
		TArray<FVector3d> OnSheets;
		for (int32 Tid = 0; Tid < Box.MaxTriangleID(); ++Tid)
		{
			if (!Case.Removed.Contains(Tid))
			{
				const FIndex3i T = Box.GetTriangle(Tid);
				Mesh.AppendTriangle(T);
				OnSheets.Add((Box.GetVertex(T.A) + Box.GetVertex(T.B) + Box.GetVertex(T.C)) / 3.0);
			}
		}
		// As a backend splits: worst first, at 5% of the largest side, up to 32 parts.
		const double Side = FMath::Max(Case.Max.X, FMath::Max(Case.Max.Y, Case.Max.Z));
		FConvexDecomposition3 D;
		D.InitializeFromMesh(Mesh, true);
		while (D.NumHulls() < 32 && D.SplitWorst(false, 0.05 * Side, false, -1.0) > 0)
		{
		}
		EXPECT_EQ(D.NumHulls(), Case.Sheets) << Case.Label;
		const double Scale = D.ResultTransform.GetMaximumAxisScale();
		auto Nearest = [&D, Scale](const FVector3d& P)
		{
			const FVector3d Local = D.ResultTransform.InverseTransformPosition(P);
			double Best = TNumericLimits<double>::Max();
			for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
			{
				Best = FMath::Min(Best, FConvexDecomposition3::ConvexPartDistanceSquared(Part, Local));
			}
			return FMath::Sqrt(Best) * Scale;
		};
		for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
		{
			// Every part is a slab a collision shape can be made of, as thin as a hundredth of the side.
			EXPECT_FALSE(Part.HullTriangles.IsEmpty()) << Case.Label;
			EXPECT_LE(Part.Bounds.MinDim() * Scale, 0.01 * Side + 1e-9) << Case.Label;
		}
		for (const FVector3d& P : OnSheets)
		{
			EXPECT_LE(Nearest(P), 1e-6 * Side) << Case.Label << ": a sheet is not covered";
		}
		// Clear of the shapes by at least half its clearance from the sheets.
		TMeshAABBTree3<FDynamicMesh3> Tree(&Mesh);
		for (const FVector3d& P : Case.Open)
		{
			double ClearanceSqr = 0.0;
			ASSERT_GE(Tree.FindNearestTriangle(P, ClearanceSqr), 0);
			EXPECT_GT(Nearest(P), 0.5 * FMath::Sqrt(ClearanceSqr)) << Case.Label << ": open space at (" << P.X << ", " << P.Y << ", " << P.Z << ") is filled";
		}
	}
}
