/*
 * Builds and tears down a small game world for render tests, and feeds its boxes to the renderer.
 * A mesh source registered during static initialisation turns a test box component into
 * world-space triangles. The world takes over the global engine pointer and the project directory,
 * so two live instances in one process would share both. A screenshot is requested first, then a
 * frame is run to produce the file, which is read back from disk.
 */
#include "RenderTestKit.h"

#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/Paths.h"
#include "Renderer/ZMSceneGather.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
	bool BoxSource(const UPrimitiveComponent& Component, FZMRenderMesh& Mesh)
	{
		const UTestBoxComponent* Box = Cast<UTestBoxComponent>(&Component);
		if (!Box)
		{
			return false;
		}
		const FTransform& ToWorld = Box->GetComponentTransform();
		for (int32 Corner = 0; Corner < 8; ++Corner)
		{
			// Bits 0, 1 and 2 of Corner pick the sign of X, Y and Z: corner 5 (binary 101) is (+X,
			// -Y, +Z). The face table below depends on this numbering; {1, 5, 7, 3} is the +X
			// face.
			const FVector Local((Corner & 1) ? Box->HalfSize.X : -Box->HalfSize.X, (Corner & 2) ? Box->HalfSize.Y : -Box->HalfSize.Y,
				(Corner & 4) ? Box->HalfSize.Z : -Box->HalfSize.Z);
			Mesh.Positions.Add(ToWorld.TransformPosition(Local));
		}
		const int32 Faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
		for (const auto& Face : Faces)
		{
			// Splits the quad along its 0-2 diagonal. The indices start at 0, so the mesh must
			// arrive with no positions in it.
			Mesh.Indices.Append({Face[0], Face[1], Face[2], Face[0], Face[2], Face[3]});
		}
		Mesh.Albedo = ZMSceneGather::SurfaceColor(Component);
		return true;
	}
	const ZMSceneGather::FRegisterMeshSource GBoxSource(&BoxSource);
}

ATestBoxActor::ATestBoxActor()
{
	Box = CreateDefaultSubobject<UTestBoxComponent>(FName(TEXT("Box")));
	SetRootComponent(Box);
}

FRenderTestWorld::FRenderTestWorld(const FIntPoint& Size, float DPIScale)
{
	// The process id keeps test processes running in parallel out of each other's screenshot
	// folder.
	ProjectDir = FString((std::filesystem::temp_directory_path() / ("zm-render-world-" + std::to_string(::getpid()))).string()) + TEXT("/");
	FPaths::SetProjectDir(ProjectDir);
	Engine = NewObject<UEngine>();
	// Rooted because the collector does not see the pointer held by this plain C++ object.
	Engine->AddToRoot();
	GEngine = Engine;
	World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("RenderWorld")));
	Client = NewObject<UGameViewportClient>(Engine, FName(TEXT("GameViewport")));
	Client->Init(World, Size, DPIScale);
	Engine->GameViewport = Client;
	World->BeginPlay();
	Player = World->SpawnActor<APlayerController>();
	Camera = World->SpawnActor<ACameraActor>(FVector(-400.0, 0.0, 0.0), FRotator(0.0, 0.0, 0.0));
	Player->SetViewTarget(Camera);
}

FRenderTestWorld::~FRenderTestWorld()
{
	World->DestroyWorld(false);
	Engine->GameViewport = nullptr;
	Engine->RemoveFromRoot();
	GEngine = nullptr;
	// Runs after the engine is unrooted, so that the engine can be collected here too.
	CollectGarbage();
	FScreenshotRequest::Reset();
	std::error_code Error;
	// The error_code overload reports a failed delete without throwing out of the destructor.
	std::filesystem::remove_all(std::filesystem::path(ProjectDir.ToStdString()), Error);
}

ATestBoxActor* FRenderTestWorld::AddBox(const FVector& Location, const FVector& HalfSize, const FLinearColor& Color)
{
	ATestBoxActor* Actor = World->SpawnActor<ATestBoxActor>(Location, FRotator(0.0, 0.0, 0.0));
	Actor->Box->HalfSize = HalfSize;
	UMaterialInterface* Base = NewObject<UMaterialInterface>(Actor);
	UMaterialInstanceDynamic* Tint = UMaterialInstanceDynamic::Create(Base, Actor);
	Tint->SetVectorParameterValue(FName(TEXT("Color")), Color);
	Actor->Box->SetMaterial(0, Tint);
	return Actor;
}

void FRenderTestWorld::RunFrame()
{
	Client->ProcessInput(FrameNumber, FrameNumber / 60.0);
	World->Tick(LEVELTICK_All, 1.0f / 60.0f);
	Engine->RedrawViewports();
	++FrameNumber;
}

FString FRenderTestWorld::ShotPath(const FString& Name) const { return FPaths::ScreenShotDir() + Name + TEXT(".png"); }

FZMPngImage FRenderTestWorld::Shot(const FString& Name, bool bShowUI)
{
	FScreenshotRequest::RequestScreenshot(Name, bShowUI, false);
	RunFrame();
	FZMPngImage Image;
	ZMPng::Read(ShotPath(Name), Image);
	return Image;
}

bool ColorsDiffer(const FColor& A, const FColor& B, int32 Tolerance)
{
	// The 8-bit channels are promoted to int before subtracting, so 3 - 5 is -2 and does not wrap.
	// Alpha is not compared.
	return std::abs(A.R - B.R) > Tolerance || std::abs(A.G - B.G) > Tolerance || std::abs(A.B - B.B) > Tolerance;
}
