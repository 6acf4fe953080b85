#pragma once

// Scene components: components with a place. Each keeps a transform relative to its attach
// parent (or to the world without one) and the resulting component-to-world transform.

#include "CoreMinimal.h"
#include "Components/ActorComponent.h"
#include "UObject/ObjectMacros.h"

/** Whether a component may move while the game runs; recorded, not enforced. */
namespace EComponentMobility
{
	enum Type : int
	{
		Static,
		Stationary,
		Movable,
	};
}

/**
 * A placed component. The world transform is the relative one composed with the parent's
 * world transform; any change updates it and the children's, and calls OnUpdateTransform.
 */
UCLASS()
class ENGINE_API USceneComponent : public UActorComponent
{
	GENERATED_BODY()

public:
	/** Before registration: makes Parent the attach parent without moving the relative transform. */
	void SetupAttachment(USceneComponent* InParent);
	USceneComponent* GetAttachParent() const { return AttachParent; }
	const TArray<USceneComponent*>& GetAttachChildren() const { return AttachChildren; }

	const FTransform& GetComponentTransform() const { return ComponentToWorld; }
	const FTransform& GetComponentToWorld() const { return ComponentToWorld; }
	FVector GetComponentLocation() const { return ComponentToWorld.GetLocation(); }
	FRotator GetComponentRotation() const { return ComponentToWorld.Rotator(); }
	FVector GetComponentScale() const { return ComponentToWorld.GetScale3D(); }
	/** Velocity in cm/s: the body's for a simulating primitive, else ComponentVelocity. */
	virtual FVector GetComponentVelocity() const { return ComponentVelocity; }
	FVector ComponentVelocity = FVector(0.0, 0.0, 0.0);

	FVector GetRelativeLocation() const { return RelativeLocation; }
	FRotator GetRelativeRotation() const { return RelativeRotation; }
	FVector GetRelativeScale3D() const { return RelativeScale3D; }
	FTransform GetRelativeTransform() const { return FTransform(RelativeRotation, RelativeLocation, RelativeScale3D); }

	void SetRelativeLocation(const FVector& NewLocation);
	void SetRelativeRotation(const FRotator& NewRotation);
	void SetRelativeScale3D(const FVector& NewScale3D);
	void SetRelativeTransform(const FTransform& NewTransform);
	void SetWorldLocation(const FVector& NewLocation);
	void SetWorldRotation(const FRotator& NewRotation);
	void SetWorldScale3D(const FVector& NewScale);
	void SetWorldTransform(const FTransform& NewTransform);
	void SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation);

	/** Shows or hides the component (and, when asked, its children); hidden components are not drawn. */
	void SetVisibility(bool bNewVisibility, bool bPropagateToChildren = false);
	bool IsVisible() const { return bVisible; }

	void SetMobility(EComponentMobility::Type NewMobility) { Mobility = NewMobility; }
	EComponentMobility::Type Mobility = EComponentMobility::Movable;
	bool bVisible = true;

	/** Recomputes the world transform from the parent's and the relative one, then the children's. */
	void UpdateComponentToWorld();

	void BeginDestroy() override;

protected:
	/** Called after the world transform changed. */
	virtual void OnUpdateTransform() {}

private:
	void DetachFromParent();

	FVector RelativeLocation = FVector(0.0, 0.0, 0.0);
	FRotator RelativeRotation = FRotator(0.0, 0.0, 0.0);
	FVector RelativeScale3D = FVector(1.0, 1.0, 1.0);
	FTransform ComponentToWorld;
	USceneComponent* AttachParent = nullptr;
	TArray<USceneComponent*> AttachChildren;
};
