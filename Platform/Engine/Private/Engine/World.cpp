/*
 * Owns a world's actors, clocks and physics scene and runs their life cycle. Spawning places and
 * registers an actor, and begins its play at once only if the world has already begun; otherwise
 * UWorld::BeginPlay does so. A full tick goes through actors and their components and then steps
 * physics. Loops that call into actors work on copies of the lists, since those calls may spawn or
 * destroy.
 */
#include "Engine/World.h"

#include "Components/ActorComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/GameInstance.h"
#include "GameFramework/Actor.h"
#include "GameFramework/GameModeBase.h"
#include "UObject/UObjectGlobals.h"
#include "Physics/PhysScene.h"
#include "UObject/ReflectionRegistry.h"

UWorld::UWorld() = default;

UWorld::~UWorld()
{
	// Release may run several times, from DestroyWorld, BeginDestroy and here; deleting null does
	// nothing and the pointer is cleared each time.
	ReleasePhysicsScene();
}

UWorld* UWorld::CreateWorld(EWorldType::Type InWorldType, bool bInformEngineOfWorld, FName WorldName, UObject* InWorldPackage, bool bAddToRoot)
{
	UWorld* World = NewObject<UWorld>(InWorldPackage, WorldName.IsNone() ? FName(TEXT("Untitled")) : WorldName);
	World->WorldType = InWorldType;
	// The scene must exist before any actor is spawned, because primitive components fetch it when
	// they create their bodies.
	World->CreatePhysicsScene();
	if (bAddToRoot)
	{
		// A rooted world is not collected until DestroyWorld removes it from the root.
		World->AddToRoot();
	}
	return World;
}

void UWorld::DestroyWorld(bool bInformEngineOfWorld, UWorld* NewWorld)
{
	// All actors hear of the end of play while the others still exist; only then does the second
	// loop start to destroy them.
	for (AActor* Actor : TArray<AActor*>(Actors))
	{
		Actor->DispatchEndPlay(EEndPlayReason::RemovedFromWorld);
	}
	for (AActor* Actor : TArray<AActor*>(Actors))
	{
		DestroyActor(Actor);
	}
	Actors.Reset();
	AuthorityGameMode = nullptr;
	// Comes after the actors are gone, so their components can still take their bodies out of a
	// live scene.
	ReleasePhysicsScene();
	if (IsRooted())
	{
		RemoveFromRoot();
	}
	MarkAsGarbage();
}

bool UWorld::IsGameWorld() const
{
	return WorldType == EWorldType::Game || WorldType == EWorldType::PIE || WorldType == EWorldType::GamePreview || WorldType == EWorldType::GameRPC;
}

void UWorld::SetGameInstance(UGameInstance* InGameInstance)
{
	OwningGameInstance = InGameInstance;
	if (InGameInstance)
	{
		InGameInstance->SetWorld(this);
	}
}

void UWorld::FinishSpawning(AActor* Actor, const FTransform& Transform, const FActorSpawnParameters& SpawnParameters)
{
	// Listed first, so the actor is already part of the world when the callbacks below run.
	Actors.Add(Actor);
	if (USceneComponent* Root = Actor->GetRootComponent())
	{
		// Location and rotation come from the caller and the scale from the root component.
		// Placing comes before registration, so whatever registering sets up starts at the final
		// position.
		Root->SetWorldTransform(FTransform(Transform.GetRotation(), Transform.GetLocation(), Root->GetRelativeScale3D()));
	}
	Actor->RegisterAllComponents();
	Actor->PostInitializeComponents();
	if (bBegunPlay)
	{
		Actor->DispatchBeginPlay();
	}
}

AActor* UWorld::SpawnActor(const UClass* Class, const FVector* Location, const FRotator* Rotation, const FActorSpawnParameters& SpawnParameters)
{
	if (!Class || !Class->IsChildOf(StaticClass<AActor>()))
	{
		return nullptr;
	}
	// A missing location or rotation below counts as zero.
	AActor* Actor = NewObject<AActor>(this, Class, SpawnParameters.Name, SpawnParameters.ObjectFlags);
	if (Actor)
	{
		const FVector Place = Location ? *Location : FVector(0.0, 0.0, 0.0);
		const FRotator Turn = Rotation ? *Rotation : FRotator(0.0, 0.0, 0.0);
		FinishSpawning(Actor, FTransform(Turn, Place), SpawnParameters);
	}
	return Actor;
}

bool UWorld::SetGameMode(const UClass* GameModeClass)
{
	// A world takes one game mode; later calls return false and keep the first.
	if (AuthorityGameMode || !GameModeClass || !GameModeClass->IsChildOf(StaticClass<AGameModeBase>()))
	{
		return false;
	}
	AuthorityGameMode = Cast<AGameModeBase>(SpawnActor(GameModeClass));
	return AuthorityGameMode != nullptr;
}

bool UWorld::DestroyActor(AActor* Actor)
{
	// Refuses null, actors of another world and actors no longer listed, so destroying the same
	// actor again returns false.
	if (Actor == nullptr || Actor->GetWorld() != this || !Actors.Contains(Actor))
	{
		return false;
	}
	Actor->DispatchEndPlay(EEndPlayReason::Destroyed);
	// Goes through a copy, since destroying a component may change the actor's own list.
	for (UActorComponent* Component : TArray<UActorComponent*>(Actor->GetComponents()))
	{
		Component->DestroyComponent();
	}
	Actors.RemoveSingle(Actor);
	Actor->MarkAsGarbage();
	return true;
}

void UWorld::BeginPlay()
{
	if (bBegunPlay)
	{
		return;
	}
	// Set before the loop because FinishSpawning reads it. An actor spawned during the loop is not
	// in the copied list, so it would otherwise miss its BeginPlay.
	bBegunPlay = true;
	// Actors spawned by a BeginPlay begin their own play as they are spawned.
	for (AActor* Actor : TArray<AActor*>(Actors))
	{
		if (IsValid(Actor))
		{
			Actor->DispatchBeginPlay();
		}
	}
}

void UWorld::Tick(ELevelTick TickType, float DeltaSeconds)
{
	DeltaTimeSeconds = DeltaSeconds;
	RealTimeSeconds += DeltaSeconds;
	// Real time always advances, game time only when not paused: a pause tick of 0.1 s adds 0.1 to
	// RealTimeSeconds and nothing to TimeSeconds.
	if (TickType != LEVELTICK_PauseTick)
	{
		TimeSeconds += DeltaSeconds;
	}
	// Other tick types update the clocks only; actors and physics stand still.
	if (TickType != LEVELTICK_All)
	{
		return;
	}
	// A tick may spawn or destroy actors: the list is taken first, and the dead are skipped.
	for (AActor* Actor : TArray<AActor*>(Actors))
	{
		// Actors spawned during this tick are not in the copy and get their first tick on the next
		// one.
		if (!IsValid(Actor) || !Actor->HasActorBegunPlay())
		{
			continue;
		}
		if (Actor->PrimaryActorTick.IsTickFunctionEnabled())
		{
			Actor->Tick(DeltaSeconds);
		}
		for (UActorComponent* Component : TArray<UActorComponent*>(Actor->GetComponents()))
		{
			// Checked just before each call, because the actor's tick or an earlier component may
			// have destroyed or unregistered this one.
			if (IsValid(Component) && Component->IsRegistered() && Component->PrimaryComponentTick.IsTickFunctionEnabled())
			{
				Component->TickComponent(DeltaSeconds, TickType, nullptr);
			}
		}
	}
	// Actors tick before physics, as in the engine's pre-physics group; rigid bodies move after.
	if (PhysicsScene)
	{
		PhysicsScene->Tick(DeltaSeconds);
	}
}

void UWorld::AddReferencedObjects(FReferenceCollector& Collector)
{
	Collector.AddReferencedObjects(Actors);
	// Entries cleared by the collector are dropped, since DestroyWorld calls through the list
	// without a null check.
	Actors.Remove(nullptr);
	Collector.AddReferencedObject(OwningGameInstance);
	Collector.AddReferencedObject(AuthorityGameMode);
}

void UWorld::CreatePhysicsScene()
{
	if (PhysicsScene == nullptr)
	{
		PhysicsScene = new FPhysScene();
	}
}

void UWorld::ReleasePhysicsScene()
{
	delete PhysicsScene;
	PhysicsScene = nullptr;
}

void UWorld::BeginDestroy()
{
	ReleasePhysicsScene();
}

namespace
{
	const FRegisterClass GRegisterWorld = FRegisterClass::Make<UWorld, UObject>(TEXT("/Script/Engine"), TEXT("World"), [](TClassBuilder<UWorld>&) {});
}
