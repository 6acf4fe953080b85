#pragma once

// The device demo and its heads-up display. The game mode spawns the demo at the
// world origin after its checks in device-demo mode and gives the first player
// the HUD class; the bowl, the drops and the display are the demo's own work.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "GameFramework/HUD.h"
#include "ZMTypes.h"

#include "ZMRuntimeSmokeDemo.generated.h"

/** The device-demo actor: spawned once by the game mode, it reads the game mode's checks and state. */
UCLASS()
class AZMRuntimeSmokeDemo : public AActor
{
	GENERATED_BODY()

public:
	AZMRuntimeSmokeDemo();

private:
	friend struct FZMRuntimeSmokeDemoReflection;

	UFUNCTION()
	void Completed(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage) {}
	UFUNCTION()
	void Progress(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage) {}
};

/** The device demo's heads-up display. */
UCLASS()
class AZMRuntimeSmokeHUD : public AHUD
{
	GENERATED_BODY()
};
