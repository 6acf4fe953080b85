/*
 * Exercises the oriented-box fitter and the box, frame, index and vector types beneath it. Clouds
 * with known shapes go through the fitter from several start rotations, and the result must
 * contain the points and score no worse than the tight box in the start rotation. That reference
 * is worked out here on its own rather than taken from the fitter. The last two tests pin down
 * small conventions, such as corner order, inclusive limits and empty boxes, with hand-computed
 * values.
 */
#include "BoxTypes.h"
#include "CompGeom/FitOrientedBox3.h"
#include "FrameTypes.h"
#include "IndexTypes.h"
#include "MathUtil.h"
#include "OrientedBoxTypes.h"
#include "VectorTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace UE::Geometry;

namespace
{
	// The eight corners come first, so the tight box in Rotation has Half as its extents, whatever
	// the random points do. A Count below 8 still yields eight points.
	std::vector<FVector3d> RotatedBoxCloud(const FQuat& Rotation, const FVector3d& Half, const FVector3d& Centre, int32 Count, uint32 Seed)
	{
		std::mt19937 Rng(Seed);
		std::uniform_real_distribution<double> Unit(-1.0, 1.0);
		std::vector<FVector3d> Points;
		for (int32 Corner = 0; Corner < 8; ++Corner)
		{
			// Bits 0, 1 and 2 choose the sign on X, Y and Z: corner 5 is (+X, -Y, +Z).
			const FVector3d Local((Corner & 1) ? Half.X : -Half.X, (Corner & 2) ? Half.Y : -Half.Y, (Corner & 4) ? Half.Z : -Half.Z);
			Points.push_back(Rotation.RotateVector(Local) + Centre);
		}
		for (int32 Index = 8; Index < Count; ++Index)
		{
			const FVector3d Local(Unit(Rng) * Half.X, Unit(Rng) * Half.Y, Unit(Rng) * Half.Z);
			Points.push_back(Rotation.RotateVector(Local) + Centre);
		}
		return Points;
	}

	// Tight box of the points in a rotation, computed directly.
	FVector3d TightExtents(const std::vector<FVector3d>& Points, const FQuat& Rotation)
	{
		FVector3d Min = Rotation.UnrotateVector(Points[0]), Max = Min;
		for (const FVector3d& P : Points)
		{
			const FVector3d L = Rotation.UnrotateVector(P);
			Min = Min.ComponentMin(L);
			Max = Max.ComponentMax(L);
		}
		return (Max - Min) * 0.5;
	}

	double Score(const FVector3d& E, EBox3FitCriteria Method)
	{
		// Extents are half-sizes, hence the factor 8. For (2, 1, 0.5) the volume is 8 * 1 = 8 and
		// the area 8 * (2 + 0.5 + 1) = 28.
		return Method == EBox3FitCriteria::Volume ? 8.0 * E.X * E.Y * E.Z : 8.0 * (E.X * E.Y + E.Y * E.Z + E.X * E.Z);
	}

	TOrientedBox3<double> Optimize(const std::vector<FVector3d>& Points, const FQuat& Start, int32 Iterations, EBox3FitCriteria Method,
		FProgressCancel* Progress = nullptr)
	{
		// Just the rotation of this box matters as a start: even with no iterations the extents
		// are fitted to the points anew.
		const TOrientedBox3<double> Initial(TFrame3<double>(FVector3d(0, 0, 0), Start), FVector3d(1, 1, 1));
		return OptimizeOrientedBox3Points<double>(
			Initial, Iterations, int32(Points.size()), [&Points](int32 I)
			{ return Points[size_t(I)]; },
			[](int32)
			{ return true; },
			Method,
			Progress);
	}

	void ExpectContainsAll(const TOrientedBox3<double>& Box, const std::vector<FVector3d>& Points, double Tolerance)
	{
		for (const FVector3d& P : Points)
		{
			// In the box's frame the centre is the origin, so one absolute value per axis tests
			// both faces.
			const FVector3d L = Box.Frame.ToFramePoint(P);
			EXPECT_LE(std::fabs(L.X), Box.Extents.X + Tolerance);
			EXPECT_LE(std::fabs(L.Y), Box.Extents.Y + Tolerance);
			EXPECT_LE(std::fabs(L.Z), Box.Extents.Z + Tolerance);
		}
	}
}

TEST(OrientedBoxOptimizer, ContainsPointsAndNeverWorsens)
{
	struct FCase
	{
		const char* Name;
		std::vector<FVector3d> Points;
	};
	std::vector<FCase> Cases;
	Cases.push_back({"skewed box", RotatedBoxCloud(FQuat(FVector3d(1, 2, 3).GetSafeNormal(), 0.9), FVector3d(3, 1, 0.2), FVector3d(5, -2, 1), 200, 1)});
	Cases.push_back({"flat sheet", RotatedBoxCloud(FQuat(FVector3d(0, 1, 1).GetSafeNormal(), 0.4), FVector3d(2, 1, 0), FVector3d(0, 0, 0), 100, 2)});
	{
		std::mt19937 Rng(3);
		std::normal_distribution<double> N(0.0, 1.0);
		std::vector<FVector3d> Blob;
		for (int32 I = 0; I < 300; ++I)
		{
			// Z adds two independent draws, so its deviation is about 1.12, the root of 0.25 + 1,
			// against 4 on X.
			Blob.emplace_back(N(Rng) * 4.0, N(Rng), N(Rng) * 0.5 + N(Rng));
		}
		Cases.push_back({"gaussian blob", Blob});
	}
	const FQuat Starts[] = {FQuat::Identity, FQuat(FVector3d(0, 0, 1), 0.3), FQuat(FVector3d(1, -1, 0.5).GetSafeNormal(), 2.0)};
	const EBox3FitCriteria Methods[] = {EBox3FitCriteria::Volume, EBox3FitCriteria::SurfaceArea};
	for (const FCase& Case : Cases)
	{
		for (const FQuat& Start : Starts)
		{
			for (const EBox3FitCriteria Method : Methods)
			{
				SCOPED_TRACE(Case.Name);
				const TOrientedBox3<double> Box = Optimize(Case.Points, Start, 36, Method);
				ExpectContainsAll(Box, Case.Points, 1e-9);
				EXPECT_TRUE(Box.Frame.Rotation.IsNormalized());
				const double Initial = Score(TightExtents(Case.Points, Start), Method);
				const double Result = Method == EBox3FitCriteria::Volume ? Box.Volume() : Box.SurfaceArea();
				// The slack is relative and covers rounding, since the two scores are computed by
				// different code and may be equal.
				EXPECT_LE(Result, Initial * (1.0 + 1e-12));
			}
		}
	}
}

TEST(OrientedBoxOptimizer, FindsBoxTurnedAboutOneAxis)
{
	// Turned 35 degrees about Z: the first turn about the local Z axis lands on the box's own frame.
	const FVector3d Half(4.0, 1.5, 0.75);
	const std::vector<FVector3d> Points = RotatedBoxCloud(FQuat(FVector3d(0, 0, 1), FMath::DegreesToRadians(35.0)), Half, FVector3d(1, 2, 3), 60, 4);
	const TOrientedBox3<double> Box = Optimize(Points, FQuat::Identity, 36, EBox3FitCriteria::Volume);
	// The true box has a volume of 8 * 4 * 1.5 * 0.75 = 36. Its corners are in the cloud, so a
	// containing box turned the same way cannot be smaller.
	EXPECT_NEAR(Box.Volume(), 8.0 * Half.X * Half.Y * Half.Z, 1e-9);
	EXPECT_NEAR(Box.Center().X, 1.0, 1e-9);
	EXPECT_NEAR(Box.Center().Y, 2.0, 1e-9);
	EXPECT_NEAR(Box.Center().Z, 3.0, 1e-9);
	const double Before = 8.0 * TightExtents(Points, FQuat::Identity).X * TightExtents(Points, FQuat::Identity).Y * TightExtents(Points, FQuat::Identity).Z;
	// The axis-aligned start measures about 87.4, so this shows a real gain and not a start that
	// was already tight.
	EXPECT_LT(Box.Volume(), 0.8 * Before);
	ExpectContainsAll(Box, Points, 1e-9);
}

TEST(OrientedBoxOptimizer, IterationBudgetCancelFilterAndEmptyInput)
{
	const std::vector<FVector3d> Points = RotatedBoxCloud(FQuat(FVector3d(0, 0, 1), 0.6), FVector3d(3, 1, 1), FVector3d(0, 0, 0), 40, 5);
	const FQuat Start(FVector3d(0, 1, 0), 0.2);

	// No iterations: the tight box in the start rotation.
	const TOrientedBox3<double> Tight = Optimize(Points, Start, 0, EBox3FitCriteria::Volume);
	EXPECT_TRUE(Tight.Frame.Rotation.Equals(Start, 1e-15));
	const FVector3d Expected = TightExtents(Points, Start);
	EXPECT_NEAR(Tight.Extents.X, Expected.X, 1e-12);
	EXPECT_NEAR(Tight.Extents.Y, Expected.Y, 1e-12);
	EXPECT_NEAR(Tight.Extents.Z, Expected.Z, 1e-12);

	// A cancelled progress object stops before the first turn.
	FProgressCancel Cancel;
	Cancel.CancelF = []()
	{ return true; };
	const TOrientedBox3<double> Cancelled = Optimize(Points, Start, 36, EBox3FitCriteria::Volume, &Cancel);
	EXPECT_TRUE(Cancelled.Frame.Rotation.Equals(Start, 1e-15));

	// Same input, same output, bit for bit.
	const TOrientedBox3<double> A = Optimize(Points, Start, 36, EBox3FitCriteria::Volume);
	const TOrientedBox3<double> B = Optimize(Points, Start, 36, EBox3FitCriteria::Volume);
	EXPECT_EQ(A.Frame.Rotation, B.Frame.Rotation);
	EXPECT_EQ(A.Frame.Origin, B.Frame.Origin);
	EXPECT_EQ(A.Extents, B.Extents);
	EXPECT_LE(A.Volume(), Tight.Volume());

	// Filtered-out points do not shape the box.
	std::vector<FVector3d> WithOutlier = Points;
	WithOutlier.push_back(FVector3d(100, 100, 100));
	const int32 Outlier = int32(WithOutlier.size()) - 1;
	// The filter alone keeps the outlier out; were it counted, the box would have to reach (100,
	// 100, 100) from a cloud that lies within 3.4 of the origin.
	const TOrientedBox3<double> Filtered = OptimizeOrientedBox3Points<double>(
		TOrientedBox3<double>(), 36, int32(WithOutlier.size()),
		[&](int32 I)
		{ return WithOutlier[size_t(I)]; },
		[&](int32 I)
		{ return I != Outlier; });
	EXPECT_FALSE(Filtered.Contains(WithOutlier.back()));
	ExpectContainsAll(Filtered, Points, 1e-9);

	// Nothing to fit: the initial box comes back.
	const TOrientedBox3<double> Initial(FVector3d(1, 2, 3), FVector3d(4, 5, 6));
	const TOrientedBox3<double> Same = OptimizeOrientedBox3Points<double>(
		Initial, 36, 0, [](int32)
		{ return FVector3d(0, 0, 0); },
		[](int32)
		{ return true; });
	// With a count of zero the extents stay at (4, 5, 6) instead of collapsing to nothing.
	EXPECT_EQ(Same.Frame.Origin, Initial.Frame.Origin);
	EXPECT_EQ(Same.Extents, Initial.Extents);
}

TEST(OrientedBoxTypes, VolumeCornersContainment)
{
	// A quarter turn about Z sends local X to world Y and local Y to world -X, so the box below
	// covers X from 0 to 2 and Y from -2 to 2.
	const TFrame3<double> Frame(FVector3d(1, 0, 0), FQuat(FVector3d(0, 0, 1), UE_DOUBLE_HALF_PI));
	TOrientedBox3<double> Box(Frame, FVector3d(2, 1, 0.5));
	EXPECT_DOUBLE_EQ(Box.Volume(), 8.0);
	EXPECT_DOUBLE_EQ(Box.SurfaceArea(), 8.0 * (2.0 + 0.5 + 1.0));
	EXPECT_EQ(TOrientedBox3<double>(FVector3d(0, 0, 0), FVector3d(1, -1, 1)).Volume(), 0.0); // negative extents count as zero
	// Local X maps to world Y.
	EXPECT_TRUE(Box.AxisX().Equals(FVector3d(0, 1, 0), 1e-15));
	EXPECT_TRUE(Box.Contains(FVector3d(1, 1.9, 0)));
	// Without the turn this point would be inside, 1.9 along X against 2. Turned, it is 1.9 along
	// local Y against 1.
	EXPECT_FALSE(Box.Contains(FVector3d(2.9, 0, 0)));
	EXPECT_TRUE(Box.GetCorner(0).Equals(Frame.FromFramePoint(FVector3d(-2, -1, -0.5)), 1e-15));
	// Corner 6 has all three coordinates at their maximum, unlike the cloud helper, where that is
	// corner 7.
	EXPECT_TRUE(Box.GetCorner(6).Equals(Frame.FromFramePoint(FVector3d(2, 1, 0.5)), 1e-15));
	EXPECT_TRUE(Frame.ToFramePoint(Frame.FromFramePoint(FVector3d(0.3, -2, 7))).Equals(FVector3d(0.3, -2, 7), 1e-14));
	EXPECT_NEAR(Box.DistanceSquared(FVector3d(1, 3, 0)), 1.0, 1e-14);

	Box.Contain(FVector3d(1, 4, 0)); // 4 along local X from the centre
	// The range along local X grows from [-2, 2] to [-2, 4], so the half-size becomes 3 and the
	// centre moves by one unit.
	EXPECT_NEAR(Box.Extents.X, 3.0, 1e-14);
	EXPECT_TRUE(Box.Contains(FVector3d(1, 4, 0)));
	EXPECT_TRUE(Box.Contains(FVector3d(1, -2, 0)));

	const FAxisAlignedBox3d Local(FVector3d(0, 0, 0), FVector3d(2, 2, 2));
	const TOrientedBox3<double> FromLocal(Local, Frame);
	// The local centre (1, 1, 1) turns to (-1, 1, 1), and the frame origin adds (1, 0, 0).
	EXPECT_TRUE(FromLocal.Center().Equals(FVector3d(0, 1, 1), 1e-15));
}

TEST(GeometryBasics, AxisAlignedBoxIndexTypesAndMathUtil)
{
	FAxisAlignedBox3d Box = FAxisAlignedBox3d::Empty();
	EXPECT_TRUE(Box.IsEmpty());
	EXPECT_EQ(Box.MaxDim(), 0.0);
	Box.Contain(FVector3d(1, 2, 3));
	EXPECT_FALSE(Box.IsEmpty());
	EXPECT_EQ(Box.Min, FVector3d(1, 2, 3));
	EXPECT_EQ(Box.Max, FVector3d(1, 2, 3));
	Box.Contain(FVector3d(-1, 5, 3));
	// The box now spans (-1, 2, 3) to (1, 5, 3): flat in Z, yet not empty.
	EXPECT_EQ(Box.Diagonal(), FVector3d(2, 3, 0));
	EXPECT_EQ(Box.MaxDim(), 3.0);
	EXPECT_EQ(Box.MinDim(), 0.0);
	EXPECT_EQ(Box.Center(), FVector3d(0, 3.5, 3));
	EXPECT_EQ(Box.Extents(), FVector3d(1, 1.5, 0));
	EXPECT_TRUE(Box.Contains(FVector3d(1, 5, 3)));
	EXPECT_FALSE(Box.Contains(FVector3d(1, 5, 3.0001)));
	// Flat and touching boxes still intersect.
	EXPECT_TRUE(Box.Intersects(FAxisAlignedBox3d(FVector3d(1, 5, 3), FVector3d(2, 6, 4))));
	EXPECT_FALSE(Box.Intersects(FAxisAlignedBox3d(FVector3d(1.1, 5, 3), FVector3d(2, 6, 4))));
	EXPECT_EQ(Box.DistanceSquared(FVector3d(3, 3, 3)), 4.0);
	const FBox EngineBox = Box;
	EXPECT_TRUE(EngineBox.IsValid);
	EXPECT_EQ(EngineBox.Max, Box.Max);
	// Emptiness survives the conversion in both directions through the validity flag.
	EXPECT_FALSE(FBox(FAxisAlignedBox3d::Empty()).IsValid);
	EXPECT_TRUE(FAxisAlignedBox3d(FBox(ForceInit)).IsEmpty());
	FAxisAlignedBox3d Merged(FVector3d(0, 0, 0), FVector3d(1, 1, 1));
	Merged.Contain(FAxisAlignedBox3d(FVector3d(2, 2, 2), FVector3d(3, 3, 3)));
	EXPECT_EQ(Merged.Max, FVector3d(3, 3, 3));
	EXPECT_EQ(Merged.GetCorner(0), FVector3d(0, 0, 0));
	EXPECT_EQ(Merged.GetCorner(2), FVector3d(3, 3, 0));
	EXPECT_EQ(Merged.GetCorner(6), FVector3d(3, 3, 3));

	FIndex3i Tri(4, 5, 6);
	Tri[1] = 9;
	EXPECT_EQ(Tri, FIndex3i(4, 9, 6));
	EXPECT_EQ(Tri.IndexOf(6), 2);
	EXPECT_EQ(Tri.IndexOf(7), -1);
	// (4, 9, 6) rotated by one place is (9, 6, 4); (9, 4, 6) runs the other way round, which would
	// flip a triangle.
	EXPECT_TRUE(Tri.IsSameCycle(FIndex3i(9, 6, 4)));
	EXPECT_FALSE(Tri.IsSameCycle(FIndex3i(9, 4, 6)));
	EXPECT_EQ(FIndex3i::Invalid(), FIndex3i(-1, -1, -1));
	EXPECT_EQ(FIndex2i(3, 8).OtherElement(3), 8);
	EXPECT_EQ(GetTypeHash(FIndex3i(1, 2, 3)), GetTypeHash(FIndex3i(1, 2, 3)));

	EXPECT_EQ(TMathUtil<double>::Epsilon, 2.220446049250313e-16);
	EXPECT_EQ(TMathUtil<double>::ZeroTolerance, 1e-8);
	EXPECT_EQ(TMathUtil<float>::ZeroTolerance, 1e-6f);
	EXPECT_DOUBLE_EQ(TMathUtil<double>::Pi, UE_DOUBLE_PI);
	EXPECT_EQ(FMathd::ACos(1.0000001), 0.0); // clamped
	// Indices 1 and 2 tie at 5, and the first wins.
	EXPECT_EQ(FMathd::Max3Index(1.0, 5.0, 5.0), 1);

	EXPECT_TRUE(Normalized(FVector3d(0, 3, 4)).Equals(FVector3d(0, 0.6, 0.8), 1e-15));
	// A zero vector comes back as zero rather than as the NaN that dividing by its length would
	// give.
	EXPECT_EQ(Normalized(FVector3d(0, 0, 0)), FVector3d(0, 0, 0));
	FVector3d V(0, 0, 2);
	// Scales V in place and returns the length it had before.
	EXPECT_EQ(Normalize(V), 2.0);
	EXPECT_EQ(V, FVector3d(0, 0, 1));
	EXPECT_EQ(Distance(FVector3d(1, 1, 1), FVector3d(1, 4, 5)), 5.0);
	EXPECT_EQ(DistanceSquared(FVector3d(1, 1, 1), FVector3d(1, 4, 5)), 25.0);
	EXPECT_NEAR(AngleD(FVector3d(1, 0, 0), FVector3d(0, 1, 0)), 90.0, 1e-12);
	EXPECT_EQ(UnitCross(FVector3d(2, 0, 0), FVector3d(0, 3, 0)), FVector3d(0, 0, 1));
}
