#pragma once

// Collision for painted triangles the decomposed shapes leave uncovered: nearby convex elements
// are grown over them, the rest is covered by thin convex slabs within the hull budget, and what
// remains uncovered is counted. Writes no messages; the caller reads the counts.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"
#include "ZMTypes.h"

class FZMCancelToken;
struct FZMNavigationClearance;

/** What one coverage pass did. */
struct FZMPaintCoverageResult
{
	/** Existing elements replaced by a grown refit. */
	int32 GrownElements = 0;
	/** Thin-patch elements appended to the shapes. */
	int32 AddedThinElements = 0;
	/** Thin patches not fitted because the shapes already held MaxHulls elements. */
	int32 SkippedForBudget = 0;
	/** Cleaned painted triangles still uncovered at the end. */
	int32 UncoveredTriangles = 0;
};

namespace ZMPaintCoverageDetail
{
	/** Slab points of one patch of thin paint, their box (invalid without points) and the patch's painted area. */
	struct FThinPatch
	{
		TArray<FVector> Points;
		FBox Bounds = FBox(ForceInit);
		double Area = 0.0;
	};
}

/** The paint coverage pass of the decomposition pipeline. */
class ZEMLOCORE_API FZMPaintCoverage
{
public:
	/**
	 * Edits Shapes in place so that the painted triangles of Mesh are covered: grown elements keep
	 * their id, name, collision setting and mass flag; appended elements are plain convex fits.
	 * Shapes are never removed or reordered and the pass never takes their count past MaxHulls.
	 * Only MaxHulls and MaxVertices of the settings are read; Clearance may be null. MinTolerance is
	 * the least coverage tolerance: a whole mesh's closing passes how far its solid may keep from the
	 * surface, so that surface within it is not taken for thin parts at any scale. bWholeMesh follows
	 * a whole mesh's surface between the corners and centre of each triangle too (see FElements), so
	 * that the middle of a large triangle is not left off the shapes.
	 */
	static FZMPaintCoverageResult Apply(const FZMMeshData& Mesh, TConstArrayView<int32> Painted, const FZMDecompositionSettings& Settings,
		const FZMCancelToken& Cancel, const FZMNavigationClearance* Clearance, TArray<FZMShape>& Shapes, double MinTolerance = 0.0,
		bool bWholeMesh = false);
};
