#pragma once

// Base of every element of a body's aggregate collision geometry: its name, its kind and the
// two per-element flags that cooking hands to the physics shape it makes.

#include "CoreMinimal.h"
#include "Containers/EnumAsByte.h"
#include "Engine/EngineTypes.h"
#include "UObject/ObjectMacros.h"

namespace EAggCollisionShape
{
	enum Type : int
	{
		Sphere,
		Box,
		Sphyl,
		Convex,
		Unknown,
	};
}

USTRUCT()
struct FKShapeElem
{
	GENERATED_BODY()

	FKShapeElem() = default;
	explicit FKShapeElem(EAggCollisionShape::Type InShapeType) : ShapeType(InShapeType) {}
	virtual ~FKShapeElem() = default;

	FKShapeElem(const FKShapeElem&) = default;
	FKShapeElem& operator=(const FKShapeElem&) = default;

	const FName& GetName() const { return Name; }
	void SetName(const FName& InName) { Name = InName; }

	EAggCollisionShape::Type GetShapeType() const { return ShapeType; }

	bool GetContributeToMass() const { return bContributeToMass; }
	void SetContributeToMass(bool bInContributesToMass) { bContributeToMass = bInContributesToMass; }

	ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
	void SetCollisionEnabled(ECollisionEnabled::Type InCollisionEnabled) { CollisionEnabled = InCollisionEnabled; }

	// Both flags back to their defaults (what a fresh element carries).
	void ResetElementFlags()
	{
		bContributeToMass = true;
		CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	}

private:
	UPROPERTY(Category = Shape, EditAnywhere)
	FName Name;

	EAggCollisionShape::Type ShapeType = EAggCollisionShape::Unknown;

	UPROPERTY(Category = Shape, EditAnywhere)
	bool bContributeToMass = true;

	UPROPERTY(Category = Shape, EditAnywhere)
	TEnumAsByte<ECollisionEnabled::Type> CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
};
