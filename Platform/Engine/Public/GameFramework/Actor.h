#pragma once

// Actors: the placed objects of a world. An actor owns the components made with it as
// outer; its root component places it.

#include "CoreMinimal.h"
#include "Components/ActorComponent.h"
#include "Engine/EngineBaseTypes.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

class USceneComponent;
class UGameInstance;

/**
 * A world's actor. Spawned with UWorld::SpawnActor; BeginPlay runs once when the world has
 * begun play, Tick each frame when PrimaryActorTick allows it, EndPlay once when destroyed or
 * when the world goes. Keeps its owned components alive.
 */
UCLASS()
class ENGINE_API AActor : public UObject
{
	GENERATED_BODY()

public:
	AActor();

	/** Makes a component (or other object) with this actor as outer, as actor constructors do. */
	template <typename T>
	T* CreateDefaultSubobject(FName SubobjectName)
	{
		return NewObject<T>(this, SubobjectName);
	}

	USceneComponent* GetRootComponent() const { return RootComponent; }
	bool SetRootComponent(USceneComponent* NewRootComponent);

	FVector GetActorLocation() const;
	FRotator GetActorRotation() const;
	FTransform GetActorTransform() const;
	bool SetActorLocation(const FVector& NewLocation);
	/** The root component's velocity in cm/s (zero without one). */
	FVector GetVelocity() const;
	bool SetActorTransform(const FTransform& NewTransform);

	/** Components in the order they were made. */
	const TArray<UActorComponent*>& GetComponents() const { return OwnedComponents; }
	template <typename T>
	void GetComponents(TArray<T*>& OutComponents) const
	{
		OutComponents.Reset();
		for (UActorComponent* Component : OwnedComponents)
		{
			if (T* Typed = dynamic_cast<T*>(Component); Typed && IsValid(Component))
			{
				OutComponents.Add(Typed);
			}
		}
	}
	template <typename T>
	T* FindComponentByClass() const
	{
		for (UActorComponent* Component : OwnedComponents)
		{
			if (T* Typed = dynamic_cast<T*>(Component); Typed && IsValid(Component))
			{
				return Typed;
			}
		}
		return nullptr;
	}
	void AddOwnedComponent(UActorComponent* Component);
	void RemoveOwnedComponent(UActorComponent* Component);
	/** Registers every owned component that is not registered yet. */
	void RegisterAllComponents();
	void UnregisterAllComponents();

	UGameInstance* GetGameInstance() const;

	/** Destroys this actor through its world; false when it has none or is already destroyed. */
	bool Destroy();

	void DispatchBeginPlay();
	bool HasActorBegunPlay() const { return bActorHasBegunPlay; }
	void DispatchEndPlay(EEndPlayReason::Type EndPlayReason);

	virtual void PostInitializeComponents() {}
	virtual void Tick(float DeltaSeconds) {}
	virtual void EndPlay(const EEndPlayReason::Type EndPlayReason) {}

	void AddReferencedObjects(FReferenceCollector& Collector) override;

	FActorTickFunction PrimaryActorTick;

protected:
	virtual void BeginPlay() {}

	USceneComponent* RootComponent = nullptr;

private:
	TArray<UActorComponent*> OwnedComponents;
	bool bActorHasBegunPlay = false;
	bool bActorHasEndedPlay = false;
};
