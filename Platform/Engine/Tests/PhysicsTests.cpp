/*
 * Follows collision geometry from points to trace results: convex hulls are built, the body setup
 * cooks them, components turn them into shapes in the physics scene, and line traces hit those
 * shapes. The order matters, because a body takes its convex shapes from meshes already cooked
 * when it is created; the fixture's MakeBody sets the geometry, cooks it and only then registers
 * the component. The fixture gives each world test a fresh world and destroys it afterwards.
 * Bodies stand at z 1000 unless stated otherwise.
 */
#include "Chaos/Convex.h"
#include "EngineTestKit.h"
#include "Physics/PhysScene.h"

#include <gtest/gtest.h>

#include <limits>

using ZMEngineTest::ConvexCube;
using ZMEngineTest::CubeCorners;
using ZMEngineTest::TraceDown;
using ZMEngineTest::UTestBodyComponent;

namespace
{
	using PhysicsTest = ZMEngineTest::FWorldTest;

}

TEST(Cooking, CubeHullHasSixSquareFacesFacingOut)
{
	TArray<FVector> Points = CubeCorners(100.0);
	// One extra point lies inside the cube and one in the middle of the +X face. Neither is a
	// corner, so the hull must still have 8 vertices.
	Points.Add(FVector(0.0, 0.0, 0.0));
	Points.Add(FVector(100.0, 0.0, 0.0));
	Chaos::FConvex Hull;
	ASSERT_TRUE(Hull.Build(Points));
	EXPECT_EQ(Hull.NumVertices(), 8) << "interior and face points are not hull vertices";
	ASSERT_EQ(Hull.NumPlanes(), 6) << "coplanar triangles merge into polygon faces";
	// The cube is 200 on a side: 200 x 200 x 200 = 8.0e6.
	EXPECT_NEAR(Hull.GetVolume(), 8.0e6f, 1.0f);
	for (int32 Face = 0; Face < Hull.NumPlanes(); ++Face)
	{
		EXPECT_EQ(Hull.NumPlaneVertices(Face), 4);
		// The origin is inside the cube, so a positive distance of 100 for each plane means that
		// its normal points outwards.
		EXPECT_NEAR(Hull.GetPlane(Face).W, 100.0f, 1e-4f);
		for (int32 Corner = 0; Corner < Hull.NumPlaneVertices(Face); ++Corner)
		{
			EXPECT_NEAR(Hull.GetPlane(Face).PlaneDot(Hull.GetVertex(Hull.GetPlaneVertex(Face, Corner))), 0.0f, 1e-4f);
		}
		// No vertex may lie in front of any face, within the tolerance. This is what makes the
		// hull convex, and it would fail for a face turned inwards.
		for (const FVector3f& Vertex : Hull.GetVertices())
		{
			EXPECT_LE(Hull.GetPlane(Face).PlaneDot(Vertex), 1e-4f);
		}
	}
}

TEST(Cooking, FlatTooSmallOrNonFinitePointSetsGiveNoHull)
{
	// Five points would be enough, but all have z 0 and enclose no volume.
	const TArray<FVector> Square = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0), FVector(0.5, 0.5, 0)};
	const TArray<FVector> Three = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 1)};
	// With the added point the set has four, enough for a tetrahedron by count, so it reaches past
	// the too-few-points case and tests the NaN.
	TArray<FVector> WithNaN = Three;
	WithNaN.Add(FVector(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0));
	for (const TArray<FVector>* Points : std::initializer_list<const TArray<FVector>*>{&Square, &Three, &WithNaN})
	{
		Chaos::FConvex Hull;
		EXPECT_FALSE(Hull.Build(*Points));
		// A failed build has to leave the hull empty, not holding part of the points.
		EXPECT_EQ(Hull.NumVertices(), 0);
	}
}

TEST(Cooking, BodySetupCooksEachConvexOnceAndInvalidationDropsIt)
{
	UBodySetup* Setup = NewObject<UBodySetup>();
	Setup->AggGeom = ConvexCube(50.0);
	Setup->AggGeom.ConvexElems.AddDefaulted();
	// Four points in the plane z 0, which cannot form a hull. The cube beside them must be cooked
	// all the same.
	Setup->AggGeom.ConvexElems[1].VertexData = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)};
	EXPECT_EQ(Setup->GetCollisionTraceFlag(), CTF_UseSimpleAndComplex) << "the default resolves to the project default";

	Setup->CreatePhysicsMeshes();
	EXPECT_TRUE(Setup->bCreatedPhysicsMeshes);
	EXPECT_FALSE(Setup->bFailedToCreatePhysicsMeshes) << "a flat element is left uncooked, which is no failure";
	ASSERT_TRUE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_FALSE(Setup->AggGeom.ConvexElems[1].GetChaosConvexMesh().IsValid());

	// The address is kept to tell reuse from cooking again: a second cook would make a new hull
	// object. It is compared only before the invalidation, which releases the mesh.
	const Chaos::FConvex* First = Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().Get();
	Setup->CreatePhysicsMeshes();
	EXPECT_EQ(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().Get(), First) << "cooking runs once until invalidated";
	Setup->InvalidatePhysicsData();
	EXPECT_FALSE(Setup->bCreatedPhysicsMeshes);
	EXPECT_FALSE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
}

TEST(Cooking, InjectedFaultsFailOrCreateNothing)
{
	UBodySetup* Setup = NewObject<UBodySetup>();
	Setup->AggGeom = ConvexCube(50.0);
	{
		// The fault holds only inside these braces; the guard takes it back when it goes out of
		// scope, before the results are checked.
		FScopedBodySetupCookFault Fault(EBodySetupCookFault::CookFailed);
		Setup->CreatePhysicsMeshes();
	}
	EXPECT_TRUE(Setup->bFailedToCreatePhysicsMeshes);
	EXPECT_FALSE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());

	// Discards the failed result, so that the next call cooks again under the new fault.
	Setup->InvalidatePhysicsData();
	{
		FScopedBodySetupCookFault Fault(EBodySetupCookFault::NoConvexCreated);
		Setup->CreatePhysicsMeshes();
	}
	// Here the convex mesh is missing although no failure is reported. The flag alone does not
	// show that a mesh exists, so code that needs one has to test the mesh as well.
	EXPECT_FALSE(Setup->bFailedToCreatePhysicsMeshes);
	EXPECT_FALSE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_EQ(UBodySetup::GetCookFaultForTesting(), EBodySetupCookFault::None);

	Setup->InvalidatePhysicsData();
	Setup->CreatePhysicsMeshes();
	EXPECT_TRUE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
}

TEST_F(PhysicsTest, DownwardTraceMeetsTheTopOfEveryShapeKind)
{
	// The four bodies pile up at the same place and stay registered. Each trace asks a single
	// component, so they do not disturb one another, and the scene count at the end is 4.
	for (const ZMEngineTest::FShapeKindCase& Case : ZMEngineTest::EveryShapeKind())
	{
		UTestBodyComponent* Body = MakeBody(Case.Geom);
		ASSERT_EQ(Body->BodyInstance.GetNumShapes(), 1) << Case.Name;
		FHitResult Hit;
		ASSERT_TRUE(TraceDown(Body, Hit)) << Case.Name;
		EXPECT_TRUE(Hit.bBlockingHit);
		EXPECT_FALSE(Hit.bStartPenetrating);
		EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-3) << Case.Name;
		// The trace runs 800 down from 1400 and meets the top at 1100: 300 / 800 = 0.375.
		EXPECT_NEAR(Hit.Time, 0.375f, 1e-6f) << Case.Name;
		EXPECT_NEAR(Hit.Distance, 300.0f, 1e-3f) << Case.Name;
		EXPECT_NEAR(Hit.ImpactNormal.Z, 1.0, 1e-6) << Case.Name;
		EXPECT_EQ(Hit.ElementIndex, 0);
		EXPECT_EQ(Hit.GetComponent(), Body);
		// At X 150 the trace passes outside all four shapes, none of which reaches further than
		// 100 from the axis.
		EXPECT_FALSE(TraceDown(Body, Hit, 150.0)) << Case.Name << " is missed beside it";
	}
	EXPECT_EQ(World->GetPhysicsScene()->GetNumBodies(), 4);
}

TEST_F(PhysicsTest, NearestShapeWinsAndTransformsApply)
{
	FKAggregateGeom Geom;
	Geom.BoxElems.Add(FKBoxElem(200.0f));
	Geom.SphereElems.Add(FKSphereElem(50.0f));
	Geom.SphereElems[0].Center = FVector(0.0, 0.0, 120.0);
	UTestBodyComponent* Body = MakeBody(Geom);
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Body, Hit));
	// The sphere's top is at 1000 + 120 + 50 = 1170, above the box's top at 1100, so it is hit
	// first.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1170.0, 1e-3);
	EXPECT_EQ(Hit.ElementIndex, 0) << "spheres come first in the element order";

	// Z is doubled: the sphere's centre moves from 120 to 240 above the body, but the radius stays
	// 50 because the smallest scale axis is 1. Its top at 1290 still lies above the box's new top
	// at 1200.
	Body->SetWorldScale3D(FVector(1.0, 1.0, 2.0));
	ASSERT_TRUE(TraceDown(Body, Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1000.0 + 240.0 + 50.0, 1e-3) << "scale moves the centre and keeps the smallest-axis radius";

	// The scale is reset first, so that the rotation is tested by itself.
	Body->SetWorldScale3D(FVector(1.0, 1.0, 1.0));
	Body->SetWorldRotation(FRotator(90.0, 0.0, 0.0));
	// After the pitch the sphere's centre lies at X -120, and its near side at -120 - 50 = -170.
	// The trace comes from -400 and meets it before the box, whose side is at -100.
	ASSERT_TRUE(Body->LineTraceComponent(Hit, FVector(-400.0, 0.0, 1000.0), FVector(0.0, 0.0, 1000.0), FCollisionQueryParams()));
	EXPECT_NEAR(Hit.ImpactPoint.X, -170.0, 1e-2) << "pitched up 90 degrees, local +Z points along -X";
	EXPECT_NEAR(Hit.ImpactNormal.X, -1.0, 1e-5);
}

TEST_F(PhysicsTest, CollisionSettingsDecideWhatATraceSees)
{
	FKAggregateGeom Geom;
	Geom.BoxElems.Add(FKBoxElem(200.0f));
	Geom.BoxElems[0].SetCollisionEnabled(ECollisionEnabled::PhysicsOnly);
	Geom.SphereElems.Add(FKSphereElem(10.0f));
	Geom.SphereElems[0].SetCollisionEnabled(ECollisionEnabled::NoCollision);
	// A capsule of radius 20 and no length has its top at 1020. If queries saw the box, the trace
	// would stop at 1100 instead.
	Geom.SphylElems.Add(FKSphylElem(20.0f, 0.0f));
	Geom.SphylElems[0].SetCollisionEnabled(ECollisionEnabled::QueryOnly);
	UTestBodyComponent* Body = MakeBody(Geom);
	EXPECT_EQ(Body->BodyInstance.GetNumShapes(), 2) << "an element without collision gets no shape";
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Body, Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1020.0, 1e-3) << "the physics-only box is not seen by queries";

	// The component's setting limits its elements: even the query-only capsule is hidden while the
	// component allows physics only.
	Body->SetCollisionEnabled(ECollisionEnabled::PhysicsOnly);
	EXPECT_FALSE(TraceDown(Body, Hit));
	// Turning collision off removes the body itself, and turning it on again below has to build a
	// new one.
	Body->SetCollisionEnabled(ECollisionEnabled::NoCollision);
	EXPECT_FALSE(Body->BodyInstance.IsValidBodyInstance());
	Body->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
	EXPECT_TRUE(TraceDown(Body, Hit));

	EXPECT_FALSE(Body->LineTraceComponent(Hit, FVector(0, 0, 1400), FVector(0, 0, 600), FCollisionQueryParams(NAME_None, true)))
		<< "no complex geometry is cooked";
	// The same complex trace now falls back to the simple shapes. The flag takes effect without
	// the physics state being recreated.
	Body->Setup->CollisionTraceFlag = CTF_UseSimpleAsComplex;
	EXPECT_TRUE(Body->LineTraceComponent(Hit, FVector(0, 0, 1400), FVector(0, 0, 600), FCollisionQueryParams(NAME_None, true)));
	// Simple traces are now sent to the complex geometry. None exists, so the capsule that was hit
	// before is no longer found.
	Body->Setup->CollisionTraceFlag = CTF_UseComplexAsSimple;
	Body->RecreatePhysicsState();
	EXPECT_FALSE(TraceDown(Body, Hit));
}

TEST_F(PhysicsTest, UncookedConvexHasNoShapeAndStartInsidePenetrates)
{
	FKAggregateGeom Geom = ConvexCube(100.0);
	// Built by hand, since MakeBody would cook the geometry. An uncooked convex adds no shape, and
	// without any shape there is no valid body.
	UTestBodyComponent* Uncooked = NewObject<UTestBodyComponent>(World);
	Uncooked->Setup->AggGeom = Geom;
	Uncooked->RegisterComponent();
	EXPECT_FALSE(Uncooked->BodyInstance.IsValidBodyInstance());
	FHitResult Hit;
	EXPECT_FALSE(TraceDown(Uncooked, Hit));

	UTestBodyComponent* Body = MakeBody(Geom);
	// The trace starts at the body's centre. It returns true with time 0, but the hit is not a
	// valid blocking one, so a caller that wants a surface point has to test more than the return
	// value.
	ASSERT_TRUE(Body->LineTraceComponent(Hit, FVector(0.0, 0.0, 1000.0), FVector(0.0, 0.0, 600.0), FCollisionQueryParams()));
	EXPECT_TRUE(Hit.bStartPenetrating);
	EXPECT_EQ(Hit.Time, 0.0f);
	EXPECT_FALSE(Hit.IsValidBlockingHit());

	const double NaN = std::numeric_limits<double>::quiet_NaN();
	// Hit still holds the previous result. A trace with a NaN end must both fail and clear it, or
	// the old hit could be taken for a new one.
	EXPECT_FALSE(Body->LineTraceComponent(Hit, FVector(0.0, 0.0, 1400.0), FVector(0.0, NaN, 600.0), FCollisionQueryParams()));
	EXPECT_FALSE(Hit.bBlockingHit);
	// Start and end are both the body's centre. A miss is accepted, and so is a hit that reports
	// starting inside; any other hit fails the check.
	EXPECT_FALSE(Body->LineTraceComponent(Hit, FVector(0.0, 0.0, 1000.0), FVector(0.0, 0.0, 1000.0), FCollisionQueryParams()) && !Hit.bStartPenetrating)
		<< "a zero-length trace can only start inside";
	// The same zero-length trace above the body touches nothing.
	EXPECT_FALSE(Body->LineTraceComponent(Hit, FVector(0.0, 0.0, 1400.0), FVector(0.0, 0.0, 1400.0), FCollisionQueryParams()));
}

TEST_F(PhysicsTest, BodiesLeaveTheSceneWithTheirComponentOrWorld)
{
	UTestBodyComponent* Body = MakeBody(ConvexCube(100.0));
	EXPECT_EQ(World->GetPhysicsScene()->GetNumBodies(), 1);
	Body->UnregisterComponent();
	EXPECT_EQ(World->GetPhysicsScene()->GetNumBodies(), 0);
	// Registering again has to create a new body, as unregistering removed the first one from the
	// scene.
	Body->RegisterComponent();
	EXPECT_EQ(World->GetPhysicsScene()->GetNumBodies(), 1);
	// The world goes first; the body, still registered, must not touch the released scene.
	World->DestroyWorld(false);
	// Both calls run with the world already destroyed; they pass if neither reaches for the scene.
	Body->RecreatePhysicsState();
	Body->UnregisterComponent();
	// TearDown destroys whatever World points to, so it needs a live world in place of the one
	// destroyed above.
	World = UWorld::CreateWorld(EWorldType::Game, false);
}
