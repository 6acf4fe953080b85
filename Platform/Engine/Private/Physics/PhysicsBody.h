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
};

/** A body in a scene: its Bullet collision object and shapes, and the exact-trace records. */
struct FPhysicsBody
{
	FPhysScene* Scene = nullptr;
	UPrimitiveComponent* Owner = nullptr;
	btCollisionObject Object;
	std::unique_ptr<btCompoundShape> Compound;
	std::vector<std::unique_ptr<btCollisionShape>> Children;
	TArray<FPhysicsShape> Shapes;
	/** Body frame to world, in metres. */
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

	void AddBody(FPhysicsBody* Body);
	void RemoveBody(FPhysicsBody* Body);
};

namespace UE::PhysicsPrivate
{
	/**
	 * Outward plane (normal, offset) of a face loop by Newell's method, turned to face away
	 * from Inside; false when the loop has no area.
	 */
	bool FacePlane(const TArray<FVector>& Loop, const FVector& Inside, FVector& OutNormal, double& OutOffset);
}
