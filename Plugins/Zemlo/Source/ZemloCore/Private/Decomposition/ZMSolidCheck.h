#pragma once

// Self-crossings of a closed solid, and their repair by edge flips. The decomposition engine
// refuses a solid in which two triangles sharing no corner cross each other; a marched solid can
// hold such a pair when one cell's surface loop is triangulated across itself (its edge points
// sit far from the edge midpoints), and flipping a diagonal of that loop takes the crossing away
// without moving a vertex.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

namespace ZMSolidCheck
{
	/**
	 * Pairs of triangles that cross or touch each other, lower index first, ascending. Coplanar pairs
	 * are not reported, nor, as the engine skips them, pairs sharing a corner index or holding two
	 * corners within 1e-5 of half the solid's largest side on every axis.
	 */
	ZEMLOCORE_API TArray<FIntPoint> FindCrossingPairs(const FZMMeshData& Solid);

	/**
	 * Flips, in place, edges of crossing triangles where a flip lowers the crossings of the two
	 * triangles it changes, for at most MaxRounds rounds; returns the crossing pairs left. Needs
	 * every directed edge once (a closed, consistently wound solid) and leaves it so, with the same
	 * vertices; a solid it cannot read that way is left unchanged and its crossings returned.
	 */
	ZEMLOCORE_API int32 RepairCrossings(FZMMeshData& Solid, int32 MaxRounds = 4);
}
