#pragma once

// Iso-surface extraction of an implicit function on a regular grid of cubes. Continuation
// from seed points visits only the cells the surface passes through, reached from the cells
// holding the seeds, instead of the whole grid.
//
// The surface is closed wherever it stays inside the bounds: every crossed grid edge carries one
// vertex shared by the four cells around it, and an ambiguous cube face is split the same way
// (its corners above the iso-value kept apart) from both cells that share it. Triangles face,
// by the engine's rule (outward normal (C - A) x (B - A)), from where the function exceeds the
// iso-value towards where it does not. A value that is not above the iso-value (NaN included)
// counts as outside.

#include "BoxTypes.h"
#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "HAL/Platform.h"
#include "IndexTypes.h"
#include "Templates/Function.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	enum class ERootfindingModes
	{
		// One linear interpolation between the corner values.
		SingleLerp,
		// RootModeSteps interpolation steps, each narrowing the bracket.
		LerpSteps,
		// RootModeSteps halvings of the bracket, then one interpolation inside it.
		Bisection
	};

	class GEOMETRYCORE_API FMarchingCubes
	{
	public:
		// The field; the surface is where it equals IsoValue.
		TFunction<double(TVector<double>)> Implicit;
		double IsoValue = 0.0;
		// Grid corners lie at Bounds.Min + CubeSize * (i, j, k); cells outside Bounds are never visited.
		TAxisAlignedBox3<double> Bounds;
		double CubeSize = 0.1;
		// Accepted for the engine's interface; this extraction always runs on the calling thread.
		bool bParallelCompute = true;
		// Most cells along one axis; a larger grid gets a larger CubeSize (written back).
		int32 SafetyMaxDimension = 4096;
		ERootfindingModes RootMode = ERootfindingModes::SingleLerp;
		int32 RootModeSteps = 5;
		// Each grid corner's value is computed once per run.
		bool bEnableValueCaching = true;
		// Polled every few cells; true stops the run, leaving what was made so far.
		TFunction<bool()> CancelF = []()
		{ return false; };

		// Output of the last run.
		TArray<FVector3d> Vertices;
		TArray<FIndex3i> Triangles;

		// Cells per axis of the last run's grid.
		FIndex3i CellDimensions = FIndex3i(0, 0, 0);

		FMarchingCubes();
		~FMarchingCubes();
		FMarchingCubes(const FMarchingCubes&) = delete;
		FMarchingCubes& operator=(const FMarchingCubes&) = delete;

		// Marches the surface components that pass through the cells of the seeds, seeds taken in order.
		void GenerateContinuation(TArrayView<const FVector3d> Seeds);

		// Number of field evaluations of the last run (grid corners and root steps).
		int64 GetEvaluationCount() const { return EvaluationCount; }

	private:
		struct FRun;
		int64 EvaluationCount = 0;
	};
}
