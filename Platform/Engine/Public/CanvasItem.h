#pragma once

// The engine's canvas items: a tile, an outline box and a line of text, each
// drawn onto an FCanvas at its Position in canvas units.

#include "CanvasTypes.h"
#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"

class UFont;

/** Base of the canvas items: where, in what colour and how blended. */
class FCanvasItem
{
public:
	explicit FCanvasItem(const FVector2D& InPosition) : Position(InPosition) {}
	virtual ~FCanvasItem() = default;

	/** Records the item on the canvas. */
	virtual void Draw(FCanvas* InCanvas) = 0;
	void Draw(FCanvas* InCanvas, const FVector2D& InPosition)
	{
		Position = InPosition;
		Draw(InCanvas);
	}
	void Draw(FCanvas* InCanvas, float X, float Y) { Draw(InCanvas, FVector2D(X, Y)); }
	void SetColor(const FLinearColor& InColor) { Color = InColor; }

	FVector2D Position;
	FLinearColor Color = FLinearColor::White;
	ESimpleElementBlendMode BlendMode = SE_BLEND_Opaque;
};

/** A filled rectangle of Size, opaque unless BlendMode says otherwise. */
class FCanvasTileItem : public FCanvasItem
{
public:
	FCanvasTileItem(const FVector2D& InPosition, const FVector2D& InSize, const FLinearColor& InColor) : FCanvasItem(InPosition), Size(InSize)
	{
		Color = InColor;
	}
	void Draw(FCanvas* InCanvas) override;
	using FCanvasItem::Draw;

	FVector2D Size;
};

/** The outline of a rectangle: four edges LineThickness wide, centred on its sides. */
class FCanvasBoxItem : public FCanvasItem
{
public:
	FCanvasBoxItem(const FVector2D& InPosition, const FVector2D& InSize) : FCanvasItem(InPosition), Size(InSize) { BlendMode = SE_BLEND_Translucent; }
	void Draw(FCanvas* InCanvas) override;
	using FCanvasItem::Draw;

	FVector2D Size;
	float LineThickness = 1.0f;
};

/**
 * One line of text with its top-left at Position (or centred on it with bCentreX
 * and bCentreY), in the Slate font when one is given, else in Font at its legacy
 * size; an enabled shadow is the same text in ShadowColor, ShadowOffset away.
 * DrawnSize holds the size of the last draw, in canvas units.
 */
class FCanvasTextItem : public FCanvasItem
{
public:
	FCanvasTextItem(const FVector2D& InPosition, const FText& InText, const FSlateFontInfo& InFontInfo, const FLinearColor& InColor);
	FCanvasTextItem(const FVector2D& InPosition, const FText& InText, const UFont* InFont, const FLinearColor& InColor);
	void Draw(FCanvas* InCanvas) override;
	using FCanvasItem::Draw;

	void EnableShadow(const FLinearColor& InColor, const FVector2D& InOffset = FVector2D(1.0, 1.0))
	{
		ShadowColor = InColor;
		ShadowOffset = InOffset;
		bShadow = true;
	}
	void DisableShadow() { bShadow = false; }

	FText Text;
	const UFont* Font = nullptr;
	TOptional<FSlateFontInfo> SlateFontInfo;
	FVector2D Scale = FVector2D(1.0, 1.0);
	bool bCentreX = false;
	bool bCentreY = false;
	bool bOutlined = false;
	FLinearColor OutlineColor = FLinearColor::Black;
	FLinearColor ShadowColor = FLinearColor::Black;
	FVector2D ShadowOffset = FVector2D(1.0, 1.0);
	FVector2D DrawnSize = FVector2D(0.0, 0.0);

private:
	bool bShadow = false;
};
