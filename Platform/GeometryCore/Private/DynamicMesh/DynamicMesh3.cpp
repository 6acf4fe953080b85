/*
 * Stores an indexed triangle mesh whose vertices and triangles keep their IDs for life: removal
 * only clears a validity flag, and appends go at the end. Parallel arrays indexed by ID hold
 * positions, triangles, groups and optional normals, while each vertex also lists its live
 * triangles, which is what the topology checks in AppendTriangle read. The optional attribute set
 * points back at its mesh, so it is told of triangle changes and is rebuilt, not shared, when a
 * mesh is copied.
 */
#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/DynamicMeshAttributeSet.h"

namespace UE
{
namespace Geometry
{

FDynamicMeshAttributeSet::FDynamicMeshAttributeSet(FDynamicMesh3* InParentMesh)
	: ParentMesh(InParentMesh)
{
	SetNumUVLayers(1);
}

void FDynamicMeshAttributeSet::SetNumUVLayers(int32 Num)
{
	// A negative count is treated as zero. Shrinking drops layers from the end, so the
	// lower-numbered ones keep their contents.
	Num = FMath::Max(Num, 0);
	while (NumUVLayers() > Num)
	{
		UVLayers.pop_back();
	}
	while (NumUVLayers() < Num)
	{
		auto Layer = std::make_unique<FDynamicMeshUVOverlay>(ParentMesh);
		// A layer may be added to a mesh that already has triangles, so it is initialised for the
		// whole current ID range, holes included; without a parent mesh that range is empty.
		Layer->InitializeTriangles(ParentMesh ? ParentMesh->MaxTriangleID() : 0);
		UVLayers.push_back(std::move(Layer));
	}
}

void FDynamicMeshAttributeSet::EnableMaterialID()
{
	if (!MaterialIDAttrib)
	{
		MaterialIDAttrib = std::make_unique<FDynamicMeshMaterialAttribute>(ParentMesh);
		MaterialIDAttrib->InitializeTriangles(ParentMesh ? ParentMesh->MaxTriangleID() : 0);
	}
}

void FDynamicMeshAttributeSet::OnNewTriangle(int32 TriangleID)
{
	for (const auto& Layer : UVLayers)
	{
		Layer->OnNewTriangle(TriangleID);
	}
	if (MaterialIDAttrib)
	{
		MaterialIDAttrib->OnNewTriangle(TriangleID);
	}
}

void FDynamicMeshAttributeSet::OnRemoveTriangle(int32 TriangleID)
{
	for (const auto& Layer : UVLayers)
	{
		Layer->OnRemoveTriangle(TriangleID);
	}
}

void FDynamicMeshAttributeSet::CopyFrom(const FDynamicMeshAttributeSet& Other)
{
	// Also discards the UV layer the constructor made, so the layer count ends up equal to
	// Other's.
	UVLayers.clear();
	for (const auto& Layer : Other.UVLayers)
	{
		auto Copy = std::make_unique<FDynamicMeshUVOverlay>(*Layer);
		// Ties the copied overlay to this set's mesh rather than to Other's.
		Copy->SetParentMesh(ParentMesh);
		UVLayers.push_back(std::move(Copy));
	}
	MaterialIDAttrib.reset();
	if (Other.MaterialIDAttrib)
	{
		MaterialIDAttrib = std::make_unique<FDynamicMeshMaterialAttribute>(*Other.MaterialIDAttrib);
		MaterialIDAttrib->SetParentMesh(ParentMesh);
	}
}

FDynamicMesh3::FDynamicMesh3() = default;

FDynamicMesh3::FDynamicMesh3(const FDynamicMesh3& Other)
{
	*this = Other;
}

FDynamicMesh3::FDynamicMesh3(FDynamicMesh3&& Other)
{
	*this = MoveTemp(Other);
}

FDynamicMesh3::~FDynamicMesh3() = default;

FDynamicMesh3& FDynamicMesh3::operator=(const FDynamicMesh3& Other)
{
	// Without this check, self-assignment would reset the attribute set and then find nothing left
	// to copy.
	if (this == &Other)
	{
		return *this;
	}
	Vertices = Other.Vertices;
	VertexValid = Other.VertexValid;
	VertexTriangles = Other.VertexTriangles;
	NumVertices = Other.NumVertices;
	Triangles = Other.Triangles;
	TriangleValid = Other.TriangleValid;
	NumTriangles = Other.NumTriangles;
	bHasTriangleGroups = Other.bHasTriangleGroups;
	TriangleGroups = Other.TriangleGroups;
	GroupIDCounter = Other.GroupIDCounter;
	bHasVertexNormals = Other.bHasVertexNormals;
	VertexNormals = Other.VertexNormals;
	AttributeSet.reset();
	if (Other.AttributeSet)
	{
		AttributeSet = std::make_unique<FDynamicMeshAttributeSet>(this);
		AttributeSet->CopyFrom(*Other.AttributeSet);
	}
	return *this;
}

FDynamicMesh3& FDynamicMesh3::operator=(FDynamicMesh3&& Other)
{
	if (this == &Other)
	{
		return *this;
	}
	// The attribute layers point at their mesh, so a move rebuilds them against this one.
	*this = static_cast<const FDynamicMesh3&>(Other);
	// The move is a full copy, after which the source is an empty mesh whose next IDs start at 0
	// again.
	Other.Clear();
	return *this;
}

void FDynamicMesh3::Clear()
{
	Vertices.Empty();
	VertexValid.Empty();
	VertexTriangles.Empty();
	NumVertices = 0;
	Triangles.Empty();
	TriangleValid.Empty();
	NumTriangles = 0;
	bHasTriangleGroups = false;
	TriangleGroups.Empty();
	GroupIDCounter = 0;
	bHasVertexNormals = false;
	VertexNormals.Empty();
	AttributeSet.reset();
}

int32 FDynamicMesh3::AppendVertex(const FVector3d& Position)
{
	const int32 VertexID = Vertices.Add(Position);
	VertexValid.Add(1);
	VertexTriangles.AddDefaulted();
	// Keeps the normals as long as the vertex array while they are enabled; when disabled they
	// stay empty until EnableVertexNormals fills them.
	if (bHasVertexNormals)
	{
		VertexNormals.Add(FVector3f(0.0f, 0.0f, 1.0f));
	}
	++NumVertices;
	return VertexID;
}

FVector3d FDynamicMesh3::GetTriNormal(int32 TriangleID) const
{
	FVector3d A, B, C;
	GetTriVertices(TriangleID, A, B, C);
	const FVector3d Cross = (B - A).Cross(C - A);
	const double Length = Cross.Length();
	// A triangle with no area yields the zero vector, so callers can't assume unit length.
	return Length > 0.0 ? Cross / Length : FVector3d(0.0, 0.0, 0.0);
}

FVector3d FDynamicMesh3::GetTriCentroid(int32 TriangleID) const
{
	FVector3d A, B, C;
	GetTriVertices(TriangleID, A, B, C);
	return (A + B + C) / 3.0;
}

void FDynamicMesh3::ReverseOrientation(bool bFlipNormals)
{
	for (int32 TriangleID = 0; TriangleID < Triangles.Num(); ++TriangleID)
	{
		if (TriangleValid[TriangleID])
		{
			// Swapping two corners reverses the winding, so (0, 1, 2) becomes (0, 2, 1). The
			// vertex set is unchanged, so the per-vertex triangle lists stay correct.
			Swap(Triangles[TriangleID].B, Triangles[TriangleID].C);
		}
	}
	if (bFlipNormals && bHasVertexNormals)
	{
		for (FVector3f& Normal : VertexNormals)
		{
			Normal = -Normal;
		}
	}
}

void FDynamicMesh3::EnableVertexNormals(const FVector3f& InitialNormal)
{
	if (!bHasVertexNormals)
	{
		// Sized by all vertex slots, removed ones too, so a vertex ID indexes it directly. If
		// normals are already enabled they are kept and InitialNormal is ignored.
		VertexNormals.Init(InitialNormal, Vertices.Num());
		bHasVertexNormals = true;
	}
}

void FDynamicMesh3::DiscardVertexNormals()
{
	VertexNormals.Empty();
	bHasVertexNormals = false;
}

FVector3f FDynamicMesh3::GetVertexNormal(int32 VertexID) const
{
	return bHasVertexNormals && VertexNormals.IsValidIndex(VertexID) ? VertexNormals[VertexID] : FVector3f(0.0f, 0.0f, 1.0f);
}

void FDynamicMesh3::SetVertexNormal(int32 VertexID, const FVector3f& Normal)
{
	if (bHasVertexNormals && VertexNormals.IsValidIndex(VertexID))
	{
		VertexNormals[VertexID] = Normal;
	}
}

int32 FDynamicMesh3::CountEdgeTriangles(int32 VertexA, int32 VertexB) const
{
	int32 Count = 0;
	// Walks only VertexA's list, which suffices because a triangle on the edge is listed at both
	// ends. VertexA must be a valid index, which AppendTriangle checks first.
	for (const int32 TriangleID : VertexTriangles[VertexA])
	{
		const FIndex3i& Tri = Triangles[TriangleID];
		if (Tri.A == VertexB || Tri.B == VertexB || Tri.C == VertexB)
		{
			++Count;
		}
	}
	return Count;
}

int32 FDynamicMesh3::AppendTriangle(const FIndex3i& TriVertices, int32 GroupID)
{
	const int32 A = TriVertices.A;
	const int32 B = TriVertices.B;
	const int32 C = TriVertices.C;
	if (!IsVertex(A) || !IsVertex(B) || !IsVertex(C) || A == B || B == C || C == A)
	{
		return InvalidID;
	}
	// An edge may carry at most two triangles, so a third is refused before anything is changed.
	if (CountEdgeTriangles(A, B) >= 2 || CountEdgeTriangles(B, C) >= 2 || CountEdgeTriangles(C, A) >= 2)
	{
		return NonManifoldID;
	}
	// A triangle with the same three vertices must be in A's list, so one list is enough. Winding
	// is ignored: with (0, 1, 2) present, (2, 1, 0) is a duplicate. If an edge is already full,
	// the check above answers first.
	for (const int32 OtherID : VertexTriangles[A])
	{
		const FIndex3i& Other = Triangles[OtherID];
		const bool bHasB = Other.A == B || Other.B == B || Other.C == B;
		const bool bHasC = Other.A == C || Other.B == C || Other.C == C;
		if (bHasB && bHasC)
		{
			return DuplicateTriangleID;
		}
	}

	const int32 TriangleID = Triangles.Add(FIndex3i(A, B, C));
	TriangleValid.Add(1);
	++NumTriangles;
	VertexTriangles[A].Add(TriangleID);
	VertexTriangles[B].Add(TriangleID);
	VertexTriangles[C].Add(TriangleID);
	// Group slots exist for every triangle so that groups can be enabled later.
	TriangleGroups.Add(bHasTriangleGroups ? GroupID : 0);
	if (bHasTriangleGroups)
	{
		// Keeps the counter above every group ID assigned: with the counter at 3, group 7 raises
		// it to 8, while group 1 leaves it alone.
		GroupIDCounter = FMath::Max(GroupIDCounter, GroupID + 1);
	}
	if (AttributeSet)
	{
		AttributeSet->OnNewTriangle(TriangleID);
	}
	return TriangleID;
}

EMeshResult FDynamicMesh3::RemoveTriangle(int32 TriangleID, bool bRemoveIsolatedVertices, bool bPreserveManifold)
{
	if (!IsTriangle(TriangleID))
	{
		return EMeshResult::Failed_NotATriangle;
	}
	// The slot keeps its corner indices; only the flag marks it as removed.
	const FIndex3i Tri = Triangles[TriangleID];
	TriangleValid[TriangleID] = 0;
	--NumTriangles;
	if (AttributeSet)
	{
		AttributeSet->OnRemoveTriangle(TriangleID);
	}
	for (int32 Corner = 0; Corner < 3; ++Corner)
	{
		const int32 VertexID = Tri[Corner];
		VertexTriangles[VertexID].RemoveSingle(TriangleID);
		// The triangle has just left the list, so an empty list means it was the vertex's last
		// one.
		if (bRemoveIsolatedVertices && VertexTriangles[VertexID].Num() == 0)
		{
			VertexValid[VertexID] = 0;
			--NumVertices;
		}
	}
	return EMeshResult::Ok;
}

EMeshResult FDynamicMesh3::RemoveVertex(int32 VertexID, bool bPreserveManifold)
{
	if (!IsVertex(VertexID))
	{
		return EMeshResult::Failed_NotAVertex;
	}
	// A copy is needed because RemoveTriangle edits this very list during the loop.
	const TArray<int32> Incident = VertexTriangles[VertexID];
	for (const int32 TriangleID : Incident)
	{
		// Passing false stops RemoveTriangle from invalidating this vertex itself, which would
		// make NumVertices drop twice. Neighbours left without triangles therefore stay valid.
		RemoveTriangle(TriangleID, false, bPreserveManifold);
	}
	VertexValid[VertexID] = 0;
	--NumVertices;
	return EMeshResult::Ok;
}

void FDynamicMesh3::EnableTriangleGroups(int32 InitialGroupID)
{
	bHasTriangleGroups = true;
	for (int32& Group : TriangleGroups)
	{
		// Relabels every slot even when groups were already enabled, so earlier assignments are
		// lost.
		Group = InitialGroupID;
	}
	GroupIDCounter = FMath::Max(0, InitialGroupID + 1);
}

void FDynamicMesh3::DiscardTriangleGroups()
{
	bHasTriangleGroups = false;
	for (int32& Group : TriangleGroups)
	{
		// The slots are zeroed rather than freed, keeping this array the same length as Triangles.
		Group = 0;
	}
	GroupIDCounter = 0;
}

void FDynamicMesh3::SetTriangleGroup(int32 TriangleID, int32 GroupID)
{
	if (bHasTriangleGroups && IsTriangle(TriangleID))
	{
		TriangleGroups[TriangleID] = GroupID;
		GroupIDCounter = FMath::Max(GroupIDCounter, GroupID + 1);
	}
}

void FDynamicMesh3::EnableAttributes()
{
	if (!AttributeSet)
	{
		AttributeSet = std::make_unique<FDynamicMeshAttributeSet>(this);
	}
}

void FDynamicMesh3::DiscardAttributes()
{
	AttributeSet.reset();
}

FAxisAlignedBox3d FDynamicMesh3::GetBounds(bool bParallel) const
{
	// Starts from the empty box, which is also the result for a mesh without vertices.
	FAxisAlignedBox3d Bounds = FAxisAlignedBox3d::Empty();
	for (const int32 VertexID : VertexIndicesItr())
	{
		Bounds.Contain(Vertices[VertexID]);
	}
	return Bounds;
}

} // namespace Geometry
} // namespace UE
