#pragma once

#include "CoreMinimal.h"
#include "ZMTypes.h"

/**
 * Fits one simple collision shape of a requested type around a point set:
 * a convex hull within a vertex budget, an oriented or axis-aligned box, a
 * sphere, a capsule or a cylinder prism. Stateless; safe to call from several
 * threads at once. The cancel callback runs on the calling thread.
 */
class FZMFit
{
public:
	/**
	 * Fits a shape of HullType around Points (world units).
	 * @param OutShape written only on success.
	 * @param OutError emptied first; one English sentence on failure.
	 * @param ShouldCancel polled at the start, during the input scan, inside the box search and before the result is checked; may be unbound.
	 * @return true when OutShape holds the fitted shape.
	 */
	static bool FitPoints(
		TArrayView<const FVector> Points,
		EZMHullType HullType,
		const FZMFitSettings& Settings,
		FZMShape& OutShape,
		FString& OutError,
		const TFunction<bool()>& ShouldCancel = TFunction<bool()>());
};
