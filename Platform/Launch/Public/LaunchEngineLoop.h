#pragma once

// The process: start-up, the frame loop and exit, in the engine's order.
//
// PreInit sets the command line, the project folder, reads Config/DefaultEngine.ini
// and Config/DefaultGame.ini into GConfig, discovers the project's plug-ins and
// mounts the Content folder of each that can hold content ("/<Plugin>/"), installs the SIGINT and SIGTERM handlers (each requests a normal
// exit) and starts the modules in order. Init makes the engine, the game instance,
// the game world with its viewport and the game mode the configuration names
// (GlobalDefaultGameMode of [/Script/EngineSettings.GameMapsSettings]), logs the
// one local player in and begins play. Each Tick, at real time: input, the core
// ticker, the world's actors, then the viewport's drawing. Exit broadcasts engine
// pre-exit, tears the world down, shuts the modules down in reverse order and
// returns the requested exit status.

#include "CoreMinimal.h"

class UWorld;

/** What start-up takes; the defaults are what the packaged game uses. */
struct FLaunchOptions
{
	FString CommandLine;
	/** The project folder; empty means the executable's folder. */
	FString ProjectDir;
	/** Modules to start, in order; empty means every registered module in registration order. */
	TArray<FName> Modules;
	/** Frames per second the loop keeps to at most. */
	double MaxFrameRate = 60.0;
};

class FEngineLoop
{
public:
	/** 0 on success, otherwise the status to exit with. */
	int32 PreInit(const FLaunchOptions& Options);
	int32 Init();
	/** One frame. */
	void Tick();
	/** Pre-exit, world teardown, module shutdown; returns the exit status. */
	int32 Exit();

	UWorld* GetWorld() const { return World; }

private:
	FLaunchOptions Options;
	UWorld* World = nullptr;
	class UGameInstance* GameInstance = nullptr;
	double LastFrameSeconds = 0.0;
	double StartSeconds = 0.0;
	double LastCollectSeconds = 0.0;
	int64 FrameNumber = 0;
	bool bPreInitDone = false;
};

/** The whole run: start-up, frames until an exit request, exit; returns the process's status. */
int32 GuardedMain(const FLaunchOptions& Options);

/** Signal number that asked for the exit, or 0; for tests and the exit log. */
int32 GetTerminationSignal();
