#pragma once

// Pawns: the actors a controller possesses. The stand-in spawns none; the type
// exists for the game mode's default pawn class.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#include "Pawn.generated.h"

UCLASS()
class ENGINE_API APawn : public AActor
{
	GENERATED_BODY()
};
