/*
 * Collects tiles and text as a list of elements in pixel coordinates. UCanvas forwards to the
 * FCanvas given to Init, which hands itself to the item; the item's Draw then calls AddTile or
 * AddText, where the transform on top of the stack and the DPI scale are applied. Elements are
 * appended in call order, so what is drawn later comes later in the list. Items drawn without a
 * canvas add nothing.
 */
#include "CanvasItem.h"
#include "CanvasTypes.h"
#include "Engine/Canvas.h"
#include "Engine/Font.h"
#include "Fonts/FontMeasure.h"

namespace
{
	FName TypefaceOf(const FSlateFontInfo& Info) { return Info.TypefaceFontName.IsNone() ? FName(TEXT("Regular")) : Info.TypefaceFontName; }
}

// A scale that is zero, negative or NaN is replaced by 1. The identity entry added here is the
// base of the stack, and the other methods rely on it being there.
FCanvas::FCanvas(const FIntPoint& InViewSize, float InDPIScale) : ViewSize(InViewSize), DPIScale(InDPIScale > 0.0f ? InDPIScale : 1.0f)
{
	TransformStack.Add(FTransformEntry(FMatrix::Identity));
}

// The new transform stands on the left, so it applies to a point before the one already on top.
// The stored entry is the finished product.
void FCanvas::PushRelativeTransform(const FMatrix& Transform) { TransformStack.Add(FTransformEntry(Transform * TransformStack.Last().GetMatrix())); }

// Ignores the entries beneath it, which count again once this one is popped.
void FCanvas::PushAbsoluteTransform(const FMatrix& Transform) { TransformStack.Add(FTransformEntry(Transform)); }

void FCanvas::PopTransform()
{
	// The base entry stays, so reading the top or entry 0 remains valid however often this is
	// called.
	if (TransformStack.Num() > 1)
	{
		TransformStack.Pop();
	}
}

// Entries already pushed keep the product worked out when they were pushed; a new base does not
// reach them.
void FCanvas::SetBaseTransform(const FMatrix& Transform) { TransformStack[0].SetMatrix(Transform); }

// With an identity transform and a DPI scale of 2, the canvas point (10, 20) becomes the pixel
// (20, 40).
FVector2D FCanvas::ToPixels(const FVector2D& CanvasPoint) const
{
	const FVector P = TransformStack.Last().GetMatrix().TransformPosition(FVector(CanvasPoint.X, CanvasPoint.Y, 0.0));
	return FVector2D(P.X * DPIScale, P.Y * DPIScale);
}

void FCanvas::DrawItem(FCanvasItem& Item) { Item.Draw(this); }

void FCanvas::DrawItem(FCanvasItem& Item, const FVector2D& InPosition) { Item.Draw(this, InPosition); }

void FCanvas::DrawItem(FCanvasItem& Item, float X, float Y) { Item.Draw(this, X, Y); }

void FCanvas::DrawTile(float X, float Y, float SizeX, float SizeY, float U, float V, float SizeU, float SizeV, const FLinearColor& Color, bool bAlphaBlend)
{
	AddTile(FVector2D(X, Y), FVector2D(X + SizeX, Y + SizeY), Color, bAlphaBlend ? SE_BLEND_Translucent : SE_BLEND_Opaque);
}

void FCanvas::AddTile(const FVector2D& Min, const FVector2D& Max, const FLinearColor& Color, ESimpleElementBlendMode BlendMode)
{
	const FVector2D A = ToPixels(Min);
	const FVector2D B = ToPixels(Max);
	FCanvasElement Element;
	Element.Kind = FCanvasElement::EKind::Tile;
	// A mirroring transform can swap the corners: X from 0 to 10 under a scale of -1 gives 0 and
	// -10, stored as -10 to 0.
	Element.Min = FVector2D(FMath::Min(A.X, B.X), FMath::Min(A.Y, B.Y));
	Element.Max = FVector2D(FMath::Max(A.X, B.X), FMath::Max(A.Y, B.Y));
	Element.Color = Color;
	Element.BlendMode = BlendMode;
	Elements.Add(MoveTemp(Element));
}

void FCanvas::AddText(const FVector2D& Position, const FString& Text, const FName& Typeface, float SizePoints, float ScaleX, const FLinearColor& Color)
{
	FCanvasElement Element;
	Element.Kind = FCanvasElement::EKind::Text;
	Element.Min = ToPixels(Position);
	// Text is stored as a point, since its extent is not worked out here.
	Element.Max = Element.Min;
	Element.Color = Color;
	Element.BlendMode = SE_BLEND_Translucent;
	Element.Text = Text;
	Element.Typeface = Typeface;
	Element.SizePoints = SizePoints;
	// A text scale of 1.5 at DPI scale 2 under an identity transform gives 3. M[0][0] is the
	// horizontal scale of a transform without rotation.
	Element.PixelScale = static_cast<double>(ScaleX) * DPIScale * TransformStack.Last().GetMatrix().M[0][0];
	Elements.Add(MoveTemp(Element));
}

void FCanvasTileItem::Draw(FCanvas* InCanvas)
{
	if (InCanvas)
	{
		InCanvas->AddTile(Position, Position + Size, Color, BlendMode);
	}
}

void FCanvasBoxItem::Draw(FCanvas* InCanvas)
{
	if (!InCanvas)
	{
		return;
	}
	// The outline straddles the rectangle's edge. With thickness 2, position (10, 10) and size
	// (20, 20), the top bar covers X 9 to 31 and Y 9 to 11, and the left bar X 9 to 11 and Y 11 to
	// 29.
	const double Half = LineThickness * 0.5;
	const FVector2D Min = Position;
	const FVector2D Max = Position + Size;
	// Top and bottom span the corners; the sides fill in between, so no pixel is covered twice.
	InCanvas->AddTile(FVector2D(Min.X - Half, Min.Y - Half), FVector2D(Max.X + Half, Min.Y + Half), Color, BlendMode);
	InCanvas->AddTile(FVector2D(Min.X - Half, Max.Y - Half), FVector2D(Max.X + Half, Max.Y + Half), Color, BlendMode);
	InCanvas->AddTile(FVector2D(Min.X - Half, Min.Y + Half), FVector2D(Min.X + Half, Max.Y - Half), Color, BlendMode);
	InCanvas->AddTile(FVector2D(Max.X - Half, Min.Y + Half), FVector2D(Max.X + Half, Max.Y - Half), Color, BlendMode);
}

FCanvasTextItem::FCanvasTextItem(const FVector2D& InPosition, const FText& InText, const FSlateFontInfo& InFontInfo, const FLinearColor& InColor)
	: FCanvasItem(InPosition), Text(InText), Font(Cast<UFont>(InFontInfo.FontObject)), SlateFontInfo(InFontInfo)
{
	Color = InColor;
	BlendMode = SE_BLEND_Translucent;
}

// Leaves SlateFontInfo unset, so Draw builds the font info from the font and its LegacyFontSize.
FCanvasTextItem::FCanvasTextItem(const FVector2D& InPosition, const FText& InText, const UFont* InFont, const FLinearColor& InColor)
	: FCanvasItem(InPosition), Text(InText), Font(InFont)
{
	Color = InColor;
	BlendMode = SE_BLEND_Translucent;
}

void FCanvasTextItem::Draw(FCanvas* InCanvas)
{
	if (!InCanvas)
	{
		return;
	}
	FSlateFontInfo Info;
	// A full font info wins over the plain font; with neither, nothing is drawn and DrawnSize
	// keeps its earlier value.
	if (SlateFontInfo.IsSet())
	{
		Info = SlateFontInfo.GetValue();
	}
	else if (Font)
	{
		Info = FSlateFontInfo(Font, Font->LegacyFontSize);
	}
	else
	{
		return;
	}
	const FString& String = Text.ToString();
	const FName Typeface = TypefaceOf(Info);
	const FVector2D Measured = FSlateFontMeasure().Measure(String, Info, static_cast<float>(Scale.X));
	// Kept for the caller, as UCanvas::DrawText returns its height. It is measured before the
	// canvas applies transform and DPI scale.
	DrawnSize = Measured;
	FVector2D TopLeft = Position;
	if (bCentreX)
	{
		// A text 40 wide centred on X 100 starts at 80.
		TopLeft.X -= Measured.X * 0.5;
	}
	if (bCentreY)
	{
		TopLeft.Y -= Measured.Y * 0.5;
	}
	// The shadow is added first so that it comes before the text in the element list.
	if (bShadow)
	{
		InCanvas->AddText(TopLeft + ShadowOffset, String, Typeface, Info.Size, static_cast<float>(Scale.X), ShadowColor);
	}
	InCanvas->AddText(TopLeft, String, Typeface, Info.Size, static_cast<float>(Scale.X), Color);
}

void UCanvas::Init(int32 InSizeX, int32 InSizeY, FCanvas* InCanvas)
{
	Canvas = InCanvas;
	SizeX = UnsafeSizeX = InSizeX;
	SizeY = UnsafeSizeY = InSizeY;
	ClipX = static_cast<float>(SizeX);
	ClipY = static_cast<float>(SizeY);
	OrgX = OrgY = 0.0f;
	SafeZonePadX = SafeZonePadY = SafeZonePadEX = SafeZonePadEY = 0;
	// The display size comes from the canvas when there is one and may differ from the size passed
	// in.
	CachedDisplayWidth = InCanvas ? InCanvas->GetViewSize().X : InSizeX;
	CachedDisplayHeight = InCanvas ? InCanvas->GetViewSize().Y : InSizeY;
}

void UCanvas::DrawItem(FCanvasItem& Item)
{
	if (Canvas)
	{
		Canvas->DrawItem(Item);
	}
}

void UCanvas::DrawItem(FCanvasItem& Item, const FVector2D& InPosition)
{
	if (Canvas)
	{
		Canvas->DrawItem(Item, InPosition);
	}
}

void UCanvas::DrawItem(FCanvasItem& Item, float X, float Y) { DrawItem(Item, FVector2D(X, Y)); }

// Returns the height of the drawn text, or 0 without a font.
float UCanvas::DrawText(const UFont* InFont, const FString& InText, float X, float Y, float XScale, float YScale)
{
	if (!InFont)
	{
		return 0.0f;
	}
	FCanvasTextItem Item(FVector2D(X, Y), FText::FromString(InText), InFont, FLinearColor(DrawColor));
	Item.Scale = FVector2D(XScale, YScale);
	DrawItem(Item);
	return static_cast<float>(Item.DrawnSize.Y);
}

void UCanvas::K2_DrawBox(FVector2D ScreenPosition, FVector2D ScreenSize, float Thickness, FLinearColor RenderColor)
{
	FCanvasBoxItem Box(ScreenPosition, ScreenSize);
	Box.LineThickness = Thickness;
	Box.SetColor(RenderColor);
	DrawItem(Box);
}

void UCanvas::TextSize(const UFont* InFont, const FString& InText, float& XL, float& YL, float ScaleX, float ScaleY) const
{
	// Both outputs are set before the font is tested, so a null font yields zero sizes.
	XL = YL = 0.0f;
	if (InFont)
	{
		const FVector2D Size = FSlateFontMeasure().Measure(InText, FSlateFontInfo(InFont, InFont->LegacyFontSize), ScaleX);
		XL = static_cast<float>(Size.X);
		// The measurement used ScaleX for both axes, so the height is converted: 20 measured at
		// ScaleX 2 becomes 30 for ScaleY 3. A zero ScaleX skips the division.
		YL = static_cast<float>(Size.Y * (ScaleX != 0.0f ? ScaleY / ScaleX : 1.0f));
	}
}
