/*
 * Turns mesh descriptions into render data and manages what hangs on the mesh: material slots, the
 * collision setup and user data. Each description becomes one LOD, with triangle corners merged
 * into shared vertices and indices grouped into one section per polygon group. The new data
 * replaces the old only when every LOD has been built. A section refers to its material by index,
 * so slots must be added in polygon group order.
 */
#include "Engine/StaticMesh.h"

#include "Engine/AssetUserData.h"
#include "Materials/MaterialInterface.h"
#include "MeshDescription.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/ReflectionRegistry.h"

#include <map>
#include <tuple>

namespace
{
	/** One LOD from one description; false when it has no triangles. */
	bool BuildLOD(const FMeshDescription& Source, bool bKeepCPUData, FStaticMeshLODResources& OutLOD)
	{
		// The cast is for the accessors used below; this function only reads from the description.
		FMeshDescription& Description = const_cast<FMeshDescription&>(Source);
		if (Description.Triangles().Num() == 0)
		{
			return false;
		}
		const TVertexAttributesRef<FVector3f> Positions = Description.VertexPositions();
		const TVertexInstanceAttributesRef<FVector3f> Normals = Description.VertexInstanceNormals();
		const TVertexInstanceAttributesRef<FVector2f> UVs = Description.VertexInstanceUVs();
		// The vertex buffer gets at least one UV channel, even when the source has none.
		const int32 NumTexCoords = FMath::Max(UVs.GetNumChannels(), 1);

		// Corners with equal position, normal and first UV share one render vertex, numbered in order of first use.
		using FKey = std::tuple<float, float, float, float, float, float, float, float>;
		// Maps each distinct corner to its render vertex. Eight cube positions with flat face
		// normals become 24 vertices, since each position is used with three different normals.
		std::map<FKey, int32> RenderIndexOf;
		TArray<FVector3f> RenderPositions;
		TArray<FVertexInstanceID> RenderCorners;
		TArray<TArray<uint32>> GroupIndices;
		// Group IDs index this array directly, so they must lie between 0 and the group count
		// minus one.
		GroupIndices.SetNum(Description.PolygonGroups().Num());
		for (const FMeshDescription::FTriangle& Triangle : Description.GetTriangleList())
		{
			for (const FVertexInstanceID Corner : Triangle.Corners)
			{
				const FVector3f P = Positions[Description.GetVertexInstanceVertex(Corner)];
				const FVector3f N = Normals[Corner];
				const FVector2f UV = UVs.GetNumChannels() > 0 ? UVs.Get(Corner, 0) : FVector2f(0.0f, 0.0f);
				const FKey Key(P.X, P.Y, P.Z, N.X, N.Y, N.Z, UV.X, UV.Y);
				// The current vertex count is the index a new vertex would get. If the key is
				// already there, emplace changes nothing and returns the earlier entry, so its
				// index is reused.
				auto [It, bAdded] = RenderIndexOf.emplace(Key, RenderPositions.Num());
				if (bAdded)
				{
					RenderPositions.Add(P);
					// Remembers the first corner of each render vertex, from which all UV channels
					// are copied later. Channels after the first are not part of the key, so
					// merged corners take them from this one.
					RenderCorners.Add(Corner);
				}
				GroupIndices[Triangle.Group.GetValue()].Add(uint32(It->second));
			}
		}

		TArray<uint32> Indices;
		for (int32 Group = 0; Group < GroupIndices.Num(); ++Group)
		{
			// An empty group gets no section, but the groups after it keep their numbers: with
			// group 1 of three empty, the sections have material indices 0 and 2.
			if (GroupIndices[Group].Num() == 0)
			{
				continue;
			}
			FStaticMeshSection Section;
			Section.MaterialIndex = Group;
			// Sections lie one after another in a single index list. If group 0 has 36 indices, it
			// covers 12 triangles and the next section starts at 36.
			Section.FirstIndex = uint32(Indices.Num());
			Section.NumTriangles = uint32(GroupIndices[Group].Num() / 3);
			// Starts at the largest uint32, so the first index always replaces it.
			Section.MinVertexIndex = ~0u;
			for (const uint32 Index : GroupIndices[Group])
			{
				Section.MinVertexIndex = FMath::Min(Section.MinVertexIndex, Index);
				Section.MaxVertexIndex = FMath::Max(Section.MaxVertexIndex, Index);
				Indices.Add(Index);
			}
			OutLOD.Sections.Add(Section);
		}

		OutLOD.VertexBuffers.PositionVertexBuffer.Init(RenderPositions, bKeepCPUData);
		OutLOD.VertexBuffers.StaticMeshVertexBuffer.Init(uint32(RenderPositions.Num()), uint32(NumTexCoords), bKeepCPUData);
		for (int32 Vertex = 0; Vertex < RenderCorners.Num(); ++Vertex)
		{
			for (int32 Channel = 0; Channel < UVs.GetNumChannels(); ++Channel)
			{
				OutLOD.VertexBuffers.StaticMeshVertexBuffer.SetVertexUV(uint32(Vertex), uint32(Channel), UVs.Get(RenderCorners[Vertex], Channel));
			}
		}
		// Indices are in their final order by now, so the section ranges above match the buffer.
		OutLOD.IndexBuffer.SetIndices(Indices, EIndexBufferStride::AutoDetect);
		// Discarding comes last, because the UV and index writes above still need the CPU copies.
		if (!bKeepCPUData)
		{
			// What the upload does to buffers that need not stay on the CPU.
			OutLOD.VertexBuffers.PositionVertexBuffer.DiscardCPUData();
			OutLOD.VertexBuffers.StaticMeshVertexBuffer.DiscardCPUData();
			OutLOD.IndexBuffer.DiscardCPUData();
		}
		return true;
	}
}

bool UStaticMesh::BuildFromMeshDescriptions(const TArray<const FMeshDescription*>& MeshDescriptions, const FBuildMeshDescriptionsParams& Params)
{
	if (MeshDescriptions.Num() == 0)
	{
		return false;
	}
	// Either the parameters or the mesh's own flag is enough to keep the CPU copy.
	const bool bKeepCPUData = Params.bAllowCpuAccess || bAllowCPUAccess;
	// Built apart from the live data: a null description or one without triangles returns false
	// and leaves the present render data and flag untouched.
	auto Built = std::make_unique<FStaticMeshRenderData>();
	for (const FMeshDescription* Description : MeshDescriptions)
	{
		FStaticMeshLODResources LOD;
		if (Description == nullptr || !BuildLOD(*Description, bKeepCPUData, LOD))
		{
			return false;
		}
		Built->LODResources.Add(MoveTemp(LOD));
	}
	// The result is stored back, so once CPU access has been allowed, later builds keep it as
	// well.
	bAllowCPUAccess = bKeepCPUData;
	RenderData = std::move(Built);
	return true;
}

FName UStaticMesh::AddMaterial(UMaterialInterface* Material)
{
	const FName SlotName = Material ? Material->GetFName() : FName(TEXT("None"));
	// Slots are added without a check for duplicates; a null material still takes a slot, which
	// keeps later indices in line with the sections.
	StaticMaterials.Add(FStaticMaterial(Material, SlotName));
	return SlotName;
}

void UStaticMesh::CreateBodySetup()
{
	// Repeated calls keep the existing body setup and any shapes already added to it.
	if (BodySetup == nullptr)
	{
		BodySetup = NewObject<UBodySetup>(this, FName(TEXT("BodySetup")), RF_Transient);
	}
}

void UStaticMesh::AddAssetUserData(UAssetUserData* InUserData)
{
	if (InUserData)
	{
		// Removing first keeps at most one entry for each exact class; data of a parent or child
		// class stays.
		RemoveUserDataOfClass(InUserData->GetClass());
		AssetUserData.Add(InUserData);
	}
}

void UStaticMesh::RemoveUserDataOfClass(const UClass* InUserDataClass)
{
	// Runs backwards because RemoveAt shifts the later entries down, which would make a forward
	// loop skip one.
	for (int32 I = AssetUserData.Num() - 1; I >= 0; --I)
	{
		if (AssetUserData[I] && InUserDataClass && AssetUserData[I]->GetClass() == InUserDataClass)
		{
			AssetUserData.RemoveAt(I);
		}
	}
}

void UStaticMesh::AddReferencedObjects(FReferenceCollector& Collector)
{
	Collector.AddReferencedObject(BodySetup);
	Collector.AddReferencedObjects(AssetUserData);
	AssetUserData.Remove(nullptr);
	for (FStaticMaterial& Material : StaticMaterials)
	{
		// Unlike the user data above, cleared material slots are not removed, because sections
		// find their material by position.
		Collector.AddReferencedObject(Material.MaterialInterface);
	}
}

namespace
{
	const FRegisterClass GRegisterAssetUserData =
		FRegisterClass::Make<UAssetUserData, UObject>(TEXT("/Script/Engine"), TEXT("AssetUserData"), [](TClassBuilder<UAssetUserData>&) {});
	const FRegisterClass GRegisterStaticMesh = FRegisterClass::Make<UStaticMesh, UObject>(TEXT("/Script/Engine"), TEXT("StaticMesh"),
		[](TClassBuilder<UStaticMesh>& B)
		{
			B.Property(TEXT("bAllowCPUAccess"), &UStaticMesh::bAllowCPUAccess, CPF_Edit);
			B.Property(TEXT("LODForCollision"), &UStaticMesh::LODForCollision, CPF_Edit);
			B.Property(TEXT("BodySetup"), &UStaticMesh::BodySetup, CPF_None);
		});
}
