#pragma once

// How the screenshot renderer gets the triangles of a mesh component: each kind
// of component has a mesh source, registered from a static initialiser of the
// module that defines the component, which fills a world-space mesh.

#include "CoreMinimal.h"

class UPrimitiveComponent;

/**
 * A triangle mesh in world space with one diffuse colour. Normals, when given,
 * are per vertex; otherwise smooth meshes get per-corner normals that keep
 * creases sharp, and the others face normals.
 */
struct FZMRenderMesh
{
	TArray<FVector> Positions;
	TArray<FVector> Normals;
	TArray<int32> Indices;
	FLinearColor Albedo = FLinearColor(0.5f, 0.5f, 0.5f, 1.0f);
	bool bSmoothShading = true;
};

namespace ZMSceneGather
{
	/** Fills Mesh from a component it knows; false for any other component. */
	using FMeshSource = bool (*)(const UPrimitiveComponent& Component, FZMRenderMesh& Mesh);

	/** Adds a mesh source; sources are asked in the order they were added. */
	ENGINE_API void AddMeshSource(FMeshSource Source);
	/** Registers a mesh source from a static initialiser. */
	struct FRegisterMeshSource
	{
		explicit FRegisterMeshSource(FMeshSource Source) { AddMeshSource(Source); }
	};
	/** Fills Mesh from the first source that knows the component; false when none does. */
	ENGINE_API bool BuildRenderMesh(const UPrimitiveComponent& Component, FZMRenderMesh& Mesh);
	/** The colour of a mesh component's first material, or the renderer's grey. */
	ENGINE_API FLinearColor SurfaceColor(const UPrimitiveComponent& Component);
}
