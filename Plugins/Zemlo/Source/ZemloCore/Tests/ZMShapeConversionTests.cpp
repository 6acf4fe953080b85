/*
 * Exercises the path from fitted FZMShape values to the engine's FKAggregateGeom. ToAggregate
 * folds each shape's transform and scale into native element sizes, replaces the output on
 * success, and on failure reports one message and leaves the output as it was. Elements come out
 * grouped by kind, not in input order, so the tests look them up through the flat GetElement
 * index. CopyAggregate and RestoreCopiedFlags cover the step after that: carrying collision and
 * mass flags over a clone that may drop them. The clone switch is shared static state, which is
 * why the test that needs it runs in a fixture.
 */
#include "Bake/ZMShapeConversion.h"
#include "ZMPipelineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
	// Sets only the type and the transform. The caller must fill in the radius, length or vertices
	// that the type needs before converting.
	FZMShape MakeShape(EZMHullType Type, const FTransform& Transform = FTransform::Identity)
	{
		FZMShape Shape;
		Shape.Type = Type;
		Shape.Transform = Transform;
		return Shape;
	}

	using ZMPipelineTestKit::MakeBox;

	// Bits 0, 1 and 2 of the index pick the sign of X, Y and Z. Index 5 is binary 101 and gives
	// (Half, -Half, Half).
	TArray<FVector> CubeCorners(double Half)
	{
		TArray<FVector> Corners;
		for (int32 I = 0; I < 8; ++I)
		{
			Corners.Add(FVector((I & 1) ? Half : -Half, (I & 2) ? Half : -Half, (I & 4) ? Half : -Half));
		}
		return Corners;
	}

	// Rotations compare as directions: q and -q are one rotation.
	void ExpectSameRotation(const FRotator& Rotation, const FQuat& Expected)
	{
		const FQuat Actual = Rotation.Quaternion();
		for (const FVector& Axis : {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)})
		{
			// A rotation is fixed by where it sends the three axes, so comparing those images
			// avoids comparing quaternion signs or Euler angles, which can differ for the same
			// rotation.
			EXPECT_TRUE(Actual.RotateVector(Axis).Equals(Expected.RotateVector(Axis), 1e-9));
		}
	}

	// Keeps the clone switch from leaking into other tests.
	class ZMShapeConversionFlags : public ::testing::Test
	{
	protected:
		// The switch belongs to the class and not to one aggregate, so while it is on it affects
		// clones made anywhere in the process.
		void SetUp() override { FKAggregateGeom::SetCloneDropsElementFlags(true); }
		// GoogleTest runs this even after a fatal assertion in the test body, so the switch goes
		// back off when a test stops early.
		void TearDown() override { FKAggregateGeom::SetCloneDropsElementFlags(false); }
	};
}

TEST(ZMShapeConversion, RotatedScaledBoxTakesAbsoluteScaledExtents)
{
	const FQuat Rotation(FVector(1, 2, 3).GetSafeNormal(), 0.7);
	// The negative Z factor would give a negative extent if it were multiplied in as it stands;
	// the sizes must use its absolute value.
	const FTransform Transform(Rotation, FVector(10, -20, 30), FVector(2, 1, -3));
	// With scale (2, 1, -3) the first box becomes 2 x 1 x 3. The second becomes 1.5*2 = 3, 4*1 = 4
	// and 0.5*3 = 1.5.
	TArray<FZMShape> Shapes = {MakeBox(FVector(1, 1, 1), Transform), MakeBox(FVector(1.5, 4, 0.5), Transform)};
	Shapes[0].Name = FName(TEXT("Crate"));

	FKAggregateGeom Geom;
	// Starts with old text, so the test also proves that success clears the error.
	FString Error = TEXT("stale");
	ASSERT_TRUE(FZMShapeConversion::ToAggregate(Shapes, Geom, Error)) << *Error;
	EXPECT_TRUE(Error.IsEmpty());
	ASSERT_EQ(Geom.BoxElems.Num(), 2);
	EXPECT_EQ(Geom.GetElementCount(), 2);

	const FKBoxElem& Box = Geom.BoxElems[0];
	// Exact comparison works because these sizes have exact float values.
	EXPECT_EQ(Box.X, 2.0f);
	EXPECT_EQ(Box.Y, 1.0f);
	EXPECT_EQ(Box.Z, 3.0f);
	EXPECT_EQ(Box.Center, FVector(10, -20, 30));
	ExpectSameRotation(Box.Rotation, Rotation);
	EXPECT_TRUE(Box.GetName() == FName(TEXT("Crate")));

	EXPECT_EQ(Geom.BoxElems[1].X, 3.0f);
	EXPECT_EQ(Geom.BoxElems[1].Y, 4.0f);
	EXPECT_EQ(Geom.BoxElems[1].Z, 1.5f);
}

TEST(ZMShapeConversion, SphereAndCapsuleSizesFollowTheScale)
{
	// A sphere cannot stretch unevenly, so its radius grows by the largest factor: 1.5 * 4 = 6.
	FZMShape Sphere = MakeShape(EZMHullType::Sphere, FTransform(FQuat(FVector(0, 0, 1), 1.0), FVector(1, 2, 3), FVector(1, 4, 2)));
	Sphere.Radius = 1.5;

	// The capsule's local Z axis turned onto (1, 1, 0) / sqrt 2.
	const FQuat Tilt = FQuat::FindBetweenNormals(FVector(0, 0, 1), FVector(1, 1, 0).GetSafeNormal());
	// The segment runs along local Z and takes that factor's absolute value, 4 * 2 = 8. The radius
	// grows by the factor 3, from 0.5 to 1.5.
	FZMShape Capsule = MakeShape(EZMHullType::Capsule, FTransform(Tilt, FVector(-5, 0, 7), FVector(3, 1, -2)));
	Capsule.Radius = 0.5;
	Capsule.Length = 4.0;

	// A capsule with no segment is legal and stays a capsule element with length 0; it is not
	// turned into a sphere.
	FZMShape Pill = MakeShape(EZMHullType::Capsule);
	Pill.Radius = 1.0;
	Pill.Length = 0.0;

	FKAggregateGeom Geom;
	FString Error;
	ASSERT_TRUE(FZMShapeConversion::ToAggregate({Sphere, Capsule, Pill}, Geom, Error)) << *Error;
	ASSERT_EQ(Geom.SphereElems.Num(), 1);
	ASSERT_EQ(Geom.SphylElems.Num(), 2);
	EXPECT_EQ(Geom.SphereElems[0].Radius, 6.0f);
	EXPECT_EQ(Geom.SphereElems[0].Center, FVector(1, 2, 3));

	const FKSphylElem& Elem = Geom.SphylElems[0];
	EXPECT_EQ(Elem.Radius, 1.5f);
	EXPECT_EQ(Elem.Length, 8.0f);
	EXPECT_EQ(Elem.Center, FVector(-5, 0, 7));
	// Only the axis direction is compared. Any spin about that axis gives the same capsule, so the
	// full rotation is left open.
	EXPECT_TRUE(Elem.Rotation.Quaternion().RotateVector(FVector(0, 0, 1)).Equals(FVector(1, 1, 0).GetSafeNormal(), 1e-9));

	EXPECT_EQ(Geom.SphylElems[1].Length, 0.0f);
	EXPECT_EQ(Geom.SphylElems[1].Radius, 1.0f);
}

TEST(ZMShapeConversion, ConvexKeepsEveryVertexAndIndexesOnlyHullCorners)
{
	// The factors multiply to 2 * -1 * 0.5 = -1, so this transform mirrors the shape. Triangles
	// wound for the unmirrored cube would face inward, which the facing check below would catch.
	const FTransform Transform(FQuat(FVector(0, 1, 0), 0.4), FVector(3, 4, 5), FVector(2, -1, 0.5));
	for (const EZMHullType Type : {EZMHullType::Convex, EZMHullType::Cylinder})
	{
		FZMShape Shape = MakeShape(Type, Transform);
		Shape.Vertices = CubeCorners(1.0);
		// A ninth point inside the cube. It must stay in VertexData but take no part in the hull
		// triangles.
		Shape.Vertices.Add(FVector(0, 0, 0));

		FKAggregateGeom Geom;
		FString Error;
		ASSERT_TRUE(FZMShapeConversion::ToAggregate({Shape}, Geom, Error)) << *Error;
		ASSERT_EQ(Geom.ConvexElems.Num(), 1);
		const FKConvexElem& Elem = Geom.ConvexElems[0];

		ASSERT_EQ(Elem.VertexData.Num(), 9);
		FBox Expected(ForceInit);
		for (int32 I = 0; I < 9; ++I)
		{
			const FVector World = Transform.TransformPosition(Shape.Vertices[I]);
			// Compared exactly: the element has to hold the same doubles that TransformPosition
			// yields, in input order, so rounding to float or reordering fails.
			EXPECT_EQ(Elem.VertexData[I], World) << I;
			Expected += World;
		}
		// The vertices already carry the shape's transform. An element transform other than
		// identity would apply it a second time.
		EXPECT_TRUE(Elem.GetTransform().Equals(FTransform::Identity));
		EXPECT_EQ(Elem.ElemBox.Min, Expected.Min);
		EXPECT_EQ(Elem.ElemBox.Max, Expected.Max);

		// Six square faces split in two; the centre (index 8) is never referenced.
		ASSERT_EQ(Elem.IndexData.Num(), 36);
		// Collects the distinct corners that the triangles use. Reaching 8 at the end proves that
		// no cube corner was left out of the surface.
		TArray<int32> Used;
		const FVector Centre = Elem.VertexData[8];
		for (int32 T = 0; T < Elem.IndexData.Num(); T += 3)
		{
			for (int32 K = 0; K < 3; ++K)
			{
				const int32 Index = Elem.IndexData[T + K];
				// Stops the test on a bad index before the lines below read VertexData with it.
				ASSERT_TRUE(Index >= 0 && Index < 8) << Index;
				Used.AddUnique(Index);
			}
			// Engine facing: (C - A) x (B - A) points away from the inside.
			const FVector& A = Elem.VertexData[Elem.IndexData[T]];
			const FVector& B = Elem.VertexData[Elem.IndexData[T + 1]];
			const FVector& C = Elem.VertexData[Elem.IndexData[T + 2]];
			// For FVector, ^ is the cross product and | the dot product. A - Centre points outward
			// from the inner point, so a positive result means that the triangle faces away from
			// the inside.
			EXPECT_GT(((C - A) ^ (B - A)) | (A - Centre), 0.0);
		}
		EXPECT_EQ(Used.Num(), 8);
	}
}

// The input order is Hull, BoxA, Ball, Pill, BoxB. The output is grouped as spheres, boxes,
// capsules, then convexes, giving Ball, BoxA, BoxB, Pill, Hull; within one kind the input order
// holds.
TEST(ZMShapeConversion, ElementsFollowTheEngineOrderAndCarryNamesAndFlags)
{
	FZMShape Hull = MakeShape(EZMHullType::Convex);
	Hull.Vertices = CubeCorners(1.0);
	Hull.Name = FName(TEXT("Hull"));
	Hull.CollisionEnabled = ECollisionEnabled::QueryOnly;
	FZMShape BoxA = MakeBox(FVector(1, 2, 3));
	BoxA.Name = FName(TEXT("BoxA"));
	BoxA.bContributeToMass = false;
	FZMShape Ball = MakeShape(EZMHullType::Sphere);
	Ball.Radius = 1.0;
	Ball.Name = FName(TEXT("Ball"));
	FZMShape Pill = MakeShape(EZMHullType::Capsule);
	Pill.Radius = 1.0;
	Pill.Length = 2.0;
	Pill.Name = FName(TEXT("Pill"));
	Pill.CollisionEnabled = ECollisionEnabled::NoCollision;
	FZMShape BoxB = MakeBox(FVector(4, 5, 6));
	BoxB.Name = FName(TEXT("BoxB"));

	FKAggregateGeom Geom;
	FString Error;
	ASSERT_TRUE(FZMShapeConversion::ToAggregate({Hull, BoxA, Ball, Pill, BoxB}, Geom, Error)) << *Error;
	ASSERT_EQ(Geom.GetElementCount(), 5);
	struct FExpect
	{
		const char* Name;
		ECollisionEnabled::Type Collision;
		bool bMass;
	};
	const FExpect Expected[] = {
		{"Ball", ECollisionEnabled::QueryAndPhysics, true},
		{"BoxA", ECollisionEnabled::QueryAndPhysics, false},
		{"BoxB", ECollisionEnabled::QueryAndPhysics, true},
		{"Pill", ECollisionEnabled::NoCollision, true},
		{"Hull", ECollisionEnabled::QueryOnly, true},
	};
	for (int32 Index = 0; Index < 5; ++Index)
	{
		// The flat index runs through the element arrays one after another, so index 2 is the
		// second box and index 3 the first capsule.
		const FKShapeElem* Elem = Geom.GetElement(Index);
		EXPECT_TRUE(Elem->GetName() == FName(Expected[Index].Name)) << Index;
		EXPECT_EQ(Elem->GetCollisionEnabled(), Expected[Index].Collision) << Index;
		EXPECT_EQ(Elem->GetContributeToMass(), Expected[Index].bMass) << Index;
	}
	// BoxB came fifth in the input but lands second among the boxes, with its own size intact.
	EXPECT_EQ(Geom.BoxElems[1].Z, 6.0f);
}

TEST(ZMShapeConversion, EveryFailureNamesItsCauseAndLeavesTheOutputUntouched)
{
	const double Nan = std::nan("");
	auto Box = [](const FVector& Dimensions, const FTransform& Transform = FTransform::Identity)
	{ return MakeBox(Dimensions, Transform); };
	auto Sphere = [](double Radius, const FVector& Scale = FVector(1, 1, 1))
	{
		FZMShape Shape = MakeShape(EZMHullType::Sphere, FTransform(FQuat::Identity, FVector(0, 0, 0), Scale));
		Shape.Radius = Radius;
		return Shape;
	};
	auto Capsule = [](double Radius, double Length)
	{
		FZMShape Shape = MakeShape(EZMHullType::Capsule);
		Shape.Radius = Radius;
		Shape.Length = Length;
		return Shape;
	};
	auto Convex = [](TArray<FVector> Vertices, const FTransform& Transform = FTransform::Identity)
	{
		FZMShape Shape = MakeShape(EZMHullType::Convex, Transform);
		Shape.Vertices = MoveTemp(Vertices);
		return Shape;
	};
	const FVector One(1, 1, 1);
	// Squared length 1.02 and 1.005.
	const FQuat Long(0, 0, 0, FMath::Sqrt(1.02));
	// Together with the value above, this brackets the tolerance on rotation length: a squared
	// length off by 0.005 converts, one off by 0.02 is refused.
	const FQuat SlightlyLong(0, 0, 0, FMath::Sqrt(1.005));

	// These texts are compared case-sensitively below, so a changed message must be changed here
	// as well.
	const char* const TransformMessage = "Collision shape has an invalid transform.";
	const char* const ScaleMessage = "Collision shape scale must be nonzero on every axis.";
	const char* const TypeMessage = "Only fitted collision shapes can be converted to native collision.";
	const char* const BoxMessage = "Box dimensions must be finite and positive.";
	const char* const SphereMessage = "Sphere radius must be finite and positive.";
	const char* const CapsuleMessage = "Capsule radius must be positive and its segment length nonnegative.";
	const char* const RangeMessage = "Convex shape contains a non-finite vertex or exceeds Chaos float coordinate range.";
	const char* const ConvexMessage = "Convex shape requires at least four non-coplanar vertices.";

	struct FCase
	{
		const char* What;
		FZMShape Shape;
		const char* Message; // nullptr: converts
	};
	// Rows near the float limit of about 3.4e38 show that the check applies to the scaled size:
	// 3e38 fits by itself, but times 2 it is 6e38 and fails. The same holds for convex corners,
	// where 2e38 becomes 4e38. A scale of 1e-9 counts as zero, and one zero factor is enough to
	// refuse a sphere although its other factors are 1.
	const FCase Cases[] = {
		{"NaN translation", Box(One, FTransform(FQuat::Identity, FVector(Nan, 0, 0))), TransformMessage},
		{"infinite scale", Box(One, FTransform(FQuat::Identity, FVector(0, 0, 0), FVector(1, INFINITY, 1))), TransformMessage},
		{"NaN rotation", Box(One, FTransform(FQuat(Nan, 0, 0, 1), FVector(0, 0, 0))), TransformMessage},
		{"rotation squared length 1.02", Box(One, FTransform(Long, FVector(0, 0, 0))), TransformMessage},
		{"rotation squared length 1.005", Box(One, FTransform(SlightlyLong, FVector(0, 0, 0))), nullptr},
		{"scale 1e-9", Box(One, FTransform(FQuat::Identity, FVector(0, 0, 0), FVector(1, 1e-9, 1))), ScaleMessage},
		{"scale zero", Sphere(1.0, FVector(0, 1, 1)), ScaleMessage},
		{"auto decompose", MakeShape(EZMHullType::AutoDecompose), TypeMessage},
		{"type out of range", MakeShape(EZMHullType(9)), TypeMessage},
		{"box zero", Box(FVector(1, 0, 1)), BoxMessage},
		{"box negative", Box(FVector(1, 1, -2)), BoxMessage},
		{"box NaN", Box(FVector(Nan, 1, 1)), BoxMessage},
		{"box beyond float", Box(FVector(1, 1e39, 1)), BoxMessage},
		{"box beyond float once scaled", Box(FVector(1, 1, 3e38), FTransform(FQuat::Identity, FVector(0, 0, 0), FVector(1, 1, 2))), BoxMessage},
		{"sphere zero", Sphere(0.0), SphereMessage},
		{"sphere negative", Sphere(-1.0), SphereMessage},
		{"sphere infinite", Sphere(INFINITY), SphereMessage},
		{"capsule zero radius", Capsule(0.0, 1.0), CapsuleMessage},
		{"capsule length -1", Capsule(1.0, -1.0), CapsuleMessage},
		{"capsule length NaN", Capsule(1.0, Nan), CapsuleMessage},
		{"capsule length beyond float", Capsule(1.0, 1e39), CapsuleMessage},
		{"capsule length 0", Capsule(1.0, 0.0), nullptr},
		{"convex NaN vertex", Convex({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, Nan)}), RangeMessage},
		{"convex beyond float", Convex({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1e39)}), RangeMessage},
		{"convex beyond float once scaled", Convex(CubeCorners(2e38), FTransform(FQuat::Identity, FVector(0, 0, 0), FVector(1, 1, 2))), RangeMessage},
		{"convex three points", Convex({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)}), ConvexMessage},
		{"convex four coplanar", Convex({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)}), ConvexMessage},
		{"convex empty", Convex({}), ConvexMessage},
		{"cylinder collinear", []
			{ FZMShape S = MakeShape(EZMHullType::Cylinder); S.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0), FVector(3, 0, 0), FVector(4, 0, 0)}; return S; }(),
			ConvexMessage},
	};

	for (const FCase& Case : Cases)
	{
		// The output starts with one named sphere, which lets the test tell an untouched aggregate
		// from one that was cleared or partly filled.
		FKAggregateGeom Geom;
		Geom.SphereElems.Emplace(2.5f);
		Geom.SphereElems[0].SetName(FName(TEXT("Existing")));
		// The failing shape comes second: the first one must not leak into the output either.
		const TArray<FZMShape> Shapes = {Box(One), Case.Shape};
		FString Error = TEXT("stale");
		const bool bOk = FZMShapeConversion::ToAggregate(Shapes, Geom, Error);
		if (Case.Message == nullptr)
		{
			EXPECT_TRUE(bOk) << Case.What << ": " << *Error;
			EXPECT_TRUE(Error.IsEmpty()) << Case.What;
			// Two elements, the plain box and the case's shape, show that success replaces the old
			// content. Appending would leave three.
			EXPECT_EQ(Geom.GetElementCount(), 2) << Case.What;
			continue;
		}
		EXPECT_FALSE(bOk) << Case.What;
		EXPECT_TRUE(Error.Equals(Case.Message, ESearchCase::CaseSensitive)) << Case.What << ": " << *Error;
		// Fatal on purpose: the next lines read the first sphere, which must still exist.
		ASSERT_EQ(Geom.GetElementCount(), 1) << Case.What;
		EXPECT_TRUE(Geom.SphereElems[0].GetName() == FName(TEXT("Existing"))) << Case.What;
		EXPECT_EQ(Geom.SphereElems[0].Radius, 2.5f) << Case.What;
	}
}

TEST(ZMShapeConversion, EmptyListGivesAnEmptyAggregate)
{
	FKAggregateGeom Geom;
	// An empty list is valid input and clears the output: these three boxes must be gone
	// afterwards.
	Geom.BoxElems.AddDefaulted(3);
	// Makes the aggregate hold render data for its old content, so that the conversion has
	// something stale to drop.
	Geom.GetRenderInfo();
	FString Error = TEXT("stale");
	EXPECT_TRUE(FZMShapeConversion::ToAggregate({}, Geom, Error));
	EXPECT_TRUE(Error.IsEmpty());
	EXPECT_EQ(Geom.GetElementCount(), 0);
	EXPECT_FALSE(Geom.HasRenderInfo());
}

TEST_F(ZMShapeConversionFlags, FlagsSurviveAFlagDroppingClone)
{
	TArray<FZMShape> Shapes;
	for (int32 I = 0; I < 4; ++I)
	{
		FZMShape Shape = MakeBox(FVector(1, 1, 1));
		// None of the boxes gets QueryAndPhysics, the value that elements fall back to, so a lost
		// collision flag is visible on each of them. Only the last box contributes to mass.
		Shape.CollisionEnabled = (I % 2 == 0) ? ECollisionEnabled::NoCollision : ECollisionEnabled::PhysicsOnly;
		Shape.bContributeToMass = I == 3;
		Shapes.Add(Shape);
	}
	// Added last but expected as element 0, so flags matched by input position instead of element
	// position would land on the wrong shapes.
	FZMShape Ball = MakeShape(EZMHullType::Sphere);
	Ball.Radius = 2.0;
	Ball.CollisionEnabled = ECollisionEnabled::QueryOnly;
	Ball.bContributeToMass = false;
	Shapes.Add(Ball);

	FKAggregateGeom Converted;
	FString Error;
	ASSERT_TRUE(FZMShapeConversion::ToAggregate(Shapes, Converted, Error)) << *Error;
	// A fatal assertion inside a lambda leaves only the lambda; the test goes on after it.
	auto ExpectFlags = [&Shapes](const FKAggregateGeom& Geom)
	{
		ASSERT_EQ(Geom.GetElementCount(), 5);
		// Element 0 is the sphere (spheres come first), then the boxes in order.
		EXPECT_EQ(Geom.GetElement(0)->GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
		EXPECT_FALSE(Geom.GetElement(0)->GetContributeToMass());
		for (int32 I = 0; I < 4; ++I)
		{
			EXPECT_EQ(Geom.GetElement(I + 1)->GetCollisionEnabled(), Shapes[I].CollisionEnabled.GetValue()) << I;
			EXPECT_EQ(Geom.GetElement(I + 1)->GetContributeToMass(), Shapes[I].bContributeToMass) << I;
		}
	};
	ExpectFlags(Converted);

	// A plain clone loses them under the switch; CopyAggregate brings them back and drops the stale cache.
	FKAggregateGeom Plain;
	Plain.CloneAgg(Converted);
	// Proves that the switch really drops flags: the sphere was QueryOnly. Without this, the
	// checks on CopyAggregate would pass even if it did nothing more than clone.
	EXPECT_EQ(Plain.GetElement(0)->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
	FKAggregateGeom Copied;
	// Creates render data on the still empty target, so the copy has a cache to throw away.
	Copied.GetRenderInfo();
	FZMShapeConversion::CopyAggregate(Converted, Copied);
	EXPECT_FALSE(Copied.HasRenderInfo());
	ExpectFlags(Copied);

	// Copying onto itself changes nothing.
	FZMShapeConversion::CopyAggregate(Copied, Copied);
	// A copy that emptied its target before reading the source would leave no elements here.
	ExpectFlags(Copied);

	// The engine's own copy, then a restore.
	EXPECT_TRUE(FZMShapeConversion::RestoreCopiedFlags(Converted, Plain));
	// The clone kept the kinds and the counts, so source and target elements pair up and the flags
	// can be written back.
	ExpectFlags(Plain);
}

TEST(ZMShapeConversion, RestoreRefusesADifferentLayoutAndChangesNothing)
{
	FKAggregateGeom Source;
	Source.BoxElems.AddDefaulted(2);
	// Both boxes get a flag that differs from the default, so a flag that reached a refused target
	// could be noticed.
	Source.BoxElems[0].SetCollisionEnabled(ECollisionEnabled::NoCollision);
	Source.BoxElems[1].SetContributeToMass(false);

	// Same count, different kinds.
	FKAggregateGeom Kinds;
	Kinds.BoxElems.AddDefaulted();
	Kinds.SphereElems.AddDefaulted();
	EXPECT_FALSE(FZMShapeConversion::RestoreCopiedFlags(Source, Kinds));
	// Spheres come first, so element 1 is the box. It would have taken NoCollision from the
	// source's first box if flags were written before the layouts were compared.
	EXPECT_EQ(Kinds.GetElement(1)->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
	EXPECT_TRUE(Kinds.GetElement(0)->GetContributeToMass());

	// Different count.
	FKAggregateGeom Fewer;
	Fewer.BoxElems.AddDefaulted();
	EXPECT_FALSE(FZMShapeConversion::RestoreCopiedFlags(Source, Fewer));
	// The one box has a partner in the source, yet it must stay unchanged because the counts
	// differ.
	EXPECT_EQ(Fewer.BoxElems[0].GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);

	FKAggregateGeom Same;
	Same.BoxElems.AddDefaulted(2);
	EXPECT_TRUE(FZMShapeConversion::RestoreCopiedFlags(Source, Same));
	EXPECT_EQ(Same.BoxElems[0].GetCollisionEnabled(), ECollisionEnabled::NoCollision);
	EXPECT_FALSE(Same.BoxElems[1].GetContributeToMass());
}
