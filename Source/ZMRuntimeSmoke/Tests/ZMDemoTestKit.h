#pragma once

// Fixtures of the device demo's tests: a game world in a project folder of its own, with the
// engine object, a 1280 x 720 game viewport, the packaged-check game mode as the world's game
// mode (its checks are not run: the world's play is not begun, so only the demo ticks), one
// player controller with the demo's HUD, a driven clock and the runtime job queue. Frames are
// driven by the test at 1/60 s; the report log is read back line by line.

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "Engine/Engine.h"
#include "Engine/GameInstance.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformTime.h"
#include "Misc/CommandLine.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "UnrealClient.h"
#include "ZMAsyncTestKit.h"
#include "ZMRuntimeJobQueue.h"
#include "ZMRuntimeSmokeDemo.h"
#include "ZMRuntimeSmokeGameMode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

namespace ZMDemoTestKit
{
	/** The report log's lines, in order. */
	inline TArray<FString> ReadLog()
	{
		FString Text;
		TArray<FString> Lines;
		if (FFileHelper::LoadFileToString(Text, *AZMRuntimeSmokeDemo::ReportPath()))
		{
			Text.ParseIntoArray(Lines, TEXT("\n"), true);
		}
		return Lines;
	}

	/** The log's lines that start with Prefix. */
	inline TArray<FString> LinesStartingWith(const TCHAR* Prefix)
	{
		TArray<FString> Out;
		for (const FString& Line : ReadLog())
		{
			if (Line.StartsWith(Prefix, ESearchCase::CaseSensitive))
			{
				Out.Add(Line);
			}
		}
		return Out;
	}

	/** A scripted result that catches every ball: one slab 3 m wide whose top lies 40 cm above the bowl's bottom. */
	inline FZMCollisionResult MakeFloorResult()
	{
		FZMCollisionResult Result;
		FZMShape Slab;
		Slab.Type = EZMHullType::Box;
		Slab.Dimensions = FVector(300.0, 300.0, 40.0);
		Slab.Transform = FTransform(FVector(0.0, 0.0, 20.0));
		Result.Shapes.Add(Slab);
		return Result;
	}

	class FDemoTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			namespace fs = std::filesystem;
			ProjectDir = fs::temp_directory_path() / ("zm-demo-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			fs::remove_all(ProjectDir);
			fs::create_directories(ProjectDir);
			FPaths::SetProjectDir(FString(ProjectDir.string()) + TEXT("/"));
			Clock.emplace();
			Engine = NewObject<UEngine>();
			Engine->AddToRoot();
			GEngine = Engine;
			World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("DemoWorld")));
			GameInstance = NewObject<UGameInstance>();
			GameInstance->AddToRoot();
			World->SetGameInstance(GameInstance);
			Client = NewObject<UGameViewportClient>(Engine, FName(TEXT("GameViewport")));
			Client->Init(World, FIntPoint(1280, 720));
			Engine->GameViewport = Client;
			World->SetGameMode(StaticClass<AZMRuntimeSmokeGameMode>());
			GameMode = Cast<AZMRuntimeSmokeGameMode>(World->GetAuthGameMode());
			Player = World->SpawnActor<APlayerController>();
			Player->ClientSetHUD(TSubclassOf<AHUD>::Of<AZMRuntimeSmokeHUD>());
			if (!FZMRuntimeJobQueue::IsAcceptingJobs())
			{
				FZMRuntimeJobQueue::Startup();
			}
		}

		void TearDown() override
		{
			FZMRuntimeJobQueue::Shutdown();
			ZMAsyncTestKit::Scripted().SetBody(nullptr);
			World->DestroyWorld(false);
			Engine->GameViewport = nullptr;
			Engine->RemoveFromRoot();
			GameInstance->RemoveFromRoot();
			GEngine = nullptr;
			CollectGarbage();
			FScreenshotRequest::Reset();
			FCommandLine::Set(TEXT(""));
			// Escape in the demo asks the whole process to exit.
			ResetEngineExitRequest();
			UGameUserSettings::SetVirtualDesktopResolution(FIntPoint(1920, 1080));
			Clock.reset();
			std::error_code Error;
			std::filesystem::remove_all(ProjectDir, Error);
		}

		/** Spawns the demo at the origin with CommandLine in force and begins its play; the game mode knows it as its demo. */
		AZMRuntimeSmokeDemo* SpawnDemo(const TCHAR* CommandLine = TEXT("-windowed"))
		{
			FCommandLine::Set(CommandLine);
			Demo = World->SpawnActor<AZMRuntimeSmokeDemo>();
			GameMode->Demo = Demo;
			Demo->DispatchBeginPlay();
			return Demo;
		}

		/** One frame: input, clock, the job queue's deliveries, the world and the viewport's drawing. */
		void RunFrame()
		{
			Client->ProcessInput(FrameNumber, double(FrameNumber) / 60.0);
			Clock->Advance(1.0 / 60.0);
			FTSTicker::GetCoreTicker().Tick(1.0f / 60.0f);
			World->Tick(LEVELTICK_All, 1.0f / 60.0f);
			Engine->RedrawViewports();
			++FrameNumber;
		}

		/** Frames until Done holds, at most MaxFrames or TimeoutSeconds of wall time; returns Done(). */
		template <typename PredicateType>
		bool RunUntil(PredicateType&& Done, int32 MaxFrames = 20000, double TimeoutSeconds = 120.0)
		{
			const auto Begin = std::chrono::steady_clock::now();
			for (int32 Frame = 0; Frame < MaxFrames && !Done(); ++Frame)
			{
				if (std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count() > TimeoutSeconds)
				{
					break;
				}
				RunFrame();
				// Generation runs on the task workers; a short pause lets them get on while the frames wait.
				if (Demo && Demo->GeneratingQuality != -1)
				{
					std::this_thread::sleep_for(std::chrono::milliseconds(2));
				}
			}
			return Done();
		}

		void RunFrames(int32 Count)
		{
			for (int32 Frame = 0; Frame < Count; ++Frame)
			{
				RunFrame();
			}
		}

		/** Every quality runs on the scripted backend. */
		void ScriptEveryQuality()
		{
			for (AZMRuntimeSmokeDemo::FQuality& Quality : Demo->Qualities)
			{
				Quality.Settings.BackendName = ZMAsyncTestKit::ScriptedBackendId;
			}
		}

		std::filesystem::path ProjectDir;
		std::optional<FScopedManualPlatformClock> Clock;
		UEngine* Engine = nullptr;
		UWorld* World = nullptr;
		UGameInstance* GameInstance = nullptr;
		UGameViewportClient* Client = nullptr;
		AZMRuntimeSmokeGameMode* GameMode = nullptr;
		APlayerController* Player = nullptr;
		AZMRuntimeSmokeDemo* Demo = nullptr;
		int64 FrameNumber = 0;
	};
}
