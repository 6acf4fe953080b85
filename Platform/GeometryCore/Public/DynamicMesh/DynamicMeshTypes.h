#pragma once

// Result codes and index enumeration shared by the dynamic mesh and its attribute layers.
// The engine keeps EMeshResult in GeometryTypes.h; the stand-in keeps it beside the mesh.

#include "CoreMinimal.h"

namespace UE
{
namespace Geometry
{

enum class EMeshResult
{
	Ok = 0,
	Failed_NotAVertex = 1,
	Failed_NotATriangle = 2,
	Failed_NotAnElement = 3,
	Failed_ElementsNotSet = 4,
	Failed_Unsupported = 5,
};

// Valid ids of a slot range with gaps, in ascending order, for range-for loops.
class FDynamicMeshIndexEnumerable
{
public:
	class FIterator
	{
	public:
		FIterator(const TArray<uint8>* InValid, int32 InIndex)
			: Valid(InValid), Index(InIndex)
		{
			SkipInvalid();
		}

		int32 operator*() const { return Index; }
		FIterator& operator++()
		{
			++Index;
			SkipInvalid();
			return *this;
		}
		bool operator==(const FIterator& Other) const { return Index == Other.Index; }
		bool operator!=(const FIterator& Other) const { return Index != Other.Index; }

	private:
		void SkipInvalid()
		{
			const int32 Count = Valid->Num();
			while (Index < Count && (*Valid)[Index] == 0)
			{
				++Index;
			}
		}

		const TArray<uint8>* Valid;
		int32 Index;
	};

	explicit FDynamicMeshIndexEnumerable(const TArray<uint8>& InValid)
		: Valid(&InValid)
	{
	}

	FIterator begin() const { return FIterator(Valid, 0); }
	FIterator end() const { return FIterator(Valid, Valid->Num()); }

private:
	const TArray<uint8>* Valid;
};

} // namespace Geometry
} // namespace UE
