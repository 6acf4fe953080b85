#pragma once

// The render tests' shared world: an engine object with a game viewport showing a
// world that holds a player controller looking through a camera, plus a box
// component the renderer draws, and helpers to run a frame and take a screenshot.

#include "Camera/CameraActor.h"
#include "Components/MeshComponent.h"
#include "CoreMinimal.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "Renderer/ZMPng.h"

/** An axis-aligned box of HalfSize around the component's origin, drawn through the test mesh source. */
class UTestBoxComponent : public UMeshComponent
{
public:
	FVector HalfSize = FVector(50.0, 50.0, 50.0);
};

/** An actor whose root is one test box. */
class ATestBoxActor : public AActor
{
public:
	ATestBoxActor();
	UTestBoxComponent* Box = nullptr;
};

/** A rendering world of Size pixels; the camera sits at (-400, 0, 0) looking along +X with a 90-degree view. */
class FRenderTestWorld
{
public:
	explicit FRenderTestWorld(const FIntPoint& Size = FIntPoint(200, 200), float DPIScale = 1.0f);
	~FRenderTestWorld();

	/** A box actor of that half size and colour at Location. */
	ATestBoxActor* AddBox(const FVector& Location, const FVector& HalfSize, const FLinearColor& Color);
	/** Reads input, ticks the world by 1/60 s and redraws the viewport. */
	void RunFrame();
	/** Requests a screenshot, draws a frame and reads the PNG back; an empty image when none was written. */
	FZMPngImage Shot(const FString& Name, bool bShowUI = true);
	/** The folder screenshots go to for this world. */
	FString ShotPath(const FString& Name) const;

	UWorld* World = nullptr;
	UEngine* Engine = nullptr;
	UGameViewportClient* Client = nullptr;
	APlayerController* Player = nullptr;
	ACameraActor* Camera = nullptr;
	int64 FrameNumber = 0;
	FString ProjectDir;
};

/** Whether two 8-bit colours differ by more than Tolerance on some channel. */
bool ColorsDiffer(const FColor& A, const FColor& B, int32 Tolerance = 2);
