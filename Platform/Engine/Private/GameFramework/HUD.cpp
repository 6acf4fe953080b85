/*
 * Holds the canvases to draw on and calls DrawHUD only when the HUD is shown and a canvas is set,
 * so SetCanvas must come before PostRender.
 */
#include "GameFramework/HUD.h"

#include "Engine/Canvas.h"
#include "GameFramework/PlayerController.h"
#include "UObject/ReflectionRegistry.h"

void AHUD::SetCanvas(UCanvas* InCanvas, UCanvas* InDebugCanvas)
{
	Canvas = InCanvas;
	DebugCanvas = InDebugCanvas;
}

void AHUD::PostRender()
{
	if (bShowHUD && Canvas)
	{
		DrawHUD();
	}
}

void AHUD::AddReferencedObjects(FReferenceCollector& Collector)
{
	// The base call reports the actor's components; the rest are pointers held by the HUD itself.
	AActor::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(PlayerOwner);
	Collector.AddReferencedObject(Canvas);
	Collector.AddReferencedObject(DebugCanvas);
}

namespace
{
	const FRegisterClass GRegisterHUD = FRegisterClass::Make<AHUD, AActor>(
		TEXT("/Script/Engine"), TEXT("HUD"), [](TClassBuilder<AHUD>&) {}, TEXT("AHUD"));
	const FRegisterClass GRegisterCanvas = FRegisterClass::Make<UCanvas, UObject>(TEXT("/Script/Engine"), TEXT("Canvas"), [](TClassBuilder<UCanvas>&) {});
}
