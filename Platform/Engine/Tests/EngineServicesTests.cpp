/*
 * Checks that the basic shapes can be loaded by path and that window settings reach the viewport.
 * The settings test changes the settings object, the virtual desktop size and the command line,
 * applies them, and reads the outcome from the viewport of a render test world. The desktop size
 * and the command line are shared by the process, so the test puts them back at its end.
 */
#include "Engine/StaticMesh.h"
#include "GameFramework/GameUserSettings.h"
#include "Materials/Material.h"
#include "Misc/CommandLine.h"
#include "PhysicsEngine/BodySetup.h"
#include "RenderTestKit.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

// The engine's basic shapes and the game's window settings.

TEST(EngineContent, BasicSphereIsBuiltInWithCpuDataAndASphereBody)
{
	UStaticMesh* Sphere = LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Sphere.Sphere"));
	ASSERT_NE(Sphere, nullptr);
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, TEXT("/engine/basicshapes/sphere.sphere")), Sphere) << "found again, without case";
	EXPECT_EQ(Sphere->GetPathName(), TEXT("/Engine/BasicShapes/Sphere.Sphere"));
	const FStaticMeshRenderData* Render = Sphere->GetRenderData();
	ASSERT_NE(Render, nullptr);
	ASSERT_EQ(Render->LODResources.Num(), 1);
	const FStaticMeshLODResources& LOD = Render->LODResources[0];
	ASSERT_GT(LOD.GetNumVertices(), 100);
	// Each vertex must lie 50 units from the origin, the same radius as the body's sphere below,
	// so that the drawn surface and the collision agree.
	for (int32 I = 0; I < LOD.GetNumVertices(); ++I)
	{
		ASSERT_NEAR(FVector(LOD.VertexBuffers.PositionVertexBuffer.VertexPosition(uint32(I))).Size(), 50.0, 1e-3);
	}
	ASSERT_NE(Sphere->GetBodySetup(), nullptr);
	const FKAggregateGeom& Geom = Sphere->GetBodySetup()->AggGeom;
	ASSERT_EQ(Geom.GetElementCount(), 1);
	ASSERT_EQ(Geom.SphereElems.Num(), 1);
	EXPECT_EQ(Geom.SphereElems[0].Radius, 50.0f);

	UMaterialInterface* Material = LoadObject<UMaterialInterface>(nullptr, TEXT("/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial"));
	ASSERT_NE(Material, nullptr);
	ASSERT_EQ(Sphere->GetStaticMaterials().Num(), 1);
	EXPECT_EQ(Sphere->GetStaticMaterials()[0].MaterialInterface, Material);
	// The path names a live material, but a static mesh is asked for. The load has to check the
	// class and give null instead of a wrongly typed pointer.
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial"), nullptr, LOAD_Quiet), nullptr)
		<< "an object of another class";
}

TEST(EngineWindow, SettingsResizeTheGameViewport)
{
	FRenderTestWorld Render(FIntPoint(1280, 720));
	UGameUserSettings* Settings = Render.Engine->GetGameUserSettings();
	ASSERT_NE(Settings, nullptr);
	EXPECT_EQ(Settings->GetDesktopResolution(), FIntPoint(1920, 1080));

	Settings->SetFullscreenMode(EWindowMode::WindowedFullscreen);
	// Passing false leaves the command line out of account, so just the values set on the object
	// count.
	Settings->ApplySettings(false);
	EXPECT_EQ(Render.Client->Viewport->GetSizeXY(), FIntPoint(1920, 1080)) << "a fullscreen mode fills the desktop";
	EXPECT_EQ(Render.Client->Viewport->GetWindowMode(), EWindowMode::WindowedFullscreen);

	Settings->SetFullscreenMode(EWindowMode::Windowed);
	Settings->SetScreenResolution(FIntPoint(1152, 648));
	Settings->ApplySettings(false);
	EXPECT_EQ(Render.Client->Viewport->GetSizeXY(), FIntPoint(1152, 648));
	EXPECT_EQ(Render.Client->Viewport->GetWindowMode(), EWindowMode::Windowed);

	// A new desktop size makes the next result distinct from the earlier 1920 x 1080. The settings
	// still ask for a 1152 x 648 window, so a viewport of 2560 x 1440 can come only from the
	// command line.
	UGameUserSettings::SetVirtualDesktopResolution(FIntPoint(2560, 1440));
	FCommandLine::Set(TEXT("-fullscreen"));
	Settings->ApplySettings(true);
	EXPECT_EQ(Render.Client->Viewport->GetSizeXY(), FIntPoint(2560, 1440)) << "the command line wins when asked";
	// Set replaces the whole command line, so -fullscreen no longer applies.
	FCommandLine::Set(TEXT("-windowed -ResX=800 -ResY=600"));
	Settings->ApplySettings(true);
	EXPECT_EQ(Render.Client->Viewport->GetSizeXY(), FIntPoint(800, 600));
	// The fullscreen override had been applied in between, so the mode stored in the settings has
	// to follow the command line back to windowed.
	EXPECT_EQ(Settings->GetFullscreenMode(), EWindowMode::Windowed);
	FCommandLine::Set(TEXT(""));
	UGameUserSettings::SetVirtualDesktopResolution(FIntPoint(1920, 1080));
}
