#pragma once

// A mesh description: the editable form a static mesh is built from. Vertices carry
// positions; vertex instances (corners) refer to a vertex and carry normals and UVs; polygons
// belong to a polygon group (one material section) and are stored as fans of triangles.

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"
#include "MeshTypes.h"

/** One attribute of one element kind, with one or more channels; elements default to Default. */
template <typename IdType, typename ValueType>
class TMeshAttributesRef
{
public:
	TMeshAttributesRef() = default;
	TMeshAttributesRef(TArray<TArray<ValueType>>* InChannels, const int32* InNumElements) : Channels(InChannels), NumElements(InNumElements) {}

	bool IsValid() const { return Channels != nullptr; }
	int32 GetNumChannels() const { return Channels ? Channels->Num() : 0; }
	/** Adds or drops channels; new ones hold the default value. */
	void SetNumChannels(int32 NumChannels)
	{
		const int32 Old = Channels->Num();
		Channels->SetNum(FMath::Max(NumChannels, 0));
		for (int32 Channel = Old; Channel < Channels->Num(); ++Channel)
		{
			(*Channels)[Channel].Init(ValueType(), *NumElements);
		}
	}
	ValueType& operator[](IdType Id) const { return (*Channels)[0][Id.GetValue()]; }
	ValueType Get(IdType Id, int32 Channel = 0) const { return (*Channels)[Channel][Id.GetValue()]; }
	void Set(IdType Id, int32 Channel, const ValueType& Value) const { (*Channels)[Channel][Id.GetValue()] = Value; }
	void Set(IdType Id, const ValueType& Value) const { Set(Id, 0, Value); }

private:
	TArray<TArray<ValueType>>* Channels = nullptr;
	const int32* NumElements = nullptr;
};

template <typename ValueType>
using TVertexAttributesRef = TMeshAttributesRef<FVertexID, ValueType>;
template <typename ValueType>
using TVertexInstanceAttributesRef = TMeshAttributesRef<FVertexInstanceID, ValueType>;
template <typename ValueType>
using TPolygonGroupAttributesRef = TMeshAttributesRef<FPolygonGroupID, ValueType>;

/** A count of one element kind, as the engine's element containers report it. */
struct FMeshElementCount
{
	int32 Count = 0;
	int32 Num() const { return Count; }
};

/**
 * The mesh description. Elements are only added, ids are dense from 0. Polygons of more than
 * three corners are stored as triangle fans from their first corner.
 */
class MESHDESCRIPTION_API FMeshDescription
{
public:
	struct FTriangle
	{
		FPolygonGroupID Group;
		FPolygonID Polygon;
		FVertexInstanceID Corners[3];
	};

	FVertexID CreateVertex();
	FVertexInstanceID CreateVertexInstance(FVertexID VertexID);
	FPolygonGroupID CreatePolygonGroup();
	/** Null ids when the group or a corner is invalid or fewer than three corners are given. */
	FPolygonID CreatePolygon(FPolygonGroupID GroupID, TArrayView<const FVertexInstanceID> Corners, TArray<FEdgeID>* OutEdges = nullptr);
	FTriangleID CreateTriangle(FPolygonGroupID GroupID, TArrayView<const FVertexInstanceID> Corners, TArray<FEdgeID>* OutEdges = nullptr);

	FMeshElementCount Vertices() const { return {NumVertices}; }
	FMeshElementCount VertexInstances() const { return {NumVertexInstances}; }
	FMeshElementCount PolygonGroups() const { return {NumPolygonGroups}; }
	FMeshElementCount Polygons() const { return {NumPolygons}; }
	FMeshElementCount Triangles() const { return {TriangleList.Num()}; }
	bool IsEmpty() const { return NumVertices == 0 && TriangleList.Num() == 0; }

	FVertexID GetVertexInstanceVertex(FVertexInstanceID InstanceID) const { return InstanceVertices[InstanceID.GetValue()]; }
	const TArray<FTriangle>& GetTriangleList() const { return TriangleList; }

	TVertexAttributesRef<FVector3f> VertexPositions() { return {&Positions, &NumVertices}; }
	TVertexInstanceAttributesRef<FVector3f> VertexInstanceNormals() { return {&Normals, &NumVertexInstances}; }
	TVertexInstanceAttributesRef<FVector2f> VertexInstanceUVs() { return {&UVs, &NumVertexInstances}; }
	TPolygonGroupAttributesRef<FName> PolygonGroupMaterialSlotNames() { return {&SlotNames, &NumPolygonGroups}; }

private:
	template <typename ValueType>
	static void Grow(TArray<TArray<ValueType>>& Channels)
	{
		for (TArray<ValueType>& Channel : Channels)
		{
			Channel.Add(ValueType());
		}
	}

	int32 NumVertices = 0;
	int32 NumVertexInstances = 0;
	int32 NumPolygonGroups = 0;
	int32 NumPolygons = 0;
	TArray<FVertexID> InstanceVertices;
	TArray<FTriangle> TriangleList;
	TArray<TArray<FVector3f>> Positions = TArray<TArray<FVector3f>>({TArray<FVector3f>()});
	TArray<TArray<FVector3f>> Normals = TArray<TArray<FVector3f>>({TArray<FVector3f>()});
	TArray<TArray<FVector2f>> UVs = TArray<TArray<FVector2f>>({TArray<FVector2f>()});
	TArray<TArray<FName>> SlotNames = TArray<TArray<FName>>({TArray<FName>()});
};
