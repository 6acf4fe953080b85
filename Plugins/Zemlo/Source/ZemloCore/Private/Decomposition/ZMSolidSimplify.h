#pragma once

// A closing's solid keeps to the mesh's surface with many more triangles than the mesh has, most
// of them on faces a few large triangles would span. The backend's cost grows with the triangles it
// is given, so the solid is thinned first, keeping every vertex that stays where the closing put it.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

class FZMCancelToken;

namespace ZMSolidSimplify
{
	/**
	 * Collapses edges of a closed, consistently wound solid into one of their ends, least error first,
	 * while every vertex stays within MaxError of the planes of the triangles merged into it, no
	 * triangle turns over or grows thinner than the solid's own, and the surface stays a closed
	 * 2-manifold of the same components. Per-triangle and per-vertex arrays follow their triangles and
	 * vertices. False, with OutSolid untouched, when nothing was collapsed, the solid is not closed
	 * and manifold, or the token was cancelled.
	 */
	ZEMLOCORE_API bool Simplify(const FZMMeshData& Solid, double MaxError, const FZMCancelToken& Cancel, FZMMeshData& OutSolid);
}
