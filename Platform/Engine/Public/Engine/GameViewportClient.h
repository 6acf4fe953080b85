#pragma once

// The game viewport: the headless window the world is shown in. Every frame it
// reads the input script (ProcessInput, before the world ticks) and, after the
// tick, draws: each player's HUD records its items on the frame's canvas, and
// when a screenshot is pending the scene is rendered through the first player's
// view, the HUD laid over it, and the PNG written.

#include "CoreMinimal.h"
#include "Framework/HeadlessInputSource.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "Engine/World.h"
#include "UnrealClient.h"

#include "GameViewportClient.generated.h"

class UCanvas;
class UWorld;

/** The viewport client of the game world. */
UCLASS()
class ENGINE_API UGameViewportClient : public UObject, public FCommonViewportClient
{
	GENERATED_BODY()
public:
	UGameViewportClient();
	~UGameViewportClient() override;

	/** Shows InWorld in a window of InitialSize pixels at DPI scale InDPIScale. */
	void Init(UWorld* InWorld, const FIntPoint& InitialSize = FIntPoint(1280, 720), float InDPIScale = 1.0f);
	UWorld* GetWorld() const override { return World.Get(); }
	void SetWorld(UWorld* InWorld) { World = InWorld; }

	/** The viewport's size in pixels; zero before Init. */
	void GetViewportSize(FVector2D& out_ViewportSize) const;
	/** The mouse position in viewport pixels; false while it is unknown. */
	bool GetMousePosition(FVector2D& MousePosition) const;

	/** Reads input from a script file or pipe from now on; false when it cannot be opened. */
	bool OpenInputScript(const FString& Path);
	/** Reads the input arrived for this frame; call once at the start of each frame. */
	void ProcessInput(int64 FrameNumber, double SecondsSinceStart);
	FHeadlessInputSource& GetInputSource() { return Input; }
	const FHeadlessInputState& GetInputState() const { return Input.GetState(); }

	void Draw(FViewport* InViewport, FCanvas* SceneCanvas) override;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

	FViewport* Viewport = nullptr;

private:
	TWeakObjectPtr<UWorld> World; // the world is not kept alive by being shown
	UCanvas* CanvasObject = nullptr;
	FHeadlessInputSource Input;
};
