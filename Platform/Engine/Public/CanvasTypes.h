#pragma once

// The render canvas of one frame: a transform stack over canvas units and the
// list of what was drawn, recorded every frame as pixel-space tiles and texts.
// Nothing is rasterised here; the viewport turns the record into pixels only
// when a screenshot is wanted. A canvas point p lands on the pixel
// DPIScale x (p transformed by the top of the stack).

#include "CoreMinimal.h"

class FCanvasItem;

/** How a canvas element is combined with what lies under it. */
enum ESimpleElementBlendMode : int
{
	SE_BLEND_Opaque = 0,
	SE_BLEND_Masked,
	SE_BLEND_Translucent,
	SE_BLEND_Additive,
	SE_BLEND_Modulate,
	SE_BLEND_AlphaComposite,
};

/**
 * One recorded element, in viewport pixels: a filled rectangle (Min to Max) or a
 * line of text with its top-left at Min, drawn at SizePoints times PixelScale.
 */
struct FCanvasElement
{
	enum class EKind : uint8
	{
		Tile,
		Text,
	};
	EKind Kind = EKind::Tile;
	FVector2D Min = FVector2D(0.0, 0.0);
	FVector2D Max = FVector2D(0.0, 0.0);
	FLinearColor Color = FLinearColor::White;
	ESimpleElementBlendMode BlendMode = SE_BLEND_Opaque;
	FString Text;
	FName Typeface;
	float SizePoints = 0.0f;
	double PixelScale = 1.0;
};

/** The render canvas: a transform stack over canvas units and the elements drawn this frame. */
class FCanvas
{
public:
	/** One entry of the transform stack. */
	struct FTransformEntry
	{
		explicit FTransformEntry(const FMatrix& InMatrix) : Matrix(InMatrix) {}
		const FMatrix& GetMatrix() const { return Matrix; }
		void SetMatrix(const FMatrix& InMatrix) { Matrix = InMatrix; }

	private:
		FMatrix Matrix;
	};

	/** A canvas over a view of ViewSize pixels at a DPI scale. */
	explicit FCanvas(const FIntPoint& InViewSize, float InDPIScale = 1.0f);

	float GetDPIScale() const { return DPIScale; }
	FIntPoint GetViewSize() const { return ViewSize; }

	const TArray<FTransformEntry>& GetTransformStack() const { return TransformStack; }
	const FMatrix& GetBottomTransform() const { return TransformStack[0].GetMatrix(); }
	/** Pushes Transform applied before the current top. */
	void PushRelativeTransform(const FMatrix& Transform);
	void PushAbsoluteTransform(const FMatrix& Transform);
	/** Pops the top; the bottom entry always stays. */
	void PopTransform();
	void SetBaseTransform(const FMatrix& Transform);

	void DrawItem(FCanvasItem& Item);
	void DrawItem(FCanvasItem& Item, const FVector2D& InPosition);
	void DrawItem(FCanvasItem& Item, float X, float Y);
	/** A filled rectangle of a plain colour (texture coordinates are accepted and unused). */
	void DrawTile(float X, float Y, float SizeX, float SizeY, float U, float V, float SizeU, float SizeV, const FLinearColor& Color,
		bool bAlphaBlend = true);

	/** Records a rectangle given in canvas units. */
	void AddTile(const FVector2D& Min, const FVector2D& Max, const FLinearColor& Color, ESimpleElementBlendMode BlendMode);
	/** Records a text with its top-left at Position in canvas units. */
	void AddText(const FVector2D& Position, const FString& Text, const FName& Typeface, float SizePoints, float ScaleX, const FLinearColor& Color);
	/** Pixel position of a canvas point. */
	FVector2D ToPixels(const FVector2D& CanvasPoint) const;

	const TArray<FCanvasElement>& GetElements() const { return Elements; }
	/** Forgets the elements recorded; the next frame starts empty. */
	void Clear() { Elements.Reset(); }
	/** Submission point of the engine's canvas; recorded elements stay until Clear. */
	void Flush_GameThread(bool bForce = false) {}

private:
	FIntPoint ViewSize;
	float DPIScale;
	TArray<FTransformEntry> TransformStack;
	TArray<FCanvasElement> Elements;
};
