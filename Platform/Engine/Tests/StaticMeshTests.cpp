/*
 * Builds a small cube mesh description and drives it through the static mesh pipeline:
 * description, render data, body setup and component. The description supplies positions, normals
 * and a material slot, the build turns them into LOD 0 buffers, and the tests read counts and CPU
 * data back from there. The collision test takes another path: it gives the mesh a body setup and
 * traces against a registered component, whose bodies follow the mesh after the physics state is
 * recreated. The remaining tests cover refused input and per-class user data.
 */
#include "Components/StaticMeshComponent.h"
#include "Engine/AssetUserData.h"
#include "Engine/StaticMesh.h"
#include "EngineTestKit.h"
#include "Materials/Material.h"
#include "MeshDescription.h"
#include "StaticMeshAttributes.h"

#include <gtest/gtest.h>

using ZMEngineTest::CubeCorners;
using ZMEngineTest::TraceDown;

namespace
{
	using StaticMeshTest = ZMEngineTest::FWorldTest;

	// The cube's twelve triangles over CubeCorners, each corner its own instance with the face normal.
	FMeshDescription CubeDescription()
	{
		// Indices into CubeCorners, two triangles per face. That makes 36 corner instances in the
		// description, which the build is expected to weld down to 24.
		static const int32 Triangles[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6},
			{1, 3, 5}, {3, 7, 5}};
		FMeshDescription Description;
		FStaticMeshAttributes Attributes(Description);
		// Registering creates the attribute arrays that the getters below write through, so it has
		// to precede the first write.
		Attributes.Register();
		TArray<FVertexID> Vertices;
		for (const FVector& Corner : CubeCorners(100.0))
		{
			Vertices.Add(Description.CreateVertex());
			Attributes.GetVertexPositions()[Vertices.Last()] = FVector3f(float(Corner.X), float(Corner.Y), float(Corner.Z));
		}
		// The UV channel has to exist before Set writes channel 0 in the loop below.
		Attributes.GetVertexInstanceUVs().SetNumChannels(1);
		const FPolygonGroupID Group = Description.CreatePolygonGroup();
		Attributes.GetPolygonGroupMaterialSlotNames()[Group] = FName(TEXT("Default"));
		const TArray<FVector> Corners = CubeCorners(100.0);
		for (const auto& Triangle : Triangles)
		{
			// ^ is the cross product, so the winding decides which way the normal points. Both
			// triangles of a face get the same normal, which is what lets their shared corners
			// merge later.
			const FVector Normal = ((Corners[Triangle[1]] - Corners[Triangle[0]]) ^ (Corners[Triangle[2]] - Corners[Triangle[0]])).GetSafeNormal();
			TArray<FVertexInstanceID> Instances;
			for (const int32 Corner : Triangle)
			{
				Instances.Add(Description.CreateVertexInstance(Vertices[Corner]));
				Attributes.GetVertexInstanceNormals()[Instances.Last()] = FVector3f(float(Normal.X), float(Normal.Y), float(Normal.Z));
				Attributes.GetVertexInstanceUVs().Set(Instances.Last(), 0, FVector2f(0.0f, 0.0f));
			}
			Description.CreatePolygon(Group, Instances);
		}
		return Description;
	}
}

// Builds the same description with and without CPU access, then feeds the second mesh bad input to
// see what survives.
TEST(StaticMesh, BuildsCPUReadableRenderDataFromADescription)
{
	const FMeshDescription Description = CubeDescription();
	EXPECT_EQ(Description.Triangles().Num(), 12);
	UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, NAME_None, RF_Transient);
	Mesh->AddMaterial(UMaterial::GetDefaultMaterial(MD_Surface));
	EXPECT_EQ(Mesh->GetStaticMaterials().Num(), 1);
	FBuildMeshDescriptionsParams Params;
	Params.bFastBuild = true;
	Params.bAllowCpuAccess = true;
	ASSERT_TRUE(Mesh->BuildFromMeshDescriptions({&Description}, Params));
	EXPECT_TRUE(Mesh->bAllowCPUAccess);
	const FStaticMeshLODResources& LOD = Mesh->GetRenderData()->LODResources[0];
	// Six faces with four corners each give 24: the two triangles of a face bring six instances,
	// two pairs of which match in position and normal.
	EXPECT_EQ(LOD.GetNumVertices(), 24) << "corners sharing position and face normal share a render vertex";
	EXPECT_EQ(LOD.GetNumTriangles(), 12);
	ASSERT_EQ(LOD.Sections.Num(), 1);
	EXPECT_EQ(LOD.Sections[0].NumTriangles, 12u);
	// An assertion rather than an expectation, because VertexPosition below reads through this
	// data.
	ASSERT_NE(LOD.VertexBuffers.PositionVertexBuffer.GetVertexData(), nullptr);
	EXPECT_EQ(LOD.VertexBuffers.PositionVertexBuffer.VertexPosition(LOD.IndexBuffer.GetIndex(0)), FVector3f(-100.0f, -100.0f, -100.0f));

	// Built with the default parameters: the position data is gone afterwards, while the counts
	// can still be read.
	UStaticMesh* Discarding = NewObject<UStaticMesh>();
	ASSERT_TRUE(Discarding->BuildFromMeshDescriptions({&Description}));
	EXPECT_EQ(Discarding->GetRenderData()->LODResources[0].VertexBuffers.PositionVertexBuffer.GetVertexData(), nullptr);
	EXPECT_EQ(Discarding->GetRenderData()->LODResources[0].GetNumTriangles(), 12) << "counts survive the upload";

	const FMeshDescription Empty;
	// An empty description and an empty list both make the build return false, and neither may
	// tear down what the earlier build left.
	EXPECT_FALSE(Discarding->BuildFromMeshDescriptions({&Empty}));
	EXPECT_FALSE(Discarding->BuildFromMeshDescriptions({}));
	EXPECT_NE(Discarding->GetRenderData(), nullptr) << "a failed build keeps the previous render data";
}

TEST(StaticMesh, PolygonsFanAndInvalidCornersAreRefused)
{
	FMeshDescription Description;
	const FPolygonGroupID Group = Description.CreatePolygonGroup();
	TArray<FVertexInstanceID> Quad;
	// Four corners fan into 4 - 2 = 2 triangles under one polygon ID.
	for (int32 I = 0; I < 4; ++I)
	{
		Quad.Add(Description.CreateVertexInstance(Description.CreateVertex()));
	}
	EXPECT_EQ(Description.CreatePolygon(Group, Quad).GetValue(), 0);
	EXPECT_EQ(Description.Triangles().Num(), 2);
	// One bad ID refuses the whole call with INDEX_NONE. The triangle count stays at 2 at the end,
	// so a refused polygon leaves no partial fan behind.
	EXPECT_EQ(Description.CreateVertexInstance(FVertexID(99)).GetValue(), INDEX_NONE);
	Quad[2] = FVertexInstanceID(42);
	EXPECT_EQ(Description.CreatePolygon(Group, Quad).GetValue(), INDEX_NONE);
	EXPECT_EQ(Description.CreatePolygon(FPolygonGroupID(3), Quad).GetValue(), INDEX_NONE);
	EXPECT_EQ(Description.Triangles().Num(), 2);
}

TEST(StaticMesh, AssetUserDataKeepsOnePerClass)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>();
	EXPECT_EQ(Mesh->GetAssetUserDataArray()->Num(), 0);
	UAssetUserData* First = NewObject<UAssetUserData>(Mesh);
	UAssetUserData* Second = NewObject<UAssetUserData>(Mesh);
	Mesh->AddAssetUserData(First);
	// Both objects have the same class, so the second takes the first one's place instead of
	// lengthening the array.
	Mesh->AddAssetUserData(Second);
	ASSERT_EQ(Mesh->GetAssetUserDataArray()->Num(), 1);
	EXPECT_EQ((*Mesh->GetAssetUserDataArray())[0], Second);
	EXPECT_EQ((*Mesh->GetAssetUserDataArray())[0]->GetClass()->GetPathName(), FString(TEXT("/Script/Engine.AssetUserData")));
	Mesh->RemoveUserDataOfClass(StaticClass<UAssetUserData>());
	EXPECT_EQ(Mesh->GetAssetUserDataArray()->Num(), 0);
}

// Walks the order a component needs: mesh assigned, body setup filled, physics state recreated,
// and then the trace hits.
TEST_F(StaticMeshTest, ComponentsCollideThroughTheMeshBodySetup)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>(World, NAME_None, RF_Transient);
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(World);
	Component->SetWorldLocation(FVector(0.0, 0.0, 1000.0));
	Component->RegisterComponent();
	EXPECT_TRUE(Component->SetStaticMesh(Mesh));
	// The return value tells whether the mesh changed, so assigning the same one again gives
	// false.
	EXPECT_FALSE(Component->SetStaticMesh(Mesh));
	FHitResult Hit;
	EXPECT_FALSE(TraceDown(Component, Hit)) << "a mesh without a body setup gives no collision";

	Mesh->CreateBodySetup();
	// An edge of 200 reaches 100 above the component's origin at Z 1000, hence the hit at 1100
	// below.
	Mesh->GetBodySetup()->AggGeom.BoxElems.Add(FKBoxElem(200.0f));
	EXPECT_FALSE(TraceDown(Component, Hit)) << "bodies change only when the physics state is rebuilt";
	Component->RecreatePhysicsState();
	ASSERT_TRUE(TraceDown(Component, Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 1100.0, 1e-3);
	// The mesh finds its world through its outer, which was given as World when it was created.
	EXPECT_EQ(Mesh->GetWorld(), World);
}
