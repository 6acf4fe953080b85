#pragma once

// CPU copy of a static mesh LOD's vertex positions.

#include "CoreMinimal.h"

class FPositionVertexBuffer
{
public:
	void Init(const TArray<FVector3f>& InPositions, bool bInNeedsCPUAccess = true)
	{
		Positions = InPositions;
		NumVertices = uint32(InPositions.Num());
		Stride = sizeof(FVector3f);
		bNeedsCPUAccess = bInNeedsCPUAccess;
	}

	void Init(uint32 InNumVertices, bool bInNeedsCPUAccess = true)
	{
		Positions.Init(FVector3f(0.0f, 0.0f, 0.0f), int32(InNumVertices));
		NumVertices = InNumVertices;
		Stride = sizeof(FVector3f);
		bNeedsCPUAccess = bInNeedsCPUAccess;
	}

	uint32 GetNumVertices() const { return NumVertices; }
	uint32 GetStride() const { return Stride; }
	bool GetAllowCPUAccess() const { return bNeedsCPUAccess; }
	// Null once the CPU copy is gone.
	const void* GetVertexData() const { return Positions.Num() > 0 ? Positions.GetData() : nullptr; }

	FVector3f& VertexPosition(uint32 VertexIndex)
	{
		check(int32(VertexIndex) < Positions.Num());
		return Positions[int32(VertexIndex)];
	}
	const FVector3f& VertexPosition(uint32 VertexIndex) const
	{
		check(int32(VertexIndex) < Positions.Num());
		return Positions[int32(VertexIndex)];
	}

	// What the upload to the GPU does to a buffer that need not stay on the CPU: the count stays,
	// the data goes.
	void DiscardCPUData() { Positions.Empty(); }

	// Test seam: a buffer whose layout was never set up.
	void SetStrideForTesting(uint32 InStride) { Stride = InStride; }

private:
	TArray<FVector3f> Positions;
	uint32 NumVertices = 0;
	uint32 Stride = 0;
	bool bNeedsCPUAccess = true;
};
