/*
 * Checks the single-shape fitters on generated point clouds whose right answer is known, then
 * calls the ball, axis and axial solvers directly. Clouds go through FZMFit::FitPoints, and the
 * returned shape is judged by ExpectContains, which measures each point with Excess, and by
 * comparing its sizes with the known ones. ErrorOf turns a call into one string, so refusals,
 * cancels and successes compare as plain text. Containment of vertex shapes uses planes
 * brute-forced from the vertices, while ConvexVolume relies on SolveHull. The clouds come from
 * fixed sequences without a random seed and the tests share no mutable state, so a failure repeats
 * and tests can run in any order.
 */
#include "Fitting/ZMFit.h"
#include "Fitting/ZMFitInternal.h"
#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
	using namespace ZemloFit;

	constexpr double Pi = 3.141592653589793;
	// Pi * (3 - sqrt(5)) radians, about 137.5 degrees. Turning by this much per point keeps the
	// sphere samples from lining up in columns.
	constexpr double GoldenAngle = 2.399963229728653;

	// ---- Point clouds -------------------------------------------------------------

	TArray<FVector> BoxCorners(const FVector& Half, const FQuat& Rotation, const FVector& Centre)
	{
		TArray<FVector> Points;
		// X varies slowest and Z fastest, so corner 0 is (-,-,-), corner 1 is (-,-,+) and corner 4
		// is (+,-,-).
		for (const double SX : {-1.0, 1.0})
		{
			for (const double SY : {-1.0, 1.0})
			{
				for (const double SZ : {-1.0, 1.0})
				{
					// The corner is turned about the box's own centre and shifted afterwards. In
					// the other order the centre itself would move and the tests that expect
					// Centre back would fail.
					Points.Add(Centre + Rotation.RotateVector(FVector(SX * Half.X, SY * Half.Y, SZ * Half.Z)));
				}
			}
		}
		return Points;
	}

	// Points spread over the faces of a box, with its corners, by an R2 sequence.
	TArray<FVector> BoxSurface(const FVector& Half, const FQuat& Rotation, const FVector& Centre, int32 PerFace)
	{
		// The result holds 8 + 6 * PerFace points: 128 for 20 per face and 728 for 120.
		TArray<FVector> Points = BoxCorners(Half, Rotation, Centre);
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			for (const double Side : {-1.0, 1.0})
			{
				for (int32 Index = 0; Index < PerFace; ++Index)
				{
					// Index 0 gives the face centre, since 0.5 * 2 - 1 = 0. Index 1 gives
					// fmod(1.2549, 1) * 2 - 1, about -0.49, so U and V stay within [-1, 1).
					const double U = std::fmod(0.5 + Index * 0.7548776662466927, 1.0) * 2.0 - 1.0;
					const double V = std::fmod(0.5 + Index * 0.5698402909980532, 1.0) * 2.0 - 1.0;
					FVector Local;
					Local[Axis] = Side * Half[Axis];
					// The modulo wraps, so for Axis 2 the other two components are 0 and 1.
					// Together the three writes set every component of Local.
					Local[(Axis + 1) % 3] = U * Half[(Axis + 1) % 3];
					Local[(Axis + 2) % 3] = V * Half[(Axis + 2) % 3];
					Points.Add(Centre + Rotation.RotateVector(Local));
				}
			}
		}
		return Points;
	}

	// Spiral of points on a sphere. Equal steps in Z cut bands of equal area, so one point per
	// step with a constant turn covers the surface evenly.
	TArray<FVector> SpherePoints(const FVector& Centre, double Radius, int32 Count)
	{
		TArray<FVector> Points;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// Takes the middle of each band, so the poles themselves are not sampled: with Count
			// 500 the first Z is 0.998 and the last -0.998.
			const double Z = 1.0 - (2.0 * Index + 1.0) / Count;
			// Radius of the circle at height Z on the unit sphere. The Max keeps rounding from
			// handing the root a negative number.
			const double Rho = std::sqrt(FMath::Max(0.0, 1.0 - Z * Z));
			const double Theta = Index * GoldenAngle;
			Points.Add(Centre + FVector(Rho * std::cos(Theta), Rho * std::sin(Theta), Z) * Radius);
		}
		return Points;
	}

	// Surface of a capsule of the given radius around a segment of HalfLength * 2 along Axis.
	TArray<FVector> CapsulePoints(const FVector& Centre, const FVector& Axis, double Radius, double HalfLength)
	{
		// The capsule is built along local Z and then turned. Axis must have unit length, which is
		// why callers normalise it or pass one such as (0, 0.6, 0.8).
		const FQuat Rotation = FQuat::FindBetweenNormals(FVector(0.0, 0.0, 1.0), Axis);
		TArray<FVector> Points;
		const int32 Rings = 40;
		const int32 PerRing = 24;
		// The inclusive bound puts a ring on both ends of the segment: 41 rings of 24 points, 984
		// in all.
		for (int32 Ring = 0; Ring <= Rings; ++Ring)
		{
			const double Z = -HalfLength + 2.0 * HalfLength * Ring / Rings;
			for (int32 Step = 0; Step < PerRing; ++Step)
			{
				// Odd rings are turned by half a step, 7.5 degrees, so neighbouring rings
				// interleave instead of forming straight columns.
				const double Angle = 2.0 * Pi * (Step + 0.5 * (Ring % 2)) / PerRing;
				Points.Add(Centre + Rotation.RotateVector(FVector(Radius * std::cos(Angle), Radius * std::sin(Angle), Z)));
			}
		}
		for (const double Side : {-1.0, 1.0})
		{
			for (const FVector& P : SpherePoints(FVector(0.0), Radius, 200))
			{
				// Keeps the half of the sphere facing this end. With 200 points no Z is exactly
				// zero, so each cap gets 100 points and the whole capsule 1184.
				if (P.Z * Side >= 0.0)
				{
					// The cap is moved to the end of the segment before the rotation, while local
					// Z is still the capsule's axis.
					Points.Add(Centre + Rotation.RotateVector(P + FVector(0.0, 0.0, Side * HalfLength)));
				}
			}
		}
		return Points;
	}

	// A 10 by 10 grid in the plane z = 3, running from -4.5 to 4.5 in X and from 2 to 6.5 in Y. It
	// has no thickness, so a convex fit of it must be refused.
	TArray<FVector> FlatSquare()
	{
		TArray<FVector> Points;
		for (int32 I = 0; I < 10; ++I)
		{
			for (int32 J = 0; J < 10; ++J)
			{
				Points.Add(FVector(-4.5 + I, 2.0 + J * 0.5, 3.0));
			}
		}
		return Points;
	}

	// 29 points with only 9 distinct positions: the eight corners three times over and the centre
	// five times. It still spans three dimensions, so each type must fit it.
	TArray<FVector> Duplicates()
	{
		TArray<FVector> Points;
		for (int32 Repeat = 0; Repeat < 3; ++Repeat)
		{
			Points.Append(BoxCorners(FVector(1.0, 2.0, 3.0), FQuat::Identity, FVector(-7.0, 0.0, 4.0)));
		}
		for (int32 Repeat = 0; Repeat < 5; ++Repeat)
		{
			Points.Add(FVector(-7.0, 0.0, 4.0));
		}
		return Points;
	}

	// 0.7 radians, about 40 degrees, around a slanted axis, so that no axis of a turned box
	// coincides with a world axis and an axis-aligned answer is clearly wrong.
	FQuat TestRotation()
	{
		return FQuat(FVector(1.0, 2.0, 3.0).GetSafeNormal(), 0.7);
	}

	// One input for the tests that run each cloud against each type. Name goes only into failure
	// messages, while bSolid decides which result is expected.
	struct FCloud
	{
		const char* Name;
		TArray<FVector> Points;
		// Whether the points span three dimensions (a convex fit needs that).
		bool bSolid;
	};

	TArray<FCloud> Clouds()
	{
		// Eleven clouds, six of them solid. A new entry needs the right bSolid, because
		// EveryFitContainsEveryPoint demands a refusal from the convex fitter when it is false and
		// success when it is true.
		TArray<FCloud> Out;
		Out.Add({"CubeCorners", BoxCorners(FVector(3.0), FQuat::Identity, FVector(10.0, -5.0, 2.0)), true});
		Out.Add({"RotatedBox", BoxSurface(FVector(4.0, 2.0, 1.0), TestRotation(), FVector(5.0, 1.0, -3.0), 20), true});
		Out.Add({"LargeRotatedBox", BoxSurface(FVector(4.0, 2.0, 1.0), TestRotation(), FVector(5.0, 1.0, -3.0), 120), true});
		Out.Add({"Sphere", SpherePoints(FVector(1.0, 2.0, 3.0), 7.0, 500), true});
		Out.Add({"ThinCapsule", CapsulePoints(FVector(-2.0, 3.0, 1.0), FVector(1.0, 1.0, 0.5).GetSafeNormal(), 0.5, 10.0), true});
		Out.Add({"FlatSquare", FlatSquare(), false});
		Out.Add({"TwoPoints", TArray<FVector>{FVector(0.0, 0.0, 0.0), FVector(3.0, 4.0, 0.0)}, false});
		Out.Add({"OnePoint", TArray<FVector>{FVector(1.0, 2.0, 3.0)}, false});
		Out.Add({"Duplicates", Duplicates(), true});
		// Degenerate sets on both sides of the support-point threshold.
		TArray<FVector> Line;
		TArray<FVector> Same;
		for (int32 Index = 0; Index < 600; ++Index)
		{
			// Index % 40 gives 40 distinct positions on one line, each repeated 15 times. At 600
			// points the line and the single repeated point lie above the 512 limit, while
			// TwoPoints and OnePoint lie below it.
			Line.Add(FVector(1.0, -2.0, 0.5) * (0.01 * (Index % 40)) + FVector(3.0, 0.0, 0.0));
			Same.Add(FVector(-1.5, 2.5, 8.0));
		}
		Out.Add({"Line", Line, false});
		Out.Add({"SamePoint", Same, false});
		return Out;
	}

	// Largest absolute coordinate, used to scale tolerances. Rounding error grows with distance
	// from the origin and not with the size of the cloud, so position counts here. The floor of 1
	// also covers an empty set.
	double CloudSize(TConstArrayView<FVector> Points)
	{
		double Size = 0.0;
		for (const FVector& P : Points)
		{
			Size = FMath::Max(Size, P.GetAbsMax());
		}
		return FMath::Max(Size, 1.0);
	}

	// ---- Containment, independent of the fitter's own hull code -------------------

	struct FPlaneEq
	{
		// Unit normal pointing out of the hull. A point is on the inner side when (Normal | P) <=
		// Offset.
		FVector Normal;
		double Offset;
	};

	// Supporting planes of the convex hull of Vertices, by brute force over vertex triples.
	TArray<FPlaneEq> SupportingPlanes(TConstArrayView<FVector> Vertices, double Eps)
	{
		TArray<FPlaneEq> Planes;
		const int32 Num = Vertices.Num();
		// Each triple is tested against each vertex, so the cost grows with the fourth power of
		// the count. 64 vertices make 41664 triples, which is still fine for a test. A face with
		// four corners adds its plane four times, which does not change the maximum taken in
		// Excess.
		for (int32 I = 0; I < Num; ++I)
		{
			for (int32 J = I + 1; J < Num; ++J)
			{
				for (int32 K = J + 1; K < Num; ++K)
				{
					FVector Normal = (Vertices[J] - Vertices[I]) ^ (Vertices[K] - Vertices[I]);
					// Corners in line, or repeated ones, span no plane, and dividing by so short a
					// normal would give a meaningless direction.
					if (Normal.Size() < 1e-12)
					{
						continue;
					}
					Normal = Normal / Normal.Size();
					const double Offset = Normal | Vertices[I];
					bool bAbove = false;
					bool bBelow = false;
					for (const FVector& V : Vertices)
					{
						const double H = (Normal | V) - Offset;
						bAbove |= H > Eps;
						bBelow |= H < -Eps;
					}
					// Vertices on both sides mean that the plane cuts through the hull and does
					// not bound it. Eps lets the other corners of the same face count as lying on
					// the plane.
					if (bAbove && bBelow)
					{
						continue;
					}
					// Normal and offset are negated together, which keeps the same plane but turns
					// it so that the other vertices lie below it.
					Planes.Add(bAbove ? FPlaneEq{-Normal, -Offset} : FPlaneEq{Normal, Offset});
				}
			}
		}
		return Planes;
	}

	// How far the point lies outside the shape (0 or negative when inside).
	double Excess(const FZMShape& Shape, const FVector& P, TConstArrayView<FPlaneEq> Planes)
	{
		const FQuat Rotation = Shape.Transform.GetRotation();
		// Brings the point into the shape's own frame by undoing the translation first and the
		// rotation second. Dimensions and the capsule's long axis, local Z, are given in that
		// frame.
		const FVector Local = Rotation.UnrotateVector(P - Shape.Transform.GetTranslation());
		switch (Shape.Type)
		{
		case EZMHullType::Sphere:
			return (P - Shape.Transform.GetTranslation()).Size() - Shape.Radius;
		case EZMHullType::Box:
			// Largest overshoot over the three axes. Past an edge or corner this is less than the
			// true distance, but its sign is right, and a containment test needs no more.
			return FMath::Max3(FMath::Abs(Local.X) - Shape.Dimensions.X * 0.5, FMath::Abs(Local.Y) - Shape.Dimensions.Y * 0.5, FMath::Abs(Local.Z) - Shape.Dimensions.Z * 0.5);
		case EZMHullType::Capsule:
		{
			// Nearest point of the capsule's inner segment. Length counts from cap centre to cap
			// centre, so with Length 20 and Radius 0.5 the tip at Z = 10.5 is still contained.
			const double Z = FMath::Clamp(Local.Z, -Shape.Length * 0.5, Shape.Length * 0.5);
			return (Local - FVector(0.0, 0.0, Z)).Size() - Shape.Radius;
		}
		default:
		{
			// With no planes this value is returned and any point would count as inside, so
			// ExpectContains first asserts that there are at least four. The vertices are taken as
			// they are, without Shape.Transform, so that transform has to be the identity.
			double Worst = -std::numeric_limits<double>::max();
			for (const FPlaneEq& Plane : Planes)
			{
				Worst = FMath::Max(Worst, (Plane.Normal | P) - Plane.Offset);
			}
			return Worst;
		}
		}
	}

	// The ASSERT macros leave only this helper. The calling test records the failure and carries
	// on with its next case.
	void ExpectContains(const FZMShape& Shape, TConstArrayView<FVector> Points, const char* What)
	{
		// A cube of half size 3 around (10, -5, 2) has a largest coordinate of 13, so a miss of up
		// to 1.3e-8 passes.
		const double Tol = 1e-9 * CloudSize(Points);
		TArray<FPlaneEq> Planes;
		// A cylinder is judged by its prism vertices and not by Radius and Length, so the prism
		// itself has to enclose the points.
		if (Shape.Type == EZMHullType::Convex || Shape.Type == EZMHullType::Cylinder)
		{
			ASSERT_GE(Shape.Vertices.Num(), 4) << What;
			Planes = SupportingPlanes(Shape.Vertices, 1e-9 * CloudSize(Shape.Vertices));
			ASSERT_GE(Planes.Num(), 4) << What;
		}
		// Collects the worst miss, so that a bad fit gives one failure with its size instead of
		// one for each point.
		double Worst = -std::numeric_limits<double>::max();
		for (const FVector& P : Points)
		{
			Worst = FMath::Max(Worst, Excess(Shape, P, Planes));
		}
		EXPECT_LE(Worst, Tol) << What;
	}

	// Volume of the hull of the vertices: tetrahedra from the centroid over the hull faces.
	double ConvexVolume(TConstArrayView<FVector> Vertices)
	{
		TArray<UE::Geometry::FIndex3i> Faces;
		// A set without a hull counts as volume 0. The sliver test asserts a volume above 0, so
		// such a failure cannot pass unnoticed there.
		if (!SolveHull(Vertices, Faces, -1))
		{
			return 0.0;
		}
		FVector Centroid(0.0);
		for (const FVector& V : Vertices)
		{
			Centroid += V;
		}
		// The mean of the vertices lies inside their hull, so the tetrahedra from it to the faces
		// fill the hull without overlapping.
		Centroid = Centroid / static_cast<double>(Vertices.Num());
		double Volume = 0.0;
		for (const UE::Geometry::FIndex3i& Face : Faces)
		{
			// A tetrahedron's volume is a sixth of the triple product. Taking the absolute value
			// makes the winding of the faces irrelevant.
			Volume += FMath::Abs((Vertices[Face.A] - Centroid) | ((Vertices[Face.B] - Centroid) ^ (Vertices[Face.C] - Centroid))) / 6.0;
		}
		return Volume;
	}

	// Builds a new value on each call, so a test can edit its copy without touching what another
	// one gets.
	FZMFitSettings DefaultSettings()
	{
		return FZMFitSettings();
	}

	// The types that a single-shape fit must be able to produce. AutoDecompose is left out because
	// FitPoints is expected to refuse it.
	const EZMHullType AllTypes[] = {EZMHullType::Convex, EZMHullType::Box, EZMHullType::Sphere, EZMHullType::Capsule, EZMHullType::Cylinder};

	const char* TypeName(EZMHullType Type)
	{
		switch (Type)
		{
		case EZMHullType::Convex: return "Convex";
		case EZMHullType::Box: return "Box";
		case EZMHullType::Sphere: return "Sphere";
		case EZMHullType::Capsule: return "Capsule";
		case EZMHullType::Cylinder: return "Cylinder";
		default: return "Other";
		}
	}

	// Runs one fit and returns "<ok>" or the error text. The shape is thrown away, so this suits
	// only tests of acceptance, refusal and cancelling.
	std::string ErrorOf(TConstArrayView<FVector> Points, EZMHullType Type, const FZMFitSettings& Settings, const TFunction<bool()>& Cancel = TFunction<bool()>())
	{
		FZMShape Shape;
		// Filled beforehand so that a success has to clear it, and a failure that sets no message
		// comes back as this text and matches no expected one.
		FString Error = TEXT("stale text");
		const bool bOk = FZMFit::FitPoints(Points, Type, Settings, Shape, Error, Cancel);
		if (bOk)
		{
			EXPECT_TRUE(Error.IsEmpty());
			return "<ok>";
		}
		return std::string(*Error);
	}

	// ---- Every fitter contains every point -----------------------------------------

	TEST(ZMFit, EveryFitContainsEveryPoint)
	{
		for (const FCloud& Cloud : Clouds())
		{
			for (const EZMHullType Type : AllTypes)
			{
				const std::string What = std::string(Cloud.Name) + " / " + TypeName(Type);
				FZMShape Shape;
				FString Error;
				const bool bOk = FZMFit::FitPoints(Cloud.Points, Type, DefaultSettings(), Shape, Error);
				// Only the convex fitter may refuse a flat, straight or single-point cloud. The
				// other four types have to enclose it, which is why the loop goes on to the next
				// type only here.
				if (Type == EZMHullType::Convex && !Cloud.bSolid)
				{
					EXPECT_FALSE(bOk) << What;
					EXPECT_STREQ(*Error, "Convex fitting requires at least four non-coplanar points.") << What;
					continue;
				}
				ASSERT_TRUE(bOk) << What << ": " << *Error;
				EXPECT_TRUE(Error.IsEmpty()) << What;
				EXPECT_EQ(Shape.Type, Type) << What;
				ExpectContains(Shape, Cloud.Points, What.c_str());
				if (Type == EZMHullType::Convex)
				{
					EXPECT_LE(Shape.Vertices.Num(), DefaultSettings().MaxVertices) << What;
				}
				if (Type == EZMHullType::Convex || Type == EZMHullType::Cylinder)
				{
					// The vertices must be in the same space as the input points, with nothing
					// left in the transform. The tolerance is 0 because the identity should be set
					// and not computed.
					EXPECT_TRUE(Shape.Transform.Equals(FTransform::Identity, 0.0)) << What;
				}
			}
		}
	}

	TEST(ZMFit, InflateGrowsEveryShapeOutward)
	{
		// Every sample lies at distance 7 from the centre, so pushing it outward is a plain
		// scaling about that centre.
		const TArray<FVector> Points = SpherePoints(FVector(1.0, 2.0, 3.0), 7.0, 300);
		FZMFitSettings Settings = DefaultSettings();
		Settings.Inflate = 0.5;
		for (const EZMHullType Type : AllTypes)
		{
			FZMShape Plain;
			FZMShape Grown;
			FString Error;
			ASSERT_TRUE(FZMFit::FitPoints(Points, Type, DefaultSettings(), Plain, Error)) << *Error;
			ASSERT_TRUE(FZMFit::FitPoints(Points, Type, Settings, Grown, Error)) << *Error;
			// Points pushed out by almost the inflate distance stay inside the grown shape.
			TArray<FVector> Pushed;
			for (const FVector& P : Points)
			{
				// The factor 7.45 / 7 moves a sample from radius 7 to 7.45. Inflating by 0.5
				// leaves 0.05 of slack for shapes that do not follow the sphere exactly.
				Pushed.Add(FVector(1.0, 2.0, 3.0) + (P - FVector(1.0, 2.0, 3.0)) * ((7.0 + 0.45) / 7.0));
			}
			ExpectContains(Grown, Pushed, TypeName(Type));
			if (Type == EZMHullType::Sphere)
			{
				EXPECT_NEAR(Grown.Radius, Plain.Radius + 0.5, 1e-9);
			}
		}
	}

	// ---- Tightness -----------------------------------------------------------------

	TEST(ZMFit, BoxAroundRotatedBoxFindsThatBox)
	{
		const FVector Half(4.0, 2.0, 1.0);
		// Half sizes to full volume: 8 * 4 * 2 * 1 = 64, so the one percent allowed below is 0.64.
		const double TrueVolume = 8.0 * Half.X * Half.Y * Half.Z;
		struct FCase
		{
			const char* Name;
			TArray<FVector> Points;
		};
		// 728 points, enough to cut a prefix on each side of 512.
		const TArray<FVector> Large = BoxSurface(Half, TestRotation(), FVector(5.0, 1.0, -3.0), 120);
		// The corners come first, so any prefix spans the whole box; 512 and 513 points
		// sit on both sides of the switch to the support-point search.
		const FCase Cases[] = {
			{"corners", BoxCorners(Half, TestRotation(), FVector(5.0, 1.0, -3.0))},
			{"surface", BoxSurface(Half, TestRotation(), FVector(5.0, 1.0, -3.0), 20)},
			{"512 points", TArray<FVector>(Large.GetData(), 512)},
			{"513 points", TArray<FVector>(Large.GetData(), 513)},
			{"large surface", Large},
		};
		for (const FCase& Case : Cases)
		{
			FZMShape Shape;
			FString Error;
			ASSERT_TRUE(FZMFit::FitPoints(Case.Points, EZMHullType::Box, DefaultSettings(), Shape, Error)) << *Error;
			const double Volume = Shape.Dimensions.X * Shape.Dimensions.Y * Shape.Dimensions.Z;
			EXPECT_NEAR(Volume, TrueVolume, 0.01 * TrueVolume) << Case.Name;
			EXPECT_TRUE(Shape.Transform.GetTranslation().Equals(FVector(5.0, 1.0, -3.0), 1e-6)) << Case.Name;
			// The sizes come back in some order of the axes.
			TArray<double> Sizes = {Shape.Dimensions.X, Shape.Dimensions.Y, Shape.Dimensions.Z};
			// Sorting makes the comparison independent of which local axis got which side. Twice
			// the half sizes gives 2, 4 and 8.
			Sizes.Sort();
			EXPECT_NEAR(Sizes[0], 2.0, 0.01) << Case.Name;
			EXPECT_NEAR(Sizes[1], 4.0, 0.01) << Case.Name;
			EXPECT_NEAR(Sizes[2], 8.0, 0.01) << Case.Name;
		}
	}

	TEST(ZMFit, AxisAlignedBoxKeepsIdentityRotation)
	{
		// The corners are turned on purpose. A tight oriented box would follow them, so an
		// identity rotation in the result shows that the setting was obeyed.
		const TArray<FVector> Points = BoxCorners(FVector(4.0, 2.0, 1.0), TestRotation(), FVector(5.0, 1.0, -3.0));
		FZMFitSettings Settings = DefaultSettings();
		Settings.bUseAxisAlignedBox = true;
		FZMShape Shape;
		FString Error;
		ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Box, Settings, Shape, Error)) << *Error;
		EXPECT_TRUE(Shape.Transform.GetRotation().Equals(FQuat::Identity, 0.0));
		// The expected bounds start from a real point and not from zero, which would wrongly
		// stretch them to the origin.
		FVector Min = Points[0];
		FVector Max = Points[0];
		for (const FVector& P : Points)
		{
			Min = Min.ComponentMin(P);
			Max = Max.ComponentMax(P);
		}
		EXPECT_TRUE(Shape.Dimensions.Equals(Max - Min, 1e-9));
		EXPECT_TRUE(Shape.Transform.GetTranslation().Equals((Min + Max) * 0.5, 1e-9));
	}

	TEST(ZMFit, SphereCapsuleAndCylinderAreTight)
	{
		FZMShape Shape;
		FString Error;

		const TArray<FVector> Sphere = SpherePoints(FVector(1.0, 2.0, 3.0), 7.0, 500);
		ASSERT_TRUE(FZMFit::FitPoints(Sphere, EZMHullType::Sphere, DefaultSettings(), Shape, Error)) << *Error;
		// The samples surround the centre but do not fill the sphere, so the smallest ball may
		// differ slightly from radius 7. Hence 1e-3 and not a rounding tolerance.
		EXPECT_NEAR(Shape.Radius, 7.0, 1e-3);
		EXPECT_TRUE(Shape.Transform.GetTranslation().Equals(FVector(1.0, 2.0, 3.0), 1e-3));

		// A sphere as a capsule stays sphere-like.
		ASSERT_TRUE(FZMFit::FitPoints(Sphere, EZMHullType::Capsule, DefaultSettings(), Shape, Error)) << *Error;
		EXPECT_NEAR(Shape.Radius, 7.0, 0.05);
		EXPECT_LT(Shape.Length, 0.5);

		const FVector Axis = FVector(1.0, 1.0, 0.5).GetSafeNormal();
		const TArray<FVector> Capsule = CapsulePoints(FVector(-2.0, 3.0, 1.0), Axis, 0.5, 10.0);
		ASSERT_TRUE(FZMFit::FitPoints(Capsule, EZMHullType::Capsule, DefaultSettings(), Shape, Error)) << *Error;
		EXPECT_NEAR(Shape.Radius, 0.5, 0.01);
		// Twice the half length of 10, measured between the cap centres. The caps themselves are
		// not part of Length.
		EXPECT_NEAR(Shape.Length, 20.0, 0.1);
		// The fitted axis may point either way along the line, so the dot product is compared
		// without its sign.
		EXPECT_NEAR(FMath::Abs(Shape.Transform.GetRotation().RotateVector(FVector(0.0, 0.0, 1.0)) | Axis), 1.0, 1e-4);
		EXPECT_TRUE(Shape.Transform.GetTranslation().Equals(FVector(-2.0, 3.0, 1.0), 0.01));

		ASSERT_TRUE(FZMFit::FitPoints(Capsule, EZMHullType::Cylinder, DefaultSettings(), Shape, Error)) << *Error;
		EXPECT_NEAR(Shape.Radius, 0.5, 0.01);
		// A cylinder has flat ends and must reach the tips of both caps, so its length is 20 + 2 *
		// 0.5 = 21, unlike the capsule's 20.
		EXPECT_NEAR(Shape.Length, 21.0, 0.1);
		// The prism's ring circumscribes the circle of the fitted radius.
		const double RingRadius = Shape.Radius / std::cos(Pi / 16.0);
		// With the default 16 sides the corners lie at 0.5 / cos(Pi / 16), about 0.5098. Corners
		// at 0.5 would let the flat sides cut into the circle and lose points.
		for (const FVector& V : Shape.Vertices)
		{
			const FVector Offset = V - FVector(-2.0, 3.0, 1.0);
			// Removing the part along the axis leaves the distance from it, so both rings can be
			// checked by the same formula.
			EXPECT_NEAR((Offset - Axis * (Offset | Axis)).Size(), RingRadius, 0.01);
		}
	}

	// ---- Vertex budget -------------------------------------------------------------

	TEST(ZMFit, ConvexNeverExceedsTheVertexBudget)
	{
		const TArray<FVector> Sphere = SpherePoints(FVector(1.0, 2.0, 3.0), 7.0, 1000);
		const TArray<FVector> Capsule = CapsulePoints(FVector(-2.0, 3.0, 1.0), FVector(0.0, 0.6, 0.8), 0.5, 10.0);
		// The bounding cube of the radius 7 sphere has volume 2744, against about 1437 for the
		// sphere itself.
		const double SphereBoxVolume = 14.0 * 14.0 * 14.0;
		// 4 is the smallest cap that FitPoints accepts. The values run from below the eight
		// corners of a box up to a roomy 64.
		for (const int32 Budget : {4, 5, 7, 8, 12, 16, 64})
		{
			// Loops over pointers, which avoids copying the clouds and lets the volume check below
			// recognise the sphere by its address.
			for (const TArray<FVector>* Points : {&Sphere, &Capsule})
			{
				FZMFitSettings Settings = DefaultSettings();
				Settings.MaxVertices = Budget;
				FZMShape Shape;
				FString Error;
				ASSERT_TRUE(FZMFit::FitPoints(*Points, EZMHullType::Convex, Settings, Shape, Error)) << *Error;
				EXPECT_LE(Shape.Vertices.Num(), Budget);
				EXPECT_GE(Shape.Vertices.Num(), 4);
				ExpectContains(Shape, *Points, "budget");
				// Too few vertices cannot beat the cube: even the smallest tetrahedron around this
				// sphere has a volume of about 4750. The comparison therefore starts at 8, where a
				// box becomes possible.
				if (Points == &Sphere && Budget >= 8)
				{
					// Tighter than the bounding box that the fallback would give.
					EXPECT_LT(ConvexVolume(Shape.Vertices), SphereBoxVolume) << Budget;
				}
			}
		}

		// A cylinder prism keeps to half the budget in sides.
		FZMFitSettings Settings = DefaultSettings();
		// A prism needs two vertices for each side, so 10 leaves room for five sides. The default
		// 16 sides would need 32 vertices.
		Settings.MaxVertices = 10;
		FZMShape Shape;
		FString Error;
		ASSERT_TRUE(FZMFit::FitPoints(Capsule, EZMHullType::Cylinder, Settings, Shape, Error)) << *Error;
		EXPECT_EQ(Shape.Vertices.Num(), 10);
		ExpectContains(Shape, Capsule, "cylinder budget");
	}

	TEST(ZMFit, ConvexOfBoxCornersIsTheBox)
	{
		const TArray<FVector> Points = BoxCorners(FVector(4.0, 2.0, 1.0), TestRotation(), FVector(5.0, 1.0, -3.0));
		FZMShape Shape;
		FString Error;
		ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Convex, DefaultSettings(), Shape, Error)) << *Error;
		// All eight corners are extreme points, so the count has to be exact: fewer would lose a
		// corner and more would add one that was not in the input.
		ASSERT_EQ(Shape.Vertices.Num(), 8);
		for (const FVector& Corner : Points)
		{
			// The order of the hull vertices is left open, so each corner is searched for among
			// all of them.
			bool bFound = false;
			for (const FVector& V : Shape.Vertices)
			{
				bFound |= V.Equals(Corner, 1e-9);
			}
			EXPECT_TRUE(bFound);
		}
	}

	// A wedge whose top face holds three corners so nearly in line that their cross
	// product rounds to zero, though the exact hull keeps the middle one as a corner.
	// The bounds are exactly [-1, 1]^3, so the fitter's normalised frame is the identity
	// and the sliver reaches the convex fitter unchanged.
	TArray<FVector> WedgeWithSliverFace()
	{
		// Four points below and four above, so a budget of 8 can hold them all. The seventh is
		// written in hexadecimal to fix its exact bits, since a change in the last place could
		// make the cross product nonzero and the sliver would be gone.
		return {
			FVector(-1.0, -1.0, -1.0), FVector(1.0, -1.0, -1.0), FVector(1.0, 1.0, -1.0), FVector(-1.0, 1.0, -1.0),
			FVector(-0.9, -0.35, 1.0), FVector(0.55, 0.85, 1.0),
			FVector(-0x1.87eae2f8151dp-1, -0x1.e8c6774a6cbbep-3, 1.0), // on the line between the two above, rounded
			FVector(-0.8, 0.9, 1.0)};
	}

	TEST(ZMFit, ConvexOverASliverFaceIsTheHullNotTheBox)
	{
		const TArray<FVector> Points = WedgeWithSliverFace();
		// Builds the hull first to prove that the input still has its special face. Without this
		// the test could pass while no longer exercising the case.
		TArray<UE::Geometry::FIndex3i> Faces;
		ASSERT_TRUE(SolveHull(Points, Faces, -1));
		bool bHasSliver = false;
		for (const UE::Geometry::FIndex3i& Face : Faces)
		{
			// FaceNormal returns exactly zero for a face whose corners are in line after rounding,
			// which makes it the detector for slivers.
			bHasSliver |= FaceNormal(Points[Face.A], Points[Face.B], Points[Face.C]).IsZero();
		}
		ASSERT_TRUE(bHasSliver) << "the hull no longer has the sliver face this case is about";

		const double HullVolume = ConvexVolume(Points);
		ASSERT_GT(HullVolume, 0.0);
		ASSERT_LT(HullVolume, 0.8 * 8.0); // well below the bounding box, so a box is easy to tell apart
		for (const int32 Budget : {8, 64})
		{
			FZMFitSettings Settings = DefaultSettings();
			Settings.MaxVertices = Budget;
			FZMShape Shape;
			FString Error;
			ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Convex, Settings, Shape, Error)) << *Error;
			ExpectContains(Shape, Points, "sliver wedge");
			EXPECT_LE(Shape.Vertices.Num(), Budget);
			// The box has volume 8 and the hull less than 6.4, so a fallback to the box would be
			// at least 25 percent too large and fail this limit of 2 percent.
			EXPECT_NEAR(ConvexVolume(Shape.Vertices), HullVolume, 0.02 * HullVolume) << Budget;
		}
	}

	// An open cup in centimetres with a thick wall and floor, its axis along Z.
	FZMMeshData MakeThickCup(int32 Segments, double Outer, double Inner, double Height, double Floor)
	{
		FZMMeshData Mesh;
		// Adds one circle of vertices and returns the index of its first. All rings start at angle
		// 0 with the same spacing, so the same offset in two rings means the same direction.
		const auto Ring = [&](double Radius, double Z)
		{
			const int32 First = Mesh.Vertices.Num();
			for (int32 Index = 0; Index < Segments; ++Index)
			{
				const double Angle = 2.0 * Pi * Index / Segments;
				Mesh.Vertices.Add(FVector(Radius * std::cos(Angle), Radius * std::sin(Angle), Z));
			}
			return First;
		};
		const int32 OuterBottom = Ring(Outer, 0.0);
		const int32 OuterTop = Ring(Outer, Height);
		const int32 InnerTop = Ring(Inner, Height);
		const int32 InnerBottom = Ring(Inner, Floor);
		// One centre vertex for the underside and one for the inner floor, each closing its disc
		// with a fan. With 40 segments the mesh has 162 vertices and 320 triangles.
		const int32 BottomCentre = Mesh.Vertices.Add(FVector(0.0, 0.0, 0.0));
		const int32 FloorCentre = Mesh.Vertices.Add(FVector(0.0, 0.0, Floor));
		for (int32 I = 0; I < Segments; ++I)
		{
			// The last segment joins back to vertex 0 of the ring. Without the wrap it would use
			// the start of the next ring.
			const int32 J = (I + 1) % Segments;
			const auto Tri = [&Mesh](int32 A, int32 B, int32 C)
			{ Mesh.Triangles.Add(FIntVector(A, B, C)); };
			// Corner order decides which way a triangle faces. Each of these has its right-hand
			// normal pointing out of the material: away from the axis here, up on the rim and the
			// floor, and towards the axis on the inner wall.
			Tri(OuterBottom + I, OuterBottom + J, OuterTop + J);
			Tri(OuterBottom + I, OuterTop + J, OuterTop + I);
			Tri(OuterTop + I, OuterTop + J, InnerTop + J);
			Tri(OuterTop + I, InnerTop + J, InnerTop + I);
			Tri(InnerTop + I, InnerTop + J, InnerBottom + J);
			Tri(InnerTop + I, InnerBottom + J, InnerBottom + I);
			Tri(InnerBottom + I, InnerBottom + J, FloorCentre);
			Tri(OuterBottom + J, OuterBottom + I, BottomCentre);
		}
		return Mesh;
	}

	TEST(ZMFit, RefitThroughGenerateKeepsACupsPiecesOnTheCup)
	{
		// The "Native" backend cuts this cup into slabs of which one has a sliver hull face;
		// post-processing refits every piece through the convex fitter.
		constexpr double Outer = 100.0;
		constexpr double Height = 150.0;
		// The wall is 40 thick and the floor 25, so the pieces are solid but the cup as a whole is
		// far from convex.
		const FZMMeshData Cup = MakeThickCup(40, Outer, 60.0, Height, 25.0);
		FZMDecompositionSettings Settings = FZMDecomposition::Preset(EZMQualityPreset::Balanced);
		// Set after the preset, which returns a complete settings object and would overwrite the
		// name.
		Settings.BackendName = FName(TEXT("Native"));
		const FZMCollisionResult Result = FZMDecomposition::Generate(Cup, {}, Settings, FZMCancelToken(), FZMProgressFunction());
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		ASSERT_FALSE(Result.Shapes.IsEmpty());
		double WidestRadius = 0.0;
		double Lowest = 0.0;
		double Highest = 0.0;
		for (const FZMShape& Shape : Result.Shapes)
		{
			ASSERT_EQ(Shape.Type, EZMHullType::Convex);
			for (const FVector& V : Shape.Vertices)
			{
				// Applies each piece's transform, so the limits below hold in the cup's own
				// coordinates.
				const FVector P = Shape.Transform.TransformPosition(V);
				// Distance from the Z axis, which is the axis of the cup.
				WidestRadius = FMath::Max(WidestRadius, std::sqrt(P.X * P.X + P.Y * P.Y));
				Lowest = FMath::Min(Lowest, P.Z);
				Highest = FMath::Max(Highest, P.Z);
			}
		}
		// A box around one of the wall's slabs reaches about 40 % past the outer wall.
		EXPECT_LE(WidestRadius, 1.05 * Outer);
		// The limits let a piece stick out by 5 units: radius 105, bottom -5 and top 155.
		EXPECT_GE(Lowest, -0.05 * Outer);
		EXPECT_LE(Highest, Height + 0.05 * Outer);
	}

	TEST(ZMFit, CylinderPrismLayout)
	{
		// The box is longest in Z and centred at z = 2, so it spans -3 to 7, and the prism must
		// stand along Z.
		const TArray<FVector> Points = BoxCorners(FVector(1.0, 1.0, 5.0), FQuat::Identity, FVector(0.0, 0.0, 2.0));
		FZMShape Shape;
		FString Error;
		ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Cylinder, DefaultSettings(), Shape, Error)) << *Error;
		// The default 16 sides times two rings. Asserted before the loop below reads up to index
		// 31.
		ASSERT_EQ(Shape.Vertices.Num(), 32);
		EXPECT_TRUE(Shape.Transform.Equals(FTransform::Identity, 0.0));
		// Radius of the circle around a 2 x 2 square, height of the box.
		EXPECT_NEAR(Shape.Radius, std::sqrt(2.0), 1e-6);
		// For a cylinder Length is the full height, 7 - (-3) = 10.
		EXPECT_NEAR(Shape.Length, 10.0, 1e-6);
		// First ring at the bottom, second at the top.
		for (int32 Index = 0; Index < 16; ++Index)
		{
			// The loop also fixes the storage order: vertex Index lies in the bottom ring and
			// vertex Index + 16 in the top one.
			EXPECT_NEAR(Shape.Vertices[Index].Z, -3.0, 1e-6);
			EXPECT_NEAR(Shape.Vertices[Index + 16].Z, 7.0, 1e-6);
		}
	}

	// ---- Sizes at the minimum ---------------------------------------------------------

	TEST(ZMFit, SinglePointGetsTheMinimumSize)
	{
		const TArray<FVector> Points = {FVector(1.0, 2.0, 3.0)};
		FZMShape Shape;
		FString Error;
		ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Sphere, DefaultSettings(), Shape, Error)) << *Error;
		// A single point has no extent, so the default minimum sets the size: a radius of 0.01
		// here and the same half size for the box below, which makes its sides 0.02.
		EXPECT_DOUBLE_EQ(Shape.Radius, 0.01);
		EXPECT_TRUE(Shape.Transform.GetTranslation().Equals(Points[0], 1e-12));

		ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Box, DefaultSettings(), Shape, Error)) << *Error;
		EXPECT_TRUE(Shape.Dimensions.Equals(FVector(0.02), 1e-12));
		EXPECT_TRUE(Shape.Transform.GetTranslation().Equals(Points[0], 1e-12));
		EXPECT_TRUE(Shape.Transform.GetRotation().Equals(FQuat::Identity, 0.0));
	}

	TEST(ZMFit, NegativeInflateShrinksBoxButNotBelowTheMinimum)
	{
		const TArray<FVector> Points = BoxCorners(FVector(3.0, 2.0, 1.0), FQuat::Identity, FVector(0.0));
		FZMFitSettings Settings = DefaultSettings();
		Settings.bUseAxisAlignedBox = true;
		Settings.Inflate = -0.5;
		FZMShape Shape;
		FString Error;
		ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Box, Settings, Shape, Error)) << *Error;
		// The full sizes are 6, 4 and 2. An inflate of -0.5 moves each face inwards, which takes 1
		// off every side and leaves 5, 3 and 1.
		EXPECT_TRUE(Shape.Dimensions.Equals(FVector(5.0, 3.0, 1.0), 1e-9));

		Settings.Inflate = -1.0;
		ASSERT_TRUE(FZMFit::FitPoints(Points, EZMHullType::Box, Settings, Shape, Error)) << *Error;
		// The short side shrinks to exactly zero and is raised to the minimum of 0.02. The others
		// lose 2 each.
		EXPECT_TRUE(Shape.Dimensions.Equals(FVector(4.0, 2.0, 0.02), 1e-9));

		// Now the short half size would be 1 - 1.01 = -0.01. Zero is raised to the minimum, but a
		// negative size is refused.
		Settings.Inflate = -1.01;
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Box, Settings), "Negative inflate collapses the fitted box.");
	}

	// ---- Messages ------------------------------------------------------------------

	TEST(ZMFit, RefusesBadRequests)
	{
		const TArray<FVector> Points = BoxCorners(FVector(1.0), FQuat::Identity, FVector(0.0));
		const std::string SettingsMessage = "Fitting requires points and valid finite settings.";
		const double Inf = std::numeric_limits<double>::infinity();
		const double NaN = std::numeric_limits<double>::quiet_NaN();

		EXPECT_EQ(ErrorOf(TArray<FVector>(), EZMHullType::Box, DefaultSettings()), SettingsMessage);
		// The type is invalid here too, yet the settings message is expected. An empty set
		// therefore has to be noticed before the type is looked at.
		EXPECT_EQ(ErrorOf(TArray<FVector>(), EZMHullType::AutoDecompose, DefaultSettings()), SettingsMessage);

		struct FCase
		{
			const char* Name;
			// Changes a single field. The lambdas capture nothing, so they convert to a plain
			// function pointer.
			void (*Edit)(FZMFitSettings&);
			bool bAccepted;
		};
		const FCase Cases[] = {
			{"MaxVertices 3", [](FZMFitSettings& S)
				{ S.MaxVertices = 3; },
				false},
			{"MaxVertices 65537", [](FZMFitSettings& S)
				{ S.MaxVertices = 65537; },
				false},
			{"MaxVertices 4", [](FZMFitSettings& S)
				{ S.MaxVertices = 4; },
				true},
			{"MaxVertices 65536", [](FZMFitSettings& S)
				{ S.MaxVertices = 65536; },
				true},
			{"CylinderSides 2", [](FZMFitSettings& S)
				{ S.CylinderSides = 2; },
				false},
			{"CylinderSides 129", [](FZMFitSettings& S)
				{ S.CylinderSides = 129; },
				false},
			{"CylinderSides 3", [](FZMFitSettings& S)
				{ S.CylinderSides = 3; },
				true},
			{"CylinderSides 128", [](FZMFitSettings& S)
				{ S.CylinderSides = 128; },
				true},
			{"Tolerance 0", [](FZMFitSettings& S)
				{ S.Tolerance = 0.0; },
				false},
			{"Tolerance -1", [](FZMFitSettings& S)
				{ S.Tolerance = -1.0; },
				false},
			{"Tolerance NaN", [](FZMFitSettings& S)
				{ S.Tolerance = std::numeric_limits<double>::quiet_NaN(); },
				false},
			{"Tolerance inf", [](FZMFitSettings& S)
				{ S.Tolerance = std::numeric_limits<double>::infinity(); },
				false},
			{"Inflate inf", [](FZMFitSettings& S)
				{ S.Inflate = -std::numeric_limits<double>::infinity(); },
				false},
			{"Inflate NaN", [](FZMFitSettings& S)
				{ S.Inflate = std::numeric_limits<double>::quiet_NaN(); },
				false},
		};
		for (const FCase& Case : Cases)
		{
			// Starts from the defaults for each case, so a refusal can only come from the one
			// edited field.
			FZMFitSettings Settings = DefaultSettings();
			Case.Edit(Settings);
			// A box uses neither MaxVertices nor CylinderSides, but bad values are still refused.
			// The accepted ranges, 4 to 65536 and 3 to 128, hold for every type.
			EXPECT_EQ(ErrorOf(Points, EZMHullType::Box, Settings), Case.bAccepted ? "<ok>" : SettingsMessage) << Case.Name;
		}

		const std::string NonFinite = "Point set contains non-finite coordinates.";
		EXPECT_EQ(ErrorOf(TArray<FVector>{FVector(0.0), FVector(1.0, NaN, 0.0)}, EZMHullType::Sphere, DefaultSettings()), NonFinite);
		// The type is AutoDecompose, and still the coordinate message wins, so the points are
		// scanned before the type is rejected.
		EXPECT_EQ(ErrorOf(TArray<FVector>{FVector(0.0, 0.0, -Inf)}, EZMHullType::AutoDecompose, DefaultSettings()), NonFinite);

		const std::string Range = "Mesh coordinate range is too large for reliable fitting.";
		// Both coordinates are finite, but their distance of 2e308 is beyond the largest double,
		// about 1.8e308.
		EXPECT_EQ(ErrorOf(TArray<FVector>{FVector(1e308, 0.0, 0.0), FVector(-1e308, 0.0, 0.0)}, EZMHullType::Box, DefaultSettings()), Range);
		// Here the distance is only 1e307. It is the sum of the bounds, 3.3e308, that overflows,
		// so checking the extent alone would not be enough.
		EXPECT_EQ(ErrorOf(TArray<FVector>{FVector(0.0, 1.7e308, 0.0), FVector(0.0, 1.6e308, 0.0)}, EZMHullType::Box, DefaultSettings()), Range);

		const std::string Auto = "Auto Decompose requires a decomposition backend, not a single-shape fitter.";
		EXPECT_EQ(ErrorOf(Points, EZMHullType::AutoDecompose, DefaultSettings()), Auto);
		// A value that no fitter handles must give the same refusal and not fall through to some
		// shape.
		EXPECT_EQ(ErrorOf(Points, static_cast<EZMHullType>(9), DefaultSettings()), Auto);

		FZMFitSettings Settings = DefaultSettings();
		Settings.MaxVertices = 5;
		// A prism needs at least three sides and so six vertices. 4 and 5 pass the general range
		// check, as the cases above show for a box, and are refused only for a cylinder.
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Cylinder, Settings), "Cylinder fitting needs a vertex cap of at least six.");
		Settings.MaxVertices = 4;
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Cylinder, Settings), "Cylinder fitting needs a vertex cap of at least six.");
		Settings.MaxVertices = 6;
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Cylinder, Settings), "<ok>");

		Settings = DefaultSettings();
		// More than any shape around this cube can lose: the box has half size 1 and the enclosing
		// sphere a radius of sqrt(3), about 1.73.
		Settings.Inflate = -2.0;
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Sphere, Settings), "Negative inflate collapses the fitted sphere.");
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Box, Settings), "Negative inflate collapses the fitted box.");
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Capsule, Settings), "Negative inflate collapses the axial shape.");
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Cylinder, Settings), "Negative inflate collapses the axial shape.");
		EXPECT_EQ(ErrorOf(Points, EZMHullType::Convex, Settings), "Negative inflate collapses the convex hull.");
	}

	TEST(ZMFit, FailureLeavesTheCallersShapeAlone)
	{
		FZMShape Shape;
		// Marker values that no fit of the cloud below would produce. If the fitter wrote into the
		// caller's shape before failing, one of them would be gone.
		Shape.Radius = 42.0;
		Shape.Vertices.Add(FVector(1.0, 2.0, 3.0));
		FString Error;
		FZMFitSettings Settings = DefaultSettings();
		Settings.Inflate = -100.0;
		EXPECT_FALSE(FZMFit::FitPoints(SpherePoints(FVector(0.0), 1.0, 50), EZMHullType::Sphere, Settings, Shape, Error));
		EXPECT_EQ(Shape.Radius, 42.0);
		ASSERT_EQ(Shape.Vertices.Num(), 1);
		EXPECT_EQ(Shape.Vertices[0], FVector(1.0, 2.0, 3.0));
	}

	TEST(ZMFit, HugeInflateFailsInsteadOfReturningInfinities)
	{
		// The inflate is finite but overflows once divided by the scale; that must not be
		// reported as a fit.
		const std::string Instability = "Fitting failed due to numerical instability.";
		// Half size 0.5. An inflate of 1e308 passes the check for finite settings, but divided by
		// 0.5 it gives 2e308 and overflows.
		const TArray<FVector> Unit = BoxCorners(FVector(0.5), FQuat::Identity, FVector(0.0));
		FZMFitSettings Settings = DefaultSettings();
		Settings.Inflate = 1e308;
		for (const EZMHullType Type : AllTypes)
		{
			EXPECT_EQ(ErrorOf(Unit, Type, Settings), Instability) << TypeName(Type);
		}

		// Without the final check the convex fallback box came back with infinite corners.
		const TArray<FVector> Tiny = BoxCorners(FVector(1e-6), FQuat::Identity, FVector(3.0));
		// 1e303 is harmless by itself, but over a half size of 1e-6 it becomes 1e309, again too
		// large for a double.
		Settings.Inflate = 1e303;
		EXPECT_EQ(ErrorOf(Tiny, EZMHullType::Convex, Settings), Instability);
	}

	TEST(ZMFit, SphereOfAVanishingSpanHoldsItsPointsOrReportsTheRange)
	{
		// Below a span of about 1e-170 the normalised squared distances underflow.
		for (const double Span : {1e-100, 1e-160, 1e-200, 1e-300})
		{
			// A tolerance below the span, so the minimum radius cannot hide a miss.
			FZMFitSettings Settings = DefaultSettings();
			Settings.Tolerance = 1e-3 * Span;
			// The centre is off the origin by about the span, so position and size vanish together
			// and neither swamps the other in rounding.
			const TArray<FVector> Points = SpherePoints(FVector(2.0 * Span, -Span, 0.5 * Span), Span, 60);
			FZMShape Shape;
			FString Error;
			if (!FZMFit::FitPoints(Points, EZMHullType::Sphere, Settings, Shape, Error))
			{
				// Two outcomes pass: a fit that holds its points, or this one message. The second
				// is allowed only for spans below 1e-150, so 1e-100 must really be fitted.
				EXPECT_EQ(std::string(*Error), "Mesh coordinate range is too large for reliable fitting.") << Span;
				EXPECT_LT(Span, 1e-150) << "a span this wide fits";
				continue;
			}
			// Measured without squaring, which would underflow here as well.
			for (const FVector& P : Points)
			{
				// Squaring a difference of 1e-200 would give 0 and make any radius look large
				// enough. std::hypot avoids that and is nested to take three components.
				const FVector D = P - Shape.Transform.GetTranslation();
				EXPECT_LE(std::hypot(std::hypot(D.X, D.Y), D.Z), Shape.Radius * (1.0 + 1e-9)) << Span;
			}
		}
	}

	TEST(ZMFit, CancelReportsBareCancelled)
	{
		// 700 points is above 512, so the box takes its support-point search and that path is
		// cancelled as well.
		const TArray<FVector> Points = SpherePoints(FVector(0.0), 3.0, 700);
		const TFunction<bool()> Always = []()
		{ return true; };

		// Before any point is read: a non-finite point or an empty set is never seen.
		EXPECT_EQ(ErrorOf(TArray<FVector>{FVector(std::numeric_limits<double>::quiet_NaN())}, EZMHullType::Box, DefaultSettings(), Always), "Cancelled");
		// An empty set would otherwise give the settings message, so this fixes that the cancel
		// check comes first.
		EXPECT_EQ(ErrorOf(TArray<FVector>(), EZMHullType::Box, DefaultSettings(), Always), "Cancelled");
		for (const EZMHullType Type : AllTypes)
		{
			EXPECT_EQ(ErrorOf(Points, Type, DefaultSettings(), Always), "Cancelled");
		}

		// A cancel that arrives later, at the last poll of every type or inside the box search.
		for (const EZMHullType Type : AllTypes)
		{
			// The first run only counts the polls. The later runs cancel at chosen ones, which
			// works because the same call polls in the same order.
			int32 Polls = 0;
			const TFunction<bool()> CountOnly = [&Polls]()
			{ ++Polls; return false; };
			ASSERT_EQ(ErrorOf(Points, Type, DefaultSettings(), CountOnly), "<ok>");
			// With at least three polls there is one after the start and one at the end, so the
			// second and the last are different places.
			ASSERT_GE(Polls, 3) << TypeName(Type);
			// For the box the middle poll falls inside the orientation search.
			for (const int32 CancelAt : {2, Polls / 2 + 1, Polls})
			{
				// Counts afresh for each run. The comparison uses >=, so once cancelled the
				// callback keeps saying so.
				int32 Seen = 0;
				const TFunction<bool()> Late = [&Seen, CancelAt]()
				{ return ++Seen >= CancelAt; };
				EXPECT_EQ(ErrorOf(Points, Type, DefaultSettings(), Late), "Cancelled") << TypeName(Type) << " at " << CancelAt;
			}
		}
	}

	TEST(ZMFit, ScanPollsEvery4096Points)
	{
		// 8193 is 2 * 4096 + 1, the smallest count for which index 8192 exists and the scan polls
		// a third time.
		TArray<FVector> Points = SpherePoints(FVector(0.0), 3.0, 8193);
		int32 Polls = 0;
		const TFunction<bool()> CountOnly = [&Polls]()
		{ ++Polls; return false; };
		FZMFitSettings Settings = DefaultSettings();
		// Skips the orientation search, whose own polls would blur the count.
		Settings.bUseAxisAlignedBox = true;
		// Start, points 0, 4096 and 8192, and the final check.
		ASSERT_EQ(ErrorOf(Points, EZMHullType::Box, Settings, CountOnly), "<ok>");
		EXPECT_EQ(Polls, 5);
	}

	// ---- Determinism ---------------------------------------------------------------

	bool SameBits(const FZMShape& A, const FZMShape& B)
	{
		// Compares bytes, which is stricter than ==: 0.0 and -0.0 count as different, and even a
		// difference in the last bit is found.
		auto Same = [](const void* X, const void* Y, size_t Size)
		{ return std::memcmp(X, Y, Size) == 0; };
		const FQuat RA = A.Transform.GetRotation();
		const FQuat RB = B.Transform.GetRotation();
		const FVector TA = A.Transform.GetTranslation();
		const FVector TB = B.Transform.GetTranslation();
		// The vertex counts are compared before the contents, so the memcmp below does not read
		// past the shorter array.
		if (!Same(&RA, &RB, sizeof(FQuat)) || !Same(&TA, &TB, sizeof(FVector)) || !Same(&A.Dimensions, &B.Dimensions, sizeof(FVector)) || !Same(&A.Radius, &B.Radius, sizeof(double)) || !Same(&A.Length, &B.Length, sizeof(double)) || A.Vertices.Num() != B.Vertices.Num())
		{
			return false;
		}
		// Two empty arrays are equal. Returning early also keeps a possible null data pointer away
		// from memcmp.
		return A.Vertices.IsEmpty() || Same(A.Vertices.GetData(), B.Vertices.GetData(), sizeof(FVector) * A.Vertices.Num());
	}

	TEST(ZMFit, SameCallGivesIdenticalBits)
	{
		for (const FCloud& Cloud : Clouds())
		{
			for (const EZMHullType Type : AllTypes)
			{
				FZMShape First;
				FZMShape Second;
				FString Error;
				const bool bFirst = FZMFit::FitPoints(Cloud.Points, Type, DefaultSettings(), First, Error);
				const bool bSecond = FZMFit::FitPoints(Cloud.Points, Type, DefaultSettings(), Second, Error);
				// Both runs must agree on success as well. Shapes are compared only when both fits
				// succeeded.
				EXPECT_EQ(bFirst, bSecond);
				if (bFirst && bSecond)
				{
					EXPECT_TRUE(SameBits(First, Second)) << Cloud.Name << " / " << TypeName(Type);
				}
			}
		}
	}

	// ---- The fitters on their own ----------------------------------------------------

	TEST(ZMFitBall, SmallCases)
	{
		FZMBall Ball = MinimumBall(TArray<FVector>());
		// A negative value marks a ball that holds nothing. Even a point at its centre has a
		// squared distance of 0 and so lies outside.
		EXPECT_EQ(Ball.RadiusSquared, -1.0);
		EXPECT_EQ(Ball.Center, FVector(0.0));

		Ball = MinimumBall(TArray<FVector>{FVector(1.0, 2.0, 3.0)});
		EXPECT_EQ(Ball.Center, FVector(1.0, 2.0, 3.0));
		EXPECT_EQ(Ball.RadiusSquared, 0.0);

		Ball = MinimumBall(TArray<FVector>{FVector(0.0), FVector(2.0, 4.0, 4.0)});
		EXPECT_TRUE(Ball.Center.Equals(FVector(1.0, 2.0, 2.0), 1e-15));
		// The points are sqrt(4 + 16 + 16) = 6 apart, so the radius is 3 and its square 9.
		EXPECT_DOUBLE_EQ(Ball.RadiusSquared, 9.0);

		// Collinear: the ball over the two farthest apart, whatever their order.
		for (const TArray<FVector>& Line : {TArray<FVector>{FVector(0.0), FVector(1.0, 0.0, 0.0), FVector(5.0, 0.0, 0.0)}, TArray<FVector>{FVector(1.0, 0.0, 0.0), FVector(5.0, 0.0, 0.0), FVector(0.0)}})
		{
			Ball = MinimumBall(Line);
			EXPECT_TRUE(Ball.Center.Equals(FVector(2.5, 0.0, 0.0), 1e-12));
			// The farthest pair is 5 apart, giving 2.5 squared. The point at 1 lies inside and
			// must not matter.
			EXPECT_NEAR(Ball.RadiusSquared, 6.25, 1e-12);
		}
		// No circle passes through three points in line, so the ball over the farthest pair is
		// expected here too.
		Ball = CircleBall(FVector(1.0, 0.0, 0.0), FVector(5.0, 0.0, 0.0), FVector(0.0));
		EXPECT_TRUE(Ball.Center.Equals(FVector(2.5, 0.0, 0.0), 1e-12));

		// A right triangle's circumcentre is the middle of its hypotenuse.
		Ball = CircleBall(FVector(0.0), FVector(4.0, 0.0, 0.0), FVector(0.0, 3.0, 0.0));
		EXPECT_TRUE(Ball.Center.Equals(FVector(2.0, 1.5, 0.0), 1e-12));
		// The hypotenuse is 5 long, so the radius is 2.5.
		EXPECT_NEAR(Ball.RadiusSquared, 6.25, 1e-12);

		Ball = MinimumBall(BoxCorners(FVector(2.0), FQuat::Identity, FVector(1.0, -1.0, 3.0)));
		EXPECT_TRUE(Ball.Center.Equals(FVector(1.0, -1.0, 3.0), 1e-12));
		// Half the diagonal of a cube with half size 2, squared: 3 * 4 = 12.
		EXPECT_NEAR(Ball.RadiusSquared, 12.0, 1e-12);
	}

	TEST(ZMFitBall, PlanarPointsGiveTheEnclosingCircle)
	{
		// Points on a circle of radius 2 in the plane z = 1, plus points inside it.
		TArray<FVector> Points;
		for (int32 Index = 0; Index < 60; ++Index)
		{
			const double Angle = 2.0 * Pi * Index / 60.0;
			// Every third point lies on the rim, 20 in all and 18 degrees apart. The rest have
			// radii from 1.01 to 1.59 and must not affect the circle.
			const double R = Index % 3 == 0 ? 2.0 : 1.0 + 0.01 * Index;
			Points.Add(FVector(3.0 + R * std::cos(Angle), -1.0 + R * std::sin(Angle), 1.0));
		}
		const FZMBall Ball = MinimumBall(Points);
		EXPECT_TRUE(Ball.Center.Equals(FVector(3.0, -1.0, 1.0), 1e-9));
		EXPECT_NEAR(Ball.RadiusSquared, 4.0, 1e-9);
		for (const FVector& P : Points)
		{
			// No tolerance here: the returned radius has to cover each point after rounding.
			EXPECT_LE((P - Ball.Center).SizeSquared(), Ball.RadiusSquared);
		}
	}

	TEST(ZMFitBall, MinimalOnScatteredPoints)
	{
		// Minimal ball: every point inside exactly, and no smaller ball around the same
		// centre neighbourhood holds them (its support points lie on the boundary).
		TArray<FVector> Points;
		for (int32 Index = 0; Index < 400; ++Index)
		{
			// Steps of a different irrational fraction on each axis scatter the points through the
			// cube from -1 to 1 without a pattern or a random generator.
			Points.Add(FVector(std::fmod(Index * 0.6180339887498949, 1.0), std::fmod(Index * 0.4142135623730951, 1.0), std::fmod(Index * 0.7548776662466927, 1.0)) * 2.0 - FVector(1.0));
		}
		const FZMBall Ball = MinimumBall(Points);
		int32 OnBoundary = 0;
		for (const FVector& P : Points)
		{
			const double D2 = (P - Ball.Center).SizeSquared();
			EXPECT_LE(D2, Ball.RadiusSquared);
			OnBoundary += D2 >= Ball.RadiusSquared * (1.0 - 1e-9) ? 1 : 0;
		}
		// A smallest ball around more than one point touches at least two of them. With fewer it
		// could still shrink.
		EXPECT_GE(OnBoundary, 2);
		// Moving the centre towards any point cannot shrink the ball: the boundary points surround it.
		for (const FVector& Direction : {FVector(1, 0, 0), FVector(-1, 0, 0), FVector(0, 1, 0), FVector(0, -1, 0), FVector(0, 0, 1), FVector(0, 0, -1)})
		{
			const FVector Moved = Ball.Center + Direction * 1e-4;
			double Far = 0.0;
			for (const FVector& P : Points)
			{
				Far = FMath::Max(Far, (P - Moved).SizeSquared());
			}
			// Moving the centre of a smallest ball by d raises the largest squared distance by at
			// least d squared, here 1e-8. That is far above rounding, so no tolerance is needed.
			EXPECT_GE(Far, Ball.RadiusSquared);
		}
	}

	TEST(ZMFitAxes, PrincipalAxesOfAnAxisAlignedBoxAreTheWorldAxes)
	{
		TArray<FVector> Axes;
		PrincipalAxes(BoxCorners(FVector(3.0, 2.0, 1.0), FQuat::Identity, FVector(1.0, 1.0, 1.0)), Axes);
		// Six axes are expected in two groups of three. For this box both groups come out as the
		// world axes, compared exactly.
		ASSERT_EQ(Axes.Num(), 6);
		EXPECT_EQ(Axes[0], FVector(1.0, 0.0, 0.0));
		EXPECT_EQ(Axes[1], FVector(0.0, 1.0, 0.0));
		EXPECT_EQ(Axes[2], FVector(0.0, 0.0, 1.0));
		EXPECT_EQ(Axes[3], FVector(1.0, 0.0, 0.0));
		EXPECT_EQ(Axes[5], FVector(0.0, 0.0, 1.0));

		// A rotated box: the eigenvectors are the box's axes, in some order and sign.
		Axes.Reset();
		const FQuat Rotation = TestRotation();
		PrincipalAxes(BoxCorners(FVector(4.0, 2.0, 1.0), Rotation, FVector(0.0)), Axes);
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			double Best = 0.0;
			for (const FVector& Box : {Rotation.GetAxisX(), Rotation.GetAxisY(), Rotation.GetAxisZ()})
			{
				// The absolute dot product of two unit vectors is 1 when they are parallel,
				// whichever way they point. The best match is kept because the order is open.
				Best = FMath::Max(Best, FMath::Abs(Axes[Axis] | Box));
			}
			EXPECT_NEAR(Best, 1.0, 1e-9);
		}
	}

	TEST(ZMFitAxes, RotationHelpersBuildTheAskedFrame)
	{
		const FVector X = FVector(1.0, 2.0, -0.5).GetSafeNormal();
		// The cross product makes Z perpendicular to X, so the two can be axes of one rotation.
		const FVector Z = (X ^ FVector(0.3, -1.0, 2.0)).GetSafeNormal();
		const FQuat FromXZ = RotationFromXZ(X, Z);
		EXPECT_TRUE(FromXZ.RotateVector(FVector(1.0, 0.0, 0.0)).Equals(X, 1e-12));
		EXPECT_TRUE(FromXZ.RotateVector(FVector(0.0, 0.0, 1.0)).Equals(Z, 1e-12));

		// Z ^ X gives the Y of a right-handed frame. With X ^ Z the frame would be mirrored, which
		// no rotation can produce.
		const FVector Y = Z ^ X;
		const FQuat FromXY = RotationFromXY(X, Y);
		EXPECT_TRUE(FromXY.RotateVector(FVector(0.0, 1.0, 0.0)).Equals(Y, 1e-12));

		FVector AxisX;
		FVector AxisY;
		const FQuat FromZ = RotationFromZ(Z, &AxisX, &AxisY);
		EXPECT_TRUE(FromZ.RotateVector(FVector(0.0, 0.0, 1.0)).Equals(Z, 1e-12));
		EXPECT_TRUE(FromZ.RotateVector(FVector(1.0, 0.0, 0.0)).Equals(AxisX, 1e-12));
		// The chosen X axis must be level, perpendicular to world Z as well as to the given Z.
		EXPECT_NEAR(AxisX.Z, 0.0, 1e-15);
		// Along world Z the reference switches to world X.
		EXPECT_TRUE(RotationFromZ(FVector(0.0, 0.0, 1.0)).RotateVector(FVector(0.0, 0.0, 1.0)).Equals(FVector(0.0, 0.0, 1.0), 1e-12));

		// The plain cross product is 1e-300 and its squared length underflows to zero. A unit
		// normal is expected all the same, so small faces are not mistaken for slivers.
		EXPECT_EQ(FaceNormal(FVector(0.0), FVector(1e-150, 0.0, 0.0), FVector(0.0, 1e-150, 0.0)), FVector(0.0, 0.0, 1.0));
		// Corners in line must give exactly zero, which is what the sliver wedge test looks for.
		EXPECT_EQ(FaceNormal(FVector(0.0), FVector(1.0, 0.0, 0.0), FVector(2.0, 0.0, 0.0)), FVector(0.0));
	}

	TEST(ZMFitAxial, LineAndElongatedBox)
	{
		TArray<FVector> Line;
		for (int32 Index = 0; Index <= 10; ++Index)
		{
			Line.Add(FVector(0.1 * Index, 0.0, 0.0));
		}
		for (const bool bCapsule : {false, true})
		{
			// Called directly, the solver returns the bare radius of 0. The minimum size seen in
			// the FitPoints tests is not applied here, and with radius 0 capsule and cylinder have
			// the same length.
			const FZMAxialFit Fit = FitAxial(Line, bCapsule);
			EXPECT_NEAR(Fit.Radius, 0.0, 1e-12);
			EXPECT_NEAR(Fit.Length, 1.0, 1e-12);
			EXPECT_NEAR(FMath::Abs(Fit.Axis.X), 1.0, 1e-12);
			EXPECT_TRUE(Fit.Centre.Equals(FVector(0.5, 0.0, 0.0), 1e-12));
		}

		const TArray<FVector> Box = BoxCorners(FVector(0.2, 1.0, 0.3), FQuat::Identity, FVector(0.0));
		for (const bool bCapsule : {false, true})
		{
			const FZMAxialFit Fit = FitAxial(Box, bCapsule);
			// The box is longest in Y, with a half size of 1 against 0.2 and 0.3, so both shapes
			// must run along Y.
			EXPECT_NEAR(FMath::Abs(Fit.Axis.Y), 1.0, 1e-12) << bCapsule;
			for (const FVector& P : Box)
			{
				// Splits the offset from the centre into a part along the axis and a part across
				// it.
				const double T = (P - Fit.Centre) | Fit.Axis;
				const FVector Radial = (P - Fit.Centre) - Fit.Axis * T;
				// For a capsule, how far the point lies beyond the end of the segment. Combined
				// with the radial part it gives the distance to the segment, which must not exceed
				// the radius.
				const double Along = bCapsule ? FMath::Max(0.0, FMath::Abs(T) - Fit.Length * 0.5) : 0.0;
				EXPECT_LE(std::sqrt(Radial.SizeSquared() + Along * Along), Fit.Radius + 1e-12);
				if (!bCapsule)
				{
					// A cylinder's flat ends do not show up in the radial test, so the length is
					// checked separately.
					EXPECT_LE(FMath::Abs(T), Fit.Length * 0.5 + 1e-12);
				}
			}
		}
	}
}
