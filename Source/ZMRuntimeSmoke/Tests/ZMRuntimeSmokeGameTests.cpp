/*
 * Each test stages a project folder, runs the game to its exit through RunGame and compares the
 * returned FRun with what that project should give. The synchronous checks have a fixed order, so
 * a failure at index N of SynchronousLabels shows as N passed entries and then one failed entry.
 * The drain tests replace the game mode through the engine configuration with one that leaves a
 * job running. Its static fields carry the signal into the run and the counts out of it, so they
 * must be set before RunGame and read after it.
 */
#include "Components/DynamicMeshComponent.h"
#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "Engine/AssetUserData.h"
#include "HAL/PlatformMisc.h"
#include "PhysicsEngine/BodySetup.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMRuntimeJobQueue.h"
#include "ZMRuntimeTestKit.h"
#include "ZMSmokeTestKit.h"

#include <csignal>

// The whole packaged game in this process: start-up from the staged project, the
// checks, the exit status, the shutdown drain and a termination signal.

using namespace ZMSmokeTestKit;

/** An editor module's user-data class, as an editor build would link it. */
UCLASS()
class UZMAuthoringData : public UAssetUserData
{
	GENERATED_BODY()
};

/**
 * Starts one long job at BeginPlay and, two frames after the job is running, either
 * requests a normal exit or raises SIGTERM; a completion that reaches it is counted.
 */
UCLASS()
class AZMDrainTestGameMode : public AGameModeBase
{
	GENERATED_BODY()
public:
	// The exit request comes from Tick, so without ticking the run would not end.
	AZMDrainTestGameMode() { PrimaryActorTick.bCanEverTick = true; }

	// Static because the tests read these values after the run, when they no longer have a game
	// mode to ask.
	static inline int32 Completions = 0;
	/** Signal to raise instead of requesting the exit; 0 requests it. */
	static inline int RaiseSignal = 0;
	// Stays -1 if the third tick is never reached, which the tests can tell from a job count of 0.
	static inline int32 JobsAtExitRequest = -1;

	UFUNCTION()
	void Completed(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage) { ++Completions; }

	void Tick(float DeltaSeconds) override
	{
		// Equality, not a lower bound, makes this happen once even if more frames follow.
		// BeginPlay has started the job before the first tick. The job count is taken before the
		// exit is requested, because the shutdown retires the job.
		if (++Frames == 3)
		{
			JobsAtExitRequest = FZMRuntimeJobQueue::NumJobs();
			if (RaiseSignal != 0)
			{
				std::raise(RaiseSignal);
			}
			else
			{
				FPlatformMisc::RequestExitWithStatus(false, 0);
			}
		}
	}

	void AddReferencedObjects(FReferenceCollector& Collector) override
	{
		AGameModeBase::AddReferencedObjects(Collector);
		// Target is a raw pointer without UPROPERTY, so the collector learns of this reference
		// here.
		Collector.AddReferencedObject(Target);
	}

protected:
	void BeginPlay() override
	{
		AGameModeBase::BeginPlay();
		Target = NewObject<UDynamicMeshComponent>(this, FName(TEXT("DrainTarget")));
		Target->RegisterComponent();
		UE::Geometry::FDynamicMesh3 Cube;
		for (const FVector& Vertex : ZMRuntimeTestKit::CubeVertices())
		{
			Cube.AppendVertex(Vertex);
		}
		// Three consecutive indices form one triangle, so T = 3 uses entries 3, 4 and 5. The
		// vertices go in first because the triangles refer to them by the order in which they were
		// appended.
		for (int32 T = 0; T < ZMRuntimeTestKit::CubeIndices().Num(); T += 3)
		{
			Cube.AppendTriangle(ZMRuntimeTestKit::CubeIndices()[T], ZMRuntimeTestKit::CubeIndices()[T + 1], ZMRuntimeTestKit::CubeIndices()[T + 2]);
		}
		Target->SetMesh(MoveTemp(Cube));
		FZMRuntimeSettings Settings;
		Settings.Decomposition = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Precise);
		// The job has to outlast two frames, or JobsAtExitRequest would not be 1 and the drain
		// would have nothing to retire. Lowering these numbers can make the drain tests depend on
		// the speed of the machine.
		Settings.Decomposition.SampleResolution = 1000000;
		Settings.Decomposition.SearchIterations = 1000;
		Settings.TimeBudgetSeconds = 0.0;
		UZMGenerateCollisionAsyncAction* Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Target, Settings);
		// Bound before Activate, so that even a completion delivered during activation would be
		// counted.
		Action->OnComplete.AddDynamic(this, &AZMDrainTestGameMode::Completed);
		Action->Activate();
	}

private:
	UDynamicMeshComponent* Target = nullptr;
	int32 Frames = 0;
};

namespace
{
	// Gives the class a script path in the editor's package although it is linked into the test
	// program. It adds no properties of its own, so the builder has nothing to do.
	const FRegisterClass GRegisterAuthoringData = FRegisterClass::Make<UZMAuthoringData, UAssetUserData>(
		TEXT("/Script/ZemloEditor"), TEXT("ZMAuthoringData"), [](TClassBuilder<UZMAuthoringData>&) {});
	const FRegisterClass GRegisterDrainMode = FRegisterClass::Make<AZMDrainTestGameMode, AGameModeBase>(
		TEXT("/Script/ZMRuntimeSmokeTests"),
		TEXT("ZMDrainTestGameMode"),
		[](TClassBuilder<AZMDrainTestGameMode>& B)
		{
			// The names follow the parameter order of Completed, and the function needs this entry
			// for AddDynamic to bind it by name.
			B.Function(TEXT("Completed"), FUNC_Native | FUNC_Public)
				.Native<&AZMDrainTestGameMode::Completed>({TEXT("bSuccess"), TEXT("Result"), TEXT("Fraction"), TEXT("Stage")});
		},
		TEXT("AZMDrainTestGameMode"));

	// The index is the step number, counted from 0. Labels ending in a colon match whole when the
	// step passes; on failure a reason may follow the colon, as the failed-cooking test shows.
	const TCHAR* const SynchronousLabels[] = {
		TEXT("Running a packaged game, outside the editor"),
		TEXT("Editor and GPU modules are absent from runtime"),
		TEXT("CPU backend available; GPU excluded"),
		TEXT("Tagged editor fixture survives cooking as a Static Mesh"),
		TEXT("Editor authoring user data was stripped from the cooked fixture"),
		TEXT("Packaged default primitive-first generation: "),
		TEXT("Runtime default preserves the cube as native box collision"),
		TEXT("Default primitive collision supports a packaged simple trace"),
		TEXT("Packaged synchronous CPU generation: "),
		TEXT("DynamicMesh has a cooked Chaos convex"),
		TEXT("Simple collision trace hits the cooked runtime convex"),
		TEXT("Transient CPU-readable Static Mesh builds in a packaged game"),
		TEXT("Transient Static Mesh runtime collision: "),
		TEXT("Transient Static Mesh has cooked Chaos collision"),
		TEXT("Packaged ProceduralMesh cooking: "),
		TEXT("ProceduralMesh has a cooked Chaos convex"),
	};

	/** The first N labels of a run are the sequence's first N steps, all passed. */
	void ExpectStepsPassed(const FRun& Run, int32 N)
	{
		// Keeps the loop inside Run.Checks; N must also not exceed the 16 labels. A failed ASSERT
		// leaves this helper but not the calling test.
		ASSERT_GE(Run.Checks.Num(), N);
		for (int32 Index = 0; Index < N; ++Index)
		{
			EXPECT_TRUE(Run.Checks[Index].Label.Equals(SynchronousLabels[Index])) << *Run.Checks[Index].Label;
			EXPECT_TRUE(Run.Checks[Index].bPassed) << *Run.Checks[Index].Label;
		}
	}
}

TEST(SmokeGame, EveryCheckPassesInOrderAndTheDrainJobIsRetired)
{
	const FRun Run = RunGame(StageProject("Pass", EFixture::Cooked));
	EXPECT_EQ(Run.Status, 0) << *FirstFailure(Run);
	EXPECT_EQ(Run.State, 1);
	ExpectStepsPassed(Run, 16);
	// The 16 synchronous steps and 5 asynchronous checks. Repeated recordings of a label merge, so
	// they do not lengthen the list.
	ASSERT_EQ(Run.Checks.Num(), 21);
	const TCHAR* const AsyncLabels[] = {TEXT("Async completion is on the game thread"), TEXT("Packaged async CPU result: "),
		TEXT("Progress callback is monotonic on the game thread"), TEXT("Explicit cancellation returns no partial shapes"),
		TEXT("Runtime time budget cancels the worker")};
	// The asynchronous checks may arrive in any order, so they are compared by membership. Five
	// entries that contain five different labels hold each of them exactly once.
	TArray<FString> Seen;
	for (int32 Index = 16; Index < 21; ++Index)
	{
		EXPECT_TRUE(Run.Checks[Index].bPassed) << *Run.Checks[Index].Label;
		Seen.Add(Run.Checks[Index].Label);
	}
	for (const TCHAR* Label : AsyncLabels)
	{
		EXPECT_TRUE(Seen.Contains(FString(Label))) << Label;
	}
	EXPECT_EQ(Run.Checks[9].Count, 4) << "the cooked-convex check after step 9 and each completion";
	// One recording in the synchronous step plus one for each of the three completions gives 4;
	// the game-thread check has no synchronous step and so stops at 3.
	EXPECT_EQ(Run.Checks[10].Count, 4);
	const FZMSmokeCheck* GameThread = Run.Checks.FindByPredicate([](const FZMSmokeCheck& Check)
		{ return Check.Label.Equals(TEXT("Async completion is on the game thread")); });
	ASSERT_NE(GameThread, nullptr);
	EXPECT_EQ(GameThread->Count, 3);
	EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0);
}

TEST(SmokeGame, FailuresEndTheRunWithStatusOneAtTheirStep)
{
	struct FCase
	{
		const char* Name;
		EFixture Fixture;
		// Index into SynchronousLabels, and so also the number of steps that pass first: 3 means
		// labels 0 to 2 pass, label 3 fails and the list has 4 entries.
		int32 FailingStep;
	};
	const FCase Cases[] = {
		{"MissingAsset", EFixture::Missing, 3},
		{"AuthoringDataLeft", EFixture::Uncooked, 4},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FRun Run = RunGame(StageProject(Case.Name, Case.Fixture));
		EXPECT_EQ(Run.Status, 1);
		EXPECT_EQ(Run.State, 2);
		ExpectStepsPassed(Run, Case.FailingStep);
		ASSERT_EQ(Run.Checks.Num(), Case.FailingStep + 1) << "no later step runs";
		EXPECT_TRUE(Run.Checks.Last().Label.Equals(SynchronousLabels[Case.FailingStep]));
		EXPECT_FALSE(Run.Checks.Last().bPassed);
	}
}

TEST(SmokeGame, AnEditorModuleFailsTheSecondStep)
{
	// The registration outlasts this test, which is why GameModules() leaves the name out and it
	// has to be added by hand below.
	FModuleManager::Get().RegisterStaticallyLinkedModule(FName(TEXT("ZemloEditor")), []() -> IModuleInterface*
		{ return new FDefaultModuleImpl(); });
	TArray<FName> Modules = GameModules();
	Modules.Add(FName(TEXT("ZemloEditor")));
	const FRun Run = RunGame(StageProject("EditorModule", EFixture::Cooked), FString(), Modules);
	EXPECT_EQ(Run.Status, 1);
	ASSERT_EQ(Run.Checks.Num(), 2);
	EXPECT_TRUE(Run.Checks[0].bPassed);
	EXPECT_FALSE(Run.Checks[1].bPassed);
	EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(FName(TEXT("ZemloEditor")))) << "shut down with the others";
}

TEST(SmokeGame, FailedCookingFailsTheFirstGeneration)
{
	// Must stay in scope until RunGame returns, since cooking happens inside the run.
	const FScopedBodySetupCookFault Fault(EBodySetupCookFault::CookFailed);
	const FRun Run = RunGame(StageProject("CookFails", EFixture::Cooked));
	EXPECT_EQ(Run.Status, 1);
	ExpectStepsPassed(Run, 5);
	ASSERT_EQ(Run.Checks.Num(), 6);
	EXPECT_TRUE(Run.Checks[5].Label.StartsWith(TEXT("Packaged default primitive-first generation: ")));
	EXPECT_TRUE(Run.Checks[5].Label.Contains(TEXT("The platform failed to cook the generated collision."))) << *Run.Checks[5].Label;
	EXPECT_FALSE(Run.Checks[5].bPassed);
}

TEST(SmokeGame, DeviceDemoSkipsAMissingAssetHidesTheTargetsAndSpawnsTheDemo)
{
	struct FCase
	{
		const char* Name;
		const TCHAR* GameIni;
		const TCHAR* CommandLine;
	};
	// The configuration key alone, and the switch alone over a configuration that says no.
	const FCase Cases[] = {
		{"DemoByConfig", TEXT("\n[ZMRuntimeSmoke]\nDeviceDemo=True\n"), TEXT("")},
		{"DemoBySwitch", TEXT(""), TEXT("-windowed -ZMDeviceDemo")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The demo does not end the process; a ticker does, once the checks have ended (or after 30 seconds).
		double Elapsed = 0.0;
		// The callback holds Elapsed by reference, so the handle is removed below before Elapsed
		// goes out of scope. Returning false also ends the ticker.
		const FTSTicker::FDelegateHandle Stop = FTSTicker::GetCoreTicker().AddTicker(TEXT("StopDemo"), 0.0f,
			[&Elapsed](float Delta)
			{
				Elapsed += Delta;
				bool bEnded = false;
				// The game mode is created inside RunGame, so the callback has to search for it
				// among all objects.
				for (TObjectIterator<AZMRuntimeSmokeGameMode> It; It; ++It)
				{
					bEnded |= It->State != 0;
				}
				if (bEnded || Elapsed > 30.0)
				{
					// The checks themselves end with 0 or 1, so a status of 7 shows that this
					// ticker stopped the process. After a 30-second timeout the state would still
					// be 0, which the State check below catches.
					FPlatformMisc::RequestExitWithStatus(false, 7);
					return false;
				}
				return true;
			});
		const FRun Run = RunGame(StageProject(Case.Name, EFixture::Missing, Case.GameIni), Case.CommandLine);
		FTSTicker::RemoveTicker(Stop);
		EXPECT_EQ(Run.Status, 7);
		EXPECT_TRUE(Run.bDeviceDemo);
		// Steps 3 and 4 are skipped, and a skip is recorded as passed, so five steps count as
		// passed without the asset.
		ExpectStepsPassed(Run, 5);
		EXPECT_EQ(Run.Checks[3].SkipReason, FString(TEXT("test mesh not cooked")));
		EXPECT_EQ(Run.Checks[4].SkipReason, FString(TEXT("test mesh not cooked")));
		ASSERT_GE(Run.Checks.Num(), 6) << "step 6 still runs";
		EXPECT_NE(Run.State, 0) << "the checks ended";
		EXPECT_TRUE(Run.bDemoSpawned);
		EXPECT_TRUE(Run.bDemoHud);
		// bTargetsHidden starts true and would stay so with no components at all, so at least one
		// is required.
		EXPECT_GE(Run.NumTargets, 1);
		EXPECT_TRUE(Run.bTargetsHidden);
	}
}

class SmokeDrain : public ::testing::Test
{
protected:
	FString Project()
	{
		// The text given here replaces the copied DefaultEngine.ini instead of being appended to
		// it. The class path must match the package and name in GRegisterDrainMode.
		return StageProject("Drain", EFixture::Cooked, FString(),
			TEXT("[/Script/EngineSettings.GameMapsSettings]\nGlobalDefaultGameMode=/Script/ZMRuntimeSmokeTests.ZMDrainTestGameMode\n"));
	}
	// RaiseSignal is not reset here, so each test sets it before its run.
	void SetUp() override
	{
		AZMDrainTestGameMode::Completions = 0;
		AZMDrainTestGameMode::JobsAtExitRequest = -1;
	}
};

TEST_F(SmokeDrain, ShutdownRetiresARunningJobWithoutCompletion)
{
	AZMDrainTestGameMode::RaiseSignal = 0;
	const FRun Run = RunGame(Project());
	EXPECT_EQ(Run.Status, 0);
	// One job at the request, none afterwards and no completion together show that the shutdown
	// retired it, not that it finished early.
	EXPECT_EQ(AZMDrainTestGameMode::JobsAtExitRequest, 1) << "the job was still running at the exit request";
	EXPECT_EQ(AZMDrainTestGameMode::Completions, 0);
	EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0);
	// The next test in this process starts from an engine that is not exiting.
	EXPECT_FALSE(IsEngineExitRequested());
}

TEST_F(SmokeDrain, TerminationSignalsExitNormallyWithTheJobDrained)
{
	for (const int Signal : {SIGTERM, SIGINT})
	{
		SCOPED_TRACE(Signal);
		// The framework calls SetUp once per test, so the second signal would otherwise start with
		// the counts of the first.
		SetUp();
		AZMDrainTestGameMode::RaiseSignal = Signal;
		const FRun Run = RunGame(Project());
		// The usual shell convention: SIGTERM is 15 and gives 143, SIGINT is 2 and gives 130.
		EXPECT_EQ(Run.Status, 128 + Signal);
		EXPECT_EQ(GetTerminationSignal(), Signal);
		EXPECT_EQ(AZMDrainTestGameMode::JobsAtExitRequest, 1);
		EXPECT_EQ(AZMDrainTestGameMode::Completions, 0);
		EXPECT_EQ(FZMRuntimeJobQueue::NumJobs(), 0);
	}
	// The field is static, so a later run of this game mode would raise the last signal again.
	AZMDrainTestGameMode::RaiseSignal = 0;
}
