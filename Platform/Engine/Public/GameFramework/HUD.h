#pragma once

// The heads-up display: an actor that draws over the view once a frame, after
// the world has ticked, on the canvas the game viewport hands it.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include "HUD.generated.h"

class APlayerController;
class UCanvas;

/**
 * A player's HUD. Each drawn frame the viewport sets Canvas and calls PostRender,
 * which calls DrawHUD when bShowHUD is set; Canvas is null outside that call.
 */
UCLASS()
class ENGINE_API AHUD : public AActor
{
	GENERATED_BODY()
public:
	/** Draws this frame's HUD; the base draws nothing. */
	virtual void DrawHUD() {}
	/** Draws the frame on the canvas set by SetCanvas. */
	virtual void PostRender();
	void SetCanvas(UCanvas* InCanvas, UCanvas* InDebugCanvas);
	APlayerController* GetOwningPlayerController() const { return PlayerOwner; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

	UPROPERTY()
	APlayerController* PlayerOwner = nullptr;
	UPROPERTY()
	UCanvas* Canvas = nullptr;
	UPROPERTY()
	UCanvas* DebugCanvas = nullptr;
	UPROPERTY()
	bool bShowHUD = true;
};
