#pragma once

#include "HAL/Platform.h"
#include "OrientedBoxTypes.h"
#include "Templates/Function.h"
#include "Util/ProgressCancel.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	// What an oriented-box fit minimises.
	enum class EBox3FitCriteria
	{
		Volume,
		SurfaceArea
	};

	/**
	 * Improves the orientation of a box around a point set.
	 *
	 * Starting from the rotation of InitialBox, each iteration turns the box about
	 * one of its own axes (in turn) to the best orientation whose side lies along
	 * an edge of the points' projected 2-D hull, and keeps the turn when it
	 * lowers the criterion. The returned box is the tight box of the accepted
	 * points (those passing Filter) in the best rotation found, so it contains
	 * every one of them and scores no worse than any box in the initial rotation.
	 * It stops after NumIterations iterations, after three axes in a row bring no
	 * gain, or when ProgressCancel asks to. Deterministic. With no accepted
	 * point the initial box is returned.
	 */
	template <typename RealType>
	TOrientedBox3<RealType> OptimizeOrientedBox3Points(const TOrientedBox3<RealType>& InitialBox, int32 NumIterations, int32 NumPoints,
		TFunctionRef<TVector<RealType>(int32)> GetPointFunc, TFunctionRef<bool(int32)> Filter,
		EBox3FitCriteria FitMethod = EBox3FitCriteria::Volume, FProgressCancel* ProgressCancel = nullptr);
}
