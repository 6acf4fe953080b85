#pragma once

#include "Components/LightComponentBase.h"
#include "CoreMinimal.h"

#include "SkyLightComponent.generated.h"

/** Light from the whole sky: an even ambient term of Intensity times the colour. */
UCLASS()
class ENGINE_API USkyLightComponent : public ULightComponentBase
{
	GENERATED_BODY()
public:
	void SetIntensity(float NewIntensity) { Intensity = NewIntensity; }
	void SetLightColor(FLinearColor NewLightColor) { LightColor = NewLightColor.ToFColor(true); }
};
