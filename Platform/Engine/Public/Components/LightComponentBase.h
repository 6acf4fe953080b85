#pragma once

// Lights as the renderer records them: a placed component with an intensity and
// a colour. The colour is kept as 8-bit sRGB, as the engine keeps it.

#include "Components/SceneComponent.h"
#include "CoreMinimal.h"

#include "LightComponentBase.generated.h"

/** Base of every light: brightness, colour and whether it casts shadows (recorded; shadows are not drawn). */
UCLASS()
class ENGINE_API ULightComponentBase : public USceneComponent
{
	GENERATED_BODY()
public:
	/** The colour in linear space. */
	FLinearColor GetLightColor() const { return FLinearColor(LightColor); }
	virtual void SetCastShadows(bool bNewValue) { CastShadows = bNewValue; }

	UPROPERTY()
	float Intensity = 1.0f;
	UPROPERTY()
	FColor LightColor = FColor::White;
	UPROPERTY()
	bool CastShadows = true;
	UPROPERTY()
	bool bAffectsWorld = true;
};
