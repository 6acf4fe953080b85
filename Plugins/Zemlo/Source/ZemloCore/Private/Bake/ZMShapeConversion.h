#pragma once

#include "CoreMinimal.h"
#include "PhysicsEngine/AggregateGeom.h"
#include "ZMTypes.h"

/**
 * Turns collision shapes into the engine's aggregate geometry, and copies aggregates
 * without losing the per-element collision-enabled setting and mass flag.
 */
class ZEMLOCORE_API FZMShapeConversion
{
public:
	/**
	 * One element per shape; elements of a kind keep their shapes' order. On failure returns
	 * false with one sentence in OutError and leaves OutGeom untouched.
	 */
	static bool ToAggregate(const TArray<FZMShape>& Shapes, FKAggregateGeom& OutGeom, FString& OutError);

	/** Replaces Destination by a clone of Source, flags included; nothing happens when both are one object. */
	static void CopyAggregate(const FKAggregateGeom& Source, FKAggregateGeom& Destination);

	/**
	 * Copies every element's collision-enabled setting and mass flag from Source to Destination.
	 * False, with nothing changed, when the element counts or kinds differ.
	 */
	static bool RestoreCopiedFlags(const FKAggregateGeom& Source, FKAggregateGeom& Destination);
};
