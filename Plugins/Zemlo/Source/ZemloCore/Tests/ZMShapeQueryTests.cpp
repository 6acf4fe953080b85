/*
 * Tests FZMShapeQuery, which Build prepares from one FZMShape and which then answers distance,
 * containment, support, bounds, volume and surface sampling questions. Expected values come from
 * closed forms, hand-sized shapes and pinned sample positions. Build must come first: after a
 * failed Build the query is invalid and gives fixed neutral answers, even if it was valid before.
 * Most tests place shapes with the shared Placed() transform, so an answer given in the shape's
 * own frame instead of the world frame fails. The helpers take box sizes in two ways: MakeBox
 * wants full sides, BoxCorners wants half sides.
 */
#include "QA/ZMShapeQuery.h"
#include "ZMPipelineTestKit.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
	// The largest finite double. SignedDistance gives it when there is no usable answer, for an
	// invalid query or a non-finite point, so such a point reads as far outside.
	constexpr double Largest = 1.7976931348623157e308;

	using ZMPipelineTestKit::MakeBox;

	FZMShape MakeSphere(double Radius, const FTransform& Transform = FTransform::Identity)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Sphere;
		Shape.Radius = Radius;
		Shape.Transform = Transform;
		return Shape;
	}

	// Length is the distance between the two cap centres, not the full height. Radius 0.75 and
	// length 2 reach from -1.75 to 1.75 along local Z.
	FZMShape MakeCapsule(double Radius, double Length, const FTransform& Transform = FTransform::Identity)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Capsule;
		Shape.Radius = Radius;
		Shape.Length = Length;
		Shape.Transform = Transform;
		return Shape;
	}

	// The type can be set to Cylinder, which is also described by its vertices and goes through
	// the same convex checks.
	FZMShape MakeConvex(const TArray<FVector>& Vertices, const FTransform& Transform = FTransform::Identity, EZMHullType Type = EZMHullType::Convex)
	{
		FZMShape Shape;
		Shape.Type = Type;
		Shape.Vertices = Vertices;
		Shape.Transform = Transform;
		return Shape;
	}

	// Bits 0, 1 and 2 of the index pick the sign of X, Y and Z, so X changes fastest. The box
	// samples further down list their corners with Z fastest.
	TArray<FVector> BoxCorners(const FVector& Half)
	{
		TArray<FVector> Corners;
		for (int32 Index = 0; Index < 8; ++Index)
		{
			Corners.Add(FVector((Index & 1) ? Half.X : -Half.X, (Index & 2) ? Half.Y : -Half.Y, (Index & 4) ? Half.Z : -Half.Z));
		}
		return Corners;
	}

	// Three edges of length 3, 2 and 1 meet at right angles in the origin, so the volume is 3*2*1
	// / 6 = 1.
	TArray<FVector> Tetrahedron()
	{
		return {FVector(0.0, 0.0, 0.0), FVector(3.0, 0.0, 0.0), FVector(0.0, 2.0, 0.0), FVector(0.0, 0.0, 1.0)};
	}

	// Rotation and translation without scale keep distances, so a distance worked out in local
	// coordinates also holds for the transformed point.
	const FTransform& Placed()
	{
		static const FTransform Transform(FQuat(FVector(1.0, 2.0, 0.5).GetSafeNormal(), 0.7), FVector(3.0, -2.0, 5.0));
		return Transform;
	}

	void ExpectVectorNear(const FVector& Actual, const FVector& Expected, double Tolerance)
	{
		EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
		EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
		EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance);
	}

	// Uses EXPECT because GoogleTest's fatal ASSERT macros need a function that returns void.
	// After a failure the caller therefore goes on with an invalid query.
	FZMShapeQuery BuildOrFail(const FZMShape& Shape)
	{
		FZMShapeQuery Query;
		FString Error;
		EXPECT_TRUE(Query.Build(Shape, Error)) << *Error;
		EXPECT_TRUE(Error.IsEmpty());
		return Query;
	}

	double SegmentDistance(const FVector& P, const FVector& S, const FVector& E)
	{
		const FVector SE = E - S;
		const double LengthSquared = SE.SizeSquared();
		// T is the position of the nearest point along the segment, clamped to its ends. For P =
		// (0,0,3) and a segment from z = -1 to z = 1 it is 8/4 = 2, clamped to 1, so the distance
		// is 2. A segment of zero length uses S and avoids dividing by zero.
		const double T = LengthSquared > 0.0 ? FMath::Clamp(((P - S) | SE) / LengthSquared, 0.0, 1.0) : 0.0;
		return FVector::Dist(P, S + SE * T);
	}

	// Exact signed distance of an axis-aligned box of half size H at the origin.
	double BoxDistance(const FVector& L, const FVector& H)
	{
		// Signed distance to the face pair on each axis. For L = (2,0,0) and H = (1,2,0.5) it is
		// (1,-2,-0.5), which gives a distance of 1.
		const FVector Q = L.GetAbs() - H;
		if (Q.X <= 0.0 && Q.Y <= 0.0 && Q.Z <= 0.0)
		{
			// Inside, the nearest face is the one with the least negative value. The centre of a
			// box with half size (1,2,0.5) gives -0.5.
			return FMath::Max3(Q.X, Q.Y, Q.Z);
		}
		// Outside, only the axes that stick out count. Keeping the negative ones would add length
		// for directions in which the point is already within the box.
		return FVector(FMath::Max(Q.X, 0.0), FMath::Max(Q.Y, 0.0), FMath::Max(Q.Z, 0.0)).Size();
	}
}

TEST(ZMShapeQuery, SignedDistanceMatchesClosedForms)
{
	// Every shape is placed by the same rotation and translation; points are drawn in
	// the shape's own frame and compared with the frame-free closed form.
	const FVector Half(1.0, 2.0, 0.5);
	struct FCase
	{
		const char* Name;
		FZMShape Shape;
		TFunction<double(const FVector&)> Exact;
	};
	const FCase Cases[] = {
		{"box", MakeBox(Half * 2.0, Placed()), [Half](const FVector& L)
			{ return BoxDistance(L, Half); }},
		{"sphere", MakeSphere(1.5, Placed()), [](const FVector& L)
			{ return L.Size() - 1.5; }},
		{"capsule", MakeCapsule(0.75, 2.0, Placed()),
			[](const FVector& L)
			{ return SegmentDistance(L, FVector(0.0, 0.0, -1.0), FVector(0.0, 0.0, 1.0)) - 0.75; }},
		{"convex box", MakeConvex(BoxCorners(Half), Placed()), [Half](const FVector& L)
			{ return BoxDistance(L, Half); }},
		{"cylinder-typed prism", MakeConvex(BoxCorners(Half), Placed(), EZMHullType::Cylinder),
			[Half](const FVector& L)
			{ return BoxDistance(L, Half); }},
	};
	// A fixed seed makes repeated runs of one build draw the same points, so a failing index can
	// be reproduced.
	std::mt19937_64 Random(3);
	std::uniform_real_distribution<double> Offset(-3.0, 3.0);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FZMShapeQuery Query = BuildOrFail(Case.Shape);
		int32 Inside = 0;
		for (int32 Index = 0; Index < 300; ++Index)
		{
			// Every other point is drawn closer in, so each shape sees plenty of inside points.
			const FVector Local = FVector(Offset(Random), Offset(Random), Offset(Random)) * ((Index % 2) ? 1.0 : 0.4);
			// The query works in world space, while the closed form takes the local point.
			const FVector World = Placed().TransformPosition(Local);
			const double Expected = Case.Exact(Local);
			const double Actual = Query.SignedDistance(World);
			ASSERT_NEAR(Actual, Expected, 1e-9) << Index;
			Inside += Actual < 0.0 ? 1 : 0;
		}
		// Guards the test itself: without enough inside points the negative branch of
		// SignedDistance would hardly be compared.
		EXPECT_GT(Inside, 20);
	}

	// Points on the surface give zero.
	const FZMShapeQuery Box = BuildOrFail(MakeBox(Half * 2.0, Placed()));
	EXPECT_NEAR(Box.SignedDistance(Placed().TransformPosition(FVector(1.0, 0.3, -0.2))), 0.0, 1e-12);
	const FZMShapeQuery Sphere = BuildOrFail(MakeSphere(1.5, Placed()));
	EXPECT_NEAR(Sphere.SignedDistance(Placed().TransformPosition(FVector(0.0, 1.5, 0.0))), 0.0, 1e-12);
	const FZMShapeQuery Capsule = BuildOrFail(MakeCapsule(0.75, 2.0, Placed()));
	// Height 0.4 lies within the segment's -1 to 1, so this point is on the round side. The next
	// one is on the tip, at 1 + 0.75.
	EXPECT_NEAR(Capsule.SignedDistance(Placed().TransformPosition(FVector(0.75, 0.0, 0.4))), 0.0, 1e-12);
	EXPECT_NEAR(Capsule.SignedDistance(Placed().TransformPosition(FVector(0.0, 0.0, 1.75))), 0.0, 1e-12);
	const FZMShapeQuery Tetra = BuildOrFail(MakeConvex(Tetrahedron()));
	EXPECT_EQ(Tetra.SignedDistance(FVector(1.0, 0.5, 0.0)), 0.0);
	// The nearest point is the corner at the origin, so the distance is that of (-1,-1,-1) from
	// zero, the square root of 3. A test against face planes alone would give only 1.
	EXPECT_NEAR(Tetra.SignedDistance(FVector(-1.0, -1.0, -1.0)), FMath::Sqrt(3.0), 1e-12);
	// The three axis-aligned faces are each 0.1 away and the slanted one is farther, so the depth
	// is 0.1.
	EXPECT_NEAR(Tetra.SignedDistance(FVector(0.1, 0.1, 0.1)), -0.1, 1e-12);
}

TEST(ZMShapeQuery, BuildFailuresReportOneMessage)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const FString BadTransform = TEXT("Invalid collision shape transform.");
	const FString ZeroScale = TEXT("Collision shape scale cannot be zero.");
	const FString NonFinite = TEXT("Convex contains a non-finite coordinate.");
	const FString NeedsFinite = TEXT("Convex surface requires finite non-coplanar vertices.");
	const FString NeedsSolid = TEXT("Convex surface requires non-coplanar vertices.");
	const FString Degenerate = TEXT("Unsupported or degenerate collision shape.");

	FZMShape Unnormalised = MakeSphere(1.0);
	// The squared length is 1.44, too far from 1 to count as a rotation.
	Unnormalised.Transform.SetRotation(FQuat(0.0, 0.0, 0.0, 1.2));
	FZMShape NaNTranslation = MakeSphere(1.0);
	NaNTranslation.Transform.SetTranslation(FVector(0.0, NaN, 0.0));
	FZMShape NaNScale = MakeBox(FVector(1.0, 1.0, 1.0));
	NaNScale.Transform.SetScale3D(FVector(1.0, 1.0, NaN));
	FZMShape Flat = MakeBox(FVector(1.0, 1.0, 1.0));
	Flat.Transform.SetScale3D(FVector(1.0, 0.0, 1.0));
	FZMShape Request = MakeBox(FVector(1.0, 1.0, 1.0));
	// The box sides stay valid, so only the type can cause the refusal.
	Request.Type = EZMHullType::AutoDecompose;

	TArray<FVector> NaNVertex = BoxCorners(FVector(1.0, 1.0, 1.0));
	// Spoils one coordinate of an otherwise valid cube.
	NaNVertex[3].Y = NaN;
	TArray<FVector> Triangle = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0)};
	Triangle.Append(Triangle);
	Triangle.Append(Triangle);
	// Five different points that all have z = 0, so it is the flatness and not the number of
	// points that is refused.
	const TArray<FVector> Square = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(1.0, 1.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.5, 0.5, 0.0)};
	// Each coordinate is finite, but the X extent is 2e308, beyond the largest double of about
	// 1.8e308.
	const TArray<FVector> Huge = {FVector(-1e308, 0.0, 0.0), FVector(1e308, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.0, 0.0, 1.0)};

	struct FCase
	{
		const char* Name;
		FZMShape Shape;
		FString Message;
	};
	// Convex failures split by cause: a NaN coordinate gets its own message, a point set with no
	// extent or an overflowing one gets NeedsFinite, and a set that spans at most a plane gets
	// NeedsSolid.
	const FCase Cases[] = {
		{"unnormalised rotation", Unnormalised, BadTransform},
		{"NaN translation", NaNTranslation, BadTransform},
		{"NaN scale", NaNScale, BadTransform},
		{"zero scale", Flat, ZeroScale},
		{"zero box side", MakeBox(FVector(1.0, 0.0, 1.0)), Degenerate},
		{"infinite box side", MakeBox(FVector(1.0, std::numeric_limits<double>::infinity(), 1.0)), Degenerate},
		{"zero radius", MakeSphere(0.0), Degenerate},
		{"NaN radius", MakeSphere(NaN), Degenerate},
		{"negative capsule length", MakeCapsule(1.0, -0.5), Degenerate},
		{"zero capsule radius", MakeCapsule(0.0, 1.0), Degenerate},
		{"decomposition request", Request, Degenerate},
		{"non-finite vertex", MakeConvex(NaNVertex), NonFinite},
		{"no vertices", MakeConvex({}), NeedsFinite},
		{"one repeated vertex", MakeConvex({FVector(1.0, 2.0, 3.0), FVector(1.0, 2.0, 3.0), FVector(1.0, 2.0, 3.0), FVector(1.0, 2.0, 3.0)}), NeedsFinite},
		{"box overflows", MakeConvex(Huge), NeedsFinite},
		{"three distinct vertices", MakeConvex(Triangle), NeedsSolid},
		{"coplanar vertices", MakeConvex(Square, FTransform::Identity, EZMHullType::Cylinder), NeedsSolid},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FZMShapeQuery Query;
		FString Error = TEXT("stale");
		// A previously valid query is invalidated by the failed rebuild.
		ASSERT_TRUE(Query.Build(MakeSphere(1.0), Error));
		EXPECT_FALSE(Query.Build(Case.Shape, Error));
		// The valid build just before leaves the error empty, so this text can only come from the
		// failed one.
		EXPECT_TRUE(Error.Equals(Case.Message, ESearchCase::CaseSensitive)) << *Error;
		EXPECT_FALSE(Query.IsValid());
		EXPECT_TRUE(Query.GetPoints().IsEmpty());
		EXPECT_EQ(Query.SignedDistance(FVector(0.0, 0.0, 0.0)), Largest);
		// Even a margin of 10 around the old sphere's centre must not match, which shows that
		// nothing of the earlier shape survives.
		EXPECT_FALSE(Query.IsWithin(FVector(0.0, 0.0, 0.0), 10.0));
		EXPECT_EQ(Query.Volume(), 0.0);
		EXPECT_FALSE(Query.GetBounds().IsValid);
		// Both arrays start with an entry, because sampling an invalid query must empty them and
		// not simply return.
		TArray<FVector> Points = {FVector(1.0, 1.0, 1.0)};
		TArray<FVector> Normals = {FVector(1.0, 1.0, 1.0)};
		Query.SampleSurface(10, Points, &Normals);
		EXPECT_TRUE(Points.IsEmpty());
		EXPECT_TRUE(Normals.IsEmpty());
	}
}

TEST(ZMShapeQuery, ScaleIsFoldedIntoSizes)
{
	// Uneven and mirrored on Z. Sizes must take absolute factors, while convex vertices must go
	// through the signed ones.
	const FTransform Scaled(FQuat::Identity, FVector(1.0, 2.0, 3.0), FVector(2.0, 1.0, -3.0));
	const FZMShapeQuery Box = BuildOrFail(MakeBox(FVector(1.0, 1.0, 1.0), Scaled));
	EXPECT_EQ(Box.GetShape().Dimensions, FVector(2.0, 1.0, 3.0));
	EXPECT_EQ(Box.GetShape().Transform.GetScale3D(), FVector(1.0, 1.0, 1.0));
	EXPECT_EQ(Box.GetShape().Transform.GetTranslation(), FVector(1.0, 2.0, 3.0));
	EXPECT_DOUBLE_EQ(Box.Volume(), 6.0);
	const FZMShapeQuery Sphere = BuildOrFail(MakeSphere(1.0, Scaled));
	// The largest absolute factor wins, here the 3 from Z.
	EXPECT_EQ(Sphere.GetShape().Radius, 3.0);
	const FZMShapeQuery Capsule = BuildOrFail(MakeCapsule(0.5, 2.0, Scaled));
	// The length takes Z's absolute factor, 2 * 3 = 6. The radius takes the largest factor of the
	// three axes, 0.5 * 3 = 1.5, and not just the larger of X and Y, which would give 1.
	EXPECT_EQ(Capsule.GetShape().Length, 6.0);
	EXPECT_EQ(Capsule.GetShape().Radius, 1.5);

	// Mirrored convex: vertices pass through the signed scale, faces still point outward.
	const FZMShapeQuery Tetra = BuildOrFail(MakeConvex(Tetrahedron(), Scaled));
	// GetShape keeps a convex's vertices as they were given; the transformed ones are in
	// GetPoints.
	EXPECT_EQ(Tetra.GetShape().Vertices, Tetrahedron());
	ASSERT_EQ(Tetra.GetPoints().Num(), 4);
	// The local corner (0,0,1) is scaled to z = -3 and moved by 3, so it ends at z = 0.
	EXPECT_EQ(Tetra.GetPoints()[3], FVector(1.0, 2.0, 0.0));
	EXPECT_NEAR(Tetra.Volume(), 6.0 * 1.0, 1e-12); // |det| 6 times the unit tetrahedron's volume of 1
	FVector Centroid(0.0, 0.0, 0.0);
	for (const FVector& P : Tetra.GetPoints())
	{
		Centroid += P * 0.25;
	}
	ASSERT_EQ(Tetra.GetPlanes().Num(), 4);
	for (int32 Face = 0; Face < Tetra.GetPlanes().Num(); ++Face)
	{
		const FZMShapeQuery::FFacePlane& Plane = Tetra.GetPlanes()[Face];
		EXPECT_NEAR(Plane.Normal.Size(), 1.0, 1e-12);
		// A plane holds the points where Normal | P equals W, and the inside gives smaller values.
		// The centroid must be clearly behind each face, which a flipped normal would break.
		EXPECT_LT((Plane.Normal | Centroid) - Plane.W, -0.1);
		// Triangles and planes are read with the same index, so face i must have its triangle and
		// its plane at position i in both lists.
		const UE::Geometry::FIndex3i& Tri = Tetra.GetTriangles()[Face];
		const FVector& A = Tetra.GetPoints()[Tri.A];
		// Here (B - A) ^ (C - A) follows the outward normal. That is the reverse of the winding in
		// the engine's convex elements, so triangles cannot be passed from one to the other
		// unchanged.
		const FVector Winding = (Tetra.GetPoints()[Tri.B] - A) ^ (Tetra.GetPoints()[Tri.C] - A);
		EXPECT_GT(Winding | Plane.Normal, 0.0);
		for (const FVector& P : Tetra.GetPoints())
		{
			// No vertex may lie in front of a face, which is what makes the surface convex.
			EXPECT_LE((Plane.Normal | P) - Plane.W, 1e-12);
		}
	}
	EXPECT_LT(Tetra.SignedDistance(Centroid), 0.0);
}

TEST(ZMShapeQuery, DuplicateVerticesKeepFirstOccurrence)
{
	TArray<FVector> Vertices = BoxCorners(FVector(1.0, 1.0, 1.0));
	// Copied out first, because inserting shifts the array's elements and may move its storage.
	const FVector Repeated = Vertices[5];
	const FVector FirstCorner = Vertices[0];
	Vertices.Insert(Repeated, 1);
	Vertices.Add(FirstCorner);
	Vertices.Add(FVector(-0.0, 0.0, 0.0)); // interior point, equal to the next one
	Vertices.Add(FVector(0.0, 0.0, 0.0));
	const FZMShapeQuery Query = BuildOrFail(MakeConvex(Vertices));
	TArray<FVector> Expected = BoxCorners(FVector(1.0, 1.0, 1.0));
	Expected.Insert(Repeated, 1);
	// The insertion pushed the original copy of the repeated corner from index 5 to 6. Removing it
	// leaves the early one, so the 12 input vertices come down to 9 in order of first appearance.
	Expected.RemoveAt(6);
	Expected.Add(FVector(-0.0, 0.0, 0.0));
	EXPECT_EQ(Query.GetPoints(), Expected);
	EXPECT_NEAR(Query.Volume(), 8.0, 1e-12);
	// Two triangles for each of the six faces make 12. More are allowed, since the exact
	// triangulation is not fixed here.
	EXPECT_GE(Query.GetTriangles().Num(), 12);
}

TEST(ZMShapeQuery, IsWithinUsesPlanesThenDistance)
{
	const FZMShapeQuery Cube = BuildOrFail(MakeConvex(BoxCorners(FVector(1.0, 1.0, 1.0))));
	struct FCase
	{
		FVector P;
		// The largest signed distance that still counts as within. Zero accepts the surface
		// itself, and a negative value asks for a minimum depth.
		double Margin;
		bool bExpected;
	};
	const FCase Cases[] = {
		{FVector(1.5, 0.0, 0.0), 1.0, true},  // decided by the distance
		{FVector(1.5, 0.0, 0.0), 0.5, true},  // exactly at the margin
		{FVector(1.5, 0.0, 0.0), 0.1, false}, // rejected by the plane pass
		{FVector(1.5, 1.5, 0.0), 0.6, false}, // every plane within the margin, but the corner is 0.707 away
		{FVector(1.5, 1.5, 0.0), 0.71, true},
		{FVector(0.2, -0.3, 0.9), 0.0, true},   // inside
		{FVector(0.2, -0.3, 0.9), -0.5, false}, // a negative margin asks for depth: this point is only 0.1 deep
		{FVector(0.0, 0.0, 0.0), -0.5, true},   // one unit deep
		{FVector(1.0, 0.0, 0.0), 0.0, true},    // on the surface
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Cube.IsWithin(Case.P, Case.Margin), Case.bExpected) << Case.P.X << " " << Case.P.Y << " " << Case.Margin;
	}
	// NaN must end in a refusal however large the margin is, so the plane pass may not treat a
	// failed comparison as a match.
	EXPECT_FALSE(Cube.IsWithin(FVector(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0), 100.0));
	EXPECT_EQ(Cube.SignedDistance(FVector(0.0, std::numeric_limits<double>::infinity(), 0.0)), Largest);

	const FZMShapeQuery Sphere = BuildOrFail(MakeSphere(1.0, Placed()));
	// A sphere's rotation does not matter, so the offset can be given in world axes: 1.2 is 0.2
	// outside and within 0.25, while 1.3 is 0.3 outside.
	EXPECT_TRUE(Sphere.IsWithin(Placed().GetTranslation() + FVector(0.0, 0.0, 1.2), 0.25));
	EXPECT_FALSE(Sphere.IsWithin(Placed().GetTranslation() + FVector(0.0, 0.0, 1.3), 0.25));
}

TEST(ZMShapeQuery, SupportBoundsAndVolume)
{
	const FVector Zero(0.0, 0.0, 0.0);
	const FZMShapeQuery Sphere = BuildOrFail(MakeSphere(2.0, Placed()));
	// A zero direction has no farthest point and yields the centre, not a point on the surface and
	// not NaN.
	EXPECT_EQ(Sphere.Support(Zero), Placed().GetTranslation());
	// The direction has length 3 but the result is 2 from the centre, so the direction must be
	// normalised first.
	ExpectVectorNear(Sphere.Support(FVector(0.0, 3.0, 0.0)), Placed().GetTranslation() + FVector(0.0, 2.0, 0.0), 1e-12);
	EXPECT_NEAR(Sphere.Volume(), 4.0 / 3.0 * UE_DOUBLE_PI * 8.0, 1e-9);

	const FZMShapeQuery Capsule = BuildOrFail(MakeCapsule(0.5, 3.0, Placed()));
	const FVector Axis = Placed().GetRotation().RotateVector(FVector(0.0, 0.0, 1.0));
	// With a zero direction the capsule gives the positive end of its segment, 3/2 = 1.5 along the
	// axis, without the radius. With a real direction the radius is added: 1.5 + 0.5 = 2 below.
	ExpectVectorNear(Capsule.Support(Zero), Placed().GetTranslation() + Axis * 1.5, 1e-12);
	ExpectVectorNear(Capsule.Support(-Axis), Placed().GetTranslation() - Axis * 2.0, 1e-12);
	// One full sphere from the two caps plus a cylinder of radius 0.5 and height 3.
	EXPECT_NEAR(Capsule.Volume(), 4.0 / 3.0 * UE_DOUBLE_PI * 0.125 + UE_DOUBLE_PI * 0.25 * 3.0, 1e-12);

	const FZMShapeQuery Box = BuildOrFail(MakeBox(FVector(2.0, 4.0, 6.0), Placed()));
	// A zero component picks the positive side, so the answer is the corner at half of each side.
	ExpectVectorNear(Box.Support(Zero), Placed().TransformPosition(FVector(1.0, 2.0, 3.0)), 1e-12);
	EXPECT_DOUBLE_EQ(Box.Volume(), 48.0);

	const FZMShapeQuery Tetra = BuildOrFail(MakeConvex(Tetrahedron()));
	// With a zero direction the vertices tie and the first one is kept.
	EXPECT_EQ(Tetra.Support(Zero), Tetrahedron()[0]);
	// The dot products are 0, 3, 2 and 0, so the second vertex wins.
	EXPECT_EQ(Tetra.Support(FVector(1.0, 1.0, 0.0)), FVector(3.0, 0.0, 0.0));
	EXPECT_NEAR(Tetra.Volume(), 1.0, 1e-12);

	// Bounds of a box turned 45 degrees about Z, and of an upright capsule.
	const FZMShapeQuery Turned = BuildOrFail(MakeBox(FVector(2.0, 2.0, 2.0), FTransform(FQuat(FVector(0.0, 0.0, 1.0), UE_DOUBLE_PI / 4.0), FVector(0.0, 0.0, 1.0))));
	const FBox TurnedBounds = Turned.GetBounds();
	EXPECT_TRUE(TurnedBounds.IsValid);
	// The corners of a square with half side 1 are the square root of 2 from its centre, and after
	// 45 degrees they lie on the axes. Z runs from 1 - 1 to 1 + 1.
	ExpectVectorNear(TurnedBounds.Min, FVector(-FMath::Sqrt(2.0), -FMath::Sqrt(2.0), 0.0), 1e-12);
	ExpectVectorNear(TurnedBounds.Max, FVector(FMath::Sqrt(2.0), FMath::Sqrt(2.0), 2.0), 1e-12);
	const FBox CapsuleBounds = BuildOrFail(MakeCapsule(0.5, 3.0)).GetBounds();
	ExpectVectorNear(CapsuleBounds.Min, FVector(-0.5, -0.5, -2.0), 1e-12);
	ExpectVectorNear(CapsuleBounds.Max, FVector(0.5, 0.5, 2.0), 1e-12);
}

TEST(ZMShapeQuery, ZeroLengthCapsuleIsASphere)
{
	const FZMShapeQuery Capsule = BuildOrFail(MakeCapsule(1.25, 0.0, Placed()));
	const FZMShapeQuery Sphere = BuildOrFail(MakeSphere(1.25, Placed()));
	std::mt19937_64 Random(11);
	std::uniform_real_distribution<double> Offset(-3.0, 3.0);
	for (int32 Index = 0; Index < 50; ++Index)
	{
		const FVector P = Placed().GetTranslation() + FVector(Offset(Random), Offset(Random), Offset(Random));
		EXPECT_NEAR(Capsule.SignedDistance(P), Sphere.SignedDistance(P), 1e-12);
	}
	EXPECT_NEAR(Capsule.Volume(), Sphere.Volume(), 1e-12);
	TArray<FVector> CapsuleSamples;
	TArray<FVector> SphereSamples;
	// Not only the distances but also the sample count and order must agree with the sphere.
	Capsule.SampleSurface(40, CapsuleSamples, nullptr);
	Sphere.SampleSurface(40, SphereSamples, nullptr);
	ASSERT_EQ(CapsuleSamples.Num(), SphereSamples.Num());
	for (int32 Index = 0; Index < CapsuleSamples.Num(); ++Index)
	{
		ExpectVectorNear(CapsuleSamples[Index], SphereSamples[Index], 1e-12);
	}
}

TEST(ZMShapeQuery, SamplingPinsFirstSamplesAndCounts)
{
	// Reused by the calls below, so each call must replace the contents; appending would break the
	// counts.
	TArray<FVector> Points;
	TArray<FVector> Normals;

	const FZMShapeQuery Box = BuildOrFail(MakeBox(FVector(1.0, 1.0, 1.0)));
	Box.SampleSurface(20, Points, &Normals);
	ASSERT_EQ(Points.Num(), 26); // 3 per face and the 8 corners
	ASSERT_EQ(Normals.Num(), 26);
	// Pins the sampling sequence itself. Changing the order of the samples or their spacing on a
	// face fails here even if the points still lie on the box.
	ExpectVectorNear(Points[0], FVector(0.5, -0.1909830056250526, -0.29289321881345254), 1e-15);
	EXPECT_EQ(Normals[0], FVector(1.0, 0.0, 0.0));
	// Each face has three samples, so the second face starts at index 3 and the sixth at 15. The
	// corners follow from 18.
	EXPECT_EQ(Normals[3], FVector(-1.0, 0.0, 0.0));
	EXPECT_EQ(Normals[15], FVector(0.0, 0.0, -1.0));
	EXPECT_EQ(Points[18], FVector(-0.5, -0.5, -0.5));
	EXPECT_EQ(Points[19], FVector(-0.5, -0.5, 0.5));
	EXPECT_EQ(Points[20], FVector(-0.5, 0.5, -0.5));
	EXPECT_EQ(Points[25], FVector(0.5, 0.5, 0.5));
	// A corner belongs to three faces and has no single normal, so it carries a zero vector that
	// readers must expect.
	EXPECT_EQ(Normals[25], FVector(0.0, 0.0, 0.0));

	const FZMShapeQuery Sphere = BuildOrFail(MakeSphere(1.0));
	Sphere.SampleSurface(6, Points, &Normals);
	// Six spread samples plus the six axis points, which start at index 6 with +X and end with -Z.
	ASSERT_EQ(Points.Num(), 12);
	// The first two heights are 1 - 1/6 and 1 - 3/6, the middles of the top two of six equal
	// height bands.
	ExpectVectorNear(Points[0], FVector(0.5527707983925666, 0.0, 0.8333333333333334), 1e-15);
	ExpectVectorNear(Points[1], FVector(-0.6385801803758557, -0.584991754840305, 0.5), 1e-15);
	EXPECT_EQ(Points[6], FVector(1.0, 0.0, 0.0));
	EXPECT_EQ(Normals[11], FVector(0.0, 0.0, -1.0));
	Sphere.SampleSurface(3, Points, nullptr);
	// Asking for 3 still gives 12, so small positive counts are raised to six spread samples.
	EXPECT_EQ(Points.Num(), 12);
	// Zero is the exception: it gives no samples at all and clears both arrays.
	Sphere.SampleSurface(0, Points, &Normals);
	EXPECT_TRUE(Points.IsEmpty());
	EXPECT_TRUE(Normals.IsEmpty());

	const FZMShapeQuery Tetra = BuildOrFail(MakeConvex(Tetrahedron()));
	Tetra.SampleSurface(10, Points, &Normals);
	// The four vertices come first with zero normals, then the ten samples on the faces.
	ASSERT_EQ(Points.Num(), 4 + 10);
	for (int32 Index = 0; Index < 4; ++Index)
	{
		EXPECT_EQ(Points[Index], Tetrahedron()[Index]);
		EXPECT_EQ(Normals[Index], FVector(0.0, 0.0, 0.0));
	}
	// The first target lies in the first stored face.
	const UE::Geometry::FIndex3i& First = Tetra.GetTriangles()[0];
	// The three weights add up to 1, so this is a point inside the triangle. It depends on the
	// stored corner order as well as on the face order.
	const FVector Expected = Tetra.GetPoints()[First.A] * 0.3856394925425737 + Tetra.GetPoints()[First.B] * 0.43931682228380053 + Tetra.GetPoints()[First.C] * 0.17504368517362573;
	ExpectVectorNear(Points[4], Expected, 1e-14);
	EXPECT_EQ(Normals[4], Tetra.GetPlanes()[0].Normal);

	Tetra.SampleSurface(2000000, Points, nullptr);
	// A request for two million is capped at one million, and the four vertices are added on top
	// of the cap.
	EXPECT_EQ(Points.Num(), 4 + 1000000);
}

TEST(ZMShapeQuery, SamplesLieOnTheSurfaceWithOutwardNormals)
{
	const FZMShape Shapes[] = {
		MakeBox(FVector(2.0, 1.0, 3.0), Placed()),
		MakeSphere(1.5, Placed()),
		MakeCapsule(0.5, 2.5, Placed()),
		MakeConvex(Tetrahedron(), Placed()),
		MakeConvex(BoxCorners(FVector(1.0, 2.0, 0.5)), Placed(), EZMHullType::Cylinder),
	};
	for (const FZMShape& Shape : Shapes)
	{
		SCOPED_TRACE(int32(Shape.Type));
		const FZMShapeQuery Query = BuildOrFail(Shape);
		TArray<FVector> Points;
		TArray<FVector> Normals;
		Query.SampleSurface(300, Points, &Normals);
		ASSERT_EQ(Points.Num(), Normals.Num());
		// Corners or axis points may be added to the request, so the count is only a lower bound.
		ASSERT_GE(Points.Num(), 300);
		int32 WithNormal = 0;
		for (int32 Index = 0; Index < Points.Num(); ++Index)
		{
			ASSERT_NEAR(Query.SignedDistance(Points[Index]), 0.0, 1e-9) << Index;
			// Corner-like samples have no normal to step along, so only their distance is checked.
			if (Normals[Index].IsZero())
			{
				continue;
			}
			++WithNormal;
			ASSERT_NEAR(Normals[Index].Size(), 1.0, 1e-12);
			// Stepping out along the normal leaves the shape by the step (the surface is locally flat or convex).
			EXPECT_NEAR(Query.SignedDistance(Points[Index] + Normals[Index] * 0.01), 0.01, 1e-9) << Index;
		}
		// Without this, sampling that returned mostly zero normals would skip the checks above and
		// still pass.
		EXPECT_GE(WithNormal, 290);
	}
}
