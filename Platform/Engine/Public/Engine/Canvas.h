#pragma once

// The canvas a HUD draws on: its size in canvas units, its safe zone, and the
// render canvas that records the frame's items.

#include "CanvasItem.h"
#include "CanvasTypes.h"
#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "Canvas.generated.h"

class UFont;

/**
 * The HUD's canvas for one frame. SizeX x SizeY are canvas units: viewport pixels
 * divided by the DPI scale. The safe zone is the full view here (zero margins;
 * UnsafeSize equals Size, CachedDisplay the viewport in pixels). Drawing without a
 * render canvas does nothing.
 */
UCLASS()
class ENGINE_API UCanvas : public UObject
{
	GENERATED_BODY()
public:
	/** Sets the size and render canvas for a frame. */
	void Init(int32 InSizeX, int32 InSizeY, FCanvas* InCanvas);

	void DrawItem(FCanvasItem& Item);
	void DrawItem(FCanvasItem& Item, const FVector2D& InPosition);
	void DrawItem(FCanvasItem& Item, float X, float Y);
	/** Text in the font's legacy size and DrawColor; returns the height drawn. */
	float DrawText(const UFont* InFont, const FString& InText, float X, float Y, float XScale = 1.0f, float YScale = 1.0f);
	/** An outline box. */
	void K2_DrawBox(FVector2D ScreenPosition, FVector2D ScreenSize, float Thickness = 1.0f, FLinearColor RenderColor = FLinearColor::White);
	/** Size of a text in the font's legacy size. */
	void TextSize(const UFont* InFont, const FString& InText, float& XL, float& YL, float ScaleX = 1.0f, float ScaleY = 1.0f) const;

	float OrgX = 0.0f;
	float OrgY = 0.0f;
	float ClipX = 0.0f;
	float ClipY = 0.0f;
	FColor DrawColor = FColor::White;
	int32 SizeX = 0;
	int32 SizeY = 0;
	int32 UnsafeSizeX = 0;
	int32 UnsafeSizeY = 0;
	int32 SafeZonePadX = 0;
	int32 SafeZonePadY = 0;
	int32 SafeZonePadEX = 0;
	int32 SafeZonePadEY = 0;
	int32 CachedDisplayWidth = 0;
	int32 CachedDisplayHeight = 0;
	FCanvas* Canvas = nullptr;
};
