/*
 * Maintains the attachment tree and works out each component's world transform. The relative
 * location, rotation and scale are the stored input: world setters convert to them first, and the
 * transform setters all end in UpdateComponentToWorld, which refreshes the cached world transform,
 * notifies OnUpdateTransform and recurses into the children. The parent pointer and the parent's
 * child list describe the same link, so they must change together.
 */
#include "Components/SceneComponent.h"

#include "UObject/ReflectionRegistry.h"

void USceneComponent::SetupAttachment(USceneComponent* InParent)
{
	if (InParent == this || InParent == AttachParent)
	{
		return;
	}
	// Refuses a parent that is already below this component. If A holds B, attaching A to B walks
	// from B up to A and stops; such a loop would make UpdateComponentToWorld recurse without end.
	for (const USceneComponent* Ancestor = InParent; Ancestor; Ancestor = Ancestor->AttachParent)
	{
		if (Ancestor == this)
		{
			return;
		}
	}
	DetachFromParent();
	AttachParent = InParent;
	if (InParent)
	{
		InParent->AttachChildren.Add(this);
	}
	// The relative values are kept and read against the new parent, so attaching can move the
	// component in the world.
	UpdateComponentToWorld();
}

void USceneComponent::DetachFromParent()
{
	if (AttachParent)
	{
		AttachParent->AttachChildren.RemoveSingle(this);
		AttachParent = nullptr;
	}
}

void USceneComponent::SetRelativeLocation(const FVector& NewLocation)
{
	RelativeLocation = NewLocation;
	UpdateComponentToWorld();
}

void USceneComponent::SetRelativeRotation(const FRotator& NewRotation)
{
	RelativeRotation = NewRotation;
	UpdateComponentToWorld();
}

void USceneComponent::SetRelativeScale3D(const FVector& NewScale3D)
{
	RelativeScale3D = NewScale3D;
	UpdateComponentToWorld();
}

void USceneComponent::SetRelativeTransform(const FTransform& NewTransform)
{
	RelativeLocation = NewTransform.GetLocation();
	RelativeRotation = NewTransform.Rotator();
	RelativeScale3D = NewTransform.GetScale3D();
	UpdateComponentToWorld();
}

void USceneComponent::SetWorldTransform(const FTransform& NewTransform)
{
	// Expresses the wanted world transform in the parent's space, so that UpdateComponentToWorld
	// arrives back at it; without a parent the two spaces are the same.
	SetRelativeTransform(AttachParent ? NewTransform.GetRelativeTransform(AttachParent->GetComponentTransform()) : NewTransform);
}

void USceneComponent::SetWorldLocation(const FVector& NewLocation)
{
	// Starting from the current world transform keeps the parts that the caller did not name.
	FTransform World = ComponentToWorld;
	World.SetLocation(NewLocation);
	SetWorldTransform(World);
}

void USceneComponent::SetWorldRotation(const FRotator& NewRotation)
{
	FTransform World = ComponentToWorld;
	World.SetRotation(NewRotation.Quaternion());
	SetWorldTransform(World);
}

void USceneComponent::SetWorldScale3D(const FVector& NewScale)
{
	FTransform World = ComponentToWorld;
	World.SetScale3D(NewScale);
	SetWorldTransform(World);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation)
{
	FTransform World = ComponentToWorld;
	World.SetLocation(NewLocation);
	World.SetRotation(NewRotation.Quaternion());
	SetWorldTransform(World);
}

void USceneComponent::UpdateComponentToWorld()
{
	const FTransform Relative = GetRelativeTransform();
	// The relative transform is applied first, then the parent's. A child at X 10 under an
	// unrotated parent at X 100 with scale 2 lands at X 120.
	ComponentToWorld = AttachParent ? Relative * AttachParent->GetComponentTransform() : Relative;
	OnUpdateTransform();
	// The parent must be up to date before its children read it. The loop runs over a copy, so
	// attachments changed during an update do not disturb it.
	for (USceneComponent* Child : TArray<USceneComponent*>(AttachChildren))
	{
		Child->UpdateComponentToWorld();
	}
}

void USceneComponent::BeginDestroy()
{
	DetachFromParent();
	// Children outlive the link: clearing their parent pointers keeps them from reaching a
	// destroyed component.
	for (USceneComponent* Child : AttachChildren)
	{
		Child->AttachParent = nullptr;
	}
	AttachChildren.Reset();
	UActorComponent::BeginDestroy();
}

namespace
{
	const FRegisterClass GRegisterSceneComponent =
		FRegisterClass::Make<USceneComponent, UActorComponent>(TEXT("/Script/Engine"), TEXT("SceneComponent"), [](TClassBuilder<USceneComponent>&) {});
}

void USceneComponent::SetVisibility(bool bNewVisibility, bool bPropagateToChildren)
{
	bVisible = bNewVisibility;
	if (bPropagateToChildren)
	{
		for (USceneComponent* Child : AttachChildren)
		{
			if (IsValid(Child))
			{
				Child->SetVisibility(bNewVisibility, true);
			}
		}
	}
}
