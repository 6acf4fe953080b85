// The decomposition driver: early ends, progress, the order of texts, backend choice and
// fallbacks, the closing of open sources, post-processing, thin paint and cancellation.

#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionDriver.h"
#include "Decomposition/ZMSolidCheck.h"
#include "Decomposition/ZMPaintCoverageDetail.h"
#include "HAL/PlatformTime.h"
#include "QA/ZMShapeQuery.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <limits>

using ZMPipelineTestKit::FRecordingProgress;
using ZMPipelineTestKit::FScopedBackend;
using ZMPipelineTestKit::FScriptedBackend;
using ZMPipelineTestKit::MakeConvex;

namespace
{
	using FReports = std::vector<std::pair<double, FString>>;

	const FName CoACDId(TEXT("CoACD"));
	const FName NativeId(TEXT("Native"));

	TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> MakeScripted(FName Id)
	{
		return MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(Id);
	}

	FZMShape BoxConvex(const FVector& Min, const FVector& Max)
	{
		return MakeConvex(ZMTestMeshes::MakeBox(Min, Max).Vertices);
	}

	/** A run that fills a budget of 4 on the 1 m box centred on the origin: one box per quarter. */
	FZMCollisionResult BoxQuarters()
	{
		FZMCollisionResult Quarters;
		for (const double X : {-50.0, 0.0})
		{
			for (const double Y : {-50.0, 0.0})
			{
				Quarters.Shapes.Add(BoxConvex(FVector(X, Y, -50), FVector(X + 50, Y + 50, 50)));
			}
		}
		return Quarters;
	}

	/** The 1 m box [-50, 50]^3 as three slabs across X. */
	FZMCollisionResult BoxThirds()
	{
		FZMCollisionResult Thirds;
		for (int32 Index = 0; Index < 3; ++Index)
		{
			Thirds.Shapes.Add(BoxConvex(FVector(-50.0 + 100.0 * Index / 3.0, -50, -50), FVector(-50.0 + 100.0 * (Index + 1) / 3.0, 50, 50)));
		}
		return Thirds;
	}

	/** The 1 m box with a flag on its top edge at y = 50 and, for two, another on its top edge at y = -50. */
	FZMMeshData BoxWithFlags(int32 Count)
	{
		FZMMeshData Mesh = ZMTestMeshes::MakeBoxWithThinPart("flag");
		if (Count >= 2)
		{
			const int32 Second = Mesh.Vertices.Add(FVector(50, -50, 150));
			Mesh.Vertices.Add(FVector(-50, -50, 150));
			ZMTestMeshes::AddQuad(Mesh, 4, 5, Second, Second + 1);
		}
		return Mesh;
	}

	/** A row of Count unit cubes three apart along X. */
	TArray<FZMShape> CubeRow(int32 Count)
	{
		TArray<FZMShape> Shapes;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Shapes.Add(BoxConvex(FVector(3.0 * Index, 0, 0), FVector(3.0 * Index + 1, 1, 1)));
		}
		return Shapes;
	}

	FZMCollisionResult Generate(const FZMMeshData& Mesh, const FZMDecompositionSettings& Settings, FRecordingProgress* Progress = nullptr,
		TArrayView<const int32> Selection = TArrayView<const int32>())
	{
		const FZMProgressFunction Unbound;
		return FZMDecomposition::Generate(Mesh, Selection, Settings, FZMCancelToken(), Progress ? Progress->Function : Unbound);
	}

	bool HasReport(const FReports& Reports, const TCHAR* Stage)
	{
		for (const auto& Report : Reports)
		{
			if (Report.second.Equals(Stage))
			{
				return true;
			}
		}
		return false;
	}

	/** The box with its -Z and -Y faces left out: its rim is not planar, so the clean-up cannot cap it. */
	FZMMeshData OpenBoxWithoutTwoFaces(double Size)
	{
		FZMMeshData Box = ZMTestMeshes::MakeBox(FVector(0), FVector(Size));
		Box.Triangles.RemoveAt(0, 2);
		Box.Triangles.RemoveAt(2, 2);
		return Box;
	}

	/** A 10 m room of single sheets, in 1 m cells, whose only opening is a door 1 m wide and 2 m high in its front wall (y = 0). */
	FZMMeshData RoomWithADoor()
	{
		constexpr int32 Cells = 10;
		FZMMeshData Room = ZMTestMeshes::MakeSubdividedBox(FVector(0), FVector(1000.0), Cells);
		// The front wall's quads run up a column, column by column along x; each is two triangles.
		const int32 Front = ZMTestMeshes::FaceTriangles({2}, Cells)[0];
		const int32 DoorColumn = 4;
		Room.Triangles.RemoveAt(Front + 2 * DoorColumn * Cells, 4);
		return Room;
	}

	/** The room with a door, and a fin standing 1 m up on the floor's first edge. */
	FZMMeshData RoomWithADoorAndAFin()
	{
		FZMMeshData Room = RoomWithADoor();
		const FIntVector Floor = Room.Triangles[0];
		const int32 Apex = Room.Vertices.Add(0.5 * (Room.Vertices[Floor.X] + Room.Vertices[Floor.Y]) + FVector(0, 0, 100.0));
		Room.Triangles.Add(FIntVector(Floor.X, Floor.Y, Apex));
		return Room;
	}

	/** A subdivided 10 cm box with one of its 2 x 32 x 32 top triangles left out: a hole small enough to close. */
	FZMMeshData BoxWithSmallHole()
	{
		FZMMeshData Box = ZMTestMeshes::MakeSubdividedBox(FVector(0), FVector(10), 32);
		Box.Triangles.RemoveAt(ZMTestMeshes::FaceTriangles({1}, 32)[100]);
		return Box;
	}

	/** A closed cube whose far top corner is pushed through the bottom face: one connected, self-intersecting surface. */
	FZMMeshData DentedThroughCube()
	{
		FZMMeshData Cube = ZMTestMeshes::MakeBox(FVector(0), FVector(10));
		Cube.Vertices[7] = FVector(7, 7, -5);
		return Cube;
	}

	/** The runtime's default request: the default settings with "PrimitiveFirst". */
	FZMDecompositionSettings RuntimeDefault()
	{
		FZMDecompositionSettings Settings;
		Settings.BackendName = FName(TEXT("PrimitiveFirst"));
		return Settings;
	}

	/** How far the farthest of the points lies outside every shape (0 when each is inside one). */
	double FarthestOutside(const TArray<FVector>& Points, const TArray<FZMShape>& Shapes)
	{
		TArray<FZMShapeQuery> Queries;
		Queries.SetNum(Shapes.Num());
		for (int32 Index = 0; Index < Shapes.Num(); ++Index)
		{
			FString Error;
			Queries[Index].Build(Shapes[Index], Error);
		}
		double Farthest = 0.0;
		for (const FVector& P : Points)
		{
			double Nearest = std::numeric_limits<double>::max();
			for (const FZMShapeQuery& Query : Queries)
			{
				Nearest = FMath::Min(Nearest, Query.SignedDistance(P));
			}
			Farthest = FMath::Max(Farthest, Nearest);
		}
		return Farthest;
	}

	void ExpectEveryPaintedTriangleCovered(const FZMMeshData& Mesh, TConstArrayView<int32> Painted, const TArray<FZMShape>& Shapes, double Tolerance)
	{
		ZMPaintCoverageDetail::FElements Elements(Shapes, Tolerance);
		for (const int32 Triangle : Painted)
		{
			EXPECT_TRUE(Elements.Covers(Mesh, Mesh.Triangles[Triangle])) << "painted triangle " << Triangle;
		}
	}
}

namespace
{
	/** A 10 cm box and, above it, a small open sheet that encloses nothing. */
	FZMMeshData BoxAndSheetAbove()
	{
		FZMMeshData Mesh = ZMTestMeshes::MakeBox(FVector(0), FVector(10));
		ZMTestMeshes::AppendMesh(Mesh, ZMTestMeshes::Translated(ZMTestMeshes::MakeOpenSheet(2.0, 2), FVector(4, 4, 20)));
		return Mesh;
	}

	TArray<int32> EveryTriangle(const FZMMeshData& Mesh)
	{
		TArray<int32> All;
		for (int32 Triangle = 0; Triangle < Mesh.Triangles.Num(); ++Triangle)
		{
			All.Add(Triangle);
		}
		return All;
	}

	/** A backend's answer for that box: one convex around it. */
	FZMCollisionResult WholeBoxAnswer()
	{
		FZMCollisionResult Whole;
		Whole.Shapes = {BoxConvex(FVector(0), FVector(10))};
		return Whole;
	}

	/** A backend's answer for that box: its two halves. */
	FZMCollisionResult BoxHalvesAnswer()
	{
		FZMCollisionResult Halves;
		Halves.Shapes = {BoxConvex(FVector(0), FVector(5, 10, 10)), BoxConvex(FVector(5, 0, 0), FVector(10))};
		return Halves;
	}
}

TEST(ZMDecompositionDriver, EarlyEndsCarryTheirMessageAndReportNothing)
{
	FZMMeshData NaNMesh = ZMTestMeshes::MakeUnitCube();
	NaNMesh.Vertices[3].Y = std::numeric_limits<double>::quiet_NaN();
	FZMMeshData BadIndex = ZMTestMeshes::MakeUnitCube();
	BadIndex.Triangles[5].Z = 8;
	FZMDecompositionSettings Invalid;
	Invalid.MaxHulls = 0;
	FZMDecompositionSettings Unknown;
	Unknown.BackendName = FName(TEXT("Nope"));
	FZMDecompositionSettings Raw;
	Raw.bPreprocess = false;
	const int32 OutOfRange[] = {0, 12};

	struct FCase
	{
		const char* Label;
		FZMMeshData Mesh;
		FZMDecompositionSettings Settings;
		TArrayView<const int32> Selection;
		bool bCancelFirst;
		const char* Error;
	};
	const FCase Cases[] = {
		{"cancelled first, even with invalid settings", ZMTestMeshes::MakeUnitCube(), Invalid, {}, true, "Collision generation was cancelled or exceeded its time budget."},
		{"invalid settings", ZMTestMeshes::MakeUnitCube(), Invalid, {}, false, "Invalid decomposition settings."},
		{"unknown backend", ZMTestMeshes::MakeUnitCube(), Unknown, {}, false, "Decomposition backend 'Nope' is unavailable."},
		{"empty mesh", FZMMeshData(), FZMDecompositionSettings(), {}, false, "Mesh has no vertices or triangles."},
		{"empty mesh, raw", FZMMeshData(), Raw, {}, false, "Mesh has no vertices or triangles."},
		{"NaN vertex", NaNMesh, FZMDecompositionSettings(), {}, false, "Mesh contains a non-finite vertex."},
		{"index out of range", BadIndex, FZMDecompositionSettings(), {}, false, "Mesh contains invalid or repeated triangle vertex indices."},
		{"index out of range, raw", BadIndex, Raw, {}, false, "Mesh contains invalid or repeated triangle vertex indices."},
		{"selection out of range", ZMTestMeshes::MakeUnitCube(), FZMDecompositionSettings(), OutOfRange, false, "Triangle selection contains an invalid index."},
	};
	for (const FCase& Case : Cases)
	{
		FRecordingProgress Progress;
		FZMCancelToken Token;
		if (Case.bCancelFirst)
		{
			Token.Cancel();
		}
		const FZMCollisionResult Result = FZMDecomposition::Generate(Case.Mesh, Case.Selection, Case.Settings, Token, Progress.Function);
		EXPECT_STREQ(*Result.Error, Case.Error) << Case.Label;
		EXPECT_EQ(Result.bCancelled, Case.bCancelFirst) << Case.Label;
		EXPECT_TRUE(Result.Shapes.IsEmpty()) << Case.Label;
		EXPECT_TRUE(Progress.Reports.empty()) << Case.Label;
		EXPECT_EQ(Result.SolveSeconds, 0.0) << Case.Label;
		EXPECT_TRUE(Result.BackendUsed.IsNone()) << Case.Label;
	}
}

TEST(ZMDecompositionDriver, MillionTriangleMeshWithOneBadIndexIsRefused)
{
	FZMMeshData Soup;
	Soup.Vertices.Reserve(3 * 1000000);
	Soup.Triangles.Reserve(1000000);
	for (int32 Index = 0; Index < 1000000; ++Index)
	{
		const double X = Index;
		Soup.Vertices.Add(FVector(X, 0, 0));
		Soup.Vertices.Add(FVector(X + 0.5, 1, 0));
		Soup.Vertices.Add(FVector(X, 0, 1));
		Soup.Triangles.Add(FIntVector(3 * Index, 3 * Index + 1, 3 * Index + 2));
	}
	Soup.Triangles.Last().Z = -1;
	const FZMCollisionResult Result = Generate(Soup, FZMDecompositionSettings());
	EXPECT_STREQ(*Result.Error, "Mesh contains invalid or repeated triangle vertex indices.");
}

TEST(ZMDecompositionDriver, ProgressOfAWholeRunAndTheTimeItTook)
{
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(CoACDId);
	Scripted->ProgressScript = {{0.0, TEXT("Validating input")}, {0.45, TEXT("Searching cutting planes")}, {0.9, TEXT("Complete")}};
	Scripted->Answer.Shapes = CubeRow(2);
	const FScopedBackend Scope(Scripted);

	// Every report moves the clock on by a quarter second; the last comes after the time is taken.
	FScopedManualPlatformClock Clock;
	FReports Reports;
	const FZMProgressFunction Progress = [&](double Fraction, const FString& Stage)
	{
		Reports.emplace_back(Fraction, Stage);
		Clock.Advance(0.25);
	};
	const FZMCollisionResult Result = FZMDecomposition::Generate(ZMTestMeshes::MakeUnitCube(), {}, FZMDecompositionSettings(), FZMCancelToken(), Progress);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	const FReports Expected = {{0.0, TEXT("Preparing collision")}, {0.0, TEXT("Validating input")}, {0.45, TEXT("Searching cutting planes")},
		{0.9, TEXT("Complete")}, {1.0, TEXT("Collision ready")}};
	EXPECT_EQ(Reports, Expected);
	EXPECT_EQ(Result.SolveSeconds, 1.0);
	EXPECT_EQ(Result.BackendUsed, CoACDId);
	ASSERT_EQ(Result.Shapes.Num(), 2);
	EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Hull_001");
	EXPECT_STREQ(*Result.Shapes[1].Name.ToString(), "Hull_002");
	EXPECT_EQ(Result.Shapes[1].HullId, FGuid(0, 0, 0, 2));
	// The prepared mesh is what the backend saw, with the request's own settings.
	EXPECT_EQ(Scripted->LastSettings.MaxHulls, 32);
}

TEST(ZMDecompositionDriver, TextsComeInTheirOrder)
{
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(CoACDId);
	// The row's first cube and one more cover the source, so thin-paint coverage adds nothing.
	Scripted->Answer.Shapes = CubeRow(33);
	Scripted->Answer.Shapes.Add(BoxConvex(FVector(1, 1, 0), FVector(2, 2, 1)));
	Scripted->Answer.Warnings = {TEXT("From the backend.")};
	Scripted->Answer.Notes = {TEXT("A backend note.")};
	const FScopedBackend Scope(Scripted);

	// Turbo names "Vantok"; the clean-up cannot repair the edge the cubes share, so the driver closes them first.
	FZMDecompositionSettings Settings = FZMDecomposition::Preset(EZMQualityPreset::Turbo);
	Settings.MaxHulls = 64;
	const FZMCollisionResult Result = Generate(ZMTestMeshes::MakeCubesSharingAnEdge(1.0), Settings);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.BackendUsed, CoACDId);
	ASSERT_EQ(Result.Warnings.Num(), 3);
	EXPECT_STREQ(*Result.Warnings[0], "From the backend.");
	EXPECT_STREQ(*Result.Warnings[1], "Vantok is unavailable. CoACD CPU was used for this request.");
	EXPECT_STREQ(*Result.Warnings[2], "34 collision elements exceed the warning threshold of 32. Consider a lower hull budget or merging.");
	ASSERT_EQ(Result.Notes.Num(), 2);
	EXPECT_STREQ(*Result.Notes[0], "A backend note.");
	EXPECT_STREQ(*Result.Notes[1], "Closed the mesh's open edges before decomposing it.");
}

TEST(ZMDecompositionDriver, VantokFallsBackToTheRealCoACD)
{
	FRecordingProgress Progress;
	const FZMCollisionResult Result = Generate(ZMTestMeshes::MakeBox(FVector(0), FVector(20, 10, 5)), FZMDecomposition::Preset(EZMQualityPreset::Turbo), &Progress);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.BackendUsed, CoACDId);
	EXPECT_EQ(Result.Shapes.Num(), 1);
	ASSERT_FALSE(Result.Warnings.IsEmpty());
	EXPECT_STREQ(*Result.Warnings.Last(), "Vantok is unavailable. CoACD CPU was used for this request.");
	EXPECT_GE(Result.SolverThreads, 1);
	EXPECT_GT(Result.SolveSeconds, 0.0);
	ASSERT_FALSE(Progress.Reports.empty());
	EXPECT_EQ(Progress.Reports.back(), std::make_pair(1.0, FString(TEXT("Collision ready"))));
}

TEST(ZMDecompositionDriver, ProtectionRunsNativeWithANote)
{
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> CoACD = MakeScripted(CoACDId);
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Native = MakeScripted(NativeId);
	Native->Answer.Shapes = CubeRow(1);
	const FScopedBackend CoACDScope(CoACD);
	const FScopedBackend NativeScope(Native);

	FZMDecompositionSettings Settings;
	Settings.bProtectNegativeSpace = true;
	const FZMCollisionResult Substituted = Generate(ZMTestMeshes::MakeUnitCube(), Settings);
	ASSERT_TRUE(Substituted.Error.IsEmpty()) << *Substituted.Error;
	EXPECT_EQ(Substituted.BackendUsed, NativeId);
	ASSERT_EQ(Substituted.Notes.Num(), 1);
	EXPECT_STREQ(*Substituted.Notes[0], "Native Unreal was used to protect sampled navigation space.");
	EXPECT_TRUE(Substituted.Warnings.IsEmpty());
	EXPECT_EQ(CoACD->Calls.load(), 0);

	Settings.BackendName = NativeId;
	const FZMCollisionResult Asked = Generate(ZMTestMeshes::MakeUnitCube(), Settings);
	EXPECT_TRUE(Asked.Notes.IsEmpty());
	EXPECT_EQ(Asked.BackendUsed, NativeId);
}

TEST(ZMDecompositionDriver, NotManifoldFailureIsRetriedOnNative)
{
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> CoACD = MakeScripted(CoACDId);
	CoACD->Answer.Error = TEXT("The mesh is not a 2-manifold!");
	CoACD->Answer.bSourceNotManifold = true;
	CoACD->Answer.Warnings = {TEXT("From CoACD.")};
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Native = MakeScripted(NativeId);
	Native->Answer.Shapes = CubeRow(1);
	Native->Answer.Warnings = {TEXT("From Native.")};
	const FScopedBackend CoACDScope(CoACD);
	const FScopedBackend NativeScope(Native);

	const FZMCollisionResult Rescued = Generate(ZMTestMeshes::MakeUnitCube(), FZMDecompositionSettings());
	ASSERT_TRUE(Rescued.Error.IsEmpty()) << *Rescued.Error;
	EXPECT_EQ(Rescued.BackendUsed, NativeId);
	ASSERT_EQ(Rescued.Warnings.Num(), 2);
	EXPECT_STREQ(*Rescued.Warnings[0], "CoACD could not decompose this mesh (The mesh is not a 2-manifold!), so Native Unreal was used.");
	EXPECT_STREQ(*Rescued.Warnings[1], "From Native.");

	// When Native fails too, the first failure stands as it was.
	Native->Answer = FZMCollisionResult();
	Native->Answer.Error = TEXT("Native failed.");
	FRecordingProgress Progress;
	const FZMCollisionResult Failed = Generate(ZMTestMeshes::MakeUnitCube(), FZMDecompositionSettings(), &Progress);
	EXPECT_STREQ(*Failed.Error, "The mesh is not a 2-manifold!");
	ASSERT_EQ(Failed.Warnings.Num(), 1);
	EXPECT_STREQ(*Failed.Warnings[0], "From CoACD.");
	EXPECT_EQ(Failed.BackendUsed, CoACDId);
	EXPECT_EQ(Progress.Reports.back(), std::make_pair(1.0, FString(TEXT("Collision generation stopped"))));

	// A cancelled fallback ends at once with the cancelled result.
	Native->Answer = ZMDecomposition::MakeCancelledResult();
	FRecordingProgress CancelledProgress;
	const FZMCollisionResult Cancelled = Generate(ZMTestMeshes::MakeUnitCube(), FZMDecompositionSettings(), &CancelledProgress);
	EXPECT_TRUE(Cancelled.bCancelled);
	EXPECT_TRUE(Cancelled.Warnings.IsEmpty());
	EXPECT_EQ(Cancelled.SolveSeconds, 0.0);
	EXPECT_FALSE(HasReport(CancelledProgress.Reports, TEXT("Collision generation stopped")));

	// Without the marker, or with "Native" chosen, there is no fallback.
	const int32 NativeCalls = Native->Calls.load();
	CoACD->Answer.bSourceNotManifold = false;
	EXPECT_STREQ(*Generate(ZMTestMeshes::MakeUnitCube(), FZMDecompositionSettings()).Error, "The mesh is not a 2-manifold!");
	EXPECT_EQ(Native->Calls.load(), NativeCalls);
	Native->Answer = CoACD->Answer;
	Native->Answer.bSourceNotManifold = true;
	FZMDecompositionSettings NativeSettings;
	NativeSettings.BackendName = NativeId;
	Generate(ZMTestMeshes::MakeUnitCube(), NativeSettings);
	EXPECT_EQ(Native->Calls.load(), NativeCalls + 1);
}

TEST(ZMDecompositionDriver, SelfIntersectingClosedMeshComesBackFromNative)
{
	// "PrimitiveFirst" hands the solid to CoACD as a residual; the refusal must reach the driver's fallback too.
	for (const TCHAR* Chosen : {TEXT("CoACD"), TEXT("PrimitiveFirst")})
	{
		FZMDecompositionSettings Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
		Settings.BackendName = FName(Chosen);
		const FZMCollisionResult Result = Generate(DentedThroughCube(), Settings);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Chosen << ": " << *Result.Error;
		EXPECT_EQ(Result.BackendUsed, NativeId) << Chosen;
		EXPECT_FALSE(Result.Shapes.IsEmpty()) << Chosen;
		ASSERT_FALSE(Result.Warnings.IsEmpty()) << Chosen;
		EXPECT_EQ(Result.Warnings[0], FString::Printf(TEXT("%s could not decompose this mesh (The mesh is not a 2-manifold!), so Native Unreal was used."), Chosen));
	}
}

TEST(ZMDecompositionDriver, OpenSourcesAreClosedOnlyWhereTheClosureKeepsToThem)
{
	FZMMeshData Mushroom;
	ASSERT_TRUE(ZMTestMeshes::ReadOff(ZMTestMeshes::SampleMeshPath("mushroom.off"), Mushroom));
	ZMTestMeshes::ScaleToLargestSide(Mushroom, 200.0);
	auto WithoutOneFace = [](double Side)
	{
		FZMMeshData Box = ZMTestMeshes::MakeBox(FVector(0), FVector(Side));
		Box.Triangles.RemoveAt(0, 2);
		return Box;
	};
	const TCHAR* const Closed = TEXT("Closed the mesh's open edges before decomposing it.");
	struct FCase
	{
		const char* Label;
		FZMMeshData Mesh;
		bool bClosedByTheDriver;
		// Empty when the closure keeps to the source; else the start of the open road's reason.
		const TCHAR* OpenRoad;
	};
	// Planar rims are capped by the clean-up; the driver closes what it cannot cap. A closure that
	// fills open space (a missing wall, an open top, the mushroom's hollow stem) is not used.
	const FCase Cases[] = {
		{"box without two faces", OpenBoxWithoutTwoFaces(10.0), true, TEXT("closing the mesh's open edges would fill open space more than 0.5 cm from")},
		{"mushroom", Mushroom, false, TEXT("capping the mesh's open edges would fill open space more than")},
		{"box without one face", WithoutOneFace(20.0), false, TEXT("capping the mesh's open edges would fill open space more than 1.0 cm from")},
		// Its open side is too narrow for the smallest free sphere a request keeps (5 cm, with a
		// 0.25 cm margin), so its cap stands.
		{"10 cm box without one face", WithoutOneFace(10.0), false, nullptr},
		// 5.2 cm from its rim: narrow enough only with the spheres' margin.
		{"10.4 cm box without one face", WithoutOneFace(10.4), false, nullptr},
		{"box with a small hole", BoxWithSmallHole(), false, nullptr},
		{"cubes sharing an edge", ZMTestMeshes::MakeCubesSharingAnEdge(10.0), true, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		FRecordingProgress Progress;
		const FZMCollisionResult Result = Generate(Case.Mesh, FZMDecomposition::Preset(EZMQualityPreset::Draft), &Progress);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Label << ": " << *Result.Error;
		EXPECT_FALSE(Result.Shapes.IsEmpty()) << Case.Label;
		EXPECT_EQ(HasReport(Progress.Reports, TEXT("Closing the painted surface")), Case.bClosedByTheDriver) << Case.Label;
		EXPECT_EQ(Progress.Reports.back(), std::make_pair(1.0, FString(TEXT("Collision ready")))) << Case.Label;
		if (Case.OpenRoad == nullptr)
		{
			EXPECT_EQ(Result.BackendUsed, CoACDId) << Case.Label;
			EXPECT_EQ(Result.Notes.Contains(Closed), Case.bClosedByTheDriver) << Case.Label;
			continue;
		}
		EXPECT_EQ(Result.BackendUsed, NativeId) << Case.Label;
		EXPECT_FALSE(Result.Notes.Contains(Closed)) << Case.Label;
		ASSERT_FALSE(Result.Warnings.IsEmpty()) << Case.Label;
		EXPECT_TRUE(Result.Warnings[0].StartsWith(FString(TEXT("CoACD was not used: ")) + Case.OpenRoad)) << Case.Label << ": " << *Result.Warnings[0];
		EXPECT_TRUE(Result.Warnings[0].EndsWith(TEXT(" cm from its surface, so Native Unreal decomposed the open mesh."))) << *Result.Warnings[0];
	}
}

TEST(ZMDecompositionDriver, OpenSpaceOfAShelterOrABinStaysOpen)
{
	struct FCase
	{
		const char* Label;
		FZMMeshData Mesh;
		FVector Inside;
		// Where a wedge across a corner between two sheets would reach: a quarter of the side in.
		TArray<FVector> Corners;
		// The fallback warning, which names the step that would have filled the open space.
		const char* Warning;
	};
	// A quarter of the side from two of the room's walls, floor or ceiling.
	const TArray<FVector> RoomCorners = {FVector(250, 250, 500), FVector(750, 500, 250), FVector(500, 750, 750)};
	const FCase Cases[] = {
		{"shelter", ZMTestMeshes::MakeShelter(1000.0), FVector(500.0), {FVector(250, 500, 250), FVector(250, 750, 500), FVector(750, 750, 500), FVector(500, 750, 250)},
			"PrimitiveFirst was not used: closing the mesh's open edges would fill open space more than 25.0 cm from its surface, so Native Unreal decomposed the open mesh."},
		{"bin", ZMTestMeshes::MakeOpenBin(100.0), FVector(50.0), {FVector(25, 25, 50), FVector(25, 50, 25), FVector(75, 75, 50), FVector(50, 75, 25)},
			"PrimitiveFirst was not used: capping the mesh's open edges would fill open space more than 2.5 cm from its surface, so Native Unreal decomposed the open mesh."},
		// Its door is a tenth of the wall and no wider than the hull's triangles, so only the door's own
		// rim tells "Native" that the room's hull spans open space.
		{"room with a door", RoomWithADoor(), FVector(500.0), RoomCorners,
			"PrimitiveFirst was not used: capping the mesh's open edges would fill open space more than 25.0 cm from its surface, so Native Unreal decomposed the open mesh."},
		// A fin on an edge of the floor gives that edge three triangles, which the clean-up cannot
		// repair, so the driver closes the room; what that solid fills is judged before it is thinned.
		{"room with a door and a fin", RoomWithADoorAndAFin(), FVector(500.0), RoomCorners,
			"PrimitiveFirst was not used: closing the mesh's open edges would fill open space more than 25.0 cm from its surface, so Native Unreal decomposed the open mesh."},
		// Touching slabs: the clean-up refuses their shared edges and the marching's cell is thicker
		// than a slab, so only one convex around the room could be fitted, and it would fill it.
		{"slab shelter", ZMTestMeshes::MakeSlabShelter(1000.0, 10.0, 300.0), FVector(500.0, 500.0, 150.0), {},
			"PrimitiveFirst was not used: fitting one convex around the mesh would fill open space more than 25.0 cm from its surface, so Native Unreal decomposed the open mesh."},
	};
	for (const FCase& Case : Cases)
	{
		const FZMCollisionResult Result = Generate(Case.Mesh, RuntimeDefault());
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Label << ": " << *Result.Error;
		EXPECT_EQ(Result.BackendUsed, NativeId) << Case.Label;
		EXPECT_TRUE(Result.Notes.FilterByPredicate([](const FString& Note)
									{ return Note.StartsWith(TEXT("Closed")); })
						.IsEmpty())
			<< Case.Label;
		ASSERT_FALSE(Result.Warnings.IsEmpty()) << Case.Label;
		EXPECT_STREQ(*Result.Warnings[0], Case.Warning) << Case.Label;
		EXPECT_GT(FarthestOutside({Case.Inside}, Result.Shapes), 0.0) << Case.Label << ": its inside is filled";
		for (const FVector& Corner : Case.Corners)
		{
			// Each is a quarter of the side from its two sheets; a thin shape per sheet leaves most of that open.
			EXPECT_GT(FarthestOutside({Corner}, Result.Shapes), 0.2 * Case.Inside.X) << Case.Label << ": a wedge fills (" << Corner.X << ", " << Corner.Y << ", " << Corner.Z << ")";
		}
		EXPECT_LT(FarthestOutside(ZMTestMeshes::SampleTriangles(Case.Mesh, Case.Inside.X / 20.0), Result.Shapes), 0.01 * Case.Inside.X) << Case.Label;
	}

	// A request that runs "Native" anyway, asked for or for protection, is told the same.
	FZMDecompositionSettings OnNative = RuntimeDefault();
	OnNative.BackendName = NativeId;
	FZMDecompositionSettings Protected = RuntimeDefault();
	Protected.bProtectNegativeSpace = true;
	for (const FZMDecompositionSettings& Settings : {OnNative, Protected})
	{
		const FZMCollisionResult Bin = Generate(ZMTestMeshes::MakeOpenBin(100.0), Settings);
		ASSERT_TRUE(Bin.Error.IsEmpty()) << *Bin.Error;
		ASSERT_FALSE(Bin.Warnings.IsEmpty());
		EXPECT_STREQ(*Bin.Warnings[0], "Native Unreal decomposed the open mesh: capping the mesh's open edges would fill open space more than 2.5 cm from its surface.");
		EXPECT_GT(FarthestOutside({FVector(50.0)}, Bin.Shapes), 0.0) << "its inside is filled";
	}

	// A ledge on the edge of floor and back wall gives that edge three triangles, which the clean-up
	// cannot repair: the ledge gets corners of its own, so "Native" still takes the shelter open.
	FZMMeshData Ledge = ZMTestMeshes::MakeShelter(1000.0);
	const int32 Far = Ledge.Vertices.Add(FVector(1000, 1500, 0));
	Ledge.Vertices.Add(FVector(0, 1500, 0));
	ZMTestMeshes::AddQuad(Ledge, 2, 3, Far, Far + 1);
	const FZMCollisionResult Opened = Generate(Ledge, RuntimeDefault());
	ASSERT_TRUE(Opened.Error.IsEmpty()) << *Opened.Error;
	EXPECT_EQ(Opened.BackendUsed, NativeId);
	ASSERT_FALSE(Opened.Warnings.IsEmpty());
	EXPECT_STREQ(*Opened.Warnings[0], "PrimitiveFirst was not used: closing the mesh's open edges would fill open space more than 37.5 cm from its surface, so Native Unreal decomposed the open mesh.");
	EXPECT_GT(FarthestOutside({FVector(500.0)}, Opened.Shapes), 0.0) << "its inside is filled";
	EXPECT_LT(FarthestOutside(ZMTestMeshes::SampleTriangles(Ledge, 25.0), Opened.Shapes), 5.0);

	// When "Native" cannot decompose the open mesh, the closure stands, and the result says what it fills.
	FZMCollisionResult Refused;
	Refused.Error = TEXT("Native decomposition requires manifold triangle connectivity.");
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Native = MakeScripted(NativeId);
	Native->Answer = Refused;
	const FScopedBackend NativeScope(Native);
	const FZMCollisionResult Filled = Generate(Ledge, RuntimeDefault());
	ASSERT_TRUE(Filled.Error.IsEmpty()) << *Filled.Error;
	EXPECT_EQ(Native->Calls.load(), 1);
	EXPECT_EQ(Filled.BackendUsed, RuntimeDefault().BackendName);
	EXPECT_TRUE(Filled.Notes.Contains(TEXT("Closed the mesh's open edges before decomposing it.")));
	EXPECT_TRUE(Filled.Warnings.Contains(TEXT("The closed mesh fills open space more than 37.5 cm from the mesh's surface, beyond what its concavity allows: "
											  "Native Unreal could not decompose the mesh open.")));
}

TEST(ZMDecompositionDriver, AnOpeningTheOpenShapesFillAnywayKeepsTheClosedMeshsResult)
{
	// A 1 m box with one 10 cm hole in its top: capping the hole fills space far from the surface,
	// but "Native" on the open box fills the whole box anyway, so the capped box goes to the chosen
	// backend and stays one box, with nothing to warn about. (The open bin and the shelter above,
	// whose open shapes leave their inside free, stay open.)
	FZMMeshData Holed = ZMTestMeshes::MakeSubdividedBox(FVector(0), FVector(100), 10);
	const int32 TopQuad = ZMTestMeshes::FaceTriangles({1}, 10)[2 * 44];
	Holed.Triangles.RemoveAt(TopQuad, 2);
	const FZMCollisionResult Box = Generate(Holed, RuntimeDefault());
	ASSERT_TRUE(Box.Error.IsEmpty()) << *Box.Error;
	EXPECT_EQ(Box.BackendUsed, RuntimeDefault().BackendName);
	ASSERT_EQ(Box.Shapes.Num(), 1);
	EXPECT_EQ(Box.Shapes[0].Type, EZMHullType::Box);
	EXPECT_TRUE(Box.Warnings.IsEmpty()) << *Box.Warnings[0];
}

TEST(ZMDecompositionDriver, FailedRunIsRetriedOnceOnAClosedCopy)
{
	FZMCollisionResult NotManifold;
	NotManifold.Error = TEXT("The mesh is not a 2-manifold!");
	NotManifold.bSourceNotManifold = true;
	FZMCollisionResult Good;
	Good.Shapes = {BoxConvex(FVector(0), FVector(10))};
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> CoACD = MakeScripted(CoACDId);
	CoACD->ProgressScript = {{0.0, TEXT("Validating input")}, {0.9, TEXT("Complete")}};
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Native = MakeScripted(NativeId);
	Native->Answer = NotManifold;
	const FScopedBackend CoACDScope(CoACD);
	const FScopedBackend NativeScope(Native);

	// The clean-up caps the hole, the first run fails anyway, the source has open edges: one retry.
	const FZMMeshData SmallHole = BoxWithSmallHole();
	CoACD->AnswersByCall = {NotManifold, Good};
	FRecordingProgress Progress;
	const FZMCollisionResult Retried = Generate(SmallHole, FZMDecompositionSettings(), &Progress);
	ASSERT_TRUE(Retried.Error.IsEmpty()) << *Retried.Error;
	EXPECT_EQ(CoACD->Calls.load(), 2);
	EXPECT_EQ(Native->Calls.load(), 0);
	EXPECT_EQ(Retried.Notes, TArray<FString>({TEXT("Closed the mesh's open edges before decomposing it.")}));
	// Progress steps back to 0 for the closing and the second run; the closed source is then covered.
	const FReports Expected = {{0.0, TEXT("Preparing collision")}, {0.0, TEXT("Validating input")}, {0.9, TEXT("Complete")},
		{0.0, TEXT("Closing the painted surface")}, {0.0, TEXT("Validating input")}, {0.9, TEXT("Complete")}, {0.95, TEXT("Covering thin paint")},
		{1.0, TEXT("Collision ready")}};
	EXPECT_EQ(Progress.Reports, Expected);

	struct FCase
	{
		const char* Label;
		FZMMeshData Mesh;
		bool bPreprocess;
		int32 CoACDCalls;
	};
	const FCase Cases[] = {
		// The closing's solid is refined and thinned; refused, it is tried with edges on one line
		// moved apart where any are (the thinned one here has none), then unthinned, then as
		// marched, each so again.
		{"both runs fail: no second closing", SmallHole, true, 6},
		{"a closed source is not retried", ZMTestMeshes::MakeUnitCube(), true, 1},
		{"not without the clean-up", SmallHole, false, 1},
	};
	for (const FCase& Case : Cases)
	{
		CoACD->Calls = 0;
		CoACD->AnswersByCall = {NotManifold};
		FZMDecompositionSettings Settings;
		Settings.bPreprocess = Case.bPreprocess;
		const FZMCollisionResult Result = Generate(Case.Mesh, Settings);
		EXPECT_EQ(CoACD->Calls.load(), Case.CoACDCalls) << Case.Label;
		EXPECT_STREQ(*Result.Error, "The mesh is not a 2-manifold!") << Case.Label;
	}
}

TEST(ZMDecompositionDriver, FlatSourceGetsOneFittedConvex)
{
	FScopedManualPlatformClock Clock;
	FReports Reports;
	const FZMProgressFunction Progress = [&](double Fraction, const FString& Stage)
	{
		Reports.emplace_back(Fraction, Stage);
		Clock.Advance(0.5);
	};
	const FZMMeshData Sheet = ZMTestMeshes::MakeOpenSheet(100.0, 4);
	const FZMCollisionResult Result = FZMDecomposition::Generate(Sheet, {}, FZMDecompositionSettings(), FZMCancelToken(), Progress);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.BackendUsed, FName(TEXT("Fit")));
	EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Hull_001");
	EXPECT_TRUE(Result.Warnings.Contains(TEXT("The mesh encloses no volume to split, so Auto fitted one convex.")));
	EXPECT_TRUE(Result.Notes.IsEmpty());
	EXPECT_GT(Result.SolveSeconds, 0.0);
	EXPECT_FALSE(HasReport(Reports, TEXT("Collision ready")));
	EXPECT_FALSE(HasReport(Reports, TEXT("Collision generation stopped")));
}

TEST(ZMDecompositionDriver, FlatPatchStepThicknessProtectionAndCancellation)
{
	struct FCase
	{
		double Size;
		double HalfThickness;
	};
	for (const FCase Case : {FCase{1000.0, 0.5}, FCase{1.0, 0.01}, FCase{40.0, 0.2}})
	{
		const FZMCollisionResult Result = ZMDecompositionDetail::FitPatchAsOneConvex(
			ZMTestMeshes::MakeOpenSheet(Case.Size, 2), FZMDecompositionSettings(), false, false, FZMCancelToken(), FPlatformTime::Seconds());
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		ASSERT_EQ(Result.Shapes.Num(), 1);
		const FBox Bounds(Result.Shapes[0].Vertices.GetData(), Result.Shapes[0].Vertices.Num());
		EXPECT_NEAR(Bounds.Min.Z, -Case.HalfThickness, 1e-9) << Case.Size;
		EXPECT_NEAR(Bounds.Max.Z, Case.HalfThickness, 1e-9) << Case.Size;
		EXPECT_STREQ(*Result.Warnings[0], "The mesh encloses no volume to split, so Auto fitted one convex.");
	}

	const FZMMeshData Patch = ZMTestMeshes::MakeOpenSheet(10.0, 2);
	const FZMCollisionResult Painted = ZMDecompositionDetail::FitPatchAsOneConvex(Patch, FZMDecompositionSettings(), true, false, FZMCancelToken(), FPlatformTime::Seconds());
	ASSERT_EQ(Painted.Warnings.Num(), 1);
	EXPECT_STREQ(*Painted.Warnings[0], "The painted patch encloses no volume to split, so Auto fitted one convex. Paint around the part, or use Grow, to follow its shape.");

	const FZMCollisionResult Protected = ZMDecompositionDetail::FitPatchAsOneConvex(Patch, FZMDecompositionSettings(), false, true, FZMCancelToken(), FPlatformTime::Seconds());
	EXPECT_STREQ(*Protected.Error, "The mesh is flat or encloses no volume, so Auto has nothing to split.");
	EXPECT_TRUE(Protected.Shapes.IsEmpty());

	// Collinear triangles have no normal to thicken along.
	FZMMeshData Line;
	Line.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0), FVector(3, 0, 0)};
	ZMTestMeshes::AddTriangle(Line, 0, 1, 2);
	ZMTestMeshes::AddTriangle(Line, 1, 2, 3);
	const FZMCollisionResult Collinear = ZMDecompositionDetail::FitPatchAsOneConvex(Line, FZMDecompositionSettings(), true, false, FZMCancelToken(), FPlatformTime::Seconds());
	EXPECT_STREQ(*Collinear.Error, "The painted triangles are flat or enclose no volume, so Auto has nothing to split. Paint around the part, or use Grow to select all of it.");

	// A fit that the token stops is a cancellation, not a flat patch.
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	const FZMCollisionResult Stopped = ZMDecompositionDetail::FitPatchAsOneConvex(Patch, FZMDecompositionSettings(), false, false, Cancelled, FPlatformTime::Seconds());
	EXPECT_TRUE(Stopped.bCancelled);
	EXPECT_STREQ(*Stopped.Error, "Collision generation was cancelled or exceeded its time budget.");
	EXPECT_TRUE(Stopped.Warnings.IsEmpty());
}

TEST(ZMDecompositionDriver, DeadlineDuringPostProcessingGivesTheCancelledResult)
{
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(CoACDId);
	Scripted->ProgressScript = {{0.9, TEXT("Complete")}};
	Scripted->Answer.Shapes = CubeRow(3);
	Scripted->Answer.Warnings = {TEXT("From the backend.")};
	const FScopedBackend Scope(Scripted);

	// The clock passes the deadline at the backend's last report, after its last poll.
	FScopedManualPlatformClock Clock;
	FZMCancelToken Token;
	Token.SetTimeBudget(1.0);
	FReports Reports;
	const FZMProgressFunction Progress = [&](double Fraction, const FString& Stage)
	{
		Reports.emplace_back(Fraction, Stage);
		if (Stage.Equals(TEXT("Complete")))
		{
			Clock.Advance(2.0);
		}
	};
	const FZMCollisionResult Result = FZMDecomposition::Generate(ZMTestMeshes::MakeUnitCube(), {}, FZMDecompositionSettings(), Token, Progress);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, "Collision generation was cancelled or exceeded its time budget.");
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_TRUE(Result.BackendUsed.IsNone());
	EXPECT_EQ(Result.SolveSeconds, 2.0);
	EXPECT_EQ(Reports.back(), std::make_pair(1.0, FString(TEXT("Collision generation stopped"))));
}

TEST(ZMDecompositionDriver, BudgetAndNamingAfterPostProcessing)
{
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(CoACDId);
	const FScopedBackend Scope(Scripted);
	FZMDecompositionSettings Settings;
	Settings.MaxHulls = 4;

	Scripted->Answer.Shapes = CubeRow(5);
	FRecordingProgress Progress;
	const FZMCollisionResult Over = Generate(ZMTestMeshes::MakeUnitCube(), Settings, &Progress);
	EXPECT_STREQ(*Over.Error, "Backend exceeded the requested hull budget; no collision was applied.");
	EXPECT_TRUE(Over.Shapes.IsEmpty());
	EXPECT_EQ(Over.BackendUsed, CoACDId);
	EXPECT_EQ(Progress.Reports.back(), std::make_pair(1.0, FString(TEXT("Collision generation stopped"))));

	Scripted->Answer.Shapes = CubeRow(3);
	Scripted->Answer.Shapes[1].Name = FName(TEXT("Keep"));
	Scripted->Answer.Shapes[2].HullId = FGuid(1, 2, 3, 4);
	const FZMCollisionResult Named = Generate(ZMTestMeshes::MakeUnitCube(), Settings);
	ASSERT_EQ(Named.Shapes.Num(), 3);
	EXPECT_STREQ(*Named.Shapes[0].Name.ToString(), "Hull_001");
	EXPECT_STREQ(*Named.Shapes[1].Name.ToString(), "Keep");
	EXPECT_STREQ(*Named.Shapes[2].Name.ToString(), "Hull_003");
	EXPECT_EQ(Named.Shapes[1].HullId, FGuid(0, 0, 0, 2));
	EXPECT_EQ(Named.Shapes[2].HullId, FGuid(1, 2, 3, 4));
}

TEST(ZMDecompositionDriver, PaintedSelectionIsCoveredEverywhere)
{
	// The top and one side of a subdivided box: an open, bent patch the clean-up cannot cap.
	constexpr int32 Cells = 4;
	const FZMMeshData Box = ZMTestMeshes::MakeSubdividedBox(FVector(0), FVector(100, 60, 40), Cells);
	const TArray<int32> Painted = ZMTestMeshes::FaceTriangles({1, 3}, Cells);
	FRecordingProgress Progress;
	const FZMCollisionResult Result = Generate(Box, FZMDecomposition::Preset(EZMQualityPreset::Draft), &Progress, Painted);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_FALSE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Result.Notes.Contains(TEXT("Closed the open edges of the painted selection.")));
	EXPECT_TRUE(HasReport(Progress.Reports, TEXT("Covering thin paint")));
	EXPECT_EQ(Progress.Reports.back(), std::make_pair(1.0, FString(TEXT("Collision ready"))));
	for (const FString& Warning : Result.Warnings)
	{
		EXPECT_FALSE(Warning.Contains(TEXT("painted triangles have no collision"))) << *Warning;
	}
	ExpectEveryPaintedTriangleCovered(Box, Painted, Result.Shapes, 0.5);
	for (int32 Index = 0; Index < Result.Shapes.Num(); ++Index)
	{
		EXPECT_FALSE(Result.Shapes[Index].Name.IsNone());
		EXPECT_TRUE(Result.Shapes[Index].HullId.IsValid());
	}
}

TEST(ZMDecompositionDriver, WholeRunIsDeterministicAcrossThreadCounts)
{
	const FZMMeshData Torus = ZMTestMeshes::MakeTorus(20.0, 5.0, 20, 10);
	const FZMDecompositionSettings Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	auto Fingerprint = [&](int32 Threads)
	{
		const ZMPipelineTestKit::FScopedConsoleValue Cap(TEXT("zm.CoACD.MaxThreads"), Threads);
		const FZMCollisionResult Result = Generate(Torus, Settings);
		EXPECT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		FString Names;
		for (const FZMShape& Shape : Result.Shapes)
		{
			Names += Shape.Name.ToString() + TEXT(" ");
		}
		return std::make_tuple(FZMCollisionResult::HashShapes(Result.Shapes), Names, Result.Warnings, Result.Notes, Result.SolverOutputHash);
	};
	const auto One = Fingerprint(1);
	EXPECT_GT(std::get<1>(One).Len(), 0);
	EXPECT_EQ(One, Fingerprint(8));
	EXPECT_EQ(One, Fingerprint(1));
}

TEST(ZMDecompositionDriver, WalkableCheckRejectsDegenerateAndIntrudingShapes)
{
	// A raw floor: walkable clearance stands above it, up to the clearance height.
	FZMMeshData Floor;
	Floor.Vertices = {FVector(0, 0, 0), FVector(300, 0, 0), FVector(300, 300, 0), FVector(0, 300, 0)};
	ZMTestMeshes::AddQuad(Floor, 0, 1, 2, 3);
	FZMDecompositionSettings Settings;
	Settings.bPreprocess = false;
	Settings.bProtectWalkableClearance = true;

	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Native = MakeScripted(NativeId);
	const FScopedBackend Scope(Native);
	auto Away = [](int32 Index)
	{ return BoxConvex(FVector(1000.0 + 10.0 * Index, 0, 0), FVector(1005.0 + 10.0 * Index, 5, 5)); };
	const FZMShape Intruding = BoxConvex(FVector(0, 0, 50), FVector(300, 300, 70));
	const FZMShape Flat = MakeConvex({FVector(1000, 100, 0), FVector(1010, 100, 0), FVector(1000, 110, 0), FVector(1010, 110, 0)});

	Native->Answer.Shapes = {Away(0), Away(1), Intruding, Away(3), Away(4)};
	const FZMCollisionResult Intrudes = Generate(Floor, Settings);
	EXPECT_TRUE(Intrudes.Error.StartsWith(TEXT("1 of 5 convex elements from Native intrude into sampled walkable clearance. Collision intrudes "))) << *Intrudes.Error;
	EXPECT_TRUE(Intrudes.Shapes.IsEmpty());
	EXPECT_EQ(Intrudes.Notes, TArray<FString>({TEXT("Native Unreal was used to protect sampled navigation space.")}));

	// A degenerate shape outranks an intruding one.
	Native->Answer.Shapes = {Away(0), Flat, Intruding, Flat};
	const FZMCollisionResult Degenerate = Generate(Floor, Settings);
	EXPECT_TRUE(Degenerate.Error.StartsWith(TEXT("2 of 4 convex elements from Native are degenerate (flat, collinear or non-finite) and cannot be used as collision. "))) << *Degenerate.Error;
	EXPECT_TRUE(Degenerate.Shapes.IsEmpty());

	Native->Answer.Shapes = {Away(0), Away(1)};
	const FZMCollisionResult Clear = Generate(Floor, Settings);
	EXPECT_TRUE(Clear.Error.IsEmpty()) << *Clear.Error;
	EXPECT_EQ(Clear.Shapes.Num(), 2);

	// Walkable settings out of range end before any backend runs.
	const int32 Calls = Native->Calls.load();
	Settings.WalkableMaxSamples = 10;
	FRecordingProgress Progress;
	const FZMCollisionResult Invalid = Generate(Floor, Settings, &Progress);
	EXPECT_STREQ(*Invalid.Error, "Invalid walkable-clearance settings.");
	EXPECT_FALSE(Invalid.bCancelled);
	EXPECT_TRUE(Progress.Reports.empty());
	EXPECT_EQ(Native->Calls.load(), Calls);
}

TEST(ZMDecompositionDriver, ThinPaintIsCoveredWithinTheBudget)
{
	// A painted box and, above it, a small painted sheet that encloses nothing. The clean-up cannot
	// cap the sheet's rim (its collinear corners), so the driver closes the selection first.
	const FZMMeshData Mesh = BoxAndSheetAbove();
	const TArray<int32> Painted = EveryTriangle(Mesh);
	FZMCollisionResult Whole = WholeBoxAnswer();
	Whole.SolverOutputHash = 11;
	FZMCollisionResult Halves = BoxHalvesAnswer();
	Halves.SolverOutputHash = 22;
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(CoACDId);
	const FScopedBackend Scope(Scripted);

	// Room in the budget: the sheet gets a thin element of its own, named after the others.
	Scripted->AnswersByCall = {Whole};
	FZMDecompositionSettings Settings;
	const FZMCollisionResult Covered = Generate(Mesh, Settings, nullptr, Painted);
	ASSERT_TRUE(Covered.Error.IsEmpty()) << *Covered.Error;
	ASSERT_EQ(Covered.Shapes.Num(), 2);
	const FString Closed = TEXT("Closed the open edges of the painted selection.");
	const FString Added = TEXT("Added 1 thin collision elements for paint too thin to be solid.");
	EXPECT_EQ(Covered.Notes, TArray<FString>({Closed, Added}));
	EXPECT_TRUE(Covered.Warnings.IsEmpty());
	EXPECT_STREQ(*Covered.Shapes[1].Name.ToString(), "Hull_002");
	EXPECT_EQ(Covered.Shapes[1].HullId, FGuid(0, 0, 0, 2));
	ExpectEveryPaintedTriangleCovered(Mesh, Painted, Covered.Shapes, 0.01);
	EXPECT_EQ(Scripted->Calls.load(), 1);

	// A full budget with room to spare after a smaller run: the backend runs again with one hull fewer.
	Scripted->Calls = 0;
	Scripted->SettingsByCall.clear();
	Scripted->AnswersByCall = {Halves, Whole};
	Settings.MaxHulls = 2;
	const FZMCollisionResult Redone = Generate(Mesh, Settings, nullptr, Painted);
	ASSERT_TRUE(Redone.Error.IsEmpty()) << *Redone.Error;
	ASSERT_EQ(Scripted->SettingsByCall.size(), 2u);
	EXPECT_EQ(Scripted->SettingsByCall[1].MaxHulls, 1);
	EXPECT_EQ(Redone.Shapes.Num(), 2);
	EXPECT_EQ(Redone.SolverOutputHash, 11u);
	EXPECT_EQ(Redone.Notes, TArray<FString>({Closed, Added}));
	EXPECT_TRUE(Redone.Warnings.IsEmpty());

	// No room at all: the paint stays uncovered and the warning says why.
	Scripted->AnswersByCall = {Whole};
	Settings.MaxHulls = 1;
	const FZMCollisionResult Full = Generate(Mesh, Settings, nullptr, Painted);
	ASSERT_TRUE(Full.Error.IsEmpty()) << *Full.Error;
	EXPECT_EQ(Full.Shapes.Num(), 1);
	EXPECT_EQ(Full.Notes, TArray<FString>({Closed}));
	ASSERT_EQ(Full.Warnings.Num(), 1);
	EXPECT_TRUE(Full.Warnings[0].EndsWith(TEXT(" painted triangles have no collision. Raise Max Hulls, or paint fewer separate thin spots."))) << *Full.Warnings[0];
}

TEST(ZMDecompositionDriver, ThinPaintIsNeverRedecomposedUnderProtection)
{
	// The painted box and sheet of the test above with a full budget of 2: without protection the
	// backend runs again with one hull fewer; with either protection it runs once and the sheet's
	// element is skipped for the budget.
	const FZMMeshData Mesh = BoxAndSheetAbove();
	const TArray<int32> Painted = EveryTriangle(Mesh);
	const FZMCollisionResult Whole = WholeBoxAnswer();
	const FZMCollisionResult Halves = BoxHalvesAnswer();
	struct FCase
	{
		const char* Name;
		bool bNegativeSpace;
		bool bWalkable;
		int32 Runs;
	};
	const FCase Cases[] = {
		{"unprotected", false, false, 2},
		{"negative space protected", true, false, 1},
		{"walkable clearance protected", false, true, 1},
	};
	for (const FCase& Case : Cases)
	{
		// Protection runs "Native", so the scripted backend stands in for both.
		const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> CoACD = MakeScripted(CoACDId);
		const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Native = MakeScripted(NativeId);
		const FScopedBackend CoACDScope(CoACD);
		const FScopedBackend NativeScope(Native);
		CoACD->AnswersByCall = {Halves, Whole};
		Native->AnswersByCall = {Halves, Whole};
		FZMDecompositionSettings Settings;
		Settings.MaxHulls = 2;
		Settings.bProtectNegativeSpace = Case.bNegativeSpace;
		Settings.bProtectWalkableClearance = Case.bWalkable;
		const FZMCollisionResult Result = Generate(Mesh, Settings, nullptr, Painted);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Name << ": " << *Result.Error;
		EXPECT_EQ(CoACD->Calls.load() + Native->Calls.load(), Case.Runs) << Case.Name;
		EXPECT_EQ(Result.Shapes.Num(), 2) << Case.Name;
		const bool bSkippedWarning = Result.Warnings.ContainsByPredicate(
			[](const FString& Warning)
			{ return Warning.EndsWith(TEXT("Raise Max Hulls, or paint fewer separate thin spots.")); });
		EXPECT_EQ(bSkippedWarning, Case.Runs == 1) << Case.Name;
	}
}

TEST(ZMDecompositionDriver, ThinPartsOfAWholeMeshThatWasClosedKeepTheirCollision)
{
	// The closing's solid leaves out what encloses no volume; the whole mesh is then covered as a
	// selection of every triangle would be.
	for (const char* Part : {"sign", "flag", "fin"})
	{
		const FZMMeshData Mesh = ZMTestMeshes::MakeBoxWithThinPart(Part);
		TArray<int32> Thin;
		for (int32 Triangle = 12; Triangle < Mesh.Triangles.Num(); ++Triangle)
		{
			Thin.Add(Triangle);
		}
		FRecordingProgress Progress;
		const FZMCollisionResult Result = Generate(Mesh, RuntimeDefault(), &Progress);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Part << ": " << *Result.Error;
		EXPECT_TRUE(Result.Notes.Contains(TEXT("Closed the mesh's open edges before decomposing it."))) << Part;
		EXPECT_TRUE(HasReport(Progress.Reports, TEXT("Covering thin paint"))) << Part;
		EXPECT_LT(FarthestOutside(ZMTestMeshes::SampleTriangles(Mesh, 5.0, Thin), Result.Shapes), 1.0) << Part;
		EXPECT_LT(FarthestOutside(ZMTestMeshes::SampleTriangles(Mesh, 5.0), Result.Shapes), 1.0) << Part;
		EXPECT_TRUE(Result.Warnings.IsEmpty()) << Part << ": " << *Result.Warnings[0];
		for (int32 Index = 0; Index < Result.Shapes.Num(); ++Index)
		{
			EXPECT_FALSE(Result.Shapes[Index].Name.IsNone()) << Part;
		}
	}
}

TEST(ZMDecompositionDriver, AWholeMeshIsDecomposedAgainForItsThinPartsOnlyWhenTheBudgetAllows)
{
	// The 1 m box with a flag, which takes two thin elements: the driver closes it and leaves one
	// hull of the budget of 4 for what its solid left out; the first run fills the other three and
	// half the flag gets no element. A second run with room for both follows when what is left of
	// the time budget allows 1.5 times the first run (each takes 2.5 s on the manual clock here);
	// otherwise the first run's shapes stay and the warning says what has no collision, as they do
	// when a second run overruns anyway: it stops on a deadline of its own, short of the request's.
	// A painted selection keeps the one rule it has.
	const FZMMeshData Mesh = BoxWithFlags(1);
	const FZMCollisionResult Thirds = BoxThirds();
	FZMCollisionResult Whole;
	Whole.Shapes = {BoxConvex(FVector(-50), FVector(50))};
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(RuntimeDefault().BackendName);
	const FScopedBackend Scope(Scripted);
	FScopedManualPlatformClock Clock;
	int32 Call = 0;
	double SecondSeconds = 2.5;
	// A run that would take longer than its token allows stops on its deadline.
	Scripted->DuringCallUntil = [&Clock, &Call, &SecondSeconds](const FZMCancelToken& Token)
	{ Clock.Advance(FMath::Min(Call++ == 0 ? 2.5 : SecondSeconds, Token.GetRemainingSeconds())); };
	FZMDecompositionSettings Settings = RuntimeDefault();
	Settings.MaxHulls = 4;
	const FString Closed = TEXT("Closed the mesh's open edges before decomposing it.");

	struct FCase
	{
		const char* Name;
		double Budget;
		bool bPainted;
		int32 Runs;
		// How long the second run takes; one that overruns the budget leaves the first run's shapes.
		double SecondSeconds = 2.5;
	};
	// 6.5 s leaves 4 s after the first run, more than 1.5 x 2.5 s; 6 s leaves 3.5 s, less.
	const FCase Cases[] = {{"no budget", 0.0, false, 2}, {"20 s", 20.0, false, 2}, {"6.5 s", 6.5, false, 2}, {"6 s", 6.0, false, 1}, {"5 s", 5.0, false, 1},
		{"6.5 s, the second run overruns", 6.5, false, 2, 4.5}, {"5 s, painted", 5.0, true, 2}};
	for (const FCase& Case : Cases)
	{
		Scripted->Calls = 0;
		Call = 0;
		SecondSeconds = Case.SecondSeconds;
		Scripted->AnswersByCall = {Thirds, Whole};
		FZMCancelToken Cancel;
		Cancel.SetTimeBudget(Case.Budget);
		const TArray<int32> Painted = Case.bPainted ? EveryTriangle(Mesh) : TArray<int32>();
		const FZMCollisionResult Result = FZMDecomposition::Generate(Mesh, Painted, Settings, Cancel, FZMProgressFunction());
		EXPECT_EQ(Scripted->Calls.load(), Case.Runs) << Case.Name;
		if (Case.bPainted)
		{
			// Its second run ends on the deadline.
			EXPECT_TRUE(Result.bCancelled) << Case.Name;
			continue;
		}
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Name << ": " << *Result.Error;
		if (Case.Runs == 2 && Case.SecondSeconds == 2.5)
		{
			ASSERT_GE(Result.Shapes.Num(), 2) << Case.Name;
			const FString Added = FString::Printf(TEXT("Added %d thin collision elements for parts of the mesh too thin to be solid."), Result.Shapes.Num() - 1);
			EXPECT_EQ(Result.Notes, TArray<FString>({Closed, Added})) << Case.Name;
			EXPECT_TRUE(Result.Warnings.IsEmpty()) << Case.Name << ": " << *Result.Warnings[0];
		}
		else
		{
			// The three slabs and the half of the flag that got the hull left for it.
			EXPECT_EQ(Result.Shapes.Num(), 4) << Case.Name;
			EXPECT_EQ(Result.Notes, TArray<FString>({Closed, TEXT("Added 1 thin collision elements for parts of the mesh too thin to be solid.")})) << Case.Name;
			ASSERT_EQ(Result.Warnings.Num(), 1) << Case.Name;
			EXPECT_TRUE(Result.Warnings[0].EndsWith(TEXT(" triangles of the mesh have no collision. Raise Max Hulls, or give the mesh fewer separate thin parts.")))
				<< *Result.Warnings[0];
		}
	}
}

TEST(ZMDecompositionDriver, AWholeMeshLeavesOneHullForWhatItsSolidLeftOutAndRunsOnce)
{
	// The 1 m box with a fin on its top edge, through a backend that fills whatever budget it is
	// given. The fin is thinner than the closing's cell, so the first run is asked for one hull less
	// and the fin gets it: one run, not a second one that makes the room afterwards. A closed box without a flag, and
	// a painted selection, are asked for the whole budget.
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(RuntimeDefault().BackendName);
	const FScopedBackend Scope(Scripted);
	Scripted->AnswerForHulls = [](int32 MaxHulls)
	{
		FZMCollisionResult Whole;
		Whole.Shapes = {BoxConvex(FVector(-50), FVector(50))};
		return MaxHulls >= 4 ? BoxQuarters() : (MaxHulls == 3 ? BoxThirds() : Whole);
	};
	FZMDecompositionSettings Settings = RuntimeDefault();
	Settings.MaxHulls = 4;
	const FString Closed = TEXT("Closed the mesh's open edges before decomposing it.");

	Scripted->Calls = 0;
	Scripted->SettingsByCall.clear();
	FZMMeshData Finned = ZMTestMeshes::MakeBox(FVector(-50), FVector(50));
	ZMTestMeshes::AddTriangle(Finned, 6, 7, Finned.Vertices.Add(FVector(0, 50, 70)));
	const FZMCollisionResult Fin = Generate(Finned, Settings);
	ASSERT_TRUE(Fin.Error.IsEmpty()) << *Fin.Error;
	EXPECT_EQ(Scripted->Calls.load(), 1);
	ASSERT_FALSE(Scripted->SettingsByCall.empty());
	EXPECT_EQ(Scripted->SettingsByCall[0].MaxHulls, 3);
	EXPECT_EQ(Fin.Shapes.Num(), 4);
	EXPECT_EQ(Fin.Notes, TArray<FString>({Closed, TEXT("Added 1 thin collision elements for parts of the mesh too thin to be solid.")}));
	EXPECT_TRUE(Fin.Warnings.IsEmpty()) << *Fin.Warnings[0];

	// Two cubes sharing an edge: the driver closes them and its solid leaves nothing out. A budget
	// of one hull has none to spare.
	struct FCase
	{
		const char* Label;
		FZMMeshData Mesh;
		bool bPainted;
		int32 MaxHulls = 4;
	};
	const FCase Cases[] = {{"cubes sharing an edge", ZMTestMeshes::MakeCubesSharingAnEdge(100.0), false}, {"painted flag", BoxWithFlags(1), true},
		{"fin, one hull", Finned, false, 1}};
	for (const FCase& Case : Cases)
	{
		Scripted->Calls = 0;
		Scripted->SettingsByCall.clear();
		FZMDecompositionSettings CaseSettings = Settings;
		CaseSettings.MaxHulls = Case.MaxHulls;
		const FZMCollisionResult Result = Generate(Case.Mesh, CaseSettings, nullptr, Case.bPainted ? EveryTriangle(Case.Mesh) : TArray<int32>());
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Label << ": " << *Result.Error;
		EXPECT_EQ(Result.Notes.Contains(Closed), !Case.bPainted) << Case.Label;
		ASSERT_FALSE(Scripted->SettingsByCall.empty()) << Case.Label;
		EXPECT_EQ(Scripted->SettingsByCall[0].MaxHulls, Case.MaxHulls) << Case.Label;
	}
}

TEST(ZMDecompositionDriver, AWholeMeshWithMoreThinPartsThanHalfItsBudgetIsDecomposedAgainWithRoomForHalf)
{
	// The 1 m box with three flags: the first run fills the budget of 4 (a whole mesh's, 3 with the
	// hull it leaves for what its solid left out) and the flags need more than half of it. A painted
	// selection keeps its rule and runs once; a whole mesh runs again with room for two elements and
	// keeps that run, which leaves fewer triangles without collision.
	FZMMeshData Mesh = BoxWithFlags(2);
	const int32 Third = Mesh.Vertices.Add(FVector(50, 50, -150));
	Mesh.Vertices.Add(FVector(50, -50, -150));
	ZMTestMeshes::AddQuad(Mesh, 1, 3, Third, Third + 1);
	const FZMCollisionResult Quarters = BoxQuarters();
	FZMCollisionResult Whole;
	Whole.Shapes = {BoxConvex(FVector(-50), FVector(50))};
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(RuntimeDefault().BackendName);
	const FScopedBackend Scope(Scripted);
	FZMDecompositionSettings Settings = RuntimeDefault();
	Settings.MaxHulls = 4;
	int32 PaintedUncovered = 0;
	for (const bool bPainted : {true, false})
	{
		Scripted->Calls = 0;
		Scripted->AnswersByCall = {bPainted ? Quarters : BoxThirds(), Whole};
		Scripted->SettingsByCall.clear();
		const FZMCollisionResult Result = Generate(Mesh, Settings, nullptr, bPainted ? EveryTriangle(Mesh) : TArray<int32>());
		ASSERT_TRUE(Result.Error.IsEmpty()) << bPainted << ": " << *Result.Error;
		ASSERT_EQ(Scripted->Calls.load(), bPainted ? 1 : 2) << bPainted;
		ASSERT_EQ(Result.Shapes.Num(), 4) << bPainted;
		ASSERT_EQ(Result.Warnings.Num(), 1) << bPainted;
		const FString Tail = bPainted ? TEXT(" painted triangles have no collision. Raise Max Hulls, or paint fewer separate thin spots.")
									  : TEXT(" triangles of the mesh have no collision. Raise Max Hulls, or give the mesh fewer separate thin parts.");
		ASSERT_TRUE(Result.Warnings[0].EndsWith(Tail)) << *Result.Warnings[0];
		const int32 Uncovered = FCString::Atoi(*Result.Warnings[0]);
		if (bPainted)
		{
			EXPECT_EQ(FBox(Result.Shapes[0].Vertices), FBox(Quarters.Shapes[0].Vertices));
			PaintedUncovered = Uncovered;
			continue;
		}
		EXPECT_EQ(Scripted->SettingsByCall.back().MaxHulls, 2);
		EXPECT_EQ(FBox(Result.Shapes[0].Vertices).GetExtent(), FVector(50.0));
		EXPECT_GE(Uncovered, 1);
		EXPECT_LT(Uncovered, PaintedUncovered);
	}
}

TEST(ZMDecompositionDriver, ABackendThatRefusesTheClosingsSolidGetsItMovedApartThenUnthinnedThenMarched)
{
	// The thinned solid and the refined one it came from are only closer copies of the marched
	// solid: a backend that refuses one as not a 2-manifold gets it again with edges on one line
	// moved apart, then the next, and the request keeps its backend instead of falling back to "Native".
	FZMCollisionResult NotManifold;
	NotManifold.Error = TEXT("The mesh is not a 2-manifold!");
	NotManifold.bSourceNotManifold = true;
	FZMCollisionResult Good;
	Good.Shapes = {BoxConvex(FVector(0), FVector(200, 200, 100))};
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> CoACD = MakeScripted(CoACDId);
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Native = MakeScripted(NativeId);
	const FScopedBackend CoACDScope(CoACD);
	const FScopedBackend NativeScope(Native);
	const FZMMeshData Mesh = ZMTestMeshes::MakeCubesSharingAnEdge(100.0);
	FZMDecompositionSettings Settings;
	Settings.BackendName = CoACDId;

	CoACD->AnswersByCall = {Good};
	ASSERT_TRUE(Generate(Mesh, Settings).Error.IsEmpty());
	const FZMMeshData Thinned = CoACD->LastMesh;
	// The solid's chamfers hold edges on one line.
	ASSERT_FALSE(ZMSolidCheck::FindCollinearEdgePairs(Thinned).IsEmpty());

	enum class EGiven
	{
		ThinnedMovedApart,
		Unthinned,
		UnthinnedMovedApart,
		Marched,
	};
	FZMMeshData Unthinned;
	for (const EGiven Given : {EGiven::ThinnedMovedApart, EGiven::Unthinned, EGiven::UnthinnedMovedApart, EGiven::Marched})
	{
		const int32 Refusals = int32(Given) + 1;
		CoACD->Calls = 0;
		CoACD->AnswersByCall.assign(Refusals, NotManifold);
		CoACD->AnswersByCall.push_back(Good);
		const FZMCollisionResult Result = Generate(Mesh, Settings);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Refusals << ": " << *Result.Error;
		EXPECT_EQ(CoACD->Calls.load(), Refusals + 1) << Refusals;
		EXPECT_EQ(Native->Calls.load(), 0) << Refusals;
		EXPECT_EQ(Result.BackendUsed, CoACDId) << Refusals;
		const FZMMeshData& Last = CoACD->LastMesh;
		const auto ExpectMovedApart = [&Last, Refusals](const FZMMeshData& Before)
		{
			ASSERT_EQ(Last.Triangles, Before.Triangles) << Refusals;
			EXPECT_NE(Last.Vertices, Before.Vertices) << Refusals;
			EXPECT_TRUE(ZMSolidCheck::FindCollinearEdgePairs(Last).IsEmpty()) << Refusals;
		};
		switch (Given)
		{
		case EGiven::ThinnedMovedApart:
			ExpectMovedApart(Thinned);
			break;
		case EGiven::Unthinned:
			Unthinned = Last;
			EXPECT_GT(Unthinned.Triangles.Num(), Thinned.Triangles.Num());
			ASSERT_FALSE(ZMSolidCheck::FindCollinearEdgePairs(Unthinned).IsEmpty());
			// Thinning keeps the refined surface within a quarter of what the solid of a 200 cm mesh
			// may keep from it (1 cm).
			EXPECT_LE(ZMTestMeshes::FarthestFrom(ZMTestMeshes::SampleTriangles(Unthinned, 1.0), Thinned), 0.25);
			break;
		case EGiven::UnthinnedMovedApart:
			ExpectMovedApart(Unthinned);
			break;
		case EGiven::Marched:
			EXPECT_LT(Last.Triangles.Num(), Unthinned.Triangles.Num());
			EXPECT_NE(Last.Triangles, Thinned.Triangles);
			break;
		}
		for (const FString& Warning : Result.Warnings)
		{
			EXPECT_FALSE(Warning.Contains(TEXT("2-manifold"))) << Refusals << ": " << *Warning;
		}
	}
}

TEST(ZMDecompositionDriver, AClosedIcosahedronWithAFinKeepsTheRuntimeBackend)
{
	// An icosahedron 2 m across with one fin on an edge: the driver closes it, and the engine reads
	// two edges of the closing's solid on one line as crossing. Moved apart, the solid is accepted.
	FZMMeshData Mesh = ZMTestMeshes::MakeIcosphere(100.0, 0);
	const FIntVector First = Mesh.Triangles[0];
	const FVector A = Mesh.Vertices[First.X];
	const FVector B = Mesh.Vertices[First.Y];
	const FVector Normal = FVector::CrossProduct(B - A, Mesh.Vertices[First.Z] - A).GetSafeNormal();
	Mesh.Triangles.Add(FIntVector(First.Y, First.X, Mesh.Vertices.Add(0.5 * (A + B) + 20.0 * Normal)));
	const FZMCollisionResult Result = Generate(Mesh, RuntimeDefault());
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.BackendUsed, RuntimeDefault().BackendName);
	EXPECT_TRUE(Result.Notes.Contains(TEXT("Closed the mesh's open edges before decomposing it.")));
	EXPECT_TRUE(Result.Warnings.IsEmpty()) << *Result.Warnings[0];
	EXPECT_LT(FarthestOutside(ZMTestMeshes::SampleTriangles(Mesh, 2.0), Result.Shapes), 2.0);
}

TEST(ZMDecompositionDriver, TheSolidThatReplacesAClosedWholeMeshKeepsToItsEdgesAndCorners)
{
	// The clean-up cannot repair the edge the cubes share, so the driver closes them and hands the
	// backend the closing's solid; its surface and the cubes' lie within 1 cm or 1 % of the largest
	// side of each other, edges and corners included.
	for (const double Size : {100.0, 1000.0})
	{
		const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(RuntimeDefault().BackendName);
		Scripted->Answer.Shapes = {BoxConvex(FVector(0), FVector(2 * Size))};
		const FScopedBackend Scope(Scripted);
		const FZMMeshData Mesh = ZMTestMeshes::MakeCubesSharingAnEdge(Size);
		const FZMCollisionResult Result = Generate(Mesh, RuntimeDefault());
		ASSERT_TRUE(Result.Error.IsEmpty()) << Size << ": " << *Result.Error;
		ASSERT_TRUE(Result.Notes.Contains(TEXT("Closed the mesh's open edges before decomposing it."))) << Size;
		const FZMMeshData& Solid = Scripted->LastMesh;
		const double Aim = FMath::Max(1.0, 0.01 * 2.0 * Size);
		EXPECT_LT(ZMTestMeshes::FarthestFrom(ZMTestMeshes::SampleTriangles(Mesh, Size / 100.0), Solid), Aim) << Size;
		EXPECT_LT(ZMTestMeshes::FarthestFrom(ZMTestMeshes::SampleTriangles(Solid, Size / 100.0), Mesh), Aim) << Size;
	}
}

TEST(ZMDecompositionDriver, AClosedWholeMeshsCoverageTakesSurfaceWithinItsSolidsToleranceAsCovered)
{
	// Two cubes sharing an edge, which the driver closes; the backend's two boxes lie 0.2 % of the
	// side inside them. The closing's solid may keep 0.5 % of the largest side from the surface, so
	// this is covered at building size as at prop size: nothing grows and nothing is added.
	for (const double Size : {100.0, 500.0})
	{
		const double Inset = 0.002 * Size;
		const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeScripted(RuntimeDefault().BackendName);
		Scripted->Answer.Shapes = {BoxConvex(FVector(Inset), FVector(Size - Inset)),
			BoxConvex(FVector(Size + Inset, Size + Inset, Inset), FVector(2 * Size - Inset, 2 * Size - Inset, Size - Inset))};
		const FScopedBackend Scope(Scripted);
		FRecordingProgress Progress;
		const FZMCollisionResult Result = Generate(ZMTestMeshes::MakeCubesSharingAnEdge(Size), RuntimeDefault(), &Progress);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Size << ": " << *Result.Error;
		ASSERT_TRUE(HasReport(Progress.Reports, TEXT("Covering thin paint"))) << Size;
		EXPECT_EQ(Result.Notes, TArray<FString>({TEXT("Closed the mesh's open edges before decomposing it.")})) << Size;
		EXPECT_TRUE(Result.Warnings.IsEmpty()) << Size << ": " << *Result.Warnings[0];
		ASSERT_EQ(Result.Shapes.Num(), 2) << Size;
		for (int32 Index = 0; Index < 2; ++Index)
		{
			const FBox Got(Result.Shapes[Index].Vertices);
			const FBox Given(Scripted->Answer.Shapes[Index].Vertices);
			EXPECT_LT(FMath::Max((Got.Min - Given.Min).GetAbsMax(), (Got.Max - Given.Max).GetAbsMax()), 1e-6) << Size;
		}
		EXPECT_EQ(Scripted->Calls.load(), 1) << Size;
	}
}

TEST(ZMDecompositionDriver, CubesSharingAnEdgeAreCoveredAtTheirEdgesAndCorners)
{
	// The closing's solid keeps to the cubes' edges and corners, the engine takes it as it is (no
	// fallback for a surface that is not a 2-manifold) and the cover of the closed source keeps the
	// shapes on them, on the runtime's road and on "CoACD" alike.
	FZMDecompositionSettings OnCoACD = RuntimeDefault();
	OnCoACD.BackendName = CoACDId;
	for (const double Size : {100.0, 1000.0})
	{
		const FZMMeshData Mesh = ZMTestMeshes::MakeCubesSharingAnEdge(Size);
		for (const FZMDecompositionSettings& Settings : {RuntimeDefault(), OnCoACD})
		{
			const FZMCollisionResult Result = Generate(Mesh, Settings);
			ASSERT_TRUE(Result.Error.IsEmpty()) << Size << ": " << *Result.Error;
			EXPECT_TRUE(Result.Notes.Contains(TEXT("Closed the mesh's open edges before decomposing it."))) << Size;
			EXPECT_EQ(Result.BackendUsed, Settings.BackendName) << Size;
			for (const FString& Warning : Result.Warnings)
			{
				EXPECT_FALSE(Warning.Contains(TEXT("2-manifold"))) << Size << ": " << *Warning;
			}
			const double Aim = FMath::Max(1.0, 0.01 * 2.0 * Size);
			EXPECT_LT(FarthestOutside(ZMTestMeshes::SampleTriangles(Mesh, Size / 50.0), Result.Shapes), Aim) << Size;
			// Nor does it bulge: every shape's surface keeps to the cubes.
			const ZMPaintMesh::FTrees Source(Mesh);
			for (const FZMShape& Shape : Result.Shapes)
			{
				FZMShapeQuery Query;
				FString Error;
				ASSERT_TRUE(Query.Build(Shape, Error)) << *Error;
				TArray<FVector> Samples;
				Query.SampleSurface(256, Samples, nullptr);
				for (const FVector& P : Samples)
				{
					double DistanceSquared = 0.0;
					Source.Tree().FindNearestTriangle(P, DistanceSquared);
					EXPECT_LT(FMath::Sqrt(DistanceSquared), Aim) << Size;
				}
			}
		}
	}
}

TEST(ZMDecompositionDriver, PiecesFarApartAreNeverJoinedIntoAHullThePlatformCannotCook)
{
	// A closed slab 1.02 cm across and 6.8e-5 of that thick, and 98,600 cm away a piece of its own.
	// One hull around both would be a sliver the platform refuses to cook. A lone triangle out
	// there cannot be fitted on its own either, so that request fails rather than succeed with it.
	FZMDecompositionSettings Settings = FZMDecomposition::Preset(EZMQualityPreset::Balanced);
	Settings.BackendName = NativeId;
	Settings.bPreprocess = true;
	Settings.bPreferPrimitives = true;
	FZMMeshData Triangle;
	Triangle.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 1)};
	ZMTestMeshes::AddTriangle(Triangle, 0, 1, 2);
	struct FCase
	{
		const char* Label;
		FZMMeshData Piece;
		FString Error;
		int32 Shapes;
	};
	const FCase Cases[] = {
		{"triangle", Triangle, TEXT("Convex fitting requires at least four non-coplanar points."), 0},
		{"closed chip", ZMTestMeshes::MakeBox(FVector(0), FVector(0.09)), FString(), 2},
	};
	for (const FCase& Case : Cases)
	{
		const double Size = 1.02;
		FZMMeshData Mesh = ZMTestMeshes::MakeBox(FVector(0), FVector(Size, Size, 6.8e-5 * Size));
		ZMTestMeshes::AppendMesh(Mesh, ZMTestMeshes::Translated(Case.Piece, FVector(98600, 0, 0)));
		const FZMCollisionResult Result = Generate(Mesh, Settings);
		EXPECT_EQ(Result.Error, Case.Error) << Case.Label;
		EXPECT_EQ(Result.Shapes.Num(), Case.Shapes) << Case.Label;
		EXPECT_TRUE(ZMPipelineTestKit::CooksOnThePlatform(Result.Shapes)) << Case.Label;
	}
}
