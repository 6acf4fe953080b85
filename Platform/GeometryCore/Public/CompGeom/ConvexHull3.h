#pragma once

#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "HAL/Platform.h"
#include "IndexTypes.h"
#include "Templates/Function.h"
#include "Util/ProgressCancel.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	/**
	 * Exact 3-D convex hull of a point set (quickhull with exact orientation tests).
	 *
	 * Solve() succeeds only for a set that spans three dimensions; otherwise it
	 * returns false, leaves no triangles and GetDimension() tells whether the
	 * points were coplanar (2), collinear (1) or all one point (0).
	 *
	 * Triangles are index triples into the caller's points. Interior points and
	 * repeats of a hull point are not referenced. Facing follows the engine rule:
	 * the outward normal of triangle (A, B, C) is (C - A) x (B - A).
	 *
	 * With NumHullPointsLimit > 0 the solver grows the hull from the farthest
	 * points and stops once the hull has that many vertices: the result is the
	 * exact hull of at most that many of the given points (at least 4, the first
	 * tetrahedron). The output is deterministic for a given input.
	 *
	 * With Progress set, the solver polls it while it grows the hull; once it
	 * reports cancellation Solve returns false with no triangles.
	 */
	template <typename RealType>
	class TConvexHull3
	{
	public:
		// Largest number of hull vertices; -1 (or any value <= 0) for no limit.
		int32 NumHullPointsLimit = -1;
		// Polled during Solve; null for never.
		FProgressCancel* Progress = nullptr;

		bool Solve(int32 NumPoints, TFunctionRef<TVector<RealType>(int32)> GetPointFunc)
		{
			return Solve(NumPoints, GetPointFunc, [](int32)
				{ return true; });
		}

		// Points whose Filter returns false take no part in the hull.
		bool Solve(int32 NumPoints, TFunctionRef<TVector<RealType>(int32)> GetPointFunc, TFunctionRef<bool(int32)> Filter);

		bool Solve(TArrayView<const TVector<RealType>> Points)
		{
			return Solve(Points.Num(), [&Points](int32 Index)
				{ return Points[Index]; });
		}

		bool Solve(TArrayView<const TVector<RealType>> Points, TFunctionRef<bool(int32)> Filter)
		{
			return Solve(
				Points.Num(), [&Points](int32 Index)
				{ return Points[Index]; },
				Filter);
		}

		bool IsSolutionAvailable() const { return Dimension == 3; }

		// 0 to 3; meaningful after Solve.
		int32 GetDimension() const { return Dimension; }

		const TArray<FIndex3i>& GetTriangles() const { return Hull; }

		void GetTriangles(TFunctionRef<void(FIndex3i)> TriangleFunc) const
		{
			for (const FIndex3i& Triangle : Hull)
			{
				TriangleFunc(Triangle);
			}
		}

		TArray<FIndex3i>&& MoveTriangles() { return MoveTemp(Hull); }

		int32 GetNumHullTriangles() const { return Hull.Num(); }

		// Volume enclosed by the convex hull of the points; 0 when they do not span 3-D.
		static RealType ComputeVolume(TArrayView<const TVector<RealType>> Points);

	private:
		int32 Dimension = 0;
		TArray<FIndex3i> Hull;
	};

	using FConvexHull3f = TConvexHull3<float>;
	using FConvexHull3d = TConvexHull3<double>;
}
