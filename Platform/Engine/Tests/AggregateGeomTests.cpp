/*
 * Checks how an aggregate numbers, clones and copies its collision elements, and how a convex
 * element derives its box. Most tests start from one mixed aggregate with a distinct name on each
 * element, so a wrong order or a lost element shows up by name. The clone tests share a fixture
 * because the switch that makes cloning drop element flags is static and would otherwise leak from
 * one test into the next.
 */
#include "PhysicsEngine/AggregateGeom.h"

#include <gtest/gtest.h>

namespace
{
	FKAggregateGeom MakeMixedAggregate()
	{
		FKAggregateGeom Geom;
		// The arrays are filled convex first, spheres last, so the index order tested below cannot
		// come from the order of filling.
		Geom.ConvexElems.AddDefaulted();
		Geom.BoxElems.AddDefaulted(2);
		Geom.SphylElems.AddDefaulted();
		Geom.SphereElems.AddDefaulted();
		Geom.ConvexElems[0].SetName(FName(TEXT("Hull")));
		Geom.BoxElems[0].SetName(FName(TEXT("BoxA")));
		Geom.BoxElems[1].SetName(FName(TEXT("BoxB")));
		Geom.SphylElems[0].SetName(FName(TEXT("Capsule")));
		Geom.SphereElems[0].SetName(FName(TEXT("Ball")));
		return Geom;
	}

	// Leaves the clone switch off whatever a test does.
	class AggregateGeomClone : public ::testing::Test
	{
	protected:
		// Runs even when a fatal assertion ends the test body early.
		void TearDown() override { FKAggregateGeom::SetCloneDropsElementFlags(false); }
	};
}

TEST(AggregateGeom, ElementsAreIndexedSpheresBoxesCapsulesThenConvex)
{
	FKAggregateGeom Geom = MakeMixedAggregate();
	// Fatal on mismatch, because the loop below dereferences five elements.
	ASSERT_EQ(Geom.GetElementCount(), 5);
	const char* Expected[] = {"Ball", "BoxA", "BoxB", "Capsule", "Hull"};
	const EAggCollisionShape::Type Kinds[] = {
		EAggCollisionShape::Sphere, EAggCollisionShape::Box, EAggCollisionShape::Box, EAggCollisionShape::Sphyl, EAggCollisionShape::Convex};
	for (int32 Index = 0; Index < 5; ++Index)
	{
		const FKShapeElem* Elem = Geom.GetElement(Index);
		ASSERT_NE(Elem, nullptr);
		EXPECT_TRUE(Elem->GetName() == FName(Expected[Index])) << Index;
		EXPECT_EQ(Elem->GetShapeType(), Kinds[Index]) << Index;
	}
	// The valid range is 0 to 4; one past the end and a negative index both give null.
	EXPECT_EQ(Geom.GetElement(5), nullptr);
	EXPECT_EQ(Geom.GetElement(-1), nullptr);
	// The mutable overload hands out the stored element itself.
	Geom.GetElement(2)->SetContributeToMass(false);
	// The sphere takes index 0 and the boxes 1 and 2, so global index 2 is BoxElems[1].
	EXPECT_FALSE(Geom.BoxElems[1].GetContributeToMass());
}

TEST(AggregateGeom, FreshElementsCarryTheDefaultFlags)
{
	const FKBoxElem Box;
	EXPECT_EQ(Box.GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
	EXPECT_TRUE(Box.GetContributeToMass());
	EXPECT_TRUE(Box.GetName().IsNone());
	EXPECT_EQ(FKSphylElem().GetShapeType(), EAggCollisionShape::Sphyl);
	EXPECT_EQ(FKShapeElem().GetShapeType(), EAggCollisionShape::Unknown);
}

TEST_F(AggregateGeomClone, CloneCopiesElementsAndLeavesTheRenderInfo)
{
	FKAggregateGeom Source = MakeMixedAggregate();
	Source.BoxElems[1].X = 7.5f;
	Source.BoxElems[1].SetCollisionEnabled(ECollisionEnabled::QueryOnly);
	Source.SphereElems[0].SetContributeToMass(false);

	FKAggregateGeom Destination;
	// Creates the cache up front, so there is something for CloneAgg to leave in place.
	Destination.GetRenderInfo();
	Destination.CloneAgg(Source);
	EXPECT_EQ(Destination.GetElementCount(), 5);
	// 7.5 is exact in single precision, so comparing without a tolerance is sound.
	EXPECT_EQ(Destination.BoxElems[1].X, 7.5f);
	EXPECT_EQ(Destination.BoxElems[1].GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
	EXPECT_FALSE(Destination.SphereElems[0].GetContributeToMass());
	// The stale cache stays until its owner frees it.
	EXPECT_TRUE(Destination.HasRenderInfo());
	Destination.FreeRenderInfo();
	EXPECT_FALSE(Destination.HasRenderInfo());

	// Copies never share a cache.
	Source.GetRenderInfo();
	// The source owns a cache at this point, so an empty one in the copy proves that the copy
	// constructor leaves it behind.
	const FKAggregateGeom Copy(Source);
	EXPECT_FALSE(Copy.HasRenderInfo());
	EXPECT_EQ(Copy.GetElementCount(), 5);
}

TEST_F(AggregateGeomClone, TestSwitchDropsPerElementFlagsOnly)
{
	FKAggregateGeom Source = MakeMixedAggregate();
	for (int32 Index = 0; Index < Source.GetElementCount(); ++Index)
	{
		// Both flags are set away from their defaults; otherwise a dropped flag would look the
		// same as a copied one.
		Source.GetElement(Index)->SetCollisionEnabled(ECollisionEnabled::NoCollision);
		Source.GetElement(Index)->SetContributeToMass(false);
	}
	FKAggregateGeom::SetCloneDropsElementFlags(true);
	EXPECT_TRUE(FKAggregateGeom::GetCloneDropsElementFlags());
	FKAggregateGeom Destination;
	Destination.CloneAgg(Source);
	ASSERT_EQ(Destination.GetElementCount(), Source.GetElementCount());
	for (int32 Index = 0; Index < Destination.GetElementCount(); ++Index)
	{
		const FKShapeElem* Elem = Destination.GetElement(Index);
		EXPECT_EQ(Elem->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
		EXPECT_TRUE(Elem->GetContributeToMass());
		// The name lives in the same base as the flags and must still come across.
		EXPECT_TRUE(Elem->GetName() == Source.GetElement(Index)->GetName());
	}
}

TEST(AggregateGeom, ConvexBoxFollowsItsVertices)
{
	FKConvexElem Convex;
	Convex.UpdateElemBox();
	EXPECT_FALSE(Convex.ElemBox.IsValid);
	Convex.VertexData = {FVector(1, -2, 3), FVector(-4, 5, 0), FVector(2, 2, -6)};
	Convex.UpdateElemBox();
	ASSERT_TRUE(Convex.ElemBox.IsValid);
	// Each axis is taken separately: -4 comes from the second point, -2 from the first and -6 from
	// the third, so the corner is none of the points.
	EXPECT_EQ(Convex.ElemBox.Min, FVector(-4, -2, -6));
	EXPECT_EQ(Convex.ElemBox.Max, FVector(2, 5, 3));
	EXPECT_TRUE(Convex.GetTransform().Equals(FTransform::Identity));
}
