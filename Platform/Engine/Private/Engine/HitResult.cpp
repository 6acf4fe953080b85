/*
 * Resolves a hit to its actor through the component, or to null once that is gone.
 */
#include "Engine/HitResult.h"

#include "CollisionQueryParams.h"
#include "Components/PrimitiveComponent.h"
#include "GameFramework/Actor.h"

const FCollisionQueryParams FCollisionQueryParams::DefaultQueryParam;

AActor* FHitResult::GetActor() const
{
	UPrimitiveComponent* Hit = Component.Get();
	return Hit ? Hit->GetOwner() : nullptr;
}
