/*
 * Fixes the numeric behaviour of the scalar helpers, vectors, integer types and boxes, much of it
 * exactly rather than within a tolerance. Where doubles are compared with EXPECT_EQ, a formula
 * that is equal on paper but rounds differently can fail. The normalisation checks place inputs on
 * both sides of a single-precision threshold widened to double. The box test grows one box step by
 * step, so its later expectations depend on the earlier additions.
 */
#include "Math/UnrealMathUtility.h"
#include "Math/NumericLimits.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"
#include "Math/Vector4.h"
#include "Math/IntPoint.h"
#include "Math/IntVector.h"
#include "Math/Box.h"
#include "Math/Box2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
	// 0.0 and -0.0 compare equal, so the sign bit has to be read as well.
	bool IsNegativeZero(double V) { return V == 0.0 && std::signbit(V); }
	bool IsPositiveZero(double V) { return V == 0.0 && !std::signbit(V); }
}

// The engine compares in a fixed operand order, which decides NaN and signed-zero results.
TEST(MathUtility, MinMaxFollowEngineOperandOrder)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	// The results follow A >= B ? A : B for Max and A <= B ? A : B for Min. A comparison with NaN
	// is false, so the second operand comes back: 1 in the first call, NaN in the next.
	EXPECT_EQ(FMath::Max(NaN, 1.0), 1.0);
	EXPECT_TRUE(std::isnan(FMath::Max(1.0, NaN)));
	EXPECT_EQ(FMath::Min(NaN, 1.0), 1.0);
	EXPECT_TRUE(std::isnan(FMath::Min(1.0, NaN)));

	// The two zeros compare equal, so the first operand is returned with its sign.
	EXPECT_TRUE(IsPositiveZero(FMath::Max(0.0, -0.0)));
	EXPECT_TRUE(IsNegativeZero(FMath::Max(-0.0, 0.0)));
	EXPECT_TRUE(IsPositiveZero(FMath::Min(0.0, -0.0)));
	EXPECT_TRUE(IsNegativeZero(FMath::Min(-0.0, 0.0)));

	EXPECT_EQ(FMath::Max(3, 7), 7);
	EXPECT_EQ(FMath::Min(3, 7), 3);
	EXPECT_EQ(FMath::Max3(1.0, 5.0, 2.0), 5.0);
	EXPECT_EQ(FMath::Min3(4.0, 5.0, 2.0), 2.0);
	EXPECT_EQ(FMath::Max(2, 2.5), 2.5); // mixed types use the common type
}

TEST(MathUtility, ClampRoundingAndConstants)
{
	EXPECT_EQ(FMath::Clamp(5, 0, 3), 3);
	EXPECT_EQ(FMath::Clamp(-1.0, 0.0, 1.0), 0.0);
	EXPECT_EQ(FMath::Clamp(0.25, 0.0, 1.0), 0.25);
	// Half-way values round up.
	EXPECT_EQ(FMath::RoundToInt(2.5), 3);
	// Up means toward positive infinity, as in floor(x + 0.5); std::round would give -3.
	EXPECT_EQ(FMath::RoundToInt(-2.5), -2);
	// Floor goes down for negative values too, whereas a cast to int would give 0.
	EXPECT_EQ(FMath::FloorToInt(-0.5), -1);
	EXPECT_EQ(FMath::CeilToInt(0.1), 1);
	EXPECT_EQ(FMath::Sign(-3.0), -1.0);
	EXPECT_EQ(FMath::Sign(0.0), 0.0);
	EXPECT_DOUBLE_EQ(FMath::DegreesToRadians(180.0), UE_DOUBLE_PI);
	EXPECT_DOUBLE_EQ(FMath::RadiansToDegrees(UE_DOUBLE_PI / 2.0), 90.0);
	// The default tolerance lies between the two differences, 1e-9 and 1e-7.
	EXPECT_TRUE(FMath::IsNearlyEqual(1.0, 1.0 + 1e-9));
	EXPECT_FALSE(FMath::IsNearlyEqual(1.0, 1.0 + 1e-7));
	// The plain constants are single precision, as in the engine.
	EXPECT_EQ(double(UE_SMALL_NUMBER), 9.99999993922529e-9);
	EXPECT_EQ(double(UE_KINDA_SMALL_NUMBER), double(1.e-4f));
	EXPECT_EQ(TNumericLimits<int32>::Max(), 2147483647);
	EXPECT_EQ(TNumericLimits<double>::Lowest(), -std::numeric_limits<double>::max());
	// A zero divisor yields 0 here, where std::fmod would return NaN.
	EXPECT_EQ(FMath::Fmod(7.0, 0.0), 0.0);
	EXPECT_DOUBLE_EQ(FMath::Fmod(7.5, 2.0), 1.5);
}

TEST(MathVector, SafeNormalRule)
{
	// Squared length exactly 1: returned as is.
	const FVector Unit(0.0, 1.0, 0.0);
	EXPECT_EQ(Unit.GetSafeNormal(), Unit);

	// The threshold is the single-precision 1e-8: a squared length between it and
	// the double 1e-8 is still normalised; below it the result is zero.
	const FVector JustAbove(9.99999998e-5, 0.0, 0.0);
	ASSERT_LT(JustAbove.SizeSquared(), 1e-8);
	// The square is about 9.99999996e-9, which fits between the single-precision threshold of
	// about 9.99999994e-9 and 1e-8.
	ASSERT_GE(JustAbove.SizeSquared(), double(UE_SMALL_NUMBER));
	EXPECT_EQ(JustAbove.GetSafeNormal(), FVector(1.0, 0.0, 0.0));
	const FVector JustBelow(9.9999999e-5, 0.0, 0.0);
	// This square is about 9.9999998e-9, just under the threshold.
	ASSERT_LT(JustBelow.SizeSquared(), double(UE_SMALL_NUMBER));
	EXPECT_EQ(JustBelow.GetSafeNormal(), FVector::ZeroVector);
	EXPECT_EQ(FVector::ZeroVector.GetSafeNormal(), FVector::ZeroVector);

	// Otherwise each component is divided by the length (not multiplied by a reciprocal).
	const FVector Cases[] = {FVector(3.0, 4.0, 12.0), FVector(-0.1, 0.7, 0.3), FVector(1e10, -3e9, 7.0), FVector(0.3, 0.3, 0.3)};
	for (const FVector& V : Cases)
	{
		const double Len = std::sqrt(V.X * V.X + V.Y * V.Y + V.Z * V.Z);
		const FVector N = V.GetSafeNormal();
		// Exact on purpose: multiplying by 1 / Len would round twice and could differ in the last
		// bit.
		EXPECT_EQ(N.X, V.X / Len);
		EXPECT_EQ(N.Y, V.Y / Len);
		EXPECT_EQ(N.Z, V.Z / Len);
	}
	EXPECT_EQ(FVector(3.0, 4.0, 12.0).GetSafeNormal(), FVector(3.0 / 13.0, 4.0 / 13.0, 12.0 / 13.0));

	FVector ToNormalize(0.0, 0.0, 1e-5);
	// The squared length of 1e-10 is below the threshold. Normalize then returns false and leaves
	// the vector as it was, whereas GetSafeNormal returns zero.
	EXPECT_FALSE(ToNormalize.Normalize());
	EXPECT_EQ(ToNormalize, FVector(0.0, 0.0, 1e-5));
	EXPECT_EQ(FVector2D(3.0, 4.0).GetSafeNormal(), FVector2D(0.6, 0.8));
	EXPECT_EQ(FVector2D(1e-5, 0.0).GetSafeNormal(), FVector2D::ZeroVector);
}

TEST(MathVector, ArithmeticDotCrossAndHelpers)
{
	const FVector A(1.0, 2.0, 3.0);
	const FVector B(-4.0, 5.0, 0.5);
	// The bar is the dot product: -4 + 10 + 1.5 = 7.5.
	EXPECT_EQ(A | B, 1.0 * -4.0 + 2.0 * 5.0 + 3.0 * 0.5);
	EXPECT_EQ(FVector::DotProduct(A, B), A | B);
	// Right-handed cross product: X ^ Y = Z.
	EXPECT_EQ(FVector::XAxisVector ^ FVector::YAxisVector, FVector::ZAxisVector);
	EXPECT_EQ(FVector::YAxisVector ^ FVector::ZAxisVector, FVector::XAxisVector);
	const FVector C = A ^ B;
	EXPECT_NEAR(C | A, 0.0, 1e-12);
	EXPECT_NEAR(C | B, 0.0, 1e-12);
	EXPECT_EQ(FVector::CrossProduct(A, B), C);
	EXPECT_EQ(A + B, FVector(-3.0, 7.0, 3.5));
	EXPECT_EQ(A - B, FVector(5.0, -3.0, 2.5));
	EXPECT_EQ(A * 2.0, FVector(2.0, 4.0, 6.0));
	EXPECT_EQ(2.0 * A, A * 2.0);
	// Multiplying two vectors works per component and is not a dot product.
	EXPECT_EQ(A * B, FVector(-4.0, 10.0, 1.5));
	EXPECT_EQ(A / 2.0, FVector(0.5, 1.0, 1.5));
	EXPECT_EQ(-A, FVector(-1.0, -2.0, -3.0));
	EXPECT_EQ(A[0], 1.0);
	EXPECT_EQ(A[2], 3.0);
	EXPECT_EQ(A.SizeSquared(), 14.0);
	EXPECT_EQ(FVector(3.0, 4.0, 0.0).Size(), 5.0);
	// Z is ignored, so the 12 does not count.
	EXPECT_EQ(FVector(3.0, 4.0, 12.0).Size2D(), 5.0);
	EXPECT_EQ(FVector::Dist(FVector(1, 1, 1), FVector(4, 5, 1)), 5.0);
	EXPECT_EQ(FVector::DistSquared(FVector(1, 1, 1), FVector(4, 5, 1)), 25.0);
	EXPECT_EQ(A.ComponentMin(B), FVector(-4.0, 2.0, 0.5));
	EXPECT_EQ(A.ComponentMax(B), FVector(1.0, 5.0, 3.0));
	EXPECT_EQ(B.GetAbs(), FVector(4.0, 5.0, 0.5));
	EXPECT_EQ(B.GetMax(), 5.0);
	EXPECT_EQ(B.GetMin(), -4.0);
	EXPECT_EQ(B.GetAbsMax(), 5.0);
	EXPECT_TRUE(FVector(1e-5, 0, 0).IsNearlyZero());
	EXPECT_FALSE(FVector(1e-3, 0, 0).IsNearlyZero());
	EXPECT_TRUE(FVector::ZeroVector.IsZero());
	// The one-argument constructor fills all three components, so each differs by 5e-5, within the
	// default tolerance.
	EXPECT_TRUE(A.Equals(A + FVector(5e-5)));
	EXPECT_TRUE(FVector(std::numeric_limits<double>::quiet_NaN(), 0, 0).ContainsNaN());
	// Infinity is reported as well, so the check really means not finite.
	EXPECT_TRUE(FVector(std::numeric_limits<double>::infinity(), 0, 0).ContainsNaN());
	EXPECT_FALSE(A.ContainsNaN());

	const FVector3f F(1.5f, 2.5f, -3.0f);
	// These values are exact in single precision, so the round trip loses nothing.
	const FVector D(F);
	EXPECT_EQ(D, FVector(1.5, 2.5, -3.0));
	EXPECT_EQ(FVector3f(D), F);
	EXPECT_EQ(FVector::UpVector, FVector(0, 0, 1));
	EXPECT_EQ(FVector::ForwardVector, FVector(1, 0, 0));
	EXPECT_EQ(FVector::RightVector, FVector(0, 1, 0));

	// Equal vectors hash alike, including signed zeros.
	EXPECT_EQ(GetTypeHash(FVector(0.0, 1.0, 2.0)), GetTypeHash(FVector(-0.0, 1.0, 2.0)));
	// The same components in another order; a hash that merely added them up would collide.
	EXPECT_NE(GetTypeHash(FVector(0.0, 1.0, 2.0)), GetTypeHash(FVector(0.0, 2.0, 1.0)));
}

TEST(MathVector, TwoAndFourComponentAndIntegerTypes)
{
	const FVector2D A(1.0, 2.0);
	const FVector2D B(3.0, -1.0);
	EXPECT_EQ(A | B, 1.0);
	// In two dimensions the cross product is a single number, here -1 - 6 = -7.
	EXPECT_EQ(A ^ B, 1.0 * -1.0 - 2.0 * 3.0);
	EXPECT_EQ(A + B, FVector2D(4.0, 1.0));
	EXPECT_EQ(A * 2.0, FVector2D(2.0, 4.0));
	EXPECT_TRUE(FVector2D(1.0, 0.0).GetRotated(90.0).Equals(FVector2D(0.0, 1.0), 1e-12));
	EXPECT_EQ(FVector(A, 5.0), FVector(1.0, 2.0, 5.0));
	EXPECT_EQ(FVector2D(FVector(7.0, 8.0, 9.0)), FVector2D(7.0, 8.0));

	const FVector4 V4(FVector(1.0, 2.0, 3.0), 4.0);
	EXPECT_EQ(V4.W, 4.0);
	// 1 + 4 + 9 + 16 = 30; Dot3 leaves out W and gives 14.
	EXPECT_EQ(Dot4(V4, V4), 30.0);
	EXPECT_EQ(Dot3(V4, V4), 14.0);
	EXPECT_EQ(FVector(V4), FVector(1.0, 2.0, 3.0));

	FIntVector IV(1, 2, 3);
	IV[1] = 7;
	EXPECT_EQ(IV, FIntVector(1, 7, 3));
	EXPECT_EQ(IV + FIntVector(1, 1, 1), FIntVector(2, 8, 4));
	EXPECT_EQ(IV.GetMax(), 7);
	const FIntPoint P(640, 480);
	EXPECT_EQ(P * 2, FIntPoint(1280, 960));
	EXPECT_EQ(P.X, 640);
	EXPECT_EQ(FIntPoint::ZeroValue, FIntPoint(0, 0));
	EXPECT_EQ(FVector2D(P), FVector2D(640.0, 480.0));
}

TEST(MathBox, AccumulationAndContainment)
{
	// Starts out invalid, so the first point sets both corners. Merging it with zeroed corners
	// would wrongly take in the origin.
	FBox Box(ForceInit);
	EXPECT_FALSE(Box.IsValid);
	Box += FVector(1.0, 2.0, 3.0);
	EXPECT_TRUE(Box.IsValid);
	EXPECT_EQ(Box.Min, FVector(1.0, 2.0, 3.0));
	EXPECT_EQ(Box.Max, FVector(1.0, 2.0, 3.0));
	// Each component is handled by itself: Min takes -1 and 0 from the new point and keeps its 2,
	// while Max takes only the 4.
	Box += FVector(-1.0, 4.0, 0.0);
	EXPECT_EQ(Box.Min, FVector(-1.0, 2.0, 0.0));
	EXPECT_EQ(Box.Max, FVector(1.0, 4.0, 3.0));
	EXPECT_EQ(Box.GetCenter(), FVector(0.0, 3.0, 1.5));
	// The extent is half the size, so (2, 2, 3) gives (1, 1, 1.5).
	EXPECT_EQ(Box.GetExtent(), FVector(1.0, 1.0, 1.5));
	EXPECT_EQ(Box.GetSize(), FVector(2.0, 2.0, 3.0));
	EXPECT_EQ(Box.GetVolume(), 12.0);

	// IsInside is strict, IsInsideOrOn closed.
	EXPECT_TRUE(Box.IsInside(FVector(0.0, 3.0, 1.0)));
	EXPECT_FALSE(Box.IsInside(FVector(1.0, 3.0, 1.0)));
	EXPECT_TRUE(Box.IsInsideOrOn(FVector(1.0, 3.0, 1.0)));
	EXPECT_FALSE(Box.IsInsideOrOn(FVector(1.0001, 3.0, 1.0)));

	const FBox Other(FVector(1.0, 4.0, 3.0), FVector(5.0, 5.0, 5.0));
	EXPECT_TRUE(Other.IsValid);
	EXPECT_TRUE(Box.Intersect(Other)); // touching counts
	// The shift moves the other box's lowest X from 1.0 to 1.1, past this box's 1.0, and a gap on
	// one axis is enough to separate them.
	EXPECT_FALSE(Box.Intersect(Other.ShiftBy(FVector(0.1, 0.0, 0.0))));
	FBox Sum = Box;
	Sum += Other;
	EXPECT_EQ(Sum.Min, FVector(-1.0, 2.0, 0.0));
	EXPECT_EQ(Sum.Max, FVector(5.0, 5.0, 5.0));
	FBox Empty(ForceInit);
	Empty += Box;
	// The invalid box takes over the corners as they are. Had its own been merged in as zeros,
	// Min.Y would be 0, not 2.
	EXPECT_EQ(Empty, Box);
	EXPECT_EQ(Box.ExpandBy(1.0).Min, FVector(-2.0, 1.0, -1.0));
	// The arguments are centre and half size, so Max is (1 + 2, 1 + 3, 1 + 4).
	EXPECT_EQ(FBox::BuildAABB(FVector(1, 1, 1), FVector(2, 3, 4)).Max, FVector(3, 4, 5));

	const FVector Points[] = {FVector(0, 0, 0), FVector(2, -1, 3), FVector(1, 5, -2)};
	const FBox FromPoints(Points, 3);
	EXPECT_EQ(FromPoints.Min, FVector(0, -1, -2));
	EXPECT_EQ(FromPoints.Max, FVector(2, 5, 3));
	// The count decides, not the array: with no points the box stays invalid.
	EXPECT_FALSE(FBox(Points, 0).IsValid);

	FBox2D Rect(ForceInit);
	EXPECT_FALSE(Rect.bIsValid);
	Rect += FVector2D(1.0, 1.0);
	Rect += FVector2D(3.0, 2.0);
	EXPECT_TRUE(Rect.bIsValid);
	EXPECT_EQ(Rect.GetArea(), 2.0);
	EXPECT_TRUE(Rect.IsInside(FVector2D(2.0, 1.5)));
	// X = 3 lies on the edge, which the strict test excludes and the closed one accepts.
	EXPECT_FALSE(Rect.IsInside(FVector2D(3.0, 1.5)));
	EXPECT_TRUE(Rect.IsInsideOrOn(FVector2D(3.0, 1.5)));
	EXPECT_EQ(FBox2D(FVector2D(0, 0), FVector2D(4, 2)).GetCenter(), FVector2D(2, 1));
}
