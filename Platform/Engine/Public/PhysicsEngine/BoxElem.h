/*
 * Describes one box collision element: the base class is given the Box kind, while Center and
 * Rotation place the box and the three edge lengths size it apart from any transform.
 */
#pragma once

#include "CoreMinimal.h"
#include "PhysicsEngine/ShapeElem.h"

/** Box placed by a centre and a rotation; X, Y and Z are full edge lengths, in single precision. */
USTRUCT()
struct FKBoxElem : public FKShapeElem
{
	GENERATED_BODY()

	UPROPERTY(Category = Box, EditAnywhere)
	FVector Center = FVector(0.0, 0.0, 0.0);

	UPROPERTY(Category = Box, EditAnywhere)
	FRotator Rotation = FRotator(0.0, 0.0, 0.0);

	UPROPERTY(Category = Box, EditAnywhere)
	float X = 1.0f;

	UPROPERTY(Category = Box, EditAnywhere)
	float Y = 1.0f;

	UPROPERTY(Category = Box, EditAnywhere)
	float Z = 1.0f;

	FKBoxElem() : FKShapeElem(EAggCollisionShape::Box) {}
	explicit FKBoxElem(float S) : FKShapeElem(EAggCollisionShape::Box), X(S), Y(S), Z(S) {}
	FKBoxElem(float InX, float InY, float InZ) : FKShapeElem(EAggCollisionShape::Box), X(InX), Y(InY), Z(InZ) {}

	/* Placement only: the edge lengths are not folded in as scale, so callers read X, Y and Z
	   separately. */
	FTransform GetTransform() const { return FTransform(Rotation.Quaternion(), Center); }
	void SetTransform(const FTransform& InTransform)
	{
		/* Any scale in InTransform is dropped; the edge lengths stay as they were. */
		Rotation = InTransform.GetRotation().Rotator();
		Center = InTransform.GetLocation();
	}
};
