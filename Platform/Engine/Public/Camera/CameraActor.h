#pragma once

// An actor that is a camera: its root is the camera component.

#include "Camera/CameraComponent.h"
#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include "CameraActor.generated.h"

/** A placed camera; a player controller looking through it sees its camera component's view. */
UCLASS()
class ENGINE_API ACameraActor : public AActor
{
	GENERATED_BODY()
public:
	ACameraActor();
	UCameraComponent* GetCameraComponent() const { return CameraComponent; }

private:
	UCameraComponent* CameraComponent = nullptr;
};
