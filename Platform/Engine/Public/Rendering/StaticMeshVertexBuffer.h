#pragma once

// CPU copy of a static mesh LOD's per-vertex texture coordinates (tangents are not kept).

#include "CoreMinimal.h"

class FStaticMeshVertexBuffer
{
public:
	void Init(uint32 InNumVertices, uint32 InNumTexCoords, bool bInNeedsCPUAccess = true)
	{
		NumVertices = InNumVertices;
		NumTexCoords = InNumTexCoords;
		TexCoords.Init(FVector2f(0.0f, 0.0f), int32(InNumVertices * InNumTexCoords));
		bNeedsCPUAccess = bInNeedsCPUAccess;
	}

	uint32 GetNumVertices() const { return NumVertices; }
	uint32 GetNumTexCoords() const { return NumTexCoords; }
	bool GetAllowCPUAccess() const { return bNeedsCPUAccess; }
	// Null when the buffer holds no texture coordinates or its CPU copy is gone.
	const void* GetTexCoordData() const { return TexCoords.Num() > 0 ? TexCoords.GetData() : nullptr; }

	FVector2f GetVertexUV(uint32 VertexIndex, uint32 UVIndex) const
	{
		check(VertexIndex < NumVertices && UVIndex < NumTexCoords && TexCoords.Num() > 0);
		return TexCoords[int32(VertexIndex * NumTexCoords + UVIndex)];
	}

	void SetVertexUV(uint32 VertexIndex, uint32 UVIndex, const FVector2f& UV)
	{
		check(VertexIndex < NumVertices && UVIndex < NumTexCoords && TexCoords.Num() > 0);
		TexCoords[int32(VertexIndex * NumTexCoords + UVIndex)] = UV;
	}

	void DiscardCPUData() { TexCoords.Empty(); }

private:
	TArray<FVector2f> TexCoords;
	uint32 NumVertices = 0;
	uint32 NumTexCoords = 0;
	bool bNeedsCPUAccess = true;
};
