/*
 * Appends mesh elements and returns their array indices as ids. Attribute channels grow together
 * with the element count, so an id indexes each channel directly. Invalid input returns a default
 * id and adds nothing.
 */
#include "MeshDescription.h"

FVertexID FMeshDescription::CreateVertex()
{
	Grow(Positions);
	return FVertexID(NumVertices++);
}

FVertexInstanceID FMeshDescription::CreateVertexInstance(FVertexID VertexID)
{
	if (VertexID.GetValue() < 0 || VertexID.GetValue() >= NumVertices)
	{
		return FVertexInstanceID();
	}
	InstanceVertices.Add(VertexID);
	Grow(Normals);
	Grow(UVs);
	return FVertexInstanceID(NumVertexInstances++);
}

FPolygonGroupID FMeshDescription::CreatePolygonGroup()
{
	Grow(SlotNames);
	return FPolygonGroupID(NumPolygonGroups++);
}

FPolygonID FMeshDescription::CreatePolygon(FPolygonGroupID GroupID, TArrayView<const FVertexInstanceID> Corners, TArray<FEdgeID>* OutEdges)
{
	if (OutEdges)
	{
		OutEdges->Reset();
	}
	if (GroupID.GetValue() < 0 || GroupID.GetValue() >= NumPolygonGroups || Corners.Num() < 3)
	{
		return FPolygonID();
	}
	// All corners are checked before anything is stored, so a bad one leaves no partial polygon.
	for (const FVertexInstanceID Corner : Corners)
	{
		if (Corner.GetValue() < 0 || Corner.GetValue() >= NumVertexInstances)
		{
			return FPolygonID();
		}
	}
	const FPolygonID Polygon(NumPolygons++);
	// N corners give N - 2 triangles: a quad 0, 1, 2, 3 becomes (0, 1, 2) and (0, 2, 3).
	for (int32 I = 1; I + 1 < Corners.Num(); ++I)
	{
		FTriangle Triangle;
		Triangle.Group = GroupID;
		Triangle.Polygon = Polygon;
		Triangle.Corners[0] = Corners[0];
		Triangle.Corners[1] = Corners[I];
		Triangle.Corners[2] = Corners[I + 1];
		TriangleList.Add(Triangle);
	}
	return Polygon;
}

FTriangleID FMeshDescription::CreateTriangle(FPolygonGroupID GroupID, TArrayView<const FVertexInstanceID> Corners, TArray<FEdgeID>* OutEdges)
{
	if (Corners.Num() != 3)
	{
		return FTriangleID();
	}
	// Three corners add exactly one triangle, so the old list length is its id.
	const int32 Before = TriangleList.Num();
	return CreatePolygon(GroupID, Corners, OutEdges).GetValue() == INDEX_NONE ? FTriangleID() : FTriangleID(Before);
}
