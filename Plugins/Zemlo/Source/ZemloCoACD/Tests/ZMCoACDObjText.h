#pragma once

// Reads the vertex and face lines of a Wavefront OBJ text into the flat arrays
// of the C entry; shared by the engine's tests and the fuzzing program.

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace zm_coacd_test
{
struct FObjMesh
{
	std::vector<double> Vertices;
	std::vector<int32_t> Indices;
};

// Faces are taken as triangles of 1-based indices ("f 1 2 3" or "f 1/1 2/2 3/3").
inline FObjMesh ParseObj(std::istream& In)
{
	FObjMesh Mesh;
	std::string Line;
	while (std::getline(In, Line))
	{
		std::istringstream L(Line);
		std::string Tag;
		L >> Tag;
		if (Tag == "v")
		{
			double X = 0.0, Y = 0.0, Z = 0.0;
			L >> X >> Y >> Z;
			Mesh.Vertices.insert(Mesh.Vertices.end(), {X, Y, Z});
		}
		else if (Tag == "f")
		{
			for (int K = 0; K < 3; ++K)
			{
				std::string Word;
				L >> Word;
				Mesh.Indices.push_back(static_cast<int32_t>(std::stol(Word.empty() ? std::string("0") : Word)) - 1);
			}
		}
	}
	return Mesh;
}

inline FObjMesh ParseObj(const std::string& Text)
{
	std::istringstream In(Text);
	return ParseObj(In);
}
}
