/*
 * Connects a world to what is shown and to scripted input. Each draw lets the player's HUD record
 * into the canvas, then serves any waiting screenshots. Pixels are produced only when a screenshot
 * is pending: the scene is rendered first and the recorded canvas elements are laid over a copy of
 * it. The client owns its viewport and deletes it.
 */
#include "Engine/GameViewportClient.h"

#include "CanvasTypes.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Engine/World.h"
#include "GameFramework/HUD.h"
#include "GameFramework/PlayerController.h"
#include "Renderer/ZMCanvasRenderer.h"
#include "Renderer/ZMFrame.h"
#include "Renderer/ZMPng.h"
#include "Renderer/ZMSceneGather.h"
#include "Renderer/ZMSceneRenderer.h"
#include "UObject/ReflectionRegistry.h"

#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogGameViewport, Log, All);

// Gives the engine's viewport client only to the world it shows; any other world gets null.
UGameViewportClient* UWorld::GetGameViewport() const
{
	UGameViewportClient* Client = GEngine ? GEngine->GameViewport : nullptr;
	return (IsValid(Client) && Client->GetWorld() == this) ? Client : nullptr;
}

UGameViewportClient::UGameViewportClient() = default;

UGameViewportClient::~UGameViewportClient() { delete Viewport; }

void UGameViewportClient::Init(UWorld* InWorld, const FIntPoint& InitialSize, float InDPIScale)
{
	World = InWorld;
	SetDPIScale(InDPIScale);
	// Init may be called again: the old viewport is replaced, while the canvas object below is
	// made once and reused.
	delete Viewport;
	Viewport = new FViewport(this, InitialSize, EWindowMode::Windowed);
	if (!CanvasObject)
	{
		CanvasObject = NewObject<UCanvas>(this, FName(TEXT("CanvasObject")));
	}
}

void UGameViewportClient::GetViewportSize(FVector2D& out_ViewportSize) const
{
	const FIntPoint Size = Viewport ? Viewport->GetSizeXY() : FIntPoint(0, 0);
	out_ViewportSize = FVector2D(Size.X, Size.Y);
}

bool UGameViewportClient::GetMousePosition(FVector2D& MousePosition) const
{
	const FHeadlessInputState& State = Input.GetState();
	// Until a position is known, the output is set to zero and the result is false, so callers
	// must check the result.
	MousePosition = State.bMousePositionKnown ? State.MousePosition : FVector2D(0.0, 0.0);
	return State.bMousePositionKnown;
}

bool UGameViewportClient::OpenInputScript(const FString& Path) { return Input.Open(Path); }

void UGameViewportClient::ProcessInput(int64 FrameNumber, double SecondsSinceStart) { Input.BeginFrame(FrameNumber, SecondsSinceStart); }

void UGameViewportClient::Draw(FViewport* InViewport, FCanvas* SceneCanvas)
{
	if (!InViewport || !SceneCanvas)
	{
		return;
	}
	const FIntPoint Size = InViewport->GetSizeXY();
	UWorld* ShownWorld = World.Get();
	APlayerController* Player = ShownWorld ? ShownWorld->GetFirstPlayerController() : nullptr;
	if (AHUD* HUD = Player ? Player->GetHUD() : nullptr; IsValid(HUD) && CanvasObject)
	{
		const float Scale = SceneCanvas->GetDPIScale();
		// The HUD works in units before DPI scaling, rounded down to whole numbers. A 1920 x 1080
		// viewport at scale 1.5 gives it a canvas of 1280 x 720.
		CanvasObject->Init(static_cast<int32>(std::floor(Size.X / Scale)), static_cast<int32>(std::floor(Size.Y / Scale)), SceneCanvas);
		HUD->SetCanvas(CanvasObject, CanvasObject);
		HUD->PostRender();
		HUD->SetCanvas(nullptr, nullptr);
		// SceneCanvas is a local of FViewport::Draw, so the reused canvas object must not keep
		// pointing at it after this call.
		CanvasObject->Canvas = nullptr;
	}

	// Taken after the HUD has drawn, so a screenshot requested by the HUD is served in this same
	// draw. Taking empties the queue, so requests are also used up when the size check below skips
	// them.
	const TArray<FScreenshotRequest::FPending> Shots = FScreenshotRequest::TakePending();
	if (Shots.IsEmpty())
	{
		return;
	}
	if (Size.X <= 0 || Size.Y <= 0)
	{
		UE_LOG(LogGameViewport, Warning, TEXT("Screenshot skipped: the viewport has no size"));
		return;
	}
	// Rasterise only now: the scene through the player's view, then the frame's HUD over it.
	FZMRenderScene Scene;
	ZMSceneGather::Gather(ShownWorld, Scene);
	// Without a player the scene is rendered through a default view.
	const FMinimalViewInfo View = Player ? Player->GetPlayerView() : FMinimalViewInfo();
	FZMFrame SceneOnly(Size.X, Size.Y, FLinearColor::Black);
	ZMSceneRenderer::Render(Scene, View.CalculateProjectionData(Size), SceneOnly);
	// The copy is made before the canvas is drawn, so shots with and without UI share a single
	// scene render.
	FZMFrame WithUI = SceneOnly;
	ZMCanvasRenderer::Rasterise(SceneCanvas->GetElements(), WithUI);
	// Each shot is written on its own; one that fails is logged and does not stop the others.
	for (const FScreenshotRequest::FPending& Shot : Shots)
	{
		if (ZMPng::WriteFrame(Shot.Filename, Shot.bShowUI ? WithUI : SceneOnly))
		{
			UE_LOG(LogGameViewport, Log, TEXT("Screenshot written: %s"), *Shot.Filename);
		}
		else
		{
			UE_LOG(LogGameViewport, Warning, TEXT("Screenshot could not be written: %s"), *Shot.Filename);
		}
	}
}

void UGameViewportClient::AddReferencedObjects(FReferenceCollector& Collector)
{
	Collector.AddReferencedObject(CanvasObject);
}

namespace
{
	const FRegisterClass GRegisterGameViewportClient = FRegisterClass::Make<UGameViewportClient, UObject>(
		TEXT("/Script/Engine"), TEXT("GameViewportClient"), [](TClassBuilder<UGameViewportClient>&) {});
}
