#pragma once

// A dynamic mesh as an engine object: it owns one FDynamicMesh3 and tells its listeners
// (the component showing it) when the mesh changed.

#include "CoreMinimal.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Templates/Function.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

/**
 * Owner of one triangle mesh. Read it with ProcessMesh, change it with EditMesh or SetMesh;
 * every change calls the OnMeshChanged handler once. Game thread only.
 */
UCLASS()
class GEOMETRYFRAMEWORK_API UDynamicMesh : public UObject
{
	GENERATED_BODY()

public:
	void ProcessMesh(TFunctionRef<void(const UE::Geometry::FDynamicMesh3&)> ProcessFunc) const { ProcessFunc(Mesh); }
	void EditMesh(TFunctionRef<void(UE::Geometry::FDynamicMesh3&)> EditFunc);
	void SetMesh(const UE::Geometry::FDynamicMesh3& MoveMesh);
	void SetMesh(UE::Geometry::FDynamicMesh3&& MoveMesh);
	/** Empties the mesh. */
	UDynamicMesh* Reset();
	bool IsEmpty() const { return Mesh.TriangleCount() == 0 && Mesh.VertexCount() == 0; }
	int32 GetTriangleCount() const { return Mesh.TriangleCount(); }
	const UE::Geometry::FDynamicMesh3& GetMeshRef() const { return Mesh; }

	/** Called after every change; the component that shows the mesh sets it. */
	TFunction<void()> OnMeshChanged;

private:
	void Changed();

	UE::Geometry::FDynamicMesh3 Mesh;
};
