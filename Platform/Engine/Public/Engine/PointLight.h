/*
 * Gives a light actor a public pointer typed as a point light component, needing no cast.
 */
#pragma once

#include "Components/PointLightComponent.h"
#include "CoreMinimal.h"
#include "Engine/Light.h"

#include "PointLight.generated.h"

/** A placed point light. */
UCLASS()
class ENGINE_API APointLight : public ALight
{
	GENERATED_BODY()
public:
	APointLight();

	UPointLightComponent* PointLightComponent = nullptr;
};
