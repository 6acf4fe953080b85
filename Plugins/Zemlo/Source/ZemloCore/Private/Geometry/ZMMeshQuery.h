#pragma once

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

/**
 * Axis-aligned bounding-box tree over a private copy of a triangle mesh, answering
 * first-hit ray casts and nearest-point queries. Built once, then read-only: any
 * number of threads may query it at once. The same mesh always gives the same tree
 * and the same answers, ties included.
 */
class ZEMLOCORE_API FZMMeshQuery
{
public:
	struct FNode
	{
		// Box around every corner of the node's triangles; invalid only for an empty node.
		FBox Bounds = FBox(ForceInit);
		// Run of TriangleOrder covered by the node.
		int32 First = 0;
		int32 Count = 0;
		// Children in Nodes; -1 for a leaf.
		int32 Left = -1;
		int32 Right = -1;
	};

	// Leaves hold at most this many triangles.
	static constexpr int32 MaxLeafTriangles = 8;

	/**
	 * Copies and indexes the mesh. On an invalid mesh returns false with the mesh's
	 * validation message and leaves the query empty.
	 */
	bool Build(const FZMMeshData& Mesh, FString& OutError);

	/**
	 * First triangle hit along the ray within MaxDistance (true distance: the direction
	 * is normalised). Both faces count; equal distances go to the lowest triangle index.
	 * OutTriangle is -1 and OutHit untouched when nothing is hit.
	 */
	bool Raycast(const FVector& Origin, const FVector& Direction, FVector& OutHit, int32& OutTriangle, double MaxDistance) const;

	/**
	 * Distance to the nearest point of the surface, written to OutPoint with its triangle.
	 * Returns the largest finite double (outputs: OutTriangle -1, OutPoint untouched)
	 * for an empty query or a non-finite point. Equally near triangles go to the one
	 * the walk examines first.
	 */
	double NearestPoint(const FVector& Point, FVector& OutPoint, int32& OutTriangle) const;

	// Closest point of triangle ABC to P; degenerate triangles fall back to their three edges.
	static FVector ClosestPointOnTriangle(const FVector& P, const FVector& A, const FVector& B, const FVector& C);

	bool IsEmpty() const { return Nodes.IsEmpty(); }
	const TArray<FVector>& GetVertices() const { return Vertices; }
	const TArray<FIntVector>& GetTriangles() const { return Triangles; }
	const TArray<int32>& GetTriangleOrder() const { return TriangleOrder; }
	const TArray<FNode>& GetNodes() const { return Nodes; }

private:
	struct FBuildScratch;
	int32 BuildNode(int32 First, int32 Count, FBuildScratch& Scratch);

	TArray<FVector> Vertices;
	TArray<FIntVector> Triangles;
	TArray<int32> TriangleOrder;
	TArray<FNode> Nodes;
};
