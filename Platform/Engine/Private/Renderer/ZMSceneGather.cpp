/*
 * Walks a world's actors and components and copies what can be drawn into a flat scene of lights,
 * lines and meshes. Triangles come from a process-wide list of mesh source functions, so a source
 * has to be added before the gather that needs it. Components that are invalid, unregistered or
 * hidden contribute nothing.
 */
#include "Renderer/ZMSceneGather.h"

#include "Components/DirectionalLightComponent.h"
#include "Components/LineBatchComponent.h"
#include "Components/LocalLightComponent.h"
#include "Components/MeshComponent.h"
#include "Components/SkyLightComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Materials/MaterialInterface.h"

namespace
{
	TArray<ZMSceneGather::FMeshSource>& Sources()
	{
		// A function-local static exists from its first use, so sources can be added during static
		// initialisation in whatever order that runs.
		static TArray<ZMSceneGather::FMeshSource> List;
		return List;
	}

	void AddLight(const ULightComponentBase& Light, FZMRenderScene& Out)
	{
		if (!Light.bAffectsWorld)
		{
			return;
		}
		FZMRenderLight Record;
		Record.Color = Light.GetLightColor();
		Record.Intensity = Light.Intensity;
		Record.Position = Light.GetComponentLocation();
		if (Cast<USkyLightComponent>(&Light))
		{
			Record.Type = FZMRenderLight::EType::Sky;
		}
		else if (Cast<UDirectionalLightComponent>(&Light))
		{
			Record.Type = FZMRenderLight::EType::Directional;
			// The light shines along its local X axis; scale is left out, so it cannot distort the
			// direction.
			Record.Direction = Light.GetComponentTransform().TransformVectorNoScale(FVector(1.0, 0.0, 0.0));
		}
		else if (const ULocalLightComponent* Local = Cast<ULocalLightComponent>(&Light))
		{
			// Any local light is recorded as a point, shining in all directions within its radius.
			Record.Type = FZMRenderLight::EType::Point;
			Record.AttenuationRadius = Local->AttenuationRadius;
		}
		else
		{
			// Other kinds of light are dropped.
			return;
		}
		Out.Lights.Add(Record);
	}
}

// Adding the same source twice has no further effect.
void ZMSceneGather::AddMeshSource(FMeshSource Source) { Sources().AddUnique(Source); }

bool ZMSceneGather::BuildRenderMesh(const UPrimitiveComponent& Component, FZMRenderMesh& Mesh)
{
	// The first source to accept the component wins, so the order of adding is the order of
	// priority.
	for (const FMeshSource Source : Sources())
	{
		// Each source starts with a fresh mesh, so nothing left by one that declined reaches the
		// next.
		Mesh = FZMRenderMesh();
		if (Source(Component, Mesh))
		{
			return true;
		}
	}
	Mesh = FZMRenderMesh();
	return false;
}

FLinearColor ZMSceneGather::SurfaceColor(const UPrimitiveComponent& Component)
{
	if (const UMeshComponent* Mesh = Cast<UMeshComponent>(&Component))
	{
		// The material in slot 0 colours the whole component; without a valid one, the default
		// albedo of a render mesh is used.
		if (const UMaterialInterface* Material = Mesh->GetMaterial(0); IsValid(Material))
		{
			return Material->GetRenderColor();
		}
	}
	return FZMRenderMesh().Albedo;
}

void ZMSceneGather::Gather(const UWorld* World, FZMRenderScene& Out)
{
	Out = FZMRenderScene();
	if (!World)
	{
		return;
	}
	for (AActor* Actor : World->GetActors())
	{
		if (!IsValid(Actor))
		{
			continue;
		}
		for (UActorComponent* Component : Actor->GetComponents())
		{
			if (!IsValid(Component) || !Component->IsRegistered())
			{
				continue;
			}
			if (const USceneComponent* Scene = Cast<USceneComponent>(Component); Scene && !Scene->IsVisible())
			{
				continue;
			}
			if (const ULightComponentBase* Light = Cast<ULightComponentBase>(Component))
			{
				AddLight(*Light, Out);
			}
			else if (const ULineBatchComponent* Batch = Cast<ULineBatchComponent>(Component))
			{
				for (const FBatchedLine& Line : Batch->BatchedLines)
				{
					Out.Lines.Add(FZMRenderLine{Line.Start, Line.End, Line.Color, Line.Thickness, Line.DepthPriority});
				}
			}
			else if (const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component))
			{
				FZMRenderMesh Mesh;
				// A source may accept a component that has no triangles at present; such a mesh is
				// left out.
				if (BuildRenderMesh(*Primitive, Mesh) && !Mesh.Indices.IsEmpty())
				{
					Out.Meshes.Add(MoveTemp(Mesh));
				}
			}
		}
	}
}
