// The "CoACD" backend against the real decomposition engine.

#include "Decomposition/ZMBackendRegistry.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ZMPipelineTestKit::FRequestHolder;

namespace
{
	// Calls the registered backend directly instead of through FZMDecomposition::Generate, so the
	// tests see its raw result: shape names, hull ids, BackendUsed and SolveSeconds still hold
	// their defaults.
	FZMCollisionResult RunCoACD(const FRequestHolder& Holder, bool bWithProgress = true)
	{
		const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")));
		return Backend->Decompose(Holder.Request(bWithProgress));
	}

	// Checks that the pieces are unnamed convexes lying in the mesh's own coordinates. The
	// transform has to be exactly the identity, which is what lets the vertices be compared with
	// the mesh's bounds without converting them.
	void ExpectPiecesInsideBounds(const FZMCollisionResult& Result, const FZMMeshData& Mesh)
	{
		// ForceInit starts the box as invalid, so the first vertex sets both corners; a box
		// starting at zero would also take in the origin and weaken the check.
		FBox Bounds(ForceInit);
		for (const FVector& Vertex : Mesh.Vertices)
		{
			Bounds += Vertex;
		}
		// The margin is a thousandth of the largest side, to allow for rounding: a 4 x 5 x 6 box
		// is loosened by 0.006 on each side.
		const FBox Loose = Bounds.ExpandBy(1e-3 * Bounds.GetSize().GetMax());
		for (const FZMShape& Shape : Result.Shapes)
		{
			EXPECT_EQ(Shape.Type, EZMHullType::Convex);
			EXPECT_TRUE(Shape.Transform.Equals(FTransform::Identity, 0.0));
			EXPECT_EQ(Shape.HullId, FGuid());
			EXPECT_TRUE(Shape.Name.IsNone());
			// Four points are the fewest that can enclose a volume.
			EXPECT_GE(Shape.Vertices.Num(), 4);
			for (const FVector& Vertex : Shape.Vertices)
			{
				EXPECT_TRUE(Loose.IsInsideOrOn(Vertex));
			}
		}
	}
}

TEST(ZMCoACDBackend, CubeGivesOneConvexInSourceCoordinates)
{
	// The box lies away from the origin and has unequal sides (4, 5, 6), so a result left in
	// centred or rescaled coordinates would fall outside its bounds.
	FRequestHolder Holder(ZMTestMeshes::MakeBox(FVector(10, 20, 30), FVector(14, 25, 36)));
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	const FZMCollisionResult Result = RunCoACD(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	ExpectPiecesInsideBounds(Result, Holder.Mesh);
	EXPECT_EQ(Result.SolverOutputHash, FZMCollisionResult::HashShapes(Result.Shapes));
	EXPECT_FALSE(Result.bCancelled);
	EXPECT_FALSE(Result.bSourceNotManifold);
	EXPECT_TRUE(Result.BackendUsed.IsNone());
	EXPECT_EQ(Result.SolveSeconds, 0.0);
	EXPECT_GE(Result.SolverThreads, 1);
	EXPECT_GE(Result.SolverThreadsUsed, 1);
	EXPECT_LE(Result.SolverThreadsUsed, Result.SolverThreads);

	// Progress runs from the engine's start to its end scaled into [0, 0.9], never backwards.
	const auto& Reports = Holder.Progress.Reports;
	// Stops the test here if there are too few reports, because front() and back() below are
	// undefined on an empty vector.
	ASSERT_GE(Reports.size(), 2u);
	EXPECT_EQ(Reports.front().first, 0.0);
	EXPECT_STREQ(*Reports.front().second, "Validating input");
	EXPECT_EQ(Reports.back().first, 0.9);
	EXPECT_STREQ(*Reports.back().second, "Complete");
	// Compares each report with the one before it; equal fractions are allowed.
	for (size_t Index = 1; Index < Reports.size(); ++Index)
	{
		EXPECT_LE(Reports[Index - 1].first, Reports[Index].first);
	}
}

TEST(ZMCoACDBackend, TorusGivesSeveralPiecesRepeatably)
{
	FRequestHolder Holder(ZMTestMeshes::MakeTorus(2.0, 0.5, 16, 8));
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	const FZMCollisionResult First = RunCoACD(Holder, false);
	ASSERT_TRUE(First.Error.IsEmpty()) << *First.Error;
	// One convex would fill the torus's hole, so a single piece cannot be a fair answer.
	EXPECT_GE(First.Shapes.Num(), 3);
	EXPECT_LE(First.Shapes.Num(), Holder.Settings.MaxHulls);
	ExpectPiecesInsideBounds(First, Holder.Mesh);
	// Runs the same request again: equal hashes show that the solver's output does not change
	// between runs.
	const FZMCollisionResult Second = RunCoACD(Holder, false);
	EXPECT_EQ(Second.SolverOutputHash, First.SolverOutputHash);
	EXPECT_EQ(Second.Shapes.Num(), First.Shapes.Num());
}

TEST(ZMCoACDBackend, TwoShellsSendTheDisconnectedNoticeToNotes)
{
	FZMMeshData Mesh = ZMTestMeshes::MakeBox(FVector(0, 0, 0), FVector(1, 1, 1));
	// The second box starts at x = 3 and the first ends at x = 1, so the shells share no vertex
	// and each should give one hull.
	ZMTestMeshes::AppendMesh(Mesh, ZMTestMeshes::MakeBox(FVector(3, 0, 0), FVector(4, 1, 1)));
	FRequestHolder Holder(MoveTemp(Mesh));
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	const FZMCollisionResult Result = RunCoACD(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.Shapes.Num(), 2);
	ASSERT_EQ(Result.Notes.Num(), 1);
	// The notice is information rather than a problem, so it belongs in Notes and Warnings stays
	// empty.
	EXPECT_TRUE(Result.Notes[0].StartsWith(TEXT("Disconnected closed components are decomposed independently")));
	EXPECT_TRUE(Result.Warnings.IsEmpty());
}

TEST(ZMCoACDBackend, CancelledTokenReturnsTheCancelledResultWithoutSolving)
{
	FRequestHolder Holder(ZMTestMeshes::MakeUnitCube());
	Holder.Cancel.Cancel();
	const FZMCollisionResult Result = RunCoACD(Holder);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, "Collision generation was cancelled or exceeded its time budget.");
	// Zero threads and an empty progress list show that the run ended before the engine's first
	// report, "Validating input".
	EXPECT_EQ(Result.SolverThreads, 0);
	EXPECT_EQ(Result.SolverThreadsUsed, 0);
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Holder.Progress.Reports.empty());
}

// Meshes the record can hold but the engine refuses: each reaches Error with the engine's text.
TEST(ZMCoACDBackend, BadMeshesReachTheEnginesRefusal)
{
	struct FCase
	{
		const char* Label;
		FZMMeshData Mesh;
		const char* Error;
	};
	FZMMeshData NaNCube = ZMTestMeshes::MakeUnitCube();
	NaNCube.Vertices[3].Y = std::numeric_limits<double>::quiet_NaN();
	FZMMeshData OutOfRange = ZMTestMeshes::MakeUnitCube();
	// Vertices.Num() is the first index past the end, so this tests the exact upper limit of the
	// range check.
	OutOfRange.Triangles[5].Z = OutOfRange.Vertices.Num();
	FZMMeshData Negative = ZMTestMeshes::MakeUnitCube();
	Negative.Triangles[0].X = -1;
	FZMMeshData NoTriangles = ZMTestMeshes::MakeUnitCube();
	// The vertices stay, so this case differs from the fully empty mesh and has to be refused for
	// its missing triangles.
	NoTriangles.Triangles.Reset();
	// A box without its last face: closed enough to measure, not a 2-manifold.
	FZMMeshData OpenBox = ZMTestMeshes::MakeBox(FVector(0, 0, 0), FVector(1, 2, 3));
	// A box has 12 triangles, two to a face, so 10 remain.
	OpenBox.Triangles.SetNum(OpenBox.Triangles.Num() - 2);
	FCase Cases[] = {
		{"empty", FZMMeshData(), "Expected a non-empty closed triangle mesh with 32-bit indices."},
		{"no triangles", MoveTemp(NoTriangles), "Expected a non-empty closed triangle mesh with 32-bit indices."},
		{"NaN", MoveTemp(NaNCube), "Mesh contains a non-finite vertex."},
		{"index past the end", MoveTemp(OutOfRange), "Mesh contains an out-of-range triangle index."},
		{"negative index", MoveTemp(Negative), "Mesh contains an out-of-range triangle index."},
		{"open box", MoveTemp(OpenBox), "The mesh is not a 2-manifold!"},
	};
	for (FCase& Case : Cases)
	{
		// Moving the mesh out leaves Case.Mesh spent, which is why the loop takes a non-const
		// reference; the label and the expected error stay usable.
		FRequestHolder Holder(MoveTemp(Case.Mesh));
		const FZMCollisionResult Result = RunCoACD(Holder);
		EXPECT_STREQ(*Result.Error, Case.Error) << Case.Label;
		EXPECT_TRUE(Result.Shapes.IsEmpty()) << Case.Label;
		// The expected flag is derived from the expected text, so it is true for the open box
		// alone. The driver retries on "Native" by this flag, so the other refusals must not set
		// it.
		EXPECT_EQ(Result.bSourceNotManifold, FString(Case.Error).Contains(TEXT("2-manifold"))) << Case.Label;
		EXPECT_FALSE(Result.bCancelled) << Case.Label;
		EXPECT_EQ(Result.SolverOutputHash, 0u) << Case.Label;
	}
}
