#pragma once

// The helpers of post-processing (ZMPostProcess.cpp) that the rest of the pipeline shares.

#include "CoreMinimal.h"
#include "ZMTypes.h"

class FZMCancelToken;
struct FZMMeshPreprocessSettings;
struct FZMNavigationClearance;

namespace ZMDecomposition
{
	/** Fits one primitive type; false when the fit fails. */
	using FPrimitiveFit = TFunctionRef<bool(EZMHullType Type, FZMShape& OutCandidate)>;

	/**
	 * Post-processing's preferred primitive for a convex Shape: Fit's box, sphere and capsule in that order,
	 * each kept when the clearance (if given) allows it, its volume is at most 1.02 x Shape's plus
	 * PrimitiveTolerance cubed and strictly below the best kept so far, and its surface stays within
	 * PrimitiveTolerance of Shape. False when none is kept; OutPrimitive is the last one kept.
	 */
	ZEMLOCORE_API bool ChoosePreferredPrimitive(const FZMShape& Shape, const FZMDecompositionSettings& Settings, const FZMCancelToken& Token,
		const FZMNavigationClearance* Clearance, FPrimitiveFit Fit, FZMShape& OutPrimitive);

	/** Appends Text unless an equal text, compared without case, is already there. */
	ZEMLOCORE_API void AddUniqueText(TArray<FString>& Texts, const FString& Text);

	/** The fit settings of every pipeline fit: the request's vertex budget, no inflation, tolerance 0.01, oriented, 16 sides. */
	ZEMLOCORE_API FZMFitSettings MakeFitSettings(const FZMDecompositionSettings& Settings);

	/** The clean-up settings every pipeline caller uses: weld at 1e-5, drop areas of 1e-10 or less, loops of up to 128 edges. */
	ZEMLOCORE_API FZMMeshPreprocessSettings MakeCleanupSettings(bool bCapBoundaryLoops, bool bRepairTopology);

	/** Gives an all-zero id the id {0, 0, 0, i + 1} and an empty name "Hull_%03d" of i + 1, by position i. */
	ZEMLOCORE_API void NameShapes(TArray<FZMShape>& Shapes);
}
