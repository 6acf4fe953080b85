#pragma once

// The fitters behind FZMFit::FitPoints. They work on points already moved into
// the fitter's normalised frame (all inside [-1, 1]^3) and are exposed here so
// that tests can reach them directly.

#include "CoreMinimal.h"
#include "IndexTypes.h"
#include "ZMTypes.h"

namespace ZemloFit
{
/** A ball given by its centre and squared radius; the empty ball has a squared radius of -1. */
struct FZMBall
{
	FVector Center = FVector(0.0, 0.0, 0.0);
	double RadiusSquared = -1.0;
};

/** Smallest ball around Points, by the randomised incremental method with a fixed-seed shuffle. */
FZMBall MinimumBall(TConstArrayView<FVector> Points);

/** Smallest ball whose boundary passes through A, B and C; for collinear points the widest two-point ball. */
FZMBall CircleBall(const FVector& A, const FVector& B, const FVector& C);

/** Whether P lies in Ball, with the ball's relative tolerance. */
bool BallContains(const FZMBall& Ball, const FVector& P);

/** Appends six vectors: the three unit eigenvectors of the scatter matrix, then world X, Y and Z. */
void PrincipalAxes(TConstArrayView<FVector> Points, TArray<FVector>& OutAxes);

/** Unit normal of (B - A) x (C - A), scaled by its largest component first; zero when degenerate. */
FVector FaceNormal(const FVector& A, const FVector& B, const FVector& C);

/** Rotation that turns world X onto XAxis and keeps YAxis in the XY plane of the frame. */
FQuat RotationFromXY(const FVector& XAxis, const FVector& YAxis);

/** Rotation that turns world X onto XAxis and keeps ZAxis in the XZ plane of the frame. */
FQuat RotationFromXZ(const FVector& XAxis, const FVector& ZAxis);

/** Rotation that turns world Z onto ZAxis. */
FQuat RotationFromZ(const FVector& ZAxis, FVector* OutX = nullptr, FVector* OutY = nullptr);

/**
 * Chooses the rotation of the least-volume box around Points among a fixed set
 * of candidates refined by the oriented-box optimiser.
 * @param Poll returns true when the fit is to be cancelled.
 * @return false when cancelled.
 */
bool FindBoxRotation(TConstArrayView<FVector> Points, TFunctionRef<bool()> Poll, FQuat& OutRotation);

/** Capsule or cylinder around the points for one axis, or the best one over a searched set of axes. */
struct FZMAxialFit
{
	FVector Axis = FVector(0.0, 0.0, 1.0);
	FVector Centre = FVector(0.0, 0.0, 0.0);
	double Radius = 0.0;
	double Length = 0.0;
	double Score = 0.0;
};

/** Encloses the points in a capsule (bCapsule) or cylinder along the unit axis Axis. */
FZMAxialFit FitAxis(TConstArrayView<FVector> Points, const FVector& Axis, bool bCapsule);

/** Least-volume capsule or cylinder over the principal and world axes and their tilts. */
FZMAxialFit FitAxial(TConstArrayView<FVector> Points, bool bCapsule);

/** A hull scaled about its vertex centroid until it contains a point set. */
struct FContainingHull
{
	TArray<FVector> Points;
	double Scale = 1.0;
	/** Six times the enclosed volume. */
	double VolumeMeasure = 0.0;
	bool bValid = false;
	/** A negative inflate shrank the hull to nothing. */
	bool bCollapsed = false;
};

/**
 * Points bucketed in a coarse grid so that extreme-value queries skip every cell
 * whose box cannot beat the best value found so far. Answers equal those of a
 * plain scan of the points in index order. Holds a view: the points must outlive it.
 */
class FZMPointGrid
{
public:
	explicit FZMPointGrid(TConstArrayView<FVector> InPoints);

	/** Index of the point with the largest dot product with Direction; the lowest index on ties. */
	int32 Support(const FVector& Direction);

	/** Largest Normal | (P - Origin) over the points, computed exactly as written. */
	double MaxOffset(const FVector& Normal, const FVector& Origin);

private:
	void ScanCell(int32 Cell, const FVector& Direction, int32& Best, double& BestDot) const;
	int32 BestBoundCell(const FVector& Direction, const FVector& Origin);

	TConstArrayView<FVector> Points;
	TArray<int32> Order;
	TArray<int32> CellBegin;
	TArray<int32> CellEnd;
	TArray<FVector> CellCentre;
	TArray<FVector> CellHalf;
	TArray<double> Bounds;
	double MaxAbs = 0.0;
};

/** Hull of Points limited to HullPointLimit points (when positive); false when there is no 3-D hull. */
bool SolveHull(TConstArrayView<FVector> Points, TArray<UE::Geometry::FIndex3i>& OutFaces, int32 HullPointLimit);

/** Distinct vertex indices used by Faces, ascending. */
TArray<int32> FaceVertices(TConstArrayView<UE::Geometry::FIndex3i> Faces);

/** One outward unit normal per face (zero for a degenerate face). */
TArray<FVector> OutwardNormals(TConstArrayView<FVector> Points, TConstArrayView<UE::Geometry::FIndex3i> Faces);

FContainingHull MakeContaining(
	TConstArrayView<FVector> SourcePoints,
	TConstArrayView<FVector> HullPoints,
	TConstArrayView<UE::Geometry::FIndex3i> Faces,
	double InflateDistance,
	const FVector& LimitCentre,
	const FVector& LimitHalfSize,
	FZMPointGrid* SourceGrid = nullptr);

/**
 * Vertices of one hull that contains every point and has at most MaxVertices
 * vertices, in the units of the points. Settings carry the normalised Inflate
 * and Tolerance.
 */
bool FitConvex(TConstArrayView<FVector> Points, const FZMFitSettings& Settings, FZMShape& Shape, FString& OutError);
}
