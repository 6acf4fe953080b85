// What the screenshot renderer draws of a dynamic mesh component: its live
// triangles in world space, in the colour of its first material.

#include "Components/DynamicMeshComponent.h"
#include "EngineTestKit.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Rendering/RenderMeshSource.h"

#include <gtest/gtest.h>

using DynamicMeshRenderSource = ZMEngineTest::FWorldTest;

TEST_F(DynamicMeshRenderSource, LiveTrianglesInWorldSpaceWithTheMaterialColour)
{
	UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(World);
	Component->SetWorldTransform(FTransform(FRotator(0.0, 90.0, 0.0), FVector(10.0, 20.0, 30.0), FVector(2.0, 2.0, 2.0)));
	Component->RegisterComponent();
	UE::Geometry::FDynamicMesh3 Mesh;
	for (const FVector& Corner : ZMEngineTest::CubeCorners(1.0))
	{
		Mesh.AppendVertex(Corner);
	}
	Mesh.AppendTriangle(0, 1, 2);
	const int32 Removed = Mesh.AppendTriangle(1, 3, 2);
	Mesh.AppendTriangle(4, 5, 7);
	Mesh.RemoveTriangle(Removed, false);
	Mesh.RemoveVertex(6);
	Component->SetMesh(MoveTemp(Mesh));
	UMaterialInstanceDynamic* Tint = UMaterialInstanceDynamic::Create(NewObject<UMaterialInterface>(Component), Component);
	Tint->SetVectorParameterValue(FName(TEXT("Color")), FLinearColor(0.5f, 0.48f, 0.45f, 1.0f));
	Component->SetMaterial(0, Tint);

	FZMRenderMesh Render;
	ASSERT_TRUE(ZMSceneGather::BuildRenderMesh(*Component, Render));
	ASSERT_EQ(Render.Positions.Num(), 7); // the removed vertex leaves no hole
	ASSERT_EQ(Render.Indices.Num(), 6);
	EXPECT_EQ(Render.Indices[3], 4);
	EXPECT_EQ(Render.Indices[5], 6); // vertex 7 renumbered after the hole
	// Corner 0 is (-1, -1, -1): scaled by 2, turned 90 degrees about Z, moved.
	EXPECT_NEAR(Render.Positions[0].X, 10.0 + 2.0, 1e-9);
	EXPECT_NEAR(Render.Positions[0].Y, 20.0 - 2.0, 1e-9);
	EXPECT_NEAR(Render.Positions[0].Z, 30.0 - 2.0, 1e-9);
	EXPECT_EQ(Render.Albedo, FLinearColor(0.5f, 0.48f, 0.45f, 1.0f));
	// A component that is not a mesh component has no source.
	EXPECT_FALSE(ZMSceneGather::BuildRenderMesh(*NewObject<ZMEngineTest::UTestBodyComponent>(World), Render));
}
