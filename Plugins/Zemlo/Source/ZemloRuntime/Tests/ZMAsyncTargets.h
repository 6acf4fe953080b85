#pragma once

// Targets of the asynchronous road's tests and benchmark: any generated mesh as a
// registered dynamic-mesh component, and a summary of the simple collision a
// target holds, to tell whether a completion wrote anything.

#include "CoreMinimal.h"
#include "Components/DynamicMeshComponent.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Engine/World.h"
#include "Geometry/ZMMeshData.h"
#include "PhysicsEngine/AggregateGeom.h"

/** Element counts of a target's simple collision. */
struct FZMTargetCollision
{
	int32 NumConvex = 0;
	int32 NumBoxes = 0;
	int32 NumSpheres = 0;
	int32 NumCapsules = 0;
	bool operator==(const FZMTargetCollision&) const = default;
};

namespace ZMAsyncTargets
{
	/** A registered dynamic-mesh component holding Mesh; triangles are reversed into the engine's facing. */
	inline UDynamicMeshComponent* MakeDynamicMeshTarget(UWorld* World, const FZMMeshData& Mesh)
	{
		UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(World);
		Component->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
		Component->RegisterComponent();
		UE::Geometry::FDynamicMesh3 Engine;
		Engine.EnableTriangleGroups();
		for (const FVector& Vertex : Mesh.Vertices)
		{
			Engine.AppendVertex(Vertex);
		}
		for (const FIntVector& Triangle : Mesh.Triangles)
		{
			Engine.AppendTriangle(Triangle.X, Triangle.Z, Triangle.Y, 0);
		}
		Component->SetMesh(MoveTemp(Engine));
		return Component;
	}

	inline FZMTargetCollision ReadCollision(const UObject* Target)
	{
		FZMTargetCollision Summary;
		if (const UDynamicMeshComponent* Component = Cast<UDynamicMeshComponent>(Target))
		{
			const FKAggregateGeom& Geometry = Component->GetSimpleCollisionShapes();
			Summary = FZMTargetCollision{Geometry.ConvexElems.Num(), Geometry.BoxElems.Num(), Geometry.SphereElems.Num(), Geometry.SphylElems.Num()};
		}
		return Summary;
	}
}
