#pragma once

// Controllers: actors that direct a player's or an agent's view and actions.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include "Controller.generated.h"

/** Base of the controllers. */
UCLASS()
class ENGINE_API AController : public AActor
{
	GENERATED_BODY()
};
