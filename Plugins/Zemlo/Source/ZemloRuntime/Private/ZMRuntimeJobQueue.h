#pragma once

#include "CoreMinimal.h"
#include "Decomposition/ZMDecomposition.h"
#include "ZMTypes.h"

struct FZMMeshData;
struct FZMRuntimeSettings;
class UZMGenerateCollisionAsyncAction;

/**
 * Runs the asynchronous actions' solves as engine tasks and brings their progress
 * and results back to the game thread. Each job is one task running the
 * decomposition driver on its own copy of the mesh; the core ticker's per-frame
 * Tick hands newer progress and finished results to the actions, after walking
 * every job and outside every lock, so handlers may start or cancel actions. At
 * engine pre-exit and at module shutdown the queue stops, cancels and waits for
 * every job and retires the actions without a completion. Every action it took
 * either completes once or is retired. Game thread only; holds actions weakly.
 */
class FZMRuntimeJobQueue
{
public:
	/** Starts accepting jobs and ticking; subscribes the shutdown to engine pre-exit. Does nothing while running. */
	static void Startup();

	/** Launches the job of Action; false (and nothing launched) when the queue is not accepting or the engine is exiting. */
	static bool Submit(UZMGenerateCollisionAsyncAction* Action, FZMMeshData&& Mesh, const FZMRuntimeSettings& Settings, const FZMCancelToken& Token);

	/** The core-ticker delegate: delivers progress and results; returns whether to keep ticking. */
	static bool Tick(float DeltaSeconds);

	/** Stops accepting, cancels and waits for every job, retires their actions silently; a second call does nothing. */
	static void Shutdown();

	/** Jobs whose results have not been collected; for tests and diagnostics. */
	static int32 NumJobs();
	/** Jobs whose task has finished but whose result the tick has not collected yet; for tests. */
	static int32 NumFinishedJobs();
	/** Whether the queue takes jobs. */
	static bool IsAcceptingJobs();

private:
	/** Ends an action without a completion: marked completed, its events unbound, released for collection. */
	static void Retire(UZMGenerateCollisionAsyncAction& Action);
};
