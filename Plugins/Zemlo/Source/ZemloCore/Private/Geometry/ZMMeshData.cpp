/*
 * Checks an indexed triangle mesh and derives two things from it: a compact copy of chosen
 * triangles and a list of edge neighbours per triangle. Extraction goes through GetSelection,
 * which validates the mesh and the selection first, so the copying loop can index without checks.
 * The adjacency builder makes no such check and relies on its caller for valid indices.
 */
#include "Geometry/ZMMeshData.h"

#include "Containers/BitArray.h"

#include <algorithm>

namespace
{
	const TCHAR* const NoGeometryMessage = TEXT("Mesh has no vertices or triangles.");
	const TCHAR* const LengthMessage = TEXT("Mesh attribute and source-map lengths must match the geometry.");
	const TCHAR* const NonFiniteMessage = TEXT("Mesh contains a non-finite vertex.");
	const TCHAR* const IndexMessage = TEXT("Mesh contains invalid or repeated triangle vertex indices.");
	const TCHAR* const SelectionMessage = TEXT("Triangle selection contains an invalid index.");

	bool HasValidLength(const TArray<int32>& Attribute, int32 ExpectedNum)
	{
		return Attribute.IsEmpty() || Attribute.Num() == ExpectedNum;
	}

	/** Validates the mesh and turns a selection into ascending distinct triangle indices (all when empty). */
	bool GetSelection(const FZMMeshData& Mesh, TConstArrayView<int32> Selection, TArray<int32>& OutTriangles, FString& OutError)
	{
		if (!Mesh.Validate(OutError))
		{
			return false;
		}
		OutTriangles.Reset();
		const int32 NumTriangles = Mesh.Triangles.Num();
		if (Selection.IsEmpty())
		{
			OutTriangles.Reserve(NumTriangles);
			for (int32 Triangle = 0; Triangle < NumTriangles; ++Triangle)
			{
				OutTriangles.Add(Triangle);
			}
			return true;
		}
		// One bit per triangle removes duplicates and sorts in a single pass: a selection of 5, 2,
		// 5 comes out as 2, 5.
		TBitArray<> Selected(false, NumTriangles);
		for (const int32 Triangle : Selection)
		{
			// The range test has to come before the bit is written, as the index goes straight
			// into the bit array.
			if (Triangle < 0 || Triangle >= NumTriangles)
			{
				OutError = SelectionMessage;
				return false;
			}
			Selected[Triangle] = true;
		}
		for (TConstSetBitIterator<> It(Selected); It; ++It)
		{
			OutTriangles.Add(It.GetIndex());
		}
		return true;
	}
}

bool FZMMeshData::Validate(FString& OutError) const
{
	OutError.Reset();
	const int32 NumVertices = Vertices.Num();
	const int32 NumTriangles = Triangles.Num();
	// Coming first, this guarantees nonzero expected lengths below, so an empty attribute array
	// can only mean "absent".
	if (NumVertices == 0 || NumTriangles == 0)
	{
		OutError = NoGeometryMessage;
		return false;
	}
	if (!HasValidLength(MaterialIds, NumTriangles) || !HasValidLength(GroupIds, NumTriangles) || !HasValidLength(UVIslandIds, NumTriangles) ||
		!HasValidLength(SourceTriangleIds, NumTriangles) || !HasValidLength(SourceVertexIds, NumVertices))
	{
		OutError = LengthMessage;
		return false;
	}
	for (const FVector& Vertex : Vertices)
	{
		if (!FMath::IsFinite(Vertex.X) || !FMath::IsFinite(Vertex.Y) || !FMath::IsFinite(Vertex.Z))
		{
			OutError = NonFiniteMessage;
			return false;
		}
	}
	for (const FIntVector& Triangle : Triangles)
	{
		const int32 A = Triangle.X;
		const int32 B = Triangle.Y;
		const int32 C = Triangle.Z;
		const bool bInRange = A >= 0 && A < NumVertices && B >= 0 && B < NumVertices && C >= 0 && C < NumVertices;
		// Only repeated indices are refused here. Three distinct vertices on one line pass, so
		// users of a valid mesh must still cope with zero area.
		if (!bInRange || A == B || B == C || A == C)
		{
			OutError = IndexMessage;
			return false;
		}
	}
	return true;
}

bool FZMMeshData::ExtractSubset(TConstArrayView<int32> TriangleSelection, FZMMeshData& OutMesh, FString& OutError) const
{
	TArray<int32> Selected;
	if (!GetSelection(*this, TriangleSelection, Selected, OutError))
	{
		return false;
	}

	// The result is built aside and moved only after the last read of this mesh, so OutMesh may
	// even be this mesh.
	FZMMeshData Subset;
	Subset.Triangles.Reserve(Selected.Num());
	Subset.MaterialIds.Reserve(Selected.Num());
	Subset.GroupIds.Reserve(Selected.Num());
	Subset.UVIslandIds.Reserve(Selected.Num());
	Subset.SourceTriangleIds.Reserve(Selected.Num());

	TArray<int32> Remap;
	Remap.Init(INDEX_NONE, Vertices.Num());
	for (const int32 Triangle : Selected)
	{
		const FIntVector& Corners = Triangles[Triangle];
		FIntVector NewCorners;
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 Vertex = Corners[Corner];
			// First use hands out the next number: triangles (4, 9, 2) and (9, 4, 7) become (0, 1,
			// 2) and (1, 0, 3), and four vertices are copied.
			if (Remap[Vertex] == INDEX_NONE)
			{
				Remap[Vertex] = Subset.Vertices.Num();
				Subset.Vertices.Add(Vertices[Vertex]);
				// An existing source id is passed on, so a subset of a subset still refers to the
				// first mesh. Without a map, this mesh counts as the source.
				Subset.SourceVertexIds.Add(SourceVertexIds.IsEmpty() ? Vertex : SourceVertexIds[Vertex]);
			}
			NewCorners[Corner] = Remap[Vertex];
		}
		Subset.Triangles.Add(NewCorners);
		// Absent attributes are written out as their defaults, so the subset's arrays are always
		// full length.
		Subset.MaterialIds.Add(MaterialIds.IsEmpty() ? 0 : MaterialIds[Triangle]);
		Subset.GroupIds.Add(GroupIds.IsEmpty() ? -1 : GroupIds[Triangle]);
		Subset.UVIslandIds.Add(UVIslandIds.IsEmpty() ? -1 : UVIslandIds[Triangle]);
		Subset.SourceTriangleIds.Add(SourceTriangleIds.IsEmpty() ? Triangle : SourceTriangleIds[Triangle]);
	}

	OutMesh = MoveTemp(Subset);
	return true;
}

void FZMMeshData::BuildTriangleAdjacency(TArray<TArray<int32>>& OutAdjacency) const
{
	const int32 NumTriangles = Triangles.Num();
	OutAdjacency.Reset();
	OutAdjacency.SetNum(NumTriangles);

	// Undirected edge (smaller index high, larger low) to the triangles that use it.
	TMap<uint64, TArray<int32>> EdgeTriangles;
	// A closed mesh has three edges per two triangles, each shared by two. Open meshes have more,
	// and the map then grows.
	EdgeTriangles.Reserve(NumTriangles * 3 / 2 + 1);
	for (int32 Triangle = 0; Triangle < NumTriangles; ++Triangle)
	{
		const FIntVector& Corners = Triangles[Triangle];
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const uint32 A = static_cast<uint32>(Corners[Corner]);
			const uint32 B = static_cast<uint32>(Corners[(Corner + 1) % 3]);
			const uint64 Key = (static_cast<uint64>(std::min(A, B)) << 32) | static_cast<uint64>(std::max(A, B));
			EdgeTriangles.FindOrAdd(Key).Add(Triangle);
		}
	}

	for (const TPair<uint64, TArray<int32>>& Edge : EdgeTriangles)
	{
		for (const int32 A : Edge.Value)
		{
			for (const int32 B : Edge.Value)
			{
				// The list of an edge contains the triangle itself, which must not become its own
				// neighbour.
				if (A != B)
				{
					// Two triangles can share more than one edge, yet each may list the other only
					// once.
					OutAdjacency[A].AddUnique(B);
				}
			}
		}
	}
	for (TArray<int32>& Neighbours : OutAdjacency)
	{
		// Neighbours were added edge by edge, so the ascending order has to be made here.
		Neighbours.Sort();
	}
}
