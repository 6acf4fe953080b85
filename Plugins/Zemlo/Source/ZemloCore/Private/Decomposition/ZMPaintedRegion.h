#pragma once

// Closing of an open painted patch into a solid that follows the painted surface: the patch is
// cleaned, each connected piece is turned to face into the source it was painted on, its boundary
// loops are capped, and solids are marched from the closed patch's field at up to three cell sizes,
// first plain and then thickened by a band into the source; the solid leaving the least painted
// area uncovered wins.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

class FZMCancelToken;

/**
 * One candidate ear of a boundary loop being capped, as pushed: the squared length of the diagonal
 * from its previous to its next loop vertex, and the three loop positions at that time. Ears pop
 * smallest key first, equal keys by the smaller tip position.
 */
struct FZMEar
{
	double Key = 0.0;
	int32 Prev = 0;
	int32 Cur = 0;
	int32 Next = 0;
};

/** The painted-region solid of the decomposition pipeline. */
class ZEMLOCORE_API FZMPaintedRegion
{
public:
	/**
	 * Closes Patch (painted triangles of Source, as a mesh of their own) into cleaned, outward-facing
	 * closed components. OutSolid is written whenever a pass improves on the best so far, OutUncovered
	 * (1.0 on entry) holds that pass's uncovered area share. False when no pass succeeds or the token
	 * is cancelled; OutError then holds the clean-up's message when the patch could not be cleaned
	 * and is empty otherwise. A positive FollowTolerance asks for a solid that follows the patch's
	 * closed surface, edges and corners included, within about that distance: the marched solid is
	 * refined where it strays, and OutMarched (when given) receives it as marched, or is emptied
	 * when nothing was refined.
	 */
	static bool BuildSolid(const FZMMeshData& Source, const FZMMeshData& Patch, const FZMCancelToken& Cancel, FZMMeshData& OutSolid,
		double& OutUncovered, FString& OutError, double FollowTolerance = 0.0, FZMMeshData* OutMarched = nullptr);
};

namespace ZMPaintMesh
{
	class FTrees;
}

// The stages of the closing, exposed for tests.
namespace ZMPaintedRegionDetail
{
	/**
	 * Turns each piece, in place, to face into the source (towards larger winding magnitude), or
	 * towards its own area centroid when the source reads alike on both sides. False when cancelled.
	 */
	ZEMLOCORE_API bool OrientPieces(FZMMeshData& Patch, const ZMPaintMesh::FTrees& Source, const FZMCancelToken& Cancel);

	/** Connected pieces by shared vertices, numbered by their first triangle, each listing its triangles ascending. */
	ZEMLOCORE_API TArray<TArray<int32>> FindPieces(const FZMMeshData& Mesh);

	/** Boundary loops of the patch, each running against the patch's own edge direction, in the order found. */
	ZEMLOCORE_API TArray<TArray<int32>> FindBoundaryLoops(const FZMMeshData& Mesh);

	/** Caps one loop by clipping its shortest-diagonal ears first; appends the triangles. No geometric test is made. */
	ZEMLOCORE_API void CapLoop(const FZMMeshData& Mesh, const TArray<int32>& Loop, TArray<FIntVector>& OutTriangles);

	/**
	 * Splits, in rounds, the edges of a closed marched solid whose midpoints (or whose triangle's
	 * centre) lie farther than about a third of Tolerance from the closed surface it was marched
	 * from, and moves each new vertex onto that surface unless the move would turn a triangle over;
	 * then makes the surface's corners that the solid still cuts off, within MaxMove, vertices of it.
	 * Keeps the solid closed and its topology a refinement of the old. Returns the vertices added.
	 */
	ZEMLOCORE_API int32 FollowClosedSurface(FZMMeshData& Solid, const FZMMeshData& Closed, const ZMPaintMesh::FTrees& ClosedTrees, double Tolerance,
		double MaxMove, const FZMCancelToken& Cancel);
}
