/*
 * Rays and swept spheres are tested against single shapes here. RayShape and SweepSphereShape pick
 * a solver by shape kind, move the ray into the shape's own frame where it has one, and bring the
 * results back to the body frame. Direction is the whole displacement, not a unit vector, so hit
 * times run from 0 at the start to 1 at the end. A start inside a shape is reported as time 0 with
 * a zero normal and bInside set.
 */
#include "Physics/ShapeQueries.h"

// Traces and sphere sweeps solve each shape exactly in double precision from the body's
// single-precision values. A sphere swept against a polytope meets it first where its centre
// enters the polytope grown by the radius: the union of the polytope, one prism per face
// (the face lifted by the radius along its normal) and one capsule per edge. The contact
// point is then the point of the polytope nearest to the centre.

namespace UE::PhysicsPrivate
{
	// Projecting on the basis columns multiplies by the transpose, which is the inverse only for a
	// pure rotation, so Frame must carry no scale. Direction is rotated but neither shifted nor
	// renormalised, which keeps hit times the same in both frames.
	FLocalRay IntoFrame(const btTransform& Frame, const FVector& Origin, const FVector& Direction)
	{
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

	// Points need the frame's translation as well; normals and other directions must go through
	// OutOfFrame alone.
	FVector PointOutOfFrame(const btTransform& Frame, const FVector& LocalPoint)
	{
		return OutOfFrame(Frame, LocalPoint) + ToVector(Frame.getOrigin());
	}

	// Solves A*T*T + 2*B*T + C = 0 for the smaller root. From (-5,0,0) along (10,0,0) to a unit
	// sphere at the origin, C is 24, A is 100 and B is -50, so the discriminant is 100 and T is
	// (50 - 10) / 100 = 0.4, the point x = -1.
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
		// The start is known to be outside by now, so a ray that stands still or does not approach
		// the centre cannot hit. This also keeps A from being zero in the division.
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

	// Clips the ray against the three pairs of parallel faces; it is in the box between the latest
	// entry and the earliest exit. With half extent 1, origin x = -5 and direction x = 10, the X
	// pair gives 0.4 to 0.6, entered through the -X face.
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
			// A ray parallel to this pair of faces would divide by zero. It either misses outright
			// or is not limited by this axis.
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
			// The lower face is met first unless the ray runs towards negative values, in which
			// case the times are swapped and the normal points the other way.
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
		// Entry lies behind the start but exit does not, so the start is inside. EnterAxis stays
		// unset when Direction is zero and the origin is within all three pairs. A start exactly
		// on the entered face has Enter equal to 0 and still gets that face's normal.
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

	namespace
	{
		/** Entry into the capsule around the segment A-B; the side first, then the end spheres. */
		bool RaySegmentCapsule(const FVector& Origin, const FVector& Direction, const FVector& A, const FVector& B, double Radius, FShapeHit& Out)
		{
			const FVector Axis = B - A;
			const double AxisLengthSquared = Axis | Axis;
			const auto ClosestOnSegment = [&](const FVector& P)
			{
				// A segment of zero length has no direction to project on, so A stands for the
				// whole segment and the capsule becomes a sphere.
				const double S = AxisLengthSquared > 0.0 ? FMath::Clamp(((P - A) | Axis) / AxisLengthSquared, 0.0, 1.0) : 0.0;
				return A + Axis * S;
			};
			// This covers the whole capsule, ends included, so the tests below can assume a start
			// outside.
			if ((Origin - ClosestOnSegment(Origin)).SizeSquared() <= Radius * Radius)
			{
				Out = FShapeHit{0.0, FVector(0.0, 0.0, 0.0), true};
				return true;
			}
			bool bHit = false;
			FShapeHit Best;
			Best.Time = UE_DOUBLE_BIG_NUMBER;
			if (AxisLengthSquared > 0.0)
			{
				// The side: distance to the axis line equals the radius, between the end planes.
				const FVector M = Origin - A;
				// Removing the part along the axis reduces the side to a circle test in the plane
				// across it.
				const FVector DPerp = Direction - Axis * ((Direction | Axis) / AxisLengthSquared);
				const FVector MPerp = M - Axis * ((M | Axis) / AxisLengthSquared);
				const double QA = DPerp | DPerp;
				const double QB = MPerp | DPerp;
				const double QC = (MPerp | MPerp) - Radius * Radius;
				const double Discriminant = QB * QB - QA * QC;
				// QA is zero when the ray runs parallel to the axis; only the end spheres can be
				// hit then.
				if (QA > 0.0 && Discriminant >= 0.0)
				{
					const double T = (-QB - FMath::Sqrt(Discriminant)) / QA;
					const FVector P = Origin + Direction * T;
					const double S = ((P - A) | Axis) / AxisLengthSquared;
					// The quadratic describes an endless cylinder. S outside 0 to 1 means the
					// point lies past an end of the segment, which is left to the spheres below.
					if (T >= 0.0 && T <= 1.0 && S >= 0.0 && S <= 1.0)
					{
						bHit = true;
						Best.Time = T;
						Best.Normal = (P - (A + Axis * S)).GetSafeNormal();
					}
				}
			}
			for (const FVector& End : {A, B})
			{
				FShapeHit Cap;
				if (RaySphere(Origin, Direction, End, Radius, Cap) && Cap.Time < Best.Time)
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

		/** A convex polytope: vertices, outward planes and each plane's vertex loop. */
		struct FPolytopeView
		{
			const std::vector<btVector3>& Vertices;
			const std::vector<btVector4>& Planes;
			const std::vector<std::vector<int32>>& Faces;
		};

		FVector PlaneNormal(const btVector4& Plane)
		{
			return FVector(double(Plane.x()), double(Plane.y()), double(Plane.z()));
		}

		/** The point of the polytope nearest to P (P outside): a face interior, else an edge. */
		FVector ClosestOnPolytope(const FPolytopeView& Poly, const FVector& P)
		{
			FVector Best = P;
			double BestDistance = UE_DOUBLE_BIG_NUMBER;
			for (size_t Face = 0; Face < Poly.Faces.size(); ++Face)
			{
				const std::vector<int32>& Loop = Poly.Faces[Face];
				const FVector Normal = PlaneNormal(Poly.Planes[Face]);
				// Foot of the perpendicular from P on the face's plane. It counts as a candidate
				// only if it falls within the loop.
				const FVector Projected = P - Normal * ((Normal | P) - double(Poly.Planes[Face].w()));
				bool bOutsideSomeEdge = false;
				bool bInsideSomeEdge = false;
				for (size_t Corner = 0; Corner < Loop.size(); ++Corner)
				{
					const FVector A = ToVector(Poly.Vertices[Loop[Corner]]);
					const FVector B = ToVector(Poly.Vertices[Loop[(Corner + 1) % Loop.size()]]);
					const FVector Axis = B - A;
					const double LengthSquared = Axis | Axis;
					const double S = LengthSquared > 0.0 ? FMath::Clamp(((P - A) | Axis) / LengthSquared, 0.0, 1.0) : 0.0;
					const FVector OnEdge = A + Axis * S;
					const double EdgeDistance = (P - OnEdge).SizeSquared();
					// Distances are compared squared throughout, which keeps their order and saves
					// the roots.
					if (EdgeDistance < BestDistance)
					{
						BestDistance = EdgeDistance;
						Best = OnEdge;
					}
					// Inside the loop: on one side of every edge, whichever way round the loop runs.
					const double Side = (Axis ^ Normal) | (Projected - A);
					bOutsideSomeEdge |= Side > 0.0;
					bInsideSomeEdge |= Side < 0.0;
				}
				// Signs on both sides mean the foot is outside the loop. A foot exactly on an edge
				// gives zero, which sets neither flag, so it still counts as inside.
				if (Loop.size() >= 3 && !(bOutsideSomeEdge && bInsideSomeEdge))
				{
					const double FaceDistance = (P - Projected).SizeSquared();
					if (FaceDistance < BestDistance)
					{
						BestDistance = FaceDistance;
						Best = Projected;
					}
				}
			}
			return Best;
		}

		/** Side plane of a face's edge A-B, facing away from the face's centre. */
		btVector4 EdgeSidePlane(const FVector& A, const FVector& B, const FVector& Normal, const FVector& FaceCentre)
		{
			FVector Side = ((B - A) ^ Normal).GetSafeNormal();
			// The cross product's direction depends on which way round the loop runs; comparing
			// with the face centre makes the plane face outwards for either winding.
			if ((Side | (FaceCentre - A)) > 0.0)
			{
				Side = -Side;
			}
			return btVector4(btScalar(Side.X), btScalar(Side.Y), btScalar(Side.Z), btScalar(Side | A));
		}

		// Takes the earliest entry of the centre's path into any piece of the grown polytope, then
		// works out contact and normal from the original one. Planes and Faces must run in
		// parallel, since both are read with the same face index.
		bool SweepPolytope(const FPolytopeView& Poly, const FVector& Origin, const FVector& Direction, double Radius, FShapeHit& Out)
		{
			bool bHit = false;
			FShapeHit Best;
			Best.Time = UE_DOUBLE_BIG_NUMBER;
			// Returns true only for a start inside a piece, which ends the search because no hit
			// can be earlier than time 0. Other hits just compete for the smallest time.
			const auto Consider = [&](const FShapeHit& Hit)
			{
				if (Hit.bInside)
				{
					Best = Hit;
					bHit = true;
					return true;
				}
				if (Hit.Time < Best.Time)
				{
					Best = Hit;
					bHit = true;
				}
				return false;
			};

			FShapeHit Hit;
			if (RayConvex(Origin, Direction, Poly.Planes, Hit) && Consider(Hit))
			{
				Out = Best;
				return true;
			}
			std::vector<btVector4> Prism;
			for (size_t Face = 0; Face < Poly.Faces.size(); ++Face)
			{
				const std::vector<int32>& Loop = Poly.Faces[Face];
				const btVector4& Plane = Poly.Planes[Face];
				const FVector Normal = PlaneNormal(Plane);
				FVector Centre(0.0, 0.0, 0.0);
				for (const int32 Index : Loop)
				{
					Centre += ToVector(Poly.Vertices[Index]);
				}
				// The maximum with 1 avoids dividing by zero for an empty loop.
				Centre /= double(FMath::Max<size_t>(Loop.size(), 1));
				Prism.clear();
				// The first two planes bound the prism between the face and its lifted copy. For a
				// face at x = 1 and a radius of 0.5 they read x <= 1.5 and -x <= -1, leaving 1 to
				// 1.5; the edge planes added below close the sides.
				Prism.push_back(btVector4(Plane.x(), Plane.y(), Plane.z(), btScalar(double(Plane.w()) + Radius)));
				Prism.push_back(btVector4(-Plane.x(), -Plane.y(), -Plane.z(), -Plane.w()));
				for (size_t Corner = 0; Corner < Loop.size(); ++Corner)
				{
					const FVector A = ToVector(Poly.Vertices[Loop[Corner]]);
					const FVector B = ToVector(Poly.Vertices[Loop[(Corner + 1) % Loop.size()]]);
					Prism.push_back(EdgeSidePlane(A, B, Normal, Centre));
					if (RaySegmentCapsule(Origin, Direction, A, B, Radius, Hit) && Consider(Hit))
					{
						Out = Best;
						return true;
					}
				}
				if (RayConvex(Origin, Direction, Prism, Hit) && Consider(Hit))
				{
					Out = Best;
					return true;
				}
			}
			if (!bHit || Best.Time > 1.0)
			{
				return false;
			}
			// The pieces overlap, so the normal of the one that was hit may belong to an inner
			// boundary. The direction from the nearest point to the sphere's centre replaces it.
			const FVector Centre = Origin + Direction * Best.Time;
			Best.Contact = ClosestOnPolytope(Poly, Centre);
			const FVector Normal = (Centre - Best.Contact).GetSafeNormal();
			// With a radius of zero the centre can coincide with the contact and give no
			// direction; the normal of the piece that was hit is kept then.
			if (!Normal.IsZero())
			{
				Best.Normal = Normal;
			}
			Out = Best;
			return true;
		}

		/** Vertices, planes and loops of an axis-aligned box about the origin. */
		struct FBoxPolytope
		{
			explicit FBoxPolytope(const btVector3& Half)
			{
				for (int32 I = 0; I < 8; ++I)
				{
					// Bits 0, 1 and 2 of the index choose the positive side in X, Y and Z. Corner
					// 5 is binary 101, so it lies at +X, -Y, +Z.
					Vertices.push_back(btVector3(I & 1 ? Half.x() : -Half.x(), I & 2 ? Half.y() : -Half.y(), I & 4 ? Half.z() : -Half.z()));
				}
				// Faces -X, +X, -Y, +Y, -Z, +Z, each loop by corner bits.
				Faces = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
				// Planes must come out in the order of Faces, the negative side of each axis
				// before the positive.
				for (int32 Axis = 0; Axis < 3; ++Axis)
				{
					for (const btScalar Sign : {btScalar(-1), btScalar(1)})
					{
						// The offset is the half extent for both signs, because the planes read x
						// <= h and -x <= h.
						btVector4 Plane(0, 0, 0, Half[Axis]);
						Plane[Axis] = Sign;
						Planes.push_back(Plane);
					}
				}
			}
			std::vector<btVector3> Vertices;
			std::vector<btVector4> Planes;
			std::vector<std::vector<int32>> Faces;
		};
	}

	// The capsule is centred on its frame's origin and its segment runs along Z. HalfSegment
	// leaves out the round ends.
	bool RayCapsule(const FLocalRay& Ray, double Radius, double HalfSegment, FShapeHit& Out)
	{
		return RaySegmentCapsule(Ray.Origin, Ray.Direction, FVector(0.0, 0.0, -HalfSegment), FVector(0.0, 0.0, HalfSegment), Radius, Out);
	}

	// Narrows the range 0 to 1 plane by plane: planes the ray heads into raise Enter, planes it
	// leaves through lower Exit, and the hull is missed once the two cross. Needs outward normals,
	// with points inside where Normal | P is at most the offset.
	bool RayConvex(const FVector& Origin, const FVector& Direction, const std::vector<btVector4>& Planes, FShapeHit& Out)
	{
		double Enter = 0.0;
		double Exit = 1.0;
		int32 EnterPlane = -1;
		for (int32 I = 0; I < int32(Planes.size()); ++I)
		{
			const FVector Normal = PlaneNormal(Planes[I]);
			const double Distance = (Normal | Origin) - double(Planes[I].w());
			const double Rate = Normal | Direction;
			if (Rate == 0.0)
			{
				// The ray runs along this plane, so being outside it at the start means being
				// outside for the whole length.
				if (Distance > 0.0)
				{
					return false;
				}
				continue;
			}
			const double T = -Distance / Rate;
			if (Rate < 0.0)
			{
				// Enter starts at 0 and the comparison is strict, so a start exactly on a plane
				// does not count as entering through it. Unlike RayBox, a start on the surface
				// heading inwards is therefore reported as inside.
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
				if ((PlaneNormal(Plane) | Origin) - double(Plane.w()) > 0.0)
				{
					return false;
				}
			}
			Out = FShapeHit{0.0, FVector(0.0, 0.0, 0.0), true};
			return true;
		}
		Out.Time = Enter;
		Out.Normal = PlaneNormal(Planes[EnterPlane]);
		Out.bInside = false;
		return true;
	}

	// Gives the time the ray enters the bounds, 0 if it starts within them, and 2.0 for a miss.
	// Since real times end at 1, a miss also sorts after every hit.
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

	bool RayShape(const FPhysicsShape& Shape, const FLocalRay& BodyRay, FShapeHit& Out)
	{
		switch (Shape.Kind)
		{
		case FPhysicsShape::EKind::Sphere:
			// A sphere looks the same under any rotation, so only its centre is used and no change
			// of frame is needed.
			return RaySphere(BodyRay.Origin, BodyRay.Direction, ToVector(Shape.Local.getOrigin()), double(Shape.Extent.x()), Out);
		case FPhysicsShape::EKind::Box:
		case FPhysicsShape::EKind::Capsule:
		{
			const FLocalRay Local = IntoFrame(Shape.Local, BodyRay.Origin, BodyRay.Direction);
			const bool bHit = Shape.Kind == FPhysicsShape::EKind::Box ? RayBox(Local, Shape.Extent, Out)
																	  : RayCapsule(Local, double(Shape.Extent.x()), double(Shape.Extent.z()), Out);
			if (bHit)
			{
				// Only the normal needs turning back, since times do not depend on the frame. The
				// zero normal of an inside start stays zero.
				Out.Normal = OutOfFrame(Shape.Local, Out.Normal);
			}
			return bHit;
		}
		case FPhysicsShape::EKind::Convex:
			// Convex planes are stored in the body frame already, so the ray is used as it is.
			return RayConvex(BodyRay.Origin, BodyRay.Direction, Shape.Planes, Out);
		}
		return false;
	}

	bool SweepSphereShape(const FPhysicsShape& Shape, const FLocalRay& BodyRay, double Radius, FShapeHit& Out)
	{
		switch (Shape.Kind)
		{
		case FPhysicsShape::EKind::Sphere:
		{
			const FVector Centre = ToVector(Shape.Local.getOrigin());
			const double ShapeRadius = double(Shape.Extent.x());
			// Sweeping a sphere against a sphere is a ray against one with the radii added. For a
			// shape of radius 1 and a swept radius of 0.5 the centre stops 1.5 away, and the
			// contact lies at 1 along the normal.
			if (!RaySphere(BodyRay.Origin, BodyRay.Direction, Centre, ShapeRadius + Radius, Out))
			{
				return false;
			}
			Out.Contact = Centre + Out.Normal * ShapeRadius;
			return true;
		}
		case FPhysicsShape::EKind::Capsule:
		{
			const FLocalRay Local = IntoFrame(Shape.Local, BodyRay.Origin, BodyRay.Direction);
			if (!RayCapsule(Local, double(Shape.Extent.x()) + Radius, double(Shape.Extent.z()), Out))
			{
				return false;
			}
			// Must come before the normal is rotated: the centre at the hit and the step back by
			// Radius are both in the capsule's frame.
			Out.Contact = PointOutOfFrame(Shape.Local, Local.Origin + Local.Direction * Out.Time - Out.Normal * Radius);
			Out.Normal = OutOfFrame(Shape.Local, Out.Normal);
			return true;
		}
		case FPhysicsShape::EKind::Box:
		{
			const FLocalRay Local = IntoFrame(Shape.Local, BodyRay.Origin, BodyRay.Direction);
			const FBoxPolytope Box(Shape.Extent);
			if (!SweepPolytope(FPolytopeView{Box.Vertices, Box.Planes, Box.Faces}, Local.Origin, Local.Direction, Radius, Out))
			{
				return false;
			}
			Out.Contact = PointOutOfFrame(Shape.Local, Out.Contact);
			Out.Normal = OutOfFrame(Shape.Local, Out.Normal);
			return true;
		}
		case FPhysicsShape::EKind::Convex:
			return SweepPolytope(FPolytopeView{Shape.Vertices, Shape.Planes, Shape.Faces}, BodyRay.Origin, BodyRay.Direction, Radius, Out);
		}
		return false;
	}
}
