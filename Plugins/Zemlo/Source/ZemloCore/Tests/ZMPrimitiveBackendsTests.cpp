// The "PrimitiveFirst" and "Primitives" backends, alone and through the driver.

#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMPrimitiveBackends.h"
#include "QA/ZMQuality.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

using ZMPipelineTestKit::FRequestHolder;
using ZMPipelineTestKit::FScopedBackend;
using ZMPipelineTestKit::FScriptedBackend;
using ZMPipelineTestKit::MakeConvex;

namespace
{
	using FReports = std::vector<std::pair<double, FString>>;

	// The id under which the residual solver is looked up. Registering a scripted backend under it
	// puts the script in the place of the real solver for the scope of a test.
	const FName CoACDId(TEXT("CoACD"));

	// Appends the parts in order without welding their vertices, so each part stays a solid of its
	// own even where positions coincide. The order matters, because results follow the solids by
	// their first triangle.
	FZMMeshData Join(std::initializer_list<FZMMeshData> Parts)
	{
		FZMMeshData Mesh;
		for (const FZMMeshData& Part : Parts)
		{
			ZMTestMeshes::AppendMesh(Mesh, Part);
		}
		return Mesh;
	}

	// Calls the generator directly, past the driver, so shapes come back without names or
	// post-processing. Residual solids still go to whatever the registry holds as "CoACD", which
	// is how the scripted backends get in. Without progress the request points to an unbound
	// function, not to null.
	FZMCollisionResult RunPrimitiveFirst(const FRequestHolder& Holder, bool bWithProgress = true)
	{
		return FZMPrimitiveFirstDecomposition::Generate(Holder.Request(bWithProgress));
	}

	// Also bypasses the driver, which is why tests using this helper see no backend name and no
	// "Hull_001" on the shapes.
	FZMCollisionResult RunPrimitives(const FRequestHolder& Holder, bool bWithProgress = true)
	{
		return FZMPrimitiveDecomposition::Generate(Holder.Request(bWithProgress));
	}

	TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> ScriptedCoACD(int32 ShapesPerCall)
	{
		// The caller gets a reference to the same object that it registers, so it can change the
		// answers after registration and read the recorded calls later.
		const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(CoACDId);
		for (int32 Index = 0; Index < ShapesPerCall; ++Index)
		{
			// Unit cubes along the diagonal serve as recognisable convex shapes. The script
			// returns this many whatever hull budget it is asked for, so a test can also make it
			// exceed its share.
			Scripted->Answer.Shapes.Add(MakeConvex(ZMTestMeshes::MakeBox(FVector(Index), FVector(Index + 1)).Vertices));
		}
		return Scripted;
	}

	/** Seven or eight small triangles strewn along X: one shape around all of them fits badly. */
	FZMMeshData StrewnTriangles(int32 Count)
	{
		FZMMeshData Mesh;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const double X = 20.0 * Index;
			// Alternating heights of 0 and 10 keep the triangles off a common line; the fourth,
			// for example, starts at X = 60, Z = 10. Each has three vertices of its own, so no two
			// are connected.
			const double Z = (Index % 2) * 10.0;
			const int32 Base = Mesh.Vertices.Num();
			Mesh.Vertices.Add(FVector(X, 0, Z));
			Mesh.Vertices.Add(FVector(X + 1, 0, Z));
			Mesh.Vertices.Add(FVector(X, 1, Z + 1));
			ZMTestMeshes::AddTriangle(Mesh, Base, Base + 1, Base + 2);
		}
		return Mesh;
	}
}

TEST(ZMPrimitiveBackends, RegistryHoldsAllFourBackends)
{
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	// Other tests register backends of their own; the built-in four come in lexical order among them.
	const TArray<FName> Expected = {FName(TEXT("CoACD")), FName(TEXT("Native")), FName(TEXT("PrimitiveFirst")), FName(TEXT("Primitives"))};
	TArray<FName> BuiltIn = Registry.GetBackendIds(true);
	// Removing the foreign ids keeps the order of the rest, so the comparison below checks the
	// lexical order as well as the presence of the four.
	BuiltIn.RemoveAll([&Expected](const FName& Id)
		{ return !Expected.Contains(Id); });
	EXPECT_EQ(BuiltIn, Expected);
	struct FCase
	{
		const TCHAR* Id;
		const char* Display;
	};
	for (const FCase& Case : {FCase{TEXT("PrimitiveFirst"), "Primitives First, CoACD Residuals"}, FCase{TEXT("Primitives"), "Primitive Decomposition"}})
	{
		const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = Registry.Find(FName(Case.Id));
		ASSERT_TRUE(Backend);
		EXPECT_TRUE(Backend->IsAvailable());
		EXPECT_TRUE(Backend->IsRuntimeSafe());
		const FText Name = Backend->GetDisplayName();
		EXPECT_STREQ(*Name.ToString(), Case.Display);
		// The key of the localised text equals the backend's id. Renaming one without the other
		// would detach the display name from its translations.
		EXPECT_EQ(FTextInspector::GetNamespace(Name).GetValue(), FString(TEXT("Zemlo")));
		EXPECT_EQ(FTextInspector::GetKey(Name).GetValue(), FString(Case.Id));
	}
}

TEST(ZMPrimitiveFirst, CubeIsOneBoxWithoutCoACD)
{
	FRequestHolder Holder(ZMTestMeshes::MakeBox(FVector(0), FVector(40, 20, 10)));
	// CoACD unavailable: a request with no residual solids does not need it.
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Unavailable = MakeShared<FScriptedBackend, ESPMode::ThreadSafe>(CoACDId, false);
	const FScopedBackend Scope(Unavailable);
	// The box has a volume of 40 x 20 x 10 = 8000, and the stand-by solver is marked unavailable.
	// Availability must therefore be asked for only once a residual solid turns up, not at the
	// start.
	const FZMCollisionResult Result = RunPrimitiveFirst(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	EXPECT_NEAR(Result.Shapes[0].Dimensions.X * Result.Shapes[0].Dimensions.Y * Result.Shapes[0].Dimensions.Z, 8000.0, 1e-6);
	EXPECT_EQ(Result.BackendUsed, FName(TEXT("PrimitiveFirst")));
	EXPECT_EQ(Result.Notes, TArray<FString>({TEXT("PrimitiveFirst fitted all 1 source solids as primitives; CoACD refinement was not needed.")}));
	// Classification takes the first 0.2 of the progress, split evenly over the solids. One solid
	// reaches 0.2 in a single step, where two would report 0.1 and 0.2.
	const FReports Expected = {{0.2, TEXT("Classifying primitive source solids")}, {0.9, TEXT("Primitive and residual collision ready")}};
	EXPECT_EQ(Holder.Progress.Reports, Expected);
	EXPECT_EQ(Unavailable->Calls.load(), 0);

	// A residual solid needs it.
	FRequestHolder Torus(ZMTestMeshes::MakeTorus(20.0, 5.0, 16, 8));
	// The unavailable backend is still registered here, so the torus, which no primitive fits,
	// turns the same setup into an error.
	EXPECT_STREQ(*RunPrimitiveFirst(Torus).Error, "PrimitiveFirst requires CPU CoACD to refine non-primitive source solids.");
}

TEST(ZMPrimitiveFirst, CubeThroughTheDriverStaysANativeBox)
{
	FZMDecompositionSettings Settings;
	Settings.BackendName = FName(TEXT("PrimitiveFirst"));
	ZMPipelineTestKit::FRecordingProgress Progress;
	const FZMCollisionResult Result = FZMDecomposition::Generate(ZMTestMeshes::MakeBox(FVector(-50), FVector(50)), {}, Settings, FZMCancelToken(), Progress.Function);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Hull_001");
	EXPECT_EQ(Result.BackendUsed, FName(TEXT("PrimitiveFirst")));
	EXPECT_EQ(Result.Notes, TArray<FString>({TEXT("PrimitiveFirst fitted all 1 source solids as primitives; CoACD refinement was not needed.")}));
	// The driver adds the first and last reports and passes the backend's own 0.2 and 0.9 through
	// unscaled.
	const FReports Expected = {{0.0, TEXT("Preparing collision")}, {0.2, TEXT("Classifying primitive source solids")},
		{0.9, TEXT("Primitive and residual collision ready")}, {1.0, TEXT("Collision ready")}};
	EXPECT_EQ(Progress.Reports, Expected);
}

TEST(ZMPrimitiveFirst, BoxAndTorusGiveABoxAndCoACDHullsWithinTheBudget)
{
	// The box ends at X = -80 and the torus reaches only to -25, so they are separate solids. No
	// scripted backend is registered in this test: the residual run uses the real solver.
	FRequestHolder Holder(Join({ZMTestMeshes::MakeBox(FVector(-100, -10, -10), FVector(-80, 10, 10)), ZMTestMeshes::MakeTorus(20.0, 5.0, 20, 10)}));
	Holder.Settings = FZMDecomposition::Preset(EZMQualityPreset::Draft);
	Holder.Settings.MaxHulls = 12;
	const FZMCollisionResult Result = RunPrimitiveFirst(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	// One box and at least two hulls, since a single convex around the torus would close its hole.
	ASSERT_GE(Result.Shapes.Num(), 3);
	EXPECT_LE(Result.Shapes.Num(), 12);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	for (int32 Index = 1; Index < Result.Shapes.Num(); ++Index)
	{
		EXPECT_EQ(Result.Shapes[Index].Type, EZMHullType::Convex);
	}
	EXPECT_TRUE(Result.Notes.Contains(TEXT("PrimitiveFirst kept 1 primitive solids and refined 1 original residual solids using CPU CoACD.")));
	// The summary comes last, behind whatever notes the residual run added.
	EXPECT_STREQ(*Result.Notes.Last(), "PrimitiveFirst kept 1 primitive solids and refined 1 original residual solids using CPU CoACD.");
	EXPECT_GE(Result.SolverThreads, 1);

	// Classification in 0..0.2, the residual run mapped into 0.2..0.9 without going back, then 0.9.
	const FReports& Reports = Holder.Progress.Reports;
	ASSERT_GE(Reports.size(), 4u);
	EXPECT_EQ(Reports[0], std::make_pair(0.1, FString(TEXT("Classifying primitive source solids"))));
	EXPECT_EQ(Reports[1], std::make_pair(0.2, FString(TEXT("Classifying primitive source solids"))));
	// Starts after the two classification reports and stops before the final one. Comparing with
	// the previous report shows that the mapped progress does not go back, even at the step from
	// classification into the residual run.
	for (size_t Index = 2; Index + 1 < Reports.size(); ++Index)
	{
		EXPECT_GE(Reports[Index].first, 0.2);
		EXPECT_LE(Reports[Index].first, 0.9);
		EXPECT_GE(Reports[Index].first, Reports[Index - 1].first);
	}
	EXPECT_EQ(Reports.back(), std::make_pair(0.9, FString(TEXT("Primitive and residual collision ready"))));
}

TEST(ZMPrimitiveFirst, SolidsAreJoinedBySharedIndicesOnly)
{
	// Two cubes touching at a corner position, once without and once with a shared index.
	FZMMeshData Apart = Join({ZMTestMeshes::MakeUnitCube(), ZMTestMeshes::Translated(ZMTestMeshes::MakeUnitCube(), FVector(1))});
	FRequestHolder Touching(Apart);
	Touching.Settings.MaxHulls = 1;
	// Two solids cannot share one hull, and this is settled before classification begins, so no
	// progress has been reported.
	EXPECT_STREQ(*RunPrimitiveFirst(Touching).Error, "PrimitiveFirst requires at least one hull per connected source solid; the total hull budget is too small.");
	EXPECT_TRUE(Touching.Progress.Reports.empty());

	FZMMeshData Shared = Apart;
	for (FIntVector& T : Shared.Triangles)
	{
		// Each cube has 8 vertices, so the second one's indices start at 8. Sending index 8 to 7
		// makes the cubes share a vertex and turns them into one solid, without moving a point.
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			// Corner 0 of the second cube sits where corner 7 of the first does.
			T[Corner] = T[Corner] == 8 ? 7 : T[Corner];
		}
	}
	const FScopedBackend Scope(ScriptedCoACD(1));
	FRequestHolder Joined(Shared);
	// The same budget that was too small for two solids is enough now. Together the cubes are no
	// primitive, so the one hull goes to the residual run.
	Joined.Settings.MaxHulls = 1;
	const FZMCollisionResult Result = RunPrimitiveFirst(Joined);
	EXPECT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.Notes.Last(), FString(TEXT("PrimitiveFirst kept 0 primitive solids and refined 1 original residual solids using CPU CoACD.")));
}

TEST(ZMPrimitiveFirst, ResidualsShareTheBudgetAndScaleTheThreshold)
{
	// Two boxes and three small tori; the whole mesh is 10 times as wide as a torus.
	const FZMMeshData Torus = ZMTestMeshes::MakeTorus(4.0, 1.0, 12, 6);
	FRequestHolder Holder(Join({ZMTestMeshes::MakeBox(FVector(0), FVector(10)), ZMTestMeshes::Translated(Torus, FVector(30, 5, 5)), ZMTestMeshes::MakeBox(FVector(90, 0, 0), FVector(100, 10, 10)),
		ZMTestMeshes::Translated(Torus, FVector(50, 5, 5)), ZMTestMeshes::Translated(Torus, FVector(70, 5, 5))}));
	Holder.Settings.MaxHulls = 10;
	// The mesh is 100 wide and a torus 10, so each residual run gets 0.02 x 100 / 10 = 0.2. The
	// scaling keeps the permitted error the same in absolute size when a small solid is solved
	// alone.
	Holder.Settings.Threshold = 0.02;
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = ScriptedCoACD(1);
	FZMCollisionResult Three;
	Three.Shapes = ScriptedCoACD(3)->Answer.Shapes;
	// The middle torus gets three shapes and the others one, so the share of the last call depends
	// on what the earlier calls really used.
	Scripted->AnswersByCall = {Scripted->Answer, Three, Scripted->Answer};
	Scripted->ProgressScript = {{0.45, TEXT("Searching")}};
	const FScopedBackend Scope(Scripted);

	const FZMCollisionResult Result = RunPrimitiveFirst(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Scripted->SettingsByCall.size(), 3u);
	// The boxes take 2 of the 10 hulls and leave 8. The first torus may use 8 / 3 = 2 and uses 1;
	// the second 7 / 2 = 3 and uses 3; the third gets the remaining 4. Unused hulls thus pass on
	// to later solids.
	EXPECT_EQ(Scripted->SettingsByCall[0].MaxHulls, 2);
	EXPECT_EQ(Scripted->SettingsByCall[1].MaxHulls, 3);
	EXPECT_EQ(Scripted->SettingsByCall[2].MaxHulls, 4);
	for (const FZMDecompositionSettings& Sub : Scripted->SettingsByCall)
	{
		EXPECT_EQ(Sub.BackendName, CoACDId);
		EXPECT_NEAR(Sub.Threshold, 0.2, 1e-12);
	}
	// Shapes follow the solids, numbered by their first triangle: box, torus (1), box, torus (3), torus (1).
	ASSERT_EQ(Result.Shapes.Num(), 7);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	EXPECT_EQ(Result.Shapes[1].Type, EZMHullType::Convex);
	EXPECT_EQ(Result.Shapes[2].Type, EZMHullType::Box);
	EXPECT_EQ(Result.Notes.Last(), FString(TEXT("PrimitiveFirst kept 2 primitive solids and refined 3 original residual solids using CPU CoACD.")));
	// Each residual's 0.45 lands in its own third of 0.2..0.9.
	std::vector<double> Mapped;
	for (const auto& Report : Holder.Progress.Reports)
	{
		if (Report.second.Equals(TEXT("Searching")))
		{
			Mapped.push_back(Report.first);
		}
	}
	ASSERT_EQ(Mapped.size(), 3u);
	for (int32 Index = 0; Index < 3; ++Index)
	{
		// For the three runs this gives 0.305, about 0.538 and about 0.772.
		EXPECT_NEAR(Mapped[Index], 0.2 + 0.7 * (0.45 + Index) / 3.0, 1e-12);
	}

	// A threshold that would scale past 1 stops at 1.
	Holder.Settings.Threshold = 0.5;
	// The script's record grows over all calls, so it is cleared to make index 0 the first call of
	// the new run. The call counter goes on, and the last scripted answer, one shape, serves these
	// calls.
	Scripted->SettingsByCall.clear();
	RunPrimitiveFirst(Holder, false);
	ASSERT_FALSE(Scripted->SettingsByCall.empty());
	// Unclamped, 0.5 x 10 would give 5.
	EXPECT_EQ(Scripted->SettingsByCall[0].Threshold, 1.0);
}

TEST(ZMPrimitiveFirst, ResidualFailuresReturnNoShapes)
{
	FRequestHolder Holder(Join({ZMTestMeshes::MakeBox(FVector(0), FVector(10)), ZMTestMeshes::Translated(ZMTestMeshes::MakeTorus(4.0, 1.0, 12, 6), FVector(30, 5, 5))}));
	// The box uses one hull and leaves 2 for the torus, so the answer with 3 shapes is over its
	// allocation although the script reports no error.
	Holder.Settings.MaxHulls = 3;
	const TSharedRef<FScriptedBackend, ESPMode::ThreadSafe> Scripted = ScriptedCoACD(1);
	const FScopedBackend Scope(Scripted);

	FZMCollisionResult Failed;
	Failed.Error = TEXT("Residual failed.");
	Failed.Warnings = {TEXT("From the residual run.")};
	Failed.Notes = {TEXT("A residual note.")};
	Failed.SolverThreads = 3;
	FZMCollisionResult NotManifold;
	NotManifold.Error = TEXT("The mesh is not a 2-manifold!");
	NotManifold.bSourceNotManifold = true;
	FZMCollisionResult TooMany;
	TooMany.Shapes = ScriptedCoACD(3)->Answer.Shapes;
	struct FCase
	{
		const char* Label;
		FZMCollisionResult Answer;
		const char* Error;
	};
	const FCase Cases[] = {
		{"error", Failed, "Residual failed."},
		{"not manifold", NotManifold, "The mesh is not a 2-manifold!"},
		{"nothing", FZMCollisionResult(), "CoACD did not produce a residual collision result."},
		{"too many", TooMany, "CoACD exceeded the residual hull allocation; no partial collision was returned."},
	};
	for (const FCase& Case : Cases)
	{
		// The registered object is the same one, so the new answer takes effect without
		// registering again. AnswersByCall is empty in this test and does not override it.
		Scripted->Answer = Case.Answer;
		const FZMCollisionResult Result = RunPrimitiveFirst(Holder);
		EXPECT_STREQ(*Result.Error, Case.Error) << Case.Label;
		// The box was fitted successfully before the residual failed, but it is not handed out:
		// half a collision would look like a complete one.
		EXPECT_TRUE(Result.Shapes.IsEmpty()) << Case.Label;
		EXPECT_FALSE(Result.bCancelled) << Case.Label;
		EXPECT_EQ(Result.BackendUsed, FName(TEXT("PrimitiveFirst"))) << Case.Label;
		// What the residual run said is passed on even when it fails. The notes match the answer
		// exactly, so the summary of kept and refined solids is not added on failure.
		EXPECT_EQ(Result.Warnings, Case.Answer.Warnings) << Case.Label;
		EXPECT_EQ(Result.Notes, Case.Answer.Notes) << Case.Label;
		EXPECT_EQ(Result.SolverThreads, Case.Answer.SolverThreads) << Case.Label;
		// The driver's "Native" fallback keys on this marker.
		EXPECT_EQ(Result.bSourceNotManifold, Case.Answer.bSourceNotManifold) << Case.Label;
	}
}

TEST(ZMPrimitiveFirst, InvalidMeshAndCancellation)
{
	FRequestHolder Empty;
	EXPECT_STREQ(*RunPrimitiveFirst(Empty).Error, "Mesh has no vertices or triangles.");

	FRequestHolder Cancelled(ZMTestMeshes::MakeUnitCube());
	Cancelled.Cancel.Cancel();
	const FZMCollisionResult Result = RunPrimitiveFirst(Cancelled);
	EXPECT_TRUE(Result.bCancelled);
	// A cancelled run carries the backend's own message and no shapes. The token was cancelled
	// before the start, so not even the first classification step was reported.
	EXPECT_STREQ(*Result.Error, "PrimitiveFirst generation was cancelled or exceeded its time budget.");
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Cancelled.Progress.Reports.empty());
}

TEST(ZMPrimitives, CubeIsOneBoxAndOneHullAllowsNoSplit)
{
	FRequestHolder Cube(ZMTestMeshes::MakeBox(FVector(0), FVector(30, 20, 10)));
	const FZMCollisionResult Result = RunPrimitives(Cube);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	// The generator leaves the backend's name to the driver; the L-shape test below sees it filled
	// in after a driven run.
	EXPECT_TRUE(Result.BackendUsed.IsNone());
	EXPECT_TRUE(Result.Notes.IsEmpty());
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	// Progress is reported for accepted splits only, so a solid that one shape fits finishes
	// without a report.
	EXPECT_TRUE(Cube.Progress.Reports.empty());

	FRequestHolder Torus(ZMTestMeshes::MakeTorus(20.0, 5.0, 16, 8));
	Torus.Settings.MaxHulls = 1;
	// One shape fits a torus badly, but a budget of 1 rules out a split, so the result is a poor
	// single shape and not an error.
	EXPECT_EQ(RunPrimitives(Torus).Shapes.Num(), 1);
	EXPECT_TRUE(Torus.Progress.Reports.empty());
}

TEST(ZMPrimitives, LShapeSplitsIntoCloserShapes)
{
	// Subdividing gives the prism enough triangles to cut between, since regions of fewer than
	// eight are not split.
	const FZMMeshData LShape = ZMTestMeshes::Subdivided(ZMTestMeshes::MakeLShapePrism(10.0, 10.0), 2);
	FRequestHolder Holder(LShape);
	Holder.Settings.MaxHulls = 8;
	const FZMCollisionResult Result = RunPrimitives(Holder);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_GE(Result.Shapes.Num(), 2);
	EXPECT_LE(Result.Shapes.Num(), 8);

	FZMQualitySettings Quality;
	const double Split = FZMQuality::Evaluate(LShape, Result.Shapes, Quality).MaxError;
	FRequestHolder Single(LShape);
	Single.Settings.MaxHulls = 1;
	// The same mesh with a budget of 1 is the baseline. Both errors are measured with the same
	// quality settings, so the comparison shows what the splitting gained.
	const double Whole = FZMQuality::Evaluate(LShape, RunPrimitives(Single).Shapes, Quality).MaxError;
	EXPECT_LT(Split, Whole);

	// Each accepted split reports 0.9 x regions / MaxHulls.
	const FReports& Reports = Holder.Progress.Reports;
	// Each accepted split turns one region into two, so n shapes come from n - 1 splits.
	ASSERT_EQ(Reports.size(), size_t(Result.Shapes.Num() - 1));
	for (size_t Index = 0; Index < Reports.size(); ++Index)
	{
		// After the first split there are two regions, which gives 0.9 x 2 / 8 = 0.225, and after
		// the second 0.3375. Only a fully used budget reaches 0.9.
		EXPECT_EQ(Reports[Index], std::make_pair(0.9 * (Index + 2) / 8, FString(TEXT("Fitting primitive regions"))));
	}

	// Through the driver: named, budgeted and marked with the backend.
	FZMDecompositionSettings Settings;
	Settings.BackendName = FName(TEXT("Primitives"));
	Settings.MaxHulls = 8;
	// The progress function is unbound here, so the run has to get by without anyone listening.
	const FZMCollisionResult Driven = FZMDecomposition::Generate(LShape, {}, Settings, FZMCancelToken(), FZMProgressFunction());
	ASSERT_TRUE(Driven.Error.IsEmpty()) << *Driven.Error;
	EXPECT_EQ(Driven.BackendUsed, FName(TEXT("Primitives")));
	EXPECT_GE(Driven.Shapes.Num(), 2);
	EXPECT_STREQ(*Driven.Shapes[0].Name.ToString(), "Hull_001");
}

TEST(ZMPrimitives, SevenTrianglesNeverSplitEightMay)
{
	FRequestHolder Seven(StrewnTriangles(7));
	const FZMCollisionResult SevenResult = RunPrimitives(Seven);
	ASSERT_TRUE(SevenResult.Error.IsEmpty()) << *SevenResult.Error;
	EXPECT_EQ(SevenResult.Shapes.Num(), 1);

	FRequestHolder Eight(StrewnTriangles(8));
	const FZMCollisionResult EightResult = RunPrimitives(Eight);
	ASSERT_TRUE(EightResult.Error.IsEmpty()) << *EightResult.Error;
	// Exactly two: each half has fewer than eight of the triangles and so cannot be split again,
	// although the budget would allow more shapes.
	EXPECT_EQ(EightResult.Shapes.Num(), 2);

	// Below the split threshold nothing splits, however many triangles.
	Eight.Settings.PrimitiveTolerance = 1000.0;
	// Eight triangles reach only to X = 141, so no error of the fit comes near a tolerance of
	// 1000. The count of triangles permits a split but does not cause one.
	EXPECT_EQ(RunPrimitives(Eight).Shapes.Num(), 1);
}

TEST(ZMPrimitives, FailuresAndCancellation)
{
	FRequestHolder Empty;
	const FZMCollisionResult NoMesh = RunPrimitives(Empty);
	EXPECT_STREQ(*NoMesh.Error, "Mesh has no vertices or triangles.");
	// A bad mesh and a cancellation both return an error without shapes; the flag tells the two
	// apart.
	EXPECT_FALSE(NoMesh.bCancelled);

	FRequestHolder Cancelled(ZMTestMeshes::MakeUnitCube());
	Cancelled.Cancel.Cancel();
	const FZMCollisionResult Result = RunPrimitives(Cancelled);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	// The text differs from the longer one that PrimitiveFirst gives, so callers should go by
	// bCancelled and not by the message.
	EXPECT_STREQ(*Result.Error, "Cancelled");
}

namespace
{
	// Takes full side lengths, not half extents, and leaves the shape in its default frame, which
	// matches the unit cube about the origin.
	FZMShape BoxOf(const FVector& Dimensions)
	{
		FZMShape Box;
		Box.Type = EZMHullType::Box;
		Box.Dimensions = Dimensions;
		return Box;
	}

	// With the default length of 0 a capsule has no cylinder part and so the same volume as a
	// sphere of its radius. The tie cases depend on that.
	FZMShape RoundOf(EZMHullType Type, double Radius, double Length = 0.0)
	{
		FZMShape Round;
		Round.Type = Type;
		Round.Radius = Radius;
		Round.Length = Length;
		return Round;
	}

	/** A fitter that hands out the given candidate per type, and fails for a type it has none for. */
	struct FCandidates
	{
		TOptional<FZMShape> Box;
		TOptional<FZMShape> Sphere;
		TOptional<FZMShape> Capsule;

		bool operator()(EZMHullType Type, FZMShape& Out) const
		{
			// Types other than box and sphere fall through to the capsule. Both named branches and
			// the last are members, so the reference binds to them without a copy.
			const TOptional<FZMShape>& Given = Type == EZMHullType::Box ? Box : Type == EZMHullType::Sphere ? Sphere
																											: Capsule;
			if (Given.IsSet())
			{
				// Out is written only on success; after a failed fit the caller's shape is
				// unchanged.
				Out = Given.GetValue();
			}
			return Given.IsSet();
		}
	};
}

TEST(ZMPrimitiveFirst, ACandidateMayMissASolidVertexByAtMostATenThousandth)
{
	// The unit cube about the origin with one corner pushed out along X, against the unit box: only
	// the containment slack decides, the quality error stays far within PrimitiveTolerance.
	for (const double Outside : {0.0, 0.5e-4, 0.9e-4, 1.1e-4, 2e-4})
	{
		FZMMeshData Cube = ZMTestMeshes::MakeUnitCube();
		// The search compares exactly, which works because 0.5 has an exact binary form.
		const int32 Corner = Cube.Vertices.IndexOfByKey(FVector(0.5, 0.5, 0.5));
		ASSERT_NE(Corner, INDEX_NONE);
		Cube.Vertices[Corner].X += Outside;
		FZMDecompositionSettings Settings;
		FCandidates Fit;
		// Sphere and capsule stay unset and so fail to fit, which leaves the box as the only
		// candidate. Its faces lie at 0.5, so the moved corner sticks out by just the amount under
		// test.
		Fit.Box = BoxOf(FVector(1.0));
		FZMShape Chosen;
		const bool bAccepted = ZMPrimitiveDetail::ChooseEnclosingPrimitive(Cube, Settings, FZMCancelToken(), Fit, Chosen);
		// The values 0.9e-4 and 1.1e-4 bracket the limit. None lies on it, where adding the offset
		// to 0.5 could round either way.
		EXPECT_EQ(bAccepted, Outside <= 1e-4) << Outside;
		// A refusal leaves Chosen as it was constructed, and the default type is Convex.
		EXPECT_EQ(Chosen.Type, bAccepted ? EZMHullType::Box : EZMHullType::Convex) << Outside;
	}
}

TEST(ZMPrimitiveFirst, AnEqualVolumeGoesToTheEarlierPrimitive)
{
	// Around the unit cube: a sphere of radius 1, a capsule of radius 1 and no length, and a box of
	// the same volume (its sides scaled by powers of two, so the volumes are equal to the last bit).
	const double Unit = 4.1887902047863905;
	// The sides are about 1.047, 2 and 2, all longer than the cube's 1, so the box encloses it.
	// Their product is exactly the volume of a sphere of radius 1.
	const FZMShape Box = BoxOf(FVector(Unit / 4.0, 2.0, 2.0));
	struct FCase
	{
		const char* Name;
		FCandidates Fit;
		EZMHullType Expected;
		double Radius;
	};
	// The candidates are tried as box, sphere, capsule, and a later one must be strictly smaller
	// to win. The radii of 0.9 and 0.95 still enclose the cube, whose corners are about 0.866 from
	// the centre; their volumes are about 3.05 and 3.59 against the box's 4.19.
	const FCase Cases[] = {
		{"box and sphere tie", {Box, RoundOf(EZMHullType::Sphere, 1.0), {}}, EZMHullType::Box, 0.0},
		{"box and capsule tie", {Box, {}, RoundOf(EZMHullType::Capsule, 1.0)}, EZMHullType::Box, 0.0},
		{"a smaller sphere wins", {Box, RoundOf(EZMHullType::Sphere, 0.9), {}}, EZMHullType::Sphere, 0.9},
		{"a capsule only beats the sphere it ties with when smaller", {Box, RoundOf(EZMHullType::Sphere, 0.95), RoundOf(EZMHullType::Capsule, 0.95)},
			EZMHullType::Sphere, 0.95},
		{"a smaller capsule wins", {Box, RoundOf(EZMHullType::Sphere, 1.0), RoundOf(EZMHullType::Capsule, 0.9)}, EZMHullType::Capsule, 0.9},
	};
	for (const FCase& Case : Cases)
	{
		FZMDecompositionSettings Settings;
		// A wide tolerance keeps the quality check from refusing these loose fits, so that volume
		// alone decides.
		Settings.PrimitiveTolerance = 10.0;
		FZMShape Chosen;
		ASSERT_TRUE(ZMPrimitiveDetail::ChooseEnclosingPrimitive(ZMTestMeshes::MakeUnitCube(), Settings, FZMCancelToken(), Case.Fit, Chosen)) << Case.Name;
		EXPECT_EQ(Chosen.Type, Case.Expected) << Case.Name;
		// The radius confirms which candidate was copied; a box leaves it at 0.
		EXPECT_EQ(Chosen.Radius, Case.Radius) << Case.Name;
	}
}

TEST(ZMPrimitives, ASplitMustBringTheWorseHalfBelowPointNineNineFiveOfItsParent)
{
	struct FCase
	{
		double Parent;
		double First;
		double Second;
		bool bKept;
	};
	// The larger of the two halves counts, in either position, and it must be strictly below 0.995
	// times the parent. For a parent of 2 the limit is 1.99: a half at 1.99 is refused and one at
	// 1.989 is kept. A very good half does not make up for a bad one.
	const FCase Cases[] = {
		{1.0, 0.994, 0.0, true},
		{1.0, 0.0, 0.994, true},
		{1.0, 0.995, 0.0, false},
		{1.0, 0.0, 0.995, false},
		{2.0, 1.99, 1.0, false},
		{2.0, 1.0, 1.989, true},
		{1.0, 0.996, 0.5, false},
		{1.0, 0.5, 0.5, true},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(ZMPrimitiveDetail::SplitImproves(Case.Parent, Case.First, Case.Second), Case.bKept) << Case.Parent << " " << Case.First << " " << Case.Second;
	}
}
