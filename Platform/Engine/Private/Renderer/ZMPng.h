#pragma once

// PNG files of rendered frames: 8-bit sRGB RGBA, written and read through libpng.
// The writer makes the folder it needs; neither call throws.

#include "CoreMinimal.h"

class FZMFrame;

/** A decoded image: Width x Height pixels, four bytes (R, G, B, A) each, rows top first. */
struct FZMPngImage
{
	int32 Width = 0;
	int32 Height = 0;
	TArray<uint8> RGBA;

	FColor GetPixel(int32 X, int32 Y) const
	{
		const int32 I = (Y * Width + X) * 4;
		return FColor(RGBA[I], RGBA[I + 1], RGBA[I + 2], RGBA[I + 3]);
	}
};

namespace ZMPng
{
	/** Writes the frame, sRGB-encoded and opaque, to Path (parent folders created); false on any failure. */
	bool WriteFrame(const FString& Path, const FZMFrame& Frame);
	/** Reads any PNG into 8-bit RGBA; false when the file is missing or not a valid PNG. */
	bool Read(const FString& Path, FZMPngImage& Out);
}
