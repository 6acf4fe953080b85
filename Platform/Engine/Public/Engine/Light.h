#pragma once

// Light actors: an actor whose root is its light component.

#include "Components/LightComponent.h"
#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include "Light.generated.h"

/** A placed light. */
UCLASS()
class ENGINE_API ALight : public AActor
{
	GENERATED_BODY()
public:
	ULightComponent* GetLightComponent() const { return LightComponent; }

protected:
	ULightComponent* LightComponent = nullptr;
};
