#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMPaintCoverage.h"
#include "Decomposition/ZMPaintCoverageDetail.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "QA/ZMShapeQuery.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

using namespace ZMTestMeshes;
using namespace ZMPaintCoverageDetail;

namespace
{
	/** Convex shape with the eight corners of an axis-aligned box, under the identity transform. */
	FZMShape ConvexBox(const FVector& Min, const FVector& Max)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Convex;
		for (int32 I = 0; I < 8; ++I)
		{
			Shape.Vertices.Add(FVector((I & 1) ? Max.X : Min.X, (I & 2) ? Max.Y : Min.Y, (I & 4) ? Max.Z : Min.Z));
		}
		return Shape;
	}

	FBox ShapeBounds(const FZMShape& Shape)
	{
		FZMShapeQuery Query;
		FString Error;
		EXPECT_TRUE(Query.Build(Shape, Error)) << *Error;
		return Query.GetBounds();
	}

	FZMDecompositionSettings Budget(int32 MaxHulls)
	{
		FZMDecompositionSettings Settings;
		Settings.MaxHulls = MaxHulls;
		Settings.MaxVertices = 32;
		return Settings;
	}

	bool SameShapes(const TArray<FZMShape>& A, const TArray<FZMShape>& B)
	{
		if (A.Num() != B.Num())
		{
			return false;
		}
		for (int32 I = 0; I < A.Num(); ++I)
		{
			if (A[I].Vertices != B[I].Vertices || A[I].Type != B[I].Type || A[I].Name != B[I].Name || !(A[I].HullId == B[I].HullId))
			{
				return false;
			}
		}
		return true;
	}

	/** A floor of two big triangles with Count separate unit right triangles on it, on a grid of the given pitch. */
	FZMMeshData FloorWithSpots(int32 Count, double Pitch, TArray<int32>& OutSpots)
	{
		FZMMeshData Mesh;
		const int32 Columns = 16;
		const double Size = Pitch * (Columns + 2);
		Mesh.Vertices = {FVector(-Pitch, -Pitch, 0), FVector(Size, -Pitch, 0), FVector(Size, Size, 0), FVector(-Pitch, Size, 0)};
		AddQuad(Mesh, 0, 1, 2, 3);
		for (int32 I = 0; I < Count; ++I)
		{
			const FVector Corner(Pitch * (I % Columns), Pitch * (I / Columns), 0.0);
			const int32 Base = Mesh.Vertices.Add(Corner);
			Mesh.Vertices.Add(Corner + FVector(1, 0, 0));
			Mesh.Vertices.Add(Corner + FVector(0, 1, 0));
			OutSpots.Add(Mesh.Triangles.Num());
			AddTriangle(Mesh, Base, Base + 1, Base + 2);
		}
		return Mesh;
	}
}

TEST(ZMPaintCoverageDetail, CoversNeedsEveryTestPointCoveredByAnyElement)
{
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(0, 0, 0), FVector(3, 0, 0), FVector(0, 3, 0)};
	Mesh.Triangles = {FIntVector(0, 1, 2)};
	const FIntVector Tri = Mesh.Triangles[0];
	const double H = 0.1;
	TArray<FZMShape> Shapes = {
		ConvexBox(FVector(1 - H, 1 - H, -H), FVector(1 + H, 1 + H, H)), // centroid
		ConvexBox(FVector(-H, -H, -H), FVector(H, H, H)),
		ConvexBox(FVector(3 - H, -H, -H), FVector(3 + H, H, H)),
		ConvexBox(FVector(-H, 3 - H, -H), FVector(H, 3 + H, H)),
	};
	FElements All(Shapes, 1e-3);
	EXPECT_TRUE(All.Covers(Mesh, Tri));
	EXPECT_EQ(All.LastHit, 3);

	// One corner missing: not covered.
	FElements Missing(TArray<FZMShape>{Shapes[0], Shapes[1], Shapes[2]}, 1e-3);
	EXPECT_FALSE(Missing.Covers(Mesh, Tri));
	FElements None(TArray<FZMShape>(), 1e-3);
	EXPECT_FALSE(None.Covers(Mesh, Tri));

	// An invalid query (two points span no volume) covers nothing and is never remembered.
	FZMShape Flat;
	Flat.Vertices = {FVector(0, 0, 0), FVector(3, 3, 0)};
	FElements Mixed(TArray<FZMShape>{Flat, ConvexBox(FVector(-1, -1, -1), FVector(4, 4, 1))}, 1e-3);
	EXPECT_FALSE(Mixed.Queries[0].IsValid());
	EXPECT_TRUE(Mixed.Covers(Mesh, Tri));
	EXPECT_EQ(Mixed.LastHit, 1);
}

TEST(ZMPaintCoverageDetail, ASplitLengthFollowsATriangleBetweenElements)
{
	// A 100-wide right triangle whose corners and centroid (33.3, 33.3) lie in the elements below;
	// with a split length the parts between corners held by different elements are followed too.
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(0, 0, 0), FVector(100, 0, 0), FVector(0, 100, 0)};
	Mesh.Triangles = {FIntVector(0, 1, 2)};
	const FZMShape Left = ConvexBox(FVector(-1, -1, -1), FVector(40, 101, 1));
	const FZMShape Right = ConvexBox(FVector(60, -1, -1), FVector(101, 101, 1));
	const FZMShape Middle = ConvexBox(FVector(40, -1, -1), FVector(60, 101, 1));
	struct FCase
	{
		const char* Name;
		TArray<FZMShape> Shapes;
		bool bCorners;
		bool bBetween;
	};
	const FCase Cases[] = {
		{"a gap between the elements", {Left, Right}, true, false},
		{"elements that touch", {Left, Middle, Right}, true, true},
		{"one element", {ConvexBox(FVector(-1, -1, -1), FVector(101, 101, 1))}, true, true},
		{"a corner off every element", {Left, Middle}, false, false},
	};
	for (const FCase& Case : Cases)
	{
		FElements Corners(Case.Shapes, 0.5);
		EXPECT_EQ(Corners.Covers(Mesh, Mesh.Triangles[0]), Case.bCorners) << Case.Name;
		FElements Between(Case.Shapes, 0.5, 0.5);
		EXPECT_EQ(Between.Covers(Mesh, Mesh.Triangles[0]), Case.bBetween) << Case.Name;
	}
}

TEST(ZMPaintCoverageDetail, StaysOnMeshAllowsBulgesInsideAndRefusesStraysOutsideTheReach)
{
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(10, 10, 10), 2);
	ZMPaintMesh::FTrees Source(Box);
	Source.BuildWinding();
	const double Tolerance = 0.05;
	const double Reach = 0.5;
	EXPECT_TRUE(StaysOnMesh(ConvexBox(FVector(2, 2, 2), FVector(8, 8, 8)), nullptr, Source, Tolerance, Reach));
	EXPECT_TRUE(StaysOnMesh(ConvexBox(FVector(2, 2, 2), FVector(8, 8, 10.3)), nullptr, Source, Tolerance, Reach));
	const FZMShape Stray = ConvexBox(FVector(2, 2, 2), FVector(8, 8, 13));
	EXPECT_FALSE(StaysOnMesh(Stray, nullptr, Source, Tolerance, Reach));

	// The part outside lies in the skip element.
	FZMShapeQuery Skip;
	FString Error;
	ASSERT_TRUE(Skip.Build(ConvexBox(FVector(1, 1, 9), FVector(9, 9, 14)), Error));
	EXPECT_TRUE(StaysOnMesh(Stray, &Skip, Source, Tolerance, Reach));
	// An invalid skip query excuses nothing.
	EXPECT_FALSE(StaysOnMesh(Stray, &FElements(TArray<FZMShape>{FZMShape()}, 0.0).Queries[0], Source, Tolerance, Reach));
}

TEST(ZMPaintCoverageDetail, AbsorbRefitsWholeThenHalvesAndDropsRefusedTriangles)
{
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(10, 10, 10), 2);
	ZMPaintMesh::FTrees Source(Box);
	Source.BuildWinding();
	// Painted triangles: one on the box's top face, one floating far above the box.
	FZMMeshData Painted;
	Painted.Vertices = {FVector(1, 1, 10), FVector(9, 1, 10), FVector(1, 9, 10), FVector(1, 1, 30), FVector(9, 1, 30), FVector(1, 9, 30)};
	Painted.Triangles = {FIntVector(3, 4, 5), FIntVector(0, 1, 2)};
	const FZMShape Element = ConvexBox(FVector(0, 0, 0), FVector(10, 10, 9));
	FZMShapeQuery Query;
	FString Error;
	ASSERT_TRUE(Query.Build(Element, Error));
	FZMFitSettings Fit;
	Fit.MaxVertices = 32;
	const FZMCancelToken Cancel;

	auto MakeGrowth = [&](const FZMCancelToken& Token)
	{
		FGrowth Growth{Painted, Fit, Token, nullptr, Query, Source, 0.05, 0.5};
		Growth.Points = Element.Vertices;
		return Growth;
	};
	{
		FGrowth Growth = MakeGrowth(Cancel);
		Growth.Absorb(TArray<int32>{0});
		EXPECT_FALSE(Growth.bAccepted);
		EXPECT_EQ(Growth.Points, Element.Vertices);
	}
	{
		// The whole view and its first half are refused; the second half is taken.
		FGrowth Growth = MakeGrowth(Cancel);
		Growth.Absorb(TArray<int32>{0, 1});
		ASSERT_TRUE(Growth.bAccepted);
		EXPECT_EQ(Growth.Points.Num(), 8 + 3);
		EXPECT_EQ(Growth.Points.Last(), FVector(1, 9, 10));
		EXPECT_NEAR(ShapeBounds(Growth.Shape).Max.Z, 10.0, 1e-6);
	}
	{
		FZMCancelToken Cancelled;
		Cancelled.Cancel();
		FGrowth Growth = MakeGrowth(Cancelled);
		Growth.Absorb(TArray<int32>{1});
		EXPECT_FALSE(Growth.bAccepted);
	}
}

TEST(ZMPaintCoverage, CoveredPaintChangesNothingAndBadInputEndsQuietly)
{
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(10, 10, 10), 2);
	const TArray<FZMShape> Whole = {ConvexBox(FVector(0, 0, 0), FVector(10, 10, 10))};
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	FZMMeshData WithNaN = Box;
	WithNaN.Vertices[0].Z = NAN;
	struct FCase
	{
		const char* Name;
		const FZMMeshData* Mesh;
		TArray<int32> Painted;
		TArray<FZMShape> Shapes;
		const FZMCancelToken* Cancel;
	};
	const FZMCancelToken Live;
	const FCase Cases[] = {
		{"covered", &Box, FaceTriangles({1}, 2), Whole, &Live},
		{"covered, every triangle", &Box, {}, Whole, &Live},
		{"cancelled", &Box, FaceTriangles({1}, 2), {}, &Cancelled},
		{"triangle that does not exist", &Box, {0, 1000}, {}, &Live},
		{"NaN position", &WithNaN, FaceTriangles({1}, 2), {}, &Live},
		{"empty mesh", nullptr, {}, {}, &Live},
	};
	const FZMMeshData Empty;
	for (const FCase& Case : Cases)
	{
		TArray<FZMShape> Shapes = Case.Shapes;
		const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Case.Mesh ? *Case.Mesh : Empty, Case.Painted, Budget(32), *Case.Cancel, nullptr, Shapes);
		EXPECT_EQ(Result.GrownElements, 0) << Case.Name;
		EXPECT_EQ(Result.AddedThinElements, 0) << Case.Name;
		EXPECT_EQ(Result.SkippedForBudget, 0) << Case.Name;
		EXPECT_EQ(Result.UncoveredTriangles, 0) << Case.Name;
		EXPECT_TRUE(SameShapes(Shapes, Case.Shapes)) << Case.Name;
	}
}

TEST(ZMPaintCoverage, ThinPaintOnAFloorGetsThinSlabsWithinTheBudget)
{
	// Open floor, 100 x 100: s = 2, so T = 0.5 and both probes read outside.
	const FZMMeshData Floor = MakeOpenSheet(100.0, 10);
	TArray<FZMShape> Shapes;
	const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Floor, {}, Budget(32), FZMCancelToken(), nullptr, Shapes);
	EXPECT_EQ(Result.GrownElements, 0);
	ASSERT_GE(Result.AddedThinElements, 1);
	EXPECT_EQ(Result.SkippedForBudget, 0);
	EXPECT_EQ(Result.UncoveredTriangles, 0);
	ASSERT_EQ(Shapes.Num(), Result.AddedThinElements);
	for (const FZMShape& Shape : Shapes)
	{
		EXPECT_EQ(Shape.Type, EZMHullType::Convex);
		EXPECT_EQ(Shape.Name, NAME_None);
		EXPECT_TRUE(Shape.HullId == FGuid());
		const FBox Bounds = ShapeBounds(Shape);
		EXPECT_NEAR(Bounds.Min.Z, -0.5, 1e-6);
		EXPECT_NEAR(Bounds.Max.Z, 0.5, 1e-6);
	}

	// With the budget already full every patch is skipped and nothing is added.
	TArray<FZMShape> Full = {ConvexBox(FVector(500, 500, 500), FVector(501, 501, 501)), ConvexBox(FVector(600, 600, 600), FVector(601, 601, 601))};
	const FZMPaintCoverageResult Skipped = FZMPaintCoverage::Apply(Floor, {}, Budget(2), FZMCancelToken(), nullptr, Full);
	EXPECT_EQ(Skipped.AddedThinElements, 0);
	EXPECT_EQ(Skipped.SkippedForBudget, Result.AddedThinElements);
	EXPECT_EQ(Skipped.UncoveredTriangles, Floor.Triangles.Num());
	EXPECT_EQ(Full.Num(), 2);

	// A box that is not convex near the paint grows nothing; the paint still gets slabs.
	FZMShape Box;
	Box.Type = EZMHullType::Box;
	Box.Dimensions = FVector(100, 100, 1);
	Box.Transform.SetTranslation(FVector(50, 50, -1.2));
	TArray<FZMShape> WithBox = {Box};
	const FZMPaintCoverageResult BoxResult = FZMPaintCoverage::Apply(Floor, {}, Budget(32), FZMCancelToken(), nullptr, WithBox);
	EXPECT_EQ(BoxResult.GrownElements, 0);
	EXPECT_EQ(BoxResult.AddedThinElements, Result.AddedThinElements);
	EXPECT_EQ(WithBox[0].Type, EZMHullType::Box);
}

TEST(ZMPaintCoverage, SurfaceWithinTheLeastToleranceCountsAsCovered)
{
	// A 10 m box whose one convex lies 1 cm inside every face, as a whole mesh's closing may leave
	// it: at the painter's 0.5 cm the whole surface is uncovered; within a least tolerance of 2.5 cm
	// (its corners lie 1.73 cm from the convex) nothing is, and the shapes stay as they are.
	const FZMMeshData Box = MakeSubdividedBox(FVector(0), FVector(1000), 4);
	const TArray<FZMShape> Inset = {ConvexBox(FVector(1.0), FVector(999.0))};
	TArray<FZMShape> Strict = Inset;
	const FZMPaintCoverageResult Tight = FZMPaintCoverage::Apply(Box, {}, Budget(32), FZMCancelToken(), nullptr, Strict);
	EXPECT_GE(Tight.GrownElements + Tight.AddedThinElements, 1);
	EXPECT_FALSE(SameShapes(Strict, Inset));
	TArray<FZMShape> Loose = Inset;
	const FZMPaintCoverageResult Within = FZMPaintCoverage::Apply(Box, {}, Budget(32), FZMCancelToken(), nullptr, Loose, 2.5);
	EXPECT_EQ(Within.GrownElements + Within.AddedThinElements + Within.SkippedForBudget + Within.UncoveredTriangles, 0);
	EXPECT_TRUE(SameShapes(Loose, Inset));

	// The slabs of an open sheet are as thick as the tolerance in use.
	TArray<FZMShape> Slabs;
	ASSERT_GE(FZMPaintCoverage::Apply(MakeOpenSheet(100.0, 10), {}, Budget(32), FZMCancelToken(), nullptr, Slabs, 2.0).AddedThinElements, 1);
	for (const FZMShape& Shape : Slabs)
	{
		const FBox Bounds = ShapeBounds(Shape);
		EXPECT_NEAR(Bounds.Min.Z, -2.0, 1e-6);
		EXPECT_NEAR(Bounds.Max.Z, 2.0, 1e-6);
	}
}

TEST(ZMPaintCoverage, AWholeMeshIsCoveredBetweenTheCornersOfItsLargeTriangles)
{
	// A 1 m cube of two triangles a face, with two convex halves 20 cm apart: every triangle's corners
	// and centroid (at a third of the face) lie in a half, the band between the halves on four faces
	// in none. The painter's rule reads the surface as covered; the whole mesh's finds the band.
	const FZMMeshData Cube = MakeSubdividedBox(FVector(0), FVector(100), 1);
	const TArray<FZMShape> Halves = {ConvexBox(FVector(0), FVector(40, 100, 100)), ConvexBox(FVector(60, 0, 0), FVector(100))};
	const double Tolerance = 0.5;
	TArray<FZMShape> Painter = Halves;
	const FZMPaintCoverageResult Corners = FZMPaintCoverage::Apply(Cube, {}, Budget(32), FZMCancelToken(), nullptr, Painter, Tolerance);
	EXPECT_EQ(Corners.GrownElements + Corners.AddedThinElements + Corners.SkippedForBudget + Corners.UncoveredTriangles, 0);
	EXPECT_TRUE(SameShapes(Painter, Halves));

	TArray<FZMShape> Whole = Halves;
	const FZMPaintCoverageResult Between = FZMPaintCoverage::Apply(Cube, {}, Budget(32), FZMCancelToken(), nullptr, Whole, Tolerance, true);
	EXPECT_GE(Between.GrownElements + Between.AddedThinElements, 1);
	EXPECT_EQ(Between.UncoveredTriangles, 0);
	TArray<FZMShapeQuery> Queries;
	Queries.SetNum(Whole.Num());
	for (int32 I = 0; I < Whole.Num(); ++I)
	{
		FString Error;
		ASSERT_TRUE(Queries[I].Build(Whole[I], Error)) << *Error;
	}
	// Parts split down to the tolerance keep every point within T + T / sqrt(3) of the shapes.
	const double Bound = Tolerance * (1.0 + 1.0 / FMath::Sqrt(3.0)) + 1e-9;
	for (int32 X = 0; X <= 20; ++X)
	{
		for (int32 U = 0; U <= 20; ++U)
		{
			const double Along = 5.0 * X;
			const double Across = 5.0 * U;
			for (const FVector& P : {FVector(Along, Across, 0), FVector(Along, Across, 100), FVector(Along, 0, Across), FVector(Along, 100, Across)})
			{
				double Nearest = TNumericLimits<double>::Max();
				for (const FZMShapeQuery& Query : Queries)
				{
					Nearest = FMath::Min(Nearest, Query.SignedDistance(P));
				}
				EXPECT_LE(Nearest, Bound) << P.X << " " << P.Y << " " << P.Z;
			}
		}
	}

	// Boxes do not grow and a full budget takes no slab: the eight triangles across the band stay
	// uncovered and are counted once each, however many of their pieces are.
	TArray<FZMShape> Boxes;
	for (const double X : {20.0, 80.0})
	{
		FZMShape& Box = Boxes.AddDefaulted_GetRef();
		Box.Type = EZMHullType::Box;
		Box.Dimensions = FVector(40, 100, 100);
		Box.Transform.SetTranslation(FVector(X, 50, 50));
	}
	const FZMPaintCoverageResult Full = FZMPaintCoverage::Apply(Cube, {}, Budget(2), FZMCancelToken(), nullptr, Boxes, Tolerance, true);
	EXPECT_EQ(Full.GrownElements + Full.AddedThinElements, 0);
	EXPECT_GE(Full.SkippedForBudget, 1);
	EXPECT_EQ(Full.UncoveredTriangles, 8);
}

TEST(ZMPaintCoverage, NearbyConvexElementsGrowOverPaintKeepingTheirIdentity)
{
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(10, 10, 10), 2);
	FZMShape Element = ConvexBox(FVector(0, 0, 0), FVector(10, 10, 9.5));
	Element.HullId = FGuid(1, 2, 3, 4);
	Element.Name = FName(TEXT("Keep"));
	Element.bContributeToMass = false;
	TArray<FZMShape> Shapes = {Element};
	const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Box, FaceTriangles({1}, 2), Budget(32), FZMCancelToken(), nullptr, Shapes);
	EXPECT_EQ(Result.GrownElements, 1);
	EXPECT_EQ(Result.AddedThinElements, 0);
	EXPECT_EQ(Result.UncoveredTriangles, 0);
	ASSERT_EQ(Shapes.Num(), 1);
	EXPECT_TRUE(Shapes[0].HullId == FGuid(1, 2, 3, 4));
	EXPECT_EQ(Shapes[0].Name, FName(TEXT("Keep")));
	EXPECT_FALSE(Shapes[0].bContributeToMass);
	EXPECT_NEAR(ShapeBounds(Shapes[0]).Max.Z, 10.0, 1e-6);
}

TEST(ZMPaintCoverage, SlabsOfAPaintedFaceReachIntoTheSolidAsDeepAsItAllows)
{
	// Top face area 100: s = 0.2, T = 0.05, P0 = 0.3. A plate 0.1 thick gives depth 0.075; a thick box 0.3.
	struct FCase
	{
		double Thickness;
		double Depth;
	};
	for (const FCase& Case : {FCase{0.1, 0.075}, FCase{5.0, 0.3}})
	{
		const FZMMeshData Plate = MakeSubdividedBox(FVector(0, 0, 0), FVector(10, 10, Case.Thickness), 2);
		TArray<FZMShape> Shapes;
		const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Plate, FaceTriangles({1}, 2), Budget(32), FZMCancelToken(), nullptr, Shapes);
		ASSERT_GE(Result.AddedThinElements, 1) << Case.Thickness;
		EXPECT_EQ(Result.UncoveredTriangles, 0);
		for (const FZMShape& Shape : Shapes)
		{
			const FBox Bounds = ShapeBounds(Shape);
			EXPECT_NEAR(Bounds.Max.Z, Case.Thickness, 1e-6);
			EXPECT_NEAR(Bounds.Min.Z, Case.Thickness - Case.Depth, 1e-6);
		}
	}
}

TEST(ZMPaintCoverage, PatchesMergeOnlyUpToTwoHundredFiftySixAndEqualAreasKeepSeedOrder)
{
	for (const int32 Count : {256, 257})
	{
		TArray<int32> Spots;
		const FZMMeshData Mesh = FloorWithSpots(Count, 1.5, Spots);
		TArray<FZMShape> Shapes;
		const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Mesh, Spots, Budget(1000), FZMCancelToken(), nullptr, Shapes);
		EXPECT_EQ(Result.UncoveredTriangles, 0) << Count;
		if (Count == 256)
		{
			EXPECT_LT(Result.AddedThinElements, 200);
		}
		else
		{
			EXPECT_EQ(Result.AddedThinElements, 257);
		}
	}

	// Three equal spots too far apart to merge, room for two: the first two seeds win.
	TArray<int32> Spots;
	const FZMMeshData Mesh = FloorWithSpots(3, 20.0, Spots);
	TArray<FZMShape> Shapes;
	const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Mesh, Spots, Budget(2), FZMCancelToken(), nullptr, Shapes);
	EXPECT_EQ(Result.AddedThinElements, 2);
	EXPECT_EQ(Result.SkippedForBudget, 1);
	EXPECT_EQ(Result.UncoveredTriangles, 1);
	ASSERT_EQ(Shapes.Num(), 2);
	EXPECT_NEAR(ShapeBounds(Shapes[0]).Min.X, 0.0, 1e-6);
	EXPECT_NEAR(ShapeBounds(Shapes[1]).Min.X, 20.0, 1e-6);
}

TEST(ZMPaintCoverage, TrianglesWithoutANormalStayUncovered)
{
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(0, 0, 0), FVector(0.01, 0, 0), FVector(0, 0.01, 0)};
	Mesh.Triangles = {FIntVector(0, 1, 2)};
	TArray<FZMShape> Shapes;
	const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Mesh, {}, Budget(32), FZMCancelToken(), nullptr, Shapes);
	EXPECT_EQ(Result.AddedThinElements, 0);
	EXPECT_EQ(Result.UncoveredTriangles, 1);
	EXPECT_TRUE(Shapes.IsEmpty());
}

TEST(ZMPaintCoverage, AMillionTriangleSourceIsHandled)
{
	// 708 x 708 quads: 1,002,528 triangles; a few hundred of them are painted.
	const FZMMeshData Floor = MakeOpenSheet(708.0, 708);
	ASSERT_GT(Floor.Triangles.Num(), 1000000);
	TArray<int32> Painted;
	for (int32 Row = 0; Row < 10; ++Row)
	{
		for (int32 T = 0; T < 40; ++T)
		{
			Painted.Add(Row * 2 * 708 + T);
		}
	}
	TArray<FZMShape> Shapes;
	const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Floor, Painted, Budget(32), FZMCancelToken(), nullptr, Shapes);
	EXPECT_GE(Result.AddedThinElements, 1);
	EXPECT_EQ(Result.UncoveredTriangles, 0);
}

TEST(ZMPaintCoverage, SeedsAreTakenLargestAreaFirst)
{
	// Two uncovered spots of equal area, far apart: A is one triangle, B two half-size triangles in
	// one patch. Seeds go by triangle area, so A's patch is made first and, the areas being equal,
	// keeps the one free place in the budget whatever the triangles' order. A covered floor around
	// the origin makes the sample spacing coarse enough for B's halves to join one patch.
	const auto Build = [](bool bBFirst)
	{
		FZMMeshData Mesh;
		const auto AddA = [&Mesh]
		{
			const int32 Base = Mesh.Vertices.Add(FVector(20.0, 0.0, 0.0));
			Mesh.Vertices.Add(FVector(20.5, 0.0, 0.0));
			Mesh.Vertices.Add(FVector(20.0, 0.5, 0.0));
			AddTriangle(Mesh, Base, Base + 1, Base + 2);
		};
		const auto AddB = [&Mesh]
		{
			const int32 Base = Mesh.Vertices.Add(FVector(30.0, 0.0, 0.0));
			Mesh.Vertices.Add(FVector(30.5, 0.0, 0.0));
			Mesh.Vertices.Add(FVector(30.5, 0.25, 0.0));
			Mesh.Vertices.Add(FVector(30.0, 0.25, 0.0));
			AddQuad(Mesh, Base, Base + 1, Base + 2, Base + 3);
		};
		if (bBFirst)
		{
			AddB();
			AddA();
		}
		else
		{
			AddA();
			AddB();
		}
		const int32 Floor = Mesh.Vertices.Add(FVector(0.0, 0.0, 0.0));
		Mesh.Vertices.Add(FVector(10.0, 0.0, 0.0));
		Mesh.Vertices.Add(FVector(10.0, 10.0, 0.0));
		Mesh.Vertices.Add(FVector(0.0, 10.0, 0.0));
		AddQuad(Mesh, Floor, Floor + 1, Floor + 2, Floor + 3);
		return Mesh;
	};
	for (const bool bBFirst : {true, false})
	{
		const FZMMeshData Mesh = Build(bBFirst);
		FZMShape FloorBox;
		FloorBox.Type = EZMHullType::Box;
		FloorBox.Transform.SetTranslation(FVector(5.0, 5.0, 0.0));
		FloorBox.Dimensions = FVector(10.0, 10.0, 1.0);
		TArray<FZMShape> Shapes = {FloorBox};
		const FZMPaintCoverageResult Result = FZMPaintCoverage::Apply(Mesh, {}, Budget(2), FZMCancelToken(), nullptr, Shapes);
		EXPECT_EQ(Result.AddedThinElements, 1) << bBFirst;
		EXPECT_EQ(Result.SkippedForBudget, 1) << bBFirst;
		EXPECT_EQ(Result.UncoveredTriangles, 2) << "B's two triangles stay uncovered " << bBFirst;
		ASSERT_EQ(Shapes.Num(), 2) << bBFirst;
		const FBox Added = ShapeBounds(Shapes[1]);
		EXPECT_NEAR(Added.Min.X, 20.0, 1e-6) << bBFirst;
		EXPECT_NEAR(Added.Max.X, 20.5, 1e-6) << bBFirst;
	}
}
