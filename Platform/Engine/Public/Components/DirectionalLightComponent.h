#pragma once

#include "Components/LightComponent.h"
#include "CoreMinimal.h"

#include "DirectionalLightComponent.generated.h"

/** Light from far away, shining along the component's forward (X) axis. */
UCLASS()
class ENGINE_API UDirectionalLightComponent : public ULightComponent
{
	GENERATED_BODY()
public:
	UDirectionalLightComponent() { Intensity = 10.0f; }
};
