#pragma once

#include "Components/LightComponent.h"
#include "CoreMinimal.h"

#include "LocalLightComponent.generated.h"

/** A light that reaches AttenuationRadius from where it stands. */
UCLASS()
class ENGINE_API ULocalLightComponent : public ULightComponent
{
	GENERATED_BODY()
public:
	void SetAttenuationRadius(float NewRadius) { AttenuationRadius = NewRadius; }

	UPROPERTY()
	float AttenuationRadius = 1000.0f;
};
