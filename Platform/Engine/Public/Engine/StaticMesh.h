#pragma once

// Static mesh asset: what collision generation reads of it is the CPU copy of its render data,
// kept only when the asset allows CPU access, and the LOD chosen for collision. A mesh built at
// run time from mesh descriptions gets one LOD per description; its simple collision lives in
// its body setup, shared by every static-mesh component showing it.

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"
#include "StaticMeshResources.h"

#include <memory>

class FMeshDescription;
class UAssetUserData;
class UBodySetup;
class UMaterialInterface;

/** One material slot. */
struct FStaticMaterial
{
	FStaticMaterial() = default;
	explicit FStaticMaterial(UMaterialInterface* InMaterial, FName InSlotName = NAME_None) : MaterialInterface(InMaterial), MaterialSlotName(InSlotName) {}

	UMaterialInterface* MaterialInterface = nullptr;
	FName MaterialSlotName;
};

/** Options of BuildFromMeshDescriptions; only bAllowCpuAccess changes what is built here. */
struct FBuildMeshDescriptionsParams
{
	bool bMarkPackageDirty = true;
	bool bUseHashAsGuid = false;
	bool bBuildSimpleCollision = false;
	bool bCommitMeshDescription = true;
	bool bFastBuild = false;
	bool bAllowCpuAccess = false;
};

UCLASS()
class ENGINE_API UStaticMesh : public UObject
{
	GENERATED_BODY()

public:
	// Keep the render data's CPU copy after it is uploaded; without it the buffers hold counts only.
	UPROPERTY(EditAnywhere, Category = StaticMesh)
	bool bAllowCPUAccess = false;

	// LOD whose geometry collision is built from.
	UPROPERTY(EditAnywhere, Category = StaticMesh)
	int32 LODForCollision = 0;

	// Simple collision of the mesh; made by CreateBodySetup.
	UPROPERTY()
	UBodySetup* BodySetup = nullptr;

	FStaticMeshRenderData* GetRenderData() { return RenderData.get(); }
	const FStaticMeshRenderData* GetRenderData() const { return RenderData.get(); }
	void SetRenderData(std::unique_ptr<FStaticMeshRenderData>&& InRenderData) { RenderData = std::move(InRenderData); }

	int32 GetLODForCollision() const { return LODForCollision; }
	void SetLODForCollision(int32 InLOD) { LODForCollision = InLOD; }

	/**
	 * Replaces the render data by one LOD per description: one render vertex per distinct
	 * (position, normal, first UV) corner, in order of first use, a section per polygon group
	 * with triangles. The CPU copy stays when bAllowCpuAccess or bAllowCPUAccess is set. False,
	 * with the mesh unchanged, when no description is given or one has no triangles.
	 */
	bool BuildFromMeshDescriptions(const TArray<const FMeshDescription*>& MeshDescriptions, const FBuildMeshDescriptionsParams& Params = FBuildMeshDescriptionsParams());

	/** Adds a slot; returns its name (the material's name when none is given). */
	FName AddMaterial(UMaterialInterface* Material);
	TArray<FStaticMaterial>& GetStaticMaterials() { return StaticMaterials; }
	const TArray<FStaticMaterial>& GetStaticMaterials() const { return StaticMaterials; }
	void SetStaticMaterials(const TArray<FStaticMaterial>& InStaticMaterials) { StaticMaterials = InStaticMaterials; }

	UBodySetup* GetBodySetup() const { return BodySetup; }
	/** Makes the body setup when there is none. */
	void CreateBodySetup();

	void AddAssetUserData(UAssetUserData* InUserData);
	/** The user data objects, in the order added. */
	const TArray<UAssetUserData*>* GetAssetUserDataArray() const { return &AssetUserData; }
	void RemoveUserDataOfClass(const UClass* InUserDataClass);

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	std::unique_ptr<FStaticMeshRenderData> RenderData;
	TArray<FStaticMaterial> StaticMaterials;
	TArray<UAssetUserData*> AssetUserData;
};
