#pragma once

// CPU copy of a static mesh LOD's index buffer, stored with 16- or 32-bit indices.

#include "CoreMinimal.h"

namespace EIndexBufferStride
{
	enum Type
	{
		Force16Bit = 1,
		Force32Bit = 2,
		AutoDetect = 3,
	};
}

// Read-only view of indices of either width.
class FIndexArrayView
{
public:
	FIndexArrayView() = default;
	FIndexArrayView(const void* InData, int32 InNumIndices, bool bIn32Bit)
		: Data(InData), NumIndices(InNumIndices), b32Bit(bIn32Bit)
	{
	}

	uint32 operator[](int32 Index) const
	{
		check(Index >= 0 && Index < NumIndices);
		return b32Bit ? static_cast<const uint32*>(Data)[Index] : uint32(static_cast<const uint16*>(Data)[Index]);
	}

	int32 Num() const { return NumIndices; }
	bool Is32Bit() const { return b32Bit; }

private:
	const void* Data = nullptr;
	int32 NumIndices = 0;
	bool b32Bit = false;
};

class FRawStaticIndexBuffer
{
public:
	// AutoDetect picks 16 bits when every index fits. Force16Bit keeps the low 16 bits of each index.
	void SetIndices(const TArray<uint32>& InIndices, EIndexBufferStride::Type DesiredStride)
	{
		bool bUse32Bit = DesiredStride == EIndexBufferStride::Force32Bit;
		if (DesiredStride == EIndexBufferStride::AutoDetect)
		{
			for (const uint32 Index : InIndices)
			{
				bUse32Bit |= Index > 0xFFFFu;
			}
		}
		b32Bit = bUse32Bit;
		Indices16.Empty();
		Indices32.Empty();
		for (const uint32 Index : InIndices)
		{
			if (b32Bit)
			{
				Indices32.Add(Index);
			}
			else
			{
				Indices16.Add(uint16(Index));
			}
		}
		CachedNumIndices = InIndices.Num();
	}

	int32 GetNumIndices() const { return CachedNumIndices; }
	bool Is32Bit() const { return b32Bit; }
	// Bytes of index data held on the CPU; 0 once discarded.
	uint32 GetIndexDataSize() const { return uint32(b32Bit ? Indices32.Num() * 4 : Indices16.Num() * 2); }

	uint32 GetIndex(int32 At) const { return GetArrayView()[At]; }

	// Empty once the CPU copy is gone.
	FIndexArrayView GetArrayView() const
	{
		if (b32Bit)
		{
			return FIndexArrayView(Indices32.Num() > 0 ? Indices32.GetData() : nullptr, Indices32.Num(), true);
		}
		return FIndexArrayView(Indices16.Num() > 0 ? Indices16.GetData() : nullptr, Indices16.Num(), false);
	}

	// The count survives the upload, the data does not.
	void DiscardCPUData()
	{
		Indices16.Empty();
		Indices32.Empty();
	}

private:
	TArray<uint16> Indices16;
	TArray<uint32> Indices32;
	int32 CachedNumIndices = 0;
	bool b32Bit = false;
};
