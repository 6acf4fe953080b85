#pragma once

#include "CoreMinimal.h"

/**
 * The triangle mesh every algorithm of the plug-in takes and returns. A triangle
 * (a, b, c) faces along (b - a) x (c - a). Attribute and source-map arrays are
 * either empty (no such information) or exactly as long as what they describe.
 */
struct ZEMLOCORE_API FZMMeshData
{
	TArray<FVector> Vertices;
	TArray<FIntVector> Triangles;
	/** Per triangle; 0 when absent. */
	TArray<int32> MaterialIds;
	/** Per triangle; -1 when absent. */
	TArray<int32> GroupIds;
	/** Per triangle; -1 when absent. */
	TArray<int32> UVIslandIds;
	/** Per triangle: the triangle of the user's mesh it came from, -1 for one added by the clean-up. */
	TArray<int32> SourceTriangleIds;
	/** Per vertex: the vertex of the user's mesh it came from. */
	TArray<int32> SourceVertexIds;

	/** Empties OutError, then checks geometry, lengths, finiteness and indices in that order; the first failure's message ends it. */
	bool Validate(FString& OutError) const;

	/**
	 * Copies the selected triangles (all when the selection is empty) with only the
	 * vertices they use, renumbered in order of first use, into OutMesh. On failure
	 * OutMesh is left untouched.
	 */
	bool ExtractSubset(TConstArrayView<int32> TriangleSelection, FZMMeshData& OutMesh, FString& OutError) const;

	/** For every triangle, the ascending list of other triangles that share an edge with it. Expects a valid mesh. */
	void BuildTriangleAdjacency(TArray<TArray<int32>>& OutAdjacency) const;
};
