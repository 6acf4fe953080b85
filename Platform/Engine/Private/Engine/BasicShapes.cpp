// The engine's basic shapes, built in code in place of the engine content they stand for:
// "/Engine/BasicShapes/Sphere.Sphere", a sphere of radius 50 cm whose render data keeps its
// CPU copy and whose simple collision is one sphere, and its material
// "/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial".

#include "Engine/StaticMesh.h"
#include "Materials/Material.h"
#include "MeshDescription.h"
#include "PhysicsEngine/BodySetup.h"
#include "StaticMeshAttributes.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	constexpr double SphereRadius = 50.0;
	constexpr int32 Segments = 32;
	constexpr int32 Rings = 16;

	UObject* MakeBasicShapeMaterial(UObject* Package)
	{
		UMaterial* Material = NewObject<UMaterial>(Package, FName(TEXT("BasicShapeMaterial")), RF_Public);
		Material->BaseColor = FLinearColor(0.8f, 0.8f, 0.8f, 1.0f);
		return Material;
	}

	/** A latitude-longitude sphere with smooth normals, triangles facing out by the engine's rule. */
	FMeshDescription SphereDescription()
	{
		FMeshDescription Description;
		FStaticMeshAttributes Attributes(Description);
		Attributes.Register();
		Attributes.GetVertexInstanceUVs().SetNumChannels(1);
		const FPolygonGroupID Group = Description.CreatePolygonGroup();
		Attributes.GetPolygonGroupMaterialSlotNames()[Group] = FName(TEXT("BasicShapeMaterial"));

		// Ring 0 is the south pole and ring Rings the north pole, one vertex each.
		TArray<TArray<FVertexID>> Grid;
		TArray<TArray<FVector3f>> Normals;
		for (int32 Ring = 0; Ring <= Rings; ++Ring)
		{
			const double Polar = UE_DOUBLE_PI * double(Ring) / double(Rings);
			TArray<FVertexID>& Row = Grid.AddDefaulted_GetRef();
			TArray<FVector3f>& NormalRow = Normals.AddDefaulted_GetRef();
			const int32 Count = (Ring == 0 || Ring == Rings) ? 1 : Segments;
			for (int32 Segment = 0; Segment < Count; ++Segment)
			{
				const double Azimuth = 2.0 * UE_DOUBLE_PI * double(Segment) / double(Segments);
				const FVector Normal(FMath::Sin(Polar) * FMath::Cos(Azimuth), FMath::Sin(Polar) * FMath::Sin(Azimuth), -FMath::Cos(Polar));
				Row.Add(Description.CreateVertex());
				Attributes.GetVertexPositions()[Row.Last()] = FVector3f(Normal * SphereRadius);
				NormalRow.Add(FVector3f(Normal));
			}
		}
		const auto Corner = [&](int32 Ring, int32 Segment)
		{
			const int32 Index = Grid[Ring].Num() == 1 ? 0 : Segment % Segments;
			const FVertexInstanceID Instance = Description.CreateVertexInstance(Grid[Ring][Index]);
			Attributes.GetVertexInstanceNormals()[Instance] = Normals[Ring][Index];
			Attributes.GetVertexInstanceUVs().Set(Instance, 0, FVector2f(float(Segment) / float(Segments), float(Ring) / float(Rings)));
			return Instance;
		};
		const auto Triangle = [&](FVertexInstanceID A, FVertexInstanceID B, FVertexInstanceID C)
		{
			// The engine's outward normal of (a, b, c) is (c - a) x (b - a).
			Description.CreatePolygon(Group, TArray<FVertexInstanceID>{A, B, C});
		};
		for (int32 Ring = 0; Ring < Rings; ++Ring)
		{
			for (int32 Segment = 0; Segment < Segments; ++Segment)
			{
				if (Ring > 0)
				{
					Triangle(Corner(Ring, Segment), Corner(Ring + 1, Segment), Corner(Ring, Segment + 1));
				}
				if (Ring + 1 < Rings)
				{
					Triangle(Corner(Ring, Segment + 1), Corner(Ring + 1, Segment), Corner(Ring + 1, Segment + 1));
				}
			}
		}
		return Description;
	}

	UObject* MakeBasicSphere(UObject* Package)
	{
		UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(TEXT("Sphere")), RF_Public);
		Mesh->bAllowCPUAccess = true;
		const FMeshDescription Description = SphereDescription();
		FBuildMeshDescriptionsParams Params;
		Params.bAllowCpuAccess = true;
		Mesh->BuildFromMeshDescriptions({&Description}, Params);
		Mesh->AddMaterial(LoadObject<UMaterialInterface>(nullptr, TEXT("/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial")));
		Mesh->CreateBodySetup();
		Mesh->GetBodySetup()->AggGeom.SphereElems.Add(FKSphereElem(float(SphereRadius)));
		return Mesh;
	}

	const bool GRegisteredBasicShapes = []
	{
		UE::CoreUObject::Private::RegisterBuiltInObject(TEXT("/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial"), &MakeBasicShapeMaterial);
		UE::CoreUObject::Private::RegisterBuiltInObject(TEXT("/Engine/BasicShapes/Sphere.Sphere"), &MakeBasicSphere);
		return true;
	}();
}
