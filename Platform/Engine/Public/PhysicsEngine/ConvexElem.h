#pragma once

#include "CoreMinimal.h"
#include "Chaos/Convex.h"
#include "PhysicsEngine/ShapeElem.h"
#include "Templates/SharedPointer.h"

/**
 * Convex hull given by its points and, for cooking and drawing, the hull's triangles as
 * flat index triples into VertexData. VertexData may hold interior points.
 */
USTRUCT()
struct FKConvexElem : public FKShapeElem
{
	GENERATED_BODY()

	UPROPERTY()
	TArray<FVector> VertexData;

	UPROPERTY()
	TArray<int32> IndexData;

	// Box around VertexData, in the element's frame; refreshed by UpdateElemBox.
	UPROPERTY()
	FBox ElemBox = FBox(ForceInit);

	FKConvexElem() : FKShapeElem(EAggCollisionShape::Convex) {}

	// Recomputes ElemBox from VertexData (an invalid box when there are no points).
	void UpdateElemBox();

	void Reset()
	{
		VertexData.Reset();
		IndexData.Reset();
		ElemBox = FBox(ForceInit);
		ChaosConvex.Reset();
	}

	/** The cooked hull, shared by copies of the element; null until cooked. */
	const TSharedPtr<Chaos::FConvex, ESPMode::ThreadSafe>& GetChaosConvexMesh() const { return ChaosConvex; }
	void SetChaosConvexMesh(TSharedPtr<Chaos::FConvex, ESPMode::ThreadSafe> InChaosConvex) { ChaosConvex = MoveTemp(InChaosConvex); }
	void ResetChaosConvexMesh() { ChaosConvex.Reset(); }

	const FTransform& GetTransform() const { return Transform; }
	void SetTransform(const FTransform& InTransform) { Transform = InTransform; }

private:
	FTransform Transform;
	TSharedPtr<Chaos::FConvex, ESPMode::ThreadSafe> ChaosConvex;
};
