#pragma once

// Frame-tick records: what kind of tick a world runs, and the per-object tick switches.

#include "CoreMinimal.h"

enum ELevelTick
{
	LEVELTICK_TimeOnly = 0,
	LEVELTICK_ViewportsOnly = 1,
	LEVELTICK_All = 2,
	LEVELTICK_PauseTick = 3,
};

/** Whether an actor or component is ticked by its world each frame. */
struct FTickFunction
{
	/** Never ticked when false, whatever the enabled state. */
	bool bCanEverTick = false;
	bool bStartWithTickEnabled = true;

	bool IsTickFunctionEnabled() const { return bCanEverTick && bTickEnabled; }
	void SetTickFunctionEnable(bool bInEnabled) { bTickEnabled = bInEnabled; }

private:
	bool bTickEnabled = true;
};

struct FActorTickFunction : public FTickFunction
{
};

struct FActorComponentTickFunction : public FTickFunction
{
};

namespace EEndPlayReason
{
	enum Type : int
	{
		Destroyed,
		LevelTransition,
		EndPlayInEditor,
		RemovedFromWorld,
		Quit,
	};
}
