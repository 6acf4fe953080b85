#pragma once

// The user-interface renderer as far as game code reaches it: its font measure service.

#include "CoreMinimal.h"
#include "Fonts/FontMeasure.h"

/** Owns the font measure service. */
class FSlateRenderer
{
public:
	FSlateRenderer() : FontMeasure(FSlateFontMeasure::Create()) {}
	TSharedRef<FSlateFontMeasure> GetFontMeasureService() const { return FontMeasure; }

private:
	TSharedRef<FSlateFontMeasure> FontMeasure;
};
