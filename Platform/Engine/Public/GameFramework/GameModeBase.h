#pragma once

// The game mode: the actor that holds a game world's rules. Start-up spawns it
// from the class the project configuration names, logs the local player in
// (a player controller, given the HUD class) and then begins play, which calls
// the game mode's BeginPlay with every other actor's.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "GameFramework/HUD.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "Templates/SubclassOf.h"

#include "GameModeBase.generated.h"

/**
 * Base of the game modes. Login spawns a controller of PlayerControllerClass;
 * PostLogin gives it a HUD of HUDClass (none when empty). Players that start as
 * spectators get no pawn; the stand-in spawns no pawns at all.
 */
UCLASS()
class ENGINE_API AGameModeBase : public AActor
{
	GENERATED_BODY()
public:
	AGameModeBase();

	/** Called once the world has its game mode, before any player logs in. */
	virtual void InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage) {}
	/** Spawns the local player's controller; null when the class is empty. */
	virtual APlayerController* Login(const FString& Options, FString& ErrorMessage);
	virtual void PostLogin(APlayerController* NewPlayer);
	/** Begins play of the world. */
	virtual void StartPlay();

	UPROPERTY()
	TSubclassOf<AHUD> HUDClass;
	UPROPERTY()
	TSubclassOf<APawn> DefaultPawnClass;
	UPROPERTY()
	TSubclassOf<APlayerController> PlayerControllerClass;
	UPROPERTY()
	bool bStartPlayersAsSpectators = false;
};
