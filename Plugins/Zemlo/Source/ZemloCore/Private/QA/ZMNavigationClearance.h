#pragma once

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"
#include "ZMTypes.h"

class FZMCancelToken;

/**
 * The space a character needs above the walkable surfaces of a mesh, as sample points each
 * with an allowance: the radius around the sample that collision may not enter. Built once
 * per request, then queried per candidate shape.
 */
struct ZEMLOCORE_API FZMNavigationClearance
{
	/** Sample points in generation order; a sample's index is its number. */
	TArray<FVector> Samples;
	/** Per sample: min(NegativeSpaceRadius, distance to the mesh - WalkableClearanceTolerance), always above 0. */
	TArray<double> Allowance;
	/** Sample indices by ascending X, ties by the lower index. */
	TArray<int32> Order;
	/** X of Samples[Order[k]], ascending. */
	TArray<double> SortedX;
	/** Largest allowance; 0 without samples. */
	double MaxAllowance = 0.0;

	/**
	 * Samples the mesh's walkable clearance. True with no samples when the settings do not ask
	 * for protection. On failure returns false with one sentence in Error; the arrays are then
	 * not to be used.
	 */
	bool Build(const FZMMeshData& Mesh, const FZMDecompositionSettings& Settings, const FZMCancelToken& Cancel, FString& Error);

	/** False, naming the depth and place of the lowest-numbered intruded sample, when the shape enters any allowance. */
	bool Allows(const FZMShape& Shape, const FZMCancelToken& Cancel, FString& Error) const;

	/** Number of samples the shape intrudes on, with the deepest intrusion; -1 when the shape cannot be prepared. */
	int32 CountIntrusions(const FZMShape& Shape, double* OutDeepest) const;
};
