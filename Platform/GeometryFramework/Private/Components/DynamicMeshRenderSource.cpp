// Dynamic mesh components as the screenshot renderer sees them: the component's
// mesh, every live triangle, under the component's world transform.

#include "Components/DynamicMeshComponent.h"
#include "Rendering/RenderMeshSource.h"

namespace
{
	bool DynamicMeshSource(const UPrimitiveComponent& Component, FZMRenderMesh& Mesh)
	{
		const UDynamicMeshComponent* MeshComponent = Cast<UDynamicMeshComponent>(&Component);
		if (!MeshComponent)
		{
			return false;
		}
		const FTransform& ToWorld = MeshComponent->GetComponentTransform();
		MeshComponent->ProcessMesh(
			[&](const UE::Geometry::FDynamicMesh3& Source)
			{
				// Vertex ids may have holes; the render mesh numbers the live ones densely.
				TArray<int32> Remap;
				Remap.Init(INDEX_NONE, Source.MaxVertexID());
				for (int32 V = 0; V < Source.MaxVertexID(); ++V)
				{
					if (Source.IsVertex(V))
					{
						Remap[V] = Mesh.Positions.Num();
						Mesh.Positions.Add(ToWorld.TransformPosition(FVector(Source.GetVertex(V))));
					}
				}
				for (int32 T = 0; T < Source.MaxTriangleID(); ++T)
				{
					if (Source.IsTriangle(T))
					{
						const UE::Geometry::FIndex3i Tri = Source.GetTriangle(T);
						Mesh.Indices.Append({Remap[Tri.A], Remap[Tri.B], Remap[Tri.C]});
					}
				}
			});
		Mesh.Albedo = ZMSceneGather::SurfaceColor(Component);
		return true;
	}

	const ZMSceneGather::FRegisterMeshSource GDynamicMeshSource(&DynamicMeshSource);
}
