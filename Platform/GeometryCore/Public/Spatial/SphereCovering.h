#pragma once

// A set of spheres that covers the empty space around a surface ("negative space"): the space a
// collision shape should leave free. Spheres are placed on a regular grid over the surface's
// bounds, each as large as the distance to the surface allows (less a margin), largest first, and
// a sphere whose centre another sphere already holds is skipped. Same surface and settings, same
// spheres in the same order.

#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "HAL/Platform.h"
#include "Spatial/FastWinding.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	/**
	 * How negative space is sampled. Lengths are in the units of the surface being covered.
	 * A sphere keeps ReduceRadiusMargin between itself and the surface, and spheres smaller than
	 * MinRadius are not kept; at most TargetNumSamples spheres are placed (given points come on top).
	 */
	struct FNegativeSpaceSampleSettings
	{
		int32 TargetNumSamples = 50;
		double ReduceRadiusMargin = 0.0;
		double MinRadius = 0.0;
	};

	/** Sphere centres and radii, in insertion order. */
	class GEOMETRYCORE_API FSphereCovering
	{
	public:
		int32 Num() const { return Centers.Num(); }
		FVector3d GetCenter(int32 Index) const { return Centers[Index]; }
		double GetRadius(int32 Index) const { return Radii[Index]; }

		void AddSphere(const FVector3d& Center, double Radius)
		{
			Centers.Add(Center);
			Radii.Add(Radius);
		}

		void Reset()
		{
			Centers.Reset();
			Radii.Reset();
		}

		/**
		 * Adds spheres covering the space outside the surface of the winding tree. With
		 * bHasFlippedTriangles the surface's triangles face inward and its inside has winding
		 * number about -1. True when at least one sphere was added.
		 */
		bool AddNegativeSpace(const TFastWindingTree<FDynamicMesh3>& Spatial, const FNegativeSpaceSampleSettings& Settings, bool bHasFlippedTriangles);

		/**
		 * As AddNegativeSpace, but first adds a sphere at each required point (radius: its distance
		 * to the surface less the margin, at least 0), whatever its size and the target count.
		 */
		bool AddNegativeSpace(const TFastWindingTree<FDynamicMesh3>& Spatial, const FNegativeSpaceSampleSettings& Settings, bool bHasFlippedTriangles,
			TArrayView<const FVector3d> RequiredPoints);

	private:
		TArray<FVector3d> Centers;
		TArray<double> Radii;
	};
}
