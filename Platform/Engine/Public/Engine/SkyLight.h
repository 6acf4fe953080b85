/*
 * Declares an actor derived straight from AActor, not ALight, so it holds its own typed light
 * component pointer.
 */
#pragma once

#include "Components/SkyLightComponent.h"
#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include "SkyLight.generated.h"

/** A placed sky light. */
UCLASS()
class ENGINE_API ASkyLight : public AActor
{
	GENERATED_BODY()
public:
	ASkyLight();
	USkyLightComponent* GetLightComponent() const { return LightComponent; }

private:
	USkyLightComponent* LightComponent = nullptr;
};
