#pragma once

// Sample meshes for the benchmarks that work on FZMMeshData.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

#include <fstream>
#include <sstream>
#include <string>

namespace ZMBenchMeshes
{
	/** Reads the next line that holds data, skipping blank lines and # comments. */
	inline bool NextDataLine(std::istream& File, std::string& Line)
	{
		while (std::getline(File, Line))
		{
			const size_t First = Line.find_first_not_of(" \t\r");
			if (First != std::string::npos && Line[First] != '#')
			{
				return true;
			}
		}
		return false;
	}

	/**
	 * Reads an OFF file (also COFF and the like: anything after a vertex's three coordinates
	 * or a face's indices is ignored) into OutMesh; polygons become triangle fans.
	 */
	inline bool ReadOff(const std::string& Path, FZMMeshData& OutMesh)
	{
		std::ifstream File(Path);
		std::string Header;
		if (!(File >> Header) || Header.size() < 3 || Header.compare(Header.size() - 3, 3, "OFF") != 0)
		{
			return false;
		}
		int32 NumVertices = 0;
		int32 NumFaces = 0;
		int32 NumEdges = 0;
		if (!(File >> NumVertices >> NumFaces >> NumEdges))
		{
			return false;
		}
		std::string Line;
		std::getline(File, Line);
		for (int32 Index = 0; Index < NumVertices && NextDataLine(File, Line); ++Index)
		{
			std::istringstream Words(Line);
			double X = 0.0, Y = 0.0, Z = 0.0;
			Words >> X >> Y >> Z;
			OutMesh.Vertices.Add(FVector(X, Y, Z));
		}
		for (int32 Index = 0; Index < NumFaces && NextDataLine(File, Line); ++Index)
		{
			std::istringstream Words(Line);
			int32 Corners = 0, First = 0, Previous = 0, Next = 0;
			Words >> Corners >> First >> Previous;
			for (int32 Corner = 2; Corner < Corners && (Words >> Next); ++Corner)
			{
				OutMesh.Triangles.Add(FIntVector(First, Previous, Next));
				Previous = Next;
			}
		}
		return OutMesh.Vertices.Num() == NumVertices && !File.bad();
	}
}
