#pragma once

// Triangle bounding-volume hierarchy of the manifold check: finds whether a
// triangle intersects any triangle of the mesh that is not its neighbour.

#include "model_obj.h"
#include "tri_tri_intersect.h"

#include <cstdint>
#include <vector>

namespace coacd
{
struct BVHNode
{
	vec3d boundsMin = {0.0, 0.0, 0.0};
	vec3d boundsMax = {0.0, 0.0, 0.0};
	int32_t leftChild = 0;
	int32_t rightChild = 0;
	int32_t firstTriangle = 0;
	// Above 0 for a leaf, 0 for an inner node.
	int32_t triangleCount = 0;
};

// A triangle as the query reads it, gathered in one place and worked out
// once instead of once per pair: its vertex indices and corners for the
// neighbour rules, its corners in single precision and its plane for the
// intersection test.
struct BVHTriangle
{
	vec3i indices = {0, 0, 0};
	vec3d points[3];
	IntersectVector3 corners[3];
	IntersectVector3 normal;
	float normalLength = 0.0f;
};

class BVH
{
public:
	// Its own copy of the mesh; the build reorders the triangles.
	Model model;
	std::vector<BVHNode> nodes;
	std::vector<vec3d> centroids;
	int32_t rootIndex = 0;
	int32_t nodesUsed = 0;
	// One per triangle of model, in its reordered order, filled by BuildBVH.
	std::vector<BVHTriangle> triangleData;

	// The model needs at least one triangle.
	explicit BVH(Model InModel);

	void BuildBVH();
	void UpdateNodeBounds(int32_t NodeIndex);
	void Subdivide(int32_t NodeIndex);
	// Whether the triangle's box meets the given box (touching counts).
	bool IntersectAABB(vec3i Triangle, vec3d BoxMin, vec3d BoxMax);
	// Whether some triangle below the node, not sharing or touching a corner
	// of the query triangle, intersects it.
	bool IntersectBVH(vec3i Triangle, int32_t NodeIndex);

private:
	BVHTriangle MakeTriangleData(const vec3i& Triangle) const;
	bool IntersectNode(const BVHTriangle& Query, const vec3d& BoxMin, const vec3d& BoxMax, int32_t NodeIndex) const;
	bool IntersectLeaf(const BVHTriangle& Query, const BVHNode& Leaf) const;
};
}
