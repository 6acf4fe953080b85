#pragma once

// Indexed triangle mesh with stable ids: removing a vertex or triangle leaves a gap in the id
// range, so ids stay valid while the mesh is edited. Optional triangle groups and attribute set.

#include "CoreMinimal.h"
#include "VectorTypes.h"
#include "IndexTypes.h"
#include "BoxTypes.h"
#include "DynamicMesh/DynamicMeshTypes.h"
#include <memory>

namespace UE
{
namespace Geometry
{

class FDynamicMeshAttributeSet;

class FDynamicMesh3
{
public:
	static constexpr int32 InvalidID = -1;
	static constexpr int32 NonManifoldID = -2;
	static constexpr int32 DuplicateTriangleID = -3;
	static constexpr int32 InvalidGroupID = -1;

	FDynamicMesh3();
	FDynamicMesh3(const FDynamicMesh3& Other);
	FDynamicMesh3(FDynamicMesh3&& Other);
	FDynamicMesh3& operator=(const FDynamicMesh3& Other);
	FDynamicMesh3& operator=(FDynamicMesh3&& Other);
	~FDynamicMesh3();

	void Clear();

	// Counts of valid elements, and one past the highest id ever handed out.
	int32 VertexCount() const { return NumVertices; }
	int32 TriangleCount() const { return NumTriangles; }
	int32 MaxVertexID() const { return Vertices.Num(); }
	int32 MaxTriangleID() const { return Triangles.Num(); }
	bool IsCompact() const { return IsCompactV() && IsCompactT(); }
	bool IsCompactV() const { return NumVertices == Vertices.Num(); }
	bool IsCompactT() const { return NumTriangles == Triangles.Num(); }

	bool IsVertex(int32 VertexID) const { return VertexID >= 0 && VertexID < Vertices.Num() && VertexValid[VertexID] != 0; }
	bool IsTriangle(int32 TriangleID) const { return TriangleID >= 0 && TriangleID < Triangles.Num() && TriangleValid[TriangleID] != 0; }

	FDynamicMeshIndexEnumerable VertexIndicesItr() const { return FDynamicMeshIndexEnumerable(VertexValid); }
	FDynamicMeshIndexEnumerable TriangleIndicesItr() const { return FDynamicMeshIndexEnumerable(TriangleValid); }

	FVector3d GetVertex(int32 VertexID) const
	{
		check(IsVertex(VertexID));
		return Vertices[VertexID];
	}
	const FVector3d& GetVertexRef(int32 VertexID) const
	{
		check(IsVertex(VertexID));
		return Vertices[VertexID];
	}
	void SetVertex(int32 VertexID, const FVector3d& Position)
	{
		check(IsVertex(VertexID));
		Vertices[VertexID] = Position;
	}

	FIndex3i GetTriangle(int32 TriangleID) const
	{
		check(IsTriangle(TriangleID));
		return Triangles[TriangleID];
	}
	const FIndex3i& GetTriangleRef(int32 TriangleID) const
	{
		check(IsTriangle(TriangleID));
		return Triangles[TriangleID];
	}
	void GetTriVertices(int32 TriangleID, FVector3d& V0, FVector3d& V1, FVector3d& V2) const
	{
		const FIndex3i& Tri = GetTriangleRef(TriangleID);
		V0 = Vertices[Tri.A];
		V1 = Vertices[Tri.B];
		V2 = Vertices[Tri.C];
	}
	FVector3d GetTriVertex(int32 TriangleID, int32 Corner) const
	{
		return Vertices[GetTriangleRef(TriangleID)[Corner]];
	}

	// Number of valid triangles that use the vertex.
	int32 GetVtxTriangleCount(int32 VertexID) const
	{
		return IsVertex(VertexID) ? VertexTriangles[VertexID].Num() : -1;
	}

	int32 AppendVertex(const FVector3d& Position);

	// The new triangle's id, or InvalidID (a corner that is not a vertex, or two equal corners),
	// NonManifoldID (an edge that already has two triangles) or DuplicateTriangleID (a triangle over
	// the same three vertices exists).
	int32 AppendTriangle(const FIndex3i& TriVertices, int32 GroupID = 0);
	int32 AppendTriangle(int32 Vertex0, int32 Vertex1, int32 Vertex2, int32 GroupID = 0)
	{
		return AppendTriangle(FIndex3i(Vertex0, Vertex1, Vertex2), GroupID);
	}

	EMeshResult RemoveTriangle(int32 TriangleID, bool bRemoveIsolatedVertices = true, bool bPreserveManifold = false);
	// Removes the vertex together with every triangle that uses it.
	EMeshResult RemoveVertex(int32 VertexID, bool bPreserveManifold = false);

	bool HasTriangleGroups() const { return bHasTriangleGroups; }
	void EnableTriangleGroups(int32 InitialGroupID = 0);
	void DiscardTriangleGroups();
	// 0 when the mesh has no triangle groups.
	int32 GetTriangleGroup(int32 TriangleID) const
	{
		return bHasTriangleGroups && IsTriangle(TriangleID) ? TriangleGroups[TriangleID] : 0;
	}
	void SetTriangleGroup(int32 TriangleID, int32 GroupID);
	int32 AllocateTriangleGroup() { return GroupIDCounter++; }
	// One past the largest group id used or allocated so far.
	int32 MaxGroupID() const { return GroupIDCounter; }

	bool HasAttributes() const { return AttributeSet != nullptr; }
	void EnableAttributes();
	void DiscardAttributes();
	FDynamicMeshAttributeSet* Attributes() { return AttributeSet.get(); }
	const FDynamicMeshAttributeSet* Attributes() const { return AttributeSet.get(); }

	// Bounds of the valid vertices; empty for a mesh without vertices.
	FAxisAlignedBox3d GetBounds(bool bParallel = false) const;

	// Unit normal (B - A) x (C - A) of a triangle, zero for a degenerate one.
	FVector3d GetTriNormal(int32 TriangleID) const;
	FVector3d GetTriCentroid(int32 TriangleID) const;
	// Swaps the last two corners of every triangle; with bFlipNormals the vertex normals are negated too.
	void ReverseOrientation(bool bFlipNormals = true);

	// Per-vertex normals, one for every vertex id once enabled.
	bool HasVertexNormals() const { return bHasVertexNormals; }
	void EnableVertexNormals(const FVector3f& InitialNormal);
	void DiscardVertexNormals();
	FVector3f GetVertexNormal(int32 VertexID) const;
	void SetVertexNormal(int32 VertexID, const FVector3f& Normal);

private:
	int32 CountEdgeTriangles(int32 VertexA, int32 VertexB) const;

	TArray<FVector3d> Vertices;
	TArray<uint8> VertexValid;
	TArray<TArray<int32>> VertexTriangles;
	int32 NumVertices = 0;

	TArray<FIndex3i> Triangles;
	TArray<uint8> TriangleValid;
	int32 NumTriangles = 0;

	bool bHasTriangleGroups = false;
	TArray<int32> TriangleGroups;
	int32 GroupIDCounter = 0;

	std::unique_ptr<FDynamicMeshAttributeSet> AttributeSet;

	bool bHasVertexNormals = false;
	TArray<FVector3f> VertexNormals;
};

} // namespace Geometry
} // namespace UE
