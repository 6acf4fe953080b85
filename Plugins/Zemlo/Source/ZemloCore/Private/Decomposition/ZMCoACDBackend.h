#pragma once

// The "CoACD" backend: the host side of the decomposition engine's C entry points.

#include "Decomposition/ZMDecompositionBackend.h"

/**
 * Flattens the request's mesh into the engine's C records, runs the engine with
 * borrowed helper threads, turns each returned piece into one convex shape (its
 * vertices in source coordinates, identity frame) and always frees the engine's
 * result. Engine notices become Notes or Warnings; a failure text that says "not a
 * 2-manifold" sets bSourceNotManifold. Stateless.
 */
class FZMCoACDBackend final : public IZMDecompositionBackend
{
public:
	virtual FName GetId() const override;
	virtual FText GetDisplayName() const override;
	virtual bool IsRuntimeSafe() const override { return true; }
	virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const override;
};
