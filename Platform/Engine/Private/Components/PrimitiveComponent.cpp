#include "Components/PrimitiveComponent.h"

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

namespace
{
	const FRegisterClass GRegisterPrimitiveComponent = FRegisterClass::Make<UPrimitiveComponent, USceneComponent>(
		TEXT("/Script/Engine"), TEXT("PrimitiveComponent"), [](TClassBuilder<UPrimitiveComponent>&) {});
}
