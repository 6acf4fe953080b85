/*
 * Drives a game mode by hand in a world that never begins play, then reads its fields after calls
 * to Verify, Skip, Finish and Tick. State starts at 0 and ends at 1 for a pass or 2 for a failure,
 * and the first ending wins. Outside the device demo an ending also requests a process-wide engine
 * exit, which the fixture clears before and after each test. With bDeviceDemo set, a failure
 * spawns a demo actor and the process stays up. The last test needs no world and compares the
 * module's registered classes, properties and functions with fixed lists.
 */
#include "CoreGlobals.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "Misc/App.h"
#include "Modules/ModuleManager.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMRuntimeSmokeDemo.h"
#include "ZMRuntimeSmokeGameMode.h"

#include <gtest/gtest.h>

// Recording, ending and timing of the packaged checks, on a game mode that has not begun play.

namespace
{
	class SmokeGameMode : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// An exit request left by an earlier test would make the IsEngineExitRequested()
			// checks meaningless.
			ResetEngineExitRequest();
			World = UWorld::CreateWorld(EWorldType::Game, false);
			ASSERT_TRUE(World->SetGameMode(StaticClass<AZMRuntimeSmokeGameMode>()));
			Mode = Cast<AZMRuntimeSmokeGameMode>(World->GetAuthGameMode());
			ASSERT_NE(Mode, nullptr);
		}
		void TearDown() override
		{
			World->DestroyWorld(false);
			CollectGarbage();
			ResetEngineExitRequest();
		}

		// Walks the world's actors instead of reading Mode->Demo, because a second spawn that
		// overwrote the pointer would go unnoticed there. Each successful cast adds 1, each failed
		// one 0.
		int32 NumDemos() const
		{
			int32 Count = 0;
			for (AActor* Actor : World->GetActors())
			{
				Count += Cast<AZMRuntimeSmokeDemo>(Actor) != nullptr;
			}
			return Count;
		}

		UWorld* World = nullptr;
		AZMRuntimeSmokeGameMode* Mode = nullptr;
	};

	const FText Short = FText::FromString(TEXT("Short"));
}

TEST_F(SmokeGameMode, StartsRunningWithTheConstructorsSettings)
{
	EXPECT_EQ(Mode->State, 0);
	EXPECT_TRUE(Mode->Checks.IsEmpty());
	EXPECT_TRUE(Mode->PrimaryActorTick.bCanEverTick);
	EXPECT_TRUE(Mode->bStartPlayersAsSpectators);
	EXPECT_FALSE(static_cast<bool>(Mode->HUDClass));
	EXPECT_FALSE(static_cast<bool>(Mode->DefaultPawnClass));
	EXPECT_EQ(Mode->Demo, nullptr);
}

TEST_F(SmokeGameMode, RecordingsOfOneLabelMergeWithoutCaseAndAFailureEndsTheRun)
{
	const FString Label = TEXT("Progress callback is monotonic on the game thread");
	for (int32 Index = 0; Index < 3; ++Index)
	{
		EXPECT_TRUE(Mode->Verify(true, Label, Short));
	}
	// The upper-case label finds the same entry, so the count goes from 3 to 4 and the name
	// "Other" is dropped.
	EXPECT_TRUE(Mode->Verify(true, Label.ToUpper(), FText::FromString(TEXT("Other"))));
	ASSERT_EQ(Mode->Checks.Num(), 1);
	EXPECT_EQ(Mode->Checks[0].Count, 4);
	EXPECT_EQ(Mode->Checks[0].ShortName, FString(TEXT("Short"))) << "the first recording names it";
	EXPECT_FALSE(IsEngineExitRequested());

	EXPECT_FALSE(Mode->Verify(false, Label, Short));
	EXPECT_FALSE(Mode->Checks[0].bPassed);
	EXPECT_EQ(Mode->Checks[0].Count, 5);
	EXPECT_EQ(Mode->State, 2);
	EXPECT_TRUE(IsEngineExitRequested());
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);

	// Verify returns the condition of this call, not the state of the merged entry, so it is true
	// here although the entry stays failed.
	EXPECT_TRUE(Mode->Verify(true, Label, Short));
	EXPECT_FALSE(Mode->Checks[0].bPassed) << "a failed check stays failed";
}

TEST_F(SmokeGameMode, SkipsRecordPassedEntriesThatNeverMerge)
{
	Mode->Skip(TEXT("Same"), Short, FText::FromString(TEXT("test mesh not cooked")));
	// Verify would treat these two labels as one, so two entries show that Skip appends without
	// looking for a match.
	Mode->Skip(TEXT("same"), Short, FText::FromString(TEXT("again")));
	ASSERT_EQ(Mode->Checks.Num(), 2);
	for (const FZMSmokeCheck& Check : Mode->Checks)
	{
		EXPECT_TRUE(Check.bPassed);
		EXPECT_EQ(Check.Count, 1);
	}
	EXPECT_EQ(Mode->Checks[0].SkipReason, FString(TEXT("test mesh not cooked")));
	EXPECT_EQ(Mode->State, 0) << "the run goes on";
}

TEST_F(SmokeGameMode, FinishRunsOnceAndKeepsTheFirstStatus)
{
	Mode->Finish(true, TEXT("done"));
	EXPECT_EQ(Mode->State, 1);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 0);
	EXPECT_TRUE(IsEngineExitRequested());
	// State has already left 0, so neither this call nor the failed Verify below changes the state
	// or the exit status.
	Mode->Finish(false, TEXT("Runtime smoke timed out waiting for async completion."));
	EXPECT_FALSE(Mode->Verify(false, TEXT("late failure"), Short));
	EXPECT_EQ(Mode->State, 1);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 0);
}

TEST_F(SmokeGameMode, TheTimeLimitCountsSixtySecondsFromTheFirstTick)
{
	// The limit is read from the platform clock, not summed from the tick deltas, which are all
	// zero here. The clock must be in manual mode before the first tick, since that tick sets the
	// start.
	FScopedManualPlatformClock Clock;
	Mode->Tick(0.0f);
	Clock.Advance(60.0);
	Mode->Tick(0.0f);
	EXPECT_EQ(Mode->State, 0) << "exactly 60 seconds is still in time";
	Clock.Advance(0.01);
	Mode->Tick(0.0f);
	EXPECT_EQ(Mode->State, 2);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);
	EXPECT_TRUE(Mode->Checks.IsEmpty()) << "outside the device demo the limit records no check";
}

TEST_F(SmokeGameMode, InTheDeviceDemoAFailureAddsTheTimeLimitCheckAndSpawnsOneDemo)
{
	FScopedManualPlatformClock Clock;
	Mode->bDeviceDemo = true;
	Mode->Tick(0.0f);
	Clock.Advance(61.0);
	Mode->Tick(0.0f);
	EXPECT_EQ(Mode->State, 2);
	EXPECT_FALSE(IsEngineExitRequested()) << "the demo goes on";
	// No failed check exists yet when the limit strikes, so the timeout message itself becomes the
	// one failed entry.
	ASSERT_EQ(Mode->Checks.Num(), 1);
	EXPECT_EQ(Mode->Checks[0].Label, FString(TEXT("Runtime smoke timed out waiting for async completion.")));
	EXPECT_EQ(Mode->Checks[0].ShortName, FString(TEXT("Checks finished in time")));
	EXPECT_FALSE(Mode->Checks[0].bPassed);
	EXPECT_NE(Mode->Demo, nullptr);
	// The run has ended, so another tick and another Finish must leave the demo count at one.
	Mode->Tick(0.0f);
	Mode->Finish(false, TEXT("again"));
	EXPECT_EQ(NumDemos(), 1);
}

TEST_F(SmokeGameMode, AFailedCheckInTheDeviceDemoIsNotRecordedTwice)
{
	Mode->bDeviceDemo = true;
	// This failure ends the run with its own entry already in the list, so no second one is added
	// for the ending.
	EXPECT_FALSE(Mode->Verify(false, TEXT("Editor and GPU modules are absent from runtime"), Short));
	ASSERT_EQ(Mode->Checks.Num(), 1);
	EXPECT_EQ(NumDemos(), 1);
}

TEST_F(SmokeGameMode, TheDeviceDemoGivesTheFirstPlayerItsHudOnce)
{
	Mode->bDeviceDemo = true;
	// A tick without a player leaves bHudSet false, which lets a later tick try again after the
	// login.
	Mode->Tick(0.0f);
	EXPECT_FALSE(Mode->bHudSet) << "no player yet";
	FString Error;
	APlayerController* Player = Mode->Login(FString(), Error);
	ASSERT_NE(Player, nullptr);
	Mode->Tick(0.0f);
	EXPECT_TRUE(Mode->bHudSet);
	EXPECT_NE(Cast<AZMRuntimeSmokeHUD>(Player->GetHUD()), nullptr);
}

TEST(SmokeRegistration, TheGameModuleAndItsReflectedPackage)
{
	EXPECT_TRUE(FModuleManager::Get().GetRegisteredModuleNames().Contains(FName(TEXT("ZMRuntimeSmoke"))));
	EXPECT_EQ(FString(FApp::GetProjectName()), FString(TEXT("ZemloDemo")));

	const UPackage* Package = FindPackage(nullptr, TEXT("/Script/ZMRuntimeSmoke"));
	ASSERT_NE(Package, nullptr);
	TArray<FString> Classes;
	for (const UClass* Class : Package->GetClasses())
	{
		Classes.Add(Class->GetName());
	}
	// Array equality compares order as well as content, so adding, removing or reordering a
	// registered class means changing this list too.
	EXPECT_EQ(Classes, TArray<FString>({TEXT("ZMRuntimeSmokeDemo"), TEXT("ZMRuntimeSmokeHUD"), TEXT("ZMRuntimeSmokeGameMode")}));

	const UClass* Mode = StaticClass<AZMRuntimeSmokeGameMode>();
	ASSERT_NE(Mode, nullptr);
	EXPECT_EQ(Mode->GetPathName(), FString(TEXT("/Script/ZMRuntimeSmoke.ZMRuntimeSmokeGameMode")));
	EXPECT_EQ(Mode->GetMetaData(TEXT("Config")), FString(TEXT("Game")));
	EXPECT_TRUE(Mode->IsChildOf(StaticClass<AGameModeBase>()));
	TArray<FString> Properties;
	for (const FProperty* Property : Mode->GetProperties())
	{
		Properties.Add(Property->GetName());
	}
	EXPECT_EQ(Properties, TArray<FString>({TEXT("Demo"), TEXT("Dynamic"), TEXT("Procedural"), TEXT("Action")}));
	TArray<FString> Functions;
	for (const UFunction* Function : Mode->GetFunctions())
	{
		Functions.Add(Function->GetName());
		EXPECT_EQ(Function->NumParms(), 4) << *Function->GetName();
	}
	EXPECT_EQ(Functions, TArray<FString>({TEXT("Completed"), TEXT("Progress"), TEXT("UnexpectedShutdownCompletion")}));
}
