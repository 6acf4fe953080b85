// Static mesh components as the renderer sees them: the CPU copy of LOD 0 of
// their mesh's render data under the component's world transform. A mesh whose
// render data kept no positions draws nothing.

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Rendering/RenderMeshSource.h"
#include "StaticMeshResources.h"

namespace
{
	bool StaticMeshSource(const UPrimitiveComponent& Component, FZMRenderMesh& Mesh)
	{
		const UStaticMeshComponent* MeshComponent = Cast<UStaticMeshComponent>(&Component);
		if (!MeshComponent)
		{
			return false;
		}
		const UStaticMesh* Asset = MeshComponent->GetStaticMesh();
		const FStaticMeshRenderData* RenderData = IsValid(Asset) ? Asset->GetRenderData() : nullptr;
		if (!RenderData || RenderData->LODResources.IsEmpty())
		{
			return true; // known, but nothing to draw
		}
		const FStaticMeshLODResources& LOD = RenderData->LODResources[0];
		const FPositionVertexBuffer& Positions = LOD.VertexBuffers.PositionVertexBuffer;
		if (Positions.GetVertexData() == nullptr)
		{
			return true;
		}
		const FTransform& ToWorld = MeshComponent->GetComponentTransform();
		const int32 VertexCount = static_cast<int32>(Positions.GetNumVertices());
		Mesh.Positions.Reserve(VertexCount);
		for (int32 V = 0; V < VertexCount; ++V)
		{
			Mesh.Positions.Add(ToWorld.TransformPosition(FVector(Positions.VertexPosition(static_cast<uint32>(V)))));
		}
		const FIndexArrayView Indices = LOD.IndexBuffer.GetArrayView();
		Mesh.Indices.Reserve(Indices.Num());
		for (int32 I = 0; I < Indices.Num(); ++I)
		{
			Mesh.Indices.Add(static_cast<int32>(Indices[I]));
		}
		Mesh.Albedo = ZMSceneGather::SurfaceColor(Component);
		return true;
	}

	const ZMSceneGather::FRegisterMeshSource GStaticMeshSource(&StaticMeshSource);
}
