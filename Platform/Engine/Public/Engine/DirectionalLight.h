#pragma once

#include "Components/DirectionalLightComponent.h"
#include "CoreMinimal.h"
#include "Engine/Light.h"

#include "DirectionalLight.generated.h"

/** A placed directional light; it shines along the actor's forward direction. */
UCLASS()
class ENGINE_API ADirectionalLight : public ALight
{
	GENERATED_BODY()
public:
	ADirectionalLight();
	UDirectionalLightComponent* GetComponent() const { return static_cast<UDirectionalLightComponent*>(LightComponent); }
};
