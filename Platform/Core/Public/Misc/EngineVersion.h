#pragma once

// The engine version this build stands for.

#include "HAL/Platform.h"

/** Major, minor and patch of the engine (5.7.0, the version the plug-in is written for). */
class CORE_API FEngineVersion
{
public:
	constexpr FEngineVersion(uint16 InMajor, uint16 InMinor, uint16 InPatch) : Major(InMajor), Minor(InMinor), Patch(InPatch) {}
	static const FEngineVersion& Current()
	{
		static constexpr FEngineVersion Version(5, 7, 0);
		return Version;
	}
	uint16 GetMajor() const { return Major; }
	uint16 GetMinor() const { return Minor; }
	uint16 GetPatch() const { return Patch; }

private:
	uint16 Major;
	uint16 Minor;
	uint16 Patch;
};
