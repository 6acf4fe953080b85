#pragma once

// Measures text as it will be drawn, in units at scale 1 (pixels before any DPI
// scale). Widths are the sum of unhinted advances, so they grow with the size
// and the length of the text and do not depend on where it is drawn.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"

/** The font measure service of the renderer. Without the font files every width is zero. */
class FSlateFontMeasure
{
public:
	static TSharedRef<FSlateFontMeasure> Create();

	/** Width and line height of Text. */
	FVector2D Measure(const FString& Text, const FSlateFontInfo& InFontInfo, float FontScale = 1.0f) const;
	FVector2D Measure(const FText& Text, const FSlateFontInfo& InFontInfo, float FontScale = 1.0f) const;
	/**
	 * Index of the last character that ends at or before HorizontalOffset, or
	 * INDEX_NONE when none does. Indices count the string's UTF-8 units; the index
	 * returned is the first unit of that character.
	 */
	int32 FindLastWholeCharacterIndexBeforeOffset(
		const FString& Text, const FSlateFontInfo& InFontInfo, const int32 HorizontalOffset, float FontScale = 1.0f) const;
	/** Height of one line. */
	uint16 GetMaxCharacterHeight(const FSlateFontInfo& InFontInfo, float FontScale = 1.0f) const;
};
