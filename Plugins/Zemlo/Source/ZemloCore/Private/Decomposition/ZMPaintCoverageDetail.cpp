/*
 * Tests whether painted triangles lie within a tolerance of convex elements, and grows a single
 * element over triangles that do not. FElements takes its queries and boxes once, in its
 * constructor, so after a shape changes a new one is needed. Covers tests a triangle's corners and
 * centroid, then, with a Split length, the parts between them. Absorb refits a hull around old and
 * new points, and commits it only after StaysOnMesh and the clearance accept it. StaysOnMesh asks
 * for winding numbers, so BuildWinding must have run on the source trees.
 */
#include "Decomposition/ZMPaintCoverageDetail.h"

#include "Decomposition/ZMDecomposition.h"
#include "Fitting/ZMFit.h"
#include "QA/ZMNavigationClearance.h"
#include "QA/ZMQuality.h"

namespace ZMPaintCoverageDetail
{
	FElements::FElements(const TArray<FZMShape>& Shapes, double Tolerance, double InSplit) : CoverTolerance(Tolerance), Split(InSplit)
	{
		Queries.SetNum(Shapes.Num());
		Reach.Init(FBox(ForceInit), Shapes.Num());
		FString Scratch;
		for (int32 I = 0; I < Shapes.Num(); ++I)
		{
			Queries[I].Build(Shapes[I], Scratch);
			// A point outside the element's box grown by the tolerance (and a hair for rounding) is
			// farther than the tolerance from it: the box answers most tests without the exact distance.
			const FBox Bounds = Queries[I].GetBounds();
			if (Bounds.IsValid)
			{
				// The hair scales with box size and coordinates because rounding error does: a box
				// from 0 to 100 on each axis adds 1e-9 * 201, about 2e-7, to the tolerance.
				Reach[I] = Bounds.ExpandBy(Tolerance + 1e-9 * (1.0 + (Bounds.Max - Bounds.Min).GetMax() + Bounds.Max.GetAbs().GetMax() + Bounds.Min.GetAbs().GetMax()));
			}
		}
	}

	bool FElements::Holds(int32 I, const FVector& P) const { return Reach[I].IsInsideOrOn(P) && Queries[I].IsWithin(P, CoverTolerance); }

	bool FElements::Covers(const FZMMeshData& Mesh, const FIntVector& Triangle)
	{
		// The order matters: CoversBetween takes the corners as already covered and tests only new
		// midpoints.
		return CoversCorners(Mesh, Triangle) && (!(Split > 0.0) || CoversBetween(Mesh, Triangle));
	}

	bool FElements::CoversCorners(const FZMMeshData& Mesh, const FIntVector& Triangle)
	{
		const FVector& A = Mesh.Vertices[Triangle.X];
		const FVector& B = Mesh.Vertices[Triangle.Y];
		const FVector& C = Mesh.Vertices[Triangle.Z];
		const FVector Points[4] = {(A + B + C) / 3.0, A, B, C};
		for (const FVector& P : Points)
		{
			if (!CoversPoint(P))
			{
				return false;
			}
		}
		return true;
	}

	bool FElements::CoversPoint(const FVector& P)
	{
		// Trying LastHit first changes only the speed. When it misses, every other element is
		// still tested.
		if (Queries.IsValidIndex(LastHit) && Holds(LastHit, P))
		{
			return true;
		}
		for (int32 I = 0; I < Queries.Num(); ++I)
		{
			if (I != LastHit && Holds(I, P))
			{
				LastHit = I;
				return true;
			}
		}
		return false;
	}

	bool FElements::OneElementCovers(const FVector& A, const FVector& B, const FVector& C)
	{
		// One element has to hold all three points. Corners held by different elements say nothing
		// about the surface between them.
		const auto HoldsAll = [&](int32 I)
		{ return Holds(I, A) && Holds(I, B) && Holds(I, C); };
		if (Queries.IsValidIndex(LastHit) && HoldsAll(LastHit))
		{
			return true;
		}
		for (int32 I = 0; I < Queries.Num(); ++I)
		{
			if (I != LastHit && HoldsAll(I))
			{
				LastHit = I;
				return true;
			}
		}
		return false;
	}

	bool FElements::CoversBetween(const FZMMeshData& Mesh, const FIntVector& Triangle)
	{
		struct FPart
		{
			FVector A, B, C;
		};
		TArray<FPart, TInlineAllocator<32>> Parts;
		Parts.Add({Mesh.Vertices[Triangle.X], Mesh.Vertices[Triangle.Y], Mesh.Vertices[Triangle.Z]});
		const double SplitSquared = Split * Split;
		while (!Parts.IsEmpty())
		{
			const FPart Part = Parts.Pop(EAllowShrinking::No);
			if (OneElementCovers(Part.A, Part.B, Part.C))
			{
				continue;
			}
			// The longest edge runs from P to Q, R opposite it.
			const FVector Corners[3] = {Part.A, Part.B, Part.C};
			const int32 E = LongestEdge(Part.A, Part.B, Part.C);
			const FVector& P = Corners[E];
			const FVector& Q = Corners[(E + 1) % 3];
			const FVector& R = Corners[(E + 2) % 3];
			// This bound ends the halving where no single element holds a part, so Split must be
			// above zero. An edge of 8 with Split 3 is halved to 4, then to 2, and is then let go.
			if (FVector::DistSquared(P, Q) <= SplitSquared)
			{
				continue;
			}
			const FVector M = 0.5 * (P + Q);
			// Every part on the stack has covered corners, so the midpoint is the only new point
			// to test before both halves are pushed.
			if (!CoversPoint(M))
			{
				return false;
			}
			Parts.Add({P, M, R});
			Parts.Add({M, Q, R});
		}
		return true;
	}

	int32 LongestEdge(const FVector& A, const FVector& B, const FVector& C)
	{
		const double AB = FVector::DistSquared(A, B);
		const double BC = FVector::DistSquared(B, C);
		const double CA = FVector::DistSquared(C, A);
		return AB >= BC && AB >= CA ? 0 : (BC >= CA ? 1 : 2);
	}

	bool StaysOnMesh(const FZMShape& Shape, const FZMShapeQuery* Skip, const ZMPaintMesh::FTrees& Source, double Tolerance, double Reach)
	{
		TArray<FVector> Probes;
		FZMQuality::SampleSurface(Shape, 192, Probes, nullptr);
		for (const FVector& V : Shape.Vertices)
		{
			// Shape vertices are local, while the source trees are in mesh space. Surface samples
			// can miss the corners, where a hull reaches out farthest.
			Probes.Add(Shape.Transform.TransformPosition(V));
		}
		for (const FVector& P : Probes)
		{
			// Space the element already filled is excused, so only what the growth adds is judged.
			if (Skip != nullptr && Skip->IsWithin(P, Tolerance))
			{
				continue;
			}
			// The winding number is computed only for probes farther than Reach from the surface.
			if (!Source.IsFartherThan(P, Reach) || Source.IsInside(P))
			{
				continue;
			}
			return false;
		}
		return true;
	}

	void FGrowth::Absorb(TConstArrayView<int32> Triangles)
	{
		if (Triangles.IsEmpty() || Cancel.IsCancelled())
		{
			return;
		}
		// Works on a copy, so a refused fit leaves Points as they were.
		TArray<FVector> Candidate = Points;
		for (const int32 T : Triangles)
		{
			const FIntVector& Tri = Mesh.Triangles[T];
			Candidate.Add(Mesh.Vertices[Tri.X]);
			Candidate.Add(Mesh.Vertices[Tri.Y]);
			Candidate.Add(Mesh.Vertices[Tri.Z]);
		}
		FZMShape Fit;
		FString Scratch;
		const FZMCancelToken& Token = Cancel;
		if (FZMFit::FitPoints(Candidate, EZMHullType::Convex, FitSettings, Fit, Scratch, [&Token]()
				{ return Token.IsCancelled(); }) &&
			StaysOnMesh(Fit, &Query, Source, CoverTolerance, Reach) && (Clearance == nullptr || Clearance->Allows(Fit, Cancel, Scratch)))
		{
			Points = MoveTemp(Candidate);
			Shape = MoveTemp(Fit);
			bAccepted = true;
			return;
		}
		if (Triangles.Num() >= 2)
		{
			// Five triangles split into two and three. The second half starts from whatever Points
			// the first half got accepted, so the order of the triangles can affect the result.
			// After a cancel both calls return at once.
			const int32 Half = Triangles.Num() / 2;
			Absorb(Triangles.Left(Half));
			Absorb(Triangles.RightChop(Half));
		}
	}
}
