#pragma once

#include "CoreMinimal.h"
#include "Decomposition/ZMDecomposition.h"
#include "Kismet/BlueprintAsyncActionBase.h"
#include "UObject/ObjectMacros.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMTypes.h"

#include "ZMGenerateCollisionAsyncAction.generated.h"

/** Progress (bSuccess false, empty result) and completion (stage "Complete", "Cancelled" or "Failed") of one job. */
DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(FZMRuntimeCollisionEvent, bool, bSuccess, const FZMCollisionResult&, Result, float, Fraction, const FString&, Stage);

/** Broadcasts Event: one parameter block, laid out as the event's signature, with copies of the four arguments, handed to every live binding. */
inline void FZMRuntimeCollisionEvent_DelegateWrapper(const FZMRuntimeCollisionEvent& Event, bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage)
{
	FZMRuntimeCollisionEvent::FParams Parameters{bSuccess, Result, Fraction, Stage};
	Event.ProcessMulticastDelegate(&Parameters);
}

/**
 * The Blueprint asynchronous action of one run-time collision job. Created by
 * GenerateCollisionAsync, started by Activate: the target's triangles are read on
 * the game thread, the backend checked, the time budget armed and the mesh handed
 * to the runtime job queue, whose tick later reports progress and completes the
 * action. It completes exactly once (every refusal completes it before Activate
 * returns) or is retired silently by the queue's shutdown. Game thread only; the
 * collector owns it, the game instance holds it from creation to completion.
 */
UCLASS(Config = Engine)
class ZEMLORUNTIME_API UZMGenerateCollisionAsyncAction : public UBlueprintAsyncActionBase
{
	GENERATED_BODY()

public:
	UPROPERTY(BlueprintAssignable, Category = "Zemlo")
	FZMRuntimeCollisionEvent OnComplete;

	UPROPERTY(BlueprintAssignable, Category = "Zemlo")
	FZMRuntimeCollisionEvent OnProgress;

	/** Creates the action for Target (not started); registers it with the context world's game instance. */
	UFUNCTION(BlueprintCallable, Category = "Zemlo", meta = (BlueprintInternalUseOnly = "true", WorldContext = "WorldContextObject"))
	static UZMGenerateCollisionAsyncAction* GenerateCollisionAsync(UObject* WorldContextObject, UObject* Target, FZMRuntimeSettings Settings);

	virtual ~UZMGenerateCollisionAsyncAction() override;
	/** Cancels the job: a collected action's solve stops at its next poll. */
	virtual void BeginDestroy() override;
	/** Starts the job once; refusals complete the action at once. */
	virtual void Activate() override;

	/** Sets the cancel flag; before activation the job starts cancelled, after completion nothing changes. */
	UFUNCTION(BlueprintCallable, Category = "Zemlo")
	void Cancel();

	UFUNCTION(BlueprintPure, Category = "Zemlo")
	float GetProgressFraction() const;
	UFUNCTION(BlueprintPure, Category = "Zemlo")
	FString GetProgressStage() const;
	UFUNCTION(BlueprintPure, Category = "Zemlo")
	FZMCollisionResult GetResult() const;
	UFUNCTION(BlueprintPure, Category = "Zemlo")
	bool IsComplete() const;
	/** Completed with no error, not cancelled and at least one shape. */
	UFUNCTION(BlueprintPure, Category = "Zemlo")
	bool WasSuccessful() const;

	/** Finishes the action once: applies a successful result to the target and broadcasts OnComplete. */
	void Complete(FZMCollisionResult InResult);
	/** Records the fraction (clamped to 0..1, NaN as 1) and stage, and broadcasts OnProgress. */
	void ReportProgress(float Fraction, const FString& Stage);

private:
	friend class FZMRuntimeJobQueue;
	friend struct FZMGenerateCollisionAsyncActionReflection;

	UPROPERTY()
	TObjectPtr<UObject> Target;

	FZMRuntimeSettings Settings;
	FZMCancelToken Token;
	FZMCollisionResult Result;
	float ProgressFraction = 0.0f;
	FString ProgressStage;
	bool bActivated = false;
	bool bCompleted = false;
};
