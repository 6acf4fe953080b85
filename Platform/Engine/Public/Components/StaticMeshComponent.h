#pragma once

// The component that shows a static mesh; its body is built from the mesh's body setup.

#include "CoreMinimal.h"
#include "Components/MeshComponent.h"
#include "UObject/ObjectMacros.h"

class UStaticMesh;

/** Shows one static mesh; changing the mesh rebuilds the physics state. */
UCLASS()
class ENGINE_API UStaticMeshComponent : public UMeshComponent
{
	GENERATED_BODY()

public:
	/** False when the mesh is already shown. */
	bool SetStaticMesh(UStaticMesh* NewMesh);
	UStaticMesh* GetStaticMesh() const { return StaticMesh; }

	UBodySetup* GetBodySetup() override;
	/** The slot's override, else the mesh's own material of that slot. */
	UMaterialInterface* GetMaterial(int32 ElementIndex) const override;
	int32 GetNumMaterials() const override;
	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UStaticMesh* StaticMesh = nullptr;
};
