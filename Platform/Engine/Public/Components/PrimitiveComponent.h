#pragma once

// Primitive components: scene components with geometry and collision. A registered primitive
// with a body setup has a physics body in its world's physics scene, built from the body
// setup's simple shapes under the component's transform.

#include "CoreMinimal.h"
#include "Components/SceneComponent.h"
#include "CollisionQueryParams.h"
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

	/** The geometry the physics body is built from; null means no body. */
	virtual UBodySetup* GetBodySetup() { return nullptr; }

	bool ShouldCreatePhysicsState() const override { return true; }

	/**
	 * Nearest hit of the segment on this component's body alone (simple collision unless the
	 * parameters ask for complex); false without a body or with query collision off.
	 */
	bool LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params);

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
};
