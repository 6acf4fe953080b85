#pragma once

// Scene-side records of the physics stand-in. Bullet appears only here and in the engine's
// private sources.

#include "CoreMinimal.h"
#include "Physics/PhysScene.h"
#include "Templates/UniquePtr.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

class UPrimitiveComponent;

/** One shape of a body, in the body's frame and in metres, kept for exact traces. */
struct FPhysicsShape
{
	enum class EKind : uint8
	{
		Sphere,
		Box,
		Capsule,
		Convex,
	};
	EKind Kind = EKind::Sphere;
	/** Index over all kinds of the aggregate geometry the shape was built from. */
	int32 ElementIndex = INDEX_NONE;
	bool bQuery = true;
	bool bPhysics = true;
	/** Placement of sphere, box and capsule shapes in the body frame. */
	btTransform Local = btTransform::getIdentity();
	/** Box half extents; X is the radius and Z the half segment for spheres and capsules. */
	btVector3 Extent = btVector3(0, 0, 0);
	/** Box around the shape in the body frame, from Bullet; traces test it first. */
	btVector3 BoundsMin = btVector3(0, 0, 0);
	btVector3 BoundsMax = btVector3(0, 0, 0);
	/** Convex: vertices in the body frame and one outward plane (normal, offset) per face. */
	std::vector<btVector3> Vertices;
	std::vector<btVector4> Planes;
	/** Convex: the vertex loop of each plane, in the same order as Planes. */
	std::vector<std::vector<int32>> Faces;
};

/**
 * A body in a scene: its Bullet object and shapes, and the exact-query records. A static body
 * is a plain collision object; a simulated one a rigid body (Rigid, also held by Object),
 * whose frame the scene copies back to its component after every step.
 */
struct FPhysicsBody
{
	FPhysScene* Scene = nullptr;
	UPrimitiveComponent* Owner = nullptr;
	std::unique_ptr<btCollisionObject> Object;
	btRigidBody* Rigid = nullptr;
	std::unique_ptr<btCompoundShape> Compound;
	std::vector<std::unique_ptr<btCollisionShape>> Children;
	TArray<FPhysicsShape> Shapes;
	/** Body frame to world, in metres; follows the rigid body after each step. */
	btTransform WorldTransform = btTransform::getIdentity();
};

struct FPhysScene::FImpl
{
	btDefaultCollisionConfiguration Configuration;
	btCollisionDispatcher Dispatcher{&Configuration};
	btDbvtBroadphase Broadphase;
	btSequentialImpulseConstraintSolver Solver;
	btDiscreteDynamicsWorld World{&Dispatcher, &Broadphase, &Solver, &Configuration};
	/** Bodies in the scene, in the order they were added. */
	TArray<FPhysicsBody*> Bodies;

	/** Static bodies collide with everything but statics; rigid bodies with everything. */
	void AddBody(FPhysicsBody* Body);
	/** Takes the body out; removing a static body wakes the sleeping rigid bodies. */
	void RemoveBody(FPhysicsBody* Body);
	void WakeRigidBodies();
};

namespace UE::PhysicsPrivate
{
	/**
	 * Outward plane (normal, offset) of a face loop by Newell's method, turned to face away
	 * from Inside; false when the loop has no area.
	 */
	bool FacePlane(const TArray<FVector>& Loop, const FVector& Inside, FVector& OutNormal, double& OutOffset);
}
