#include "QA/ZMQuality.h"

#include "Fitting/ZMFit.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
	constexpr double Largest = 1.7976931348623157e308;

	// Closed box of half size H centred at C.
	FZMMeshData MakeCubeMesh(const FVector& H = FVector(1.0, 1.0, 1.0), const FVector& C = FVector(0.0, 0.0, 0.0))
	{
		return ZMTestMeshes::MakeBox(C - H, C + H);
	}

	using ZMPipelineTestKit::MakeBox;

	FZMShape MakeSphere(double Radius, const FVector& Centre)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Sphere;
		Shape.Radius = Radius;
		Shape.Transform.SetTranslation(Centre);
		return Shape;
	}

	FZMQualitySettings Settings(int32 Samples = 60)
	{
		FZMQualitySettings Result;
		Result.SamplesPerShape = Samples;
		Result.SlopeDegrees = 45.0;
		Result.OverlapTolerance = 1e-5;
		Result.bCheckOverlaps = false;
		Result.bMeasureMeshDistance = true;
		return Result;
	}

	TArray<TPair<int32, int32>> Pairs(const FZMQualityResult& Result)
	{
		return Result.OverlappingPairs;
	}
}

TEST(ZMQuality, BoxAroundCubeHasNoError)
{
	const FZMMeshData Cube = MakeCubeMesh();
	const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {MakeBox(FVector(2.0, 2.0, 2.0))}, Settings());
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_FALSE(Result.bCancelled);
	ASSERT_EQ(Result.VertexDistances.Num(), 8);
	for (const double Distance : Result.VertexDistances)
	{
		EXPECT_NEAR(Distance, 0.0, 1e-12);
	}
	EXPECT_LT(Result.MaxSampleDistance, 1e-12);
	EXPECT_LT(Result.MaxError, 1e-12);
	EXPECT_LT(Result.MeanError, 1e-12);
	EXPECT_EQ(Result.ShapeCosts, TArray<double>({1.0}));
	EXPECT_EQ(Result.TotalCost, 1.0);
	EXPECT_DOUBLE_EQ(Result.ShapeVolumes[0], 8.0);
	EXPECT_TRUE(Result.OverlappingPairs.IsEmpty());
	// Only the 10 samples of the +Z face are walkable: side faces are too steep, corners have no normal.
	ASSERT_EQ(Result.WalkablePoints.Num(), 10);
	ASSERT_EQ(Result.WalkableNormals.Num(), 10);
	for (int32 Index = 0; Index < 10; ++Index)
	{
		EXPECT_EQ(Result.WalkablePoints[Index].Z, 1.0);
		EXPECT_EQ(Result.WalkableNormals[Index], FVector(0.0, 0.0, 1.0));
	}
}

TEST(ZMQuality, FittedBoxAroundCubeHasNearZeroError)
{
	const FZMMeshData Cube = MakeCubeMesh(FVector(1.0, 2.0, 0.5), FVector(3.0, 1.0, -2.0));
	FZMFitSettings FitSettings;
	FitSettings.bUseAxisAlignedBox = true;
	FZMShape Box;
	FString Error;
	ASSERT_TRUE(FZMFit::FitPoints(Cube.Vertices, EZMHullType::Box, FitSettings, Box, Error)) << *Error;
	const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {Box}, Settings(200));
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_LT(Result.MaxError, 1e-6);
	EXPECT_NEAR(Result.ShapeVolumes[0], 8.0, 1e-5);
}

TEST(ZMQuality, FarShapeGivesLargeDistances)
{
	const FZMMeshData Cube = MakeCubeMesh();
	const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {MakeSphere(1.0, FVector(1000.0, 0.0, 0.0))}, Settings());
	ASSERT_TRUE(Result.Error.IsEmpty());
	// Farthest cube corners are the x = -1 ones; the farthest sphere sample is its +X pole, 1000 from the face x = 1.
	const double FarCorner = FMath::Sqrt(1001.0 * 1001.0 + 2.0) - 1.0;
	EXPECT_NEAR(Result.MaxVertexOutside, FarCorner, 1e-9);
	EXPECT_NEAR(Result.MaxVertexDistance, FarCorner, 1e-9);
	EXPECT_NEAR(Result.MaxSampleDistance, 1000.0, 1e-9);
	EXPECT_NEAR(Result.MaxError, FarCorner, 1e-9);
	EXPECT_GT(Result.MeanError, 998.0);
}

TEST(ZMQuality, MeshInsideShapeAndUnmeasuredSamples)
{
	FZMQualitySettings NoMesh = Settings();
	NoMesh.bMeasureMeshDistance = false;
	const FZMQualityResult Result = FZMQuality::Evaluate(MakeCubeMesh(), {MakeBox(FVector(4.0, 4.0, 4.0))}, NoMesh);
	ASSERT_TRUE(Result.Error.IsEmpty());
	for (const double Distance : Result.VertexDistances)
	{
		EXPECT_DOUBLE_EQ(Distance, -1.0);
	}
	EXPECT_EQ(Result.MaxVertexOutside, 0.0);
	EXPECT_DOUBLE_EQ(Result.MaxVertexDistance, 1.0);
	EXPECT_EQ(Result.MaxSampleDistance, 0.0);
	EXPECT_DOUBLE_EQ(Result.MaxError, 1.0);
	EXPECT_DOUBLE_EQ(Result.MeanError, 1.0);
}

TEST(ZMQuality, BuriedSamplesAreHidden)
{
	const FZMMeshData Cube = MakeCubeMesh();
	// A small box well inside the large one: its samples are all hidden, so none of them
	// (0.75 inside the cube) is measured or walkable.
	{
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {MakeBox(FVector(0.5, 0.5, 0.5)), MakeBox(FVector(2.0, 2.0, 2.0))}, Settings());
		ASSERT_TRUE(Result.Error.IsEmpty());
		EXPECT_LT(Result.MaxSampleDistance, 1e-12);
		ASSERT_EQ(Result.WalkablePoints.Num(), 10);
		for (const FVector& P : Result.WalkablePoints)
		{
			EXPECT_EQ(P.Z, 1.0);
		}
	}
	// Two identical boxes: the samples of each lie on the other's faces and stay exposed.
	{
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {MakeBox(FVector(2.0, 2.0, 2.0)), MakeBox(FVector(2.0, 2.0, 2.0))}, Settings());
		ASSERT_TRUE(Result.Error.IsEmpty());
		EXPECT_EQ(Result.WalkablePoints.Num(), 20);
	}
	// Without the large box, the small one is measured.
	{
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {MakeBox(FVector(0.5, 0.5, 0.5))}, Settings());
		ASSERT_TRUE(Result.Error.IsEmpty());
		EXPECT_NEAR(Result.MaxSampleDistance, 0.75, 1e-12);
	}
}

// The hidden threshold is a quarter of the nudge, which is 1e-7 of the largest full side of
// the shape's bounds, kept within 1e-7 .. 0.001. A cube of side S sits on a slab whose top
// lies Depth above the cube's top face: the cube's top sample is buried exactly when Depth
// exceeds that threshold.
TEST(ZMQuality, HiddenThresholdFollowsTheLargestSide)
{
	struct FCase
	{
		double Side;
		double Depth;
		bool bExposed;
	};
	const FCase Cases[] = {
		{4.0, 0.9e-7, true}, // threshold 0.25 * 4e-7 = 1e-7
		{4.0, 1.1e-7, false},
		{40.0, 0.9e-6, true}, // threshold 1e-6
		{40.0, 1.1e-6, false},
		{0.5, 2.0e-8, true}, // nudge clamped up to 1e-7: threshold 2.5e-8
		{0.5, 3.0e-8, false},
		{1e5, 2.4e-4, true}, // nudge clamped down to 0.001: threshold 2.5e-4
		{1e5, 2.6e-4, false},
	};
	FZMQualitySettings NoMesh = Settings(6);
	NoMesh.bMeasureMeshDistance = false;
	for (const FCase& Case : Cases)
	{
		const double S = Case.Side;
		const double Top = 0.5 * S + Case.Depth;
		const double Bottom = -5.0 * S;
		const FZMShape Slab = MakeBox(FVector(10.0 * S, 10.0 * S, Top - Bottom), FTransform(FQuat::Identity, FVector(0.0, 0.0, 0.5 * (Top + Bottom))));
		const FZMQualityResult Result = FZMQuality::Evaluate(MakeCubeMesh(), {MakeBox(FVector(S, S, S)), Slab}, NoMesh);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		int32 CubeTop = 0;
		for (const FVector& P : Result.WalkablePoints)
		{
			CubeTop += FMath::Abs(P.Z - 0.5 * S) < 0.5 * Case.Depth ? 1 : 0;
		}
		EXPECT_EQ(CubeTop, Case.bExposed ? 1 : 0) << "side " << S << ", depth " << Case.Depth;
	}
}

TEST(ZMQuality, SlopeIsClamped)
{
	const FZMMeshData Cube = MakeCubeMesh();
	auto WalkableCount = [&Cube](const FZMShape& Shape, double Slope)
	{
		FZMQualitySettings Local = Settings(200);
		Local.SlopeDegrees = Slope;
		Local.bMeasureMeshDistance = false;
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {Shape}, Local);
		EXPECT_TRUE(Result.Error.IsEmpty());
		for (const FVector& N : Result.WalkableNormals)
		{
			EXPECT_GE(N.Z, FMath::Cos(FMath::DegreesToRadians(FMath::Clamp(Slope, 0.0, 90.0))));
		}
		return Result.WalkablePoints.Num();
	};
	const FZMShape Box = MakeBox(FVector(2.0, 2.0, 2.0));
	EXPECT_EQ(WalkableCount(Box, 45.0), 33);
	EXPECT_EQ(WalkableCount(Box, -10.0), 33);
	EXPECT_EQ(WalkableCount(Box, 0.0), 33);

	const FZMShape Sphere = MakeSphere(1.0, FVector(0.0, 0.0, 0.0));
	const int32 Steep = WalkableCount(Sphere, 90.0);
	EXPECT_EQ(WalkableCount(Sphere, 500.0), Steep);
	EXPECT_GT(Steep, WalkableCount(Sphere, 45.0));
	EXPECT_GT(WalkableCount(Sphere, 45.0), WalkableCount(Sphere, -10.0));
	// Upper hemisphere: about half of the 200 spiral samples plus the +X, -X, +Y, -Y and +Z supports.
	EXPECT_GE(Steep, 100);
	EXPECT_LE(Steep, 106);
}

TEST(ZMQuality, OverlapsMatchExactAnswers)
{
	// A trivial mesh; only the pairwise overlaps are of interest.
	const FZMMeshData Cube = MakeCubeMesh();
	std::mt19937_64 Random(2024);
	std::uniform_real_distribution<double> Position(-3.0, 3.0);
	std::uniform_real_distribution<double> Size(0.2, 1.5);
	std::uniform_real_distribution<double> Angle(0.0, 2.0 * UE_DOUBLE_PI);
	const double Tolerances[] = {0.0, 1e-3, 0.25};

	struct FSolid
	{
		int32 Kind; // 0 sphere, 1 axis-aligned box, 2 rotated box
		FVector Centre;
		FVector Half;
		FQuat Rotation;
	};
	auto ExactGap = [](const FSolid& A, const FSolid& B) -> double
	{
		// Positive gap: separation distance; negative or zero: touching or overlapping.
		if (A.Kind == 0 && B.Kind == 0)
		{
			return FVector::Dist(A.Centre, B.Centre) - A.Half.X - B.Half.X;
		}
		if (A.Kind == 1 && B.Kind == 1)
		{
			const FVector Gap = ((A.Centre - B.Centre).GetAbs() - A.Half - B.Half);
			return FVector(FMath::Max(Gap.X, 0.0), FMath::Max(Gap.Y, 0.0), FMath::Max(Gap.Z, 0.0)).Size() - (Gap.GetMax() <= 0.0 ? 1.0 : 0.0);
		}
		if (A.Kind + B.Kind == 1)
		{
			const FSolid& Ball = A.Kind == 0 ? A : B;
			const FSolid& Box = A.Kind == 0 ? B : A;
			const FVector Gap = (Ball.Centre - Box.Centre).GetAbs() - Box.Half;
			return FVector(FMath::Max(Gap.X, 0.0), FMath::Max(Gap.Y, 0.0), FMath::Max(Gap.Z, 0.0)).Size() - Ball.Half.X - (Gap.GetMax() <= 0.0 ? 1.0 : 0.0);
		}
		// Two oriented boxes: separating-axis test; returns the largest normalised separation.
		FVector AxesA[3] = {A.Rotation.GetAxisX(), A.Rotation.GetAxisY(), A.Rotation.GetAxisZ()};
		FVector AxesB[3] = {B.Rotation.GetAxisX(), B.Rotation.GetAxisY(), B.Rotation.GetAxisZ()};
		TArray<FVector> Candidates;
		for (int32 I = 0; I < 3; ++I)
		{
			Candidates.Add(AxesA[I]);
			Candidates.Add(AxesB[I]);
			for (int32 J = 0; J < 3; ++J)
			{
				Candidates.Add(AxesA[I] ^ AxesB[J]);
			}
		}
		double Separation = -Largest;
		for (const FVector& Raw : Candidates)
		{
			if (Raw.SizeSquared() < 1e-12)
			{
				continue;
			}
			const FVector L = Raw.GetSafeNormal();
			double RadiusA = 0.0;
			double RadiusB = 0.0;
			for (int32 I = 0; I < 3; ++I)
			{
				RadiusA += A.Half[I] * FMath::Abs(AxesA[I] | L);
				RadiusB += B.Half[I] * FMath::Abs(AxesB[I] | L);
			}
			Separation = FMath::Max(Separation, FMath::Abs((B.Centre - A.Centre) | L) - RadiusA - RadiusB);
		}
		return Separation;
	};

	int32 Checked = 0;
	int32 Overlapping = 0;
	for (int32 Round = 0; Round < 36; ++Round)
	{
		// Kinds per round: spheres, axis-aligned boxes, rotated boxes, or spheres mixed with boxes.
		const int32 Kind = Round % 4;
		const bool bMixed = Kind == 3;
		const double Tolerance = Tolerances[(Round / 4) % 3];
		if (Kind == 2 && Tolerance > 0.0)
		{
			// Rotated boxes are compared against the separating-axis answer, which has no tolerance ball.
			continue;
		}
		TArray<FSolid> Solids;
		TArray<FZMShape> Shapes;
		for (int32 Index = 0; Index < 8; ++Index)
		{
			FSolid Solid;
			Solid.Kind = bMixed ? (Index % 2) : Kind;
			Solid.Centre = FVector(Position(Random), Position(Random), Position(Random));
			const double Radius = Size(Random);
			Solid.Half = Solid.Kind == 0 ? FVector(Radius, Radius, Radius) : FVector(Size(Random), Size(Random), Size(Random));
			Solid.Rotation = Solid.Kind == 2 ? FQuat(FVector(Position(Random), Position(Random), Position(Random)).GetSafeNormal(), Angle(Random)) : FQuat::Identity;
			Solids.Add(Solid);
			Shapes.Add(Solid.Kind == 0 ? MakeSphere(Radius, Solid.Centre) : MakeBox(Solid.Half * 2.0, FTransform(Solid.Rotation, Solid.Centre)));
		}
		FZMQualitySettings Local = Settings(6);
		Local.bCheckOverlaps = true;
		Local.bMeasureMeshDistance = false;
		Local.OverlapTolerance = Tolerance;
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, Shapes, Local);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		for (const TPair<int32, int32>& Pair : Result.OverlappingPairs)
		{
			ASSERT_LT(Pair.Key, Pair.Value);
		}
		for (int32 I = 0; I < Solids.Num(); ++I)
		{
			for (int32 J = I + 1; J < Solids.Num(); ++J)
			{
				const double Gap = ExactGap(Solids[I], Solids[J]) - Tolerance;
				if (FMath::Abs(Gap) < 1e-6)
				{
					continue; // too close to the boundary to call
				}
				const bool bFound = Result.OverlappingPairs.Contains(TPair<int32, int32>(I, J));
				EXPECT_EQ(bFound, Gap < 0.0) << "round " << Round << " pair " << I << "," << J << " gap " << Gap;
				++Checked;
				Overlapping += Gap < 0.0 ? 1 : 0;
			}
		}
	}
	EXPECT_GT(Checked, 300);
	EXPECT_GT(Overlapping, 40);
	EXPECT_LT(Overlapping, Checked - 40);
}

TEST(ZMQuality, NearlyTouchingSpheresFollowTheTolerance)
{
	const FZMMeshData Cube = MakeCubeMesh();
	const TArray<FZMShape> Shapes = {MakeSphere(1.0, FVector(0.0, 0.0, 0.0)), MakeSphere(1.0, FVector(2.0 + 1e-5, 0.0, 0.0))};
	FZMQualitySettings Local = Settings(6);
	Local.bCheckOverlaps = true;
	Local.OverlapTolerance = 1e-4;
	EXPECT_EQ(Pairs(FZMQuality::Evaluate(Cube, Shapes, Local)), (TArray<TPair<int32, int32>>({TPair<int32, int32>(0, 1)})));
	Local.OverlapTolerance = 1e-6;
	EXPECT_TRUE(FZMQuality::Evaluate(Cube, Shapes, Local).OverlappingPairs.IsEmpty());
	// Far apart on one axis only: the bounds test rejects.
	const TArray<FZMShape> Apart = {MakeSphere(1.0, FVector(0.0, 0.0, 0.0)), MakeSphere(1.0, FVector(0.0, 0.0, 50.0)), MakeSphere(1.0, FVector(0.5, 0.0, 0.0))};
	EXPECT_EQ(Pairs(FZMQuality::Evaluate(Cube, Apart, Local)), (TArray<TPair<int32, int32>>({TPair<int32, int32>(0, 2)})));
}

TEST(ZMQuality, CostsOfConvexShapesCountVertices)
{
	FZMShape Convex;
	Convex.Type = EZMHullType::Convex;
	for (int32 Index = 0; Index < 8; ++Index)
	{
		Convex.Vertices.Add(FVector((Index & 1) ? 1.0 : -1.0, (Index & 2) ? 1.0 : -1.0, (Index & 4) ? 1.0 : -1.0));
	}
	FZMShape Cylinder = Convex;
	Cylinder.Type = EZMHullType::Cylinder;
	Cylinder.Vertices.Add(FVector(0.0, 0.0, 0.0));
	const FZMQualityResult Result = FZMQuality::Evaluate(MakeCubeMesh(), {Convex, MakeSphere(0.5, FVector(0.0, 0.0, 0.0)), Cylinder}, Settings());
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.ShapeCosts, TArray<double>({2.0, 1.0, 2.125}));
	EXPECT_EQ(Result.TotalCost, 5.125);
	ASSERT_EQ(Result.ShapeVolumes.Num(), 3);
	EXPECT_NEAR(Result.ShapeVolumes[0], 8.0, 1e-12);
	EXPECT_NEAR(Result.ShapeVolumes[1], 4.0 / 3.0 * UE_DOUBLE_PI * 0.125, 1e-12);
	EXPECT_LT(Result.MaxError, 1e-9);
}

TEST(ZMQuality, ErrorsAndCancellation)
{
	const FZMMeshData Cube = MakeCubeMesh();
	const TArray<FZMShape> Box = {MakeBox(FVector(2.0, 2.0, 2.0))};
	const FString BadRequest = TEXT("QA requires collision shapes and valid sampling settings.");

	EXPECT_EQ(FZMQuality::Evaluate(FZMMeshData(), Box, Settings()).Error, FString(TEXT("Mesh has no vertices or triangles.")));
	EXPECT_EQ(FZMQuality::Evaluate(Cube, {}, Settings()).Error, BadRequest);
	{
		FZMQualitySettings Bad = Settings();
		Bad.SamplesPerShape = 0;
		EXPECT_EQ(FZMQuality::Evaluate(Cube, Box, Bad).Error, BadRequest);
		Bad = Settings();
		Bad.SlopeDegrees = std::numeric_limits<double>::infinity();
		EXPECT_EQ(FZMQuality::Evaluate(Cube, Box, Bad).Error, BadRequest);
		Bad = Settings();
		Bad.OverlapTolerance = -1e-9;
		EXPECT_EQ(FZMQuality::Evaluate(Cube, Box, Bad).Error, BadRequest);
		Bad.OverlapTolerance = std::numeric_limits<double>::quiet_NaN();
		EXPECT_EQ(FZMQuality::Evaluate(Cube, Box, Bad).Error, BadRequest);
	}
	{
		// The second shape cannot be prepared: nothing is measured for it or after it.
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, {Box[0], MakeSphere(0.0, FVector(0.0, 0.0, 0.0)), Box[0]}, Settings());
		EXPECT_EQ(Result.Error, FString(TEXT("Unsupported or degenerate collision shape.")));
		EXPECT_EQ(Result.ShapeVolumes.Num(), 1);
		EXPECT_TRUE(Result.VertexDistances.IsEmpty());
		EXPECT_FALSE(Result.bCancelled);
	}

	// Cancel at the n-th poll. Polls: start, each shape, each vertex, then each sample.
	struct FCase
	{
		int32 CancelAt;
		int32 Volumes;
		int32 Distances;
	};
	const FCase Cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {5, 1, 2}, {12, 1, 8}};
	for (const FCase& Case : Cases)
	{
		int32 Polls = 0;
		FZMQualitySettings Cancelling = Settings();
		Cancelling.ShouldCancel = [&Polls, &Case]()
		{ return ++Polls >= Case.CancelAt; };
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, Box, Cancelling);
		EXPECT_TRUE(Result.bCancelled) << Case.CancelAt;
		EXPECT_EQ(Result.Error, FString(TEXT("Cancelled")));
		EXPECT_EQ(Polls, Case.CancelAt);
		EXPECT_EQ(Result.ShapeVolumes.Num(), Case.Volumes);
		EXPECT_EQ(Result.VertexDistances.Num(), Case.Distances);
		EXPECT_EQ(Result.MaxError, 0.0);
		EXPECT_EQ(Result.MeanError, 0.0);
	}
	{
		int32 Polls = 0;
		FZMQualitySettings Counting = Settings();
		Counting.ShouldCancel = [&Polls]()
		{ ++Polls; return false; };
		const FZMQualityResult Result = FZMQuality::Evaluate(Cube, Box, Counting);
		EXPECT_TRUE(Result.Error.IsEmpty());
		EXPECT_FALSE(Result.bCancelled);
		// Start, one shape, eight vertices, one shape pass and its 68 samples.
		EXPECT_EQ(Polls, 1 + 1 + 8 + 1 + 68);
	}
}

TEST(ZMQuality, SingleShapeOperations)
{
	const FZMShape Small = MakeBox(FVector(2.0, 2.0, 2.0));
	const FZMShape Large = MakeBox(FVector(2.2, 2.2, 2.2));
	const FZMShape Broken = MakeSphere(-1.0, FVector(0.0, 0.0, 0.0));

	// Small onto large: every face sample and every corner is 0.1 from the large box.
	EXPECT_NEAR(FZMQuality::OneWaySurfaceError(Small, Large, 60), 0.1, 1e-12);
	// Large onto small: the corners are farthest, 0.1 on each axis.
	EXPECT_NEAR(FZMQuality::OneWaySurfaceError(Large, Small, 60), FMath::Sqrt(0.03), 1e-12);
	EXPECT_EQ(FZMQuality::OneWaySurfaceError(Small, Large, 0), 0.0);
	EXPECT_EQ(FZMQuality::OneWaySurfaceError(Small, Broken, 60), Largest);
	EXPECT_EQ(FZMQuality::OneWaySurfaceError(Broken, Small, 60), Largest);

	EXPECT_NEAR(FZMQuality::ShapeVolume(Large), 2.2 * 2.2 * 2.2, 1e-12);
	EXPECT_EQ(FZMQuality::ShapeVolume(Broken), 0.0);

	TArray<FVector> Points = {FVector(1.0, 2.0, 3.0)};
	TArray<FVector> Normals = {FVector(1.0, 2.0, 3.0)};
	FZMQuality::SampleSurface(Broken, 10, Points, &Normals);
	EXPECT_TRUE(Points.IsEmpty());
	EXPECT_TRUE(Normals.IsEmpty());
	FZMQuality::SampleSurface(Small, 12, Points, &Normals);
	EXPECT_EQ(Points.Num(), 12 + 8);
	EXPECT_EQ(Normals.Num(), 12 + 8);
}
