#pragma once

#include "CoreMinimal.h"
#include "PhysicsEngine/ShapeElem.h"

/**
 * Capsule along the local Z axis of its rotation: Length is the segment between the centres
 * of the two hemispheres. Radius and Length are single precision.
 */
USTRUCT()
struct FKSphylElem : public FKShapeElem
{
	GENERATED_BODY()

	UPROPERTY(Category = Capsule, EditAnywhere)
	FVector Center = FVector(0.0, 0.0, 0.0);

	UPROPERTY(Category = Capsule, EditAnywhere)
	FRotator Rotation = FRotator(0.0, 0.0, 0.0);

	UPROPERTY(Category = Capsule, EditAnywhere)
	float Radius = 1.0f;

	UPROPERTY(Category = Capsule, EditAnywhere)
	float Length = 1.0f;

	FKSphylElem() : FKShapeElem(EAggCollisionShape::Sphyl) {}
	FKSphylElem(float InRadius, float InLength) : FKShapeElem(EAggCollisionShape::Sphyl), Radius(InRadius), Length(InLength) {}

	FTransform GetTransform() const { return FTransform(Rotation.Quaternion(), Center); }
	void SetTransform(const FTransform& InTransform)
	{
		Rotation = InTransform.GetRotation().Rotator();
		Center = InTransform.GetLocation();
	}
};
