#pragma once

// The protected merge: the engine's hull merge may join two hulls only when the hull of their
// union covers none of the protected spheres (walkable-clearance samples with their allowance,
// negative-space spheres). Holds the sphere set with its X-sorted index, the grid cell key used
// to find coinciding sample points, the test itself, and the merge's predicate and callback with
// their cache of earlier answers.

#include "CompGeom/ConvexDecomposition3.h"
#include "CoreMinimal.h"
#include "Templates/Tuple.h"

class FZMCancelToken;

/**
 * Protected spheres in source coordinates. Add centres and radii together, then Finalize once
 * before the first test: Order lists every index by centre X (ties by index), SortedX holds those
 * X values, MaxRadius the largest radius (0 when none is larger).
 */
struct FZMSphereSet
{
	TArray<FVector3d> Centers;
	TArray<double> Radii;
	TArray<int32> Order;
	TArray<double> SortedX;
	double MaxRadius = 0.0;

	void Add(const FVector3d& Center, double Radius)
	{
		Centers.Add(Center);
		Radii.Add(Radius);
	}

	/** Builds the X-sorted index and the largest radius. */
	void Finalize();
};

/**
 * A cubic grid cell: each coordinate divided by the cell size and rounded down. Coordinates too
 * large for 64 bits (or not numbers) are clamped to +-2^62 cells first, so no conversion overflows.
 */
struct FZMCellKey
{
	int64 X = 0;
	int64 Y = 0;
	int64 Z = 0;

	static FZMCellKey FromPoint(const FVector3d& P, double CellSize);

	bool operator==(const FZMCellKey& Other) const { return X == Other.X && Y == Other.Y && Z == Other.Z; }
	bool operator!=(const FZMCellKey& Other) const { return !(*this == Other); }
	FZMCellKey Offset(int32 DX, int32 DY, int32 DZ) const { return FZMCellKey{X + DX, Y + DY, Z + DZ}; }
};

/** The engine's hash of each member, combined X, Y, Z with Bob Jenkins' mix. */
uint32 GetTypeHash(const FZMCellKey& Key);

namespace ZMProtectedMerge
{
	using FConvexPart = UE::Geometry::FConvexDecomposition3::FConvexPart;

	/** Gives a part that holds only geometry vertices the hull triangles, planes and bounds the overlap test reads. */
	void CompleteTestPart(FConvexPart& Part);

	/** True when the hull of both parts' geometry vertices overlaps a sphere of the set (the merge must be refused). */
	bool MergeCoversProtected(const FConvexPart& A, const FConvexPart& B, const FZMSphereSet& Spheres);
}

/**
 * The state one protected merge shares between its predicate and callback: the starting index of
 * every part, one revision counter per starting part, the answers given so far keyed by the two
 * revisioned ids (smaller first), and whether the predicate saw the token cancelled. Once it has,
 * every later merge is refused.
 */
struct FZMProtectedMergeState
{
	const FZMSphereSet* Spheres = nullptr;
	const FZMCancelToken* Cancel = nullptr;
	bool bMergeCancelled = false;
	TMap<const UE::Geometry::FConvexDecomposition3::FConvexPart*, int32> PartIndex;
	TArray<uint32> Revisions;
	TMap<TPair<uint64, uint64>, bool> PairCache;
	// Overlap tests run so far; the cache's effect is visible through it.
	int32 TestsRun = 0;

	/** Indexes the decomposition's current parts, clears revisions, cache and flag. */
	void Begin(const UE::Geometry::FConvexDecomposition3& Decomposition, const FZMSphereSet& InSpheres, const FZMCancelToken& InCancel);

	/** The merge predicate: true when P and Q may merge. */
	bool AllowMerge(const UE::Geometry::FConvexDecomposition3::FConvexPart& P, const UE::Geometry::FConvexDecomposition3::FConvexPart& Q);

	/** The merge callback: a merge into starting index First changes the revision of First. */
	void OnMerged(int32 First, int32 Second);
};
