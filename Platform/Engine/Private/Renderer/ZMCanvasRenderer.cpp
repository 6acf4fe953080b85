/*
 * Draws canvas elements into a frame in array order, so later ones land on top, with tiles as
 * rectangles and the rest as text.
 */
#include "Renderer/ZMCanvasRenderer.h"

#include "Renderer/ZMFontRaster.h"
#include "Renderer/ZMFrame.h"

void ZMCanvasRenderer::Rasterise(const TArray<FCanvasElement>& Elements, FZMFrame& Frame)
{
	for (const FCanvasElement& Element : Elements)
	{
		FLinearColor Color = Element.Color;
		if (Element.BlendMode == SE_BLEND_Opaque)
		{
			// Opaque elements ignore their own alpha and cover what lies beneath.
			Color.A = 1.0f;
		}
		if (Element.Kind == FCanvasElement::EKind::Tile)
		{
			Frame.BlendRect(Element.Min.X, Element.Min.Y, Element.Max.X, Element.Max.Y, Color);
		}
		else
		{
			ZMFontRaster::Draw(Frame, Element.Text, Element.Typeface, Element.SizePoints, Element.PixelScale, Element.Min.X, Element.Min.Y, Color);
		}
	}
}
