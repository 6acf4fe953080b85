#pragma once

#include "Components/DynamicMeshComponent.h"
#include "GameFramework/Actor.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"

#include "RockActor.generated.h"

UCLASS()
class ARockActor : public AActor
{
	GENERATED_BODY()

public:
	/** Gives the rock a mesh built at run time (centimetres) and starts generating its collision. */
	void SetRockMesh(UE::Geometry::FDynamicMesh3&& Mesh);
	/** A new job for the rock's current mesh; a running one is cancelled first. */
	void StartRockCollision();

	UDynamicMeshComponent* GetRock() const { return Rock; }
	bool IsGeneratingCollision() const { return Job != nullptr; }

private:
	UFUNCTION()
	void RockProgress(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage);
	UFUNCTION()
	void RockDone(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage);

	// Reflected, so the collector keeps them alive while the actor is, and sets them to null when
	// their object is destroyed (a rock component destroyed during a job, say).
	UPROPERTY()
	TObjectPtr<UDynamicMeshComponent> Rock;
	UPROPERTY()
	TObjectPtr<UZMGenerateCollisionAsyncAction> Job;

	// Registers the members above (RockActor.cpp), as the header tool's generated code would.
	friend struct FRockActorReflection;
};
