#pragma once

// The packaged-check game mode: when the world begins play it runs the fixed
// sequence of runtime-service checks, records each, and ends the process with
// status 0 when all passed or 1 when one failed or they did not finish within 60
// seconds. In device-demo mode it gives the first player the demo's HUD and, at
// the end of the checks, hides its test components and spawns the demo instead
// of ending the process.

#include "CoreMinimal.h"
#include "GameFramework/GameModeBase.h"
#include "ZMTypes.h"

#include "ZMRuntimeSmokeGameMode.generated.h"

class AZMRuntimeSmokeDemo;
class UDynamicMeshComponent;
class UProceduralMeshComponent;
class UZMGenerateCollisionAsyncAction;

/** One recorded check: identified by its label (compared without case), passed until any recording of it fails. */
struct FZMSmokeCheck
{
	FString Label;
	/** Shown on screen. */
	FString ShortName;
	bool bPassed = false;
	/** How many times the label was recorded. */
	int32 Count = 0;
	/** Non-empty for a skipped check. */
	FString SkipReason;
};

/**
 * Runs the packaged checks from BeginPlay and the asynchronous ones from the job
 * queue's deliveries. Checks are recorded in order of first recording; the first
 * failure ends the run, Finish runs once, and State tells the outcome (0 running,
 * 1 passed, 2 failed). Game thread only.
 */
UCLASS(Config = Game)
class AZMRuntimeSmokeGameMode : public AGameModeBase
{
	GENERATED_BODY()

public:
	AZMRuntimeSmokeGameMode();
	virtual ~AZMRuntimeSmokeGameMode() override;
	virtual void Tick(float DeltaSeconds) override;

	/** Records a check; a failure ends the run. Returns bOk. */
	bool Verify(bool bOk, const FString& Label, const FText& ShortName);
	/** Records a passed check with its reason for being skipped; never merges with an earlier one. */
	void Skip(const FString& Label, const FText& ShortName, const FText& Reason);
	/** Ends the run once: exit with 0 or 1, or in device-demo mode hand over to the demo. */
	void Finish(bool bPassed, const FString& Message);

	UPROPERTY(Transient)
	AZMRuntimeSmokeDemo* Demo = nullptr;
	TArray<FZMSmokeCheck> Checks;
	int32 State = 0;
	bool bDeviceDemo = false;
	bool bHudSet = false;

protected:
	virtual void BeginPlay() override;
	virtual void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend struct FZMRuntimeSmokeGameModeReflection;

	/** The cooked-convex test of the dynamic target and the downward trace on it. */
	bool VerifyCook();
	void StartAsync(bool bCancelBeforeActivate, bool bTinyBudget);
	/** The synchronous steps; false once a step failed. */
	bool RunSynchronousChecks();

	UFUNCTION()
	void Completed(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage);
	UFUNCTION()
	void Progress(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage);
	UFUNCTION()
	void UnexpectedShutdownCompletion(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage);

	UPROPERTY(Transient)
	UDynamicMeshComponent* Dynamic = nullptr;
	UPROPERTY(Transient)
	UProceduralMeshComponent* Procedural = nullptr;
	UPROPERTY(Transient)
	UZMGenerateCollisionAsyncAction* Action = nullptr;
	int32 AsyncPhase = 0;
	double StartSeconds = 0.0;
	double LastProgress = -1.0;
	bool bTickStarted = false;
	bool bFinished = false;
};
