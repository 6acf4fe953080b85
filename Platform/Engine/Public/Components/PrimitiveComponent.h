#pragma once

// Primitive components: scene components with geometry and collision. A registered primitive
// with a body setup has a physics body in its world's physics scene, built from the body
// setup's simple shapes under the component's transform.

#include "CoreMinimal.h"
#include "Components/SceneComponent.h"
#include "CollisionQueryParams.h"
#include "CollisionShape.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"
#include "PhysicsEngine/BodyInstance.h"
#include "UObject/ObjectMacros.h"

class UBodySetup;

/**
 * A component that can collide. Its collision-enabled setting, object type and responses
 * apply to its whole body; GetBodySetup says which geometry the body is built from (none by
 * default, so a plain primitive never collides).
 */
UCLASS()
class ENGINE_API UPrimitiveComponent : public USceneComponent
{
	GENERATED_BODY()

public:
	void SetCollisionEnabled(ECollisionEnabled::Type NewType);
	ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
	void SetCollisionObjectType(ECollisionChannel Channel) { ObjectType = Channel; }
	ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
	void SetCollisionResponseToAllChannels(ECollisionResponse NewResponse) { Responses.SetAllChannels(NewResponse); }
	void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse NewResponse) { Responses.SetResponse(Channel, NewResponse); }
	ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const { return Responses.GetResponse(Channel); }

	/**
	 * Applies a named collision profile: "PhysicsActor" (query and physics, physics-body object,
	 * blocks all), "BlockAll", "BlockAllDynamic" and "NoCollision". False for any other name.
	 */
	bool SetCollisionProfileName(FName InCollisionProfileName);
	FName GetCollisionProfileName() const { return CollisionProfileName; }

	/** Turns simulation on or off; the body is rebuilt as a rigid body or a static one. */
	void SetSimulatePhysics(bool bSimulate);
	bool IsSimulatingPhysics() const { return BodyInstance.IsInstanceSimulatingPhysics(); }
	void SetLinearDamping(float InDamping);
	void SetAngularDamping(float InDamping);
	FVector GetPhysicsLinearVelocity() const { return BodyInstance.GetUnrealWorldVelocity(); }
	void SetPhysicsLinearVelocity(FVector NewVelocity, bool bAddToCurrent = false) { BodyInstance.SetLinearVelocity(NewVelocity, bAddToCurrent); }
	FVector GetComponentVelocity() const override;
	/** Moves the component to its simulated body's place after a physics step. */
	void SyncComponentToRBPhysics();

	/** The geometry the physics body is built from; null means no body. */
	virtual UBodySetup* GetBodySetup() { return nullptr; }

	bool ShouldCreatePhysicsState() const override { return true; }

	/**
	 * Nearest hit of the segment on this component's body alone (simple collision unless the
	 * parameters ask for complex); false without a body or with query collision off.
	 */
	bool LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params);
	/** Nearest hit of the shape swept from Start to End on this component's body alone (see FBodyInstance::Sweep). */
	bool SweepComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FQuat& ShapeWorldRotation, const FCollisionShape& CollisionShape,
		bool bTraceComplex = false);

	/** The body in the world's physics scene, rebuilt whenever the physics state is. */
	FBodyInstance BodyInstance;

protected:
	void OnCreatePhysicsState() override;
	void OnDestroyPhysicsState() override;
	void OnUpdateTransform() override;

private:
	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	ECollisionChannel ObjectType = ECC_WorldStatic;
	FCollisionResponseContainer Responses;
	FName CollisionProfileName;
	/** Set while physics moves the component, so the move does not rebuild the body. */
	bool bMovingFromPhysics = false;
};
