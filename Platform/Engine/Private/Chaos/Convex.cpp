/*
 * Builds a convex solid from a point cloud with Bullet's hull computer. The hull's corners, face
 * planes, face loops, bounds and volume are filled in together, and a failed build leaves the
 * object in its default state.
 */
#include "Chaos/Convex.h"

#include "Physics/PhysicsBody.h"

#include <LinearMath/btConvexHullComputer.h>

namespace Chaos
{
	bool FConvex::Build(const TArray<FVector>& Points)
	{
		*this = FConvex();
		TArray<double> Coordinates;
		for (const FVector& Point : Points)
		{
			// Points with a NaN or infinite coordinate are dropped before the hull is computed.
			if (FMath::IsFinite(Point.X) && FMath::IsFinite(Point.Y) && FMath::IsFinite(Point.Z))
			{
				Coordinates.Add(Point.X);
				Coordinates.Add(Point.Y);
				Coordinates.Add(Point.Z);
			}
		}
		// Twelve coordinates are four points, the fewest that can enclose a volume.
		if (Coordinates.Num() < 12)
		{
			return false;
		}

		btConvexHullComputer Hull;
		Hull.compute(Coordinates.GetData(), int(3 * sizeof(double)), Coordinates.Num() / 3, 0.0f, 0.0f);
		// A flat set comes back as a two-sided polygon.
		if (Hull.vertices.size() < 4 || Hull.faces.size() < 4)
		{
			return false;
		}

		TArray<FVector> Corners;
		FVector Inside(0.0, 0.0, 0.0);
		for (int I = 0; I < Hull.vertices.size(); ++I)
		{
			const btVector3& V = Hull.vertices[I];
			Vertices.Add(FVector3f(V.x(), V.y(), V.z()));
			Corners.Add(FVector(double(V.x()), double(V.y()), double(V.z())));
			Inside += Corners.Last();
			Bounds += Corners.Last();
		}
		Inside /= double(Corners.Num());

		double SixVolume = 0.0;
		for (int F = 0; F < Hull.faces.size(); ++F)
		{
			// Walks the face's edges back to the start; the count in the loop condition ends the
			// walk even if it never closes.
			TArray<int32> Loop;
			TArray<FVector> LoopPoints;
			const btConvexHullComputer::Edge* Start = &Hull.edges[Hull.faces[F]];
			const btConvexHullComputer::Edge* Edge = Start;
			do
			{
				Loop.Add(Edge->getTargetVertex());
				LoopPoints.Add(Corners[Edge->getTargetVertex()]);
				Edge = Edge->getNextEdgeOfFace();
			} while (Edge != Start && Loop.Num() <= Corners.Num());

			FVector Normal;
			double Offset = 0.0;
			if (!UE::PhysicsPrivate::FacePlane(LoopPoints, Inside, Normal, Offset))
			{
				// A skipped face adds neither plane nor loop, so Planes and FaceLoops keep
				// matching indices.
				continue;
			}
			for (int32 I = 1; I + 1 < LoopPoints.Num(); ++I)
			{
				// Each fan triangle forms a tetrahedron with the inner point, and the triple
				// product is six times its volume.
				SixVolume += FMath::Abs((LoopPoints[0] - Inside) | ((LoopPoints[I] - Inside) ^ (LoopPoints[I + 1] - Inside)));
			}
			FConvexPlane Plane;
			Plane.Normal = FVector3f(float(Normal.X), float(Normal.Y), float(Normal.Z));
			Plane.W = float(Offset);
			Planes.Add(Plane);
			FaceLoops.Add(MoveTemp(Loop));
		}

		const double Extent = Bounds.GetSize().GetMax();
		Volume = float(SixVolume / 6.0);
		// The volume limit grows with the cube of the size, so it judges flatness rather than
		// scale. The negated test also rejects NaN.
		if (Planes.Num() < 4 || !(SixVolume / 6.0 > 1e-9 * Extent * Extent * Extent))
		{
			*this = FConvex();
			return false;
		}
		return true;
	}
}
