/*
 * Gives a player its view, HUD and input. The view comes from the view target, or from the
 * controller itself when no valid target is set, and GetViewProjection combines it with the
 * viewport size for both screen conversions. Key, touch and mouse queries go through GetInput,
 * which reads the state held by the world's viewport client and serves only the first controller.
 */
#include "GameFramework/PlayerController.h"

#include "Camera/CameraActor.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/HUD.h"
#include "UObject/ReflectionRegistry.h"
#include "UnrealClient.h"

APlayerController* UWorld::GetFirstPlayerController() const
{
	for (AActor* Actor : GetActors())
	{
		// Controllers marked for destruction are skipped, so the next valid one in actor order
		// becomes first.
		if (APlayerController* Controller = Cast<APlayerController>(Actor); IsValid(Controller))
		{
			return Controller;
		}
	}
	return nullptr;
}

APlayerController::APlayerController() { PrimaryActorTick.bCanEverTick = true; }

void APlayerController::SetViewTarget(AActor* NewViewTarget, FViewTargetTransitionParams TransitionParams) { ViewTarget = NewViewTarget; }

void APlayerController::SetViewTargetWithBlend(AActor* NewViewTarget, float BlendTime) { SetViewTarget(NewViewTarget); }

// Never null: with no target, or one already destroyed, the controller is its own target, so
// GetPlayerView can use the result unchecked.
AActor* APlayerController::GetViewTarget() const { return IsValid(ViewTarget) ? ViewTarget : const_cast<APlayerController*>(this); }

FMinimalViewInfo APlayerController::GetPlayerView() const
{
	FMinimalViewInfo View;
	const AActor* Target = GetViewTarget();
	// A camera actor with a camera component supplies the view itself; any other target gives only
	// location and rotation, and the remaining fields keep their defaults.
	if (const ACameraActor* Camera = Cast<ACameraActor>(Target); Camera && Camera->GetCameraComponent())
	{
		Camera->GetCameraComponent()->GetCameraView(0.0f, View);
		return View;
	}
	View.Location = Target->GetActorLocation();
	View.Rotation = Target->GetActorRotation();
	return View;
}

void APlayerController::ClientSetHUD(TSubclassOf<AHUD> NewHUDClass)
{
	if (IsValid(MyHUD))
	{
		// The old HUD goes before the new one is spawned, so the controller doesn't leave a second
		// HUD actor in the world.
		MyHUD->Destroy();
	}
	MyHUD = nullptr;
	FActorSpawnParameters Parameters;
	Parameters.Owner = this;
	MyHUD = NewHUDClass.SpawnActor(GetWorld(), FVector::ZeroVector, FRotator::ZeroRotator, Parameters);
	if (MyHUD)
	{
		MyHUD->PlayerOwner = this;
	}
}

const FHeadlessInputState* APlayerController::GetInput() const
{
	UWorld* World = GetWorld();
	// One input state serves the viewport, so controllers other than the first get null and their
	// key queries answer false.
	if (!World || World->GetFirstPlayerController() != this)
	{
		return nullptr;
	}
	const UGameViewportClient* Viewport = World->GetGameViewport();
	return Viewport ? &Viewport->GetInputState() : nullptr;
}

bool APlayerController::WasInputKeyJustPressed(const FKey& Key) const
{
	const FHeadlessInputState* Input = GetInput();
	return Input && Input->WasKeyJustPressed(Key);
}

bool APlayerController::WasInputKeyJustReleased(const FKey& Key) const
{
	const FHeadlessInputState* Input = GetInput();
	return Input && Input->WasKeyJustReleased(Key);
}

bool APlayerController::IsInputKeyDown(const FKey& Key) const
{
	const FHeadlessInputState* Input = GetInput();
	return Input && Input->IsKeyDown(Key);
}

void APlayerController::GetInputTouchState(ETouchIndex::Type FingerIndex, float& LocationX, float& LocationY, bool& bIsCurrentlyPressed) const
{
	LocationX = LocationY = 0.0f;
	bIsCurrentlyPressed = false;
	const FHeadlessInputState* Input = GetInput();
	// Only one finger is tracked; for others the zeros and false set above stand. The position
	// remains after the finger lifts, so test bIsCurrentlyPressed first.
	if (Input && FingerIndex == ETouchIndex::Touch1)
	{
		LocationX = static_cast<float>(Input->TouchPosition.X);
		LocationY = static_cast<float>(Input->TouchPosition.Y);
		bIsCurrentlyPressed = Input->bTouchPressed;
	}
}

bool APlayerController::GetMousePosition(float& LocationX, float& LocationY) const
{
	LocationX = LocationY = 0.0f;
	const FHeadlessInputState* Input = GetInput();
	// Until a script gives a mouse position there is nothing to report, and a plain 0,0 would look
	// like a real one.
	if (!Input || !Input->bMousePositionKnown)
	{
		return false;
	}
	LocationX = static_cast<float>(Input->MousePosition.X);
	LocationY = static_cast<float>(Input->MousePosition.Y);
	return true;
}

bool APlayerController::GetViewProjection(FIntPoint& OutSize, FMatrix& OutViewProjection) const
{
	UWorld* World = GetWorld();
	const UGameViewportClient* Client = World ? World->GetGameViewport() : nullptr;
	if (!Client || !Client->Viewport)
	{
		return false;
	}
	OutSize = Client->Viewport->GetSizeXY();
	// An empty viewport has no usable aspect ratio, so projection is refused.
	if (OutSize.X <= 0 || OutSize.Y <= 0)
	{
		return false;
	}
	OutViewProjection = GetPlayerView().CalculateProjectionData(OutSize).ComputeViewProjectionMatrix();
	return true;
}

bool APlayerController::DeprojectScreenPositionToWorld(float ScreenX, float ScreenY, FVector& WorldLocation, FVector& WorldDirection) const
{
	FIntPoint Size;
	FMatrix ViewProjection;
	if (!GetViewProjection(Size, ViewProjection))
	{
		WorldLocation = WorldDirection = FVector::ZeroVector;
		return false;
	}
	FSceneView::DeprojectScreenToWorld(FVector2D(ScreenX, ScreenY), Size, ViewProjection.Inverse(), WorldLocation, WorldDirection);
	return true;
}

bool APlayerController::ProjectWorldLocationToScreen(const FVector& WorldLocation, FVector2D& ScreenLocation, bool bPlayerViewportRelative) const
{
	FIntPoint Size;
	FMatrix ViewProjection;
	// Without a usable viewport the && stops early and ScreenLocation keeps its old value.
	return GetViewProjection(Size, ViewProjection) && FSceneView::ProjectWorldToScreen(WorldLocation, Size, ViewProjection, ScreenLocation);
}

void APlayerController::AddReferencedObjects(FReferenceCollector& Collector)
{
	AController::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(MyHUD);
	Collector.AddReferencedObject(ViewTarget);
}

void APlayerController::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	// The HUD is destroyed along with its controller only on explicit destruction; for other
	// reasons just the pointer is dropped.
	if (IsValid(MyHUD) && EndPlayReason == EEndPlayReason::Destroyed)
	{
		MyHUD->Destroy();
	}
	MyHUD = nullptr;
}

namespace
{
	const FRegisterClass GRegisterController =
		FRegisterClass::Make<AController, AActor>(
			TEXT("/Script/Engine"), TEXT("Controller"), [](TClassBuilder<AController>&) {}, TEXT("AController"));
	const FRegisterClass GRegisterPlayerController = FRegisterClass::Make<APlayerController, AController>(
		TEXT("/Script/Engine"), TEXT("PlayerController"), [](TClassBuilder<APlayerController>&) {}, TEXT("APlayerController"));
}
