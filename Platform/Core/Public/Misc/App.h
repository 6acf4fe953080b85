#pragma once

#include "HAL/Platform.h"
#include "Modules/ModuleManager.h"

class FApp
{
public:
	/** The build target's name, set by the primary game module. */
	static const TCHAR* GetProjectName() { return UE::Core::Private::GetProjectName(); }
};
