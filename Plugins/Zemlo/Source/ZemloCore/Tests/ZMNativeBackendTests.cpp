// The "Native" backend on both roads, against the engine stand-in's decomposition.

#include "Async/TaskGraphInterfaces.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMNativeBackend.h"
#include "QA/ZMNavigationClearance.h"
#include "QA/ZMShapeQuery.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <limits>

using ZMPipelineTestKit::FRequestHolder;
using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FDynamicMesh3;

namespace
{
	// Asks the registry for the backend and calls it directly, not through
	// FZMDecomposition::Generate, so the tests see exactly what the backend returns. The pointer
	// is used unchecked: the backend has to be registered, which IdentityAndRegistration asserts
	// on its own.
	FZMCollisionResult RunNative(const FRequestHolder& Holder, bool bWithProgress = true)
	{
		const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(FName(TEXT("Native")));
		return Backend->Decompose(Holder.Request(bWithProgress));
	}

	// A walkable request: the clearance set built from the mesh with the holder's settings.
	struct FWalkableHolder : FRequestHolder
	{
		// Has to be filled before Run, either by BuildClearance or by adding to Samples and
		// Allowance by hand. Run hands out a pointer to this member, not a copy.
		FZMNavigationClearance Clearance;

		// The flag goes into Settings at construction, so BuildClearance already sees it. A test
		// that later assigns a whole preset to Settings overwrites it and has to set it again.
		explicit FWalkableHolder(FZMMeshData InMesh) : FRequestHolder(MoveTemp(InMesh)) { Settings.bProtectWalkableClearance = true; }

		// Reads Settings as they are at the call, so a test changes them first. A build that
		// succeeds but yields no sample also returns false: with an empty set, a walkable test
		// would check nothing, and the callers' ASSERT_TRUE stops them there.
		bool BuildClearance()
		{
			FString Error;
			const bool bBuilt = Clearance.Build(Mesh, Settings, Cancel, Error);
			EXPECT_TRUE(bBuilt) << *Error;
			return bBuilt && !Clearance.Samples.IsEmpty();
		}

		FZMCollisionResult Run(bool bWithProgress = true) const
		{
			// The base request knows nothing of the clearance, so the pointer is added here. It
			// stays valid because Decompose returns its result by value before this holder can go
			// away.
			FZMDecompRequest R = Request(bWithProgress);
			R.Clearance = &Clearance;
			return FZMBackendRegistry::Get().Find(FName(TEXT("Native")))->Decompose(R);
		}
	};

	// Every source vertex lies in (or on) some shape, and every shape is a valid convex in source space.
	void ExpectShapesCoverVertices(const FZMCollisionResult& Result, const FZMMeshData& Mesh, double Margin)
	{
		// One query per shape, built once and then reused for every vertex in the second loop.
		TArray<FZMShapeQuery> Queries;
		for (const FZMShape& Shape : Result.Shapes)
		{
			EXPECT_EQ(Shape.Type, EZMHullType::Convex);
			// A tolerance of 0.0 demands the exact identity. The hull vertices are thus already in
			// source space, and the distances below can be taken from the mesh's vertices without
			// any conversion.
			EXPECT_TRUE(Shape.Transform.Equals(FTransform::Identity, 0.0));
			EXPECT_TRUE(Shape.Name.IsNone());
			FString Error;
			Queries.AddDefaulted();
			EXPECT_TRUE(Queries.Last().Build(Shape, Error)) << *Error;
		}
		for (const FVector& P : Mesh.Vertices)
		{
			// The start value is larger than any margin in use, so a result without shapes fails
			// for every vertex instead of passing by default.
			double Nearest = 1e300;
			for (const FZMShapeQuery& Query : Queries)
			{
				// The distance is negative inside a hull and positive outside. The minimum over
				// all shapes is therefore at or below the margin as soon as one single shape holds
				// the point.
				Nearest = FMath::Min(Nearest, Query.SignedDistance(P));
			}
			EXPECT_LE(Nearest, Margin) << P.X << " " << P.Y << " " << P.Z;
		}
	}

	// A square in the plane Z = 0 with one corner at the origin. It has area but no volume, which
	// is what the card and sliver tests need.
	FZMMeshData MakeQuad(double Size)
	{
		FZMMeshData Quad;
		Quad.Vertices = {FVector(0, 0, 0), FVector(Size, 0, 0), FVector(Size, Size, 0), FVector(0, Size, 0)};
		ZMTestMeshes::AddQuad(Quad, 0, 1, 2, 3);
		return Quad;
	}
}

TEST(ZMNativeBackend, IdentityAndRegistration)
{
	// Lower case on purpose: FName comparison ignores case, so "native" must find the backend
	// whose id is "Native".
	const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(FName(TEXT("native")));
	ASSERT_TRUE(Backend.IsValid());
	EXPECT_EQ(Backend->GetId(), FName(TEXT("Native")));
	EXPECT_EQ(Backend->GetDisplayName().ToString(), FString(TEXT("Native Unreal")));
	EXPECT_TRUE(Backend->IsAvailable());
	EXPECT_TRUE(Backend->IsRuntimeSafe());
}

TEST(ZMNativeBackend, EngineMeshFacingFollowsTheSourceVolume)
{
	const FZMMeshData Cube = ZMTestMeshes::MakeUnitCube();
	FDynamicMesh3 Engine;
	FString Error;
	ASSERT_TRUE(FZMNativeBackend::BuildEngineMesh(Cube, 0.0, Engine, Error));
	ASSERT_EQ(Engine.TriangleCount(), Cube.Triangles.Num());
	for (int32 T = 0; T < Cube.Triangles.Num(); ++T)
	{
		// The second and third index change places, so a source triangle (0, 1, 2) arrives as (0,
		// 2, 1). The order of the triangles themselves is kept, which lets T index both meshes.
		EXPECT_EQ(Engine.GetTriangle(T), UE::Geometry::FIndex3i(Cube.Triangles[T].X, Cube.Triangles[T].Z, Cube.Triangles[T].Y));
	}
	FZMMeshData Reversed = Cube;
	// With the winding flipped, the indices must now pass through untouched. The two cubes face
	// opposite ways going in and the same way coming out, so the facing is chosen from the mesh
	// and not swapped blindly.
	ZMTestMeshes::FlipWinding(Reversed);
	FDynamicMesh3 Unchanged;
	ASSERT_TRUE(FZMNativeBackend::BuildEngineMesh(Reversed, 0.0, Unchanged, Error));
	for (int32 T = 0; T < Reversed.Triangles.Num(); ++T)
	{
		EXPECT_EQ(Unchanged.GetTriangle(T), UE::Geometry::FIndex3i(Reversed.Triangles[T].X, Reversed.Triangles[T].Y, Reversed.Triangles[T].Z));
	}
	// Vertex ids equal source indices.
	EXPECT_EQ(Engine.VertexCount(), Cube.Vertices.Num());
	// Equal counts alone would not show a reordering, so one vertex is also compared by its
	// position.
	EXPECT_EQ(Engine.GetVertex(5), Cube.Vertices[5]);
}

TEST(ZMNativeBackend, ShapesStayWithinBudgetAndHoldTheSource)
{
	struct FCase
	{
		const char* Name;
		FZMMeshData Mesh;
		// The fewest hulls the case may give. The upper limit is the budget of 8 set in the loop,
		// the same for every case.
		int32 MinShapes;
	};
	// The second box runs through the first along Y, from -0.5 to 1.5 against 0 to 1, and sticks
	// out by 0.5 on both sides. The mesh is two closed shells that overlap without sharing a
	// vertex.
	FZMMeshData Crossed = ZMTestMeshes::MakeBox(FVector(0, 0, 0), FVector(2, 1, 1));
	ZMTestMeshes::AppendMesh(Crossed, ZMTestMeshes::MakeBox(FVector(0.5, -0.5, 0.25), FVector(1.5, 1.5, 0.75)));
	const FCase Cases[] = {
		{"cube", ZMTestMeshes::MakeUnitCube(), 1},
		{"L-shape", ZMTestMeshes::MakeLShapePrism(), 2},
		{"torus", ZMTestMeshes::MakeTorus(), 4},
		{"interpenetrating boxes", Crossed, 2},
		{"open bowl", ZMTestMeshes::MakeBowl(), 1},
	};
	for (const FCase& Case : Cases)
	{
		FRequestHolder Holder(Case.Mesh);
		Holder.Settings.MaxHulls = 8;
		const FZMCollisionResult Result = RunNative(Holder);
		EXPECT_TRUE(Result.Error.IsEmpty()) << Case.Name << ": " << *Result.Error;
		EXPECT_FALSE(Result.bCancelled);
		EXPECT_GE(Result.Shapes.Num(), Case.MinShapes) << Case.Name;
		EXPECT_LE(Result.Shapes.Num(), 8) << Case.Name;
		EXPECT_TRUE(Result.Warnings.IsEmpty()) << Case.Name;
		// The backend leaves the solve time and its own name unset. A result from
		// FZMDecomposition::Generate does carry the name, as the hollow box test checks.
		EXPECT_EQ(Result.SolveSeconds, 0.0);
		EXPECT_TRUE(Result.BackendUsed.IsNone());
		ExpectShapesCoverVertices(Result, Case.Mesh, 1e-6);
		// A request that needs no split may send no report at all, and the loop then has nothing
		// to check. Reports that do come have to stay below 0.8, so the split step never claims to
		// have finished the whole request.
		for (const auto& [Fraction, Stage] : Holder.Progress.Reports)
		{
			EXPECT_LT(Fraction, 0.8);
			EXPECT_EQ(Stage, FString(TEXT("Splitting convex elements")));
		}
		// Same request, same shapes.
		EXPECT_EQ(FZMCollisionResult::HashShapes(RunNative(Holder).Shapes), FZMCollisionResult::HashShapes(Result.Shapes)) << Case.Name;
	}
}

TEST(ZMNativeBackend, LShapeSplitsIntoItsTwoBoxes)
{
	FRequestHolder Holder(ZMTestMeshes::MakeLShapePrism());
	const FZMCollisionResult Result = RunNative(Holder);
	ASSERT_EQ(Result.Shapes.Num(), 2) << *Result.Error;
	double Volume = 0.0;
	for (const FZMShape& Shape : Result.Shapes)
	{
		FZMShapeQuery Query;
		FString Error;
		ASSERT_TRUE(Query.Build(Shape, Error));
		Volume += Query.Volume();
	}
	// The sum guards the cut's position as well as the count: two hulls that overlapped or reached
	// across the notch would still cover the source, but would add up to more than 3.
	EXPECT_NEAR(Volume, 3.0, 1e-9);
}

TEST(ZMNativeBackend, InitialPartsAtOrOverTheBudget)
{
	FZMMeshData Three = ZMTestMeshes::MakeBox(FVector(0, 0, 0), FVector(1, 1, 1));
	ZMTestMeshes::AppendMesh(Three, ZMTestMeshes::MakeBox(FVector(3, 0, 0), FVector(4, 1, 1)));
	ZMTestMeshes::AppendMesh(Three, ZMTestMeshes::MakeBox(FVector(6, 0, 0), FVector(7, 1, 1)));
	// The three unit boxes stand 2 apart. A budget of 3 gives each its own hull, while a budget of
	// 2 forces two of them to share one hull across a gap.
	for (const int32 MaxHulls : {3, 2})
	{
		FRequestHolder Holder(Three);
		Holder.Settings.MaxHulls = MaxHulls;
		const FZMCollisionResult Result = RunNative(Holder);
		EXPECT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		EXPECT_EQ(Result.Shapes.Num(), MaxHulls);
		// Progress is reported by the splitting step, and neither budget leaves room for a split:
		// at 3 the parts already use it up, at 2 they have to be merged.
		EXPECT_TRUE(Holder.Progress.Reports.empty()) << MaxHulls;
		ExpectShapesCoverVertices(Result, Three, 1e-6);
	}
}

TEST(ZMNativeBackend, RefusalsAndTheirTexts)
{
	// An edge shared by three triangles.
	FZMMeshData Fin;
	// All three triangles use the edge from vertex 0 to vertex 1. FDynamicMesh3 allows at most two
	// triangles on an edge, so the third one cannot be added and the request is refused.
	Fin.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, -1, 0), FVector(0, 0, 1)};
	ZMTestMeshes::AddTriangle(Fin, 0, 1, 2);
	ZMTestMeshes::AddTriangle(Fin, 0, 1, 3);
	ZMTestMeshes::AddTriangle(Fin, 0, 1, 4);
	// The temporary holder lives until the end of this statement, which is long enough, since the
	// result is returned by value.
	const FZMCollisionResult Result = RunNative(FRequestHolder(Fin));
	EXPECT_EQ(Result.Error, FString(TEXT("Native decomposition requires manifold triangle connectivity.")));
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_FALSE(Result.bCancelled);

	// Vertices but no triangles: no part, no element.
	FZMMeshData Points;
	Points.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0)};
	const FZMCollisionResult None = RunNative(FRequestHolder(Points));
	// An empty outcome is reported as an error, so a caller never gets a result with neither
	// shapes nor a reason.
	EXPECT_EQ(None.Error, FString(TEXT("Native decomposition did not produce any convex elements.")));
	EXPECT_TRUE(None.Notes.IsEmpty());
}

TEST(ZMNativeBackend, HullPointsFallBackToGeometryAndSkipEmptyParts)
{
	FConvexDecomposition3 D;
	// The transform scales by 2 first and then moves by 10 along X. HullPoints has to apply it, as
	// the part's points are stored in the decomposition's own space.
	D.ResultTransform = FTransform(FQuat::Identity, FVector3d(10, 0, 0), FVector3d(2, 2, 2));
	FConvexDecomposition3::FConvexPart& Flat = D.Decomposition.AddDefaulted_GetRef();
	// Only the part's geometry is filled and no hull is computed, so the points can come from
	// nowhere but the geometry.
	Flat.InternalGeo.AppendVertex(FVector3d(1, 0, 0));
	Flat.InternalGeo.AppendVertex(FVector3d(0, 1, 0));
	// The second part has neither a hull nor geometry.
	D.Decomposition.AddDefaulted();
	TArray<FVector3d> Points;
	ASSERT_TRUE(FZMNativeBackend::HullPoints(D, 0, Points));
	// Worked through: (1, 0, 0) becomes 2 * 1 + 10 = 12 on X, and (0, 1, 0) becomes 10 on X and 2
	// on Y. The order follows the vertex order.
	EXPECT_EQ(Points, TArray<FVector3d>({FVector3d(12, 0, 0), FVector3d(10, 2, 0)}));
	EXPECT_FALSE(FZMNativeBackend::HullPoints(D, 1, Points));
	// Points still held the two positions of the first call, so this shows that a failing call
	// clears the array and leaves no stale points behind.
	EXPECT_TRUE(Points.IsEmpty());
}

TEST(ZMNativeBackend, CancellationAtEntryAndMidSplit)
{
	FRequestHolder Entry(ZMTestMeshes::MakeTorus());
	Entry.Cancel.Cancel();
	const FZMCollisionResult AtEntry = RunNative(Entry);
	EXPECT_TRUE(AtEntry.bCancelled);
	EXPECT_EQ(AtEntry.Error, FString(TEXT("Collision generation was cancelled or exceeded its time budget.")));
	EXPECT_TRUE(AtEntry.Shapes.IsEmpty() && AtEntry.Notes.IsEmpty());

	// The token is cancelled from the second progress report, between two splits.
	FRequestHolder Mid(ZMTestMeshes::MakeTorus());
	int32 Reports = 0;
	// The callback captures a copy of the token. Copies have to share one cancelled state,
	// otherwise the running request would never notice the call made on this one.
	const FZMCancelToken Token = Mid.Cancel;
	// Reports is captured by reference, which is fine because the request runs to its end inside
	// this scope.
	Mid.Progress.Function = [&Reports, Token](double, const FString&)
	{
		if (++Reports == 2)
		{
			Token.Cancel();
		}
	};
	const FZMCollisionResult MidSplit = RunNative(Mid);
	// Exactly two: after the cancel no further split may start, or a third report would arrive.
	EXPECT_EQ(Reports, 2);
	EXPECT_TRUE(MidSplit.bCancelled);
	// The hulls made before the cancel are thrown away, not returned as a partial result.
	EXPECT_TRUE(MidSplit.Shapes.IsEmpty());
}

TEST(ZMNativeBackend, NegativeSpaceKeepsTheRingsHoleFree)
{
	// The ring's inner rim lies about 2.0 - 0.5 = 1.5 from the axis. The points tested below are
	// at most 0.8 from it, so hulls may bulge some way into the hole, as flat sides across a curve
	// must, without failing the test.
	FRequestHolder Holder(ZMTestMeshes::MakeTorus(2.0, 0.5, 24, 12));
	Holder.Settings.bProtectNegativeSpace = true;
	Holder.Settings.NegativeSpaceRadius = 0.1;
	Holder.Settings.PrimitiveTolerance = 0.3;
	const FZMCollisionResult Result = RunNative(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ExpectShapesCoverVertices(Result, Holder.Mesh, 1e-6);
	// The middle of the hole and points around it stay outside every shape.
	for (const FVector& P : {FVector(0, 0, 0), FVector(0.8, 0, 0), FVector(0, -0.8, 0.2)})
	{
		for (const FZMShape& Shape : Result.Shapes)
		{
			FZMShapeQuery Query;
			FString Error;
			ASSERT_TRUE(Query.Build(Shape, Error));
			EXPECT_GT(Query.SignedDistance(P), 0.0);
		}
	}
	// Without protection the budget's first split already leaves hulls over the hole's middle.
	FRequestHolder Plain(ZMTestMeshes::MakeTorus(2.0, 0.5, 24, 12));
	Plain.Settings.MaxHulls = 2;
	bool bCovered = false;
	// The range expression names a member of a temporary result. Binding to it keeps the whole
	// result alive until the loop ends.
	for (const FZMShape& Shape : RunNative(Plain).Shapes)
	{
		FZMShapeQuery Query;
		FString Error;
		// Build has to succeed before the distance may be asked for, hence the order of the two
		// conditions. Zero counts as covered because a ring cut through its middle gives halves
		// whose hulls have the centre right on their flat side.
		bCovered = bCovered || (Query.Build(Shape, Error) && Query.SignedDistance(FVector(0, 0, 0)) <= 0.0);
	}
	EXPECT_TRUE(bCovered);
}

TEST(ZMNativeBackend, WalkableClearanceOnStairsAndUnderATable)
{
	struct FCase
	{
		const char* Name;
		FZMMeshData Mesh;
	};
	const FCase Cases[] = {
		{"stairs", ZMTestMeshes::MakeStairs()},
		{"floor with table", ZMTestMeshes::MakeFloorWithTable()},
	};
	for (const FCase& Case : Cases)
	{
		FWalkableHolder Holder(Case.Mesh);
		// Set before BuildClearance, which reads the same Settings as the request.
		Holder.Settings.MaxHulls = 16;
		ASSERT_TRUE(Holder.BuildClearance()) << Case.Name;
		const FZMCollisionResult Result = Holder.Run();
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Name << ": " << *Result.Error;
		EXPECT_LE(Result.Shapes.Num(), 16);
		// The margin is wider than the 1e-6 of the plain road. With clearance protected, a flat
		// sliver within a thousandth of another hull may be dropped, so its vertices can end up
		// slightly outside every shape.
		ExpectShapesCoverVertices(Result, Case.Mesh, 1e-3);
		for (const FZMShape& Shape : Result.Shapes)
		{
			FString Message;
			// Each shape is tested against the very set the request was given, so a hull that was
			// accepted by the backend but blocks a sample shows up here.
			EXPECT_TRUE(Holder.Clearance.Allows(Shape, Holder.Cancel, Message)) << Case.Name << ": " << *Message;
		}
	}
}

TEST(ZMNativeBackend, WalkableTooManySeparateParts)
{
	FZMMeshData Many;
	for (int32 I = 0; I < 300; ++I)
	{
		// Twenty boxes to a row with gaps of 2 between them, so none touch and each counts as a
		// part. Box 45 lands at X = 3 * 5 = 15 and Y = 3 * 2 = 6; the division in the next line
		// has to stay an integer one.
		const double X = 3.0 * (I % 20);
		const double Y = 3.0 * (I / 20);
		ZMTestMeshes::AppendMesh(Many, ZMTestMeshes::MakeBox(FVector(X, Y, 0), FVector(X + 1, Y + 1, 1)));
	}
	FWalkableHolder Holder(Many);
	Holder.Settings.MaxHulls = 32;
	// Any sample will do: the budget is refused before any clearance matters.
	Holder.Clearance.Samples.Add(FVector(0.5, 0.5, 1.5));
	Holder.Clearance.Allowance.Add(0.0);
	const FZMCollisionResult Result = Holder.Run();
	// The limit at a budget of 32 is max(8 * 32, 32 + 64) = 256, and 300 parts exceed it.
	EXPECT_EQ(Result.Error, FString(TEXT("The source has 300 separate parts. Protecting walkable clearance decomposes each part on its own and supports at most 256 parts at a 32-element budget. Merge parts in the source or raise the hull budget.")));
	EXPECT_TRUE(Result.Shapes.IsEmpty() && Result.Warnings.IsEmpty() && Result.Notes.IsEmpty());
	EXPECT_FALSE(Result.bCancelled);
}

TEST(ZMNativeBackend, WalkableFlatQuadBecomesACard)
{
	FWalkableHolder Holder(MakeQuad(200.0));
	ASSERT_TRUE(Holder.BuildClearance());
	const FZMCollisionResult Result = Holder.Run();
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	const FZMShape& Card = Result.Shapes[0];
	// The four corners of the quad, once on each side of its plane.
	ASSERT_EQ(Card.Vertices.Num(), 8);
	// T is half the clearance tolerance (0.125) here: PrimitiveTolerance 0.25 is not below it.
	double MinZ = 1e9, MaxZ = -1e9;
	for (const FVector& P : Card.Vertices)
	{
		MinZ = FMath::Min(MinZ, P.Z);
		MaxZ = FMath::Max(MaxZ, P.Z);
	}
	// The corners move by T to either side, so the card is 2 * 0.125 = 0.25 thick, the figure the
	// warning below prints as 0.250.
	EXPECT_NEAR(MaxZ - MinZ, 0.25, 1e-12);
	ASSERT_EQ(Result.Warnings.Num(), 1);
	EXPECT_EQ(Result.Warnings[0], FString(TEXT("Gave 1 flat convex element(s) a 0.250 cm thickness so thin source geometry (cards, signs, plates) keeps its collision.")));
}

TEST(ZMNativeBackend, WalkableCollinearSolidHasNoElement)
{
	FZMMeshData Line;
	// Three points on one line make a triangle with valid indices but no area, so it gets as far
	// as the element step and is dropped only there.
	Line.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0)};
	ZMTestMeshes::AddTriangle(Line, 0, 1, 2);
	FWalkableHolder Holder(Line);
	Holder.Clearance.Samples.Add(FVector(0, 0, 10));
	Holder.Clearance.Allowance.Add(0.0);
	const FZMCollisionResult Result = Holder.Run();
	EXPECT_EQ(Result.Error, FString(TEXT("Native decomposition did not produce any convex elements.")));
	// The warning survives next to the error and tells why nothing was left. Cancelled and
	// over-budget requests, by contrast, return no warnings.
	ASSERT_EQ(Result.Warnings.Num(), 1);
	EXPECT_EQ(Result.Warnings[0], FString(TEXT("Dropped 1 degenerate element(s) that span no area (a line or a point) and cannot carry collision.")));
}

TEST(ZMNativeBackend, WalkableSliverOnASolidIsDropped)
{
	// A quad lying on the top face of a box: a separate flat solid on another hull's surface.
	FZMMeshData Mesh = ZMTestMeshes::MakeBox(FVector(0, 0, 0), FVector(100, 100, 50));
	FZMMeshData Quad = MakeQuad(40.0);
	for (FVector& P : Quad.Vertices)
	{
		// Moves the quad to X and Y from 10 to 50 at Z = 50, exactly in the plane of the box's top
		// face and well inside its edges. It shares no vertex with the box and so stays a part of
		// its own.
		P += FVector(10, 10, 50);
	}
	ZMTestMeshes::AppendMesh(Mesh, Quad);
	FWalkableHolder Holder(Mesh);
	Holder.Clearance.Samples.Add(FVector(50, 50, 200));
	Holder.Clearance.Allowance.Add(0.0);
	const FZMCollisionResult Result = Holder.Run();
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Notes.Num(), 1);
	EXPECT_NE(Result.Notes[0].Find(TEXT("1 zero-volume slivers dropped.")), INDEX_NONE) << *Result.Notes[0];
	// Dropping the sliver loses no collision, since the box's hull already covers it. It is
	// mentioned in the notes only and raises no warning.
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_EQ(Result.Shapes.Num(), 1);
}

TEST(ZMNativeBackend, WalkableCancellationMidSplit)
{
	FWalkableHolder Holder(ZMTestMeshes::MakeStairs());
	ASSERT_TRUE(Holder.BuildClearance());
	const FZMCancelToken Token = Holder.Cancel;
	// Cancels at the very first report, so the request is stopped while it is splitting and not at
	// its entry check.
	Holder.Progress.Function = [Token](double, const FString&)
	{ Token.Cancel(); };
	const FZMCollisionResult Result = Holder.Run();
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_EQ(Result.Error, FString(TEXT("Collision generation was cancelled or exceeded its time budget.")));
	EXPECT_TRUE(Result.Shapes.IsEmpty() && Result.Warnings.IsEmpty() && Result.Notes.IsEmpty());
}

TEST(ZMNativeBackend, SpreadPlaneCases)
{
	FVector3d Origin, Normal;
	// Three ways to have no plane: too few points, points that all coincide, and points on one
	// line. Each must return false, because a normal could not be determined.
	EXPECT_FALSE(ZMNative::SpreadPlane({FVector3d(0, 0, 0), FVector3d(1, 0, 0)}, Origin, Normal));
	EXPECT_FALSE(ZMNative::SpreadPlane({FVector3d(1, 1, 1), FVector3d(1, 1, 1), FVector3d(1, 1, 1)}, Origin, Normal));
	EXPECT_FALSE(ZMNative::SpreadPlane({FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(2, 0, 0)}, Origin, Normal));
	ASSERT_TRUE(ZMNative::SpreadPlane({FVector3d(0, 0, 5), FVector3d(4, 0, 5), FVector3d(1, 2, 5), FVector3d(1, 1, 5)}, Origin, Normal));
	// The plane is anchored at the first point given. The sign of the normal is left open, hence
	// the absolute value in the next check.
	EXPECT_EQ(Origin, FVector3d(0, 0, 5));
	EXPECT_NEAR(FMath::Abs(Normal.Z), 1.0, 1e-12);
}

TEST(ZMNativeBackend, HugeAndNonFiniteInputNeverCrashes)
{
	// Near 1e15 neighbouring doubles are 0.125 apart, so small absolute tolerances vanish in
	// rounding. Only a result without an error is asked for here, not exact coverage.
	FZMMeshData Huge = ZMTestMeshes::MakeLShapePrism(1e15, 1e15);
	const FZMCollisionResult Large = RunNative(FRequestHolder(Huge));
	EXPECT_TRUE(Large.Error.IsEmpty()) << *Large.Error;
	EXPECT_GE(Large.Shapes.Num(), 1);

	FZMMeshData Broken = ZMTestMeshes::MakeUnitCube();
	// Every ordered comparison with NaN is false, so this vertex can slip past minimum, maximum
	// and range tests in ways no finite value would.
	Broken.Vertices[3] = FVector(std::numeric_limits<double>::quiet_NaN(), 0, 0);
	// The backend does not validate (the driver does): every triangle of the cube is accepted and
	// its part has geometry, so there is no failure road, only convex elements within the budget.
	const FRequestHolder BrokenRequest(Broken);
	const FZMCollisionResult Result = RunNative(BrokenRequest);
	EXPECT_FALSE(Result.bCancelled);
	EXPECT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_EQ(Result.BackendUsed, NAME_None);
	ASSERT_GE(Result.Shapes.Num(), 1);
	EXPECT_LE(Result.Shapes.Num(), BrokenRequest.Settings.MaxHulls);
	for (const FZMShape& Shape : Result.Shapes)
	{
		// Coverage of the vertices is not checked, as no meaningful distance to a NaN position
		// exists.
		EXPECT_EQ(Shape.Type, EZMHullType::Convex);
		EXPECT_FALSE(Shape.Vertices.IsEmpty());
	}
}

TEST(ZMNativeBackend, WalkablePartCapIsEightTimesTheBudgetAtLeastSixtyFourMoreAtMostAThousandAndTwentyFour)
{
	// One box more than the cap, for each arm of min(1024, max(8 x MaxHulls, MaxHulls + 64)); and as
	// many boxes as the cap, which pass the budget step.
	struct FCase
	{
		int32 MaxHulls;
		// Worked out for the three budgets: 4 gives max(32, 68) = 68, 32 gives max(256, 96) = 256,
		// and 200 gives max(1600, 264) = 1600, which the ceiling brings down to 1024. Each budget
		// thus exercises a different arm of the formula.
		int32 Cap;
		int32 Count;
	};
	for (const FCase& Case : {FCase{4, 68, 69}, FCase{32, 256, 257}, FCase{200, 1024, 1025}, FCase{4, 68, 68}})
	{
		FZMMeshData Many;
		const int32 Count = Case.Count;
		for (int32 I = 0; I < Count; ++I)
		{
			const double X = 3.0 * (I % 40);
			const double Y = 3.0 * (I / 40);
			ZMTestMeshes::AppendMesh(Many, ZMTestMeshes::MakeBox(FVector(X, Y, 0), FVector(X + 1, Y + 1, 1)));
		}
		FWalkableHolder Holder(Many);
		Holder.Settings.MaxHulls = Case.MaxHulls;
		Holder.Clearance.Samples.Add(FVector(0.5, 0.5, 1.5));
		Holder.Clearance.Allowance.Add(0.0);
		const FZMCollisionResult Result = Holder.Run();
		const FString TooMany = FString::Printf(TEXT("The source has %d separate parts. Protecting walkable clearance decomposes each part on its own and supports at most %d parts at a %d-element budget. Merge parts in the source or raise the hull budget."),
			Count, Case.Cap, Case.MaxHulls);
		// Compares both ways: one part over the cap must give exactly this text, and 68 parts at a
		// cap of 68 must not. The latter case may still end in some other outcome, which this test
		// leaves open.
		EXPECT_EQ(Result.Error == TooMany, Count > Case.Cap) << Count << " parts: " << *Result.Error;
	}
}

TEST(ZMNativeBackend, WalkableSliverLiesWithinAThousandthOfAnotherHull)
{
	// A separate flat quad parallel to the sloping top of a solid, inside the solid's box either way:
	// only its distance to the solid's hull decides between a dropped sliver and a card.
	FZMMeshData Solid = ZMTestMeshes::MakeBox(FVector(0, 0, 0), FVector(100, 100, 100));
	for (FVector& P : Solid.Vertices)
	{
		// Lowers the top edge at X = 0 from 100 to 50. The top becomes the plane Z = 50 + 0.5 * X,
		// still reaching 100 at X = 100, and the solid stays convex.
		if (P.X == 0.0 && P.Z == 100.0)
		{
			P.Z = 50.0;
		}
	}
	// The unit normal of that sloping top. Moving along it, rather than straight up, makes Offset
	// the true distance to the hull.
	const FVector Up = FVector(-0.5, 0.0, 1.0).GetSafeNormal();
	for (const double Offset : {0.0008, 0.0015})
	{
		FZMMeshData Mesh = Solid;
		FZMMeshData Quad;
		for (const FVector2D& XY : {FVector2D(30, 30), FVector2D(70, 30), FVector2D(70, 70), FVector2D(30, 70)})
		{
			// At X = 30 the top is at 65 and at X = 70 it is at 85, so the quad stays below the
			// solid's highest point of 100. A test against bounding boxes alone could not tell the
			// two offsets apart.
			Quad.Vertices.Add(FVector(XY.X, XY.Y, 50.0 + 0.5 * XY.X) + Up * Offset);
		}
		ZMTestMeshes::AddQuad(Quad, 0, 1, 2, 3);
		ZMTestMeshes::AppendMesh(Mesh, Quad);
		FWalkableHolder Holder(Mesh);
		// Far above both elements, so the clearance has no say in whether the quad is kept.
		Holder.Clearance.Samples.Add(FVector(50, 50, 300));
		Holder.Clearance.Allowance.Add(0.0);
		const FZMCollisionResult Result = Holder.Run();
		ASSERT_TRUE(Result.Error.IsEmpty()) << Offset << ": " << *Result.Error;
		const bool bSliver = Offset <= 0.001;
		EXPECT_EQ(Result.Shapes.Num(), bSliver ? 1 : 2) << Offset;
		// The leading space in the text matters: without it, a note about 11 slivers would also
		// match.
		const bool bDropped = Result.Notes.ContainsByPredicate([](const FString& Note)
			{ return Note.EndsWith(TEXT(" 1 zero-volume slivers dropped.")); });
		EXPECT_EQ(bDropped, bSliver) << Offset;
		const bool bCard = Result.Warnings.ContainsByPredicate([](const FString& Warning)
			{ return Warning.StartsWith(TEXT("Gave 1 flat convex element(s)")); });
		EXPECT_EQ(bCard, !bSliver) << Offset;
	}
}

TEST(ZMNativeBackend, WalkableRequestOverItsBudgetEndsCancelled)
{
	// An open bowl of 78 triangles, 830 cm across, at Precise: its protected splits run for minutes
	// unless the engine itself stops when the deadline passes.
	FWalkableHolder Holder(ZMTestMeshes::MakeBowl(415.0, 2, 26));
	// Pins the input down: should the mesh generator change, the test stops here and does not
	// quietly time a different bowl.
	ASSERT_EQ(Holder.Mesh.Triangles.Num(), 78);
	// The preset replaces every setting, including the flag set by the holder's constructor, so
	// the flag is switched on again in the next line.
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Precise);
	Holder.Settings.bProtectWalkableClearance = true;
	ASSERT_TRUE(Holder.BuildClearance());
	// Set only after the clearance is built, because that step uses the same token and would
	// otherwise spend part of the quarter second.
	Holder.Cancel.SetTimeBudget(0.25);
	const FZMCollisionResult Result = Holder.Run();
	// A passed deadline ends the same way as a cancel by hand: same flag, same text, nothing
	// partial returned.
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_EQ(Result.Error, FString(TEXT("Collision generation was cancelled or exceeded its time budget.")));
	EXPECT_TRUE(Result.Shapes.IsEmpty() && Result.Warnings.IsEmpty() && Result.Notes.IsEmpty());
}

TEST(ZMNativeBackend, TorusKeepsItsHoleOpenAtBalanced)
{
	// Rings of prop size: a single cut of a ring leaves hulls as large as the ring's, so only a
	// split that looks one cut ahead opens the hole.
	struct FCase
	{
		const char* Name;
		double Major;
		double Minor;
	};
	for (const FCase& Case : {FCase{"torus", 2.0, 0.5}, FCase{"thin torus", 2.0, 0.25}})
	{
		FZMMeshData Mesh = ZMTestMeshes::MakeTorus(Case.Major, Case.Minor, 48, 24);
		// Scales the ring to an outer diameter of 200. For the first case that is 200 / (2 * 2.5)
		// = 40, which puts the hole's rim about 60 from the centre; for the thin one it is about
		// 44.4, with the rim near 78.
		const double Scale = 200.0 / (2.0 * (Case.Major + Case.Minor));
		for (FVector& P : Mesh.Vertices)
		{
			P *= Scale;
		}
		FRequestHolder Holder(Mesh);
		Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Balanced);
		const FZMCollisionResult Result = RunNative(Holder);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Name << ": " << *Result.Error;
		EXPECT_LE(Result.Shapes.Num(), Holder.Settings.MaxHulls);
		ExpectShapesCoverVertices(Result, Holder.Mesh, 1e-6);
		for (const FZMShape& Shape : Result.Shapes)
		{
			FZMShapeQuery Query;
			FString Error;
			ASSERT_TRUE(Query.Build(Shape, Error));
			// Strictly positive, so a hull that merely touches the centre fails as well. This is
			// what two half rings would do.
			EXPECT_GT(Query.SignedDistance(FVector(0, 0, 0)), 0.0) << Case.Name;
		}
	}
}

TEST(ZMNativeBackend, ProtectedRoadsGiveTheSameShapesOnEightWorkersAndOnTheCallingThreadAlone)
{
	// The engine scores its trial planes on the task workers; with no worker everything runs on
	// the calling thread, the plain way. Both must give the same shapes and messages.
	const int32 Workers = FTaskGraphInterface::IsRunning() ? FTaskGraphInterface::Get().GetNumWorkerThreads() : -1;
	// Both counts are kept so that the last line can restore them for the tests that follow; -1
	// stands for a task graph that was not running.
	const int32 Background = FTaskGraphInterface::IsRunning() ? FTaskGraphInterface::Get().GetNumBackgroundThreads() : -1;
	struct FCase
	{
		const char* Name;
		FZMMeshData Mesh;
		bool bWalkable;
	};
	FZMMeshData Ring = ZMTestMeshes::MakeTorus(80.0, 20.0, 32, 12);
	const FCase Cases[] = {
		{"stairs", ZMTestMeshes::MakeStairs(), true},
		{"floor with table", ZMTestMeshes::MakeFloorWithTable(), true},
		{"ring", Ring, false},
	};
	for (const FCase& Case : Cases)
	{
		FZMCollisionResult Results[2];
		for (int32 Run = 0; Run < 2; ++Run)
		{
			// The first run gets 8 workers and the second none. The graph is restarted before the
			// holder is made, so building the clearance happens under the same conditions as the
			// request.
			FTaskGraphInterface::Startup(Run == 0 ? 8 : 0, 0);
			FWalkableHolder Holder(Case.Mesh);
			Holder.Settings.MaxHulls = 16;
			// Overrides the constructor's choice: each case protects either the walkable clearance
			// or the negative space, not both.
			Holder.Settings.bProtectWalkableClearance = Case.bWalkable;
			Holder.Settings.bProtectNegativeSpace = !Case.bWalkable;
			if (Case.bWalkable)
			{
				ASSERT_TRUE(Holder.BuildClearance()) << Case.Name;
				Results[Run] = Holder.Run();
			}
			else
			{
				Results[Run] = RunNative(Holder);
			}
		}
		ASSERT_TRUE(Results[0].Error.IsEmpty()) << Case.Name << ": " << *Results[0].Error;
		// More than one shape is required, since a single hull would say little about how the cuts
		// were chosen.
		EXPECT_GT(Results[0].Shapes.Num(), 1) << Case.Name;
		EXPECT_EQ(FZMCollisionResult::HashShapes(Results[0].Shapes), FZMCollisionResult::HashShapes(Results[1].Shapes)) << Case.Name;
		// The notes have to match word for word, so nothing that differs between runs, such as a
		// timing or a worker count, may be written into them.
		EXPECT_EQ(Results[0].Notes, Results[1].Notes) << Case.Name;
		EXPECT_EQ(Results[0].Warnings, Results[1].Warnings) << Case.Name;
	}
	FTaskGraphInterface::Startup(Workers, Background);
}

TEST(ZMNativeBackend, WalkableClearanceThatKeepsMorePostsApartThanTheBudgetFailsBeforeAnySplit)
{
	// Forty posts in a row with sampled clearance filling every gap from floor to top: no element
	// may hold two posts, so 32 elements can never do, and no split is tried.
	FZMMeshData Posts;
	std::vector<std::pair<FVector, double>> Samples;
	for (int32 I = 0; I < 40; ++I)
	{
		const double X = 30.0 * I;
		ZMTestMeshes::AppendMesh(Posts, ZMTestMeshes::MakeBox(FVector(X, 0, 0), FVector(X + 5, 5, 100)));
		// The first condition leaves out the last post, which has no gap after it. That makes 39
		// gaps with 10 samples each.
		for (int32 K = 0; I + 1 < 40 && K < 10; ++K)
		{
			// A post takes up X to X + 5 and the next begins at X + 30, so X + 17.5 is the middle
			// of the gap. The heights run from 5 to 95 in steps of 10 along posts 100 high.
			Samples.emplace_back(FVector(X + 17.5, 2.5, 5.0 + 10.0 * K), 6.0);
		}
	}
	FWalkableHolder Holder(Posts);
	Holder.Settings.MaxHulls = 32;
	Holder.Clearance = ZMPipelineTestKit::MakeClearance(Samples);
	const FZMCollisionResult Result = Holder.Run();
	// Forty parts are well below the cap of 256 that goes with 32 elements, so the refusal comes
	// from the clearance and not from the number of parts.
	EXPECT_EQ(Result.Error, FString(TEXT("Protecting sampled walkable clearance needs more than 32 convex elements: 40 remain after every merge that keeps the protected space free. Raise the hull budget.")));
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_FALSE(Result.bCancelled);
	// No report was sent, which confirms that the request failed before it reached the splitting
	// step.
	EXPECT_TRUE(Holder.Progress.Reports.empty());

	// With room for every post the same clearance is met: one element per post.
	FWalkableHolder Roomy(Posts);
	Roomy.Settings.MaxHulls = 48;
	Roomy.Clearance = Holder.Clearance;
	const FZMCollisionResult Met = Roomy.Run();
	ASSERT_TRUE(Met.Error.IsEmpty()) << *Met.Error;
	// Exactly 40 and not up to the 48 allowed: a box is convex already, so the spare budget is not
	// spent on cutting posts.
	EXPECT_EQ(Met.Shapes.Num(), 40);
}

// Every cut of a part adds its caps and a later cut crosses every cap triangle it meets; a hollow
// box keeps covering the negative space of its cavity, so its worst part was split again and
// again and its geometry grew without end (the request never returned). The splits now stop
// where the geometry would outgrow its budget and the request ends with its own outcome.
TEST(ZMNativeBackend, WalkableSplitsOfAHollowBoxEnd)
{
	const FZMMeshData Mesh = ZMTestMeshes::MakeHollowBox(236.40245056152344, 134.02883911132812);
	FZMDecompositionSettings Settings;
	Settings.MaxHulls = 34;
	Settings.MaxVertices = 58;
	Settings.SampleResolution = 1000;
	Settings.SearchIterations = 8;
	Settings.SearchDepth = 2;
	Settings.PrimitiveTolerance = 0.781704735;
	Settings.MinVolume = 10.1730077;
	// Both protections are on together, so a hull is judged by the cavity it covers as well as by
	// the walkable space it blocks.
	Settings.bProtectNegativeSpace = true;
	Settings.NegativeSpaceRadius = 5.6748998;
	Settings.bProtectWalkableClearance = true;
	Settings.WalkableSlopeDegrees = 34.9132142;
	Settings.WalkableClearanceHeight = 335.685995;
	Settings.WalkableMaxSamples = 154;

	// Goes through the driver, not straight to the backend. The token is new, and the test neither
	// cancels it nor gives it a time budget, so together with the check on bCancelled this shows
	// that the request ended by itself.
	const FZMCollisionResult Result = FZMDecomposition::Generate(Mesh, TArrayView<const int32>(), Settings, FZMCancelToken(), FZMProgressFunction());
	EXPECT_FALSE(Result.bCancelled);
	EXPECT_EQ(Result.BackendUsed, FName(TEXT("Native")));
	// Success and failure are both accepted, as the point is that the request ends. What is not
	// accepted is a mixture: shapes over the budget, or shapes next to an error.
	if (Result.Error.IsEmpty())
	{
		EXPECT_GE(Result.Shapes.Num(), 1);
		EXPECT_LE(Result.Shapes.Num(), Settings.MaxHulls);
	}
	else
	{
		EXPECT_TRUE(Result.Shapes.IsEmpty());
	}
}

TEST(ZMNativeBackend, ProtectedAndPlainRoadsKeepTheirPinnedShapes)
{
	// The engine's speed work (filtered predicates, side-by-side scoring, early outs) must leave
	// every shape bit for bit as it was; these hashes were taken before it.
	struct FCase
	{
		const char* Name;
		FZMMeshData Mesh;
		bool bWalkable;
		bool bNegative;
		uint64 Hash;
	};
	// Used twice below, once protected and once plain, so that a change confined to one road shows
	// up as one failing case.
	FZMMeshData Torus = ZMTestMeshes::MakeTorus(80.0, 20.0, 48, 24);
	const FCase Cases[] = {
		{"stairs, walkable", ZMTestMeshes::MakeStairs(), true, false, 0x5ce941e8e66f3c75ull},
		{"floor with table, walkable", ZMTestMeshes::MakeFloorWithTable(), true, false, 0xcc14f06968f18d25ull},
		{"torus, negative space", Torus, false, true, 0xf1d9f7aa1fe9f6e8ull},
		{"torus, plain", Torus, false, false, 0x8572fb0e563d0e4full},
	};
	for (const FCase& Case : Cases)
	{
		FWalkableHolder Holder(Case.Mesh);
		Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Balanced);
		// Both flags are written out for every case because the preset has just replaced them,
		// together with the rest of Settings.
		Holder.Settings.bProtectWalkableClearance = Case.bWalkable;
		Holder.Settings.bProtectNegativeSpace = Case.bNegative;
		FZMCollisionResult Result;
		if (Case.bWalkable)
		{
			ASSERT_TRUE(Holder.BuildClearance()) << Case.Name;
			Result = Holder.Run();
		}
		else
		{
			// RunNative takes the base holder, so the request carries no clearance set; the
			// Clearance member stays empty and unused in this branch.
			Result = RunNative(Holder);
		}
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Name << ": " << *Result.Error;
		EXPECT_GT(Result.Shapes.Num(), 1) << Case.Name;
		// On a mismatch the message prints the hash just computed in hexadecimal, the same form as
		// in the table, so the two can be compared directly.
		EXPECT_EQ(FZMCollisionResult::HashShapes(Result.Shapes), Case.Hash) << Case.Name << std::hex << " gives 0x" << FZMCollisionResult::HashShapes(Result.Shapes);
	}
}
