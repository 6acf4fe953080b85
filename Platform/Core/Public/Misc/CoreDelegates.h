#pragma once

#include "Delegates/Delegate.h"

// Engine-wide events of the process's life. Broadcast on the game thread; a
// handler may unsubscribe itself or others while the event is being broadcast.
class FCoreDelegates
{
public:
	/** Broadcast once by the frame loop after an exit request, before the modules shut down. */
	static FSimpleMulticastDelegate OnEnginePreExit;
};
