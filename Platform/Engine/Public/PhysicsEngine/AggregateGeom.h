#pragma once

// The collision geometry of one body: arrays of elements per kind. Elements are indexed over
// all kinds in a fixed order: spheres, boxes, capsules (sphyls), then convex elements.

#include "CoreMinimal.h"
#include "PhysicsEngine/BoxElem.h"
#include "PhysicsEngine/ConvexElem.h"
#include "PhysicsEngine/ShapeElem.h"
#include "PhysicsEngine/SphereElem.h"
#include "PhysicsEngine/SphylElem.h"
#include "UObject/ObjectMacros.h"

// Drawing cache built from the elements on demand; it is not kept up to date when the
// elements change, so whoever replaces the geometry frees it.
class FKConvexGeomRenderInfo
{
public:
	int32 ElementCount = 0;
};

USTRUCT()
struct FKAggregateGeom
{
	GENERATED_BODY()

	UPROPERTY(EditAnywhere, Category = "Aggregate Geometry")
	TArray<FKSphereElem> SphereElems;

	UPROPERTY(EditAnywhere, Category = "Aggregate Geometry")
	TArray<FKBoxElem> BoxElems;

	UPROPERTY(EditAnywhere, Category = "Aggregate Geometry")
	TArray<FKSphylElem> SphylElems;

	UPROPERTY(EditAnywhere, Category = "Aggregate Geometry")
	TArray<FKConvexElem> ConvexElems;

	FKAggregateGeom() = default;
	// Copies never share the drawing cache.
	FKAggregateGeom(const FKAggregateGeom& Other) { CloneAgg(Other); }
	FKAggregateGeom& operator=(const FKAggregateGeom& Other)
	{
		if (this != &Other)
		{
			FreeRenderInfo();
			CloneAgg(Other);
		}
		return *this;
	}
	~FKAggregateGeom() { FreeRenderInfo(); }

	int32 GetElementCount() const { return SphereElems.Num() + BoxElems.Num() + SphylElems.Num() + ConvexElems.Num(); }

	// The element at InIndex over all kinds in the fixed order; nullptr past the end.
	FKShapeElem* GetElement(int32 InIndex);
	const FKShapeElem* GetElement(int32 InIndex) const;

	void EmptyElements()
	{
		SphereElems.Empty();
		BoxElems.Empty();
		SphylElems.Empty();
		ConvexElems.Empty();
		FreeRenderInfo();
	}

	// Copies every element array of Other; the drawing cache is left as it was.
	void CloneAgg(const FKAggregateGeom& Other);

	void FreeRenderInfo();

	// Builds the drawing cache if there is none (what drawing the geometry does first).
	FKConvexGeomRenderInfo* GetRenderInfo();
	bool HasRenderInfo() const { return RenderInfoPtr != nullptr; }

	/**
	 * Test seam: while set, CloneAgg leaves every cloned element's collision-enabled setting
	 * and contributes-to-mass flag at their defaults, as some engine copies do, so callers that
	 * must carry those flags are tested for restoring them.
	 */
	static void SetCloneDropsElementFlags(bool bDrop);
	static bool GetCloneDropsElementFlags();

private:
	FKConvexGeomRenderInfo* RenderInfoPtr = nullptr;
};
