/*
 * Changes the owned mesh first and only then calls the OnMeshChanged handler, so a handler that
 * reads the mesh sees the finished state.
 */
#include "UDynamicMesh.h"

#include "UObject/ReflectionRegistry.h"

void UDynamicMesh::EditMesh(TFunctionRef<void(UE::Geometry::FDynamicMesh3&)> EditFunc)
{
	EditFunc(Mesh);
	Changed();
}

void UDynamicMesh::SetMesh(const UE::Geometry::FDynamicMesh3& MoveMesh)
{
	Mesh = MoveMesh;
	Changed();
}

void UDynamicMesh::SetMesh(UE::Geometry::FDynamicMesh3&& MoveMesh)
{
	Mesh = MoveTemp(MoveMesh);
	Changed();
}

UDynamicMesh* UDynamicMesh::Reset()
{
	Mesh.Clear();
	Changed();
	return this;
}

void UDynamicMesh::Changed()
{
	// An empty TFunction must not be called, so a mesh nobody listens to changes silently.
	if (OnMeshChanged)
	{
		OnMeshChanged();
	}
}

namespace
{
	const FRegisterClass GRegisterDynamicMesh =
		FRegisterClass::Make<UDynamicMesh, UObject>(TEXT("/Script/GeometryFramework"), TEXT("DynamicMesh"), [](TClassBuilder<UDynamicMesh>&) {});
}
