#pragma once

// Exact queries on one physics shape, shared by traces and sweeps: a segment o + t d,
// t in [0, 1], in the shape's frame, in metres and double precision. A sweep of a sphere is
// the segment of its centre against the shape grown by the sphere's radius.

#include "CoreMinimal.h"
#include "Physics/PhysicsBody.h"

namespace UE::PhysicsPrivate
{
	inline btVector3 ToBullet(const FVector& V, double Scale = FPhysScene::UnitsToMetres)
	{
		return btVector3(btScalar(V.X * Scale), btScalar(V.Y * Scale), btScalar(V.Z * Scale));
	}

	inline btQuaternion ToBullet(const FQuat& Q)
	{
		return btQuaternion(btScalar(Q.X), btScalar(Q.Y), btScalar(Q.Z), btScalar(Q.W));
	}

	inline FVector ToVector(const btVector3& V)
	{
		return FVector(double(V.x()), double(V.y()), double(V.z()));
	}

	/** A segment in some frame: its start and its whole displacement. */
	struct FLocalRay
	{
		FVector Origin;
		FVector Direction;
	};

	/** Nearest entry of a segment into a shape: the time in [0, 1] and the outward normal there. */
	struct FShapeHit
	{
		double Time = 0.0;
		FVector Normal = FVector(0.0, 0.0, 0.0);
		/** The start lies inside (Time 0, no normal). */
		bool bInside = false;
		/** Sweeps: the touched point of the shape, in the frame of the query. */
		FVector Contact = FVector(0.0, 0.0, 0.0);
	};

	/** The segment moved into Frame (single precision frame, inverse applied in double). */
	FLocalRay IntoFrame(const btTransform& Frame, const FVector& Origin, const FVector& Direction);
	/** A direction of Frame's space rotated out into its parent's. */
	FVector OutOfFrame(const btTransform& Frame, const FVector& LocalVector);
	/** A point of Frame's space placed into its parent's. */
	FVector PointOutOfFrame(const btTransform& Frame, const FVector& LocalPoint);

	bool RaySphere(const FVector& Origin, const FVector& Direction, const FVector& Centre, double Radius, FShapeHit& Out);
	bool RayBox(const FLocalRay& Ray, const btVector3& HalfExtent, FShapeHit& Out);
	bool RayCapsule(const FLocalRay& Ray, double Radius, double HalfSegment, FShapeHit& Out);
	/** Planes are (outward normal, offset); the plane of the entry is reported as the normal. */
	bool RayConvex(const FVector& Origin, const FVector& Direction, const std::vector<btVector4>& Planes, FShapeHit& Out);
	/** Entry time of the segment into the box, or a value above 1 when it misses. */
	double RayBoundsEntry(const FVector& Origin, const FVector& Direction, const btVector3& Min, const btVector3& Max);

	/** The line trace of one shape, in the body frame. */
	bool RayShape(const FPhysicsShape& Shape, const FLocalRay& BodyRay, FShapeHit& Out);
	/**
	 * The sweep of a sphere of the given radius (metres) along the segment against one shape,
	 * in the body frame; Contact is the touched point of the shape, Normal points from it to
	 * the sphere's centre.
	 */
	bool SweepSphereShape(const FPhysicsShape& Shape, const FLocalRay& BodyRay, double Radius, FShapeHit& Out);
}
