/*
 * Exercises the life of actors and components in a world, with an actor that counts its own
 * callbacks. An actor is spawned into the world, begins play with it or at once if play has begun,
 * is ticked from then on, and ends play when destroyed, after which garbage collection frees it.
 * Components take their world from the chain of outers and cannot register without one. The
 * fixture supplies a world that has not begun play, so each test calls BeginPlay itself where it
 * needs it.
 */
#include "Components/PrimitiveComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "UObject/WeakObjectPtr.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

namespace
{
	// A ticking actor with a root and an offset child. It records its callbacks in public fields,
	// which the tests compare with what the world should have called.
	class ATestActor : public AActor
	{
	public:
		ATestActor()
		{
			// Without this the world would not tick the actor and Ticks would stay 0.
			PrimaryActorTick.bCanEverTick = true;
			Root = CreateDefaultSubobject<USceneComponent>(FName(TEXT("Root")));
			SetRootComponent(Root);
			Child = CreateDefaultSubobject<USceneComponent>(FName(TEXT("Child")));
			Child->SetupAttachment(Root);
			Child->SetRelativeLocation(FVector(10.0, 0.0, 0.0));
		}
		void Tick(float DeltaSeconds) override
		{
			++Ticks;
			if (SpawnOnTick)
			{
				// Adds to the world's actors while they are being ticked. The new actor's own flag
				// is false, so the spawning stops after one.
				GetWorld()->SpawnActor<ATestActor>();
				SpawnOnTick = false;
			}
		}
		void EndPlay(const EEndPlayReason::Type Reason) override { LastEndPlay = Reason; }

		USceneComponent* Root = nullptr;
		USceneComponent* Child = nullptr;
		int32 BeginPlays = 0;
		int32 Ticks = 0;
		bool SpawnOnTick = false;
		// -1 means EndPlay has not been called.
		int32 LastEndPlay = -1;

	protected:
		void BeginPlay() override { ++BeginPlays; }
	};

	using WorldTest = ZMEngineTest::FWorldTest;
}

TEST_F(WorldTest, WorldTypesAndTheWorldThroughTheOuterChain)
{
	EXPECT_TRUE(World->IsGameWorld());
	EXPECT_EQ(World->GetWorld(), World);
	EXPECT_EQ(World->GetOuter(), GetTransientPackage());
	UWorld* Editor = UWorld::CreateWorld(EWorldType::Editor, false);
	EXPECT_FALSE(Editor->IsGameWorld());
	Editor->DestroyWorld(false);

	ATestActor* Actor = World->SpawnActor<ATestActor>();
	// Its outer is the component, so the world is found by climbing from the object through the
	// component and the actor.
	UObject* Deep = NewObject<UObject>(Actor->Child);
	EXPECT_EQ(Actor->GetWorld(), World);
	EXPECT_EQ(Actor->Child->GetWorld(), World);
	EXPECT_EQ(Deep->GetWorld(), World);
	// Created without an outer in any world, so the climb ends with null.
	EXPECT_EQ(NewObject<UObject>()->GetWorld(), nullptr);
	EXPECT_EQ(Actor->Child->GetOwner(), Actor);
	EXPECT_EQ(Actor->GetComponents().Num(), 2);
	EXPECT_TRUE(Actor->Root->IsRegistered());
	EXPECT_TRUE(Actor->Child->IsRegistered());
}

TEST_F(WorldTest, SpawnPlacesTheRootAndChildrenFollow)
{
	ATestActor* Actor = World->SpawnActor<ATestActor>(FVector(0.0, 0.0, 100.0), FRotator(0.0, 90.0, 0.0));
	EXPECT_NEAR(Actor->GetActorLocation().Z, 100.0, 1e-9);
	const FVector ChildLocation = Actor->Child->GetComponentLocation();
	EXPECT_NEAR(ChildLocation.X, 0.0, 1e-9);
	EXPECT_NEAR(ChildLocation.Y, 10.0, 1e-9) << "yaw 90 turns the child's +X offset onto +Y";
	EXPECT_NEAR(ChildLocation.Z, 100.0, 1e-9);

	Actor->Child->SetWorldLocation(FVector(5.0, 5.0, 5.0));
	EXPECT_NEAR(Actor->Child->GetComponentLocation().X, 5.0, 1e-9);
	// The root is at Z 100 and turned about Z alone, so a world Z of 5 is 5 - 100 = -95 relative
	// to it.
	EXPECT_NEAR(Actor->Child->GetRelativeLocation().Z, -95.0, 1e-9);
	Actor->Root->SetWorldScale3D(FVector(2.0, 2.0, 2.0));
	EXPECT_NEAR(Actor->Child->GetComponentScale().X, 2.0, 1e-9);
}

TEST_F(WorldTest, BeginPlayOnceTickInOrderAndSpawnsDuringTick)
{
	ATestActor* Early = World->SpawnActor<ATestActor>();
	EXPECT_EQ(Early->BeginPlays, 0) << "play begins with the world's";
	// Time advances even before play begins: these 0.5 seconds are part of the 0.75 and 1.75
	// expected below.
	World->Tick(LEVELTICK_All, 0.5f);
	EXPECT_EQ(Early->Ticks, 0) << "an actor that has not begun play is not ticked";
	World->BeginPlay();
	// The second call must not begin play again for actors that already have.
	World->BeginPlay();
	EXPECT_EQ(Early->BeginPlays, 1);
	ATestActor* Late = World->SpawnActor<ATestActor>();
	EXPECT_EQ(Late->BeginPlays, 1) << "a spawn after BeginPlay begins at once";

	Early->SpawnOnTick = true;
	World->Tick(LEVELTICK_All, 0.25f);
	EXPECT_EQ(Early->Ticks, 1);
	EXPECT_EQ(Late->Ticks, 1);
	// Early, Late and the one Early spawned during its tick.
	EXPECT_EQ(World->GetActors().Num(), 3);
	EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 0.75);
	EXPECT_FLOAT_EQ(World->GetDeltaSeconds(), 0.25f);
	World->Tick(LEVELTICK_PauseTick, 1.0f);
	EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 0.75) << "a paused tick leaves game time";
	// Real time counts the paused second too: 0.5 + 0.25 + 1.0.
	EXPECT_DOUBLE_EQ(World->GetRealTimeSeconds(), 1.75);

	Late->PrimaryActorTick.SetTickFunctionEnable(false);
	World->Tick(LEVELTICK_All, 0.1f);
	EXPECT_EQ(Late->Ticks, 1);
	EXPECT_EQ(Early->Ticks, 2) << "a paused tick ticks no actor";
}

TEST_F(WorldTest, DestroyedActorsEndPlayLoseTheirComponentsAndAreCollected)
{
	World->BeginPlay();
	ATestActor* Actor = World->SpawnActor<ATestActor>();
	TWeakObjectPtr<ATestActor> WeakActor(Actor);
	TWeakObjectPtr<USceneComponent> WeakChild(Actor->Child);
	// A plain pointer, usable after Destroy because the object's memory stays until the collection
	// further down.
	USceneComponent* Child = Actor->Child;
	CollectGarbage();
	EXPECT_TRUE(WeakActor.IsValid()) << "the world keeps its actors alive";

	EXPECT_TRUE(Actor->Destroy());
	EXPECT_EQ(Actor->LastEndPlay, int32(EEndPlayReason::Destroyed));
	EXPECT_FALSE(Child->IsRegistered());
	// Destroying twice is harmless and reports false the second time.
	EXPECT_FALSE(Actor->Destroy());
	EXPECT_EQ(World->GetActors().Num(), 0);
	CollectGarbage();
	EXPECT_FALSE(WeakActor.IsValid());
	EXPECT_FALSE(WeakChild.IsValid());
}

TEST_F(WorldTest, GameInstanceKeepsRegisteredObjectsAlive)
{
	UGameInstance* GameInstance = NewObject<UGameInstance>();
	World->SetGameInstance(GameInstance);
	EXPECT_EQ(World->GetGameInstance(), GameInstance);
	EXPECT_EQ(GameInstance->GetWorld(), World);
	EXPECT_EQ(World->SpawnActor<ATestActor>()->GetGameInstance(), GameInstance);

	UObject* Kept = NewObject<UObject>();
	TWeakObjectPtr<UObject> WeakKept(Kept);
	GameInstance->RegisterReferencedObject(Kept);
	// Registered twice on purpose: a single unregister must then be enough to let the object go.
	GameInstance->RegisterReferencedObject(Kept);
	CollectGarbage();
	EXPECT_TRUE(WeakKept.IsValid());
	GameInstance->UnregisterReferencedObject(Kept);
	EXPECT_FALSE(GameInstance->IsReferencedObjectRegistered(Kept)) << "registering twice keeps one entry";
	CollectGarbage();
	EXPECT_FALSE(WeakKept.IsValid());
}

TEST_F(WorldTest, ComponentsOutsideAWorldDoNotRegister)
{
	UPrimitiveComponent* Loose = NewObject<UPrimitiveComponent>();
	Loose->RegisterComponent();
	// With no outer there is no world to register with, and the call simply leaves the component
	// unregistered.
	EXPECT_FALSE(Loose->IsRegistered());
	EXPECT_EQ(Loose->GetOwner(), nullptr);
	UPrimitiveComponent* InWorld = NewObject<UPrimitiveComponent>(World);
	InWorld->RegisterComponent();
	EXPECT_TRUE(InWorld->IsRegistered());
	EXPECT_EQ(InWorld->GetWorld(), World);
	EXPECT_EQ(InWorld->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
	InWorld->SetCollisionResponseToAllChannels(ECR_Ignore);
	EXPECT_EQ(InWorld->GetCollisionResponseToChannel(ECC_Visibility), ECR_Ignore);
	InWorld->UnregisterComponent();
	EXPECT_FALSE(InWorld->IsRegistered());
}
