/*
 * Describes one sphere collision element, tagged as the Sphere kind in its base and placed by its
 * centre alone.
 */
#pragma once

#include "CoreMinimal.h"
#include "PhysicsEngine/ShapeElem.h"

/** Sphere about a centre; the radius is single precision. */
USTRUCT()
struct FKSphereElem : public FKShapeElem
{
	GENERATED_BODY()

	UPROPERTY(Category = Sphere, EditAnywhere)
	FVector Center = FVector(0.0, 0.0, 0.0);

	UPROPERTY(Category = Sphere, EditAnywhere)
	float Radius = 1.0f;

	FKSphereElem() : FKShapeElem(EAggCollisionShape::Sphere) {}
	explicit FKSphereElem(float R) : FKShapeElem(EAggCollisionShape::Sphere), Radius(R) {}

	FTransform GetTransform() const { return FTransform(Center); }
	/* Rotation and scale of InTransform are ignored, so scaling the transform leaves Radius
	   unchanged. */
	void SetTransform(const FTransform& InTransform) { Center = InTransform.GetLocation(); }
};
