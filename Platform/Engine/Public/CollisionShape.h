#pragma once

// The shape of a sweep or overlap query.

#include "CoreMinimal.h"

namespace ECollisionShape
{
	enum Type : int
	{
		Line,
		Box,
		Sphere,
		Capsule,
	};
}

/** A query shape: a line (no extent), a box by half extents, a sphere or a capsule by radius and half height. */
struct FCollisionShape
{
	ECollisionShape::Type ShapeType = ECollisionShape::Line;
	FVector HalfExtent = FVector(0.0, 0.0, 0.0);

	static FCollisionShape MakeSphere(float Radius)
	{
		FCollisionShape Shape;
		Shape.ShapeType = ECollisionShape::Sphere;
		Shape.HalfExtent = FVector(double(Radius), double(Radius), double(Radius));
		return Shape;
	}
	bool IsSphere() const { return ShapeType == ECollisionShape::Sphere; }
	bool IsLine() const { return ShapeType == ECollisionShape::Line; }
	float GetSphereRadius() const { return float(HalfExtent.X); }
};
