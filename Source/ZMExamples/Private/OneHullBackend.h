/*
 * Fits one convex shape to the request's vertices, without reading its triangles, and returns a
 * result holding that shape or none.
 */
#pragma once

#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Fitting/ZMFit.h"
#include "Geometry/ZMMeshData.h"

// One convex hull around the whole mesh.
class FZMOneHullBackend final : public IZMDecompositionBackend
{
public:
	virtual FName GetId() const override { return FName(TEXT("OneHull")); }
	virtual FText GetDisplayName() const override { return NSLOCTEXT("Zemlo", "OneHull", "One Convex Hull"); }
	virtual bool IsRuntimeSafe() const override { return true; }

	virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override
	{
		// Cancellation is polled only here, so a request cancelled once the fit has begun still
		// returns the fit's result.
		if (Request.Cancel->IsCancelled())
		{
			return ZMDecomposition::MakeCancelledResult();
		}
		FZMCollisionResult Result;
		FZMShape Hull;
		// Result.Error goes straight to the fit; on failure Shapes stays empty.
		if (FZMFit::FitPoints(Request.Mesh->Vertices, EZMHullType::Convex, ZMDecomposition::MakeFitSettings(*Request.Settings), Hull, Result.Error))
		{
			Result.Shapes.Add(MoveTemp(Hull));
		}
		return Result;
	}
};
