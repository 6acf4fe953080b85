/*
 * Keeps an actor's root component, its list of owned components and its play state. Location,
 * rotation and velocity are those of the root, with zero values when there is none, and the
 * transform setters then return false. DispatchBeginPlay and DispatchEndPlay wrap the play hooks
 * so that each is dispatched at most once, and the end only after the beginning.
 */
#include "GameFramework/Actor.h"

#include "Components/ActorComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "UObject/ReflectionRegistry.h"

AActor::AActor()
{
	PrimaryActorTick.bCanEverTick = false;
}

bool AActor::SetRootComponent(USceneComponent* NewRootComponent)
{
	// A component owned by another actor is refused and the current root stays; null is allowed
	// and clears the root.
	if (NewRootComponent != nullptr && NewRootComponent->GetOwner() != this)
	{
		return false;
	}
	RootComponent = NewRootComponent;
	return true;
}

FVector AActor::GetActorLocation() const
{
	return RootComponent ? RootComponent->GetComponentLocation() : FVector(0.0, 0.0, 0.0);
}

FRotator AActor::GetActorRotation() const
{
	return RootComponent ? RootComponent->GetComponentRotation() : FRotator(0.0, 0.0, 0.0);
}

FTransform AActor::GetActorTransform() const
{
	return RootComponent ? RootComponent->GetComponentTransform() : FTransform();
}

FVector AActor::GetVelocity() const
{
	return RootComponent ? RootComponent->GetComponentVelocity() : FVector(0.0, 0.0, 0.0);
}

bool AActor::SetActorLocation(const FVector& NewLocation)
{
	if (RootComponent == nullptr)
	{
		return false;
	}
	RootComponent->SetWorldLocation(NewLocation);
	return true;
}

bool AActor::SetActorTransform(const FTransform& NewTransform)
{
	if (RootComponent == nullptr)
	{
		return false;
	}
	RootComponent->SetWorldTransform(NewTransform);
	return true;
}

void AActor::AddOwnedComponent(UActorComponent* Component)
{
	if (Component)
	{
		OwnedComponents.AddUnique(Component);
	}
}

void AActor::RemoveOwnedComponent(UActorComponent* Component)
{
	OwnedComponents.RemoveSingle(Component);
	// The root must not outlast its place in the owned list, or the transform getters would use a
	// component the actor no longer owns.
	if (RootComponent == Component)
	{
		RootComponent = nullptr;
	}
}

void AActor::RegisterAllComponents()
{
	// The root first, so that attached children see its final transform.
	if (RootComponent && !RootComponent->IsRegistered())
	{
		RootComponent->RegisterComponent();
	}
	// Iterates over a copy, since registering a component may add or remove owned ones and upset a
	// live loop.
	for (UActorComponent* Component : TArray<UActorComponent*>(OwnedComponents))
	{
		if (IsValid(Component) && !Component->IsRegistered())
		{
			Component->RegisterComponent();
		}
	}
}

void AActor::UnregisterAllComponents()
{
	for (UActorComponent* Component : TArray<UActorComponent*>(OwnedComponents))
	{
		if (Component && Component->IsRegistered())
		{
			Component->UnregisterComponent();
		}
	}
}

UGameInstance* AActor::GetGameInstance() const
{
	UWorld* World = GetWorld();
	return World ? World->GetGameInstance() : nullptr;
}

bool AActor::Destroy()
{
	UWorld* World = GetWorld();
	return World != nullptr && World->DestroyActor(this);
}

void AActor::DispatchBeginPlay()
{
	if (bActorHasBegunPlay || IsGarbage())
	{
		return;
	}
	// Set before BeginPlay runs, so that a nested call returns early.
	bActorHasBegunPlay = true;
	if (PrimaryActorTick.bCanEverTick)
	{
		PrimaryActorTick.SetTickFunctionEnable(PrimaryActorTick.bStartWithTickEnabled);
	}
	BeginPlay();
}

void AActor::DispatchEndPlay(EEndPlayReason::Type EndPlayReason)
{
	if (!bActorHasBegunPlay || bActorHasEndedPlay)
	{
		return;
	}
	bActorHasEndedPlay = true;
	EndPlay(EndPlayReason);
}

void AActor::AddReferencedObjects(FReferenceCollector& Collector)
{
	Collector.AddReferencedObjects(OwnedComponents);
	// Runs after the collector has had the list, so that null entries left in it are dropped.
	OwnedComponents.Remove(nullptr);
	Collector.AddReferencedObject(RootComponent);
}

namespace
{
	// Registers the class as a side effect of static initialisation.
	const FRegisterClass GRegisterActor = FRegisterClass::Make<AActor, UObject>(
		TEXT("/Script/Engine"), TEXT("Actor"), [](TClassBuilder<AActor>&) {}, TEXT("AActor"));
}
