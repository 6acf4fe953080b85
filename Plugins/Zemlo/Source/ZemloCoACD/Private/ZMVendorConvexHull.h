#pragma once

// The exact convex hull of the decomposition engine, computed by Bullet's
// hull computer in its single-precision scalar and widened back to double.

#include "shape.h"

#include <vector>

namespace zm_coacd
{
// Appends the hull of Points to OutPoints and outward triangles (fanned
// from each face's first vertex) to OutTriangles; out indices equal the
// hull computer's vertex indices.
void ComputeExactHull(const std::vector<coacd::vec3d>& Points, std::vector<coacd::vec3d>& OutPoints, std::vector<coacd::vec3i>& OutTriangles);
}
