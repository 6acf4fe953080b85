#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Decomposition/ZMPaintedRegion.h"
#include "Decomposition/ZMPaintedRegionMarching.h"
#include "Decomposition/ZMSolidCheck.h"
#include "Geometry/ZMMeshPreprocessor.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace ZMTestMeshes;
using namespace ZMPaintedRegionDetail;

namespace
{
	/** One mesh of a table of cases. */
	struct FNamedMesh
	{
		const char* Name;
		FZMMeshData Mesh;
	};

	FZMMeshData Subset(const FZMMeshData& Mesh, const TArray<int32>& Triangles)
	{
		FZMMeshData Out;
		FString Error;
		EXPECT_TRUE(Mesh.ExtractSubset(Triangles, Out, Error)) << *Error;
		return Out;
	}

	TArray<int32> AllBut(const FZMMeshData& Mesh, const TArray<int32>& Removed)
	{
		TArray<int32> Kept;
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			if (!Removed.Contains(T))
			{
				Kept.Add(T);
			}
		}
		return Kept;
	}

	// The patch must have a directed edge B -> A for every loop step A -> B.
	bool RunsAgainstThePatch(const FZMMeshData& Patch, const TArray<int32>& Loop)
	{
		std::set<std::pair<int32, int32>> Edges;
		for (const FIntVector& T : Patch.Triangles)
		{
			Edges.insert({T.X, T.Y});
			Edges.insert({T.Y, T.Z});
			Edges.insert({T.Z, T.X});
		}
		for (int32 I = 0; I < Loop.Num(); ++I)
		{
			if (Edges.count({Loop[(I + 1) % Loop.Num()], Loop[I]}) == 0)
			{
				return false;
			}
		}
		return true;
	}

	/** The plain field of a closed mesh turned to read +1 inside, the mesh being its own source; not movable. */
	struct FSelfField
	{
		explicit FSelfField(const FZMMeshData& Outward) : Closed(Flipped(Outward)), Trees(Closed)
		{
			Trees.BuildWinding();
			Field.ClosedWinding = &Trees;
			Field.SourceWinding = &Trees;
		}
		static FZMMeshData Flipped(FZMMeshData Mesh)
		{
			FlipWinding(Mesh);
			return Mesh;
		}
		FSelfField(const FSelfField&) = delete;
		FSelfField& operator=(const FSelfField&) = delete;

		FZMMeshData Closed;
		ZMPaintMesh::FTrees Trees;
		FZMPaintField Field;
	};

	/**
	 * A small closed patch (a unit box turned to read +1 inside) inside a large source box whose top
	 * face is z = 0, a band triangle on that face facing down into the source, and their fields.
	 */
	struct FBandScene
	{
		FBandScene() : Closed(FSelfField::Flipped(MakeBox(FVector(2, 2, -2), FVector(3, 3, -1)))), Source(MakeBox(FVector(-10, -10, -10), FVector(10, 10, 0))), ClosedTrees(Closed), SourceTrees(Source), BandTrees(Band)
		{
			ClosedTrees.BuildWinding();
			SourceTrees.BuildWinding();
			Plain.ClosedWinding = &ClosedTrees;
			Plain.SourceWinding = &SourceTrees;
			Banded = Plain;
			Banded.BandMesh = &Band;
			Banded.BandTrees = &BandTrees;
		}
		FBandScene(const FBandScene&) = delete;
		FBandScene& operator=(const FBandScene&) = delete;

		static FZMMeshData MakeBand()
		{
			FZMMeshData Mesh;
			Mesh.Vertices = {FVector(0, 0, 0), FVector(0, 1, 0), FVector(1, 0, 0)};
			Mesh.Triangles = {FIntVector(0, 1, 2)};
			return Mesh;
		}

		FZMMeshData Closed;
		FZMMeshData Source;
		FZMMeshData Band = MakeBand();
		ZMPaintMesh::FTrees ClosedTrees;
		ZMPaintMesh::FTrees SourceTrees;
		ZMPaintMesh::FTrees BandTrees;
		FZMPaintField Plain;
		FZMPaintField Banded;
		// The padding a march of cell 1 gives the closed patch's box.
		FBox Padded = ZMPaintMesh::VertexBounds(Closed).ExpandBy(2.0);
	};

	struct FSolidCheck
	{
		bool bOk = false;
		FZMMeshData Solid;
		double Uncovered = 0.0;
		FString Error;
	};

	FSolidCheck Close(const FZMMeshData& Source, const FZMMeshData& Patch, const FZMCancelToken& Cancel = FZMCancelToken())
	{
		FSolidCheck Check;
		Check.bOk = FZMPaintedRegion::BuildSolid(Source, Patch, Cancel, Check.Solid, Check.Uncovered, Check.Error);
		return Check;
	}
}

TEST(ZMPaintedRegionField, WindingInsideMinusOneOutsideTheBoxAndOneInFrontOfABandTriangleInsideTheSource)
{
	FBandScene Scene;
	const double Band = 1.5;
	EXPECT_NEAR(PaintFieldValue(Scene.Plain, Scene.Padded, Band, FVector(2.5, 2.5, -1.5)), 1.0, 1e-3);
	EXPECT_EQ(PaintFieldValue(Scene.Plain, Scene.Padded, Band, FVector(2.5, 2.5, 20.0)), -1.0);

	const FVector InFront(0.25, 0.25, -0.3);
	const FVector Beside(1.8, 0.2, -0.3);
	const FVector Behind(0.25, 0.25, 0.3);
	const FVector TooFar(0.25, 0.25, -1.6);
	EXPECT_EQ(PaintFieldValue(Scene.Banded, Scene.Padded, Band, InFront), 1.0);
	for (const FVector& P : {Beside, Behind, TooFar})
	{
		const double Value = PaintFieldValue(Scene.Banded, Scene.Padded, Band, P);
		EXPECT_EQ(Value, Scene.ClosedTrees.WindingNumber(P));
		EXPECT_LT(Value, 0.5);
	}

	// In front of a triangle facing up, out of the source: the closed patch's winding.
	Swap(Scene.Band.Triangles[0].Y, Scene.Band.Triangles[0].Z);
	ZMPaintMesh::FTrees UpTrees(Scene.Band);
	Scene.Banded.BandTrees = &UpTrees;
	EXPECT_EQ(PaintFieldValue(Scene.Banded, Scene.Padded, Band, Behind), Scene.ClosedTrees.WindingNumber(Behind));
}

TEST(ZMPaintedRegionField, AMemoAnswersThePointsItHasReadAndCountsWhatTheBandThickened)
{
	FBandScene Scene;
	const double Band = 1.5;
	FZMWindingMemo Memo;
	Scene.Plain.Memo = &Memo;
	Scene.Banded.Memo = &Memo;
	const FVector Inside(2.5, 2.5, -1.5);
	const FVector InFront(0.25, 0.25, -0.3);
	const FVector Behind(0.25, 0.25, 0.3);
	EXPECT_EQ(PaintFieldValue(Scene.Plain, Scene.Padded, Band, Inside), Scene.ClosedTrees.WindingNumber(Inside));
	EXPECT_EQ(PaintFieldValue(Scene.Plain, Scene.Padded, Band, InFront), Scene.ClosedTrees.WindingNumber(InFront));
	// Outside the padded box nothing is read.
	EXPECT_EQ(PaintFieldValue(Scene.Plain, Scene.Padded, Band, FVector(2.5, 2.5, 20.0)), -1.0);
	EXPECT_EQ(Memo.Num(), 2);

	// Read again through a field over another patch, the memo still answers with what it read.
	const FZMMeshData Elsewhere = MakeBox(FVector(-1, -1, -1), FVector(1, 1, 1));
	ZMPaintMesh::FTrees ElsewhereTrees(Elsewhere);
	ElsewhereTrees.BuildWinding();
	FZMPaintField Again = Scene.Plain;
	Again.ClosedWinding = &ElsewhereTrees;
	EXPECT_EQ(PaintFieldValue(Again, Scene.Padded, Band, Inside), Scene.ClosedTrees.WindingNumber(Inside));

	// The band lifts the point in front of its triangle inside the source, and only that one counts.
	EXPECT_EQ(PaintFieldValue(Scene.Banded, Scene.Padded, Band, Inside), Scene.ClosedTrees.WindingNumber(Inside));
	EXPECT_EQ(Memo.Thickened, 0);
	EXPECT_EQ(PaintFieldValue(Scene.Banded, Scene.Padded, Band, InFront), 1.0);
	EXPECT_EQ(Memo.Thickened, 1);
	EXPECT_EQ(PaintFieldValue(Scene.Banded, Scene.Padded, Band, Behind), Scene.ClosedTrees.WindingNumber(Behind));
	EXPECT_EQ(Memo.Thickened, 1);
}

TEST(ZMPaintedRegionField, AMemoKeepsEveryPointThroughItsGrowthAndTellsSignedZerosAlike)
{
	FZMWindingMemo Memo;
	EXPECT_EQ(Memo.Find(FVector(0, 0, 0)), nullptr);
	// Points one march reads lie on a grid; enough of them to grow the table several times.
	auto GridPoint = [](int32 I)
	{ return FVector(0.25 * (I % 37), -0.5 * ((I / 37) % 41), 0.125 * (I / (37 * 41))); };
	const int32 Count = 5000;
	for (int32 I = 0; I < Count; ++I)
	{
		Memo.Add(GridPoint(I), double(I));
	}
	EXPECT_EQ(Memo.Num(), Count);
	for (int32 I = 0; I < Count; ++I)
	{
		const double* Found = Memo.Find(GridPoint(I));
		ASSERT_NE(Found, nullptr) << I;
		EXPECT_EQ(*Found, double(I)) << I;
	}
	// Point 0 was filed at +0 on every axis; a march can reach it as -0 from the other side.
	const double* Negative = Memo.Find(FVector(-0.0, -0.0, -0.0));
	ASSERT_NE(Negative, nullptr);
	EXPECT_EQ(*Negative, 0.0);
	for (const FVector& Unread : {FVector(0.25, 0.5, 0.0), FVector(0.1, 0.0, 0.0), FVector(0.25, -0.5, 100.0)})
	{
		EXPECT_EQ(Memo.Find(Unread), nullptr);
	}
}

TEST(ZMPaintedRegionMarching, MarchesAClosedPatchIntoAnOutwardSolidAndDropsWhatIsTooSmall)
{
	// The patch is its own source, so one tree serves both fields.
	const FSelfField Self(MakeSubdividedBox(FVector(0, 0, 0), FVector(1, 1, 1), 3));
	const FZMMeshData& Closed = Self.Closed;
	const FZMPaintField& Field = Self.Field;

	FZMMeshData Solid;
	ASSERT_TRUE(MarchSolid(Closed, Field, 0.05, FZMCancelToken(), Solid));
	EXPECT_TRUE(IsClosedManifold(Solid));
	EXPECT_NEAR(SignedVolume(Solid), 1.0, 0.05);
	EXPECT_LE(UncoveredFraction(Closed, Solid, 0.05, nullptr), 0.0);

	// Cancelled, or cells so large that the solid is under (2 cell)^3: nothing, and the output is left alone.
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	FZMMeshData Untouched = MakeUnitCube();
	EXPECT_FALSE(MarchSolid(Closed, Field, 0.05, Cancelled, Untouched));
	EXPECT_FALSE(MarchSolid(Closed, Field, 0.6, FZMCancelToken(), Untouched));
	EXPECT_EQ(Untouched.Triangles.Num(), 12);

	// A closed patch without vertices gives nothing.
	EXPECT_FALSE(MarchSolid(FZMMeshData(), Field, 0.05, FZMCancelToken(), Untouched));
}

TEST(ZMPaintedRegionMarching, TheWallOfACavityIsDropped)
{
	// The hollow box turned to read +1 in its wall: the march finds an outer shell and a cavity wall.
	const FSelfField Hollow(MakeHollowBox(1.0, 0.5));
	FZMMeshData Solid;
	ASSERT_TRUE(MarchSolid(Hollow.Closed, Hollow.Field, 0.1, FZMCancelToken(), Solid));
	EXPECT_TRUE(IsClosedManifold(Solid));
	FZMMeshComponents Components;
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Solid, &Components));
	EXPECT_EQ(Components.Closed.Num(), 1);
	EXPECT_NEAR(SignedVolume(Solid), 8.0, 0.3);
}

TEST(ZMPaintedRegionMarching, UncoveredFractionCountsAreaOutsideAndFarFromTheSolid)
{
	FZMMeshData Patch;
	Patch.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(10, 0, 0), FVector(12, 0, 0), FVector(10, 2, 0)};
	Patch.Triangles = {FIntVector(0, 1, 2), FIntVector(3, 4, 5)};

	TArray<int32> Listed = {7};
	EXPECT_EQ(UncoveredFraction(Patch, FZMMeshData(), 0.1, &Listed), 1.0);
	EXPECT_EQ(Listed, (TArray<int32>{7, 0, 1}));

	// The first triangle lies deep inside the solid, the second (four times the area) far outside it.
	const FZMMeshData Solid = MakeBox(FVector(-5, -5, -5), FVector(5, 5, 5));
	Listed.Reset();
	EXPECT_NEAR(UncoveredFraction(Patch, Solid, 0.1, &Listed), 0.8, 1e-12);
	EXPECT_EQ(Listed, (TArray<int32>{1}));
	// Within the tolerance of the solid's surface counts as covered too.
	EXPECT_EQ(UncoveredFraction(Patch, Solid, 6.0, nullptr), 0.0);
}

TEST(ZMPaintedRegionLoops, LoopsRunAgainstThePatchAndSplitAtRepeatedVertices)
{
	struct FCase
	{
		const char* Name;
		FZMMeshData Patch;
		int32 Loops;
		int32 LoopLength;
	};
	FZMMeshData OpenBox = MakeBox(FVector(0, 0, 0), FVector(1, 1, 1));
	OpenBox = Subset(OpenBox, AllBut(OpenBox, {2, 3}));
	FZMMeshData Tube = MakeBox(FVector(0, 0, 0), FVector(1, 1, 1));
	Tube = Subset(Tube, AllBut(Tube, {0, 1, 2, 3}));
	FZMMeshData FigureEight;
	FigureEight.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(-1, 0, 0), FVector(-1, -1, 0)};
	FigureEight.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 3, 4)};
	FZMMeshData Doubled;
	Doubled.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)};
	Doubled.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 1, 2)};
	const FCase Cases[] = {
		{"box without its top", OpenBox, 1, 4},
		{"tube", Tube, 2, 4},
		{"figure eight", FigureEight, 2, 3},
		{"one edge used twice the same way", Doubled, 2, 3},
		{"closed box", MakeUnitCube(), 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		const TArray<TArray<int32>> Loops = FindBoundaryLoops(Case.Patch);
		ASSERT_EQ(Loops.Num(), Case.Loops) << Case.Name;
		for (const TArray<int32>& Loop : Loops)
		{
			EXPECT_EQ(Loop.Num(), Case.LoopLength) << Case.Name;
			EXPECT_TRUE(RunsAgainstThePatch(Case.Patch, Loop)) << Case.Name;
		}
		// Caps close the patch: every edge is then used once each way.
		FZMMeshData Closed = Case.Patch;
		for (const TArray<int32>& Loop : Loops)
		{
			CapLoop(Closed, Loop, Closed.Triangles);
		}
		if (Case.Patch.Triangles.Num() != 2 || Case.Loops == 0)
		{
			EXPECT_TRUE(IsClosedManifold(Closed)) << Case.Name;
		}
	}
}

TEST(ZMPaintedRegionLoops, EarsGoShortestDiagonalFirstAndASingleTriangleGetsAReversedCap)
{
	FZMMeshData Rhombus;
	Rhombus.Vertices = {FVector(0, 0, 0), FVector(2, 1, 0), FVector(4, 0, 0), FVector(2, -1, 0)};
	TArray<FIntVector> Caps;
	CapLoop(Rhombus, {0, 1, 2, 3}, Caps);
	// Ears at 0 and 2 have the short diagonal; the tie goes to position 0.
	EXPECT_EQ(Caps, (TArray<FIntVector>{FIntVector(3, 0, 1), FIntVector(1, 2, 3)}));

	Caps.Reset();
	CapLoop(Rhombus, {0, 1}, Caps);
	EXPECT_TRUE(Caps.IsEmpty());

	FZMMeshData One;
	One.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)};
	One.Triangles = {FIntVector(0, 1, 2)};
	const TArray<TArray<int32>> Loops = FindBoundaryLoops(One);
	ASSERT_EQ(Loops.Num(), 1);
	CapLoop(One, Loops[0], Caps);
	ASSERT_EQ(Caps.Num(), 1);
	const FVector PatchNormal = ZMPaintMesh::UnitNormal(One.Vertices[0], One.Vertices[1], One.Vertices[2]);
	const FVector CapNormal = ZMPaintMesh::UnitNormal(One.Vertices[Caps[0].X], One.Vertices[Caps[0].Y], One.Vertices[Caps[0].Z]);
	EXPECT_NEAR(PatchNormal | CapNormal, -1.0, 1e-12);
}

TEST(ZMPaintedRegionOrientation, PiecesTurnToFaceIntoTheSourceOrTowardsTheirOwnCentre)
{
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(1, 1, 1), 2);
	ZMPaintMesh::FTrees BoxTrees(Box);
	BoxTrees.BuildWinding();
	// Two pieces: the top face as painted (facing out) and the bottom face already facing in.
	FZMMeshData Patch = Subset(Box, FaceTriangles({1}, 2));
	const int32 TopCount = Patch.Triangles.Num();
	FZMMeshData Inward = Subset(Box, FaceTriangles({0}, 2));
	FlipWinding(Inward);
	AppendMesh(Patch, Inward);
	const FZMMeshData Before = Patch;
	ASSERT_TRUE(OrientPieces(Patch, BoxTrees, FZMCancelToken()));
	for (int32 T = 0; T < Patch.Triangles.Num(); ++T)
	{
		const FIntVector& Tri = Patch.Triangles[T];
		const FVector N = ZMPaintMesh::UnitNormal(Patch.Vertices[Tri.X], Patch.Vertices[Tri.Y], Patch.Vertices[Tri.Z]);
		if (T < TopCount)
		{
			EXPECT_EQ(Tri, FIntVector(Before.Triangles[T].X, Before.Triangles[T].Z, Before.Triangles[T].Y));
			EXPECT_NEAR(N.Z, -1.0, 1e-12);
		}
		else
		{
			EXPECT_EQ(Tri, Before.Triangles[T]);
			EXPECT_NEAR(N.Z, 1.0, 1e-12);
		}
	}

	// A shallow valley painted on itself: both sides read alike, so it turns to face its own centroid (up).
	FZMMeshData Valley;
	Valley.Vertices = {FVector(-1, 0, 0.1), FVector(0, 0, 0), FVector(1, 0, 0.1), FVector(-1, 1, 0.1), FVector(0, 1, 0), FVector(1, 1, 0.1)};
	AddQuad(Valley, 0, 3, 4, 1);
	AddQuad(Valley, 1, 4, 5, 2);
	ZMPaintMesh::FTrees ValleyTrees(Valley);
	ValleyTrees.BuildWinding();
	FZMMeshData Painted = Valley;
	ASSERT_TRUE(OrientPieces(Painted, ValleyTrees, FZMCancelToken()));
	for (const FIntVector& Tri : Painted.Triangles)
	{
		EXPECT_GT(ZMPaintMesh::UnitNormal(Painted.Vertices[Tri.X], Painted.Vertices[Tri.Y], Painted.Vertices[Tri.Z]).Z, 0.9);
	}
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	EXPECT_FALSE(OrientPieces(Painted, ValleyTrees, Cancelled));
}

TEST(ZMPaintedRegionSolid, PaintedPatchesOnABoxCloseIntoSolidsThatCoverThem)
{
	const int32 Cells = 4;
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(1, 1, 1), Cells);
	struct FCase
	{
		const char* Name;
		TArray<int32> Painted;
	};
	const FCase Cases[] = {
		{"top face", FaceTriangles({1}, Cells)},
		{"top and one side", FaceTriangles({1, 5}, Cells)},
		{"box without its top", FaceTriangles({0, 2, 3, 4, 5}, Cells)},
	};
	for (const FCase& Case : Cases)
	{
		const FZMMeshData Patch = Subset(Box, Case.Painted);
		const FSolidCheck Check = Close(Box, Patch);
		ASSERT_TRUE(Check.bOk) << Case.Name;
		EXPECT_TRUE(Check.Error.IsEmpty());
		EXPECT_TRUE(IsClosedManifold(Check.Solid)) << Case.Name;
		EXPECT_GT(SignedVolume(Check.Solid), 0.0) << Case.Name;
		EXPECT_LE(Check.Uncovered, 0.02) << Case.Name;
		EXPECT_LE(UncoveredFraction(Patch, Check.Solid, 0.05, nullptr), 0.02) << Case.Name;
		// The solid stays with the box.
		const FBox Bounds = ZMPaintMesh::VertexBounds(Check.Solid);
		EXPECT_TRUE(FBox(FVector(-0.1), FVector(1.1)).IsInside(Bounds)) << Case.Name;
	}
}

TEST(ZMPaintedRegionSolid, OpenMeshesCloseIntoSolidsThatCoverThem)
{
	FZMMeshData OpenBox = MakeSubdividedBox(FVector(-20, -10, 0), FVector(20, 10, 15), 3);
	OpenBox = Subset(OpenBox, AllBut(OpenBox, FaceTriangles({1}, 3)));
	FZMMeshData Mushroom;
	ASSERT_TRUE(ReadOff(SampleMeshPath("mushroom.off"), Mushroom));
	struct FCase
	{
		const char* Name;
		const FZMMeshData* Mesh;
		// Area share the solid may leave uncovered: the mushroom's cap is partly a bare sheet.
		double MaxUncovered;
	};
	const FCase Cases[] = {{"box without its top", &OpenBox, 0.02}, {"mushroom", &Mushroom, 0.05}};
	for (const FCase& Case : Cases)
	{
		const FSolidCheck Check = Close(*Case.Mesh, *Case.Mesh);
		ASSERT_TRUE(Check.bOk) << Case.Name;
		EXPECT_TRUE(IsClosedManifold(Check.Solid)) << Case.Name;
		EXPECT_GT(SignedVolume(Check.Solid), 0.0) << Case.Name;
		const FBox Bounds = ZMPaintMesh::VertexBounds(*Case.Mesh);
		const double Cell = (Bounds.Max - Bounds.Min).GetMax() / 256.0;
		EXPECT_LE(UncoveredFraction(*Case.Mesh, Check.Solid, 4.0 * Cell, nullptr), Case.MaxUncovered) << Case.Name;
		EXPECT_LE(Check.Uncovered, Case.MaxUncovered) << Case.Name;
	}

	const FSolidCheck First = Close(OpenBox, OpenBox);
	const FSolidCheck Again = Close(OpenBox, OpenBox);
	EXPECT_EQ(Again.Solid.Vertices, First.Solid.Vertices);
	EXPECT_EQ(Again.Solid.Triangles, First.Solid.Triangles);
}

TEST(ZMPaintedRegionSolid, ASingleTriangleBecomesASlabOnASolidAndNothingOnASheet)
{
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(1, 1, 1), 2);
	const FZMMeshData OnBox = Subset(Box, {FaceTriangles({1}, 2)[0]});
	const FSolidCheck Slab = Close(Box, OnBox);
	ASSERT_TRUE(Slab.bOk);
	EXPECT_TRUE(IsClosedManifold(Slab.Solid));
	// The slab lies behind the triangle, inside the box.
	const FBox Bounds = ZMPaintMesh::VertexBounds(Slab.Solid);
	EXPECT_LT(Bounds.Max.Z, 1.0 + 1e-3);
	EXPECT_LT(Bounds.Min.Z, 1.0);
	EXPECT_GT(Bounds.Min.Z, 0.5);

	const FZMMeshData Sheet = MakeOpenSheet(1.0, 2);
	const FSolidCheck None = Close(Sheet, Subset(Sheet, {0}));
	EXPECT_FALSE(None.bOk);
	EXPECT_TRUE(None.Error.IsEmpty());
	EXPECT_EQ(None.Uncovered, 1.0);
}

TEST(ZMPaintedRegionSolid, BadPatchesAndCancellationFailWithTheRightText)
{
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(1, 1, 1), 2);
	FZMMeshPreprocessSettings Clean;
	Clean.bCapBoundaryLoops = false;
	Clean.bRepairTopology = false;
	auto CleanupError = [&Clean](const FZMMeshData& Patch)
	{
		FZMMeshData Out;
		FZMMeshPreprocessReport Report;
		EXPECT_FALSE(FZMMeshPreprocessor::Process(Patch, Out, Report, Clean));
		return Report.Error;
	};

	FZMMeshData WithNaN = Subset(Box, FaceTriangles({1}, 2));
	WithNaN.Vertices[1].X = NAN;
	FZMMeshData Collinear;
	Collinear.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0)};
	Collinear.Triangles = {FIntVector(0, 1, 2)};
	FZMMeshData BadIndex = Subset(Box, FaceTriangles({1}, 2));
	BadIndex.Triangles.Add(FIntVector(0, 1, 99));
	for (const FZMMeshData* Patch : {&WithNaN, &Collinear, &BadIndex})
	{
		FZMMeshData Out = MakeUnitCube();
		const FSolidCheck Check = Close(Box, *Patch);
		EXPECT_FALSE(Check.bOk);
		EXPECT_FALSE(Check.Error.IsEmpty());
		EXPECT_EQ(Check.Error, CleanupError(*Patch));
		EXPECT_TRUE(Check.Solid.Triangles.IsEmpty());
	}
	const FSolidCheck Empty = Close(Box, FZMMeshData());
	EXPECT_FALSE(Empty.bOk);
	EXPECT_EQ(Empty.Error, CleanupError(FZMMeshData()));

	// A source with NaN positions or indices past its vertices still closes a good patch.
	FZMMeshData BadSource = Box;
	BadSource.Vertices.Add(FVector(NAN, 0, 0));
	BadSource.Triangles.Add(FIntVector(0, 1, BadSource.Vertices.Num() - 1));
	BadSource.Triangles.Add(FIntVector(0, 1, 1000));
	EXPECT_TRUE(Close(BadSource, Subset(Box, FaceTriangles({1}, 2))).bOk);

	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	const FSolidCheck Stopped = Close(Box, Subset(Box, FaceTriangles({1}, 2)), Cancelled);
	EXPECT_FALSE(Stopped.bOk);
	EXPECT_TRUE(Stopped.Error.IsEmpty());
	EXPECT_EQ(Stopped.Uncovered, 1.0);
}

TEST(ZMPaintedRegionSolid, AMillionTriangleSourceIsHandled)
{
	const int32 Cells = 289;
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(289, 289, 289), Cells);
	ASSERT_GT(Box.Triangles.Num(), 1000000);
	// A strip of the top face, painted.
	TArray<int32> Painted;
	const TArray<int32> Top = FaceTriangles({1}, Cells);
	for (int32 I = 0; I < 2 * Cells * 3; ++I)
	{
		Painted.Add(Top[I]);
	}
	const FSolidCheck Check = Close(Box, Subset(Box, Painted));
	ASSERT_TRUE(Check.bOk);
	EXPECT_TRUE(IsClosedManifold(Check.Solid));
	EXPECT_LE(Check.Uncovered, 0.02);
}

TEST(ZMPaintedRegionSolid, TheCoarsestCellIsTriedFirst)
{
	// A whole painted box is closed already and its plain solid at the base cell covers it, so the
	// first pass, at the coarsest cell, is the answer: the solid of one march at that cell (its points
	// met in another order and a rounding apart, since the clean-up renumbers the patch).
	const auto SamePoints = [](const FZMMeshData& A, const FZMMeshData& B)
	{
		if (A.Vertices.Num() != B.Vertices.Num() || A.Triangles.Num() != B.Triangles.Num())
		{
			return false;
		}
		for (const FVector& P : A.Vertices)
		{
			if (!B.Vertices.ContainsByPredicate([&P](const FVector& Q)
					{ return FVector::DistSquared(P, Q) <= 1e-12; }))
			{
				return false;
			}
		}
		return true;
	};
	const FZMMeshData Box = MakeSubdividedBox(FVector(0, 0, 0), FVector(1, 1, 1), 3);
	TArray<int32> All;
	for (int32 T = 0; T < Box.Triangles.Num(); ++T)
	{
		All.Add(T);
	}
	const FSolidCheck Check = Close(Box, Subset(Box, All));
	ASSERT_TRUE(Check.bOk) << *Check.Error;

	// The patch faces into the source, as the closing step orients it.
	const FSelfField Self(Box);
	const double BaseCell = FMath::Max(FMath::Sqrt(6.0 / 2500.0), 1.0 / 256.0);
	for (const double Scale : {1.0, 0.71, 0.53})
	{
		FZMMeshData Solid;
		ASSERT_TRUE(MarchSolid(Self.Closed, Self.Field, Scale * BaseCell, FZMCancelToken(), Solid)) << Scale;
		EXPECT_EQ(SamePoints(Check.Solid, Solid), Scale == 1.0) << Scale;
	}
}

TEST(ZMPaintedRegionSolid, AFollowToleranceKeepsTheSolidOnEdgesAndCorners)
{
	// Two closed cubes sharing an edge: the plain march at the base cell cuts their edges and
	// corners back by about a cell (7 cm here); the finer last march keeps within the tolerance.
	const double Size = 100.0;
	const double Tolerance = 2.0;
	const FZMMeshData Mesh = MakeCubesSharingAnEdge(Size);
	const TArray<FVector> OnCubes = SampleTriangles(Mesh, Size / 100.0);
	const FSolidCheck Coarse = Close(Mesh, Mesh);
	ASSERT_TRUE(Coarse.bOk);
	EXPECT_GT(FarthestFrom(OnCubes, Coarse.Solid), 3.0 * Tolerance);

	FSolidCheck Fine;
	Fine.bOk = FZMPaintedRegion::BuildSolid(Mesh, Mesh, FZMCancelToken(), Fine.Solid, Fine.Uncovered, Fine.Error, Tolerance);
	ASSERT_TRUE(Fine.bOk);
	EXPECT_TRUE(IsClosedManifold(Fine.Solid));
	EXPECT_GT(SignedVolume(Fine.Solid), 0.0);
	EXPECT_LE(Fine.Uncovered, Coarse.Uncovered);
	EXPECT_LT(FarthestFrom(OnCubes, Fine.Solid), Tolerance);
	EXPECT_LT(FarthestFrom(SampleTriangles(Fine.Solid, Size / 100.0), Mesh), Tolerance);

	FSolidCheck Again;
	Again.bOk = FZMPaintedRegion::BuildSolid(Mesh, Mesh, FZMCancelToken(), Again.Solid, Again.Uncovered, Again.Error, Tolerance);
	EXPECT_EQ(Again.Solid.Vertices, Fine.Solid.Vertices);
	EXPECT_EQ(Again.Solid.Triangles, Fine.Solid.Triangles);
}

namespace
{
	// A sample mesh at game size with a fin its clean-up cannot repair, so a whole mesh is closed.
	bool ReadAtGameSizeWithFin(const char* File, FZMMeshData& OutMesh, FZMMeshData* OutWithoutFin = nullptr)
	{
		FZMMeshData Read;
		if (!ReadOff(SampleMeshPath(File), Read) || Read.Triangles.IsEmpty())
		{
			return false;
		}
		OutMesh = AtGameSizeWithFin(MoveTemp(Read), OutWithoutFin);
		return true;
	}
}

TEST(ZMPaintedRegionSolid, ARefinementAtItsGrowthLimitStillTakesTheDeepestChamfers)
{
	// The anchor at 200 cm, closed whole: its last refining round would pass four times the marched
	// triangles. Dropping that round left chamfers 1.7 cm deep on a 1 cm tolerance; splitting the
	// edges that stray most, as many as the limit allows, takes them within half as much again.
	FZMMeshData Anchor;
	FZMMeshData Surface;
	ASSERT_TRUE(ReadAtGameSizeWithFin("anchor.off", Anchor, &Surface));
	const double Tolerance = 1.0;
	FSolidCheck Refined;
	FZMMeshData Marched;
	Refined.bOk = FZMPaintedRegion::BuildSolid(Anchor, Anchor, FZMCancelToken(), Refined.Solid, Refined.Uncovered, Refined.Error, Tolerance, &Marched);
	ASSERT_TRUE(Refined.bOk) << *Refined.Error;
	ASSERT_FALSE(Marched.Triangles.IsEmpty());
	EXPECT_TRUE(IsClosedManifold(Refined.Solid));
	EXPECT_GT(Refined.Solid.Triangles.Num(), 3 * Marched.Triangles.Num());
	EXPECT_LE(Refined.Solid.Triangles.Num(), 4 * Marched.Triangles.Num());
	EXPECT_LT(FarthestFrom(SampleTriangles(Surface, 0.5), Refined.Solid), 1.5 * Tolerance);
}

TEST(ZMPaintedRegionSolid, MovesThatWouldCrossTheSolidElsewhereAreTakenBack)
{
	// The cow at 200 cm with a fin its clean-up cannot repair, closed whole: refining its marched
	// solid moves some new vertices through triangles near its ears and legs, which the backend
	// would refuse; those moves must go back, and no two triangles apart may cross.
	FZMMeshData Cow;
	ASSERT_TRUE(ReadAtGameSizeWithFin("cow.off", Cow));

	FSolidCheck Refined;
	FZMMeshData Marched;
	Refined.bOk = FZMPaintedRegion::BuildSolid(Cow, Cow, FZMCancelToken(), Refined.Solid, Refined.Uncovered, Refined.Error, 1.0, &Marched);
	ASSERT_TRUE(Refined.bOk) << *Refined.Error;
	ASSERT_FALSE(Marched.Triangles.IsEmpty());
	EXPECT_GT(Refined.Solid.Triangles.Num(), Marched.Triangles.Num());
	EXPECT_TRUE(IsClosedManifold(Refined.Solid));

	const FZMMeshData& Solid = Refined.Solid;
	ZMSolidCheck::FTriangleGrid Grid(Solid);
	TArray<int32> Near;
	int32 Crossings = 0;
	for (int32 T = 0; T < Solid.Triangles.Num(); ++T)
	{
		const FIntVector& Tri = Solid.Triangles[T];
		const FVector Corners[3] = {Solid.Vertices[Tri.X], Solid.Vertices[Tri.Y], Solid.Vertices[Tri.Z]};
		Grid.Candidates(FBox(Corners[0].ComponentMin(Corners[1]).ComponentMin(Corners[2]), Corners[0].ComponentMax(Corners[1]).ComponentMax(Corners[2])), Near);
		for (const int32 O : Near)
		{
			const FIntVector& Other = Solid.Triangles[O];
			bool bShares = false;
			for (const int32 V : {Other.X, Other.Y, Other.Z})
			{
				bShares = bShares || V == Tri.X || V == Tri.Y || V == Tri.Z;
			}
			const FVector OtherCorners[3] = {Solid.Vertices[Other.X], Solid.Vertices[Other.Y], Solid.Vertices[Other.Z]};
			if (O > T && !bShares && ZMSolidCheck::TrianglesCross(Corners, OtherCorners, true))
			{
				++Crossings;
			}
		}
	}
	EXPECT_EQ(Crossings, 0);
}

TEST(ZMPaintMeshTrees, NearestAndBoundedQueriesAnswerAsTheEngineTreeDoes)
{
	// The box's grid points lie on edges and corners shared by several triangles: ties by id.
	const FNamedMesh Cases[] = {
		{"subdivided box", MakeSubdividedBox(FVector(0), FVector(1), 3)},
		{"torus", MakeTorus()},
		{"open sheet", MakeOpenSheet()},
	};
	const double Limits[] = {0.0, 0.05, 0.2, 1.0, -1.0, TNumericLimits<double>::Max()};
	for (const FNamedMesh& Case : Cases)
	{
		const ZMPaintMesh::FTrees Trees(Case.Mesh);
		TArray<FVector> Points = Case.Mesh.Vertices;
		for (int32 X = -2; X <= 6; ++X)
		{
			for (int32 Y = -2; Y <= 6; ++Y)
			{
				for (int32 Z = -2; Z <= 6; ++Z)
				{
					Points.Add(FVector(X, Y, Z) * (1.0 / 3.0));
				}
			}
		}
		Points.Add(FVector(NAN, 0.0, 0.0));
		for (const FVector& P : Points)
		{
			for (const double Limit : Limits)
			{
				double Expected = 0.0;
				const int32 Nearest = Trees.Tree().FindNearestTriangle(P, Expected, UE::Geometry::FMeshSpatialQueryOptions(Limit));
				double Found = 0.0;
				EXPECT_EQ(Trees.FindNearestTriangle(P, Found, Limit), Nearest) << Case.Name << " (" << P.X << ", " << P.Y << ", " << P.Z << ") " << Limit;
				EXPECT_EQ(Found, Expected) << Case.Name;
				EXPECT_EQ(Trees.IsFartherThan(P, Limit), Nearest < 0) << Case.Name << " (" << P.X << ", " << P.Y << ", " << P.Z << ") " << Limit;
			}
		}
	}
}

TEST(ZMPaintedRegionSolidCheck, TheTriangleGridFindsEveryBoxThatMeetsAQueryAndNoneApart)
{
	FZMMeshData Mesh = MakeTorus(2.0, 0.5, 24, 12);
	AppendMesh(Mesh, MakeSubdividedBox(FVector(-0.5), FVector(0.5), 4));
	const TArray<FVector> Home = Mesh.Vertices;
	auto BoxOf = [&Mesh](int32 T)
	{
		const FIntVector& Tri = Mesh.Triangles[T];
		return FBox(Mesh.Vertices[Tri.X].ComponentMin(Mesh.Vertices[Tri.Y]).ComponentMin(Mesh.Vertices[Tri.Z]),
			Mesh.Vertices[Tri.X].ComponentMax(Mesh.Vertices[Tri.Y]).ComponentMax(Mesh.Vertices[Tri.Z]));
	};
	// Every box that meets the query is found, once, and none whose filed boxes all lie apart from it.
	auto Check = [&Mesh, &BoxOf](ZMSolidCheck::FTriangleGrid& Grid, const TArray<FBox>& Filed, const char* Stage)
	{
		TArray<int32> Found;
		for (int32 Q = 0; Q < Mesh.Triangles.Num(); Q += 7)
		{
			for (const double Grow : {0.0, 0.3})
			{
				const FBox Query = BoxOf(Q).ExpandBy(Grow);
				Grid.Candidates(Query, Found);
				TSet<int32> Unique(Found);
				EXPECT_EQ(Unique.Num(), Found.Num()) << Stage;
				for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
				{
					if (ZMSolidCheck::BoxesMeet(BoxOf(T), Query))
					{
						EXPECT_TRUE(Unique.Contains(T)) << Stage << " query " << Q << " misses " << T;
					}
					else if (!ZMSolidCheck::BoxesMeet(Filed[T], Query))
					{
						EXPECT_FALSE(Unique.Contains(T)) << Stage << " query " << Q << " finds " << T;
					}
				}
			}
		}
	};

	// Corners moved after filing, then filed again at home before the first query; queried with
	// every corner moved, with some moved back, and with all home.
	for (int32 V = 0; V < Mesh.Vertices.Num(); V += 3)
	{
		Mesh.Vertices[V] += FVector(0.05, -0.04, 0.03) * double(V % 5);
	}
	ZMSolidCheck::FTriangleGrid Grid(Mesh);
	TArray<FBox> Filed;
	for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
	{
		Filed.Add(BoxOf(T));
	}
	const TArray<FVector> Moved = Mesh.Vertices;
	Mesh.Vertices = Home;
	for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
	{
		Grid.Add(T, BoxOf(T));
		Filed[T] += BoxOf(T);
	}
	Mesh.Vertices = Moved;
	Check(Grid, Filed, "moved");
	for (int32 V = 0; V < Mesh.Vertices.Num(); V += 2)
	{
		Mesh.Vertices[V] = Home[V];
	}
	Check(Grid, Filed, "some back");
	Mesh.Vertices = Home;
	Check(Grid, Filed, "home");

	// Corners moved after the first query are found where they were filed again.
	for (int32 V = 0; V < Mesh.Vertices.Num(); V += 4)
	{
		Mesh.Vertices[V] += FVector(-0.2, 0.1, 0.15);
	}
	for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
	{
		Grid.Add(T, BoxOf(T));
		Filed[T] += BoxOf(T);
	}
	Check(Grid, Filed, "filed after a query");
}

TEST(ZMPaintedRegionSolidCheck, ACellFannedAcrossItselfIsRefusedByTheEngineAndAcceptedOnceFlipped)
{
	ZMPipelineTestKit::FRequestHolder Holder(MakeSelfCrossingCellSolid(100.0));
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	ASSERT_TRUE(IsClosedManifold(Holder.Mesh));
	ASSERT_GT(SignedVolume(Holder.Mesh), 0.0);
	EXPECT_TRUE(ZMSolidCheck::FindCrossingPairs(Holder.Mesh).Contains(FIntPoint(1, 3)));
	const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")));
	const FZMCollisionResult Refused = Backend->Decompose(Holder.Request());
	EXPECT_TRUE(Refused.bSourceNotManifold) << *Refused.Error;

	const TArray<FVector> Vertices = Holder.Mesh.Vertices;
	const double Volume = SignedVolume(Holder.Mesh);
	EXPECT_EQ(ZMSolidCheck::RepairCrossings(Holder.Mesh), 0);
	EXPECT_TRUE(ZMSolidCheck::FindCrossingPairs(Holder.Mesh).IsEmpty());
	EXPECT_TRUE(IsClosedManifold(Holder.Mesh));
	EXPECT_EQ(Holder.Mesh.Vertices, Vertices);
	// A flip inside the cell moves the surface by less than the cell's volume.
	EXPECT_NEAR(SignedVolume(Holder.Mesh), Volume, 0.1 * 100.0 * 100.0 * 100.0);
	const FZMCollisionResult Accepted = Backend->Decompose(Holder.Request());
	EXPECT_TRUE(Accepted.IsSuccessful()) << *Accepted.Error;
	EXPECT_FALSE(Accepted.bSourceNotManifold);
}

TEST(ZMPaintedRegionSolidCheck, SolidsWithoutCrossingsAreLeftAsTheyAreAndCrossingsFlipsCannotMendAreCounted)
{
	const FNamedMesh Cases[] = {
		{"box", MakeSubdividedBox(FVector(0), FVector(1), 3)},
		{"torus", MakeTorus()},
		{"icosphere", MakeIcosphere(1.0, 2)},
		// Touching only where corners coincide, which the engine does not count.
		{"cubes sharing an edge", MakeCubesSharingAnEdge(1.0)},
		{"open sheet", MakeOpenSheet()},
	};
	for (const FNamedMesh& Case : Cases)
	{
		EXPECT_TRUE(ZMSolidCheck::FindCrossingPairs(Case.Mesh).IsEmpty()) << Case.Name;
		FZMMeshData Repaired = Case.Mesh;
		EXPECT_EQ(ZMSolidCheck::RepairCrossings(Repaired), 0) << Case.Name;
		EXPECT_EQ(Repaired.Triangles, Case.Mesh.Triangles) << Case.Name;
	}

	FZMMeshData Crossed = MakeBox(FVector(0), FVector(2));
	AppendMesh(Crossed, MakeBox(FVector(1), FVector(3)));
	const double Volume = SignedVolume(Crossed);
	EXPECT_FALSE(ZMSolidCheck::FindCrossingPairs(Crossed).IsEmpty());
	const int32 Left = ZMSolidCheck::RepairCrossings(Crossed);
	EXPECT_GT(Left, 0);
	EXPECT_EQ(Left, ZMSolidCheck::FindCrossingPairs(Crossed).Num());
	// Flips across the boxes' flat faces keep both boxes as they were.
	EXPECT_TRUE(IsClosedManifold(Crossed));
	EXPECT_NEAR(SignedVolume(Crossed), Volume, 1e-9);
}

TEST(ZMPaintedRegionSolidCheck, EdgesOnOneLineThatTheEngineReadsAsCrossingAreMovedApart)
{
	ZMPipelineTestKit::FRequestHolder Holder(MakeCollinearEdgesSolid());
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	ASSERT_TRUE(IsClosedManifold(Holder.Mesh));
	ASSERT_GT(SignedVolume(Holder.Mesh), 0.0);
	// Nothing crosses, yet the engine refuses the solid.
	EXPECT_TRUE(ZMSolidCheck::FindCrossingPairs(Holder.Mesh).IsEmpty());
	EXPECT_TRUE(ZMSolidCheck::FindCollinearEdgePairs(Holder.Mesh).Contains(FIntPoint(11, 12)));
	const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")));
	const FZMCollisionResult Refused = Backend->Decompose(Holder.Request());
	EXPECT_TRUE(Refused.bSourceNotManifold) << *Refused.Error;

	const FZMMeshData Before = Holder.Mesh;
	EXPECT_EQ(ZMSolidCheck::SeparateCollinearEdges(Holder.Mesh), 0);
	EXPECT_TRUE(ZMSolidCheck::FindCollinearEdgePairs(Holder.Mesh).IsEmpty());
	EXPECT_EQ(Holder.Mesh.Triangles, Before.Triangles);
	int32 Moved = 0;
	for (int32 V = 0; V < Before.Vertices.Num(); ++V)
	{
		const double Distance = FVector::Dist(Holder.Mesh.Vertices[V], Before.Vertices[V]);
		EXPECT_LE(Distance, 1.000001e-6);
		Moved += Distance > 0.0 ? 1 : 0;
	}
	EXPECT_GE(Moved, 1);
	const FZMCollisionResult Accepted = Backend->Decompose(Holder.Request());
	EXPECT_TRUE(Accepted.IsSuccessful()) << *Accepted.Error;
	EXPECT_FALSE(Accepted.bSourceNotManifold);
}
