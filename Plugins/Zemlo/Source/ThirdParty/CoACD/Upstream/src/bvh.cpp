#include "bvh.h"

#include "ZMCoACDJob.h"

#include <utility>

namespace coacd
{
BVH::BVH(Model InModel)
    : model(std::move(InModel))
{
	BuildBVH();
}

void BVH::BuildBVH()
{
	const int32_t T = static_cast<int32_t>(model.triangles.size());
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
	UpdateNodeBounds(rootIndex);
	Subdivide(rootIndex);
}

void BVH::UpdateNodeBounds(int32_t NodeIndex)
{
	BVHNode& Node = nodes[static_cast<size_t>(NodeIndex)];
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
				const double V = model.points[static_cast<size_t>(Tri[Corner])][Axis];
				if (V < Node.boundsMin[Axis])
				{
					Node.boundsMin[Axis] = V;
				}
				if (V > Node.boundsMax[Axis])
				{
					Node.boundsMax[Axis] = V;
				}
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
		const double Split = nodes[static_cast<size_t>(NodeIndex)].boundsMin[Axis] + Extent[Axis] * 0.5;
		int32_t i = First;
		int32_t j = First + Count - 1;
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
			if (P[Axis] < TriMin[Axis])
			{
				TriMin[Axis] = P[Axis];
			}
			if (P[Axis] > TriMax[Axis])
			{
				TriMax[Axis] = P[Axis];
			}
		}
	}
	return TriMax[0] >= BoxMin[0] && TriMin[0] <= BoxMax[0] && TriMax[1] >= BoxMin[1] && TriMin[1] <= BoxMax[1] && TriMax[2] >= BoxMin[2] && TriMin[2] <= BoxMax[2];
}

bool BVH::IntersectBVH(vec3i Triangle, int32_t NodeIndex)
{
	int32_t N = NodeIndex;
	for (;;)
	{
		const BVHNode& Node = nodes[static_cast<size_t>(N)];
		if (!IntersectAABB(Triangle, Node.boundsMin, Node.boundsMax))
		{
			return false;
		}
		if (Node.triangleCount > 0)
		{
			break;
		}
		if (IntersectBVH(Triangle, Node.leftChild))
		{
			return true;
		}
		N = Node.rightChild;
	}

	const BVHNode& Leaf = nodes[static_cast<size_t>(N)];
	const vec3d Query[3] = {model.points[static_cast<size_t>(Triangle[0])], model.points[static_cast<size_t>(Triangle[1])], model.points[static_cast<size_t>(Triangle[2])]};
	for (int32_t K = 0; K < Leaf.triangleCount; ++K)
	{
		zm_coacd::PollCancellation();
		const vec3i& Other = model.triangles[static_cast<size_t>(Leaf.firstTriangle + K)];

		// Neighbours by index or by coinciding corners are not intersections.
		bool bNeighbour = false;
		for (int a = 0; a < 3 && !bNeighbour; ++a)
		{
			for (int b = 0; b < 3; ++b)
			{
				if (Triangle[a] == Other[b])
				{
					bNeighbour = true;
					break;
				}
			}
		}
		if (bNeighbour)
		{
			continue;
		}
		const vec3d Corners[3] = {model.points[static_cast<size_t>(Other[0])], model.points[static_cast<size_t>(Other[1])], model.points[static_cast<size_t>(Other[2])]};
		for (int a = 0; a < 3 && !bNeighbour; ++a)
		{
			for (int b = 0; b < 3; ++b)
			{
				if (SamePointDetect(Query[a], Corners[b], 1e-5f))
				{
					bNeighbour = true;
					break;
				}
			}
		}
		if (bNeighbour)
		{
			continue;
		}

		const auto ToFloat = [](const vec3d& P)
		{
			return IntersectVector3{static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
		};
		threeyd::moeller::detail::Coplanarity Coplanarity = threeyd::moeller::detail::Coplanarity::General;
		IntersectVector3 Segment1;
		IntersectVector3 Segment2;
		if (threeyd::moeller::TriangleIntersects::tri_tri_intersect_with_isectline(ToFloat(Query[0]), ToFloat(Query[1]), ToFloat(Query[2]), ToFloat(Corners[0]), ToFloat(Corners[1]), ToFloat(Corners[2]), Coplanarity, Segment1, Segment2, false, 0))
		{
			return true;
		}
	}
	return false;
}
}
