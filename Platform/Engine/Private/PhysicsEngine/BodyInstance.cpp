/*
 * Builds a Bullet body from a setup's simple collision elements and answers traces, sweeps,
 * velocity and pose requests on it. InitBody turns the elements into scaled shapes in metres,
 * gathers them in a compound, makes either a simulated rigid body or a static object, and hands it
 * to the scene; TermBody undoes this. Queries don't go through Bullet's world: they move the
 * segment into the body frame and test each query shape in turn. ActorHandle is the shared state,
 * and while it is null the accessors return neutral values and the queries report no hit.
 */
#include "PhysicsEngine/BodyInstance.h"

#include "Components/PrimitiveComponent.h"
#include "Engine/HitResult.h"
#include "Physics/PhysicsBody.h"
#include "Physics/ShapeQueries.h"
#include "PhysicsEngine/BodySetup.h"
#include "CollisionShape.h"

// Bodies keep Bullet's single precision; traces and sweeps solve each shape exactly in double
// precision from those single-precision values, in metres, in the body's frame.

namespace
{
	using namespace UE::PhysicsPrivate;
	constexpr double Metres = FPhysScene::UnitsToMetres;

	FVector AbsScale(const FTransform& Transform)
	{
		const FVector S = Transform.GetScale3D();
		return FVector(FMath::Abs(S.X), FMath::Abs(S.Y), FMath::Abs(S.Z));
	}

	// Shapes and Children grow together, so one index serves both. The user index must be set
	// before the shape is added, while Num() still equals the index the shape is about to get.
	void AddShape(FPhysicsBody& Body, FPhysicsShape&& Shape, std::unique_ptr<btCollisionShape> Collision)
	{
		// Bullet's boxes include its collision margin, so they hold the exact shape.
		Collision->getAabb(Shape.Local, Shape.BoundsMin, Shape.BoundsMax);
		Collision->setUserIndex(Body.Shapes.Num());
		Body.Children.push_back(std::move(Collision));
		Body.Shapes.Add(MoveTemp(Shape));
	}

	/** Volume of a shape in m³, for the body's mass. */
	double ShapeVolume(const FPhysicsShape& Shape)
	{
		const double Pi = UE_DOUBLE_PI;
		const double R = double(Shape.Extent.x());
		switch (Shape.Kind)
		{
		case FPhysicsShape::EKind::Sphere:
			return 4.0 / 3.0 * Pi * R * R * R;
		case FPhysicsShape::EKind::Box:
			return 8.0 * double(Shape.Extent.x()) * double(Shape.Extent.y()) * double(Shape.Extent.z());
		case FPhysicsShape::EKind::Capsule:
			// The capsule is a cylinder of length 2 * Extent.z plus two half spheres that make up
			// one whole sphere.
			return Pi * R * R * 2.0 * double(Shape.Extent.z()) + 4.0 / 3.0 * Pi * R * R * R;
		case FPhysicsShape::EKind::Convex:
		{
			// Sum of the cones from the origin over the faces: offset times area over three.
			double Volume = 0.0;
			// For a cube of side 2 about the origin, each face has offset 1 and area 4 and adds
			// 4/3, so six faces give 8. Offsets are signed, so the sum also holds when the origin
			// lies outside the hull.
			for (size_t Face = 0; Face < Shape.Faces.size(); ++Face)
			{
				FVector Area(0.0, 0.0, 0.0);
				const std::vector<int32>& Loop = Shape.Faces[Face];
				for (size_t Corner = 0; Corner < Loop.size(); ++Corner)
				{
					// Summed round the closed loop, the cross products give twice the face's area
					// vector, hence the 0.5 below. The modulo joins the last corner to the first.
					Area += ToVector(Shape.Vertices[Loop[Corner]]) ^ ToVector(Shape.Vertices[Loop[(Corner + 1) % Loop.size()]]);
				}
				Volume += double(Shape.Planes[Face].w()) * 0.5 * Area.Size() / 3.0;
			}
			return FMath::Abs(Volume);
		}
		}
		return 0.0;
	}

	/** Bullet's damping d scales velocity by (1 - d)^dt; the engine's c by 1 / (1 + c dt) per sub-step. */
	btScalar BulletDamping(float EngineDamping)
	{
		const double Step = FPhysScene::MaxSubstepDeltaTime;
		// Raising the per-step factor to 1 / Step turns it into a per-second one, which Bullet's
		// power of dt undoes. Were the step 0.01 s, a damping of 1 would give 1.01^-100, about
		// 0.37, and so a Bullet value of about 0.63. Negative damping counts as 0.
		const double PerSecond = FMath::Pow(1.0 + FMath::Max(double(EngineDamping), 0.0) * Step, -1.0 / Step);
		return btScalar(FMath::Clamp(1.0 - PerSecond, 0.0, 1.0));
	}

	/** Bullet multiplies the two bodies' values; equal materials then combine to their own value, as the engine's average does. */
	btScalar PerBodyMaterialValue(double Value)
	{
		// A value of 0.49 is stored as 0.7 on each body, and 0.7 * 0.7 gives 0.49 again.
		return btScalar(FMath::Sqrt(Value));
	}

	FPhysicsShape MakeShape(FPhysicsShape::EKind Kind, int32 ElementIndex, const FKShapeElem& Elem)
	{
		FPhysicsShape Shape;
		Shape.Kind = Kind;
		Shape.ElementIndex = ElementIndex;
		Shape.bQuery = CollisionEnabledHasQuery(Elem.GetCollisionEnabled());
		Shape.bPhysics = CollisionEnabledHasPhysics(Elem.GetCollisionEnabled());
		return Shape;
	}

	/** Placement of a primitive element in the body frame: the component's scale moves its centre. */
	btTransform ElementFrame(const FVector& Centre, const FQuat& Rotation, const FVector& Scale)
	{
		return btTransform(ToBullet(Rotation), ToBullet(Centre * Scale));
	}

	// Visits the element arrays in the same order as FKAggregateGeom::GetElement and numbers them
	// with one running index. The index advances before an element can be skipped, so ElementIndex
	// stays the element's place in the aggregate. With two spheres of which the first has no
	// collision, and one box, the box is Shapes[1] but has ElementIndex 2.
	void BuildShapes(FPhysicsBody& Body, const FKAggregateGeom& Geom, const FTransform& Transform)
	{
		const FVector Scale = Transform.GetScale3D();
		const FVector Abs = AbsScale(Transform);
		int32 ElementIndex = 0;
		for (const FKSphereElem& Sphere : Geom.SphereElems)
		{
			const int32 Index = ElementIndex++;
			// A sphere can't become an ellipsoid, so the smallest absolute axis scale sets its
			// radius. Scale (2, -3, 1) leaves the radius as it is, while the centre moves by the
			// signed scale.
			const double Radius = double(Sphere.Radius) * Abs.GetMin() * Metres;
			// Written as a negated comparison so that a NaN radius is skipped too.
			if (Sphere.GetCollisionEnabled() == ECollisionEnabled::NoCollision || !(Radius > 0.0))
			{
				continue;
			}
			FPhysicsShape Shape = MakeShape(FPhysicsShape::EKind::Sphere, Index, Sphere);
			Shape.Local = ElementFrame(Sphere.Center, FQuat::Identity, Scale);
			Shape.Extent = btVector3(btScalar(Radius), 0, 0);
			AddShape(Body, MoveTemp(Shape), std::make_unique<btSphereShape>(btScalar(Radius)));
		}
		for (const FKBoxElem& Box : Geom.BoxElems)
		{
			const int32 Index = ElementIndex++;
			// Box.X, Y and Z are full side lengths, so 0.5 makes half extents. One side of zero is
			// enough to drop the box.
			const FVector Half = FVector(double(Box.X), double(Box.Y), double(Box.Z)) * Abs * (0.5 * Metres);
			if (Box.GetCollisionEnabled() == ECollisionEnabled::NoCollision || !(Half.GetMin() > 0.0))
			{
				continue;
			}
			FPhysicsShape Shape = MakeShape(FPhysicsShape::EKind::Box, Index, Box);
			Shape.Local = ElementFrame(Box.Center, Box.Rotation.Quaternion(), Scale);
			Shape.Extent = ToBullet(Half, 1.0);
			// Reading Shape.Extent beside MoveTemp works because AddShape takes a reference and
			// moves the contents out only at its end. Taking the parameter by value would break
			// this.
			AddShape(Body, MoveTemp(Shape), std::make_unique<btBoxShape>(Shape.Extent));
		}
		for (const FKSphylElem& Capsule : Geom.SphylElems)
		{
			const int32 Index = ElementIndex++;
			const double Radius = double(Capsule.Radius) * FMath::Min(Abs.X, Abs.Y) * Metres;
			// Length covers only the straight part between the cap centres. Zero is allowed and
			// leaves a sphere, which is why this test accepts 0 where the radius test doesn't.
			const double HalfSegment = 0.5 * double(Capsule.Length) * Abs.Z * Metres;
			if (Capsule.GetCollisionEnabled() == ECollisionEnabled::NoCollision || !(Radius > 0.0) || !(HalfSegment >= 0.0))
			{
				continue;
			}
			FPhysicsShape Shape = MakeShape(FPhysicsShape::EKind::Capsule, Index, Capsule);
			Shape.Local = ElementFrame(Capsule.Center, Capsule.Rotation.Quaternion(), Scale);
			// ShapeVolume reads the radius from x and the half segment from z, so this layout must
			// match. Bullet takes the full distance between the cap centres, hence the doubling
			// below.
			Shape.Extent = btVector3(btScalar(Radius), 0, btScalar(HalfSegment));
			AddShape(Body, MoveTemp(Shape), std::make_unique<btCapsuleShapeZ>(btScalar(Radius), btScalar(2.0 * HalfSegment)));
		}
		for (const FKConvexElem& Convex : Geom.ConvexElems)
		{
			const int32 Index = ElementIndex++;
			const TSharedPtr<Chaos::FConvex, ESPMode::ThreadSafe>& Cooked = Convex.GetChaosConvexMesh();
			if (Convex.GetCollisionEnabled() == ECollisionEnabled::NoCollision || !Cooked)
			{
				continue;
			}
			FPhysicsShape Shape = MakeShape(FPhysicsShape::EKind::Convex, Index, Convex);
			// The hull's vertices are moved into the body frame one by one, so scale of any kind stays exact.
			TArray<FVector> Placed;
			FVector Inside(0.0, 0.0, 0.0);
			for (const FVector3f& Vertex : Cooked->GetVertices())
			{
				const FVector Local = Convex.GetTransform().TransformPosition(FVector(double(Vertex.X), double(Vertex.Y), double(Vertex.Z)));
				Shape.Vertices.push_back(ToBullet(Local * Scale));
				Placed.Add(ToVector(Shape.Vertices.back()));
				Inside += Placed.Last();
			}
			// The mean of the vertices lies within the convex hull, which gives FacePlane an
			// interior point. The lower limit of 1 avoids dividing by zero for a hull without
			// vertices.
			Inside /= double(FMath::Max(Placed.Num(), 1));
			for (int32 Face = 0; Face < Cooked->NumPlanes(); ++Face)
			{
				TArray<FVector> Loop;
				for (int32 Corner = 0; Corner < Cooked->NumPlaneVertices(Face); ++Corner)
				{
					Loop.Add(Placed[Cooked->GetPlaneVertex(Face, Corner)]);
				}
				FVector Normal;
				double Offset = 0.0;
				// A plane and its corner loop are added together or not at all, so Planes[i]
				// belongs to Faces[i], as ShapeVolume requires. The corner numbers stay valid
				// because Shape.Vertices keeps the cooked order.
				if (UE::PhysicsPrivate::FacePlane(Loop, Inside, Normal, Offset))
				{
					Shape.Planes.push_back(btVector4(btScalar(Normal.X), btScalar(Normal.Y), btScalar(Normal.Z), btScalar(Offset)));
					std::vector<int32>& Corners = Shape.Faces.emplace_back();
					for (int32 Corner = 0; Corner < Cooked->NumPlaneVertices(Face); ++Corner)
					{
						Corners.push_back(Cooked->GetPlaneVertex(Face, Corner));
					}
				}
			}
			// Fewer than four planes can't enclose a volume; a tetrahedron is the smallest case.
			if (Shape.Planes.size() < 4)
			{
				continue;
			}
			auto Hull = std::make_unique<btConvexHullShape>();
			for (const btVector3& Vertex : Shape.Vertices)
			{
				Hull->addPoint(Vertex, false);
			}
			// Bullet grows a hull by its margin (4 cm by default); a thin one keeps contacts where traces see the surface.
			Hull->setMargin(btScalar(0.002));
			// The points were added without updating the bounds, so the cached box is rebuilt once
			// here, after the margin is set and before AddShape reads it.
			Hull->recalcLocalAabb();
			AddShape(Body, MoveTemp(Shape), std::move(Hull));
		}
	}
}

FBodyInstance::~FBodyInstance()
{
	TermBody();
}

void FBodyInstance::InitBody(UBodySetup* Setup, const FTransform& Transform, UPrimitiveComponent* PrimComp, FPhysScene* InScene)
{
	// Any earlier body goes first, so each return below leaves the instance without a body rather
	// than with an outdated one.
	TermBody();
	BodySetup = Setup;
	OwnerComponent = PrimComp;
	// Without a component, the instance keeps the CollisionEnabled value it already had.
	if (PrimComp)
	{
		CollisionEnabled = PrimComp->GetCollisionEnabled();
	}
	if (Setup == nullptr || InScene == nullptr || CollisionEnabled == ECollisionEnabled::NoCollision)
	{
		return;
	}
	// Complex-as-simple bodies would take their simple shapes from triangle meshes, which are not cooked.
	if (Setup->GetCollisionTraceFlag() == CTF_UseComplexAsSimple)
	{
		return;
	}
	auto Body = MakeUnique<FPhysicsBody>();
	Body->Owner = PrimComp;
	Body->Compound = std::make_unique<btCompoundShape>();
	BuildShapes(*Body, Setup->AggGeom, Transform);
	if (Body->Shapes.Num() == 0)
	{
		return;
	}
	// The Bullet body holds the shapes that take part in physics; a body with none keeps them all for its bounds but gives no response.
	bool bResponds = CollisionEnabledHasPhysics(CollisionEnabled);
	bool bAnyPhysicsShape = false;
	for (const FPhysicsShape& Shape : Body->Shapes)
	{
		bAnyPhysicsShape |= Shape.bPhysics;
	}
	bResponds &= bAnyPhysicsShape;
	double Volume = 0.0;
	for (int32 Index = 0; Index < Body->Shapes.Num(); ++Index)
	{
		const FPhysicsShape& Shape = Body->Shapes[Index];
		// Shapes left out of the compound stay in Body->Shapes, where queries still find them.
		// They add nothing to the volume, so a query-only shape doesn't make the body heavier.
		if (Shape.bPhysics || !bAnyPhysicsShape)
		{
			Body->Compound->addChildShape(Shape.Local, Body->Children[Index].get());
			Volume += ShapeVolume(Shape);
		}
	}
	// The scale is already built into the shapes, as a btTransform here carries only rotation and
	// position.
	BuiltScale = Transform.GetScale3D();
	Body->WorldTransform = btTransform(ToBullet(Transform.GetRotation()), ToBullet(Transform.GetLocation()));
	// Asking for simulation isn't enough: a body that gives no response becomes a static object in
	// the other branch.
	if (bSimulatePhysics && bResponds)
	{
		// The lower limit keeps a tiny body from reaching mass 0, which Bullet takes to mean
		// static.
		const btScalar Mass = btScalar(FMath::Max(Volume * FPhysScene::DefaultDensity * 1000.0, 1e-3));
		btVector3 Inertia(0, 0, 0);
		// A single centred child gives its own exact inertia; the compound's is its box's.
		if (Body->Compound->getNumChildShapes() == 1 && Body->Shapes[0].Local.getOrigin().length2() == 0)
		{
			Body->Compound->getChildShape(0)->calculateLocalInertia(Mass, Inertia);
		}
		else
		{
			Body->Compound->calculateLocalInertia(Mass, Inertia);
		}
		// No motion state is passed, so the starting pose has to come from m_startWorldTransform.
		btRigidBody::btRigidBodyConstructionInfo Info(Mass, nullptr, Body->Compound.get(), Inertia);
		Info.m_startWorldTransform = Body->WorldTransform;
		Info.m_friction = PerBodyMaterialValue(FPhysScene::DefaultFriction);
		Info.m_restitution = PerBodyMaterialValue(FPhysScene::DefaultRestitution);
		Info.m_linearDamping = BulletDamping(LinearDamping);
		Info.m_angularDamping = BulletDamping(AngularDamping);
		Info.m_linearSleepingThreshold = 0.02f;
		Info.m_angularSleepingThreshold = 0.05f;
		auto Rigid = std::make_unique<btRigidBody>(Info);
		if (bUseCCD)
		{
			btVector3 Min, Max;
			Body->Compound->getAabb(btTransform::getIdentity(), Min, Max);
			const btVector3 Size = Max - Min;
			// Inner is half the shortest side of the compound's box. For a box of 0.2 by 0.4 by 1
			// m it is 0.1, so continuous detection starts at 0.05 m of motion per step and sweeps
			// a sphere of radius 0.09.
			const btScalar Inner = 0.5f * Size[Size.minAxis()];
			Rigid->setCcdMotionThreshold(0.5f * Inner);
			Rigid->setCcdSweptSphereRadius(0.9f * Inner);
		}
		// Object owns the rigid body, and Rigid is a plain pointer to the same one, taken before
		// the move empties the local. The methods below treat a non-null Rigid as the mark of a
		// simulated body.
		Body->Rigid = Rigid.get();
		Body->Object = std::move(Rigid);
	}
	else
	{
		Body->Object = std::make_unique<btCollisionObject>();
		Body->Object->setWorldTransform(Body->WorldTransform);
		Body->Object->setCollisionShape(Body->Compound.get());
		Body->Object->setCollisionFlags(Body->Object->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
		Body->Object->setFriction(PerBodyMaterialValue(FPhysScene::DefaultFriction));
		Body->Object->setRestitution(PerBodyMaterialValue(FPhysScene::DefaultRestitution));
	}
	if (!bResponds)
	{
		Body->Object->setCollisionFlags(Body->Object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
	}
	Body->Object->setUserPointer(Body.Get());
	// TermBody takes the body out of the scene only if Scene is set, so it is recorded along with
	// the registration.
	Body->Scene = InScene;
	InScene->GetImpl().AddBody(Body.Get());
	// Ownership passes from the smart pointer to the raw ActorHandle, which TermBody deletes.
	ActorHandle = Body.Release();
}

// The body leaves the scene before it is deleted, because the scene's world works with the Bullet
// objects the body owns. Clearing the handle makes a second call do nothing, which InitBody and
// the destructor rely on.
void FBodyInstance::TermBody()
{
	if (ActorHandle)
	{
		if (ActorHandle->Scene)
		{
			ActorHandle->Scene->GetImpl().RemoveBody(ActorHandle);
		}
		delete ActorHandle;
		ActorHandle = nullptr;
	}
}

int32 FBodyInstance::GetNumShapes() const
{
	return ActorHandle ? ActorHandle->Shapes.Num() : 0;
}

namespace
{
	/**
	 * The nearest hit of a segment (Radius 0) or a swept sphere on the body's query shapes;
	 * the nearest entry wins, on a tie the shape built first, and a start inside ends the search.
	 */
	bool QueryBody(const FBodyInstance& Instance, FHitResult& OutHit, const FVector& Start, const FVector& End, bool bTraceComplex, double RadiusUnits)
	{
		// The result is reset before any test, so a miss doesn't leave values of an earlier hit
		// behind.
		OutHit = FHitResult(Start, End);
		const FPhysicsBody* Body = Instance.ActorHandle;
		const bool bFinite = FMath::IsFinite(Start.X) && FMath::IsFinite(Start.Y) && FMath::IsFinite(Start.Z) && FMath::IsFinite(End.X) && FMath::IsFinite(End.Y) && FMath::IsFinite(End.Z) && FMath::IsFinite(RadiusUnits);
		if (!bFinite || Body == nullptr || Instance.BodySetup == nullptr || !CollisionEnabledHasQuery(Instance.CollisionEnabled))
		{
			return false;
		}
		// The body holds only simple shapes, so a complex trace gets an answer only when the setup
		// lets those stand in for complex ones.
		if (bTraceComplex && Instance.BodySetup->GetCollisionTraceFlag() != CTF_UseSimpleAsComplex)
		{
			return false;
		}
		const bool bSweep = RadiusUnits > 0.0;
		const double Radius = RadiusUnits * Metres;
		const btScalar GrowBy = btScalar(Radius);
		const btVector3 Grow{GrowBy, GrowBy, GrowBy};
		// The direction is the whole displacement, not a unit vector, so a hit time is a fraction
		// of the path and means the same in the body frame as in the world.
		const FLocalRay BodyRay = IntoFrame(Body->WorldTransform, Start * Metres, (End - Start) * Metres);

		bool bHit = false;
		FShapeHit Best;
		int32 BestShape = INDEX_NONE;
		for (int32 Index = 0; Index < Body->Shapes.Num(); ++Index)
		{
			const FPhysicsShape& Shape = Body->Shapes[Index];
			if (!Shape.bQuery)
			{
				continue;
			}
			const double BoundsEntry = RayBoundsEntry(BodyRay.Origin, BodyRay.Direction, Shape.BoundsMin - Grow, Shape.BoundsMax + Grow);
			// A shape can't be entered before its bounds are. With a best time of 0.3, a box
			// entered at 0.4 can't hold a nearer hit, so the exact test is skipped. For sweeps the
			// box is grown by the radius to keep this true.
			if (BoundsEntry > 1.0 || (bHit && BoundsEntry >= Best.Time))
			{
				continue;
			}
			FShapeHit Hit;
			const bool bShapeHit = bSweep ? SweepSphereShape(Shape, BodyRay, Radius, Hit) : RayShape(Shape, BodyRay, Hit);
			if (bShapeHit && (!bHit || Hit.Time < Best.Time || Hit.bInside))
			{
				bHit = true;
				Best = Hit;
				BestShape = Index;
				if (Hit.bInside)
				{
					break;
				}
			}
		}
		if (!bHit)
		{
			return false;
		}
		// Delta is in engine units, so Distance and Location need no conversion. For a path of 200
		// units and a time of 0.25, the distance is 50.
		const FVector Delta = End - Start;
		OutHit.bBlockingHit = true;
		OutHit.bStartPenetrating = Best.bInside;
		OutHit.Time = float(Best.Time);
		OutHit.Distance = float(Best.Time * Delta.Size());
		OutHit.Location = Start + Delta * Best.Time;
		// A start inside has no surface normal, so the reversed direction of travel is reported,
		// which is zero for a path of no length.
		const FVector Normal = Best.bInside ? -Delta.GetSafeNormal() : OutOfFrame(Body->WorldTransform, Best.Normal).GetSafeNormal();
		OutHit.Normal = Normal;
		OutHit.ImpactNormal = Normal;
		OutHit.ImpactPoint = OutHit.Location;
		if (bSweep && !Best.bInside)
		{
			// In a sweep, Location is the sphere's centre at the hit, so the touched point is
			// reported apart from it, turned from metres back into engine units.
			OutHit.ImpactPoint = PointOutOfFrame(Body->WorldTransform, Best.Contact) / Metres;
		}
		// BestShape counts built shapes only; callers get the element's place in the aggregate.
		OutHit.ElementIndex = Body->Shapes[BestShape].ElementIndex;
		OutHit.Component = Instance.OwnerComponent;
		return true;
	}
}

bool FBodyInstance::LineTrace(FHitResult& OutHit, const FVector& Start, const FVector& End, bool bTraceComplex) const
{
	// Radius 0 selects the exact line test in QueryBody and leaves the bounds ungrown.
	return QueryBody(*this, OutHit, Start, End, bTraceComplex, 0.0);
}

bool FBodyInstance::Sweep(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& ShapeWorldRotation, const FCollisionShape& Shape,
	bool bTraceComplex) const
{
	// A sphere looks the same whatever its rotation.
	return QueryBody(*this, OutHit, Start, End, bTraceComplex, Shape.IsSphere() ? double(Shape.GetSphereRadius()) : 0.0);
}

FVector FBodyInstance::GetUnrealWorldVelocity() const
{
	return ActorHandle && ActorHandle->Rigid ? ToVector(ActorHandle->Rigid->getLinearVelocity()) / Metres : FVector(0.0, 0.0, 0.0);
}

FVector FBodyInstance::GetUnrealWorldAngularVelocityInRadians() const
{
	// Radians per second hold no length, so unlike the linear velocity this isn't divided by
	// Metres.
	return ActorHandle && ActorHandle->Rigid ? ToVector(ActorHandle->Rigid->getAngularVelocity()) : FVector(0.0, 0.0, 0.0);
}

void FBodyInstance::SetLinearVelocity(const FVector& NewVelocity, bool bAddToCurrent)
{
	if (ActorHandle && ActorHandle->Rigid)
	{
		// The sum is made in engine units, and ToBullet then converts the total once. Waking the
		// body matters because Bullet doesn't move a sleeping one.
		const FVector Velocity = bAddToCurrent ? GetUnrealWorldVelocity() + NewVelocity : NewVelocity;
		ActorHandle->Rigid->setLinearVelocity(ToBullet(Velocity));
		ActorHandle->Rigid->activate(true);
	}
}

FTransform FBodyInstance::GetUnrealWorldTransform() const
{
	if (ActorHandle == nullptr)
	{
		return FTransform::Identity;
	}
	// The scale of the result is 1, as the component's scale went into the shapes.
	const btTransform& Frame = ActorHandle->WorldTransform;
	const btQuaternion Q = Frame.getRotation();
	return FTransform(FQuat(double(Q.x()), double(Q.y()), double(Q.z()), double(Q.w())), ToVector(Frame.getOrigin()) / Metres);
}

// Only rotation and location are taken over; the shapes keep the scale they were built with.
void FBodyInstance::SetBodyTransform(const FTransform& NewTransform)
{
	if (ActorHandle == nullptr)
	{
		return;
	}
	ActorHandle->WorldTransform = btTransform(ToBullet(NewTransform.GetRotation()), ToBullet(NewTransform.GetLocation()));
	// The pose is held twice and both copies must agree: queries and GetUnrealWorldTransform read
	// WorldTransform, while Bullet reads the object's own.
	ActorHandle->Object->setWorldTransform(ActorHandle->WorldTransform);
	if (ActorHandle->Rigid)
	{
		ActorHandle->Rigid->activate(true);
	}
	else if (ActorHandle->Scene)
	{
		// The moved static object gets its world bounds refreshed here, and rigid bodies are woken
		// so that those asleep against it react to the change.
		ActorHandle->Scene->GetImpl().World.updateSingleAabb(ActorHandle->Object.get());
		ActorHandle->Scene->GetImpl().WakeRigidBodies();
	}
}

bool FBodyInstance::IsInstanceSimulatingPhysics() const
{
	return ActorHandle && ActorHandle->Rigid;
}

bool FBodyInstance::IsSleeping() const
{
	return ActorHandle && ActorHandle->Rigid && ActorHandle->Rigid->getActivationState() == ISLAND_SLEEPING;
}

float FBodyInstance::GetBodyMass() const
{
	// Bullet stores the inverse, so a mass of 4 is held as 0.25. The lower limit in InitBody keeps
	// a simulated body's inverse finite, and other bodies report 0.
	return ActorHandle && ActorHandle->Rigid ? float(1.0 / double(ActorHandle->Rigid->getInvMass())) : 0.0f;
}
