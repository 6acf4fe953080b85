#pragma once

// The steps the mesh clean-up shares between its stages: the weld (ZMMeshWeld.cpp), the repair and
// caps (ZMMeshRepair.cpp) and the process that runs them in order (ZMMeshPreprocessor.cpp).

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"
#include "Geometry/ZMMeshPreprocessor.h"

#include <cstring>

namespace ZMMeshPreprocessorDetail
{
	const TCHAR* const EdgeError = TEXT("Mesh has a non-manifold edge or inconsistent triangle winding.");
	const TCHAR* const FanError = TEXT("Mesh has disconnected triangle fans at a non-manifold vertex.");

	// Sizes an array without keeping its old content, reusing its allocation when it is big enough.
	template <typename T>
	void ResizeFor(TArray<T>& Array, int32 Num)
	{
		Array.Reset(Num);
		Array.SetNumUninitialized(Num);
	}

	template <typename T>
	void ResizeZeroed(TArray<T>& Array, int32 Num)
	{
		ResizeFor(Array, Num);
		if (Num > 0)
		{
			std::memset(Array.GetData(), 0, sizeof(T) * size_t(Num));
		}
	}

	// Triangles around each vertex, ascending, in one flat array: Offsets[v] .. Offsets[v + 1].
	// Kept between passes of one clean-up so that its buffers are allocated once.
	struct FIncidence
	{
		TArray<int32> Offsets;
		TArray<int32> Triangles;
		TArray<int32> Fill;

		void Build(const FZMMeshData& Mesh, int32 VertexCount)
		{
			const int32 TriangleCount = Mesh.Triangles.Num();
			const FIntVector* Tris = Mesh.Triangles.GetData();
			ResizeZeroed(Offsets, VertexCount + 1);
			int32* Off = Offsets.GetData();
			for (int32 T = 0; T < TriangleCount; ++T)
			{
				++Off[Tris[T].X + 1];
				++Off[Tris[T].Y + 1];
				++Off[Tris[T].Z + 1];
			}
			for (int32 V = 0; V < VertexCount; ++V)
			{
				Off[V + 1] += Off[V];
			}
			ResizeFor(Fill, VertexCount);
			std::memcpy(Fill.GetData(), Off, sizeof(int32) * size_t(VertexCount));
			ResizeFor(Triangles, Off[VertexCount]);
			int32* Cursor = Fill.GetData();
			int32* Out = Triangles.GetData();
			for (int32 T = 0; T < TriangleCount; ++T)
			{
				Out[Cursor[Tris[T].X]++] = T;
				Out[Cursor[Tris[T].Y]++] = T;
				Out[Cursor[Tris[T].Z]++] = T;
			}
		}

		int32 Num(int32 V) const { return Offsets.GetData()[V + 1] - Offsets.GetData()[V]; }
		const int32* Begin(int32 V) const { return Triangles.GetData() + Offsets.GetData()[V]; }
	};

	// The weld. Every input vertex joins the output vertex of smallest index, among those listed in
	// the 27 cells around its own cell, whose first position lies within the tolerance, or creates a
	// new one. A vertex can only be joined to vertices of cells next to its own, so the occupied
	// cells fall into groups of touching cells that never influence each other; each group is
	// settled on its own in vertex order, with all its data close together in memory, and the
	// output is numbered in input order afterwards. Fills Work's vertices and source vertex ids and
	// Remap; returns false (with the weld count up to the failing vertex) on a coordinate out of range.
	bool WeldVertices(const FZMMeshData& InMesh, double Tolerance, FZMMeshData& Work, TArray<int32>& Remap, int32& OutWelded);

	// Drops collapsed, too small and repeated triangles in input order and appends the others with
	// their attributes. Repeats share their smallest corner, so the candidates are grouped by it and
	// compared within the group; the first of equal triples (in input order) is kept. Returns false
	// at the first triangle with a corner outside the input, with the removals counted before it.
	bool FilterTriangles(const FZMMeshData& InMesh, const TArray<int32>& Remap, double MinTriangleArea, FZMMeshData& Work, int32& OutRemoved);

	// The verdict and message of InspectTopology, for meshes whose triangles have three distinct
	// corners (as the clean-up builds them), worked out vertex by vertex from the incidence lists
	// instead of a map of all edges: the uses of edge (v, w), v < w, are exactly v's triangles that
	// have w as a corner. A repeated direction or third use anywhere outranks a disconnected fan, as
	// in an edge scan followed by a fan scan. When BoundaryEdges is given, it gets one flag per
	// corner slot, set for each edge that only one triangle uses.
	// bIncidenceCurrent says that Incidence already lists this mesh's triangles, as after a fan
	// split that changed nothing.
	bool InspectForCleanup(const FZMMeshData& Mesh, FIncidence& Incidence, bool bIncidenceCurrent, TArray<uint8>* BoundaryEdges, FString& OutError);

	// Gives every fan of triangles around a vertex after the first its own copy of the vertex. Two
	// triangles around v are in one fan when a chain of them shares corners other than v. Fans are
	// numbered by their lowest incidence slot; fan 0 keeps v, fan k gets the k-th new copy. Sorting
	// the other corners finds the shared ones, so a vertex of valence n costs n log n, not n^2.
	int32 SplitFans(FZMMeshData& Mesh, FIncidence& Incidence);
}
