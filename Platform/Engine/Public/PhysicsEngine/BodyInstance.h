#pragma once

// Body instance: a primitive component's body in its world's physics scene, built from a body
// setup's simple shapes under the component's transform and scale.

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"

class FPhysScene;
class UBodySetup;
class UPrimitiveComponent;
struct FHitResult;

/** The scene-side body; defined in the engine's private headers. */
struct FPhysicsBody;
using FPhysicsActorHandle = FPhysicsBody*;

/**
 * One body. InitBody builds a shape per element whose collision setting is not
 * NoCollision (boxes, spheres and capsules natively, convex elements from their cooked hulls;
 * uncooked convex elements are left out) and adds it to the scene; TermBody removes it.
 */
struct ENGINE_API FBodyInstance
{
	FBodyInstance() = default;
	~FBodyInstance();
	FBodyInstance(const FBodyInstance&) = delete;
	FBodyInstance& operator=(const FBodyInstance&) = delete;

	/** Rebuilds the body from scratch; without shapes the body is not added. */
	void InitBody(UBodySetup* Setup, const FTransform& Transform, UPrimitiveComponent* PrimComp, FPhysScene* InScene);
	void TermBody();
	/** True while the body is in a scene. */
	bool IsValidBodyInstance() const { return ActorHandle != nullptr; }
	/** Shapes of the body (elements with collision and, for convex elements, a cooked hull). */
	int32 GetNumShapes() const;

	/**
	 * Nearest hit of the segment on the body's query shapes, exact for boxes, spheres, capsules
	 * and cooked hulls. A start inside a shape hits at time 0 with bStartPenetrating set.
	 * bTraceComplex picks complex geometry, which is the simple shapes only under
	 * CTF_UseSimpleAsComplex (triangle meshes are not cooked).
	 */
	bool LineTrace(FHitResult& OutHit, const FVector& Start, const FVector& End, bool bTraceComplex) const;

	FPhysicsActorHandle ActorHandle = nullptr;
	UBodySetup* BodySetup = nullptr;
	UPrimitiveComponent* OwnerComponent = nullptr;
	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
};
