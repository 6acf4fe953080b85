#pragma once

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"
#include "QA/ZMShapeQuery.h"
#include "Templates/Tuple.h"
#include "ZMTypes.h"

struct ZEMLOCORE_API FZMQualitySettings
{
	// Surface samples asked of each shape; must be above 0.
	int32 SamplesPerShape = 64;
	// Steepest walkable slope in degrees; clamped to 0..90 when used.
	double SlopeDegrees = 45.0;
	// Tolerance of the pairwise overlap test; finite and not negative.
	double OverlapTolerance = 1e-5;
	bool bCheckOverlaps = false;
	// Measure exposed shape samples against the mesh surface.
	bool bMeasureMeshDistance = true;
	// Polled between units of work when bound; true stops the evaluation.
	TFunction<bool()> ShouldCancel;
};

struct ZEMLOCORE_API FZMQualityResult
{
	// Per mesh vertex: smallest signed distance over all shapes (negative inside).
	TArray<double> VertexDistances;
	// Shape index pairs (Key < Value) that overlap within the tolerance.
	TArray<TPair<int32, int32>> OverlappingPairs;
	TArray<double> ShapeCosts;
	TArray<double> ShapeVolumes;
	// Exposed shape samples whose normal is walkable, with their normals.
	TArray<FVector> WalkablePoints;
	TArray<FVector> WalkableNormals;
	double TotalCost = 0.0;
	double MaxVertexDistance = 0.0;
	// How far the mesh reaches out of the shape set; never below 0.
	double MaxVertexOutside = 0.0;
	double MaxSampleDistance = 0.0;
	double MaxError = 0.0;
	double MeanError = 0.0;
	// Empty on success.
	FString Error;
	bool bCancelled = false;
};

/** Measures of how well a set of collision shapes fits a triangle mesh. Stateless. */
class ZEMLOCORE_API FZMQuality
{
public:
	static FZMQualityResult Evaluate(const FZMMeshData& Mesh, const TArray<FZMShape>& Shapes, const FZMQualitySettings& Settings);

	// Volume of a shape; 0 when it cannot be prepared.
	static double ShapeVolume(const FZMShape& Shape);

	// Deterministic surface samples of a shape; both outputs empty when it cannot be prepared.
	static void SampleSurface(const FZMShape& Shape, int32 Count, TArray<FVector>& OutPoints, TArray<FVector>* OutNormals);

	// Largest |signed distance to To| over From's surface samples; the largest finite double when either cannot be prepared.
	static double OneWaySurfaceError(const FZMShape& From, const FZMShape& To, int32 Samples);
};
