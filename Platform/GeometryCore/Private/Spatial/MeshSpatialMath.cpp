#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

#include <cmath>

namespace UE::Geometry::MeshSpatial
{
	namespace
	{
		double PointSegmentDistanceSquared(const FVector3d& P, const FVector3d& A, const FVector3d& B)
		{
			const FVector3d AB = B - A;
			const double LengthSqr = AB.SquaredLength();
			double T = 0.0;
			if (LengthSqr > 0.0)
			{
				T = FMath::Clamp(((P - A) | AB) / LengthSqr, 0.0, 1.0);
			}
			return (P - (A + AB * T)).SquaredLength();
		}
	}

	double PointTriangleDistanceSquared(const FVector3d& P, const FVector3d& A, const FVector3d& B, const FVector3d& C)
	{
		const FVector3d AB = B - A;
		const FVector3d AC = C - A;
		const FVector3d Normal = AB ^ AC;
		const double Scale = FMath::Max(AB.SquaredLength(), AC.SquaredLength());
		// A sliver whose area vanishes against its edges has no usable plane.
		if (!(Normal.SquaredLength() > 1e-24 * Scale * Scale) || Scale == 0.0)
		{
			return FMath::Min3(PointSegmentDistanceSquared(P, A, B), PointSegmentDistanceSquared(P, B, C), PointSegmentDistanceSquared(P, C, A));
		}

		// Voronoi regions of the corners and edges, then the face.
		const FVector3d AP = P - A;
		const double D1 = AB | AP;
		const double D2 = AC | AP;
		if (D1 <= 0.0 && D2 <= 0.0)
		{
			return AP.SquaredLength();
		}
		const FVector3d BP = P - B;
		const double D3 = AB | BP;
		const double D4 = AC | BP;
		if (D3 >= 0.0 && D4 <= D3)
		{
			return BP.SquaredLength();
		}
		const double VC = D1 * D4 - D3 * D2;
		if (VC <= 0.0 && D1 >= 0.0 && D3 <= 0.0)
		{
			const double V = D1 / (D1 - D3);
			return (P - (A + AB * V)).SquaredLength();
		}
		const FVector3d CP = P - C;
		const double D5 = AB | CP;
		const double D6 = AC | CP;
		if (D6 >= 0.0 && D5 <= D6)
		{
			return CP.SquaredLength();
		}
		const double VB = D5 * D2 - D1 * D6;
		if (VB <= 0.0 && D2 >= 0.0 && D6 <= 0.0)
		{
			const double W = D2 / (D2 - D6);
			return (P - (A + AC * W)).SquaredLength();
		}
		const double VA = D3 * D6 - D5 * D4;
		if (VA <= 0.0 && (D4 - D3) >= 0.0 && (D5 - D6) >= 0.0)
		{
			const double W = (D4 - D3) / ((D4 - D3) + (D5 - D6));
			return (P - (B + (C - B) * W)).SquaredLength();
		}
		// Inside the face: the distance to the plane is exact and avoids cancellation.
		const double PlaneDist = AP | Normal;
		return PlaneDist * PlaneDist / Normal.SquaredLength();
	}

	double TriangleWindingNumber(const FVector3d& P, const FVector3d& A, const FVector3d& B, const FVector3d& C)
	{
		// Van Oosterom and Strackee: tan(Omega / 2) = a . (b x c) / (|a||b||c| + (a.b)|c| + (b.c)|a| + (c.a)|b|).
		const FVector3d VA = A - P;
		const FVector3d VB = B - P;
		const FVector3d VC = C - P;
		const double LA = VA.Length();
		const double LB = VB.Length();
		const double LC = VC.Length();
		const double Numerator = VA | (VB ^ VC);
		const double Denominator = LA * LB * LC + (VA | VB) * LC + (VB | VC) * LA + (VC | VA) * LB;
		if (Numerator == 0.0 && Denominator <= 0.0)
		{
			// On the triangle's plane: no solid angle (atan2 would give +-pi at the surface).
			return 0.0;
		}
		// The engine's facing is the reverse of (B - A) x (C - A), hence the minus sign.
		return -std::atan2(Numerator, Denominator) / (2.0 * UE_DOUBLE_PI);
	}
}
