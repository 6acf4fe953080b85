#pragma once

// Primitive components: scene components with geometry and collision. A registered primitive
// with a body setup has a physics body in its world's physics scene, built from the body
// setup's simple shapes under the component's transform.

#include "CoreMinimal.h"
#include "Components/SceneComponent.h"
#include "Engine/EngineTypes.h"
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

private:
	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	ECollisionChannel ObjectType = ECC_WorldStatic;
	FCollisionResponseContainer Responses;
};
