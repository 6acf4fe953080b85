/*
 * Keeps a physics body in step with an editable mesh object. Changes to the mesh or the simple
 * shapes can set a pending flag, and UpdateCollision either rebuilds the body setup at once or,
 * with asynchronous cooking, leaves the flag for the tick. The mesh object holds a callback into
 * this component, which is detached when the mesh is swapped or the component is destroyed.
 */
#include "Components/DynamicMeshComponent.h"

#include "PhysicsEngine/BodySetup.h"
#include "UObject/ReflectionRegistry.h"

UDynamicMeshComponent::UDynamicMeshComponent()
{
	PrimaryComponentTick.bCanEverTick = true;
	ListenTo(NewObject<UDynamicMesh>(this, FName(TEXT("DynamicMesh"))));
}

void UDynamicMeshComponent::ListenTo(UDynamicMesh* Mesh)
{
	if (IsValid(MeshObject) && MeshObject != Mesh)
	{
		// The callback captures a raw this pointer, so an abandoned mesh that is edited later must
		// not still hold it.
		MeshObject->OnMeshChanged = nullptr;
	}
	MeshObject = Mesh;
	// Only collision that uses the mesh itself follows it; simple shapes stay as they are.
	MeshObject->OnMeshChanged = [this]()
	{
		if (bEnableComplexCollision || CollisionType == CTF_UseComplexAsSimple)
		{
			bCollisionUpdatePending = true;
			UpdateCollision(true);
		}
	};
}

void UDynamicMeshComponent::SetDynamicMesh(UDynamicMesh* NewMesh)
{
	if (NewMesh)
	{
		ListenTo(NewMesh);
		// ListenTo raises no change notice, so the callback is run by hand to refresh mesh-based
		// collision.
		MeshObject->OnMeshChanged();
	}
}

UDynamicMesh* UDynamicMeshComponent::EnsureMesh()
{
	// The collector clears the reference when game code destroyed the mesh object.
	if (!IsValid(MeshObject))
	{
		ListenTo(NewObject<UDynamicMesh>(this));
	}
	return MeshObject;
}

void UDynamicMeshComponent::SetMesh(UE::Geometry::FDynamicMesh3&& MoveMesh)
{
	EnsureMesh()->SetMesh(MoveTemp(MoveMesh));
}

void UDynamicMeshComponent::ProcessMesh(TFunctionRef<void(const UE::Geometry::FDynamicMesh3&)> ProcessFunc) const
{
	if (IsValid(MeshObject))
	{
		MeshObject->ProcessMesh(ProcessFunc);
		return;
	}
	// ProcessFunc runs in either case, so callers need no special path for a missing mesh.
	const UE::Geometry::FDynamicMesh3 Empty;
	ProcessFunc(Empty);
}

void UDynamicMeshComponent::EditMesh(TFunctionRef<void(UE::Geometry::FDynamicMesh3&)> EditFunc)
{
	EnsureMesh()->EditMesh(EditFunc);
}

void UDynamicMeshComponent::SetComplexAsSimpleCollisionEnabled(bool bEnabled, bool bImmediateUpdate)
{
	bEnableComplexCollision = bEnabled;
	// Switching off falls back to CTF_UseDefault, whatever type was set before.
	CollisionType = bEnabled ? CTF_UseComplexAsSimple : CTF_UseDefault;
	bCollisionUpdatePending = true;
	if (bImmediateUpdate)
	{
		UpdateCollision(true);
	}
}

void UDynamicMeshComponent::SetSimpleCollisionShapes(const FKAggregateGeom& InAggGeom, bool bUpdateCollision)
{
	AggGeom = InAggGeom;
	bCollisionUpdatePending = true;
	if (bUpdateCollision)
	{
		UpdateCollision(false);
	}
}

void UDynamicMeshComponent::ClearSimpleCollisionShapes(bool bUpdateCollision)
{
	AggGeom.EmptyElements();
	bCollisionUpdatePending = true;
	if (bUpdateCollision)
	{
		UpdateCollision(false);
	}
}

void UDynamicMeshComponent::UpdateCollision(bool bOnlyIfPending)
{
	if (bOnlyIfPending && !bCollisionUpdatePending)
	{
		return;
	}
	// A forced update may arrive with nothing pending; setting the flag lets the tick pick it up
	// when cooking is asynchronous.
	bCollisionUpdatePending = true;
	if (!bUseAsyncCooking)
	{
		RebuildBodySetup();
	}
}

void UDynamicMeshComponent::RebuildBodySetup()
{
	// Cleared before the work, so a change flagged during the rebuild stays pending.
	bCollisionUpdatePending = false;
	UBodySetup* Setup = GetBodySetup();
	// Shapes and trace flag go in before the physics meshes are made, and the physics state is
	// recreated last so that it starts from the new setup.
	Setup->AggGeom = AggGeom;
	Setup->CollisionTraceFlag = CollisionType.GetValue();
	Setup->InvalidatePhysicsData();
	Setup->CreatePhysicsMeshes();
	RecreatePhysicsState();
}

UBodySetup* UDynamicMeshComponent::GetBodySetup()
{
	if (MeshBodySetup == nullptr)
	{
		// Made on first use and kept, so later rebuilds refill the same object.
		MeshBodySetup = NewObject<UBodySetup>(this, FName(TEXT("BodySetup")), RF_Transient);
	}
	return MeshBodySetup;
}

void UDynamicMeshComponent::TickComponent(float DeltaTime, ELevelTick TickType, void* ThisTickFunction)
{
	// What an asynchronous cook finishes with: the new body replaces the old one.
	if (bCollisionUpdatePending && bUseAsyncCooking)
	{
		// Several changes between two ticks end in one rebuild.
		RebuildBodySetup();
	}
}

void UDynamicMeshComponent::BeginDestroy()
{
	// The mesh object may outlive this component.
	if (MeshObject)
	{
		MeshObject->OnMeshChanged = nullptr;
	}
	UMeshComponent::BeginDestroy();
}

void UDynamicMeshComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UMeshComponent::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(MeshObject);
	Collector.AddReferencedObject(MeshBodySetup);
}

namespace
{
	const FRegisterClass GRegisterDynamicMeshComponent = FRegisterClass::Make<UDynamicMeshComponent, UMeshComponent>(
		TEXT("/Script/GeometryFramework"), TEXT("DynamicMeshComponent"),
		[](TClassBuilder<UDynamicMeshComponent>& B)
		{
			B.Property(TEXT("AggGeom"), &UDynamicMeshComponent::AggGeom, CPF_None);
			B.Property(TEXT("bUseAsyncCooking"), &UDynamicMeshComponent::bUseAsyncCooking, CPF_Edit);
			B.Property(TEXT("bEnableComplexCollision"), &UDynamicMeshComponent::bEnableComplexCollision, CPF_Edit);
			B.Property(TEXT("CollisionType"), &UDynamicMeshComponent::CollisionType, CPF_Edit);
		});
}
