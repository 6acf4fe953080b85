/*
 * Runs a whole game inside the test process and compares the sequence of its callbacks with a
 * fixed list. Two small modules, a ticker, a pre-exit delegate, a HUD and a game mode each append
 * a word to one shared log, and the game mode ends the run itself. The log must be emptied and the
 * hooks installed before RunGame. A second test starts the game with an unknown module name and
 * expects start-up to fail.
 */
#include "Containers/Ticker.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/HUD.h"
#include "HAL/PlatformMisc.h"
#include "Misc/CoreDelegates.h"
#include "Modules/ModuleManager.h"
#include "ZMSmokeTestKit.h"

// The engine shell's order: start-up of modules in order, per frame the core
// ticker, then the actors, then the HUD's drawing; at exit pre-exit, then the
// world's end of play, then module shutdown in reverse order.

using namespace ZMSmokeTestKit;

namespace
{
	// One array for the whole process, created on first use and handed out by reference, so every
	// recorder and the test see the same log.
	TArray<FString>& Events()
	{
		static TArray<FString> Log;
		return Log;
	}

	// The tag makes each instance a type of its own and puts its number in the log, which shows
	// the order of the two modules.
	template <int Tag>
	class FOrderModule : public IModuleInterface
	{
	public:
		void StartupModule() override { Events().Add(FString::Printf(TEXT("startup %d"), Tag)); }
		void ShutdownModule() override { Events().Add(FString::Printf(TEXT("shutdown %d"), Tag)); }
	};
}

UCLASS()
class AZMOrderTestHUD : public AHUD
{
	GENERATED_BODY()
public:
	void DrawHUD() override { Events().Add(TEXT("draw")); }
};

/** Gives the player the recording HUD, records its ticks and ends the run on the third. */
UCLASS()
class AZMOrderTestGameMode : public AGameModeBase
{
	GENERATED_BODY()
public:
	AZMOrderTestGameMode()
	{
		// An actor that cannot tick never gets its Tick call, and the exit request there is what
		// ends this run.
		PrimaryActorTick.bCanEverTick = true;
		HUDClass = TSubclassOf<AHUD>::Of<AZMOrderTestHUD>();
	}
	void Tick(float DeltaSeconds) override
	{
		Events().Add(TEXT("tick"));
		// The exit is requested, not forced, so the third frame still draws before the loop ends.
		// Status 5 should come back as the run's status.
		if (++Frames == 3)
		{
			FPlatformMisc::RequestExitWithStatus(false, 5);
		}
	}
	void EndPlay(const EEndPlayReason::Type Reason) override { Events().Add(TEXT("endplay")); }

protected:
	void BeginPlay() override { Events().Add(TEXT("beginplay")); }

private:
	int32 Frames = 0;
};

namespace
{
	const FRegisterClass GRegisterOrderHUD =
		FRegisterClass::Make<AZMOrderTestHUD, AHUD>(
			TEXT("/Script/ZMRuntimeSmokeTests"), TEXT("ZMOrderTestHUD"), [](TClassBuilder<AZMOrderTestHUD>&) {}, TEXT("AZMOrderTestHUD"));
	// The project's configuration names the game mode by this path and name, without the leading
	// A, so the two texts must stay in step.
	const FRegisterClass GRegisterOrderMode = FRegisterClass::Make<AZMOrderTestGameMode, AGameModeBase>(
		TEXT("/Script/ZMRuntimeSmokeTests"), TEXT("ZMOrderTestGameMode"), [](TClassBuilder<AZMOrderTestGameMode>&) {}, TEXT("AZMOrderTestGameMode"));
}

TEST(LaunchOrder, ModulesFramesAndExitRunInTheEnginesOrder)
{
	FModuleManager::Get().RegisterStaticallyLinkedModule(FName(TEXT("ZMOrderFirst")), []() -> IModuleInterface*
		{ return new FOrderModule<1>(); });
	FModuleManager::Get().RegisterStaticallyLinkedModule(FName(TEXT("ZMOrderSecond")), []() -> IModuleInterface*
		{ return new FOrderModule<2>(); });
	Events().Reset();
	// Returning true keeps the ticker registered; false would remove it after the first frame.
	const FTSTicker::FDelegateHandle Ticker = FTSTicker::GetCoreTicker().AddTicker(TEXT("Order"), 0.0f,
		[](float)
		{
			Events().Add(TEXT("ticker"));
			return true;
		});
	const FDelegateHandle PreExit = FCoreDelegates::OnEnginePreExit.AddLambda([]
		{ Events().Add(TEXT("preexit")); });
	TArray<FName> Modules = GameModules();
	// Taking both names out before adding them leaves each in the list once, at the end and in
	// this order, whatever GameModules returned.
	Modules.Remove(FName(TEXT("ZMOrderFirst")));
	Modules.Remove(FName(TEXT("ZMOrderSecond")));
	Modules.Add(FName(TEXT("ZMOrderFirst")));
	Modules.Add(FName(TEXT("ZMOrderSecond")));
	const FRun Run = RunGame(StageProject("Order", EFixture::Cooked, FString(),
								 TEXT("[/Script/EngineSettings.GameMapsSettings]\nGlobalDefaultGameMode=/Script/ZMRuntimeSmokeTests.ZMOrderTestGameMode\n")),
		FString(), Modules);
	// Ticker and delegate belong to the process, not to the run, and would go on recording in
	// later games.
	FTSTicker::RemoveTicker(Ticker);
	FCoreDelegates::OnEnginePreExit.Remove(PreExit);

	EXPECT_EQ(Run.Status, 5);
	// Three entries before the first frame, three in each of three frames and four at the exit
	// make 16.
	const TArray<FString> Expected = {TEXT("startup 1"), TEXT("startup 2"), TEXT("beginplay"), TEXT("ticker"), TEXT("tick"), TEXT("draw"), TEXT("ticker"),
		TEXT("tick"), TEXT("draw"), TEXT("ticker"), TEXT("tick"), TEXT("draw"), TEXT("preexit"), TEXT("endplay"), TEXT("shutdown 2"), TEXT("shutdown 1")};
	EXPECT_EQ(Events(), Expected);
}

TEST(LaunchOrder, AModuleThatIsNotPartOfTheProgramFailsStartUp)
{
	TArray<FName> Modules = GameModules();
	// The unknown name goes behind the game's own modules, so those ahead of it in the list have
	// their turn before the failure.
	Modules.Add(FName(TEXT("ZMNoSuchModule")));
	const FRun Run = RunGame(StageProject("NoModule", EFixture::Cooked), FString(), Modules);
	EXPECT_EQ(Run.Status, 1);
	EXPECT_TRUE(Run.Checks.IsEmpty()) << "no game ran";
	EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(FName(TEXT("ZemloRuntime")))) << "what started is shut down";
}
