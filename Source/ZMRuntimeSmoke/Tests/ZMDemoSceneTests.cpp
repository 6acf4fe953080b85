/*
 * Spawns the device demo in the fixture's game world and compares what it leaves behind with fixed
 * values: the bowl's mesh, the actors and view, the parsed quality settings, the window and the
 * report log. The curve test needs no world and calls a static function directly. The others go
 * through SpawnDemo, which sets the command line before play begins, so options such as -ZMDemoTry
 * are in force when the demo starts. Demos of one test write to the same log file and each start
 * empties it, so a test has to read the log before it spawns the next demo.
 */
#include "Camera/CameraActor.h"
#include "Camera/CameraComponent.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/LineBatchComponent.h"
#include "Engine/DirectionalLight.h"
#include "Engine/PointLight.h"
#include "HAL/PlatformMisc.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "PhysicsEngine/BodySetup.h"
#include "UDynamicMesh.h"
#include "ZMDemoTestKit.h"

#include <cstdio>
#include <map>
#include <utility>

// The demo's scene, bowl, report log, window and qualities.

using ZMDemoTestKit::FDemoTest;
using ZMDemoTestKit::LinesStartingWith;
using ZMDemoTestKit::ReadLog;

namespace
{
	using DemoSceneTest = FDemoTest;
}

TEST(DemoCurve, DistancesToTheInnerSurfaceCarryTheirSide)
{
	// The arguments are radius and height in cm. On the axis the inner surface lies at height 12,
	// so height 50 gives 50 - 12 = 38. Points below the surface are negative; points above it, and
	// those out beyond the rim, are positive.
	EXPECT_NEAR(AZMRuntimeSmokeDemo::CurveDistance(0.0, 12.0), 0.0, 1e-6);
	EXPECT_NEAR(AZMRuntimeSmokeDemo::CurveDistance(0.0, 50.0), 38.0, 1e-6);
	EXPECT_LT(AZMRuntimeSmokeDemo::CurveDistance(100.0, 0.0), 0.0);
	EXPECT_GT(AZMRuntimeSmokeDemo::CurveDistance(150.0, 100.0), 0.0);
	EXPECT_GT(AZMRuntimeSmokeDemo::CurveDistance(150.0, 130.0), 0.0);
	// Beside the rim, level with the top of the inner curve: 6 cm out from its end point.
	EXPECT_NEAR(AZMRuntimeSmokeDemo::CurveDistance(150.0, 100.0), 6.0, 1e-6);
	// A point on the curve at 45 degrees.
	const double A = UE_DOUBLE_PI / 4.0;
	// The inner curve is a quarter ellipse centred at height 100, with half axes 144 and 88. At 45
	// degrees that is radius 101.8 and height 37.8.
	EXPECT_NEAR(AZMRuntimeSmokeDemo::CurveDistance(144.0 * FMath::Sin(A), 12.0 + 88.0 * (1.0 - FMath::Cos(A))), 0.0, 1e-6);
}

TEST_F(DemoSceneTest, BowlIsAClosedSolidOfRevolution)
{
	SpawnDemo();
	ASSERT_NE(Demo->Bowl, nullptr);
	EXPECT_EQ(Demo->Bowl->GetName(), TEXT("RuntimeBowl"));
	const UE::Geometry::FDynamicMesh3* Mesh = &Demo->Bowl->GetDynamicMesh()->GetMeshRef();
	// The counts fit a closed surface without handles: 2496 triangles share 2496 * 3 / 2 = 3744
	// edges, and 1250 - 3744 + 2496 = 2. A change to the bowl's subdivision changes both numbers
	// and the last vertex index used below.
	EXPECT_EQ(Mesh->VertexCount(), 1250);
	EXPECT_EQ(Mesh->TriangleCount(), 2496);
	// Closed and consistently oriented: every directed edge once, and its reverse once.
	std::map<std::pair<int32, int32>, int32> Directed;
	for (const int32 Triangle : Mesh->TriangleIndicesItr())
	{
		const UE::Geometry::FIndex3i T = Mesh->GetTriangle(Triangle);
		++Directed[{T.A, T.B}];
		++Directed[{T.B, T.C}];
		++Directed[{T.C, T.A}];
	}
	// Two neighbours wound in opposite senses would use a shared edge in the same direction,
	// giving a count of 2. A hole would leave an edge without its reverse.
	for (const auto& [Edge, Count] : Directed)
	{
		ASSERT_EQ(Count, 1);
		ASSERT_EQ(Directed.count({Edge.second, Edge.first}), 1u);
	}
	// The edge test would also pass for a mesh turned inside out as a whole, so one triangle's
	// normal settles which way the surface faces.
	EXPECT_LE(Mesh->GetTriNormal(0).Z, 0.0) << "the outer bottom fan faces down";
	EXPECT_TRUE(Mesh->HasVertexNormals());
	// The last vertex is the bottom of the inner surface, at the height where CurveDistance is
	// zero on the axis.
	EXPECT_EQ(Mesh->GetVertex(1249), FVector3d(0.0, 0.0, 12.0));
	EXPECT_EQ(Demo->Bowl->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
	EXPECT_EQ(Demo->Bowl->GetBodySetup()->AggGeom.GetElementCount(), 0) << "no collision until a generation";

	const TArray<FString> Surface = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_SURFACE: "));
	ASSERT_EQ(Surface.Num(), 1);
	int32 Facets = 0;
	float Mean = 0.0f;
	float Max = 0.0f;
	// All three numbers must be read before the limits mean anything: a mean or maximum left at
	// its initial 0 would pass the upper bounds.
	ASSERT_EQ(std::sscanf(*Surface[0], "ZM_DEVICE_DEMO_SURFACE: inner facets=%d facet_mean=%fcm facet_max=%fcm", &Facets, &Mean, &Max), 3);
	EXPECT_GT(Facets, 0);
	EXPECT_LT(Mean, 2.0f);
	EXPECT_LT(Max, 2.0f);
}

TEST_F(DemoSceneTest, SceneHoldsTheAssetsLightsCameraAndOutlines)
{
	SpawnDemo();
	EXPECT_NE(Demo->SphereMesh, nullptr);
	EXPECT_NE(Demo->BaseMaterial, nullptr);
	ASSERT_NE(Demo->Outlines, nullptr);
	EXPECT_EQ(Demo->Outlines->GetName(), TEXT("HullOutlines"));
	ASSERT_NE(Demo->Camera, nullptr);
	const FRotator View = Demo->Camera->GetActorRotation();
	EXPECT_NEAR(View.Yaw, 90.0, 0.01);
	EXPECT_NEAR(View.Pitch, -30.0, 0.01);
	EXPECT_EQ(Demo->Camera->GetCameraComponent()->FieldOfView, 64.0f);
	int32 Directional = 0;
	int32 Points = 0;
	for (AActor* Actor : World->GetActors())
	{
		Directional += Cast<ADirectionalLight>(Actor) ? 1 : 0;
		Points += Cast<APointLight>(Actor) ? 1 : 0;
	}
	EXPECT_EQ(Directional, 1);
	EXPECT_EQ(Points, 2);

	// The view and cursor are checked after a full frame, since SpawnDemo only begins play and
	// does not tick the world.
	RunFrame();
	EXPECT_TRUE(Demo->bViewSet);
	EXPECT_EQ(Player->GetViewTarget(), Demo->Camera);
	EXPECT_TRUE(Player->bShowMouseCursor);
	EXPECT_FALSE(Player->bAutoManageActiveCameraTarget);
}

TEST_F(DemoSceneTest, FreshLogStartsWithTryThenSurfaceStartAndChecks)
{
	// The fixture's game mode has not begun play, so its checks are filled in by hand. This must
	// precede SpawnDemo, because the tally is already in the log when the spawn returns.
	for (const TCHAR* Label : {TEXT("A"), TEXT("B"), TEXT("C")})
	{
		FZMSmokeCheck& Check = GameMode->Checks.AddDefaulted_GetRef();
		Check.Label = Label;
		Check.bPassed = true;
	}
	// This check keeps bPassed true but has a skip reason, and the expected tally counts it as
	// skipped and not as passed: 1, 1 and 1 for the three checks.
	GameMode->Checks[1].SkipReason = TEXT("not here");
	GameMode->Checks[2].bPassed = false;
	GameMode->State = 2;
	SpawnDemo(TEXT("-windowed -ZMDemoTry=0.02/64/1000/20+0.01/128/2000/40/32"));
	const TArray<FString> Log = ReadLog();
	ASSERT_EQ(Log.Num(), 5);
	EXPECT_EQ(Log[0], TEXT("ZM_DEVICE_DEMO_TRY: Try 1 = 0.02/64/1000/20"));
	EXPECT_EQ(Log[1], TEXT("ZM_DEVICE_DEMO_TRY: Try 2 = 0.01/128/2000/40/32"));
	EXPECT_TRUE(Log[2].StartsWith(TEXT("ZM_DEVICE_DEMO_SURFACE: inner facets=")));
	EXPECT_TRUE(Log[3].StartsWith(TEXT("ZM_DEVICE_DEMO_START: device=")));
	EXPECT_TRUE(Log[3].EndsWith(TEXT(" sphere=1 material=1"))) << *Log[3];
	// The space after the number matters: without it, 8 cores would also match a line that says
	// 80.
	EXPECT_TRUE(Log[3].Contains(FString::Printf(TEXT(" cores=%d "), FPlatformMisc::NumberOfCores())));
	EXPECT_EQ(Log[4], TEXT("ZM_DEVICE_DEMO_CHECKS: passed=1 skipped=1 failed=1 state=2"));

	// A second demo starts the log afresh.
	Demo->Destroy();
	SpawnDemo();
	const TArray<FString> Second = ReadLog();
	// Without -ZMDemoTry the two try lines are absent, leaving three. Had the log been appended
	// to, there would be eight.
	ASSERT_EQ(Second.Num(), 3);
	EXPECT_TRUE(Second[0].StartsWith(TEXT("ZM_DEVICE_DEMO_SURFACE: ")));
}

TEST_F(DemoSceneTest, LogIsUtf8WithoutByteOrderMark)
{
	SpawnDemo();
	FString Text;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *AZMRuntimeSmokeDemo::ReportPath()));
	const std::string Bytes = Text.ToStdString();
	ASSERT_GE(Bytes.size(), 3u);
	// A search limited to position 0 accepts the prefix only at the very start, so any bytes in
	// front of it fail.
	EXPECT_EQ(Bytes.rfind("ZM_DEVICE_DEMO_", 0), 0u);
	EXPECT_EQ(Bytes.back(), '\n');
	EXPECT_TRUE(AZMRuntimeSmokeDemo::ReportPath().EndsWith(TEXT("Saved/Logs/ZMRuntimeDemo.log")));
}

TEST_F(DemoSceneTest, TryEntriesAreParsedAsTheCommandLineGivesThem)
{
	struct FCase
	{
		const TCHAR* Value;
		TArray<FString> Names;
		TArray<FZMDecompositionSettings> Expected;
	};
	// Entries set at most five fields; the backend, and the vertex limit when no fifth value is
	// given, are expected from this preset.
	const FZMDecompositionSettings Balanced = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Balanced);
	const auto Settings = [&Balanced](double Threshold, int32 Hulls, int32 Samples, int32 Iterations, int32 Vertices)
	{
		FZMDecompositionSettings S = Balanced;
		S.Threshold = Threshold;
		S.MaxHulls = Hulls;
		S.SampleResolution = Samples;
		S.SearchIterations = Iterations;
		S.MaxVertices = Vertices;
		return S;
	};
	// An entry needs at least four values, so 0.03/16/500 is dropped and the next entry becomes
	// Try 1. Empty parts are skipped, which makes 0.03//16/500/8 a full entry. In the last case x
	// reads as 0, the sixth value is ignored and the empty entries after the plus signs vanish.
	const FCase Cases[] = {
		{TEXT("0.02/64/1000/20+0.01/128/2000/40/32"), {TEXT("Try 1"), TEXT("Try 2")},
			{Settings(0.02, 64, 1000, 20, Balanced.MaxVertices), Settings(0.01, 128, 2000, 40, 32)}},
		{TEXT("0.03/16/500+0.02/64/1000/20"), {TEXT("Try 1")}, {Settings(0.02, 64, 1000, 20, Balanced.MaxVertices)}},
		{TEXT("0.03//16/500/8"), {TEXT("Try 1")}, {Settings(0.03, 16, 500, 8, Balanced.MaxVertices)}},
		{TEXT("x/2/3/4/5/6++"), {TEXT("Try 1")}, {Settings(0.0, 2, 3, 4, 5)}},
	};
	for (const FCase& Case : Cases)
	{
		SpawnDemo(*FString::Printf(TEXT("-windowed -ZMDemoTry=%s"), Case.Value));
		// Four built-in qualities come first, so the tries start at index 4. Stopping here on a
		// wrong count keeps the indexing below within the array.
		ASSERT_EQ(Demo->Qualities.Num(), 4 + Case.Names.Num()) << Case.Value;
		EXPECT_EQ(Demo->Qualities[0].Name, TEXT("Draft"));
		EXPECT_EQ(Demo->Qualities[1].Name, TEXT("Smooth"));
		EXPECT_EQ(Demo->DefaultQuality, 1);
		for (int32 I = 0; I < Case.Names.Num(); ++I)
		{
			const AZMRuntimeSmokeDemo::FQuality& Quality = Demo->Qualities[4 + I];
			EXPECT_EQ(Quality.Name, Case.Names[I]) << Case.Value;
			EXPECT_EQ(Quality.Settings.Threshold, Case.Expected[I].Threshold) << Case.Value;
			EXPECT_EQ(Quality.Settings.MaxHulls, Case.Expected[I].MaxHulls) << Case.Value;
			EXPECT_EQ(Quality.Settings.SampleResolution, Case.Expected[I].SampleResolution) << Case.Value;
			EXPECT_EQ(Quality.Settings.SearchIterations, Case.Expected[I].SearchIterations) << Case.Value;
			EXPECT_EQ(Quality.Settings.MaxVertices, Case.Expected[I].MaxVertices) << Case.Value;
			EXPECT_EQ(Quality.Settings.BackendName, Balanced.BackendName);
		}
		EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_TRY: ")).Num(), Case.Names.Num()) << Case.Value;
		Demo->Destroy();
	}
	// The log still holds the last case. Its line repeats the entry as typed, with the x and the
	// ignored sixth value, and not the parsed settings.
	const TArray<FString> Tries = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_TRY: "));
	ASSERT_EQ(Tries.Num(), 1);
	EXPECT_EQ(Tries[0], TEXT("ZM_DEVICE_DEMO_TRY: Try 1 = x/2/3/4/5/6"));
}

TEST_F(DemoSceneTest, WindowIsFourFifthsOfTheDesktopAtSixteenByNine)
{
	struct FCase
	{
		int32 Desktop;
		FIntPoint Window;
	};
	// The width is 4/5 of the desktop's, held between 960 and 1600, and the height follows from
	// it. Desktop 2560 gives 2048, cut to 1600; 1440 gives 1152 x 648; 1024 gives 819, raised to
	// 960. The last entry, 1800, is also what the checks after the loop build on.
	const FCase Cases[] = {{2560, {1600, 900}}, {1440, {1152, 648}}, {1024, {960, 540}}, {1200, {960, 540}}, {2000, {1600, 900}}, {1800, {1440, 810}}};
	UGameUserSettings* Settings = Engine->GetGameUserSettings();
	ASSERT_NE(Settings, nullptr);
	for (const FCase& Case : Cases)
	{
		UGameUserSettings::SetVirtualDesktopResolution(FIntPoint(Case.Desktop, Case.Desktop / 2));
		// The previous demo left the game windowed, and a demo that finds it so does not resize.
		// Each case therefore has to return to full screen first.
		Settings->SetFullscreenMode(EWindowMode::WindowedFullscreen);
		Settings->ApplySettings(false);
		ASSERT_EQ(Client->Viewport->GetSizeX(), uint32(Case.Desktop));
		// The empty command line replaces SpawnDemo's default of -windowed, which would keep the
		// demo from touching the window.
		SpawnDemo(TEXT(""));
		EXPECT_EQ(Client->Viewport->GetSizeXY(), Case.Window) << Case.Desktop;
		EXPECT_EQ(Client->Viewport->GetWindowMode(), EWindowMode::Windowed);
		EXPECT_EQ(Settings->GetFullscreenMode(), EWindowMode::Windowed);
		Demo->Destroy();
	}
	// Left alone when the game already runs windowed, or the command line says how to run.
	SpawnDemo(TEXT(""));
	EXPECT_EQ(Client->Viewport->GetSizeXY(), FIntPoint(1440, 810));
	Demo->Destroy();
	for (const TCHAR* CommandLine : {TEXT("-windowed"), TEXT("-fullscreen")})
	{
		Settings->SetFullscreenMode(EWindowMode::WindowedFullscreen);
		Settings->ApplySettings(false);
		SpawnDemo(CommandLine);
		// The viewport keeps the full 1800 of the last desktop, where a resize would have made it
		// 1440.
		EXPECT_EQ(Client->Viewport->GetSizeX(), 1800u) << CommandLine;
		EXPECT_EQ(Client->Viewport->GetWindowMode(), EWindowMode::WindowedFullscreen) << CommandLine;
		Demo->Destroy();
	}
}
