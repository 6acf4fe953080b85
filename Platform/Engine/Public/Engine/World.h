#pragma once

// The world: the actors of one running scene, its clock and its physics scene. Actors are
// made with the world as their outer, so every actor, component and object made inside one
// finds the world through its outer chain (UObject::GetWorld).

#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

class AActor;
class AGameModeBase;
class APlayerController;
class UGameInstance;
class UGameViewportClient;
class FPhysScene;

namespace EWorldType
{
	enum Type : int
	{
		None,
		Game,
		Editor,
		PIE,
		EditorPreview,
		GamePreview,
		GameRPC,
		Inactive,
	};
}

/** How SpawnActor names and flags the new actor. */
struct FActorSpawnParameters
{
	FName Name;
	AActor* Owner = nullptr;
	EObjectFlags ObjectFlags = RF_Transactional;
};

/**
 * One scene. Made by CreateWorld, which also makes its physics scene; DestroyWorld ends play,
 * destroys every actor and lets the collector take the world. The world keeps its actors and
 * game instance alive. Game thread only.
 */
UCLASS()
class ENGINE_API UWorld : public UObject
{
	GENERATED_BODY()

public:
	UWorld();
	~UWorld() override;

	/** A new world of the given type, rooted when bAddToRoot; the transient package is its outer. */
	static UWorld* CreateWorld(EWorldType::Type InWorldType, bool bInformEngineOfWorld, FName WorldName = NAME_None, UObject* InWorldPackage = nullptr,
		bool bAddToRoot = true);
	/** Ends play, destroys every actor, releases the physics scene and un-roots the world. */
	void DestroyWorld(bool bInformEngineOfWorld, UWorld* NewWorld = nullptr);

	UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }
	bool IsGameWorld() const;

	UGameInstance* GetGameInstance() const { return OwningGameInstance; }
	/** Makes InGameInstance this world's, and this world the game instance's. */
	void SetGameInstance(UGameInstance* InGameInstance);

	/** Makes an actor with this world as outer, places its root, registers its components and, after BeginPlay, begins its play. */
	template <typename T>
	T* SpawnActor(const FVector& Location, const FRotator& Rotation, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		T* Actor = NewObject<T>(this, SpawnParameters.Name, SpawnParameters.ObjectFlags);
		FinishSpawning(Actor, FTransform(Rotation, Location), SpawnParameters);
		return Actor;
	}
	template <typename T>
	T* SpawnActor(const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return SpawnActor<T>(FVector(0.0, 0.0, 0.0), FRotator(0.0, 0.0, 0.0), SpawnParameters);
	}
	/** Spawns an actor of a reflected class; null when the class is no actor class that can be made. */
	AActor* SpawnActor(const UClass* Class, const FVector* Location = nullptr, const FRotator* Rotation = nullptr,
		const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
	/** Ends the actor's play, unregisters its components and marks it and them as garbage. */
	bool DestroyActor(AActor* Actor);
	/** Live actors in spawn order. */
	const TArray<AActor*>& GetActors() const { return Actors; }

	/** Begins play of every actor spawned so far; later spawns begin play at once. */
	void BeginPlay();
	bool HasBegunPlay() const { return bBegunPlay; }
	/** Advances the clock by DeltaSeconds and ticks every actor and component whose tick is enabled, in spawn order. */
	void Tick(ELevelTick TickType, float DeltaSeconds);

	double GetTimeSeconds() const { return TimeSeconds; }
	double GetRealTimeSeconds() const { return RealTimeSeconds; }
	float GetDeltaSeconds() const { return DeltaTimeSeconds; }

	FPhysScene* GetPhysicsScene() const { return PhysicsScene; }

	/** The game mode of this world, or null. */
	AGameModeBase* GetAuthGameMode() const { return AuthorityGameMode; }
	/** Spawns the world's game mode of GameModeClass; false when there is one already or the class is no game mode. */
	bool SetGameMode(const UClass* GameModeClass);

	/** The first live player controller among the actors, or null. */
	APlayerController* GetFirstPlayerController() const;
	/** The engine's game viewport when it shows this world, else null. */
	UGameViewportClient* GetGameViewport() const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;
	void BeginDestroy() override;

	EWorldType::Type WorldType = EWorldType::None;

private:
	void FinishSpawning(AActor* Actor, const FTransform& Transform, const FActorSpawnParameters& SpawnParameters);
	void CreatePhysicsScene();
	void ReleasePhysicsScene();

	TArray<AActor*> Actors;
	UGameInstance* OwningGameInstance = nullptr;
	AGameModeBase* AuthorityGameMode = nullptr;
	FPhysScene* PhysicsScene = nullptr;
	double TimeSeconds = 0.0;
	double RealTimeSeconds = 0.0;
	float DeltaTimeSeconds = 0.0f;
	bool bBegunPlay = false;
};
