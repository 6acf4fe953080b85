/*
 * Ties a mesh asset to a component. Collision shapes and default materials come from the mesh,
 * while overrides held by the mesh component base take precedence. Changing the mesh therefore
 * also means rebuilding the physics state. The actor is a thin holder with one such component as
 * its root.
 */
#include "Components/StaticMeshComponent.h"

#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "UObject/ReflectionRegistry.h"

bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
	if (NewMesh == StaticMesh)
	{
		return false;
	}
	StaticMesh = NewMesh;
	// Before registration only the pointer is stored.
	if (IsRegistered())
	{
		RecreatePhysicsState();
	}
	return true;
}

UBodySetup* UStaticMeshComponent::GetBodySetup()
{
	return StaticMesh ? StaticMesh->GetBodySetup() : nullptr;
}

UMaterialInterface* UStaticMeshComponent::GetMaterial(int32 ElementIndex) const
{
	// An override wins; if it is null, the mesh's own slot is used, and an index outside the slots
	// gives null.
	if (UMaterialInterface* Override = UMeshComponent::GetMaterial(ElementIndex))
	{
		return Override;
	}
	if (StaticMesh && StaticMesh->GetStaticMaterials().IsValidIndex(ElementIndex))
	{
		return StaticMesh->GetStaticMaterials()[ElementIndex].MaterialInterface;
	}
	return nullptr;
}

int32 UStaticMeshComponent::GetNumMaterials() const
{
	// Takes the larger count, so neither side hides slots of the other: one override on a mesh
	// with three slots gives 3.
	return FMath::Max(UMeshComponent::GetNumMaterials(), StaticMesh ? StaticMesh->GetStaticMaterials().Num() : 0);
}

void UStaticMeshComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UMeshComponent::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(StaticMesh);
}

AStaticMeshActor::AStaticMeshActor()
{
	StaticMeshComponent = CreateDefaultSubobject<UStaticMeshComponent>(FName(TEXT("StaticMeshComponent0")));
	SetRootComponent(StaticMeshComponent);
}

namespace
{
	const FRegisterClass GRegisterStaticMeshComponent = FRegisterClass::Make<UStaticMeshComponent, UMeshComponent>(
		TEXT("/Script/Engine"), TEXT("StaticMeshComponent"), [](TClassBuilder<UStaticMeshComponent>&) {});
	const FRegisterClass GRegisterStaticMeshActor = FRegisterClass::Make<AStaticMeshActor, AActor>(
		TEXT("/Script/Engine"), TEXT("StaticMeshActor"), [](TClassBuilder<AStaticMeshActor>&) {}, TEXT("AStaticMeshActor"));
}
