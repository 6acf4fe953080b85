#pragma once

#include "HAL/Platform.h"

struct FPlatformTLS
{
	/** Small, process-unique id of the calling thread. */
	static uint32 GetCurrentThreadId();
};
