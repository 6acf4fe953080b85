#pragma once

// Collects what the renderer draws of a world: the lights of registered light
// components, the lines of registered line batches and the triangles of
// registered primitives, in actor and component order. Each kind of mesh
// component has a mesh source that turns it into world-space triangles.

#include "CoreMinimal.h"
#include "Renderer/ZMSceneRenderer.h"

class UPrimitiveComponent;
class UWorld;

namespace ZMSceneGather
{
	/** Fills Mesh from a component it knows; false for any other component. */
	using FMeshSource = bool (*)(const UPrimitiveComponent& Component, FZMRenderMesh& Mesh);

	/** Adds a mesh source; sources are asked in the order they were added. */
	void AddMeshSource(FMeshSource Source);
	/** Registers a mesh source from a static initialiser. */
	struct FRegisterMeshSource
	{
		explicit FRegisterMeshSource(FMeshSource Source) { AddMeshSource(Source); }
	};

	/** The world's scene for one frame; an empty scene without a world. */
	void Gather(const UWorld* World, FZMRenderScene& Out);
	/** The colour of a primitive's first material, or the renderer's grey. */
	FLinearColor SurfaceColor(const UPrimitiveComponent& Component);
}
