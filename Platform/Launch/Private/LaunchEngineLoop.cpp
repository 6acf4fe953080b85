/*
 * Runs the process from start-up to exit status. GuardedMain drives one FEngineLoop through
 * PreInit, Init, Tick until an exit is requested, and Exit, which also runs after a failed start.
 * Signals only leave their number in an atomic, which the next Tick turns into an ordinary exit
 * request. PreInit must come first because Init reads GConfig, and Exit releases things in an
 * order that keeps modules and configuration available while objects are torn down.
 */
#include "LaunchEngineLoop.h"

#include "Async/TaskGraphInterfaces.h"
#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "Engine/Engine.h"
#include "Engine/GameInstance.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/GameUserSettings.h"
#include "HAL/PlatformMisc.h"
#include "Interfaces/IPluginManager.h"
#include "HAL/PlatformTime.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/CoreDelegates.h"
#include "Misc/PackageName.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "UObject/UObjectGlobals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{
	const TCHAR* const MapsSection = TEXT("/Script/EngineSettings.GameMapsSettings");
	// The engine purges unreachable objects about once a minute.
	constexpr double SecondsBetweenCollections = 61.0;

	std::atomic<int> GTerminationSignal{0};
	struct sigaction GPreviousInt;
	struct sigaction GPreviousTerm;

	void OnTerminationSignal(int Signal)
	{
		// A second signal while the first is being served ends the process at once.
		int Expected = 0;
		// The exchange succeeds only while the stored value is 0, so the first signal's number is
		// kept. On the second, _exit skips static destructors and atexit handlers, which may not
		// run inside a signal handler; SIGINT (2) gives status 130.
		if (!GTerminationSignal.compare_exchange_strong(Expected, Signal))
		{
			_exit(128 + Signal);
		}
	}

	void InstallSignalHandlers()
	{
		// Cleared before the handlers go in, so a signal from an earlier run in this process does
		// not end the new one.
		GTerminationSignal.store(0);
		struct sigaction Action = {};
		Action.sa_handler = &OnTerminationSignal;
		sigemptyset(&Action.sa_mask);
		sigaction(SIGINT, &Action, &GPreviousInt);
		sigaction(SIGTERM, &Action, &GPreviousTerm);
	}

	void RestoreSignalHandlers()
	{
		sigaction(SIGINT, &GPreviousInt, nullptr);
		sigaction(SIGTERM, &GPreviousTerm, nullptr);
	}

	FString ExecutableDir()
	{
		// With the error code overload a failed read does not throw; the working directory is used
		// instead.
		std::error_code Error;
		const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Error);
		return Error ? FString(TEXT(".")) : FString(Exe.parent_path().string());
	}

	/** Discovers the project's plug-ins and mounts the content of those that carry it. */
	void MountPluginContent()
	{
		IPluginManager::Get().RefreshPluginsList();
		for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetDiscoveredPlugins())
		{
			if (Plugin->CanContainContent())
			{
				FPackageName::RegisterMountPoint(Plugin->GetMountedAssetPath(), Plugin->GetContentDir());
			}
		}
	}
}

int32 GetTerminationSignal()
{
	return GTerminationSignal.load();
}

int32 FEngineLoop::PreInit(const FLaunchOptions& InOptions)
{
	Options = InOptions;
	ResetEngineExitRequest();
	FCommandLine::Set(*Options.CommandLine);
	FPaths::SetProjectDir(Options.ProjectDir.IsEmpty() ? ExecutableDir() : Options.ProjectDir);

	// The project folder must be set by now, since the config paths are built from it. Exit
	// deletes this object.
	GConfig = new FConfigCacheIni();
	const FString ConfigDir = FPaths::Combine(FPaths::ProjectDir(), TEXT("Config"));
	GConfig->LoadBranch(GEngineIni, {FPaths::Combine(ConfigDir, TEXT("DefaultEngine.ini"))});
	GConfig->LoadBranch(GGameIni, {FPaths::Combine(ConfigDir, TEXT("DefaultGame.ini"))});
	MountPluginContent();
	InstallSignalHandlers();
	if (!FTaskGraphInterface::IsRunning())
	{
		FTaskGraphInterface::Startup(FPlatformMisc::NumberOfWorkerThreadsToSpawn());
	}

	if (Options.Modules.IsEmpty())
	{
		FModuleManager::Get().StartupModules();
	}
	else
	{
		for (const FName& Module : Options.Modules)
		{
			if (!FModuleManager::Get().LoadModule(Module))
			{
				std::fprintf(stderr, "LogInit: Error: module %s is not part of this program\n", *Module.ToString());
				// Set on failure too, so that Exit shuts down the modules already started and
				// restores the signal handlers.
				bPreInitDone = true;
				return 1;
			}
		}
	}
	bPreInitDone = true;
	return 0;
}

int32 FEngineLoop::Init()
{
	GEngine = NewObject<UEngine>(GetTransientPackage(), FName(TEXT("GameEngine")));
	// Rooting keeps the engine object through the periodic collections until Exit removes it from
	// the root.
	GEngine->AddToRoot();
	GameInstance = NewObject<UGameInstance>(GEngine, FName(TEXT("GameInstance")));
	GameInstance->Init();

	FString MapName = TEXT("/Game/Maps/Entry");
	GConfig->GetString(MapsSection, TEXT("GameDefaultMap"), MapName, GEngineIni);
	World = UWorld::CreateWorld(EWorldType::Game, true, FName(*FPackageName::ObjectPathToObjectName(MapName)));
	World->SetGameInstance(GameInstance);

	GEngine->GameViewport = NewObject<UGameViewportClient>(GEngine, FName(TEXT("GameViewport")));
	GEngine->GameViewport->Init(World);
	// The window as the engine opens it: fullscreen on the (virtual) desktop unless the command line asks for a window.
	if (UGameUserSettings* Settings = GEngine->GetGameUserSettings())
	{
		Settings->SetScreenResolution(FIntPoint(1280, 720));
		Settings->ApplySettings(true);
	}
	FString InputScript;
	// The file is opened only if the switch is present, and a failure to open it does not stop
	// start-up.
	if (FParse::Value(FCommandLine::Get(), TEXT("InputScript="), InputScript) && !GEngine->GameViewport->OpenInputScript(InputScript))
	{
		std::fprintf(stderr, "LogInit: Warning: cannot open the input script %s\n", *InputScript);
	}

	// The engine falls back to the base game mode when the configured class is missing.
	FString GameModePath;
	const UClass* GameModeClass = nullptr;
	if (GConfig->GetString(MapsSection, TEXT("GlobalDefaultGameMode"), GameModePath, GEngineIni))
	{
		GameModeClass = FindObject<UClass>(nullptr, *GameModePath);
		// A class that exists but does not derive from AGameModeBase is rejected just like a
		// missing one.
		if (!GameModeClass || !GameModeClass->IsChildOf(StaticClass<AGameModeBase>()))
		{
			std::fprintf(stderr, "LogLoad: Warning: game mode %s not found, using GameModeBase\n", *GameModePath);
			GameModeClass = nullptr;
		}
	}
	if (!World->SetGameMode(GameModeClass ? GameModeClass : StaticClass<AGameModeBase>()))
	{
		std::fprintf(stderr, "LogLoad: Error: the game mode could not be made\n");
		return 1;
	}
	AGameModeBase* GameMode = World->GetAuthGameMode();
	FString Error;
	GameMode->InitGame(MapName, FString(), Error);
	if (APlayerController* Player = GameMode->Login(FString(), Error))
	{
		GameMode->PostLogin(Player);
	}
	// The clocks start after the set-up above, so its duration stays out of the first frame's
	// delta; time spent in StartPlay does count.
	StartSeconds = FPlatformTime::Seconds();
	LastFrameSeconds = StartSeconds;
	LastCollectSeconds = StartSeconds;
	GameMode->StartPlay();
	return 0;
}

void FEngineLoop::Tick()
{
	// The limit is held to at least 1, which avoids a division by zero: 60 gives frames of about
	// 16.7 ms, 0 gives one second.
	const double FrameSeconds = 1.0 / FMath::Max(Options.MaxFrameRate, 1.0);
	// Negative when the last frame overran; the loop then goes on at once and does not make up
	// lost frames.
	const double Wait = LastFrameSeconds + FrameSeconds - FPlatformTime::Seconds();
	if (Wait > 0.0)
	{
		std::this_thread::sleep_for(std::chrono::duration<double>(Wait));
	}
	const double Now = FPlatformTime::Seconds();
	const float DeltaSeconds = static_cast<float>(Now - LastFrameSeconds);
	LastFrameSeconds = Now;

	// A signal that arrives after an exit was requested is ignored here, so the earlier request's
	// status stands. Otherwise SIGTERM (15) asks for status 143 and the rest of the frame is
	// skipped.
	if (const int32 Signal = GTerminationSignal.load(); Signal != 0 && !IsEngineExitRequested())
	{
		std::fprintf(stderr, "LogCore: Signal %d received, exiting\n", Signal);
		FPlatformMisc::RequestExitWithStatus(false, static_cast<uint8>(128 + Signal), TEXT("signal"));
		return;
	}

	++FrameNumber;
	if (GEngine && GEngine->GameViewport)
	{
		GEngine->GameViewport->ProcessInput(FrameNumber, Now - StartSeconds);
	}
	FTSTicker::GetCoreTicker().Tick(DeltaSeconds);
	if (World)
	{
		World->Tick(LEVELTICK_All, DeltaSeconds);
	}
	if (GEngine)
	{
		// Drawn after the world's tick, so the picture shows this frame's state.
		GEngine->RedrawViewports();
	}
	if (Now - LastCollectSeconds >= SecondsBetweenCollections)
	{
		LastCollectSeconds = Now;
		CollectGarbage();
	}
}

int32 FEngineLoop::Exit()
{
	// Broadcast first, while the world, the engine object and the modules still exist for the
	// listeners.
	FCoreDelegates::OnEnginePreExit.Broadcast();
	if (World)
	{
		World->DestroyWorld(true);
		World = nullptr;
	}
	if (GameInstance)
	{
		GameInstance->Shutdown();
		GameInstance = nullptr;
	}
	if (GEngine)
	{
		GEngine->GameViewport = nullptr;
		GEngine->RemoveFromRoot();
		GEngine = nullptr;
	}
	// Runs once the references and the root flag are gone, and before the modules shut down, so
	// unreachable objects are not left to outlive their modules.
	CollectGarbage();
	if (bPreInitDone)
	{
		FModuleManager::Get().ShutdownModules();
		RestoreSignalHandlers();
	}
	// Deleted after module shutdown, so modules can still read their settings while closing.
	delete GConfig;
	GConfig = nullptr;
	return FPlatformMisc::GetRequestedExitStatus();
}

int32 GuardedMain(const FLaunchOptions& Options)
{
	FEngineLoop EngineLoop;
	int32 Status = EngineLoop.PreInit(Options);
	if (Status == 0)
	{
		Status = EngineLoop.Init();
	}
	if (Status != 0)
	{
		// The request makes the loop below run no frames. Exit still follows, and its null checks
		// cover whatever Init did not get to make.
		FPlatformMisc::RequestExitWithStatus(false, static_cast<uint8>(Status), TEXT("start-up"));
	}
	while (!IsEngineExitRequested())
	{
		EngineLoop.Tick();
	}
	return EngineLoop.Exit();
}
