// The game viewport end to end: a world seen through the player's camera, lit,
// with depth, lines and the HUD, written as PNG screenshots.

#include "RenderTestKit.h"

#include "CanvasItem.h"
#include "Components/LineBatchComponent.h"
#include "Engine/Canvas.h"
#include "Engine/DirectionalLight.h"
#include "Engine/Font.h"
#include "Engine/PointLight.h"
#include "Engine/SkyLight.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Materials/MaterialInterface.h"
#include "GameFramework/HUD.h"
#include "Misc/Paths.h"
#include "Renderer/ZMSceneGather.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace
{
	// One strong channel each, so comparing R with B tells which box a pixel shows even after
	// lighting has scaled the colour.
	const FLinearColor Red(0.8f, 0.1f, 0.1f, 1.0f);
	const FLinearColor Blue(0.1f, 0.1f, 0.8f, 1.0f);

	/** Draws one translucent tile and a caption, and counts its frames. */
	class ATestHUD : public AHUD
	{
	public:
		// Canvas is valid during this call but null between frames, so the size is copied into
		// CanvasSize for the tests to read later.
		void DrawHUD() override
		{
			++Frames;
			CanvasSize = FIntPoint(Canvas->SizeX, Canvas->SizeY);
			FCanvasTileItem Tile(FVector2D(10.0, 10.0), FVector2D(20.0, 20.0), FLinearColor(1.0f, 1.0f, 1.0f, 1.0f));
			Canvas->DrawItem(Tile);
			FCanvasTextItem Text(FVector2D(10.0, 40.0), FText::FromString(FString(TEXT("Hulls"))),
				FSlateFontInfo(UEngine::GetMediumFont(), 12.0f, FName(TEXT("Bold"))), FLinearColor::White);
			// The shadow is black, so it cannot add to the lit pixels that the HUD test counts by
			// a high red value.
			Text.EnableShadow(FLinearColor(0.0f, 0.0f, 0.0f, 0.8f));
			Canvas->DrawItem(Text);
		}
		int32 Frames = 0;
		FIntPoint CanvasSize = FIntPoint(0, 0);
	};

	// Counts pixels over A's size and reads B at the same coordinates, so both images must have
	// the same dimensions. Two empty images give 0.
	int32 CountDiffering(const FZMPngImage& A, const FZMPngImage& B)
	{
		int32 Count = 0;
		for (int32 Y = 0; Y < A.Height; ++Y)
		{
			for (int32 X = 0; X < A.Width; ++X)
			{
				Count += ColorsDiffer(A.GetPixel(X, Y), B.GetPixel(X, Y)) ? 1 : 0;
			}
		}
		return Count;
	}
}

TEST(ViewportRendering, ABoxInFrontOfTheCameraFillsItsProjectedSquare)
{
	FRenderTestWorld Test;
	const FZMPngImage Empty = Test.Shot(FString(TEXT("empty")));
	// The pixel positions below hold for a frame 200 pixels wide, so another size stops the test
	// here.
	ASSERT_EQ(Empty.Width, 200);
	// Half the frame is 100 pixels, and 100 * 50 / 350 = 14.3. The square's edges fall at 85.7 and
	// 114.3, so the pixel centres from 86.5 to 113.5 are inside, 28 in a row.
	Test.AddBox(FVector(0.0, 0.0, 0.0), FVector(50.0, 50.0, 50.0), Red);
	const FZMPngImage Boxed = Test.Shot(FString(TEXT("boxed")));
	// The front face spans 50/350 of the half-width around the centre: pixels 86 to 113 on each axis.
	EXPECT_EQ(CountDiffering(Empty, Boxed), 28 * 28);
	// The probes pin the square's place as well as its area: 86 and 113 are the first and last
	// pixels inside, 85 and 114 the first ones outside.
	EXPECT_TRUE(ColorsDiffer(Boxed.GetPixel(86, 86), Empty.GetPixel(86, 86)));
	EXPECT_TRUE(ColorsDiffer(Boxed.GetPixel(113, 113), Empty.GetPixel(113, 113)));
	EXPECT_FALSE(ColorsDiffer(Boxed.GetPixel(85, 100), Empty.GetPixel(85, 100)));
	EXPECT_FALSE(ColorsDiffer(Boxed.GetPixel(100, 114), Empty.GetPixel(100, 114)));
	const FColor Centre = Boxed.GetPixel(100, 100);
	EXPECT_GT(Centre.R, Centre.G + 20);
	EXPECT_GT(Centre.R, Centre.B + 20);
}

TEST(ViewportRendering, RecordedLightsBrightenTheSurfacesFacingThem)
{
	FRenderTestWorld Test;
	Test.AddBox(FVector(0.0, 0.0, 0.0), FVector(50.0, 50.0, 50.0), FLinearColor(0.6f, 0.6f, 0.6f, 1.0f));
	// Taken before any light is spawned, this is the baseline the later shots are compared with.
	const FColor Ambient = Test.Shot(FString(TEXT("ambient"))).GetPixel(100, 100);
	// Shining along +X, from behind the camera onto the face it sees.
	ADirectionalLight* Sun = Test.World->SpawnActor<ADirectionalLight>(FVector(0.0, 0.0, 900.0), FRotator(0.0, 0.0, 0.0));
	Sun->GetLightComponent()->SetIntensity(2.6f);
	const FColor Sunlit = Test.Shot(FString(TEXT("sunlit"))).GetPixel(100, 100);
	EXPECT_GT(Sunlit.R, Ambient.R + 40);
	// Turned around, it lights only the far side: the visible face is back to ambient.
	Sun->SetActorTransform(FTransform(FRotator(0.0, 180.0, 0.0), FVector(0.0, 0.0, 900.0)));
	// Matching the baseline also shows that the light's new direction is picked up without
	// respawning it.
	EXPECT_FALSE(ColorsDiffer(Test.Shot(FString(TEXT("behind"))).GetPixel(100, 100), Ambient));
	// A green point light near the face tints it green.
	APointLight* Lamp = Test.World->SpawnActor<APointLight>(FVector(-200.0, 0.0, 0.0), FRotator(0.0, 0.0, 0.0));
	// The lamp is 150 units from the visible face at X -50, well within this radius.
	Lamp->PointLightComponent->SetAttenuationRadius(2400.0f);
	Lamp->PointLightComponent->SetLightColor(FLinearColor(0.0f, 1.0f, 0.0f, 1.0f));
	Lamp->PointLightComponent->SetIntensity(7000.0f);
	// The sun still points away and the box is grey, so green exceeding red can come from nothing
	// but the lamp.
	const FColor Lamplit = Test.Shot(FString(TEXT("lamp"))).GetPixel(100, 100);
	EXPECT_GT(Lamplit.G, Lamplit.R + 20);
}

TEST(ViewportRendering, TheNearerBoxHidesTheFartherInEitherSpawnOrder)
{
	// Drawing in spawn order without a depth test would get one of the two orders right, so both
	// are tried, each in a fresh world.
	for (const bool bNearFirst : {true, false})
	{
		FRenderTestWorld Test;
		if (bNearFirst)
		{
			Test.AddBox(FVector(0.0, 0.0, 0.0), FVector(50.0, 50.0, 50.0), Red);
		}
		// This box's front face is at X 200, 600 units from the camera, while the red one's is 350
		// away.
		Test.AddBox(FVector(300.0, 0.0, 0.0), FVector(100.0, 100.0, 100.0), Blue);
		if (!bNearFirst)
		{
			Test.AddBox(FVector(0.0, 0.0, 0.0), FVector(50.0, 50.0, 50.0), Red);
		}
		const FZMPngImage Image = Test.Shot(FString(TEXT("depth")));
		// The centre is covered by both boxes, so its colour tells which one won the depth test.
		const FColor Centre = Image.GetPixel(100, 100);
		EXPECT_GT(Centre.R, Centre.B) << bNearFirst;
		// Outside the red square but inside the blue box's (100/600 of the half-width: 83 to 116).
		const FColor Edge = Image.GetPixel(84, 100);
		EXPECT_GT(Edge.B, Edge.R) << bNearFirst;
	}
}

TEST(ViewportRendering, WorldLinesShowInFrontAndHideBehindSurfaces)
{
	FRenderTestWorld Test;
	Test.AddBox(FVector(0.0, 0.0, 0.0), FVector(50.0, 50.0, 50.0), Red);
	// The holder stands far below the view and merely carries the component. The lines are given
	// in world coordinates, so its position does not move them.
	AActor* Holder = Test.World->SpawnActor<ATestBoxActor>(FVector(0.0, 0.0, -1000.0), FRotator(0.0, 0.0, 0.0));
	ULineBatchComponent* Lines = NewObject<ULineBatchComponent>(Holder, FName(TEXT("Lines")));
	Lines->SetupAttachment(Holder->GetRootComponent());
	Lines->RegisterComponent();
	const FLinearColor Green(0.0f, 1.0f, 0.0f, 1.0f);
	// At 300 units from the camera, 80 units span 100 * 80 / 300 = 26.7 pixels, so this line
	// crosses columns 74 to 126 along the middle row.
	Lines->DrawLine(FVector(-100.0, -80.0, 0.0), FVector(-100.0, 80.0, 0.0), Green, 0, 0.0f); // in front of the box
	// At 500 units, 80 units span 16 pixels, so the line runs over rows 84 to 116. The box face
	// covers rows 86 to 113, which leaves a short piece visible at either end.
	Lines->DrawLine(FVector(100.0, 0.0, -80.0), FVector(100.0, 0.0, 80.0), Green, 0, 0.0f);   // behind it
	const FZMPngImage Image = Test.Shot(FString(TEXT("lines")));
	// The exact colour shows that lines are drawn unlit.
	EXPECT_EQ(Image.GetPixel(100, 100), FColor(0, 255, 0, 255));
	EXPECT_EQ(Image.GetPixel(95, 100).G, 255);
	EXPECT_LT(Image.GetPixel(100, 95).G, 200); // the far line is hidden by the box here
	EXPECT_EQ(Image.GetPixel(100, 85).G, 255); // and shows just above it
}

TEST(ViewportRendering, TheHudDrawsEveryFrameAndScreenshotsCarryItUnlessAskedNot)
{
	// A frame of 400 by 200 pixels at a DPI scale of 2, so canvas units and pixels differ and a
	// mix-up of the two would show.
	FRenderTestWorld Test(FIntPoint(400, 200), 2.0f);
	Test.Player->ClientSetHUD(TSubclassOf<AHUD>::Of<ATestHUD>());
	ATestHUD* HUD = dynamic_cast<ATestHUD*>(Test.Player->GetHUD());
	ASSERT_NE(HUD, nullptr);
	EXPECT_EQ(HUD->PlayerOwner, Test.Player);
	Test.RunFrame();
	Test.RunFrame();
	EXPECT_EQ(HUD->Frames, 2);
	EXPECT_EQ(HUD->CanvasSize, FIntPoint(200, 100)); // canvas units are pixels over the DPI scale
	// The canvas is lent to the HUD for the draw alone and taken back after the frame.
	EXPECT_EQ(HUD->Canvas, nullptr);
	const FZMPngImage WithUI = Test.Shot(FString(TEXT("ui")), true);
	const FZMPngImage Without = Test.Shot(FString(TEXT("noui")), false);
	ASSERT_EQ(WithUI.Width, 400);
	ASSERT_EQ(WithUI.Height, 200);
	// The tile covers canvas (10..30), pixels 20..60.
	EXPECT_EQ(WithUI.GetPixel(40, 40), FColor(255, 255, 255, 255));
	EXPECT_TRUE(ColorsDiffer(Without.GetPixel(40, 40), FColor(255, 255, 255, 255)));
	// Pixel 70 is right of the tile's edge at 60, where the UI must leave the scene untouched.
	EXPECT_FALSE(ColorsDiffer(WithUI.GetPixel(70, 40), Without.GetPixel(70, 40)));
	// The caption leaves lit pixels below the tile.
	int32 Lit = 0;
	// The caption starts at canvas (10, 40), which is pixel (20, 80), the corner this scan begins
	// from.
	for (int32 Y = 80; Y < 120; ++Y)
	{
		for (int32 X = 20; X < 120; ++X)
		{
			Lit += WithUI.GetPixel(X, Y).R > 200 ? 1 : 0;
		}
	}
	EXPECT_GT(Lit, 40);
	// Two plain frames plus one for each shot. The shot without UI counts as well, so the HUD is
	// drawn there even though the image leaves it out.
	EXPECT_EQ(HUD->Frames, 4);
	// A new HUD replaces the old one.
	Test.Player->ClientSetHUD(TSubclassOf<AHUD>::Of<ATestHUD>());
	EXPECT_NE(Test.Player->GetHUD(), HUD);
	// Replacing the HUD destroys the old actor; it is not merely detached from the player.
	EXPECT_FALSE(IsValid(HUD));
	// A null class removes the HUD without putting another in its place.
	Test.Player->ClientSetHUD(nullptr);
	EXPECT_EQ(Test.Player->GetHUD(), nullptr);
}

// Follows screenshot names from request to file: cleaning, numbering, several requests in one
// frame, and cancelling.
TEST(ViewportRendering, ScreenshotsAreNamedPngFilesInTheScreenshotFolder)
{
	FRenderTestWorld Test(FIntPoint(320, 180));
	Test.AddBox(FVector(0.0, 0.0, 0.0), FVector(50.0, 50.0, 50.0), Red);
	EXPECT_EQ(FPaths::ScreenShotDir(), Test.ProjectDir + TEXT("Saved/Screenshots/Linux/"));
	FScreenshotRequest::RequestScreenshot(FString(TEXT("ZMDemo-1-before")), true, false);
	// Slashes become underscores while dots and spaces stay, so the name remains one file inside
	// the screenshot folder instead of a path leading out of it.
	FScreenshotRequest::RequestScreenshot(FString(TEXT("../escape/ZMDemo-q5-Try 1")), true, false);
	// The last argument asks for a numbered suffix. Two equal names queued before any frame runs
	// must still end up as 00000 and 00001.
	FScreenshotRequest::RequestScreenshot(FString(TEXT("Shot")), true, true);
	FScreenshotRequest::RequestScreenshot(FString(TEXT("Shot")), true, true);
	EXPECT_TRUE(FScreenshotRequest::IsScreenshotRequested());
	// One frame serves the whole queue of four requests.
	Test.RunFrame();
	EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
	for (const TCHAR* Name : {TEXT("ZMDemo-1-before.png"), TEXT(".._escape_ZMDemo-q5-Try 1.png"), TEXT("Shot00000.png"), TEXT("Shot00001.png")})
	{
		FZMPngImage Image;
		ASSERT_TRUE(ZMPng::Read(FPaths::ScreenShotDir() + Name, Image)) << Name;
		EXPECT_EQ(Image.Width, 320);
		EXPECT_EQ(Image.Height, 180);
		std::set<uint32> Colours;
		for (int32 I = 0; I < Image.Width * Image.Height; ++I)
		{
			// Packs red, green and blue into one key and leaves alpha out, so the set counts
			// distinct visible colours.
			Colours.insert(Image.RGBA[I * 4] << 16 | Image.RGBA[I * 4 + 1] << 8 | Image.RGBA[I * 4 + 2]);
		}
		EXPECT_GT(Colours.size(), 10u) << Name; // background gradient and a lit box, not a blank frame
	}
	// With a suffix, a name already on disk is never overwritten.
	FScreenshotRequest::RequestScreenshot(FString(TEXT("Shot")), true, true);
	// The name is already settled when the request is made: 00000 and 00001 are on disk, so the
	// next free number is 2.
	EXPECT_TRUE(FScreenshotRequest::GetFilename().EndsWith(TEXT("Shot00002.png")));
	// Dropping the request keeps it from being carried out by a later frame.
	FScreenshotRequest::Reset();
	// This is the folder the name with "../escape" would have reached from the screenshot folder
	// if its slashes had been kept.
	EXPECT_FALSE(std::filesystem::exists((Test.ProjectDir + TEXT("Saved/Screenshots/escape")).ToStdString()));
}

// Each script line starts with the frame it acts on, counted from 0 like the loop below, so
// Seen[N] holds what the player saw after frame N.
TEST(ViewportRendering, PlayerInputComesFromTheScriptAtTheRightFrame)
{
	FRenderTestWorld Test;
	Test.Client->GetInputSource().Feed(FString(TEXT("1 click 50 60\n3 key press Escape\n5 tap 10 20\n")));
	// Spawned straight into the world and not the player the viewport feeds, so it must see none
	// of the scripted input.
	APlayerController* Second = Test.World->SpawnActor<APlayerController>();
	struct FSeen
	{
		bool bMouse, bEscapeJust, bTouch;
		float TouchX;
	};
	TArray<FSeen> Seen;
	for (int32 Frame = 0; Frame < 7; ++Frame)
	{
		Test.RunFrame();
		// Cleared first, so that TouchX has a defined value in frames without a touch.
		FSeen S{};
		S.bMouse = Test.Player->IsInputKeyDown(EKeys::LeftMouseButton);
		S.bEscapeJust = Test.Player->WasInputKeyJustPressed(EKeys::Escape);
		float Y = 0.0f;
		Test.Player->GetInputTouchState(ETouchIndex::Touch1, S.TouchX, Y, S.bTouch);
		// The states last one frame, so they are recorded as they occur and checked after the
		// loop.
		Seen.Add(S);
		EXPECT_FALSE(Second->IsInputKeyDown(EKeys::LeftMouseButton));
		EXPECT_FALSE(Second->WasInputKeyJustPressed(EKeys::Escape));
	}
	EXPECT_FALSE(Seen[0].bMouse);
	EXPECT_TRUE(Seen[1].bMouse);
	// A scripted click holds the button for a single frame: down in frame 1, up again in frame 2.
	EXPECT_FALSE(Seen[2].bMouse);
	float MX = 0.0f, MY = 0.0f;
	// The cursor stays where the click put it, long after the button was released.
	EXPECT_TRUE(Test.Player->GetMousePosition(MX, MY));
	EXPECT_EQ(MX, 50.0f);
	EXPECT_EQ(MY, 60.0f);
	EXPECT_FALSE(Seen[2].bEscapeJust);
	EXPECT_TRUE(Seen[3].bEscapeJust);
	EXPECT_FALSE(Seen[4].bEscapeJust);
	EXPECT_TRUE(Seen[5].bTouch);
	EXPECT_EQ(Seen[5].TouchX, 10.0f);
	EXPECT_FALSE(Seen[6].bTouch);
	EXPECT_FALSE(Second->GetMousePosition(MX, MY));
}

TEST(ViewportRendering, DeprojectionThroughThePlayersCameraInvertsProjection)
{
	FRenderTestWorld Test(FIntPoint(1280, 720));
	// Pitch -30 with yaw 90 looks along (0, 0.866, -0.5), which the ray through the centre pixel
	// has to reproduce.
	Test.Camera->SetActorTransform(FTransform(FRotator(-30.0, 90.0, 0.0), FVector(272.0, -762.0, 461.0)));
	UCameraComponent* Lens = Test.Camera->GetCameraComponent();
	Lens->SetFieldOfView(64.0f);
	// Without this override the axis that the 64 degrees apply to would not be fixed by the camera
	// itself.
	Lens->bOverrideAspectRatioAxisConstraint = true;
	Lens->AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
	FVector Origin, Direction;
	ASSERT_TRUE(Test.Player->DeprojectScreenPositionToWorld(640.0f, 360.0f, Origin, Direction));
	EXPECT_NEAR(Direction.X, 0.0, 1e-9);
	EXPECT_NEAR(Direction.Z, -0.5, 1e-9);
	for (const FVector Point : {FVector(272.0, -12.0, 28.0), FVector(0.0, 0.0, 40.0), FVector(-120.0, 80.0, 40.0)})
	{
		FVector2D Pixel;
		// The round trip: a world point is projected to a pixel, and the ray back through that
		// pixel must pass through the point again.
		ASSERT_TRUE(Test.Player->ProjectWorldLocationToScreen(Point, Pixel));
		ASSERT_TRUE(Test.Player->DeprojectScreenPositionToWorld(static_cast<float>(Pixel.X), static_cast<float>(Pixel.Y), Origin, Direction));
		const FVector ToPoint = (Point - Origin).GetSafeNormal();
		// Both vectors have unit length, so a dot product of 1 means the same direction. The
		// tolerance leaves room for the pixel's conversion to float.
		EXPECT_NEAR(ToPoint.Dot(Direction), 1.0, 1e-6);
	}
	// The 64 degrees are horizontal: the screen's right edge is 32 degrees off the axis.
	ASSERT_TRUE(Test.Player->DeprojectScreenPositionToWorld(1280.0f, 360.0f, Origin, Direction));
	FVector Centre;
	Test.Player->DeprojectScreenPositionToWorld(640.0f, 360.0f, Origin, Centre);
	EXPECT_NEAR(std::acos(Direction.Dot(Centre)) * 180.0 / 3.14159265358979323846, 32.0, 1e-6);
	// Without a game viewport there is nothing to deproject through.
	Test.Engine->GameViewport = nullptr;
	EXPECT_FALSE(Test.Player->DeprojectScreenPositionToWorld(640.0f, 360.0f, Origin, Direction));
	// Put back before Test goes out of scope, so its teardown finds the engine as it was set up.
	Test.Engine->GameViewport = Test.Client;
}

// Checks the gathered scene data directly, without rendering, so an error here separates gathering
// from shading.
TEST(ViewportRendering, LightsAreRecordedWithTheirKindPlaceAndColour)
{
	FRenderTestWorld Test;
	ADirectionalLight* Sun = Test.World->SpawnActor<ADirectionalLight>(FVector(0.0, 0.0, 900.0), FRotator(-52.0, 38.0, 0.0));
	Sun->GetLightComponent()->SetMobility(EComponentMobility::Movable);
	Sun->GetLightComponent()->SetIntensity(2.6f);
	APointLight* Lamp = Test.World->SpawnActor<APointLight>(FVector(-420.0, -560.0, 260.0), FRotator(0.0, 0.0, 0.0));
	Lamp->PointLightComponent->SetLightColor(FLinearColor(1.0f, 0.96f, 0.90f, 1.0f));
	Lamp->PointLightComponent->SetAttenuationRadius(2400.0f);
	Lamp->PointLightComponent->SetCastShadows(false);
	Test.World->SpawnActor<ASkyLight>()->GetLightComponent()->SetIntensity(0.5f);
	FZMRenderScene Scene;
	ZMSceneGather::Gather(Test.World, Scene);
	// The checks below index the lights in spawn order: sun, lamp, sky. A wrong count would make
	// those reads meaningless, hence the assertion.
	ASSERT_EQ(Scene.Lights.Num(), 3);
	EXPECT_EQ(Scene.Lights[0].Type, FZMRenderLight::EType::Directional);
	// Computed from the spawn rotation, so the recorded direction must be the way the light shines
	// and not the way back to it.
	const FVector Forward = FRotator(-52.0, 38.0, 0.0).Vector();
	EXPECT_NEAR(Scene.Lights[0].Direction.X, Forward.X, 1e-9);
	EXPECT_NEAR(Scene.Lights[0].Direction.Z, Forward.Z, 1e-9);
	EXPECT_FLOAT_EQ(Scene.Lights[0].Intensity, 2.6f);
	EXPECT_EQ(Scene.Lights[1].Type, FZMRenderLight::EType::Point);
	EXPECT_EQ(Scene.Lights[1].Position, FVector(-420.0, -560.0, 260.0));
	EXPECT_FLOAT_EQ(Scene.Lights[1].AttenuationRadius, 2400.0f);
	// Set as sRGB and kept in 8 bits: the linear value comes back within a quantisation step.
	EXPECT_TRUE(Scene.Lights[1].Color.Equals(FLinearColor(1.0f, 0.96f, 0.90f, 1.0f), 0.01f));
	EXPECT_EQ(Scene.Lights[2].Type, FZMRenderLight::EType::Sky);
}

namespace
{
	// A cube of half size 100 as LOD 0 render data, with or without the CPU copy of its positions.
	UStaticMesh* MakeCubeMesh(bool bCpuCopy)
	{
		TArray<FVector3f> Corners;
		for (int32 I = 0; I < 8; ++I)
		{
			// The bits of the index choose the signs: bit 0 for X, bit 1 for Y, bit 2 for Z.
			// Corner 5 is 101 in binary, which gives (100, -100, 100).
			Corners.Add(FVector3f(I & 1 ? 100.0f : -100.0f, I & 2 ? 100.0f : -100.0f, I & 4 ? 100.0f : -100.0f));
		}
		// Two triangles per face, wound so that (C - A) ^ (B - A) points outward. For 0, 2, 6 that
		// is (0, 200, 200) ^ (0, 200, 0), which points along -X.
		const TArray<uint32> Indices = {0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5};
		auto RenderData = std::make_unique<FStaticMeshRenderData>();
		FStaticMeshLODResources& LOD = RenderData->LODResources.AddDefaulted_GetRef();
		if (bCpuCopy)
		{
			LOD.VertexBuffers.PositionVertexBuffer.Init(Corners);
		}
		else
		{
			// The index buffer is still filled in below, so such a mesh has triangles but no
			// positions to read for them.
			LOD.VertexBuffers.PositionVertexBuffer.Init(0u, false);
		}
		LOD.IndexBuffer.SetIndices(Indices, EIndexBufferStride::AutoDetect);
		UStaticMesh* Mesh = NewObject<UStaticMesh>();
		// The mesh takes over the render data here, so the local pointer is empty afterwards.
		Mesh->SetRenderData(MoveTemp(RenderData));
		return Mesh;
	}
}

TEST(ViewportRendering, StaticMeshActorsDrawTheirMeshScaledInTheirMaterial)
{
	FRenderTestWorld Test;
	const FZMPngImage Empty = Test.Shot(FString(TEXT("empty")));
	AStaticMeshActor* Actor = Test.World->SpawnActor<AStaticMeshActor>(FVector(0.0, 0.0, 0.0), FRotator(0.0, 0.0, 0.0));
	UStaticMesh* Mesh = MakeCubeMesh(true);
	UMaterialInterface* Base = NewObject<UMaterialInterface>(Mesh);
	Base->BaseColor = FLinearColor(0.1f, 0.7f, 0.2f, 1.0f);
	// The first material added becomes slot 0, the slot asked for below.
	Mesh->AddMaterial(Base);
	Actor->GetStaticMeshComponent()->SetStaticMesh(Mesh);
	// Half of the mesh's half size of 100 is 50, so the picture must match the 28 by 28 pixels of
	// the plain box.
	Actor->GetStaticMeshComponent()->SetWorldScale3D(FVector(0.5, 0.5, 0.5));
	EXPECT_EQ(Actor->GetStaticMeshComponent()->GetMaterial(0), Base); // the mesh's own material without an override
	const FZMPngImage Drawn = Test.Shot(FString(TEXT("static")));
	EXPECT_EQ(CountDiffering(Empty, Drawn), 28 * 28); // as the half-size-50 box
	const FColor Centre = Drawn.GetPixel(100, 100);
	EXPECT_GT(Centre.G, Centre.R + 20);
	// Render data without its CPU copy has nothing to draw from.
	Actor->GetStaticMeshComponent()->SetStaticMesh(MakeCubeMesh(false));
	// No pixel may differ from the empty scene, so the missing copy leads to no drawing at all.
	EXPECT_EQ(CountDiffering(Empty, Test.Shot(FString(TEXT("gpu-only")))), 0);
}

TEST(ViewportRendering, AResizedWindowGivesScreenshotsAndCanvasesOfTheNewSize)
{
	FRenderTestWorld Test(FIntPoint(1280, 720));
	Test.Player->ClientSetHUD(TSubclassOf<AHUD>::Of<ATestHUD>());
	// Resized after the HUD was created, so both the canvas and the picture have to follow the
	// current size, not the one at start-up.
	Test.Client->Viewport->ResizeFrame(960, 540, EWindowMode::Windowed);
	FVector2D Size;
	Test.Client->GetViewportSize(Size);
	EXPECT_EQ(Size, FVector2D(960.0, 540.0));
	const FZMPngImage Image = Test.Shot(FString(TEXT("resized")));
	EXPECT_EQ(Image.Width, 960);
	EXPECT_EQ(Image.Height, 540);
	// This world uses the default DPI scale, at which canvas units equal pixels.
	EXPECT_EQ(dynamic_cast<ATestHUD*>(Test.Player->GetHUD())->CanvasSize, FIntPoint(960, 540));
	// A window of no size draws the HUD on an empty canvas and writes no screenshot.
	Test.Client->Viewport->ResizeFrame(0, 0, EWindowMode::Windowed);
	// A width of 0 stands for no picture; the check after it confirms that no file appeared
	// either.
	EXPECT_EQ(Test.Shot(FString(TEXT("nothing"))).Width, 0);
	EXPECT_FALSE(std::filesystem::exists(Test.ShotPath(FString(TEXT("nothing"))).ToStdString()));
}
