/*
 * Pins down the conventions of quaternions, rotators, matrices, transforms and planes: handedness,
 * order of composition, row vectors and degenerate input. Many checks reach one result by two
 * routes, such as a product against two successive calls, and compare them within a tolerance.
 * Rotators are also held against a matrix computed here from sines and cosines, so an error shared
 * by the engine's own paths would still show. A quaternion product applies its right operand
 * first, while matrix and transform products apply the left one first.
 */
#include "Math/Vector.h"
#include "Math/Rotator.h"
#include "Math/Quat.h"
#include "Math/Matrix.h"
#include "Math/RotationMatrix.h"
#include "Math/Transform.h"
#include "Math/Plane.h"
#include "Math/Box.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
	// Suits values of order one, where a double rounds at about 1e-16. Checks that chain several
	// operations pass a wider tolerance.
	constexpr double Tol = 1e-12;

	::testing::AssertionResult Near(const FVector& A, const FVector& B, double Tolerance = Tol)
	{
		if (A.Equals(B, Tolerance))
		{
			return ::testing::AssertionSuccess();
		}
		// Both vectors go into the message, since a plain bool would only report that the check
		// was false.
		return ::testing::AssertionFailure() << "(" << A.X << ", " << A.Y << ", " << A.Z << ") vs (" << B.X << ", " << B.Y << ", " << B.Z << ")";
	}

	// The engine's closed-form rotator matrix (rows are the rotated X, Y, Z axes),
	// written out independently of the quaternion path.
	FMatrix ReferenceRotatorMatrix(const FRotator& R)
	{
		// Angles arrive in degrees. With yaw 90 and the others 0, row 0 becomes (0, 1, 0) and row
		// 1 becomes (-1, 0, 0), so X turns to Y and Y to -X.
		const double P = FMath::DegreesToRadians(R.Pitch), Y = FMath::DegreesToRadians(R.Yaw), Ro = FMath::DegreesToRadians(R.Roll);
		const double SP = std::sin(P), CP = std::cos(P), SY = std::sin(Y), CY = std::cos(Y), SR = std::sin(Ro), CR = std::cos(Ro);
		// Supplies the fourth row and column; only the upper 3x3 part is written below.
		FMatrix M = FMatrix::Identity;
		M.M[0][0] = CP * CY;
		M.M[0][1] = CP * SY;
		M.M[0][2] = SP;
		M.M[1][0] = SR * SP * CY - CR * SY;
		M.M[1][1] = SR * SP * SY + CR * CY;
		M.M[1][2] = -SR * CP;
		M.M[2][0] = -(CR * SP * CY + SR * SY);
		M.M[2][1] = CY * SR - CR * SP * SY;
		M.M[2][2] = CR * CP;
		return M;
	}
}

TEST(MathQuat, RotationIsRightHandedAboutTheAxis)
{
	struct FCase
	{
		FVector Axis, From, To;
	};
	// A quarter turn about one axis takes the second of the other two to the third in the cycle X,
	// Y, Z. The last case flips the axis, which reverses the turn.
	const FCase Cases[] = {
		{FVector(0, 0, 1), FVector(1, 0, 0), FVector(0, 1, 0)},
		{FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)},
		{FVector(0, 1, 0), FVector(0, 0, 1), FVector(1, 0, 0)},
		{FVector(0, 0, -1), FVector(1, 0, 0), FVector(0, -1, 0)},
	};
	for (const FCase& C : Cases)
	{
		const FQuat Q(C.Axis, UE_DOUBLE_HALF_PI);
		EXPECT_TRUE(Near(Q.RotateVector(C.From), C.To));
		EXPECT_TRUE(Near(Q * C.From, C.To));
		EXPECT_TRUE(Near(Q.UnrotateVector(C.To), C.From));
		EXPECT_TRUE(Near(Q.Inverse().RotateVector(C.To), C.From));
	}
	// A * B rotates by B first.
	const FQuat A(FVector(0, 0, 1), UE_DOUBLE_HALF_PI);
	const FQuat B(FVector(1, 0, 0), UE_DOUBLE_HALF_PI);
	// The components differ, so a wrong order shows. B first gives (0.3, -1.1, -0.7), then A gives
	// (1.1, 0.3, -0.7); the other way round would end at (0.7, -1.1, 0.3).
	const FVector V(0.3, -0.7, 1.1);
	EXPECT_TRUE(Near((A * B).RotateVector(V), A.RotateVector(B.RotateVector(V))));
	EXPECT_TRUE(FQuat::Identity.RotateVector(V) == V);
	EXPECT_TRUE(Near(A.GetAxisX(), FVector(0, 1, 0)));
	EXPECT_TRUE(Near(A.GetAxisY(), FVector(-1, 0, 0)));
	EXPECT_TRUE(Near(A.GetAxisZ(), FVector(0, 0, 1)));
	EXPECT_NEAR(A.AngularDistance(FQuat::Identity), UE_DOUBLE_HALF_PI, 1e-12);
	EXPECT_NEAR(A.GetAngle(), UE_DOUBLE_HALF_PI, 1e-12);
	EXPECT_TRUE(Near(A.GetRotationAxis(), FVector(0, 0, 1)));
	// Q and -Q are the same rotation.
	EXPECT_TRUE(A.Equals(-A));
	EXPECT_FALSE(A.Equals(B));
}

TEST(MathQuat, MatrixRoundTripAndFindBetween)
{
	// Several angles are at or near a half turn, where the quaternion's W is close to zero.
	// Converting back from a matrix there cannot rely on dividing by W.
	const FQuat Qs[] = {FQuat(FVector(1, 2, 3).GetSafeNormal(), 0.7), FQuat(FVector(0, 1, 0), 3.0), FQuat(FVector(-1, 0, 1).GetSafeNormal(), -2.9),
		FQuat(FVector(0, 0, 1), UE_DOUBLE_PI), FQuat::Identity};
	const FVector V(0.25, -1.5, 2.0);
	for (const FQuat& Q : Qs)
	{
		const FMatrix M = Q.ToMatrix();
		// Rows are the rotated axes; transforming a point is p * M.
		EXPECT_TRUE(Near(M.GetScaledAxis(EAxis::X), Q.GetAxisX()));
		EXPECT_TRUE(Near(M.GetScaledAxis(EAxis::Z), Q.GetAxisZ()));
		EXPECT_TRUE(Near(M.TransformVector(V), Q.RotateVector(V)));
		// A matrix cannot tell Q from -Q, so this relies on Equals accepting either sign.
		EXPECT_TRUE(FQuat(M).Equals(Q, 1e-12));
		EXPECT_TRUE(M.ToQuat().Equals(Q, 1e-12));
		// A determinant of 1 means neither scale nor mirroring crept in.
		EXPECT_NEAR(M.Determinant(), 1.0, 1e-12);
	}

	const FVector From = FVector(1, 1, 0).GetSafeNormal();
	const FVector To = FVector(0, -1, 2).GetSafeNormal();
	EXPECT_TRUE(Near(FQuat::FindBetweenNormals(From, To).RotateVector(From), To));
	// Here the lengths are 3 and 0.5, and only the directions may matter.
	EXPECT_TRUE(Near(FQuat::FindBetweenVectors(From * 3.0, To * 0.5).RotateVector(From), To));
	// Opposite vectors still give a half turn.
	EXPECT_TRUE(Near(FQuat::FindBetweenNormals(From, -From).RotateVector(From), -From));
}

// FRotator takes pitch, yaw and roll in that order, so the single 90 moves between the slots in
// the first three checks.
TEST(MathRotator, MatchesEngineAxesAndRoundTrips)
{
	// Yaw turns X toward Y, pitch lifts X toward Z, roll turns Y toward -Z.
	EXPECT_TRUE(Near(FRotator(0, 90, 0).RotateVector(FVector(1, 0, 0)), FVector(0, 1, 0)));
	EXPECT_TRUE(Near(FRotator(90, 0, 0).RotateVector(FVector(1, 0, 0)), FVector(0, 0, 1)));
	EXPECT_TRUE(Near(FRotator(0, 0, 90).RotateVector(FVector(0, 1, 0)), FVector(0, 0, -1)));
	EXPECT_TRUE(Near(FRotator(30, 45, 0).Vector(), FRotator(30, 45, 0).Quaternion().GetAxisX()));

	const FRotator Rotators[] = {FRotator(10, 20, 30), FRotator(-45, 170, -80), FRotator(89, -30, 12), FRotator(0, 0, 0)};
	for (const FRotator& R : Rotators)
	{
		const FMatrix Ref = ReferenceRotatorMatrix(R);
		const FMatrix FromQuat = R.Quaternion().ToMatrix();
		EXPECT_TRUE(FromQuat.Equals(Ref, 1e-12));
		EXPECT_TRUE(FRotationMatrix(R).Equals(Ref, 1e-12));
		// At pitch 90 yaw and roll turn about the same axis. The case with pitch 89 comes close to
		// that, where recovered angles lose precision, hence the wider 1e-9.
		EXPECT_TRUE(R.Quaternion().Rotator().Equals(R, 1e-9));
		EXPECT_TRUE(FQuat(R).Equals(R.Quaternion()));
	}
	// The two functions differ in range: 270 - 360 = -90 lies within a half turn either way, while
	// -90 + 360 = 270 lies within one positive turn.
	EXPECT_EQ(FRotator::NormalizeAxis(270.0), -90.0);
	EXPECT_EQ(FRotator::ClampAxis(-90.0), 270.0);
	EXPECT_EQ(FVector(0, 5, 0).Rotation().Yaw, 90.0);
}

TEST(MathMatrix, RowVectorConventionAndInverse)
{
	// Perpendicular axes of lengths 2, 1 and 3, so the determinant is 6 and the scale vector (2,
	// 1, 3).
	const FVector XAxis(0, 2, 0), YAxis(-1, 0, 0), ZAxis(0, 0, 3), Origin(10, 20, 30);
	const FMatrix M(XAxis, YAxis, ZAxis, Origin);
	// p * M: the point's coordinates weight the rows, then the origin row is added.
	const FVector P(1, 2, 3);
	// For (1, 2, 3) the weighted rows add up to (-2, 2, 9), and the origin makes it (8, 22, 39).
	// TransformVector leaves the origin out.
	EXPECT_EQ(M.TransformPosition(P), XAxis * 1.0 + YAxis * 2.0 + ZAxis * 3.0 + Origin);
	EXPECT_EQ(M.TransformVector(P), XAxis * 1.0 + YAxis * 2.0 + ZAxis * 3.0);
	EXPECT_EQ(M.TransformPosition(FVector(1, 0, 0)), XAxis + Origin);
	EXPECT_EQ(M.GetOrigin(), Origin);
	EXPECT_EQ(M.GetScaledAxis(EAxis::Y), YAxis);
	// A column takes the same component from each axis row, here the X values 0, -1 and 0.
	EXPECT_EQ(M.GetColumn(0), FVector(0, -1, 0));
	EXPECT_EQ(M.TransformFVector4(FVector4(P, 1.0)).X, M.TransformPosition(P).X);
	EXPECT_EQ(M.GetTransposed().M[3][0], M.M[0][3]);

	// A * B applies A first.
	const FMatrix N = FQuat(FVector(0, 0, 1), 0.5).ToMatrix().ConcatTranslation(FVector(-1, 4, 2));
	EXPECT_TRUE(Near((M * N).TransformPosition(P), N.TransformPosition(M.TransformPosition(P)), 1e-10));

	EXPECT_NEAR(M.Determinant(), 6.0, 1e-12);
	const FMatrix Inv = M.Inverse();
	EXPECT_TRUE((M * Inv).Equals(FMatrix::Identity, 1e-12));
	EXPECT_TRUE(Near(M.InverseTransformPosition(M.TransformPosition(P)), P, 1e-12));
	// A singular matrix inverts to the identity.
	const FMatrix Singular(FVector(1, 0, 0), FVector(2, 0, 0), FVector(0, 0, 1), FVector(0, 0, 0));
	// The second row is twice the first, so the determinant is 0.
	EXPECT_EQ(Singular.Inverse(), FMatrix::Identity);
	EXPECT_TRUE(Near(M.GetScaleVector(), FVector(2, 1, 3)));
}

TEST(MathTransform, CompositionAppliesLeftOperandFirst)
{
	const FTransform A(FQuat(FVector(1, 2, 3).GetSafeNormal(), 0.8), FVector(5, -2, 1), FVector(2, 2, 2));
	const FTransform B(FQuat(FVector(0, 0, 1), -1.1), FVector(-3, 7, 4), FVector(0.5, 0.5, 0.5));
	// Its scale differs per axis, so it appears only as the left operand. Applied after a rotation
	// such a scale would shear, which a rotation, translation and scale cannot hold.
	const FTransform C(FQuat(FVector(0, 1, 0), 0.3), FVector(1, 1, 1), FVector(1.0, 2.0, 3.0));
	const FVector Points[] = {FVector(0, 0, 0), FVector(1, -2, 3), FVector(-10, 4, 0.5)};
	for (const FVector& P : Points)
	{
		EXPECT_TRUE(Near((A * B).TransformPosition(P), B.TransformPosition(A.TransformPosition(P)), 1e-10));
		EXPECT_TRUE(Near((C * A).TransformPosition(P), A.TransformPosition(C.TransformPosition(P)), 1e-10));
		// Matrices agree with the transform.
		EXPECT_TRUE(Near(A.ToMatrixWithScale().TransformPosition(P), A.TransformPosition(P), 1e-10));
		EXPECT_TRUE(Near((A * B).ToMatrixWithScale().TransformPosition(P), (A.ToMatrixWithScale() * B.ToMatrixWithScale()).TransformPosition(P), 1e-10));
		EXPECT_TRUE(Near(A.InverseTransformPosition(A.TransformPosition(P)), P, 1e-10));
		EXPECT_TRUE(Near(C.InverseTransformPosition(C.TransformPosition(P)), P, 1e-10));
		EXPECT_TRUE(Near(A.Inverse().TransformPosition(A.TransformPosition(P)), P, 1e-10));
		EXPECT_TRUE(Near(A.TransformPositionNoScale(P), A.GetRotation().RotateVector(P) + A.GetTranslation()));
		EXPECT_TRUE(Near(A.InverseTransformVector(A.TransformVector(P)), P, 1e-10));
	}
	// Mirroring scale composes through matrices.
	const FTransform Mirror(FQuat(FVector(0, 0, 1), 0.4), FVector(1, 2, 3), FVector(-1, 1, 1));
	for (const FVector& P : Points)
	{
		EXPECT_TRUE(Near((Mirror * A).TransformPosition(P), A.TransformPosition(Mirror.TransformPosition(P)), 1e-9));
	}
	EXPECT_TRUE(FTransform::Identity.Equals(FTransform()));
	const FTransform FromMatrix(A.ToMatrixWithScale());
	EXPECT_TRUE(FromMatrix.Equals(A, 1e-10));
	EXPECT_FALSE(A.ContainsNaN());
	EXPECT_TRUE(A.IsValid());
	FTransform T;
	T.SetLocation(FVector(1, 2, 3));
	T.SetScale3D(FVector(2, 2, 2));
	// Scale comes before translation: 1 * 2 plus (1, 2, 3) gives (3, 4, 5).
	EXPECT_EQ(T.TransformPosition(FVector(1, 1, 1)), FVector(3, 4, 5));
	EXPECT_EQ(T.GetTranslation(), T.GetLocation());
}

TEST(MathPlane, ThreePointPlaneAndBoxTransform)
{
	// The normal is the cross product of the edges from the first point, (1, 0, 0) and (0, 1, 0),
	// so the order of the points decides its sign. W is the plane's distance along the normal, and
	// PlaneDot subtracts it: 5 - 2 = 3.
	const FPlane Plane(FVector(0, 0, 2), FVector(1, 0, 2), FVector(0, 1, 2));
	EXPECT_EQ(Plane.GetNormal(), FVector(0, 0, 1));
	EXPECT_EQ(Plane.W, 2.0);
	EXPECT_EQ(Plane.PlaneDot(FVector(5, 5, 5)), 3.0);

	const FBox Box(FVector(-1, -1, -1), FVector(1, 1, 1));
	// The result is the axis-aligned box around the turned corners. At 45 degrees a corner at (1,
	// 1) lands at distance sqrt(2) on an axis, while Z keeps its range.
	const FBox Moved = Box.TransformBy(FTransform(FQuat(FVector(0, 0, 1), UE_DOUBLE_PI / 4.0), FVector(10, 0, 0)));
	EXPECT_TRUE(Near(Moved.Min, FVector(10 - UE_DOUBLE_SQRT_2, -UE_DOUBLE_SQRT_2, -1), 1e-12));
	EXPECT_TRUE(Near(Moved.Max, FVector(10 + UE_DOUBLE_SQRT_2, UE_DOUBLE_SQRT_2, 1), 1e-12));
}

TEST(MathRotationMatrix, FramesFromAxesUseTheSinglePrecisionPoleThreshold)
{
	// X along a tilted direction, Z a hint: X exact, Z as close to the hint as orthogonality allows.
	const FVector X = FVector(1, 1, 0).GetSafeNormal();
	const FMatrix M = FRotationMatrix::MakeFromXZ(X, FVector(0, 0.2, 1));
	EXPECT_TRUE(Near(M.GetScaledAxis(EAxis::X), X));
	EXPECT_NEAR(M.GetScaledAxis(EAxis::X) | M.GetScaledAxis(EAxis::Z), 0.0, 1e-15);
	EXPECT_NEAR(M.Determinant(), 1.0, 1e-12);
	// The hint without its part along X is (-0.1, 0.1, 1) with length sqrt(1.02), so Z.z is about
	// 0.99.
	EXPECT_GT(M.GetScaledAxis(EAxis::Z).Z, 0.9);
	const FMatrix XY = FRotationMatrix::MakeFromXY(X, FVector(-1, 1, 0.3));
	EXPECT_TRUE(Near(XY.GetScaledAxis(EAxis::X), X));
	EXPECT_NEAR(XY.Determinant(), 1.0, 1e-12);

	// A degenerate hint is replaced by world Z unless |X.z| reaches 1 - 1e-4 computed in
	// single precision (0.9998999834...): 0.99989999 is past it, so world X is used.
	const double Z = 0.99989999;
	// The X part, about 0.0141, makes the length 1, as the frame's first axis needs.
	const FVector NearPole(std::sqrt(1.0 - Z * Z), 0.0, Z);
	const FMatrix Pole = FRotationMatrix::MakeFromXZ(NearPole, NearPole);
	// Y is the replacement hint crossed with X, so its sign tells which one was used: world X
	// gives (0, -1, 0), world Z would give (0, 1, 0).
	EXPECT_TRUE(Near(Pole.GetScaledAxis(EAxis::Y), FVector(0, -1, 0), 1e-9));
}

TEST(MathRotator, WholeTurnsAreRemovedBeforeConversion)
{
	// 370 - 360 = 10, -725 + 720 = -5, and 1080 is three whole turns.
	EXPECT_TRUE(FRotator(370, -725, 1080).Quaternion().Equals(FRotator(10, -5, 0).Quaternion(), 1e-12));
	EXPECT_TRUE(FRotator(-350, 0, 0).Quaternion().Equals(FRotator(10, 0, 0).Quaternion(), 1e-12));
}
