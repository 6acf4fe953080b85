#pragma once

// Text through FreeType with the Debian DejaVu faces: measurement in the engine's
// font units (a size in points at 96 DPI, so 12 points are 16 pixels at scale 1)
// and glyph rasterisation into a frame. Advances are unhinted, so a width grows
// smoothly with the size and a text measures the same wherever it is drawn.
// All calls are serialised; a missing font makes every measure zero and draws nothing.

#include "CoreMinimal.h"

class FZMFrame;

/** One decoded character of a UTF-8 string: its code point and its first byte. */
struct FZMCodePoint
{
	uint32 Value = 0;
	int32 ByteIndex = 0;
};

namespace ZMFontRaster
{
	/** Code points of a UTF-8 string; a malformed byte reads as U+FFFD and is skipped alone. */
	TArray<FZMCodePoint> Decode(const FString& Text);

	/** Whether the face of this typeface ("Bold", anything else regular) could be loaded. */
	bool HasFace(const FName& Typeface);
	/** Pixel size of a font of SizePoints at Scale. */
	double PixelSize(double SizePoints, double Scale);

	/** Width (sum of advances) and line height of Text, in pixels at Scale. */
	FVector2D Measure(const FString& Text, const FName& Typeface, double SizePoints, double Scale);
	/**
	 * Byte index of the last character that ends at or before Offset pixels, or
	 * INDEX_NONE when not even the first one does.
	 */
	int32 FindLastWholeCharacterIndexBeforeOffset(const FString& Text, const FName& Typeface, double SizePoints, int32 Offset, double Scale);
	/** Distance from the top of a line to its baseline, in pixels at Scale. */
	double Ascender(const FName& Typeface, double SizePoints, double Scale);

	/** Draws Text with its line top-left at (X, Y) pixels, blended with its coverage. */
	void Draw(FZMFrame& Frame, const FString& Text, const FName& Typeface, double SizePoints, double Scale, double X, double Y,
		const FLinearColor& Color);

	/** The folder the faces are read from: $ZM_FONT_DIR when set, else the Debian DejaVu folder. */
	FString FontDirectory();
}
