#pragma once

// Components: the parts of an actor. A component made with an actor (or an object inside
// one) as outer belongs to that actor; registering it with its world creates its physics state.

#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

class AActor;
class UWorld;

/**
 * Base of every component. RegisterComponent ties it to its outer chain's world (OnRegister,
 * then the physics state when it wants one); UnregisterComponent undoes both. A collected or
 * destroyed component is unregistered first.
 */
UCLASS()
class ENGINE_API UActorComponent : public UObject
{
	GENERATED_BODY()

public:
	/** The actor of the outer chain, or null. */
	AActor* GetOwner() const { return OwnerPrivate; }
	UWorld* GetWorld() const override;

	/** Registers with the outer chain's world; does nothing without one or when registered. */
	void RegisterComponent();
	void RegisterComponentWithWorld(UWorld* InWorld);
	void UnregisterComponent();
	bool IsRegistered() const { return bRegistered; }
	/** Unregisters, leaves the owner and marks the component as garbage. */
	void DestroyComponent(bool bPromoteChildren = false);

	/** Destroys and, when registered and wanted, creates the physics state again. */
	void RecreatePhysicsState();
	bool IsPhysicsStateCreated() const { return bPhysicsStateCreated; }
	virtual bool ShouldCreatePhysicsState() const { return false; }

	virtual void TickComponent(float DeltaTime, ELevelTick TickType, void* ThisTickFunction) {}

	void PostInitProperties() override;
	void BeginDestroy() override;

	FActorComponentTickFunction PrimaryComponentTick;

protected:
	virtual void OnRegister() {}
	virtual void OnUnregister() {}
	virtual void OnCreatePhysicsState() { bPhysicsStateCreated = true; }
	virtual void OnDestroyPhysicsState() { bPhysicsStateCreated = false; }
	void CreatePhysicsState();
	void DestroyPhysicsState();

	bool bPhysicsStateCreated = false;

private:
	AActor* OwnerPrivate = nullptr;
	UWorld* WorldPrivate = nullptr;
	bool bRegistered = false;
};
