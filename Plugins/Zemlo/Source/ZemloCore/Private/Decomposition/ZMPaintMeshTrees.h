#pragma once

// The engine's triangle AABB tree and fast winding-number tree over one plug-in mesh, and the
// triangle measures the painted-region and paint-coverage passes share. A triangle (a, b, c)
// faces along (b - a) x (c - a); the winding number follows the engine (about +1 inside a
// surface whose triangles face into it).

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"
#include "MeshAdapter.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"
#include "Templates/UniquePtr.h"

namespace ZMPaintMesh
{
	using FArrayAdapter = UE::Geometry::TIndexMeshArrayAdapter<int32, double, FVector>;
	using FTree = UE::Geometry::TMeshAABBTree3<FArrayAdapter>;
	using FWindingTree = UE::Geometry::TFastWindingTree<FArrayAdapter>;

	/** The corners of every triangle in triangle order, three per triangle. */
	ZEMLOCORE_API TArray<int32> FlatIndices(const FZMMeshData& Mesh);

	/** Half the cross product (b - a) x (c - a). */
	inline FVector AreaVector(const FVector& A, const FVector& B, const FVector& C) { return FVector::CrossProduct(B - A, C - A) * 0.5; }

	/** The area vector made unit by the engine's safe-normal rule: zero when its squared length is below 1e-8. */
	inline FVector UnitNormal(const FVector& A, const FVector& B, const FVector& C) { return AreaVector(A, B, C).GetSafeNormal(); }

	inline double TriangleArea(const FVector& A, const FVector& B, const FVector& C) { return AreaVector(A, B, C).Size(); }

	/** Points over the given triangles, at most about Spacing apart and at most 64 steps along a triangle's longest side. */
	ZEMLOCORE_API TArray<FVector> SampleTriangles(const FZMMeshData& Mesh, TConstArrayView<int32> Triangles, double Spacing);

	/** Summed area of every triangle. */
	ZEMLOCORE_API double TotalArea(const FZMMeshData& Mesh);

	/** The clean-up both passes give painted triangles: welding and filtering, no capping, no repair. */
	ZEMLOCORE_API bool CleanPainted(const FZMMeshData& Painted, FZMMeshData& OutCleaned, FString& OutError);

	/** Box of every vertex; invalid for a mesh without vertices. */
	inline FBox VertexBounds(const FZMMeshData& Mesh)
	{
		return FBox(Mesh.Vertices);
	}

	/**
	 * The two engine trees over a mesh that outlives them: the AABB tree is built on construction,
	 * the winding tree (default accuracy, cache built) on request, so a caller may poll between
	 * the two. Neither copies nor moves, since the trees point into it.
	 */
	class ZEMLOCORE_API FTrees
	{
	public:
		explicit FTrees(const FZMMeshData& Mesh);
		FTrees(const FTrees&) = delete;
		FTrees& operator=(const FTrees&) = delete;

		void BuildWinding();

		const FTree& Tree() const { return *AABB; }
		/** Only after BuildWinding. */
		const FWindingTree& Winding() const { return *WindingTree; }
		double WindingNumber(const FVector& P) const { return WindingTree->FastWindingNumber(P); }
		/** |w| > 0.5: inside whichever way the surface faces. */
		bool IsInside(const FVector& P) const { return FMath::Abs(WindingNumber(P)) > 0.5; }

		/** The engine tree's nearest triangle within MaxDistance: -1 and the largest double when none lies within. */
		int32 FindNearestTriangle(const FVector& P, double& OutDistanceSquared, double MaxDistance = TNumericLimits<double>::Max()) const;

		/** True when every triangle lies farther than Limit from P; the search never looks beyond Limit. */
		bool IsFartherThan(const FVector& P, double Limit) const;

	private:
		TArray<int32> Indices;
		FArrayAdapter Adapter;
		TUniquePtr<FTree> AABB;
		TUniquePtr<FWindingTree> WindingTree;
	};
}
