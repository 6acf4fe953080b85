#pragma once

// Lights whose brightness and colour game code sets at run time.

#include "Components/LightComponentBase.h"
#include "CoreMinimal.h"

#include "LightComponent.generated.h"

/** A light with setters for its intensity and colour. */
UCLASS()
class ENGINE_API ULightComponent : public ULightComponentBase
{
	GENERATED_BODY()
public:
	void SetIntensity(float NewIntensity) { Intensity = NewIntensity; }
	/** Sets the colour; with bSRGB the stored 8-bit colour is the sRGB encoding of the linear value, else its plain fractions. */
	void SetLightColor(FLinearColor NewLightColor, bool bSRGB = true) { LightColor = NewLightColor.ToFColor(bSRGB); }
};
