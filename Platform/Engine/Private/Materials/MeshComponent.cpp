/*
 * Per-element material overrides of a mesh component are kept in an array indexed by element,
 * which grows on demand and is reported to the garbage collector.
 */
#include "Components/MeshComponent.h"

#include "Materials/MaterialInterface.h"
#include "UObject/ReflectionRegistry.h"

void UMeshComponent::SetMaterial(int32 ElementIndex, UMaterialInterface* Material)
{
	if (ElementIndex < 0)
	{
		return;
	}
	if (OverrideMaterials.Num() <= ElementIndex)
	{
		// Setting element 3 on an empty array makes four slots, with 0 to 2 null.
		OverrideMaterials.SetNumZeroed(ElementIndex + 1);
	}
	OverrideMaterials[ElementIndex] = Material;
}

UMaterialInterface* UMeshComponent::GetMaterial(int32 ElementIndex) const
{
	// Null stands both for an index out of range and for a slot never set.
	return OverrideMaterials.IsValidIndex(ElementIndex) ? OverrideMaterials[ElementIndex] : nullptr;
}

void UMeshComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UPrimitiveComponent::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(OverrideMaterials);
}

namespace
{
	const FRegisterClass GRegisterMeshComponent =
		FRegisterClass::Make<UMeshComponent, UPrimitiveComponent>(TEXT("/Script/Engine"), TEXT("MeshComponent"), [](TClassBuilder<UMeshComponent>&) {});
}
