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

	FTrees::FTrees(const FZMMeshData& Mesh) : Indices(FlatIndices(Mesh)), Adapter(&Mesh.Vertices, &Indices)
	{
		AABB = MakeUnique<FTree>(&Adapter);
	}

	void FTrees::BuildWinding()
	{
		WindingTree = MakeUnique<FWindingTree>(AABB.Get());
	}
}
