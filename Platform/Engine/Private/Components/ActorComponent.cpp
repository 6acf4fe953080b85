/*
 * Ties a component to its owning actor and world and runs its physics state within that
 * registration. PostInitProperties adds it to the owner, registering sets the world before the
 * hooks run, and unregistering undoes this in reverse.
 */
#include "Components/ActorComponent.h"

#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "UObject/ReflectionRegistry.h"

UWorld* UActorComponent::GetWorld() const
{
	return WorldPrivate ? WorldPrivate : UObject::GetWorld();
}

void UActorComponent::PostInitProperties()
{
	UObject::PostInitProperties();
	// Default objects are templates and never join an actor.
	if (HasAnyFlags(RF_ClassDefaultObject))
	{
		return;
	}
	OwnerPrivate = GetTypedOuter<AActor>();
	if (OwnerPrivate)
	{
		OwnerPrivate->AddOwnedComponent(this);
	}
}

void UActorComponent::RegisterComponent()
{
	RegisterComponentWithWorld(UObject::GetWorld());
}

void UActorComponent::RegisterComponentWithWorld(UWorld* InWorld)
{
	// Repeated calls, a null world, marked components and default objects are ignored.
	if (bRegistered || InWorld == nullptr || IsGarbage() || HasAnyFlags(RF_ClassDefaultObject))
	{
		return;
	}
	WorldPrivate = InWorld;
	// Must be set before CreatePhysicsState, which does nothing for an unregistered component.
	bRegistered = true;
	OnRegister();
	CreatePhysicsState();
}

void UActorComponent::UnregisterComponent()
{
	if (!bRegistered)
	{
		return;
	}
	// The world pointer is cleared last, so both teardown hooks can still reach it.
	DestroyPhysicsState();
	OnUnregister();
	bRegistered = false;
	WorldPrivate = nullptr;
}

void UActorComponent::DestroyComponent(bool bPromoteChildren)
{
	UnregisterComponent();
	if (OwnerPrivate)
	{
		OwnerPrivate->RemoveOwnedComponent(this);
	}
	MarkAsGarbage();
}

void UActorComponent::CreatePhysicsState()
{
	if (bRegistered && !bPhysicsStateCreated && ShouldCreatePhysicsState())
	{
		OnCreatePhysicsState();
	}
}

void UActorComponent::DestroyPhysicsState()
{
	if (bPhysicsStateCreated)
	{
		OnDestroyPhysicsState();
	}
}

void UActorComponent::RecreatePhysicsState()
{
	DestroyPhysicsState();
	CreatePhysicsState();
}

void UActorComponent::BeginDestroy()
{
	// Covers components destroyed while still registered; for others it does nothing.
	UnregisterComponent();
	UObject::BeginDestroy();
}

namespace
{
	const FRegisterClass GRegisterActorComponent =
		FRegisterClass::Make<UActorComponent, UObject>(TEXT("/Script/Engine"), TEXT("ActorComponent"), [](TClassBuilder<UActorComponent>&) {});
}
