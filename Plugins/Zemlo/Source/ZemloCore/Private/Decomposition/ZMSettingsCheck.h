#pragma once

// The range check every decomposition request passes before any mesh work.

#include "CoreMinimal.h"
#include "ZMTypes.h"

namespace ZMDecomposition
{
	/** "Invalid decomposition settings.": the Error of a request that fails the check. */
	ZEMLOCORE_API extern const TCHAR* const InvalidSettingsText;

	/**
	 * True when every numeric knob is within its accepted range: MaxHulls 1..1024,
	 * MaxVertices 4..255, Threshold finite in (0, 1], SampleResolution 100..1,000,000,
	 * SearchIterations 1..10,000, SearchDepth 1..10, PrimitiveTolerance, MergeTolerance
	 * and MinVolume finite and not negative, NegativeSpaceRadius finite and above 0.
	 * The backend id, seed, flags and walkable-clearance numbers are not checked here.
	 */
	ZEMLOCORE_API bool AreSettingsValid(const FZMDecompositionSettings& Settings);
}
