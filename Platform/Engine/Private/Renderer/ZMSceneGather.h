#pragma once

// Collects what the renderer draws of a world: the lights of registered light
// components, the lines of registered line batches and the triangles of
// registered primitives, in actor and component order. Each kind of mesh
// component has a mesh source (Rendering/RenderMeshSource.h) that turns it into
// world-space triangles.

#include "CoreMinimal.h"
#include "Renderer/ZMSceneRenderer.h"

class UPrimitiveComponent;
class UWorld;

namespace ZMSceneGather
{
	/** The world's scene for one frame; an empty scene without a world. */
	void Gather(const UWorld* World, FZMRenderScene& Out);
}
