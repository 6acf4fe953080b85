#pragma once

// Which font to draw text with: the font object, its size in points and the
// typeface ("Regular", "Bold"); outlines are recorded but not drawn.

#include "CoreMinimal.h"

class UObject;

/** Outline of drawn text; a size of 0 draws none. */
struct FFontOutlineSettings
{
	int32 OutlineSize = 0;
	FLinearColor OutlineColor = FLinearColor::Black;

	static const FFontOutlineSettings NoOutline;
};

inline const FFontOutlineSettings FFontOutlineSettings::NoOutline{};

/** A font object with a size in points (at 96 DPI, so 12 points are 16 units) and a typeface. */
struct FSlateFontInfo
{
	const UObject* FontObject = nullptr;
	FFontOutlineSettings OutlineSettings;
	FName TypefaceFontName;
	float Size = 24.0f;

	FSlateFontInfo() = default;
	FSlateFontInfo(const UObject* InFontObject, float InSize, const FName& InTypefaceFontName = NAME_None,
		const FFontOutlineSettings& InOutlineSettings = FFontOutlineSettings())
		: FontObject(InFontObject), OutlineSettings(InOutlineSettings), TypefaceFontName(InTypefaceFontName), Size(InSize)
	{
	}
	bool HasValidFont() const { return FontObject != nullptr; }
};
