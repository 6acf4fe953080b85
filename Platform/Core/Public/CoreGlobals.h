#pragma once

#include "HAL/Platform.h"

// The game thread is the thread that started the process (the one that ran the
// static initialisers and main).
extern uint32 GGameThreadId;

bool IsInGameThread();

/** Exit request of the frame loop. */
bool IsEngineExitRequested();
void RequestEngineExit(const TCHAR* ReasonString);
/** Clears the request; for tests that run several frame loops in one process. */
void ResetEngineExitRequest();
