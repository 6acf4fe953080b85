#pragma once

// The local player's controller: what the player looks through (its view target),
// its HUD, and the input of the game viewport (the headless input script), read
// as the engine's player controller offers it.

#include "Camera/CameraTypes.h"
#include "CoreMinimal.h"
#include "GameFramework/Controller.h"
#include "InputCoreTypes.h"
#include "Templates/SubclassOf.h"

#include "PlayerController.generated.h"

class AHUD;
class UTouchInterface;

/** How a view target change blends; changes here are always immediate. */
struct FViewTargetTransitionParams
{
	float BlendTime = 0.0f;
};

/**
 * The player's controller. The view is its view target's: a camera actor's camera
 * component, else the target's place with a 90-degree view; the controller itself
 * when it has no target. Only the world's first player controller receives the
 * viewport's input; the others read nothing pressed.
 */
UCLASS()
class ENGINE_API APlayerController : public AController
{
	GENERATED_BODY()
public:
	APlayerController();

	void SetViewTarget(AActor* NewViewTarget, FViewTargetTransitionParams TransitionParams = FViewTargetTransitionParams());
	void SetViewTargetWithBlend(AActor* NewViewTarget, float BlendTime = 0.0f);
	AActor* GetViewTarget() const;
	/** The view the player sees this frame. */
	FMinimalViewInfo GetPlayerView() const;

	/** Replaces the on-screen touch controls; null removes them. */
	void ActivateTouchInterface(UTouchInterface* NewTouchInterface) { CurrentTouchInterface = NewTouchInterface; }
	UTouchInterface* GetCurrentTouchInterface() const { return CurrentTouchInterface; }

	/** Replaces the HUD by a new one of NewHUDClass (none when empty). */
	void ClientSetHUD(TSubclassOf<AHUD> NewHUDClass);
	AHUD* GetHUD() const { return MyHUD; }

	bool WasInputKeyJustPressed(const FKey& Key) const;
	bool WasInputKeyJustReleased(const FKey& Key) const;
	bool IsInputKeyDown(const FKey& Key) const;
	/** Position in viewport pixels and pressed state of one finger (only the first is ever pressed). */
	void GetInputTouchState(ETouchIndex::Type FingerIndex, float& LocationX, float& LocationY, bool& bIsCurrentlyPressed) const;
	/** The mouse position in viewport pixels; false while the mouse has not been seen over the viewport. */
	bool GetMousePosition(float& LocationX, float& LocationY) const;

	/** The world ray through a viewport pixel: origin on the near plane, unit direction; false without a viewport. */
	bool DeprojectScreenPositionToWorld(float ScreenX, float ScreenY, FVector& WorldLocation, FVector& WorldDirection) const;
	/** The viewport pixel of a world point; false without a viewport or behind the view. */
	bool ProjectWorldLocationToScreen(const FVector& WorldLocation, FVector2D& ScreenLocation, bool bPlayerViewportRelative = false) const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;

	UPROPERTY()
	bool bShowMouseCursor = false;
	UPROPERTY()
	bool bAutoManageActiveCameraTarget = true;
	UPROPERTY()
	AHUD* MyHUD = nullptr;

private:
	const struct FHeadlessInputState* GetInput() const;
	bool GetViewProjection(FIntPoint& OutSize, FMatrix& OutViewProjection) const;

	AActor* ViewTarget = nullptr;
	UTouchInterface* CurrentTouchInterface = nullptr;
};
