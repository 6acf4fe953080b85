/*
 * Couples a scene component to its rigid body. Collision and physics settings are stored here or
 * in BodyInstance, and traces and sweeps are answered by that body. Transforms flow both ways:
 * OnUpdateTransform pushes component moves to the body, while SyncComponentToRBPhysics pulls the
 * simulated pose back, and bMovingFromPhysics stops the second from setting off the first.
 */
#include "Components/PrimitiveComponent.h"

#include "Engine/World.h"
#include "Physics/PhysScene.h"

#include "UObject/ReflectionRegistry.h"

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
	// Setting the same value again returns early, because rebuilding the physics state for no
	// change would be wasted work.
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
		// With queries off the body is not asked. OutHit is still overwritten with this trace's
		// ends, so nothing from an earlier trace stays in it.
		OutHit = FHitResult(Start, End);
		return false;
	}
	return BodyInstance.LineTrace(OutHit, Start, End, Params.bTraceComplex);
}

bool UPrimitiveComponent::SweepComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FQuat& ShapeWorldRotation,
	const FCollisionShape& CollisionShape, bool bTraceComplex)
{
	if (!CollisionEnabledHasQuery(CollisionEnabled))
	{
		OutHit = FHitResult(Start, End);
		return false;
	}
	return BodyInstance.Sweep(OutHit, Start, End, ShapeWorldRotation, CollisionShape, bTraceComplex);
}

bool UPrimitiveComponent::SetCollisionProfileName(FName InCollisionProfileName)
{
	struct FProfile
	{
		const TCHAR* Name;
		ECollisionEnabled::Type Enabled;
		ECollisionChannel ObjectType;
		ECollisionResponse Response;
	};
	// The profiles known by name; each fixes the enabled state, the object type and one response
	// used for all channels.
	static const FProfile Profiles[] = {
		{TEXT("PhysicsActor"), ECollisionEnabled::QueryAndPhysics, ECC_PhysicsBody, ECR_Block},
		{TEXT("BlockAll"), ECollisionEnabled::QueryAndPhysics, ECC_WorldStatic, ECR_Block},
		{TEXT("BlockAllDynamic"), ECollisionEnabled::QueryAndPhysics, ECC_WorldDynamic, ECR_Block},
		{TEXT("NoCollision"), ECollisionEnabled::NoCollision, ECC_WorldStatic, ECR_Ignore},
	};
	for (const FProfile& Profile : Profiles)
	{
		if (InCollisionProfileName == FName(Profile.Name))
		{
			CollisionProfileName = InCollisionProfileName;
			ObjectType = Profile.ObjectType;
			Responses.SetAllChannels(Profile.Response);
			// Comes last because it may rebuild the physics state, and the rebuild should already
			// find the new object type and responses.
			SetCollisionEnabled(Profile.Enabled);
			return true;
		}
	}
	// An unknown name leaves the component exactly as it was.
	return false;
}

void UPrimitiveComponent::SetSimulatePhysics(bool bSimulate)
{
	if (BodyInstance.bSimulatePhysics == bSimulate)
	{
		return;
	}
	BodyInstance.bSimulatePhysics = bSimulate;
	if (IsPhysicsStateCreated())
	{
		RecreatePhysicsState();
	}
}

void UPrimitiveComponent::SetLinearDamping(float InDamping)
{
	BodyInstance.LinearDamping = InDamping;
	// The value is stored in either case, but only a simulating body is rebuilt at once; otherwise
	// it waits in BodyInstance.
	if (BodyInstance.IsInstanceSimulatingPhysics())
	{
		RecreatePhysicsState();
	}
}

void UPrimitiveComponent::SetAngularDamping(float InDamping)
{
	BodyInstance.AngularDamping = InDamping;
	if (BodyInstance.IsInstanceSimulatingPhysics())
	{
		RecreatePhysicsState();
	}
}

FVector UPrimitiveComponent::GetComponentVelocity() const
{
	// While simulating, the body is the source of the velocity; otherwise the scene component's
	// own value is used.
	return BodyInstance.IsInstanceSimulatingPhysics() ? BodyInstance.GetUnrealWorldVelocity() : USceneComponent::GetComponentVelocity();
}

void UPrimitiveComponent::SyncComponentToRBPhysics()
{
	if (!BodyInstance.IsInstanceSimulatingPhysics())
	{
		return;
	}
	const FTransform Body = BodyInstance.GetUnrealWorldTransform();
	// SetWorldTransform ends in OnUpdateTransform, which without this guard would write the pose
	// straight back to the body it came from. The flag belongs to this component alone, so
	// attached children still move their own bodies.
	TGuardValue<bool> Guard(bMovingFromPhysics, true);
	// Rotation and location come from the body, the scale from the component, so following physics
	// never changes the size.
	SetWorldTransform(FTransform(Body.GetRotation(), Body.GetLocation(), GetComponentScale()));
	ComponentVelocity = BodyInstance.GetUnrealWorldVelocity();
}

void UPrimitiveComponent::OnCreatePhysicsState()
{
	UWorld* World = GetWorld();
	// The body setup comes from GetBodySetup, which a subclass can supply and which may be null;
	// without a world the scene is null too.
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
	if (bMovingFromPhysics || !IsPhysicsStateCreated())
	{
		return;
	}
	// Scale is baked into the shapes: a move that keeps the scale only moves the body.
	if (BodyInstance.IsValidBodyInstance() && GetComponentScale().Equals(BodyInstance.BuiltScale, 0.0))
	{
		// The tolerance of 0.0 above means that even a tiny scale change skips this path and
		// rebuilds the shapes.
		BodyInstance.SetBodyTransform(GetComponentTransform());
		return;
	}
	RecreatePhysicsState();
}

namespace
{
	const FRegisterClass GRegisterPrimitiveComponent = FRegisterClass::Make<UPrimitiveComponent, USceneComponent>(
		TEXT("/Script/Engine"), TEXT("PrimitiveComponent"), [](TClassBuilder<UPrimitiveComponent>&) {});
}
