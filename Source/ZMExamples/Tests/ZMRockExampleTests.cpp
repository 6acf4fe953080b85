#include "Components/DynamicMeshComponent.h"
#include "CoreGlobals.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Engine/HitResult.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "LaunchEngineLoop.h"
#include "Logging/LogMacros.h"
#include "CollisionQueryParams.h"
#include "Misc/CommandLine.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "PhysicsEngine/BodySetup.h"
#include "RockActor.h"
#include "UObject/ReflectionRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

// The README's game-code examples, run as a game runs them: the engine loop starts on a project
// folder of its own whose configuration names the game mode below, which spawns the example's
// actor, gives it a rock and ends the game once the rock's job is over. A game's own actor runs
// the same way: name its game mode in the project's Config/DefaultEngine.ini.

bool BuildRockCollision(UDynamicMeshComponent* Rock); // the synchronous example, RockCollision.cpp

namespace
{
	/** A rock 200 cm across with a quarter cut away, so that no one box encloses it; outward in the engine's facing. */
	UE::Geometry::FDynamicMesh3 MakeRock()
	{
		// An L-shaped prism: the L in the XY plane, 100 cm high.
		const FVector2D L[] = {{-100, -100}, {100, -100}, {100, 0}, {0, 0}, {0, 100}, {-100, 100}};
		UE::Geometry::FDynamicMesh3 Mesh;
		for (const double Z : {0.0, 100.0})
		{
			for (const FVector2D& P : L)
			{
				Mesh.AppendVertex(FVector(P.X, P.Y, Z));
			}
		}
		// Floor and roof as fans from the inner corner 3, which sees every other corner.
		for (int32 I = 4; I < 8; ++I)
		{
			const int32 A = I % 6;
			const int32 B = (I + 1) % 6;
			Mesh.AppendTriangle(3, A, B);
			Mesh.AppendTriangle(9, 6 + B, 6 + A);
		}
		for (int32 I = 0; I < 6; ++I)
		{
			const int32 J = (I + 1) % 6;
			Mesh.AppendTriangle(I, 6 + I, 6 + J);
			Mesh.AppendTriangle(I, 6 + J, J);
		}
		return Mesh;
	}

	enum class EScenario
	{
		/** The job runs to its end. */
		Generate,
		/** The rock component is destroyed and collected while its job runs. */
		DestroyRock,
	};
}

/** Spawns the rock at BeginPlay and ends the game once its job is over (status 0), or after 60 seconds (status 1). */
UCLASS()
class AZMRockExampleGameMode : public AGameModeBase
{
	GENERATED_BODY()

public:
	AZMRockExampleGameMode() { PrimaryActorTick.bCanEverTick = true; }

	void Tick(float DeltaSeconds) override
	{
		if (!Rock->IsGeneratingCollision())
		{
			RockAtEnd = Rock->GetRock();
			if (RockAtEnd && RockAtEnd->GetBodySetup())
			{
				ElementsAtEnd = RockAtEnd->GetBodySetup()->AggGeom.GetElementCount();
				FHitResult Hit;
				bTraceHit = RockAtEnd->LineTraceComponent(Hit, FVector(-50.0, -50.0, 400.0), FVector(-50.0, -50.0, -400.0), FCollisionQueryParams());
			}
			FPlatformMisc::RequestExitWithStatus(false, 0);
		}
		else if (FPlatformTime::Seconds() - Start > 60.0)
		{
			FPlatformMisc::RequestExitWithStatus(false, 1);
		}
	}

	static inline EScenario Scenario = EScenario::Generate;
	static inline UDynamicMeshComponent* RockAtEnd = nullptr;
	static inline int32 ElementsAtEnd = -1;
	static inline bool bTraceHit = false;
	static inline bool bRockClearedByCollector = false;

protected:
	void BeginPlay() override
	{
		Start = FPlatformTime::Seconds();
		Rock = GetWorld()->SpawnActor<ARockActor>();
		Rock->SetRockMesh(MakeRock());
		if (Scenario == EScenario::DestroyRock)
		{
			Rock->GetRock()->DestroyComponent();
			CollectGarbage();
			bRockClearedByCollector = Rock->GetRock() == nullptr;
		}
	}

private:
	ARockActor* Rock = nullptr;
	double Start = 0.0;
};

namespace
{
	const FRegisterClass GRegisterRockGameMode = FRegisterClass::Make<AZMRockExampleGameMode, AGameModeBase>(
		TEXT("/Script/ZMExamplesTests"), TEXT("ZMRockExampleGameMode"), [](TClassBuilder<AZMRockExampleGameMode>&) {}, TEXT("AZMRockExampleGameMode"));

	/** A project folder in the system's temporary folder whose game mode is the one above. */
	class FRockGame
	{
	public:
		FRockGame()
		{
			namespace fs = std::filesystem;
			Folder = fs::temp_directory_path() / ("zm-rock-" + std::to_string(::getpid()));
			fs::create_directories(Folder / "Config");
			FFileHelper::SaveStringToFile(
				TEXT("[/Script/EngineSettings.GameMapsSettings]\nGlobalDefaultGameMode=/Script/ZMExamplesTests.ZMRockExampleGameMode\n"),
				(Folder / "Config/DefaultEngine.ini").c_str());
		}
		~FRockGame()
		{
			std::error_code Error;
			std::filesystem::remove_all(Folder, Error);
		}

		/** Runs the game to its end; returns its exit status. The engine's process-wide state is put back for the next test. */
		int32 Run(EScenario Scenario)
		{
			AZMRockExampleGameMode::Scenario = Scenario;
			AZMRockExampleGameMode::RockAtEnd = nullptr;
			AZMRockExampleGameMode::ElementsAtEnd = -1;
			AZMRockExampleGameMode::bTraceHit = false;
			AZMRockExampleGameMode::bRockClearedByCollector = false;
			FLaunchOptions Options;
			Options.ProjectDir = FString(Folder.string());
			const int32 Status = GuardedMain(Options);
			ResetEngineExitRequest();
			FCommandLine::Set(TEXT(""));
			return Status;
		}

	private:
		std::filesystem::path Folder;
	};

	/** The percentages and stages of the example's progress lines, in order. */
	TArray<TPair<int32, FString>> ProgressLines(const FScopedLogCapture& Log)
	{
		TArray<TPair<int32, FString>> Out;
		for (const FCapturedLogLine& Line : Log.GetLines())
		{
			int32 Percent = -1;
			char Stage[128] = {};
			if (std::sscanf(*Line.Message, "Rock collision %d%%: %127[^\n]", &Percent, Stage) == 2)
			{
				Out.Emplace(Percent, FString(Stage));
			}
		}
		return Out;
	}
}

TEST(RockExample, AsynchronousJobReportsProgressAndLeavesCollisionOnTheRock)
{
	FRockGame Game;
	// Printed as well, as a game's own log lines are when it runs here.
	const FScopedLogCapture Log(true);
	ASSERT_EQ(Game.Run(EScenario::Generate), 0) << "the job ended within 60 seconds";

	const TArray<TPair<int32, FString>> Progress = ProgressLines(Log);
	// A short job publishes only its last progress; a longer one also the stages before it.
	ASSERT_GE(Progress.Num(), 1);
	EXPECT_EQ(Progress.Last().Key, 100);
	EXPECT_EQ(Progress.Last().Value, FString(TEXT("Collision ready")));
	for (int32 Index = 1; Index < Progress.Num(); ++Index)
	{
		EXPECT_GE(Progress[Index].Key, Progress[Index - 1].Key) << *Progress[Index].Value;
	}
	EXPECT_TRUE(Log.Contains(TEXT("Rock collision: "))) << "the completion handler ran";
	EXPECT_TRUE(Log.Contains(TEXT(" shapes from PrimitiveFirst in ")));
	EXPECT_FALSE(Log.Contains(TEXT("Cannot bind"))) << "both handlers are registered";
	EXPECT_GE(AZMRockExampleGameMode::ElementsAtEnd, 2) << "the notch needs more than one element";
	EXPECT_TRUE(AZMRockExampleGameMode::bTraceHit) << "a trace down onto the rock hits its collision";
}

TEST(RockExample, ARockDestroyedDuringItsJobIsClearedAndTheJobFails)
{
	FRockGame Game;
	// Printed as well, as a game's own log lines are when it runs here.
	const FScopedLogCapture Log(true);
	ASSERT_EQ(Game.Run(EScenario::DestroyRock), 0);
	EXPECT_TRUE(AZMRockExampleGameMode::bRockClearedByCollector) << "the reflected Rock does not dangle";
	EXPECT_EQ(AZMRockExampleGameMode::RockAtEnd, nullptr);
	EXPECT_TRUE(Log.Contains(TEXT("Rock collision Failed: Target or generated collision is no longer valid.")));
}

class RockCollisionExample : public ::testing::Test
{
protected:
	void SetUp() override
	{
		World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("RockWorld")));
		World->BeginPlay();
		Host = World->SpawnActor<AActor>();
	}
	void TearDown() override
	{
		World->DestroyWorld(false);
		CollectGarbage();
	}

	UDynamicMeshComponent* MakeRockComponent()
	{
		UDynamicMeshComponent* Rock = NewObject<UDynamicMeshComponent>(Host, FName(TEXT("Rock")));
		Rock->RegisterComponent();
		Rock->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
		Rock->SetCollisionResponseToAllChannels(ECR_Block);
		Rock->SetMesh(MakeRock());
		return Rock;
	}

	UWorld* World = nullptr;
	AActor* Host = nullptr;
};

TEST_F(RockCollisionExample, SynchronousCallWritesCollisionOrKeepsThePreviousOne)
{
	UDynamicMeshComponent* Rock = MakeRockComponent();
	{
		const FScopedLogCapture Log;
		ASSERT_TRUE(BuildRockCollision(Rock));
		EXPECT_TRUE(Log.Contains(TEXT(" shapes from PrimitiveFirst in ")));
	}
	ASSERT_NE(Rock->GetBodySetup(), nullptr);
	const int32 Elements = Rock->GetBodySetup()->AggGeom.GetElementCount();
	EXPECT_GE(Elements, 2);
	EXPECT_LE(Elements, 16) << "MaxHulls";
	FHitResult Hit;
	EXPECT_TRUE(Rock->LineTraceComponent(Hit, FVector(-50.0, -50.0, 400.0), FVector(-50.0, -50.0, -400.0), FCollisionQueryParams()));

	// A mesh without triangles is refused, and the rock keeps what it had.
	Rock->SetMesh(UE::Geometry::FDynamicMesh3());
	const FScopedLogCapture Log;
	EXPECT_FALSE(BuildRockCollision(Rock));
	EXPECT_TRUE(Log.Contains(TEXT("No rock collision: ")));
	EXPECT_EQ(Rock->GetBodySetup()->AggGeom.GetElementCount(), Elements);
}
