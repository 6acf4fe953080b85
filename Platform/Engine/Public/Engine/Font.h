#pragma once

// A font asset. The stand-in has one family, DejaVu Sans from the Debian
// fonts, with the typefaces "Regular" and "Bold"; every UFont draws with it.

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "Font.generated.h"

/** A font object as game code holds it: a name and the size the legacy text calls use, in points. */
UCLASS()
class ENGINE_API UFont : public UObject
{
	GENERATED_BODY()
public:
	/** Size in points used when a text is drawn with the font object alone. */
	UPROPERTY()
	float LegacyFontSize = 12.0f;

	/** The typeface used when none is named. */
	FName GetDefaultTypeface() const { return FName(TEXT("Regular")); }
};
