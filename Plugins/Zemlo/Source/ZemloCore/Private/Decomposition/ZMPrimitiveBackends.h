#pragma once

// The two primitive backends: "PrimitiveFirst" keeps every connected solid that a box, sphere or
// capsule encloses closely as that one primitive and hands the other solids to "CoACD"; "Primitives"
// covers the mesh with one fitted shape per region, halving the worst region while that helps.

#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Geometry/ZMMeshData.h"
#include "QA/ZMQuality.h"

class FZMCancelToken;

/**
 * One connected solid of a "PrimitiveFirst" request: its own mesh (every attribute array filled)
 * and the primitive accepted for it, if any; before acceptance BestShape is a default shape.
 */
struct FZMPrimitiveSolid
{
	FZMMeshData SubMesh;
	FZMShape BestShape;
	bool bPrimitive = false;
};

/** The road of the "PrimitiveFirst" backend. */
class ZEMLOCORE_API FZMPrimitiveFirstDecomposition
{
public:
	/**
	 * Primitives for the solids they fit within PrimitiveTolerance, "CoACD" shapes for the rest, each
	 * residual with its share of the remaining budget and a threshold scaled to its size. Any failure
	 * returns no shapes; a cancelled run says so in its own words. BackendUsed is "PrimitiveFirst".
	 */
	static FZMCollisionResult Generate(const FZMDecompRequest& Request);
};

/** Stateless; see FZMPrimitiveFirstDecomposition. */
class FZMPrimitiveFirstBackend final : public IZMDecompositionBackend
{
public:
	virtual FName GetId() const override;
	virtual FText GetDisplayName() const override;
	virtual bool IsRuntimeSafe() const override { return true; }
	virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override { return FZMPrimitiveFirstDecomposition::Generate(Request); }
};

/**
 * One region of a "Primitives" request: its triangles (indices into the request mesh), its fitted
 * shape, that shape's error against the region's triangles, and whether it may still be split.
 */
struct FZMPrimitiveRegion
{
	TArray<int32> TriangleIds;
	FZMShape Shape;
	double FitError = 0.0;
	bool bSplittable = true;
};

/** The road of the "Primitives" backend. */
class ZEMLOCORE_API FZMPrimitiveDecomposition
{
public:
	/**
	 * One shape per region, starting from one region of every triangle and halving the region with the
	 * largest error above max(PrimitiveTolerance, Threshold x the mesh's largest side) while both halves
	 * fit better and fewer than MaxHulls regions exist. Leaves BackendUsed, notes and warnings empty.
	 */
	static FZMCollisionResult Generate(const FZMDecompRequest& Request);
};

/** Stateless; see FZMPrimitiveDecomposition. */
class FZMPrimitiveBackend final : public IZMDecompositionBackend
{
public:
	virtual FName GetId() const override;
	virtual FText GetDisplayName() const override;
	virtual bool IsRuntimeSafe() const override { return true; }
	virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override { return FZMPrimitiveDecomposition::Generate(Request); }
};

namespace ZMPrimitiveDetail
{
	/** The quality settings of a primitive test: SampleCount samples per shape, no overlap test, mesh distance on, the token's cancel. */
	FZMQualitySettings MakeQualitySettings(int32 SampleCount, const FZMCancelToken& Cancel);

	/** The largest side of the box around the points; 0 without points. */
	double LargestExtent(TConstArrayView<FVector> Points);

	/**
	 * The primitive test of one "PrimitiveFirst" solid: Fit's box, sphere and capsule in that order, each
	 * kept when its volume is above 0 and strictly below the best kept so far, no solid vertex lies more
	 * than 1e-4 outside it and its quality error is within PrimitiveTolerance. Stops trying when cancelled.
	 * False when none is kept; OutShape is the last one kept.
	 */
	bool ChooseEnclosingPrimitive(const FZMMeshData& SubMesh, const FZMDecompositionSettings& Settings, const FZMCancelToken& Cancel,
		ZMDecomposition::FPrimitiveFit Fit, FZMShape& OutShape);

	/** Whether a split of a region with error ParentError into halves with these errors is kept: the worse half below 0.995 of the parent. */
	bool SplitImproves(double ParentError, double FirstError, double SecondError);
}
