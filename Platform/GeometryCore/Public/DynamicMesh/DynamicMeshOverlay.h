/*
 * Stores a pool of vector values and, for each triangle slot of a mesh, three indices into that
 * pool, so triangles can share a value or keep separate ones at the same vertex. Values are
 * appended first; SetTriangle then links a slot to the returned ids. Slots exist only after
 * InitializeTriangles or OnNewTriangle has made room, so those calls must come before any
 * SetTriangle for the id. The parent pointer is only held and handed back, never read through
 * here.
 */
#pragma once

// Per-triangle element layers (UVs and the like): each triangle either has three element ids
// into the layer's element list or is unset.

#include "CoreMinimal.h"
#include "IndexTypes.h"
#include "DynamicMesh/DynamicMeshTypes.h"

namespace UE
{
namespace Geometry
{

class FDynamicMesh3;

template <typename RealType, int ElementSize, typename VectorType>
class TDynamicMeshVectorOverlay
{
public:
	explicit TDynamicMeshVectorOverlay(const FDynamicMesh3* InParentMesh = nullptr)
		: ParentMesh(InParentMesh)
	{
	}

	const FDynamicMesh3* GetParentMesh() const { return ParentMesh; }

	int32 ElementCount() const { return Elements.Num(); }
	// Equals the count because elements are only appended or cleared all at once, so ids have no
	// gaps.
	int32 MaxElementID() const { return Elements.Num(); }
	bool IsElement(int32 ElementID) const { return ElementID >= 0 && ElementID < Elements.Num(); }

	int32 AppendElement(const VectorType& Value) { return Elements.Add(Value); }

	VectorType GetElement(int32 ElementID) const
	{
		check(IsElement(ElementID));
		return Elements[ElementID];
	}

	void GetElement(int32 ElementID, VectorType& OutValue) const { OutValue = GetElement(ElementID); }

	void SetElement(int32 ElementID, const VectorType& Value)
	{
		check(IsElement(ElementID));
		Elements[ElementID] = Value;
	}

	// Refuses a triangle outside the parent's slot range and element ids that do not exist.
	EMeshResult SetTriangle(int32 TriangleID, const FIndex3i& TriElements)
	{
		if (!IsTriangleSlot(TriangleID))
		{
			return EMeshResult::Failed_NotATriangle;
		}
		// All three ids are tested before the first write, so a refused call leaves the triangle's
		// earlier ids intact.
		if (!IsElement(TriElements.A) || !IsElement(TriElements.B) || !IsElement(TriElements.C))
		{
			return EMeshResult::Failed_NotAnElement;
		}
		ElementTriangles[3 * TriangleID + 0] = TriElements.A;
		ElementTriangles[3 * TriangleID + 1] = TriElements.B;
		ElementTriangles[3 * TriangleID + 2] = TriElements.C;
		return EMeshResult::Ok;
	}

	void UnsetTriangle(int32 TriangleID)
	{
		if (IsTriangleSlot(TriangleID))
		{
			ElementTriangles[3 * TriangleID + 0] = -1;
			ElementTriangles[3 * TriangleID + 1] = -1;
			ElementTriangles[3 * TriangleID + 2] = -1;
		}
	}

	bool IsSetTriangle(int32 TriangleID) const
	{
		// Testing the first corner is enough: the three ids are written together, either all valid
		// or all -1.
		return IsTriangleSlot(TriangleID) && ElementTriangles[3 * TriangleID] >= 0;
	}

	// (-1, -1, -1) for an unset triangle.
	FIndex3i GetTriangle(int32 TriangleID) const
	{
		if (!IsTriangleSlot(TriangleID))
		{
			return FIndex3i(-1, -1, -1);
		}
		return FIndex3i(ElementTriangles[3 * TriangleID + 0], ElementTriangles[3 * TriangleID + 1], ElementTriangles[3 * TriangleID + 2]);
	}

	// Keeps the triangle slots but unsets each one, since their ids would otherwise point into the
	// emptied list.
	void ClearElements()
	{
		Elements.Empty();
		for (int32& Id : ElementTriangles)
		{
			Id = -1;
		}
	}

	// Kept in step with the parent mesh's triangle slots.
	void InitializeTriangles(int32 MaxTriangleID)
	{
		ElementTriangles.Init(-1, 3 * MaxTriangleID);
	}
	void OnNewTriangle(int32 TriangleID)
	{
		// Grows to cover the new id, unsetting any slots skipped on the way: id 2 on an empty
		// layer gives 9 entries.
		while (ElementTriangles.Num() < 3 * (TriangleID + 1))
		{
			ElementTriangles.Add(-1);
		}
		// The slot may be a reused one that still holds ids.
		UnsetTriangle(TriangleID);
	}
	void OnRemoveTriangle(int32 TriangleID) { UnsetTriangle(TriangleID); }
	void SetParentMesh(const FDynamicMesh3* InParentMesh) { ParentMesh = InParentMesh; }

private:
	bool IsTriangleSlot(int32 TriangleID) const
	{
		// The last of the slot's three entries must exist: with 6 entries, ids 0 and 1 pass, while
		// id 2 would need entry 8.
		return TriangleID >= 0 && 3 * TriangleID + 2 < ElementTriangles.Num();
	}

	const FDynamicMesh3* ParentMesh = nullptr;
	TArray<VectorType> Elements;
	TArray<int32> ElementTriangles;
};

using FDynamicMeshUVOverlay = TDynamicMeshVectorOverlay<float, 2, FVector2f>;

} // namespace Geometry
} // namespace UE
