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

void UStaticMeshComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UPrimitiveComponent::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(StaticMesh);
}

AStaticMeshActor::AStaticMeshActor()
{
	StaticMeshComponent = CreateDefaultSubobject<UStaticMeshComponent>(FName(TEXT("StaticMeshComponent0")));
	SetRootComponent(StaticMeshComponent);
}

namespace
{
	const FRegisterClass GRegisterStaticMeshComponent = FRegisterClass::Make<UStaticMeshComponent, UPrimitiveComponent>(
		TEXT("/Script/Engine"), TEXT("StaticMeshComponent"), [](TClassBuilder<UStaticMeshComponent>&) {});
	const FRegisterClass GRegisterStaticMeshActor = FRegisterClass::Make<AStaticMeshActor, AActor>(
		TEXT("/Script/Engine"), TEXT("StaticMeshActor"), [](TClassBuilder<AStaticMeshActor>&) {}, TEXT("AStaticMeshActor"));
}
