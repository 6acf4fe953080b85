// Negative-space covering: grid samples inside the surface's convex hull but outside the surface,
// each sized by its distance to the surface, taken largest first.

#include "Spatial/SphereCovering.h"

#include "CompGeom/ConvexHull3.h"
#include "Math/NumericLimits.h"

#include <algorithm>
#include <cmath>

namespace UE::Geometry
{
	bool FSphereCovering::AddNegativeSpace(const TFastWindingTree<FDynamicMesh3>& Spatial, const FNegativeSpaceSampleSettings& Settings, bool bHasFlippedTriangles)
	{
		// With no required points the overload's first loop does nothing, so spheres come from the
		// grid samples alone.
		return AddNegativeSpace(Spatial, Settings, bHasFlippedTriangles, TArrayView<const FVector3d>());
	}

	bool FSphereCovering::AddNegativeSpace(const TFastWindingTree<FDynamicMesh3>& Spatial, const FNegativeSpaceSampleSettings& Settings, bool bHasFlippedTriangles,
		TArrayView<const FVector3d> RequiredPoints)
	{
		const TMeshAABBTree3<FDynamicMesh3>* Tree = Spatial.GetTree();
		// This test comes before any sphere is added, so a missing tree or mesh fails the call
		// even when required points were given.
		if (Tree == nullptr || Tree->GetMesh() == nullptr || Tree->GetNodes().IsEmpty())
		{
			return false;
		}
		const FDynamicMesh3& Mesh = *Tree->GetMesh();
		// Clamped so that a negative margin cannot make spheres larger than their distance to the
		// surface.
		const double Margin = FMath::Max(0.0, Settings.ReduceRadiusMargin);
		auto SurfaceDistance = [Tree](const FVector3d& P)
		{
			double DistSqr = 0.0;
			return Tree->FindNearestTriangle(P, DistSqr) >= 0 ? FMath::Sqrt(DistSqr) : TNumericLimits<double>::Max();
		};
		// Spheres already held are left alone: both the return value and the overlap test below
		// look only from this index on.
		const int32 Start = Num();
		for (const FVector3d& P : RequiredPoints)
		{
			// Required points skip the hull, winding and MinRadius tests, and stay as centres even
			// when the margin brings their radius down to 0.
			AddSphere(P, FMath::Max(0.0, SurfaceDistance(P) - Margin));
		}

		// Only space inside the surface's hull can be covered by a hull of it.
		TArray<FVector3d> Points;
		for (int32 Vid = 0; Vid < Mesh.MaxVertexID(); ++Vid)
		{
			if (Mesh.IsVertex(Vid))
			{
				Points.Add(Mesh.GetVertex(Vid));
			}
		}
		TConvexHull3<double> Hull;
		// A flat or otherwise degenerate vertex set has no 3-D hull, so the result then rests on
		// the required points.
		if (Settings.TargetNumSamples <= 0 || !Hull.Solve(Points))
		{
			return Num() > Start;
		}
		TArray<FVector3d> Normals;
		TArray<double> Offsets;
		for (const FIndex3i& T : Hull.GetTriangles())
		{
			// The (C - A) x (B - A) order matches the hull's facing and makes N point outward,
			// which the sign test in InHull relies on.
			const FVector3d N = Normalized((Points[T.C] - Points[T.A]) ^ (Points[T.B] - Points[T.A]));
			Normals.Add(N);
			Offsets.Add(N | Points[T.A]);
		}
		auto InHull = [&](const FVector3d& P)
		{
			for (int32 I = 0; I < Normals.Num(); ++I)
			{
				if ((P | Normals[I]) - Offsets[I] > 0.0)
				{
					return false;
				}
			}
			return true;
		};

		const FAxisAlignedBox3d Box = Tree->GetBoundingBox();
		// Aims at about 32 grid cells per wanted sphere, within 8 to 32 per axis. For 50 samples,
		// cbrt(1600) is about 11.7, giving 12; for 1 sample, 4 is raised to 8.
		const int32 Cells = FMath::Clamp(int32(std::ceil(std::cbrt(double(Settings.TargetNumSamples) * 32.0))), 8, 32);
		struct FCandidate
		{
			double Radius;
			int32 Index;
			FVector3d Center;
		};
		TArray<FCandidate> Candidates;
		const FVector3d Step = Box.Diagonal() / double(Cells);
		for (int32 Z = 0; Z < Cells; ++Z)
		{
			for (int32 Y = 0; Y < Cells; ++Y)
			{
				for (int32 X = 0; X < Cells; ++X)
				{
					const FVector3d P = Box.Min + FVector3d((X + 0.5) * Step.X, (Y + 0.5) * Step.Y, (Z + 0.5) * Step.Z);
					if (!InHull(P))
					{
						continue;
					}
					const double W = Spatial.FastWindingNumber(P);
					// A winding number near 1 means inside the solid. Flipped triangles negate it,
					// so the inside is then near -1.
					if (bHasFlippedTriangles ? W < -0.5 : W > 0.5)
					{
						continue;
					}
					const double Radius = SurfaceDistance(P) - Margin;
					if (Radius > 0.0 && Radius >= Settings.MinRadius)
					{
						Candidates.Add(FCandidate{Radius, (Z * Cells + Y) * Cells + X, P});
					}
				}
			}
		}
		// The grid index is unique per candidate, so equal radii still have one fixed order and
		// the result is repeatable.
		std::sort(Candidates.GetData(), Candidates.GetData() + Candidates.Num(),
			[](const FCandidate& L, const FCandidate& R)
			{ return L.Radius > R.Radius || (L.Radius == R.Radius && L.Index < R.Index); });
		int32 Placed = 0;
		for (const FCandidate& C : Candidates)
		{
			// Required spheres are not counted against the target.
			if (Placed >= Settings.TargetNumSamples)
			{
				break;
			}
			bool bHeld = false;
			for (int32 S = Start; S < Num() && !bHeld; ++S)
			{
				// Only the centre must lie outside earlier spheres, so placed spheres may still
				// overlap. A sphere of radius 0 holds nothing because the test is strict.
				bHeld = (C.Center - Centers[S]).SquaredLength() < Radii[S] * Radii[S];
			}
			if (!bHeld)
			{
				AddSphere(C.Center, C.Radius);
				++Placed;
			}
		}
		return Num() > Start;
	}
}
