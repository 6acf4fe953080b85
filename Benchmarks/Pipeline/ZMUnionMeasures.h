#pragma once

// Two measures of a shape set against its source mesh that need no inside of the source, so they
// hold for open sheets, rooms and non-manifold art as for closed solids. Both in the mesh's cm:
//
//   boundary  largest distance from the boundary of the union of the shapes to the source
//             surface: shape-surface samples not inside (nor within the crack margin of) any
//             other shape, measured to the source triangles. A filled room or a bulge shows here.
//   miss      largest distance from the source surface to the union: source samples (every
//             vertex and area-weighted points) measured to the nearest shape, 0 inside one.
//             Surface with no collision shows here.
//
// A shape that cannot be prepared (flat, non-finite) counts as no collision. Samples are
// deterministic; the same mesh and shapes give the same figures on any thread count.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"
#include "ZMTypes.h"

#include <cmath>

namespace ZMBench
{
	struct FUnionMeasures
	{
		double BoundaryMax = NAN;
		double MissMax = NAN;
		/** Half the largest side of the source's box: the unit of the shares. */
		double HalfSide = NAN;
	};

	/**
	 * Both measures. Two shapes closer than CrackShare times HalfSide count as touching, so the
	 * faces where a decomposition cut a solid in two are not mistaken for its boundary.
	 */
	FUnionMeasures MeasureUnion(const FZMMeshData& Source, const TArray<FZMShape>& Shapes, double CrackShare = 0.01);
}
