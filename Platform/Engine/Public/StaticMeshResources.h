#pragma once

// Render data of a static mesh as the CPU sees it: per LOD its vertex and index buffers and its
// sections (runs of triangles drawn with one material).

#include "CoreMinimal.h"
#include "Rendering/PositionVertexBuffer.h"
#include "Rendering/StaticMeshVertexBuffer.h"
#include "RawIndexBuffer.h"

struct FStaticMeshSection
{
	int32 MaterialIndex = 0;
	// First index (not triangle) of the section in the LOD's index buffer.
	uint32 FirstIndex = 0;
	uint32 NumTriangles = 0;
	uint32 MinVertexIndex = 0;
	uint32 MaxVertexIndex = 0;
	bool bEnableCollision = true;
	bool bCastShadow = true;
};

struct FStaticMeshVertexBuffers
{
	FStaticMeshVertexBuffer StaticMeshVertexBuffer;
	FPositionVertexBuffer PositionVertexBuffer;
};

struct FStaticMeshLODResources
{
	TArray<FStaticMeshSection> Sections;
	FStaticMeshVertexBuffers VertexBuffers;
	FRawStaticIndexBuffer IndexBuffer;

	int32 GetNumVertices() const { return int32(VertexBuffers.PositionVertexBuffer.GetNumVertices()); }
	int32 GetNumTriangles() const { return IndexBuffer.GetNumIndices() / 3; }
};

class FStaticMeshRenderData
{
public:
	TArray<FStaticMeshLODResources> LODResources;
};
