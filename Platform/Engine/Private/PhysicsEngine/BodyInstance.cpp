#include "PhysicsEngine/BodyInstance.h"

#include "Components/PrimitiveComponent.h"
#include "Engine/HitResult.h"
#include "Physics/PhysicsBody.h"
#include "PhysicsEngine/BodySetup.h"

// Bodies keep Bullet's single precision; traces solve each shape exactly in double
// precision from those single-precision values, in metres, in the body's frame.

namespace
{
	constexpr double Metres = FPhysScene::UnitsToMetres;

	btVector3 ToBullet(const FVector& V, double Scale = Metres)
	{
		return btVector3(btScalar(V.X * Scale), btScalar(V.Y * Scale), btScalar(V.Z * Scale));
	}

	btQuaternion ToBullet(const FQuat& Q)
	{
		return btQuaternion(btScalar(Q.X), btScalar(Q.Y), btScalar(Q.Z), btScalar(Q.W));
	}

	FVector ToVector(const btVector3& V)
	{
		return FVector(double(V.x()), double(V.y()), double(V.z()));
	}

	FVector AbsScale(const FTransform& Transform)
	{
		const FVector S = Transform.GetScale3D();
		return FVector(FMath::Abs(S.X), FMath::Abs(S.Y), FMath::Abs(S.Z));
	}

	/** A point of the ray o + t d in a shape's frame: origin, direction, and the frame's rotation for the normal. */
	struct FLocalRay
	{
		FVector Origin;
		FVector Direction;
	};

	FLocalRay IntoFrame(const btTransform& Frame, const FVector& Origin, const FVector& Direction)
	{
		// The frame is single precision; its inverse is applied in double.
		const btMatrix3x3& Basis = Frame.getBasis();
		const FVector Translation = ToVector(Frame.getOrigin());
		FLocalRay Ray;
		const FVector Offset = Origin - Translation;
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			const FVector Column(double(Basis[0][Axis]), double(Basis[1][Axis]), double(Basis[2][Axis]));
			Ray.Origin[Axis] = Column | Offset;
			Ray.Direction[Axis] = Column | Direction;
		}
		return Ray;
	}

	FVector OutOfFrame(const btTransform& Frame, const FVector& LocalVector)
	{
		const btMatrix3x3& Basis = Frame.getBasis();
		FVector Result;
		for (int Row = 0; Row < 3; ++Row)
		{
			Result[Row] = double(Basis[Row][0]) * LocalVector.X + double(Basis[Row][1]) * LocalVector.Y + double(Basis[Row][2]) * LocalVector.Z;
		}
		return Result;
	}

	/** Nearest entry of the ray into a shape, within [0, 1]. */
	struct FShapeHit
	{
		double Time = 0.0;
		FVector Normal = FVector(0.0, 0.0, 0.0);
		bool bInside = false;
	};

	bool RaySphere(const FVector& Origin, const FVector& Direction, const FVector& Centre, double Radius, FShapeHit& Out)
	{
		const FVector M = Origin - Centre;
		const double C = (M | M) - Radius * Radius;
		if (C <= 0.0)
		{
			Out = FShapeHit{0.0, FVector(0.0, 0.0, 0.0), true};
			return true;
		}
		const double A = Direction | Direction;
		const double B = M | Direction;
		if (A <= 0.0 || B >= 0.0)
		{
			return false;
		}
		const double Discriminant = B * B - A * C;
		if (Discriminant < 0.0)
		{
			return false;
		}
		const double T = (-B - FMath::Sqrt(Discriminant)) / A;
		if (T < 0.0 || T > 1.0)
		{
			return false;
		}
		Out.Time = T;
		Out.Normal = (M + Direction * T).GetSafeNormal();
		Out.bInside = false;
		return true;
	}

	bool RayBox(const FLocalRay& Ray, const btVector3& HalfExtent, FShapeHit& Out)
	{
		double Enter = -UE_DOUBLE_BIG_NUMBER;
		double Exit = UE_DOUBLE_BIG_NUMBER;
		int32 EnterAxis = -1;
		double EnterSign = 0.0;
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			const double H = double(HalfExtent[Axis]);
			const double O = Ray.Origin[Axis];
			const double D = Ray.Direction[Axis];
			if (D == 0.0)
			{
				if (O < -H || O > H)
				{
					return false;
				}
				continue;
			}
			double T0 = (-H - O) / D;
			double T1 = (H - O) / D;
			double Sign = -1.0;
			if (T0 > T1)
			{
				Swap(T0, T1);
				Sign = 1.0;
			}
			if (T0 > Enter)
			{
				Enter = T0;
				EnterAxis = Axis;
				EnterSign = Sign;
			}
			Exit = FMath::Min(Exit, T1);
		}
		if (Enter > Exit || Exit < 0.0 || Enter > 1.0)
		{
			return false;
		}
		if (Enter < 0.0 || EnterAxis < 0)
		{
			Out = FShapeHit{0.0, FVector(0.0, 0.0, 0.0), true};
			return true;
		}
		Out.Time = Enter;
		Out.Normal = FVector(0.0, 0.0, 0.0);
		Out.Normal[EnterAxis] = EnterSign;
		Out.bInside = false;
		return true;
	}

	bool RayCapsule(const FLocalRay& Ray, double Radius, double HalfSegment, FShapeHit& Out)
	{
		// Inside when the distance to the axis segment is at most the radius.
		const double ClampedZ = FMath::Clamp(Ray.Origin.Z, -HalfSegment, HalfSegment);
		if ((Ray.Origin - FVector(0.0, 0.0, ClampedZ)).SizeSquared() <= Radius * Radius)
		{
			Out = FShapeHit{0.0, FVector(0.0, 0.0, 0.0), true};
			return true;
		}
		bool bHit = false;
		FShapeHit Best;
		Best.Time = UE_DOUBLE_BIG_NUMBER;
		// The side: x² + y² = r² with |z| within the segment.
		const double A = Ray.Direction.X * Ray.Direction.X + Ray.Direction.Y * Ray.Direction.Y;
		const double B = Ray.Origin.X * Ray.Direction.X + Ray.Origin.Y * Ray.Direction.Y;
		const double C = Ray.Origin.X * Ray.Origin.X + Ray.Origin.Y * Ray.Origin.Y - Radius * Radius;
		const double Discriminant = B * B - A * C;
		if (A > 0.0 && Discriminant >= 0.0)
		{
			const double T = (-B - FMath::Sqrt(Discriminant)) / A;
			const double Z = Ray.Origin.Z + T * Ray.Direction.Z;
			if (T >= 0.0 && T <= 1.0 && Z >= -HalfSegment && Z <= HalfSegment)
			{
				bHit = true;
				Best.Time = T;
				Best.Normal = FVector(Ray.Origin.X + T * Ray.Direction.X, Ray.Origin.Y + T * Ray.Direction.Y, 0.0).GetSafeNormal();
			}
		}
		for (const double CapZ : {HalfSegment, -HalfSegment})
		{
			FShapeHit Cap;
			if (RaySphere(Ray.Origin, Ray.Direction, FVector(0.0, 0.0, CapZ), Radius, Cap) && Cap.Time < Best.Time)
			{
				bHit = true;
				Best = Cap;
			}
		}
		if (bHit)
		{
			Out = Best;
		}
		return bHit;
	}

	bool RayConvex(const FVector& Origin, const FVector& Direction, const std::vector<btVector4>& Planes, FShapeHit& Out)
	{
		double Enter = 0.0;
		double Exit = 1.0;
		int32 EnterPlane = -1;
		for (int32 I = 0; I < int32(Planes.size()); ++I)
		{
			const FVector Normal(double(Planes[I].x()), double(Planes[I].y()), double(Planes[I].z()));
			const double Distance = (Normal | Origin) - double(Planes[I].w());
			const double Rate = Normal | Direction;
			if (Rate == 0.0)
			{
				if (Distance > 0.0)
				{
					return false;
				}
				continue;
			}
			const double T = -Distance / Rate;
			if (Rate < 0.0)
			{
				if (T > Enter)
				{
					Enter = T;
					EnterPlane = I;
				}
			}
			else if (T < Exit)
			{
				Exit = T;
			}
			if (Enter > Exit)
			{
				return false;
			}
		}
		if (EnterPlane < 0)
		{
			// Not outside any plane at the start: the start is inside (or on) the hull.
			for (const btVector4& Plane : Planes)
			{
				if ((FVector(double(Plane.x()), double(Plane.y()), double(Plane.z())) | Origin) - double(Plane.w()) > 0.0)
				{
					return false;
				}
			}
			Out = FShapeHit{0.0, FVector(0.0, 0.0, 0.0), true};
			return true;
		}
		Out.Time = Enter;
		Out.Normal = FVector(double(Planes[EnterPlane].x()), double(Planes[EnterPlane].y()), double(Planes[EnterPlane].z()));
		Out.bInside = false;
		return true;
	}

	/** Entry time of the ray into the box, or a value above 1 when it misses within the segment. */
	double RayBoundsEntry(const FVector& Origin, const FVector& Direction, const btVector3& Min, const btVector3& Max)
	{
		double Enter = 0.0;
		double Exit = 1.0;
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			const double Low = double(Min[Axis]);
			const double High = double(Max[Axis]);
			if (Direction[Axis] == 0.0)
			{
				if (Origin[Axis] < Low || Origin[Axis] > High)
				{
					return 2.0;
				}
				continue;
			}
			double T0 = (Low - Origin[Axis]) / Direction[Axis];
			double T1 = (High - Origin[Axis]) / Direction[Axis];
			if (T0 > T1)
			{
				Swap(T0, T1);
			}
			Enter = FMath::Max(Enter, T0);
			Exit = FMath::Min(Exit, T1);
			if (Enter > Exit)
			{
				return 2.0;
			}
		}
		return Enter;
	}

	void AddShape(FPhysicsBody& Body, FPhysicsShape&& Shape, std::unique_ptr<btCollisionShape> Collision)
	{
		// Bullet's boxes include its collision margin, so they hold the exact shape.
		Collision->getAabb(Shape.Local, Shape.BoundsMin, Shape.BoundsMax);
		Collision->setUserIndex(Body.Shapes.Num());
		Body.Compound->addChildShape(Shape.Local, Collision.get());
		Body.Children.push_back(std::move(Collision));
		Body.Shapes.Add(MoveTemp(Shape));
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

	void BuildShapes(FPhysicsBody& Body, const FKAggregateGeom& Geom, const FTransform& Transform)
	{
		const FVector Scale = Transform.GetScale3D();
		const FVector Abs = AbsScale(Transform);
		int32 ElementIndex = 0;
		for (const FKSphereElem& Sphere : Geom.SphereElems)
		{
			const int32 Index = ElementIndex++;
			const double Radius = double(Sphere.Radius) * Abs.GetMin() * Metres;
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
			const FVector Half = FVector(double(Box.X), double(Box.Y), double(Box.Z)) * Abs * (0.5 * Metres);
			if (Box.GetCollisionEnabled() == ECollisionEnabled::NoCollision || !(Half.GetMin() > 0.0))
			{
				continue;
			}
			FPhysicsShape Shape = MakeShape(FPhysicsShape::EKind::Box, Index, Box);
			Shape.Local = ElementFrame(Box.Center, Box.Rotation.Quaternion(), Scale);
			Shape.Extent = ToBullet(Half, 1.0);
			AddShape(Body, MoveTemp(Shape), std::make_unique<btBoxShape>(Shape.Extent));
		}
		for (const FKSphylElem& Capsule : Geom.SphylElems)
		{
			const int32 Index = ElementIndex++;
			const double Radius = double(Capsule.Radius) * FMath::Min(Abs.X, Abs.Y) * Metres;
			const double HalfSegment = 0.5 * double(Capsule.Length) * Abs.Z * Metres;
			if (Capsule.GetCollisionEnabled() == ECollisionEnabled::NoCollision || !(Radius > 0.0) || !(HalfSegment >= 0.0))
			{
				continue;
			}
			FPhysicsShape Shape = MakeShape(FPhysicsShape::EKind::Capsule, Index, Capsule);
			Shape.Local = ElementFrame(Capsule.Center, Capsule.Rotation.Quaternion(), Scale);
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
				if (UE::PhysicsPrivate::FacePlane(Loop, Inside, Normal, Offset))
				{
					Shape.Planes.push_back(btVector4(btScalar(Normal.X), btScalar(Normal.Y), btScalar(Normal.Z), btScalar(Offset)));
				}
			}
			if (Shape.Planes.size() < 4)
			{
				continue;
			}
			auto Hull = std::make_unique<btConvexHullShape>();
			for (const btVector3& Vertex : Shape.Vertices)
			{
				Hull->addPoint(Vertex, false);
			}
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
	TermBody();
	BodySetup = Setup;
	OwnerComponent = PrimComp;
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
	Body->WorldTransform = btTransform(ToBullet(Transform.GetRotation()), ToBullet(Transform.GetLocation()));
	Body->Object.setWorldTransform(Body->WorldTransform);
	Body->Object.setCollisionShape(Body->Compound.get());
	Body->Object.setCollisionFlags(Body->Object.getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
	Body->Object.setUserPointer(Body.Get());
	Body->Scene = InScene;
	InScene->GetImpl().AddBody(Body.Get());
	ActorHandle = Body.Release();
}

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

bool FBodyInstance::LineTrace(FHitResult& OutHit, const FVector& Start, const FVector& End, bool bTraceComplex) const
{
	OutHit = FHitResult(Start, End);
	const bool bFinite = FMath::IsFinite(Start.X) && FMath::IsFinite(Start.Y) && FMath::IsFinite(Start.Z) && FMath::IsFinite(End.X) && FMath::IsFinite(End.Y)
		&& FMath::IsFinite(End.Z);
	if (!bFinite || ActorHandle == nullptr || BodySetup == nullptr || !CollisionEnabledHasQuery(CollisionEnabled))
	{
		return false;
	}
	const ECollisionTraceFlag TraceFlag = BodySetup->GetCollisionTraceFlag();
	if (bTraceComplex && TraceFlag != CTF_UseSimpleAsComplex)
	{
		return false;
	}
	const FVector StartMetres = Start * Metres;
	const FVector DeltaMetres = (End - Start) * Metres;
	const FLocalRay BodyRay = IntoFrame(ActorHandle->WorldTransform, StartMetres, DeltaMetres);

	bool bHit = false;
	FShapeHit Best;
	int32 BestShape = INDEX_NONE;
	for (int32 Index = 0; Index < ActorHandle->Shapes.Num(); ++Index)
	{
		const FPhysicsShape& Shape = ActorHandle->Shapes[Index];
		if (!Shape.bQuery)
		{
			continue;
		}
		const double BoundsEntry = RayBoundsEntry(BodyRay.Origin, BodyRay.Direction, Shape.BoundsMin, Shape.BoundsMax);
		if (BoundsEntry > 1.0 || (bHit && BoundsEntry >= Best.Time))
		{
			continue;
		}
		FShapeHit Hit;
		bool bShapeHit = false;
		switch (Shape.Kind)
		{
		case FPhysicsShape::EKind::Sphere:
			bShapeHit = RaySphere(BodyRay.Origin, BodyRay.Direction, ToVector(Shape.Local.getOrigin()), double(Shape.Extent.x()), Hit);
			break;
		case FPhysicsShape::EKind::Box:
		case FPhysicsShape::EKind::Capsule:
		{
			const FLocalRay Local = IntoFrame(Shape.Local, BodyRay.Origin, BodyRay.Direction);
			bShapeHit = Shape.Kind == FPhysicsShape::EKind::Box ? RayBox(Local, Shape.Extent, Hit)
																: RayCapsule(Local, double(Shape.Extent.x()), double(Shape.Extent.z()), Hit);
			if (bShapeHit)
			{
				Hit.Normal = OutOfFrame(Shape.Local, Hit.Normal);
			}
			break;
		}
		case FPhysicsShape::EKind::Convex:
			bShapeHit = RayConvex(BodyRay.Origin, BodyRay.Direction, Shape.Planes, Hit);
			break;
		}
		// The nearest entry wins; on a tie the shape built first.
		if (bShapeHit && (!bHit || Hit.Time < Best.Time))
		{
			bHit = true;
			Best = Hit;
			BestShape = Index;
		}
	}
	if (!bHit)
	{
		return false;
	}
	const FVector Delta = End - Start;
	OutHit.bBlockingHit = true;
	OutHit.bStartPenetrating = Best.bInside;
	OutHit.Time = float(Best.Time);
	OutHit.Distance = float(Best.Time * Delta.Size());
	OutHit.Location = Start + Delta * Best.Time;
	OutHit.ImpactPoint = OutHit.Location;
	const FVector Normal = Best.bInside ? -Delta.GetSafeNormal() : OutOfFrame(ActorHandle->WorldTransform, Best.Normal).GetSafeNormal();
	OutHit.Normal = Normal;
	OutHit.ImpactNormal = Normal;
	OutHit.ElementIndex = ActorHandle->Shapes[BestShape].ElementIndex;
	OutHit.Component = OwnerComponent;
	return true;
}
