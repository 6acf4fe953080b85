/*
 * Checks when a dynamic mesh component gains, changes and loses collision, mostly by tracing
 * against it in a test world. The fixture builds a registered component at height 1000 with a mesh
 * but no simple shapes, so hits come from shapes a test adds. Expected heights follow from that
 * centre plus half the shape's size.
 */
#include "Components/DynamicMeshComponent.h"
#include "EngineTestKit.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/StrongObjectPtr.h"

#include <gtest/gtest.h>

using ZMEngineTest::CubeCorners;
using ZMEngineTest::TraceDown;

namespace
{
	class DynamicMeshComponentTest : public ZMEngineTest::FWorldTest
	{
	protected:
		UDynamicMeshComponent* MakeComponent()
		{
			UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(World);
			// The height offset makes a hit show that shapes follow the component's transform
			// instead of sitting at the world origin.
			Component->SetWorldLocation(FVector(0.0, 0.0, 1000.0));
			Component->RegisterComponent();
			UE::Geometry::FDynamicMesh3 Mesh;
			for (const FVector& Corner : CubeCorners(100.0))
			{
				Mesh.AppendVertex(Corner);
			}
			// One triangle uses three of the eight corners, so the counts 1 and 8 tell triangles
			// and vertices apart.
			Mesh.AppendTriangle(0, 1, 2);
			Component->SetMesh(MoveTemp(Mesh));
			return Component;
		}

		static FKAggregateGeom OneBox()
		{
			FKAggregateGeom Geom;
			// The box size is a full edge length: 200 reaches 100 above the centre, so its top
			// lies at 1000 + 100 = 1100.
			Geom.BoxElems.Add(FKBoxElem(200.0f));
			return Geom;
		}
	};
}

TEST_F(DynamicMeshComponentTest, NoCollisionUntilSimpleShapesAreSet)
{
	UDynamicMeshComponent* Component = MakeComponent();
	EXPECT_EQ(Component->GetDynamicMesh()->GetTriangleCount(), 1);
	int32 Seen = 0;
	Component->ProcessMesh([&Seen](const UE::Geometry::FDynamicMesh3& Mesh)
		{ Seen = Mesh.VertexCount(); });
	EXPECT_EQ(Seen, 8);
	FHitResult Hit;
	EXPECT_FALSE(TraceDown(Component, Hit)) << "changing the mesh creates no collision";
	EXPECT_FALSE(Component->BodyInstance.IsValidBodyInstance());

	UBodySetup* Setup = Component->GetBodySetup();
	ASSERT_NE(Setup, nullptr) << "the body setup is made on demand";
	EXPECT_EQ(Component->GetBodySetup(), Setup);
	EXPECT_EQ(Setup->AggGeom.GetElementCount(), 0);
}

TEST_F(DynamicMeshComponentTest, SimpleShapesReplaceTheWholeAggregateAndCookAtOnce)
{
	UDynamicMeshComponent* Component = MakeComponent();
	FKAggregateGeom Geom = OneBox();
	Geom.ConvexElems.AddDefaulted();
	// These corners reach only 20 from the centre, inside the box, so the trace below still meets
	// the box's top at 1100.
	Geom.ConvexElems[0].VertexData = CubeCorners(20.0);
	Component->SetSimpleCollisionShapes(Geom, true);
	ASSERT_EQ(Component->GetBodySetup()->AggGeom.GetElementCount(), 2);
	EXPECT_TRUE(Component->GetBodySetup()->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Component, Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-3);

	FKAggregateGeom Ball;
	Ball.SphereElems.Add(FKSphereElem(30.0f));
	Component->SetSimpleCollisionShapes(Ball, true);
	EXPECT_EQ(Component->GetSimpleCollisionShapes().GetElementCount(), 1);
	EXPECT_EQ(Component->GetBodySetup()->AggGeom.BoxElems.Num(), 0);
	ASSERT_TRUE(TraceDown(Component, Hit));
	// The ball's top is at 1000 + 30 = 1030; a box left over from the first call would give 1100.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1030.0, 1e-3);

	Component->ClearSimpleCollisionShapes(true);
	EXPECT_FALSE(TraceDown(Component, Hit));
}

TEST_F(DynamicMeshComponentTest, AsynchronousCookingLandsAtTheNextTick)
{
	UDynamicMeshComponent* Component = MakeComponent();
	Component->bUseAsyncCooking = true;
	Component->SetSimpleCollisionShapes(OneBox(), true);
	FHitResult Hit;
	EXPECT_TRUE(Component->HasPendingCollisionUpdate());
	EXPECT_FALSE(TraceDown(Component, Hit));
	// Ticked by hand, so the pending cook finishes at a known point between the two traces.
	Component->TickComponent(0.016f, LEVELTICK_All, nullptr);
	EXPECT_FALSE(Component->HasPendingCollisionUpdate());
	EXPECT_TRUE(TraceDown(Component, Hit));
}

TEST_F(DynamicMeshComponentTest, ComplexAsSimpleUsesTheUncookedMeshSoQueriesSeeNothing)
{
	UDynamicMeshComponent* Component = MakeComponent();
	// The box is set first, so the miss below comes from the switch to complex collision and not
	// from a lack of shapes.
	Component->SetSimpleCollisionShapes(OneBox(), true);
	Component->SetComplexAsSimpleCollisionEnabled(true, true);
	EXPECT_EQ(Component->GetBodySetup()->GetCollisionTraceFlag(), CTF_UseComplexAsSimple);
	FHitResult Hit;
	EXPECT_FALSE(TraceDown(Component, Hit));
	Component->SetComplexAsSimpleCollisionEnabled(false, false);
	EXPECT_FALSE(TraceDown(Component, Hit)) << "without an immediate update nothing changes yet";
	// Passing false forces the rebuild whether or not a change is marked as pending.
	Component->UpdateCollision(false);
	EXPECT_TRUE(TraceDown(Component, Hit));
}

TEST_F(DynamicMeshComponentTest, ADestroyedMeshObjectIsReplacedOnTheNextEdit)
{
	UDynamicMeshComponent* Component = MakeComponent();
	// Keeps the component alive through the collection, so only its mesh object goes.
	TStrongObjectPtr<UDynamicMeshComponent> Keep(Component);
	Component->GetDynamicMesh()->MarkAsGarbage();
	CollectGarbage();
	EXPECT_EQ(Component->GetDynamicMesh(), nullptr) << "the collector clears the reference";
	// Starting at -1 shows that the callback ran: 0 can only come from an empty mesh passed to it.
	int32 Seen = -1;
	Component->ProcessMesh([&Seen](const UE::Geometry::FDynamicMesh3& Mesh)
		{ Seen = Mesh.TriangleCount(); });
	EXPECT_EQ(Seen, 0);
	Component->EditMesh([](UE::Geometry::FDynamicMesh3& Mesh)
		{ Mesh.AppendVertex(FVector(1.0, 2.0, 3.0)); });
	ASSERT_NE(Component->GetDynamicMesh(), nullptr);
	// One vertex, not nine: the replacement starts empty instead of taking over the eight old
	// corners.
	EXPECT_EQ(Component->GetDynamicMesh()->GetMeshRef().VertexCount(), 1);
}
