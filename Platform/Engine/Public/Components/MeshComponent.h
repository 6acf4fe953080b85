#pragma once

// Mesh components: primitives drawn with materials, one per material slot.

#include "Components/PrimitiveComponent.h"
#include "CoreMinimal.h"

#include "MeshComponent.generated.h"

class UMaterialInterface;

/** A primitive with material slots; a slot without an override draws with no material (the renderer's grey). */
UCLASS()
class ENGINE_API UMeshComponent : public UPrimitiveComponent
{
	GENERATED_BODY()
public:
	/** Sets the material of a slot, growing the slot list as needed; negative slots are ignored. */
	virtual void SetMaterial(int32 ElementIndex, UMaterialInterface* Material);
	virtual UMaterialInterface* GetMaterial(int32 ElementIndex) const;
	virtual int32 GetNumMaterials() const { return OverrideMaterials.Num(); }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

	UPROPERTY()
	TArray<UMaterialInterface*> OverrideMaterials;
};
