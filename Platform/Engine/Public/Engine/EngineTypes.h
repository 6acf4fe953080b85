#pragma once

#include "CoreMinimal.h"
#include "Containers/EnumAsByte.h"
#include "UObject/ObjectMacros.h"
#include "UObject/ReflectionRegistry.h"

/** Which kinds of collision a body takes part in. */
UENUM(BlueprintType)
namespace ECollisionEnabled
{
	enum Type : int
	{
		NoCollision,
		QueryOnly,
		PhysicsOnly,
		QueryAndPhysics,
		ProbeOnly,
		QueryAndProbe,
	};
}

inline bool CollisionEnabledHasPhysics(ECollisionEnabled::Type CollisionEnabled)
{
	return CollisionEnabled == ECollisionEnabled::PhysicsOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics;
}

inline bool CollisionEnabledHasQuery(ECollisionEnabled::Type CollisionEnabled)
{
	return CollisionEnabled == ECollisionEnabled::QueryOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics ||
		CollisionEnabled == ECollisionEnabled::QueryAndProbe;
}

inline bool CollisionEnabledHasProbe(ECollisionEnabled::Type CollisionEnabled)
{
	return CollisionEnabled == ECollisionEnabled::ProbeOnly || CollisionEnabled == ECollisionEnabled::QueryAndProbe;
}

// An inline variable: one registrant for the program, whichever units include this header.
inline const FRegisterEnum GRegisterEnum_ECollisionEnabled = FRegisterEnum::Make<ECollisionEnabled::Type>(
	TEXT("/Script/Engine"), TEXT("ECollisionEnabled"), UEnum::ECppForm::Namespaced,
	{
		{TEXT("NoCollision"), ECollisionEnabled::NoCollision},
		{TEXT("QueryOnly"), ECollisionEnabled::QueryOnly},
		{TEXT("PhysicsOnly"), ECollisionEnabled::PhysicsOnly},
		{TEXT("QueryAndPhysics"), ECollisionEnabled::QueryAndPhysics},
		{TEXT("ProbeOnly"), ECollisionEnabled::ProbeOnly},
		{TEXT("QueryAndProbe"), ECollisionEnabled::QueryAndProbe},
	});
