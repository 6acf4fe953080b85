#pragma once

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

// What a clean-up call may change. Every caller sets all five fields.
struct FZMMeshPreprocessSettings
{
	// Vertices within this distance become one; also the weld grid's cell size and the capping plane tolerance.
	double WeldTolerance = 1e-5;
	// Triangles of this area or less are dropped.
	double MinTriangleArea = 1e-10;
	// Close every boundary loop; takes effect only together with bRepairTopology.
	bool bCapBoundaryLoops = false;
	// Most vertices a boundary loop may have; at least 3 even when capping is off.
	int32 MaxCapLoopEdges = 128;
	// Split fans, inspect the topology, count boundary edges, then warn or cap.
	bool bRepairTopology = false;
};

// What a clean-up call changed.
struct FZMMeshPreprocessReport
{
	int32 WeldedVertices = 0;
	int32 RemovedTriangles = 0;
	int32 CapTriangles = 0;
	// Edges used by exactly one triangle, after fan splitting and before capping.
	int32 OpenBoundaryEdges = 0;
	int32 SplitVertices = 0;
	TArray<FString> Warnings;
	FString Error;
};

// One undirected edge as the topology inspection records it.
struct FZMCleanupEdge
{
	// Direction of the first triangle that runs along the edge.
	int32 From = 0;
	int32 To = 0;
	int32 Count = 0;
};

// Hash map from an edge's vertex pair (smaller index first) to its record; iterates in order of
// first use. Flat storage: a mesh of a million triangles has one and a half million edges.
class FZMCleanupEdgeMap
{
public:
	struct FPair
	{
		FIntPoint Key;
		FZMCleanupEdge Value;
	};

	void Reset();
	// Room for this many edges without growing.
	void Reserve(int32 EdgeCount);
	int32 Num() const { return Pairs.Num(); }
	// A new key gets the record {0, 0, 0}.
	FZMCleanupEdge& FindOrAdd(const FIntPoint& Key);
	const FZMCleanupEdge* Find(const FIntPoint& Key) const;

	const FPair* begin() const { return Pairs.GetData(); }
	const FPair* end() const { return Pairs.GetData() + Pairs.Num(); }

private:
	static uint32 HashKey(const FIntPoint& Key);
	int32 FindSlot(const FIntPoint& Key) const;
	void Rehash(int32 SlotCount);

	TArray<FPair> Pairs;
	// Indices into Pairs, INDEX_NONE where empty; linear probing.
	TArray<int32> Slots;
};

class FZMMeshPreprocessor
{
public:
	// Welds, filters, fills every attribute array and optionally repairs and caps. On failure the
	// report's Error holds the reason and OutMesh is untouched.
	static bool Process(const FZMMeshData& InMesh, FZMMeshData& OutMesh, FZMMeshPreprocessReport& OutReport, const FZMMeshPreprocessSettings& Settings);
};

// The repair stage's steps. They expect a mesh whose attribute and source-id arrays are full
// length, as the clean-up builds it; declared here so that tests can drive them one by one.
namespace ZMMeshRepair
{
	// Gives every separate edge-connected fan around a vertex its own copy of it; returns the copies made.
	int32 SplitFanVertices(FZMMeshData& Mesh);

	// Records every edge; fails on a third use, a repeated direction or disconnected fans.
	bool InspectTopology(const FZMMeshData& Mesh, FZMCleanupEdgeMap& EdgeMap, FString& OutError);

	// Closes one boundary loop (in the direction its triangles run along it) by ear clipping in its plane.
	bool CapLoop(FZMMeshData& Mesh, TArray<int32> Loop, double PlaneTolerance, int32& CapTriangles);
}
