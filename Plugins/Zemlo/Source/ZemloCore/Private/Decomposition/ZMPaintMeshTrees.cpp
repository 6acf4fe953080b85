/*
 * Wraps the engine's spatial trees around a mesh and supplies the sampling, area and clean-up
 * steps used with them. FTrees flattens the triangles into its own index list, and the adapter,
 * AABB tree and winding tree are then each built on the one before. Distance queries work straight
 * after construction, but WindingNumber and IsInside need BuildWinding first.
 */
#include "Decomposition/ZMPaintMeshTrees.h"

#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshPreprocessor.h"

namespace ZMPaintMesh
{
	TArray<int32> FlatIndices(const FZMMeshData& Mesh)
	{
		TArray<int32> Indices;
		Indices.SetNumUninitialized(Mesh.Triangles.Num() * 3);
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			Indices[T * 3 + 0] = Mesh.Triangles[T].X;
			Indices[T * 3 + 1] = Mesh.Triangles[T].Y;
			Indices[T * 3 + 2] = Mesh.Triangles[T].Z;
		}
		return Indices;
	}

	TArray<FVector> SampleTriangles(const FZMMeshData& Mesh, TConstArrayView<int32> Triangles, double Spacing)
	{
		TArray<FVector> Points;
		for (const int32 T : Triangles)
		{
			const FVector& A = Mesh.Vertices[Mesh.Triangles[T].X];
			const FVector& B = Mesh.Vertices[Mesh.Triangles[T].Y];
			const FVector& C = Mesh.Vertices[Mesh.Triangles[T].Z];
			const double Longest = FMath::Max((B - A).Size(), FMath::Max((C - B).Size(), (A - C).Size()));
			// A longest side of 10 with Spacing 3 gives 4 steps and so 15 points. A Spacing of
			// zero or less gives one step, which is just the three corners.
			const int32 Steps = Spacing > 0.0 ? FMath::Clamp(int32(FMath::CeilToDouble(Longest / Spacing)), 1, 64) : 1;
			for (int32 I = 0; I <= Steps; ++I)
			{
				// Keeping I + J within Steps holds the points inside the triangle. Corners shared
				// by neighbouring triangles are added once for each.
				for (int32 J = 0; I + J <= Steps; ++J)
				{
					Points.Add(A + (B - A) * (double(I) / Steps) + (C - A) * (double(J) / Steps));
				}
			}
		}
		return Points;
	}

	double TotalArea(const FZMMeshData& Mesh)
	{
		double Area = 0.0;
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			Area += TriangleArea(Mesh.Vertices[Tri.X], Mesh.Vertices[Tri.Y], Mesh.Vertices[Tri.Z]);
		}
		return Area;
	}

	bool CleanPainted(const FZMMeshData& Painted, FZMMeshData& OutCleaned, FString& OutError)
	{
		const FZMMeshPreprocessSettings Settings = ZMDecomposition::MakeCleanupSettings(false, false);
		FZMMeshPreprocessReport Report;
		if (!FZMMeshPreprocessor::Process(Painted, OutCleaned, Report, Settings))
		{
			OutError = Report.Error;
			return false;
		}
		return true;
	}

	// Indices must stay declared before Adapter, since members are initialised in that order and
	// the adapter points to the filled list.
	FTrees::FTrees(const FZMMeshData& Mesh) : Indices(FlatIndices(Mesh)), Adapter(&Mesh.Vertices, &Indices)
	{
		AABB = MakeUnique<FTree>(&Adapter);
	}

	void FTrees::BuildWinding()
	{
		WindingTree = MakeUnique<FWindingTree>(AABB.Get());
	}

	int32 FTrees::FindNearestTriangle(const FVector& P, double& OutDistanceSquared, double MaxDistance) const
	{
		return AABB->FindNearestTriangle(P, OutDistanceSquared, UE::Geometry::FMeshSpatialQueryOptions(MaxDistance));
	}

	bool FTrees::IsFartherThan(const FVector& P, double Limit) const
	{
		double DistanceSquared = 0.0;
		// A negative index means the search capped at Limit found no triangle.
		return FindNearestTriangle(P, DistanceSquared, Limit) < 0;
	}
}
