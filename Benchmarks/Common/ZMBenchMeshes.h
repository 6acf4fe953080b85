#pragma once

// Sample meshes for the benchmarks that work on FZMMeshData.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

#include <fstream>
#include <string>

namespace ZMBenchMeshes
{
	/** Reads a triangle-only OFF file (header "OFF V F E" on one line) into OutMesh. */
	inline bool ReadOff(const std::string& Path, FZMMeshData& OutMesh)
	{
		std::ifstream File(Path);
		std::string Header;
		int32 NumVertices = 0;
		int32 NumFaces = 0;
		int32 NumEdges = 0;
		if (!(File >> Header >> NumVertices >> NumFaces >> NumEdges) || Header != "OFF")
		{
			return false;
		}
		for (int32 Index = 0; Index < NumVertices; ++Index)
		{
			double X = 0.0, Y = 0.0, Z = 0.0;
			File >> X >> Y >> Z;
			OutMesh.Vertices.Add(FVector(X, Y, Z));
		}
		for (int32 Index = 0; Index < NumFaces; ++Index)
		{
			int32 Corners = 0, A = 0, B = 0, C = 0;
			File >> Corners >> A >> B >> C;
			OutMesh.Triangles.Add(FIntVector(A, B, C));
		}
		return bool(File);
	}
}
