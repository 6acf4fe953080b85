#pragma once

#include "Components/LocalLightComponent.h"
#include "CoreMinimal.h"

#include "PointLightComponent.generated.h"

/** A light shining from a point in every direction. */
UCLASS()
class ENGINE_API UPointLightComponent : public ULocalLightComponent
{
	GENERATED_BODY()
public:
	UPointLightComponent() { Intensity = 5000.0f; }
};
