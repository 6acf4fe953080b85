/*
 * Defines the one shared instance of the pre-exit delegate.
 */
#include "Misc/CoreDelegates.h"

FSimpleMulticastDelegate FCoreDelegates::OnEnginePreExit;
