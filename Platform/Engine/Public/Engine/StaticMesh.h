#pragma once

// Static mesh asset: what collision generation reads of it is the CPU copy of its render data,
// kept only when the asset allows CPU access, and the LOD chosen for collision.

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"
#include "StaticMeshResources.h"

#include <memory>

UCLASS()
class UStaticMesh : public UObject
{
	GENERATED_BODY()

public:
	// Keep the render data's CPU copy after it is uploaded; without it the buffers hold counts only.
	UPROPERTY(EditAnywhere, Category = StaticMesh)
	bool bAllowCPUAccess = false;

	// LOD whose geometry collision is built from.
	UPROPERTY(EditAnywhere, Category = StaticMesh)
	int32 LODForCollision = 0;

	FStaticMeshRenderData* GetRenderData() { return RenderData.get(); }
	const FStaticMeshRenderData* GetRenderData() const { return RenderData.get(); }
	void SetRenderData(std::unique_ptr<FStaticMeshRenderData>&& InRenderData) { RenderData = std::move(InRenderData); }

	int32 GetLODForCollision() const { return LODForCollision; }
	void SetLODForCollision(int32 InLOD) { LODForCollision = InLOD; }

private:
	std::unique_ptr<FStaticMeshRenderData> RenderData;
};
