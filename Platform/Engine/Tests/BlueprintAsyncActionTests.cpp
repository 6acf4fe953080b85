/*
 * Checks that a game instance keeps an asynchronous action alive from registration until the
 * action reports that it is ready to destroy. The fixture builds a world with a game instance, so
 * an action can register through either. Weak pointers observe whether garbage collection took an
 * action, while strong pointers keep objects alive where lifetime is not what is being tested.
 */
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "Kismet/BlueprintAsyncActionBase.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/WeakObjectPtr.h"

#include <gtest/gtest.h>

namespace
{
	class UTestAsyncAction : public UBlueprintAsyncActionBase
	{
	public:
		// Counts calls, so a test can tell one activation from several.
		int32 Activations = 0;
		void Activate() override { ++Activations; }
	};

	class BlueprintAsyncActionTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("AsyncActionWorld")));
			GameInstance = NewObject<UGameInstance>();
			// The fixture's plain pointer is no strong reference, so the tests rely on the world
			// to hold the game instance through a collection.
			World->SetGameInstance(GameInstance);
		}
		void TearDown() override
		{
			World->DestroyWorld(false);
			CollectGarbage();
		}
		UWorld* World = nullptr;
		UGameInstance* GameInstance = nullptr;
	};
}

TEST_F(BlueprintAsyncActionTest, GameInstanceHoldsTheActionUntilReadyToDestroy)
{
	UTestAsyncAction* Action = NewObject<UTestAsyncAction>();
	// Observes the action without keeping it alive, leaving the registration as the only hold
	// under test.
	TWeakObjectPtr<UTestAsyncAction> Weak = Action;
	Action->RegisterWithGameInstance(World); // any object of the world is a context
	EXPECT_EQ(Action->GetRegisteredGameInstance(), GameInstance);
	EXPECT_TRUE(GameInstance->IsReferencedObjectRegistered(Action));

	CollectGarbage();
	ASSERT_TRUE(Weak.IsValid()) << "registered, the action survives without other references";
	Weak->Activate();
	EXPECT_EQ(Weak->Activations, 1);

	Weak->SetReadyToDestroy();
	EXPECT_FALSE(GameInstance->IsReferencedObjectRegistered(Action));
	// The plain pointer is still usable here, since no collection has run since the release.
	EXPECT_EQ(Action->GetRegisteredGameInstance(), nullptr);
	Weak->SetReadyToDestroy(); // a second release does nothing
	CollectGarbage();
	EXPECT_TRUE(Weak.IsStale());
}

TEST_F(BlueprintAsyncActionTest, ContextWithoutGameInstanceRegistersNothing)
{
	UWorld* Bare = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("BareWorld")));
	TStrongObjectPtr<UTestAsyncAction> Action(NewObject<UTestAsyncAction>());
	Action->RegisterWithGameInstance(Bare);
	// The cast gives the null a type, so that it selects the object overload.
	Action->RegisterWithGameInstance(static_cast<const UObject*>(nullptr));
	Action->RegisterWithGameInstance(static_cast<UObject*>(GetTransientPackage()));
	// One check covers all three calls: a world without a game instance, a null context and a
	// package that belongs to no world.
	EXPECT_EQ(Action->GetRegisteredGameInstance(), nullptr);
	Bare->DestroyWorld(false);
}

TEST_F(BlueprintAsyncActionTest, RegisteringElsewhereMovesTheHold)
{
	UGameInstance* Other = NewObject<UGameInstance>();
	// No world refers to this second game instance, so the test holds it itself.
	TStrongObjectPtr<UGameInstance> KeepOther(Other);
	TStrongObjectPtr<UTestAsyncAction> Action(NewObject<UTestAsyncAction>());
	Action->RegisterWithGameInstance(GameInstance);
	// No release comes in between; the second registration itself has to end the first hold.
	Action->RegisterWithGameInstance(Other);
	EXPECT_FALSE(GameInstance->IsReferencedObjectRegistered(Action.Get()));
	EXPECT_TRUE(Other->IsReferencedObjectRegistered(Action.Get()));
	Action->SetReadyToDestroy();
	EXPECT_FALSE(Other->IsReferencedObjectRegistered(Action.Get()));
}
