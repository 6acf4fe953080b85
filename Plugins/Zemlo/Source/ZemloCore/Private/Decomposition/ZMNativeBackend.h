#pragma once

// The "Native" backend: the engine's own convex decomposition instead of the CoACD engine,
// with a plain road (one decomposition of the whole mesh, split worst-first to the hull budget)
// and a walkable-clearance road (each solid on its own, merged under protection).

#include "CompGeom/ConvexDecomposition3.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Spatial/SphereCovering.h"
#include "Util/ProgressCancel.h"

class FZMCancelToken;
struct FZMNavigationClearance;

/**
 * Stateless: every call builds its engine mesh and decomposition on its own stack. Fills Shapes,
 * Error, Notes, Warnings (walkable road only) and bCancelled; the driver fills the rest. The
 * cancel token is checked between engine calls and handed to the engine's own polling through its
 * progress-cancel object, so a long split, merge or hull build stops soon after a cancel or the
 * deadline; the call then returns the cancelled result.
 */
class FZMNativeBackend final : public IZMDecompositionBackend
{
public:
	virtual FName GetId() const override;
	virtual FText GetDisplayName() const override;
	virtual bool IsRuntimeSafe() const override { return true; }
	virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override;

	/**
	 * Appends every vertex (ids equal source indices) and every triangle with group 0, reversing
	 * each triangle's last two corners unless the source's six-fold signed volume about its bounds
	 * centre is at or below -VolumeTolerance. False with the manifold text at the first refusal.
	 */
	static bool BuildEngineMesh(const FZMMeshData& Mesh, double VolumeTolerance, UE::Geometry::FDynamicMesh3& OutMesh, FString& OutError);

	/** The part's hull corners (or, without hull triangles, its geometry) in source coordinates; true when any. */
	static bool HullPoints(const UE::Geometry::FConvexDecomposition3& Decomposition, int32 PartIndex, TArray<FVector3d>& OutPoints);

	/** The engine's negative-space settings of a request: 200 spheres, the request's margin and smallest radius. */
	static UE::Geometry::FNegativeSpaceSampleSettings NegativeSpaceSettings(const FZMDecompositionSettings& Settings);

	/** Makes the engine's progress-cancel object report the token's cancellation (flag or deadline). */
	static void BindCancel(const FZMCancelToken& Cancel, FProgressCancel& OutProgress);

	/** A convex shape with the backend's defaults around the given points. */
	static FZMShape MakeConvexShape(TArray<FVector3d> Points);
};

namespace ZMNative
{
	/** "Native decomposition requires manifold triangle connectivity." */
	extern const TCHAR* const ManifoldText;
	/** "Native decomposition did not produce any convex elements." */
	extern const TCHAR* const NoElementText;

	/** The walkable-clearance road: each solid decomposed on its own, merged back without covering protected space. */
	FZMCollisionResult RunWalkableNative(const FZMDecompRequest& Request, const FZMNavigationClearance& Clearance);

	/** A plane through the points (origin: the first point, unit normal); false when they span none. */
	bool SpreadPlane(const TArray<FVector3d>& Points, FVector3d& OutOrigin, FVector3d& OutNormal);
}
