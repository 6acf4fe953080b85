#include "Components/PrimitiveComponent.h"

#include "Engine/World.h"
#include "Physics/PhysScene.h"

#include "UObject/ReflectionRegistry.h"

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
	if (CollisionEnabled == NewType)
	{
		return;
	}
	CollisionEnabled = NewType;
	if (IsPhysicsStateCreated())
	{
		RecreatePhysicsState();
	}
}

bool UPrimitiveComponent::LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params)
{
	if (!CollisionEnabledHasQuery(CollisionEnabled))
	{
		OutHit = FHitResult(Start, End);
		return false;
	}
	return BodyInstance.LineTrace(OutHit, Start, End, Params.bTraceComplex);
}

void UPrimitiveComponent::OnCreatePhysicsState()
{
	UWorld* World = GetWorld();
	BodyInstance.InitBody(GetBodySetup(), GetComponentTransform(), this, World ? World->GetPhysicsScene() : nullptr);
	USceneComponent::OnCreatePhysicsState();
}

void UPrimitiveComponent::OnDestroyPhysicsState()
{
	BodyInstance.TermBody();
	USceneComponent::OnDestroyPhysicsState();
}

void UPrimitiveComponent::OnUpdateTransform()
{
	// Scale is baked into the shapes, so a move rebuilds the body.
	if (IsPhysicsStateCreated())
	{
		RecreatePhysicsState();
	}
}

namespace
{
	const FRegisterClass GRegisterPrimitiveComponent = FRegisterClass::Make<UPrimitiveComponent, USceneComponent>(
		TEXT("/Script/Engine"), TEXT("PrimitiveComponent"), [](TClassBuilder<UPrimitiveComponent>&) {});
}
