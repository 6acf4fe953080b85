/*
 * Applies generated collision shapes to live targets and checks three things: what Apply reports,
 * what the target's body setup then holds, and where a downward trace hits. The parameterised
 * tests run the same steps on a dynamic mesh, a static mesh and a procedural mesh through one
 * fixture that builds the target. The remaining tests cover what differs by kind, such as which
 * element types are stored and how the flags are kept. A target has to exist before Apply, and its
 * body setup is read only afterwards, since an apply may supply it.
 */
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMRuntimeTestKit.h"

#include <gtest/gtest.h>

using namespace ZMRuntimeTestKit;

namespace
{
	using RuntimeApply = FRuntimeWorldTest;

	/** A target of one kind with the component a trace goes through and the body setup that holds its collision. */
	struct FTarget
	{
		// What Apply is given. For a static mesh this is the asset, not the component that shows
		// it.
		UObject* Object = nullptr;
		UPrimitiveComponent* Component = nullptr;
		// Looked up on each call rather than stored, so a test sees the setup the component holds
		// at that moment.
		UBodySetup* Setup() const { return Component->GetBodySetup(); }
	};

	class RuntimeApplyKinds : public FRuntimeWorldTest, public ::testing::WithParamInterface<ETargetKind>
	{
	protected:
		FTarget MakeTarget()
		{
			switch (GetParam())
			{
			case ETargetKind::Dynamic:
			{
				UDynamicMeshComponent* Component = MakeDynamicCube();
				return {Component, Component};
			}
			case ETargetKind::Static:
			{
				// The asset itself has no place in the world, so a component showing it is needed
				// for the trace.
				UStaticMesh* Mesh = MakeStaticCube();
				return {Mesh, ShowStaticMesh(Mesh)};
			}
			case ETargetKind::Procedural:
			// Shares the procedural case so that each path returns a target.
			default:
			{
				UProceduralMeshComponent* Component = MakeProceduralCube();
				return {Component, Component};
			}
			}
		}
	};
}

TEST_P(RuntimeApplyKinds, ConvexShapeIsCookedAndTraced)
{
	const FTarget Target = MakeTarget();
	FString Error;
	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Apply(Target.Object, ResultOf({ConvexCubeShape(100.0)}), Error)) << *Error;
	UBodySetup* Setup = Target.Setup();
	ASSERT_NE(Setup, nullptr);
	ASSERT_EQ(Setup->AggGeom.ConvexElems.Num(), 1);
	EXPECT_EQ(Setup->AggGeom.GetElementCount(), 1);
	EXPECT_TRUE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_EQ(Setup->AggGeom.ConvexElems[0].GetName(), FName(TEXT("Hull_000")));
	EXPECT_EQ(Setup->GetCollisionTraceFlag(), CTF_UseSimpleAndComplex);
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Target.Component, Hit));
	// The cube reaches 100 above the component's origin, which the expected heights put at Z =
	// 1000, so the hit is at 1100.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-2);
	// A setup that nothing referenced would be collected here. Comparing pointers afterwards shows
	// that the target itself holds it.
	CollectGarbage();
	ASSERT_EQ(Target.Setup(), Setup) << "the collector keeps the target's body setup";
	EXPECT_TRUE(TraceDown(Target.Component, Hit));
}

TEST_P(RuntimeApplyKinds, FailedCookKeepsThePreviousCollisionCookedAndTraced)
{
	const FTarget Target = MakeTarget();
	FString Error;
	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Apply(Target.Object, ResultOf({ConvexCubeShape(100.0)}), Error)) << *Error;
	struct FFault
	{
		EBodySetupCookFault Fault;
		const TCHAR* Message;
	};
	const FFault Faults[] = {
		{EBodySetupCookFault::CookFailed, TEXT("The platform failed to cook the generated collision.")},
		{EBodySetupCookFault::NoConvexCreated, TEXT("The platform did not create a Chaos convex mesh. Runtime cooking may be unavailable.")},
	};
	for (const FFault& Fault : Faults)
	{
		{
			// The inner block limits the fault to this one apply, so the last apply of the test
			// can cook normally.
			FScopedBodySetupCookFault Scoped(Fault.Fault);
			// Two smaller hulls, so a leftover is easy to tell: the count would be 2 and the hit
			// at 1050 instead of 1 and 1100.
			EXPECT_FALSE(UZMRuntimeCollisionLibrary::Apply(Target.Object, ResultOf({ConvexCubeShape(50.0), ConvexCubeShape(20.0)}), Error));
		}
		EXPECT_EQ(Error, FString(Fault.Message));
		UBodySetup* Setup = Target.Setup();
		ASSERT_EQ(Setup->AggGeom.ConvexElems.Num(), 1) << "the previous collision is back";
		EXPECT_TRUE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid()) << "and still cooked";
		EXPECT_FALSE(Setup->bFailedToCreatePhysicsMeshes);
		FHitResult Hit;
		ASSERT_TRUE(TraceDown(Target.Component, Hit)) << "the trace still hits it";
		EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-2);
	}
	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Apply(Target.Object, ResultOf({ConvexCubeShape(50.0)}), Error)) << *Error;
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Target.Component, Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1050.0, 1e-2) << "a later apply replaces the restored collision";
}

TEST_P(RuntimeApplyKinds, FlatHullIsRefusedBeforeTheTargetIsTouched)
{
	const FTarget Target = MakeTarget();
	FZMShape Flat;
	Flat.Type = EZMHullType::Convex;
	// Four vertices satisfy the minimum count, but all lie at Z = 0, so it is the coplanarity
	// check that refuses them.
	Flat.Vertices = {FVector(0, 0, 0), FVector(100, 0, 0), FVector(0, 100, 0), FVector(100, 100, 0)};
	FString Error;
	EXPECT_FALSE(UZMRuntimeCollisionLibrary::Apply(Target.Object, ResultOf({Flat}), Error));
	EXPECT_EQ(Error, FString(TEXT("Convex shape requires at least four non-coplanar vertices.")));
	FHitResult Hit;
	EXPECT_FALSE(TraceDown(Target.Component, Hit));
	// Both states count as untouched: no body setup yet, or one without elements.
	EXPECT_TRUE(Target.Setup() == nullptr || Target.Setup()->AggGeom.GetElementCount() == 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, RuntimeApplyKinds, ::testing::Values(ETargetKind::Dynamic, ETargetKind::Static, ETargetKind::Procedural), TargetKindName);

TEST_F(RuntimeApply, DynamicAndStaticTargetsKeepNativePrimitivesAndElementFlags)
{
	UDynamicMeshComponent* Dynamic = MakeDynamicCube();
	// Switched on beforehand so that the trace straight after Apply succeeds only if the cook
	// finished inside the call.
	Dynamic->bUseAsyncCooking = true;
	FZMShape Box = BoxShape(200.0);
	Box.CollisionEnabled = ECollisionEnabled::QueryOnly;
	Box.bContributeToMass = false;
	FKAggregateGeom::SetCloneDropsElementFlags(true);
	FString Error;
	const bool bApplied = UZMRuntimeCollisionLibrary::Apply(Dynamic, ResultOf({Box}), Error);
	// Reset before the first ASSERT, because a failing ASSERT leaves the test at once and the
	// switch would stay on for later tests.
	FKAggregateGeom::SetCloneDropsElementFlags(false);
	ASSERT_TRUE(bApplied) << *Error;
	EXPECT_TRUE(Dynamic->bUseAsyncCooking) << "the asynchronous switch is restored";
	EXPECT_FALSE(Dynamic->bEnableComplexCollision);
	ASSERT_EQ(Dynamic->GetBodySetup()->AggGeom.BoxElems.Num(), 1);
	EXPECT_EQ(Dynamic->GetBodySetup()->AggGeom.GetElementCount(), 1);
	EXPECT_EQ(Dynamic->GetBodySetup()->AggGeom.BoxElems[0].GetCollisionEnabled(), ECollisionEnabled::QueryOnly) << "flags survive a dropping copy";
	EXPECT_FALSE(Dynamic->GetBodySetup()->AggGeom.BoxElems[0].GetContributeToMass());
	// The component keeps its own geometry beside the body setup's, and the flag has to reach
	// both.
	EXPECT_FALSE(Dynamic->AggGeom.BoxElems[0].GetContributeToMass());
	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Dynamic, Hit)) << "cooked at once, not at the next tick";
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-3);

	UStaticMesh* Mesh = MakeStaticCube();
	UStaticMeshComponent* Shown = ShowStaticMesh(Mesh);
	UStaticMeshComponent* Unregistered = ShowStaticMesh(Mesh, false);
	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Apply(Mesh, ResultOf({BoxShape(200.0)}), Error)) << *Error;
	EXPECT_EQ(Mesh->GetBodySetup()->CollisionTraceFlag.GetValue(), CTF_UseSimpleAndComplex);
	ASSERT_TRUE(TraceDown(Shown, Hit)) << "registered components showing the mesh get the new body";
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-3);
	EXPECT_FALSE(Unregistered->IsPhysicsStateCreated()) << "unregistered ones are left alone";
}

TEST_F(RuntimeApply, ProceduralTargetsStorePrimitivesAsConvexPointSets)
{
	UProceduralMeshComponent* Procedural = MakeProceduralCube();
	FZMShape Box = BoxShape(200.0, FVector(0.0, 0.0, 0.0));
	// Three different sizes, so that swapped axes would show in the corner checks below.
	Box.Dimensions = FVector(200.0, 100.0, 50.0);
	FZMShape Sphere;
	Sphere.Name = FName(TEXT("Sphere"));
	Sphere.Type = EZMHullType::Sphere;
	Sphere.Radius = 10.0;
	Sphere.Transform = FTransform(FVector(0.0, 0.0, 200.0));
	Sphere.CollisionEnabled = ECollisionEnabled::QueryOnly;
	FZMShape Capsule;
	Capsule.Name = FName(TEXT("Capsule"));
	Capsule.Type = EZMHullType::Capsule;
	Capsule.Radius = 5.0;
	Capsule.Length = 40.0;
	Capsule.bContributeToMass = false;
	FString Error;
	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Apply(Procedural, ResultOf({Box, Sphere, Capsule}), Error)) << *Error;
	EXPECT_FALSE(Procedural->bUseComplexAsSimpleCollision);

	const FKAggregateGeom& Geom = Procedural->GetBodySetup()->AggGeom;
	ASSERT_EQ(Geom.ConvexElems.Num(), 3);
	EXPECT_EQ(Geom.GetElementCount(), 3) << "a procedural target stores convex elements only";
	const TArray<FVector>& BoxPoints = Geom.ConvexElems[0].VertexData;
	ASSERT_EQ(BoxPoints.Num(), 8);
	// Corners lie at half the dimensions, with Z changing fastest and X slowest: index 1 flips Z,
	// index 2 flips Y, index 7 is positive on all axes.
	EXPECT_EQ(BoxPoints[0], FVector(-100.0, -50.0, -25.0));
	EXPECT_EQ(BoxPoints[1], FVector(-100.0, -50.0, 25.0));
	EXPECT_EQ(BoxPoints[2], FVector(-100.0, 50.0, -25.0));
	EXPECT_EQ(BoxPoints[7], FVector(100.0, 50.0, 25.0));

	const TArray<FVector>& SpherePoints = Geom.ConvexElems[1].VertexData;
	// 13 rings of 24 points. Ring 6 is the middle one, so index 6 * 24 + 5 lies on the equator.
	ASSERT_EQ(SpherePoints.Num(), 312);
	const FVector Equator = SpherePoints[6 * 24 + 5];
	// Points sit slightly outside the nominal radius: 10 / 0.98296 is about 10.173.
	EXPECT_NEAR((Equator - FVector(0.0, 0.0, 200.0)).Size(), 10.0 / 0.9829629131445341, 1e-9);
	EXPECT_NEAR(Equator.Z, 200.0, 1e-9);
	EXPECT_EQ(SpherePoints[0], SpherePoints[23]) << "the pole ring repeats one point";
	EXPECT_EQ(Geom.ConvexElems[1].GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
	EXPECT_EQ(Geom.ConvexElems[1].GetName(), FName(TEXT("Sphere")));

	const TArray<FVector>& CapsulePoints = Geom.ConvexElems[2].VertexData;
	// One ring more than the sphere, 14 * 24, because the equator appears twice, at plus and minus
	// half of Length (40 / 2 = 20).
	ASSERT_EQ(CapsulePoints.Num(), 336);
	const double R = 5.0 / 0.9829629131445341;
	EXPECT_NEAR(CapsulePoints[6 * 24].Z, 20.0, 1e-9) << "the upper equator at +H";
	EXPECT_NEAR(CapsulePoints[7 * 24].Z, -20.0, 1e-9) << "the extra ring at -H";
	EXPECT_NEAR(CapsulePoints[7 * 24].X, R, 1e-9);
	EXPECT_NEAR(CapsulePoints.Last().Z, -20.0 - R, 1e-9);
	EXPECT_FALSE(Geom.ConvexElems[2].GetContributeToMass());
	for (const FKConvexElem& Element : Geom.ConvexElems)
	{
		EXPECT_TRUE(Element.GetChaosConvexMesh().IsValid());
	}

	FHitResult Hit;
	ASSERT_TRUE(TraceDown(Procedural, Hit));
	// 1000 + 200 + 10.173 gives about 1210.17, well above the box's top at 1025.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1200.0 + 10.0 / 0.9829629131445341, 1e-2) << "the sphere's pole is hit first";
}
