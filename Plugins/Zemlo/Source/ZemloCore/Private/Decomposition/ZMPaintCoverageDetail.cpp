#include "Decomposition/ZMPaintCoverageDetail.h"

#include "Decomposition/ZMDecomposition.h"
#include "Fitting/ZMFit.h"
#include "QA/ZMNavigationClearance.h"
#include "QA/ZMQuality.h"

namespace ZMPaintCoverageDetail
{
	FElements::FElements(const TArray<FZMShape>& Shapes, double Tolerance) : CoverTolerance(Tolerance)
	{
		Queries.SetNum(Shapes.Num());
		FString Scratch;
		for (int32 I = 0; I < Shapes.Num(); ++I)
		{
			Queries[I].Build(Shapes[I], Scratch);
		}
	}

	bool FElements::Covers(const FZMMeshData& Mesh, const FIntVector& Triangle)
	{
		const FVector& A = Mesh.Vertices[Triangle.X];
		const FVector& B = Mesh.Vertices[Triangle.Y];
		const FVector& C = Mesh.Vertices[Triangle.Z];
		const FVector Points[4] = {(A + B + C) / 3.0, A, B, C};
		for (const FVector& P : Points)
		{
			if (Queries.IsValidIndex(LastHit) && Queries[LastHit].IsWithin(P, CoverTolerance))
			{
				continue;
			}
			bool bCovered = false;
			for (int32 I = 0; I < Queries.Num(); ++I)
			{
				if (I != LastHit && Queries[I].IsWithin(P, CoverTolerance))
				{
					LastHit = I;
					bCovered = true;
					break;
				}
			}
			if (!bCovered)
			{
				return false;
			}
		}
		return true;
	}

	bool StaysOnMesh(const FZMShape& Shape, const FZMShapeQuery* Skip, const ZMPaintMesh::FTrees& Source, double Tolerance, double Reach)
	{
		TArray<FVector> Probes;
		FZMQuality::SampleSurface(Shape, 192, Probes, nullptr);
		for (const FVector& V : Shape.Vertices)
		{
			Probes.Add(Shape.Transform.TransformPosition(V));
		}
		for (const FVector& P : Probes)
		{
			if (Skip != nullptr && Skip->IsWithin(P, Tolerance))
			{
				continue;
			}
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
			const int32 Half = Triangles.Num() / 2;
			Absorb(Triangles.Left(Half));
			Absorb(Triangles.RightChop(Half));
		}
	}
}
