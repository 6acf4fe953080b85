#pragma once

// Normals of a dynamic mesh.

#include "DynamicMesh/DynamicMesh3.h"

namespace UE
{
namespace Geometry
{

/** Normal computations over a dynamic mesh. */
class GEOMETRYCORE_API FMeshNormals
{
public:
	/**
	 * Stores a unit normal per vertex in the mesh (enabling vertex normals): the area-weighted
	 * sum of the normals of its triangles, negated when bInvert. A vertex of no triangle or of
	 * cancelling ones gets (0, 0, 1).
	 */
	static void QuickComputeVertexNormals(FDynamicMesh3& Mesh, bool bInvert = false);
};

} // namespace Geometry
} // namespace UE
