/*
 * Builds a binary tree of boxes over a mesh's triangles and uses it to find whether a triangle
 * intersects one that is not its neighbour. The constructor runs BuildBVH, which computes
 * centroids, splits the triangle range recursively and then caches the per-triangle data. A query
 * passes from IntersectBVH through IntersectNode, which drops subtrees whose box misses, to the
 * pair tests in IntersectLeaf. Nodes refer to triangles by range, so the order of model.triangles
 * and triangleData must stay as the build left it.
 */
#include "bvh.h"

#include "ZMCoACDJob.h"

#include <cmath>
#include <utility>

namespace coacd
{
namespace
{
// Widens the box on one axis to take in the point.
void IncludeOnAxis(const vec3d& P, int Axis, vec3d& BoxMin, vec3d& BoxMax)
{
	if (P[Axis] < BoxMin[Axis])
	{
		BoxMin[Axis] = P[Axis];
	}
	if (P[Axis] > BoxMax[Axis])
	{
		BoxMax[Axis] = P[Axis];
	}
}

// Touching boxes meet.
bool BoxesMeet(const vec3d& AMin, const vec3d& AMax, const vec3d& BMin, const vec3d& BMax)
{
	return AMax[0] >= BMin[0] && AMin[0] <= BMax[0] && AMax[1] >= BMin[1] && AMin[1] <= BMax[1] && AMax[2] >= BMin[2] && AMin[2] <= BMax[2];
}
}

BVH::BVH(Model InModel)
	: model(std::move(InModel))
{
	BuildBVH();
}

void BVH::BuildBVH()
{
	const int32_t T = static_cast<int32_t>(model.triangles.size());
	// A binary tree with T non-empty leaves has at most 2T - 1 nodes: 4 triangles need up to 7.
	// Sizing the array once also keeps references to nodes valid while Subdivide hands out slots.
	nodes.resize(static_cast<size_t>(2 * T - 1));
	rootIndex = 0;
	nodesUsed = 1;

	centroids.resize(static_cast<size_t>(T));
	for (int32_t I = 0; I < T; ++I)
	{
		zm_coacd::PollCancellation();
		const vec3i& Tri = model.triangles[static_cast<size_t>(I)];
		const vec3d& a = model.points[static_cast<size_t>(Tri[0])];
		const vec3d& b = model.points[static_cast<size_t>(Tri[1])];
		const vec3d& c = model.points[static_cast<size_t>(Tri[2])];
		centroids[static_cast<size_t>(I)] = {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0, (a[2] + b[2] + c[2]) / 3.0};
	}

	BVHNode& Root = nodes[static_cast<size_t>(rootIndex)];
	Root.leftChild = 0;
	Root.rightChild = 0;
	Root.firstTriangle = 0;
	Root.triangleCount = T;
	// Bounds come first, as Subdivide derives its split positions from them.
	UpdateNodeBounds(rootIndex);
	Subdivide(rootIndex);

	// Filled only after Subdivide has settled the triangle order; earlier, the leaf ranges would
	// point at the wrong entries.
	triangleData.resize(static_cast<size_t>(T));
	for (int32_t I = 0; I < T; ++I)
	{
		zm_coacd::PollCancellation();
		triangleData[static_cast<size_t>(I)] = MakeTriangleData(model.triangles[static_cast<size_t>(I)]);
	}
}

BVHTriangle BVH::MakeTriangleData(const vec3i& Triangle) const
{
	BVHTriangle Out;
	Out.indices = Triangle;
	for (int Corner = 0; Corner < 3; ++Corner)
	{
		const vec3d& P = model.points[static_cast<size_t>(Triangle[Corner])];
		Out.points[Corner] = P;
		Out.corners[Corner] = {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
	}
	// The plane is worked out from the single-precision corners, the same values the intersection
	// test receives.
	Out.normal = threeyd::moeller::TriangleIntersects::plane_normal(Out.corners[0], Out.corners[1], Out.corners[2], Out.normalLength);
	return Out;
}

void BVH::UpdateNodeBounds(int32_t NodeIndex)
{
	BVHNode& Node = nodes[static_cast<size_t>(NodeIndex)];
	// The box starts inside out, so the first point sets both ends. This relies on coordinates
	// staying within 1e10 of zero.
	Node.boundsMin = {1e10, 1e10, 1e10};
	Node.boundsMax = {-1e10, -1e10, -1e10};
	if (Node.triangleCount <= 0)
	{
		return;
	}
	for (int32_t I = 0; I < Node.triangleCount; ++I)
	{
		zm_coacd::PollCancellation();
		const vec3i& Tri = model.triangles[static_cast<size_t>(Node.firstTriangle + I)];
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			zm_coacd::PollCancellation();
			for (int Corner = 0; Corner < 3; ++Corner)
			{
				IncludeOnAxis(model.points[static_cast<size_t>(Tri[Corner])], Axis, Node.boundsMin, Node.boundsMax);
			}
		}
	}
}

void BVH::Subdivide(int32_t NodeIndex)
{
	const int32_t First = nodes[static_cast<size_t>(NodeIndex)].firstTriangle;
	const int32_t Count = nodes[static_cast<size_t>(NodeIndex)].triangleCount;
	if (Count < 3)
	{
		return;
	}

	const vec3d Extent = Sub(nodes[static_cast<size_t>(NodeIndex)].boundsMax, nodes[static_cast<size_t>(NodeIndex)].boundsMin);
	// Axes by decreasing extent; a stable order keeps x, y, z among equals.
	int Axes[3] = {0, 1, 2};
	for (int I = 1; I < 3; ++I)
	{
		for (int J = I; J > 0 && Extent[Axes[J]] > Extent[Axes[J - 1]]; --J)
		{
			std::swap(Axes[J], Axes[J - 1]);
		}
	}

	for (const int Axis : Axes)
	{
		zm_coacd::PollCancellation();
		// The split is the middle of the node's box, not the median triangle, so the halves can be
		// very uneven.
		const double Split = nodes[static_cast<size_t>(NodeIndex)].boundsMin[Axis] + Extent[Axis] * 0.5;
		int32_t i = First;
		int32_t j = First + Count - 1;
		// Partitions in place. After a swap i stays put, because the triangle brought in from j is
		// still untested. With centroids 1, 8, 2 and a split at 5, the order becomes 1, 2, 8 and i
		// ends at 2, the start of the right half.
		while (i <= j)
		{
			zm_coacd::PollCancellation();
			if (centroids[static_cast<size_t>(i)][Axis] < Split)
			{
				++i;
			}
			else
			{
				std::swap(model.triangles[static_cast<size_t>(i)], model.triangles[static_cast<size_t>(j)]);
				std::swap(centroids[static_cast<size_t>(i)], centroids[static_cast<size_t>(j)]);
				--j;
			}
		}
		const int32_t Left = i - First;
		// One side is empty, for example on an axis of zero extent, where no centroid is below the
		// split. The next axis is tried; if all three fail, the node stays a leaf, however many
		// triangles it holds.
		if (Left <= 0 || Left >= Count)
		{
			continue;
		}

		const int32_t l = nodesUsed;
		const int32_t r = l + 1;
		nodesUsed += 2;
		nodes[static_cast<size_t>(l)].firstTriangle = First;
		nodes[static_cast<size_t>(l)].triangleCount = Left;
		nodes[static_cast<size_t>(r)].firstTriangle = i;
		nodes[static_cast<size_t>(r)].triangleCount = Count - Left;
		BVHNode& Node = nodes[static_cast<size_t>(NodeIndex)];
		Node.leftChild = l;
		Node.rightChild = r;
		// A zero count is what marks the node as inner to IntersectNode.
		Node.triangleCount = 0;
		UpdateNodeBounds(l);
		UpdateNodeBounds(r);
		Subdivide(l);
		Subdivide(r);
		return;
	}
}

bool BVH::IntersectAABB(vec3i Triangle, vec3d BoxMin, vec3d BoxMax)
{
	vec3d TriMin = {1e10, 1e10, 1e10};
	vec3d TriMax = {-1e10, -1e10, -1e10};
	for (int Corner = 0; Corner < 3; ++Corner)
	{
		const vec3d& P = model.points[static_cast<size_t>(Triangle[Corner])];
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			zm_coacd::PollCancellation();
			IncludeOnAxis(P, Axis, TriMin, TriMax);
		}
	}
	return BoxesMeet(TriMin, TriMax, BoxMin, BoxMax);
}

bool BVH::IntersectBVH(vec3i Triangle, int32_t NodeIndex)
{
	// The query's indices must refer to this model's points.
	const BVHTriangle Query = MakeTriangleData(Triangle);
	// The same box IntersectAABB builds, so every node gets the same answer.
	vec3d BoxMin = {1e10, 1e10, 1e10};
	vec3d BoxMax = {-1e10, -1e10, -1e10};
	for (const vec3d& P : Query.points)
	{
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			IncludeOnAxis(P, Axis, BoxMin, BoxMax);
		}
	}
	return IntersectNode(Query, BoxMin, BoxMax, NodeIndex);
}

// Depth first, left child before right, as the pairs must be met in one fixed order.
bool BVH::IntersectNode(const BVHTriangle& Query, const vec3d& BoxMin, const vec3d& BoxMax, int32_t NodeIndex) const
{
	int32_t N = NodeIndex;
	for (;;)
	{
		zm_coacd::PollCancellation();
		const BVHNode& Node = nodes[static_cast<size_t>(N)];
		if (!BoxesMeet(BoxMin, BoxMax, Node.boundsMin, Node.boundsMax))
		{
			return false;
		}
		if (Node.triangleCount > 0)
		{
			return IntersectLeaf(Query, Node);
		}
		if (IntersectNode(Query, BoxMin, BoxMax, Node.leftChild))
		{
			return true;
		}
		// The right child continues in the loop, so only left descents deepen the recursion.
		N = Node.rightChild;
	}
}

bool BVH::IntersectLeaf(const BVHTriangle& Query, const BVHNode& Leaf) const
{
	const vec3i& Triangle = Query.indices;
	// Widening the float gives slightly less than 1e-5, so a double literal would shift the
	// comparisons.
	const double Tolerance = static_cast<double>(1e-5f);
	for (int32_t K = 0; K < Leaf.triangleCount; ++K)
	{
		zm_coacd::PollCancellation();
		const BVHTriangle& Other = triangleData[static_cast<size_t>(Leaf.firstTriangle + K)];

		// Neighbours by index or by coinciding corners (SamePointDetect) are not intersections.
		bool bNeighbour = false;
		// This also skips the query triangle itself when it is part of the mesh.
		for (int a = 0; a < 3 && !bNeighbour; ++a)
		{
			bNeighbour = Triangle[a] == Other.indices[0] || Triangle[a] == Other.indices[1] || Triangle[a] == Other.indices[2];
		}
		if (bNeighbour)
		{
			continue;
		}
		// All nine corner pairs without early exits: nearly every pair is far
		// apart, and the branches would mostly be mispredicted.
		for (int b = 0; b < 3; ++b)
		{
			const vec3d& Q = Other.points[b];
			for (int a = 0; a < 3; ++a)
			{
				const vec3d& P = Query.points[a];
				// Closeness is judged per axis: an offset of 9e-6 on all three axes still
				// coincides, although the distance is about 1.56e-5.
				bNeighbour |= (std::fabs(P[0] - Q[0]) < Tolerance) & (std::fabs(P[1] - Q[1]) < Tolerance) & (std::fabs(P[2] - Q[2]) < Tolerance);
			}
		}
		if (bNeighbour)
		{
			continue;
		}

		// These outputs are required by the call but not read; only its yes or no counts.
		threeyd::moeller::detail::Coplanarity Coplanarity = threeyd::moeller::detail::Coplanarity::General;
		IntersectVector3 Segment1;
		IntersectVector3 Segment2;
		if (threeyd::moeller::TriangleIntersects::tri_tri_intersect_with_planes(Query.corners[0], Query.corners[1], Query.corners[2], Query.normal, Query.normalLength, Other.corners[0], Other.corners[1], Other.corners[2], Other.normal, Other.normalLength, Coplanarity, Segment1, Segment2, false))
		{
			return true;
		}
	}
	return false;
}
}
