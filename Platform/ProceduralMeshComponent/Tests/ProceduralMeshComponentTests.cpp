/*
 * Exercises the procedural mesh component in a test world: section storage, convex collision as
 * seen by a downward trace, and access to the stored elements through reflection. Async cooking
 * stays off, so each collision change is cooked before the call returns.
 */
#include "EngineTestKit.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"

#include <gtest/gtest.h>

using ZMEngineTest::CubeCorners;
using ZMEngineTest::TraceDown;

namespace
{
	using ProceduralMeshComponentTest = ZMEngineTest::FWorldTest;

	// Placed at a height of 1000, which the expected trace heights below build on.
	UProceduralMeshComponent* MakeComponent(UWorld* World)
	{
		UProceduralMeshComponent* Component = NewObject<UProceduralMeshComponent>(World);
		Component->SetWorldLocation(FVector(0.0, 0.0, 1000.0));
		Component->RegisterComponent();
		return Component;
	}
}

TEST_F(ProceduralMeshComponentTest, SectionsKeepTheirBuffersAsGiven)
{
	UProceduralMeshComponent* Component = MakeComponent(World);
	// Seven indices make two triples and a lone 4, which has to survive in the buffer.
	Component->CreateMeshSection(1, CubeCorners(100.0), {0, 1, 2, 2, 1, 3, 4}, {}, {}, {}, {}, false);
	EXPECT_EQ(Component->GetNumSections(), 2) << "a section index past the end grows the list";
	ASSERT_NE(Component->GetProcMeshSection(1), nullptr);
	EXPECT_EQ(Component->GetProcMeshSection(1)->ProcVertexBuffer.Num(), 8);
	EXPECT_EQ(Component->GetProcMeshSection(1)->ProcIndexBuffer.Num(), 7);
	// Section 0 was never created; it exists only because index 1 needed a slot before it.
	EXPECT_EQ(Component->GetProcMeshSection(0)->ProcVertexBuffer.Num(), 0);
	EXPECT_EQ(Component->GetProcMeshSection(2), nullptr);
	EXPECT_EQ(Component->GetProcMeshSection(-1), nullptr);
	// A negative index is ignored, so the count below stays at 2.
	Component->CreateMeshSection(-1, CubeCorners(1.0), {0, 1, 2}, {}, {}, {}, {}, false);
	EXPECT_EQ(Component->GetNumSections(), 2);
}

TEST_F(ProceduralMeshComponentTest, ConvexCollisionCountsOnlyWithoutComplexAsSimple)
{
	UProceduralMeshComponent* Component = MakeComponent(World);
	EXPECT_TRUE(Component->bUseComplexAsSimpleCollision);
	Component->SetCollisionConvexMeshes({CubeCorners(100.0)});
	// The same body setup is reused by later cooks, so this pointer still serves for the last
	// check.
	UBodySetup* Setup = Component->GetBodySetup();
	ASSERT_EQ(Setup->AggGeom.ConvexElems.Num(), 1);
	// The convex mesh is cooked even though the trace flag keeps it out of simple collision.
	EXPECT_TRUE(Setup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_EQ(Setup->CollisionTraceFlag.GetValue(), CTF_UseComplexAsSimple);
	FHitResult Hit;
	EXPECT_FALSE(TraceDown(Component, Hit)) << "complex collision is used as simple, and none is cooked";

	Component->bUseComplexAsSimpleCollision = false;
	// Setting the elements again is what applies the changed switch, since it is read during a
	// cook.
	Component->SetCollisionConvexMeshes({CubeCorners(100.0), CubeCorners(10.0)});
	ASSERT_TRUE(TraceDown(Component, Hit));
	// The larger cube reaches 100 above the component, so its top is at 1000 + 100 = 1100; the
	// smaller one ends at 1010, inside it.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-3);
	EXPECT_EQ(Setup->AggGeom.ConvexElems.Num(), 2);
}

TEST_F(ProceduralMeshComponentTest, StoredConvexElementsAreReflected)
{
	UProceduralMeshComponent* Component = MakeComponent(World);
	Component->bUseComplexAsSimpleCollision = false;
	Component->SetCollisionConvexMeshes({CubeCorners(50.0)});
	const UClass* Class = Component->GetClass();
	ASSERT_NE(Class, nullptr);
	EXPECT_EQ(Class->GetPackage()->GetName(), FString(TEXT("/Script/ProceduralMeshComponent")));
	// The array is private, so the test reaches it by its registered name.
	const FProperty* Property = Class->FindPropertyByName(FName(TEXT("CollisionConvexElems")));
	ASSERT_NE(Property, nullptr);
	EXPECT_EQ(Property->GetClassName(), FName(TEXT("ArrayProperty")));
	ASSERT_NE(Property->GetInner()->GetStruct(), nullptr);
	EXPECT_EQ(Property->GetInner()->GetStruct(), StaticStruct<FKConvexElem>());
	// Resolves the property to the array inside this component, so what is read is the live data
	// and not a copy.
	const TArray<FKConvexElem>* Stored = Property->ContainerPtrToValuePtr<TArray<FKConvexElem>>(Component);
	ASSERT_EQ(Stored->Num(), 1);
	EXPECT_EQ((*Stored)[0].VertexData.Num(), 8);
	EXPECT_NEAR((*Stored)[0].ElemBox.Max.Z, 50.0, 1e-9);
}
