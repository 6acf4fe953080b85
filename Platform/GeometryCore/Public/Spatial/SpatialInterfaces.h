#pragma once

#include "HAL/Platform.h"
#include "Math/NumericLimits.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	struct FMeshSpatialQueryOptions
	{
		// Triangles farther than this from the query point are not found.
		double MaxDistance = TNumericLimits<double>::Max();

		FMeshSpatialQueryOptions() = default;
		explicit FMeshSpatialQueryOptions(double MaxDistanceIn) : MaxDistance(MaxDistanceIn) {}
	};

	/** Queries a spatial structure over a triangle mesh answers. */
	class IMeshSpatial
	{
	public:
		using FQueryOptions = FMeshSpatialQueryOptions;

		virtual ~IMeshSpatial() = default;

		/**
		 * Nearest triangle to P and its squared distance; InvalidID (-1) when no triangle lies
		 * within Options.MaxDistance, NearestDistSqr then being the largest double.
		 */
		virtual int32 FindNearestTriangle(const FVector3d& P, double& NearestDistSqr, const FQueryOptions& Options = FQueryOptions()) const = 0;
	};
}
