#include "CoreGlobals.h"
#include "HAL/PlatformMisc.h"
#include "ZMDemoTestKit.h"
#include "ZMRuntimeTestKit.h"

#include <gtest/gtest.h>

// The game's event handlers as an action's broadcast reaches them: found by name and run through
// ProcessEvent with the event's own parameter block, on a game mode and a demo that have not begun
// play. The handlers are private, so each case is compared with the public calls the handler
// makes, run natively on a twin.

using ZMDemoTestKit::FDemoTest;
using ZMDemoTestKit::LinesStartingWith;
using ZMRuntimeTestKit::CallByName;

namespace
{
	using FEventBlock = FZMRuntimeCollisionEvent::FParams;

	class HandlerScriptEntry : public FDemoTest
	{
	protected:
		void SetUp() override
		{
			FDemoTest::SetUp();
			ResetEngineExitRequest();
		}
		void TearDown() override
		{
			ResetEngineExitRequest();
			FDemoTest::TearDown();
		}

		AZMRuntimeSmokeGameMode* SpawnMode() { return World->SpawnActor<AZMRuntimeSmokeGameMode>(); }
	};

	FEventBlock Block(bool bSuccess, const TCHAR* Error, float Fraction, const TCHAR* Stage, FName Backend = NAME_None)
	{
		FEventBlock Event{bSuccess, FZMCollisionResult(), Fraction, FString(Stage)};
		Event.Result.Error = Error;
		Event.Result.BackendUsed = Backend;
		return Event;
	}

	/** Calls the handler Name of Object with Event, checking that the handler's parameters sit where the event's block has them. */
	void CallHandler(UObject* Object, const TCHAR* Name, FEventBlock Event)
	{
		CallByName(Object, Name, Event, {&Event.bSuccess, &Event.Result, &Event.Fraction, &Event.Stage});
	}

	/** One recording the handler should make, as a native Verify. */
	struct FVerify
	{
		bool bOk;
		const TCHAR* Label;
	};

	void ExpectSameChecks(const AZMRuntimeSmokeGameMode& Got, const AZMRuntimeSmokeGameMode& Want, const char* Case)
	{
		ASSERT_EQ(Got.Checks.Num(), Want.Checks.Num()) << Case;
		for (int32 C = 0; C < Got.Checks.Num(); ++C)
		{
			EXPECT_EQ(Got.Checks[C].Label, Want.Checks[C].Label) << Case;
			EXPECT_EQ(Got.Checks[C].bPassed, Want.Checks[C].bPassed) << Case;
			EXPECT_EQ(Got.Checks[C].Count, Want.Checks[C].Count) << Case;
			EXPECT_FALSE(Got.Checks[C].ShortName.IsEmpty()) << Case;
		}
		EXPECT_EQ(Got.State, Want.State) << Case;
	}
}

TEST_F(HandlerScriptEntry, GameModeHandlersByNameMakeTheirRecordings)
{
	const TCHAR* const InOrder = TEXT("Progress callback is monotonic on the game thread");
	const TCHAR* const OnGameThread = TEXT("Async completion is on the game thread");
	struct FCase
	{
		const char* Name;
		const TCHAR* Handler;
		TArray<FEventBlock> Events;
		TArray<FVerify> Recordings;
	};
	// Each case turns on one parameter: the fraction's order, the stage, the result's error.
	const FCase Cases[] = {
		{"progress in order", TEXT("Progress"), {Block(false, TEXT(""), 0.25f, TEXT("Preparing collision")), Block(false, TEXT(""), 0.5f, TEXT("Preparing collision"))},
			{{true, InOrder}, {true, InOrder}}},
		{"progress going back", TEXT("Progress"), {Block(false, TEXT(""), 0.5f, TEXT("Preparing collision")), Block(false, TEXT(""), 0.25f, TEXT("Preparing collision"))},
			{{true, InOrder}, {false, InOrder}}},
		{"progress without a stage", TEXT("Progress"), {Block(false, TEXT(""), 0.5f, TEXT(""))}, {{false, InOrder}}},
		{"failed first completion", TEXT("Completed"), {Block(false, TEXT("Boom."), 1.0f, TEXT("Failed"))},
			{{true, OnGameThread}, {false, TEXT("Packaged async CPU result: Boom.")}}},
		{"completion on another backend", TEXT("Completed"), {Block(true, TEXT(""), 1.0f, TEXT("Complete"), FName(TEXT("Native")))},
			{{true, OnGameThread}, {false, TEXT("Packaged async CPU result: ")}}},
	};
	for (const FCase& Case : Cases)
	{
		AZMRuntimeSmokeGameMode* Scripted = SpawnMode();
		AZMRuntimeSmokeGameMode* Twin = SpawnMode();
		ASSERT_NE(Scripted, nullptr);
		ASSERT_NE(Twin, nullptr);
		for (const FEventBlock& Event : Case.Events)
		{
			CallHandler(Scripted, Case.Handler, Event);
		}
		for (const FVerify& Recording : Case.Recordings)
		{
			Twin->Verify(Recording.bOk, Recording.Label, FText::FromString(TEXT("Twin")));
		}
		ExpectSameChecks(*Scripted, *Twin, Case.Name);
		ResetEngineExitRequest();
	}

	AZMRuntimeSmokeGameMode* Drained = SpawnMode();
	CallHandler(Drained, TEXT("UnexpectedShutdownCompletion"), Block(true, TEXT(""), 1.0f, TEXT("Complete")));
	EXPECT_TRUE(IsEngineExitRequested());
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);
	EXPECT_TRUE(Drained->Checks.IsEmpty());
}

TEST_F(HandlerScriptEntry, DemoHandlersByNameTakeTheEventsFraction)
{
	// A demo that has not begun play: no quality is running, so a failed completion is a run that did not finish.
	AZMRuntimeSmokeDemo* Demo = World->SpawnActor<AZMRuntimeSmokeDemo>();
	ASSERT_NE(Demo, nullptr);
	CallHandler(Demo, TEXT("Progress"), Block(false, TEXT(""), 0.375f, TEXT("Preparing collision")));
	EXPECT_EQ(Demo->LastFraction, 0.375f);

	struct FCase
	{
		const char* Name;
		FEventBlock Event;
		const TCHAR* Reason;
	};
	const FCase Cases[] = {
		{"with an error", Block(false, TEXT("Boom."), 1.0f, TEXT("Failed")), TEXT("Boom.")},
		{"without an error", Block(false, TEXT(""), 1.0f, TEXT("Failed")), TEXT("Failed")},
	};
	for (const FCase& Case : Cases)
	{
		CallHandler(Demo, TEXT("Completed"), Case.Event);
		EXPECT_EQ(Demo->FailReason, FString(Case.Reason)) << Case.Name;
		EXPECT_EQ(Demo->Phase, EDemoPhase::Free) << Case.Name;
		const TArray<FString> Lines = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_QUALITY_NOT_FINISHED: "));
		ASSERT_FALSE(Lines.IsEmpty()) << Case.Name;
		EXPECT_TRUE(Lines.Last().EndsWith(FString(TEXT("reason=")) + Case.Reason)) << *Lines.Last();
	}
}

TEST(GameReflection, EveryHandlerHasAScriptEntryAndACallByName)
{
	TArray<FString> Reflected = ZMRuntimeTestKit::ReflectedFunctionsOf(TEXT("/Script/ZMRuntimeSmoke"));
	Reflected.Sort();
	EXPECT_EQ(Reflected, (TArray<FString>{TEXT("ZMRuntimeSmokeDemo.Completed"), TEXT("ZMRuntimeSmokeDemo.Progress"), TEXT("ZMRuntimeSmokeGameMode.Completed"), TEXT("ZMRuntimeSmokeGameMode.Progress"), TEXT("ZMRuntimeSmokeGameMode.UnexpectedShutdownCompletion")}));
	for (const UClass* Class : FindPackage(nullptr, TEXT("/Script/ZMRuntimeSmoke"))->GetClasses())
	{
		for (const UFunction* Function : Class->GetFunctions())
		{
			EXPECT_NE(Function->Func, nullptr) << *Class->GetName() << "." << *Function->GetName();
		}
	}
}
