#pragma once

// Body instance: a primitive component's body in its world's physics scene, built from a body
// setup's simple shapes under the component's transform and scale. A body that simulates
// physics is a rigid body moved by the scene; any other body is static.

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"

class FPhysScene;
class UBodySetup;
class UPrimitiveComponent;
struct FCollisionShape;
struct FHitResult;

/** The scene-side body; defined in the engine's private headers. */
struct FPhysicsBody;
using FPhysicsActorHandle = FPhysicsBody*;

/**
 * One body. InitBody builds a shape per element whose collision setting is not
 * NoCollision (boxes, spheres and capsules natively, convex elements from their cooked hulls;
 * uncooked convex elements are left out) and adds it to the scene; TermBody removes it.
 * With bSimulatePhysics the body is a rigid body of the default material's density, friction
 * and restitution; its damping is the engine's (velocity scaled by 1 / (1 + damping x step)
 * per step), bUseCCD sweeps it between steps so that fast bodies do not pass through thin
 * ones, and it sleeps once nearly still.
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
	/**
	 * Nearest hit of a sphere swept along the segment (other query shapes trace as a line),
	 * exact for every shape kind: Time is the first contact, Location the sphere's centre there,
	 * ImpactPoint the touched point of the body and ImpactNormal the body's normal at it. A
	 * start already touching hits at time 0 with bStartPenetrating set.
	 */
	bool Sweep(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& ShapeWorldRotation, const FCollisionShape& Shape,
		bool bTraceComplex) const;

	/** Simulated bodies only (else zero): velocities in cm/s and rad/s, world frame. */
	FVector GetUnrealWorldVelocity() const;
	FVector GetUnrealWorldAngularVelocityInRadians() const;
	void SetLinearVelocity(const FVector& NewVelocity, bool bAddToCurrent);
	/** The body frame in world space, scale not included (the component's scale is baked into the shapes). */
	FTransform GetUnrealWorldTransform() const;
	/** Moves the body without rebuilding it; a simulated body keeps its velocities. */
	void SetBodyTransform(const FTransform& NewTransform);
	bool IsInstanceSimulatingPhysics() const;
	/** Whether the simulated body is asleep. */
	bool IsSleeping() const;
	/** Total mass in kg; zero for static bodies. */
	float GetBodyMass() const;
	FPhysicsActorHandle ActorHandle = nullptr;
	UBodySetup* BodySetup = nullptr;
	UPrimitiveComponent* OwnerComponent = nullptr;
	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	/** Read when the body is built. */
	bool bSimulatePhysics = false;
	bool bUseCCD = false;
	float LinearDamping = 0.01f;
	float AngularDamping = 0.0f;
	/** Scale the shapes were built with; a move that keeps it does not rebuild the body. */
	FVector BuiltScale = FVector(1.0, 1.0, 1.0);
};
