#pragma once

// The attribute layers of a dynamic mesh: UV layers and the optional material-id attribute.

#include "CoreMinimal.h"
#include "DynamicMesh/DynamicMeshOverlay.h"
#include "DynamicMesh/DynamicMeshTriangleAttribute.h"
#include <memory>
#include <vector>

namespace UE
{
namespace Geometry
{

class FDynamicMesh3;

class FDynamicMeshAttributeSet
{
public:
	// A new set has one UV layer, as the engine's.
	explicit FDynamicMeshAttributeSet(FDynamicMesh3* InParentMesh);
	FDynamicMeshAttributeSet(const FDynamicMeshAttributeSet&) = delete;
	FDynamicMeshAttributeSet& operator=(const FDynamicMeshAttributeSet&) = delete;

	const FDynamicMesh3* GetParentMesh() const { return ParentMesh; }

	int32 NumUVLayers() const { return int32(UVLayers.size()); }
	void SetNumUVLayers(int32 Num);
	FDynamicMeshUVOverlay* GetUVLayer(int32 Index) { return Index >= 0 && Index < NumUVLayers() ? UVLayers[Index].get() : nullptr; }
	const FDynamicMeshUVOverlay* GetUVLayer(int32 Index) const { return Index >= 0 && Index < NumUVLayers() ? UVLayers[Index].get() : nullptr; }
	FDynamicMeshUVOverlay* PrimaryUV() { return GetUVLayer(0); }
	const FDynamicMeshUVOverlay* PrimaryUV() const { return GetUVLayer(0); }

	bool HasMaterialID() const { return MaterialIDAttrib != nullptr; }
	void EnableMaterialID();
	void DisableMaterialID() { MaterialIDAttrib.reset(); }
	FDynamicMeshMaterialAttribute* GetMaterialID() { return MaterialIDAttrib.get(); }
	const FDynamicMeshMaterialAttribute* GetMaterialID() const { return MaterialIDAttrib.get(); }

	// Called by the parent mesh.
	void OnNewTriangle(int32 TriangleID);
	void OnRemoveTriangle(int32 TriangleID);
	void CopyFrom(const FDynamicMeshAttributeSet& Other);

private:
	FDynamicMesh3* ParentMesh;
	// Layers live behind pointers so that a pointer to one stays valid while layers are added.
	std::vector<std::unique_ptr<FDynamicMeshUVOverlay>> UVLayers;
	std::unique_ptr<FDynamicMeshMaterialAttribute> MaterialIDAttrib;
};

} // namespace Geometry
} // namespace UE
