/*
 * Brings a player in and starts the world: Login spawns the controller, PostLogin gives that
 * controller its HUD, and StartPlay begins play. The HUD and controller classes start as the base
 * ones, and a change to either must come before the call that uses it.
 */
#include "GameFramework/GameModeBase.h"

#include "Engine/World.h"
#include "UObject/ReflectionRegistry.h"

AGameModeBase::AGameModeBase()
	: HUDClass(TSubclassOf<AHUD>::Of<AHUD>()), PlayerControllerClass(TSubclassOf<APlayerController>::Of<APlayerController>())
{
}

APlayerController* AGameModeBase::Login(const FString& Options, FString& ErrorMessage)
{
	APlayerController* Player = PlayerControllerClass.SpawnActor(GetWorld(), FVector::ZeroVector, FRotator::ZeroRotator);
	if (!Player)
	{
		ErrorMessage = TEXT("The game mode has no player controller class.");
	}
	return Player;
}

void AGameModeBase::PostLogin(APlayerController* NewPlayer)
{
	if (IsValid(NewPlayer))
	{
		NewPlayer->ClientSetHUD(HUDClass);
	}
}

void AGameModeBase::StartPlay()
{
	// A repeated StartPlay does nothing once the world has begun play.
	if (UWorld* World = GetWorld(); World && !World->HasBegunPlay())
	{
		World->BeginPlay();
	}
}

namespace
{
	const FRegisterClass GRegisterPawn = FRegisterClass::Make<APawn, AActor>(
		TEXT("/Script/Engine"), TEXT("Pawn"), [](TClassBuilder<APawn>&) {}, TEXT("APawn"));
	const FRegisterClass GRegisterGameModeBase = FRegisterClass::Make<AGameModeBase, AActor>(
		TEXT("/Script/Engine"), TEXT("GameModeBase"), [](TClassBuilder<AGameModeBase>&) {}, TEXT("AGameModeBase"));
}
