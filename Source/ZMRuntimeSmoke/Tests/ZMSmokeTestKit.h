#pragma once

// Runs the whole game in this process on a staged project of its own: the
// packaged configuration, the plug-in's descriptor and a chosen test package, and
// reads the game mode's checks at engine pre-exit, before the world goes.

#include "CoreMinimal.h"
#include "Engine/World.h"
#include "LaunchEngineLoop.h"
#include "CoreGlobals.h"
#include "Misc/CommandLine.h"
#include "Misc/CoreDelegates.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Components/PrimitiveComponent.h"
#include "GameFramework/PlayerController.h"
#include "ZMRuntimeSmokeDemo.h"
#include "ZMRuntimeSmokeGameMode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace ZMSmokeTestKit
{
	/** What the game's cooked test package is in a staged project. */
	enum class EFixture
	{
		Cooked,
		Missing,
		/** The editor package as it is, authoring data included. */
		Uncooked,
	};

	/** What one run left behind. */
	struct FRun
	{
		int32 Status = -1;
		TArray<FZMSmokeCheck> Checks;
		int32 State = -1;
		bool bDemoSpawned = false;
		bool bDeviceDemo = false;
		/** The first player's HUD is the demo's. */
		bool bDemoHud = false;
		/** Every test component of the game mode is hidden and has no collision. */
		bool bTargetsHidden = false;
		int32 NumTargets = 0;
	};

	inline std::filesystem::path Package() { return ZM_PACKAGE_DIR; }

	/** This process's folder of staged projects in the system's temporary folder, removed at exit; the built package is only read. */
	inline const std::filesystem::path& ProjectsRoot()
	{
		struct FRoot
		{
			std::filesystem::path Path = std::filesystem::temp_directory_path() / ("zm-smoke-" + std::to_string(::getpid()));
			~FRoot()
			{
				std::error_code Error;
				std::filesystem::remove_all(Path, Error);
			}
		};
		static const FRoot Root;
		return Root.Path;
	}

	/** A project folder named Name under ProjectsRoot(), staged with Fixture and the game's configuration. */
	inline FString StageProject(const char* Name, EFixture Fixture, const FString& ExtraGameIni = FString(), const FString& EngineIni = FString())
	{
		namespace fs = std::filesystem;
		const fs::path Root = ProjectsRoot() / Name;
		fs::remove_all(Root);
		fs::create_directories(Root / "Config");
		fs::create_directories(Root / "Plugins/Zemlo/Content/Tests");
		fs::copy_file(Package() / "Config/DefaultEngine.ini", Root / "Config/DefaultEngine.ini");
		fs::copy_file(Package() / "Config/DefaultGame.ini", Root / "Config/DefaultGame.ini");
		fs::copy_file(Package() / "Plugins/Zemlo/Zemlo.uplugin", Root / "Plugins/Zemlo/Zemlo.uplugin");
		const fs::path Cube = "Plugins/Zemlo/Content/Tests/Cube.uasset";
		if (Fixture == EFixture::Cooked)
		{
			fs::copy_file(Package() / Cube, Root / Cube);
		}
		else if (Fixture == EFixture::Uncooked)
		{
			fs::copy_file(fs::path(ZM_SOURCE_CONTENT_DIR) / "Tests/Cube.uasset", Root / Cube);
		}
		if (!ExtraGameIni.IsEmpty())
		{
			FFileHelper::SaveStringToFile(ExtraGameIni, (Root / "Config/DefaultGame.ini").c_str(), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, nullptr,
				FILEWRITE_Append);
		}
		if (!EngineIni.IsEmpty())
		{
			FFileHelper::SaveStringToFile(EngineIni, (Root / "Config/DefaultEngine.ini").c_str());
		}
		return FString(Root.string());
	}

	/** Every registered module but the fake editor one some tests add. */
	inline TArray<FName> GameModules()
	{
		TArray<FName> Modules = FModuleManager::Get().GetRegisteredModuleNames();
		Modules.Remove(FName(TEXT("ZemloEditor")));
		return Modules;
	}

	/** Runs the game to its exit and returns what it recorded. */
	inline FRun RunGame(const FString& ProjectDir, const FString& CommandLine = FString(), TArray<FName> Modules = GameModules())
	{
		FRun Run;
		const FDelegateHandle Capture = FCoreDelegates::OnEnginePreExit.AddLambda(
			[&Run]
			{
				for (TObjectIterator<AZMRuntimeSmokeGameMode> It; It; ++It)
				{
					Run.Checks = It->Checks;
					Run.State = It->State;
					Run.bDemoSpawned = It->Demo != nullptr;
					Run.bDeviceDemo = It->bDeviceDemo;
					APlayerController* Player = It->GetWorld()->GetFirstPlayerController();
					Run.bDemoHud = Player && Cast<AZMRuntimeSmokeHUD>(Player->GetHUD()) != nullptr;
					TArray<UPrimitiveComponent*> Targets;
					It->GetComponents(Targets);
					Run.NumTargets = Targets.Num();
					Run.bTargetsHidden = true;
					for (UPrimitiveComponent* Target : Targets)
					{
						Run.bTargetsHidden &= !Target->IsVisible() && Target->GetCollisionEnabled() == ECollisionEnabled::NoCollision;
					}
				}
			});
		FLaunchOptions Options;
		Options.ProjectDir = ProjectDir;
		Options.CommandLine = CommandLine;
		Options.Modules = MoveTemp(Modules);
		const FString PreviousProjectDir = FPaths::ProjectDir();
		Run.Status = GuardedMain(Options);
		FCoreDelegates::OnEnginePreExit.Remove(Capture);
		// The loop ends on the process-wide exit request and leaves its command line and project
		// in force; a later test in this process would see the engine exiting and refuse every job.
		ResetEngineExitRequest();
		FCommandLine::Set(TEXT(""));
		FPaths::SetProjectDir(PreviousProjectDir);
		return Run;
	}

	/** The label of the first failed check, or "". */
	inline FString FirstFailure(const FRun& Run)
	{
		for (const FZMSmokeCheck& Check : Run.Checks)
		{
			if (!Check.bPassed)
			{
				return Check.Label;
			}
		}
		return FString();
	}
}
