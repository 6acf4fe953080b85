#pragma once

// Turns a canvas's recorded elements into pixels, in the order they were drawn.

#include "CanvasTypes.h"

class FZMFrame;

namespace ZMCanvasRenderer
{
	/** Blends every element over the frame: tiles by coverage and alpha, texts by glyph coverage. */
	void Rasterise(const TArray<FCanvasElement>& Elements, FZMFrame& Frame);
}
