/*
 * Holds a flat array with one value per triangle id, plus the default that fills new slots.
 * InitializeTriangles or OnNewTriangle must create a slot before GetValue or SetValue may touch
 * it, as both check the range.
 */
#pragma once

// One value per triangle slot, kept in step with the parent mesh.

#include "CoreMinimal.h"

namespace UE
{
namespace Geometry
{

class FDynamicMesh3;

template <typename AttribValueType>
class TDynamicMeshScalarTriangleAttribute
{
public:
	explicit TDynamicMeshScalarTriangleAttribute(const FDynamicMesh3* InParentMesh = nullptr)
		: ParentMesh(InParentMesh)
	{
	}

	const FDynamicMesh3* GetParentMesh() const { return ParentMesh; }

	// Overwrites the existing slots without adding any, and remembers the value for slots created
	// later.
	void Initialize(AttribValueType InitialValue)
	{
		for (AttribValueType& Value : Values)
		{
			Value = InitialValue;
		}
		DefaultValue = InitialValue;
	}

	AttribValueType GetValue(int32 TriangleID) const
	{
		check(TriangleID >= 0 && TriangleID < Values.Num());
		return Values[TriangleID];
	}

	void SetValue(int32 TriangleID, AttribValueType Value)
	{
		check(TriangleID >= 0 && TriangleID < Values.Num());
		Values[TriangleID] = Value;
	}

	// Discards the stored values: each slot restarts at the current default.
	void InitializeTriangles(int32 MaxTriangleID) { Values.Init(DefaultValue, MaxTriangleID); }
	void OnNewTriangle(int32 TriangleID)
	{
		while (Values.Num() < TriangleID + 1)
		{
			Values.Add(DefaultValue);
		}
		// Needed for a reused id, whose slot still holds the former triangle's value.
		Values[TriangleID] = DefaultValue;
	}
	void SetParentMesh(const FDynamicMesh3* InParentMesh) { ParentMesh = InParentMesh; }

private:
	const FDynamicMesh3* ParentMesh = nullptr;
	AttribValueType DefaultValue = AttribValueType();
	TArray<AttribValueType> Values;
};

using FDynamicMeshMaterialAttribute = TDynamicMeshScalarTriangleAttribute<int32>;

} // namespace Geometry
} // namespace UE
