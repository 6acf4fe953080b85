#pragma once

// The attribute set a static mesh is built from, over a mesh description.

#include "CoreMinimal.h"
#include "MeshDescription.h"

/** Typed access to the static-mesh attributes of one description; Register makes them usable. */
class FStaticMeshAttributes
{
public:
	explicit FStaticMeshAttributes(FMeshDescription& InMeshDescription) : MeshDescription(InMeshDescription) {}

	/** The attributes always exist here; registering keeps the engine's call order working. */
	void Register() {}

	TVertexAttributesRef<FVector3f> GetVertexPositions() { return MeshDescription.VertexPositions(); }
	TVertexInstanceAttributesRef<FVector3f> GetVertexInstanceNormals() { return MeshDescription.VertexInstanceNormals(); }
	TVertexInstanceAttributesRef<FVector2f> GetVertexInstanceUVs() { return MeshDescription.VertexInstanceUVs(); }
	TPolygonGroupAttributesRef<FName> GetPolygonGroupMaterialSlotNames() { return MeshDescription.PolygonGroupMaterialSlotNames(); }

private:
	FMeshDescription& MeshDescription;
};
