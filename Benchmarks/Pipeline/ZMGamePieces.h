#pragma once

// Pieces a level designer builds every day, at their own game size in cm: closed boxes with
// single-sided cards on or beside them, rooms and containers made of sheets or thin slabs, and
// solids that touch along an edge. Closed parts face outward; sheets face where they are seen from.

#include "ZMTestMeshes.h"

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace ZMGamePieces
{
	using namespace ZMTestMeshes;

	struct FPiece
	{
		std::string Name;
		FZMMeshData Mesh;
	};

	/** The vertex index at P, added when no vertex sits exactly there, so pieces that touch share their corners. */
	class FWelder
	{
	public:
		explicit FWelder(FZMMeshData& InMesh) : Mesh(InMesh) {}

		int32 At(const FVector& P)
		{
			const auto [It, bAdded] = Index.try_emplace(std::make_tuple(P.X, P.Y, P.Z), Mesh.Vertices.Num());
			if (bAdded)
			{
				Mesh.Vertices.Add(P);
			}
			return It->second;
		}

		/** Quad a-b-c-d, counter-clockwise seen from the side it faces. */
		void Quad(const FVector& A, const FVector& B, const FVector& C, const FVector& D) { AddQuad(Mesh, At(A), At(B), At(C), At(D)); }

		void Triangle(const FVector& A, const FVector& B, const FVector& C) { AddTriangle(Mesh, At(A), At(B), At(C)); }

		/** Appends a mesh, sharing every vertex that sits where one already is. */
		void Append(const FZMMeshData& Other)
		{
			for (const FIntVector& T : Other.Triangles)
			{
				Triangle(Other.Vertices[T.X], Other.Vertices[T.Y], Other.Vertices[T.Z]);
			}
		}

	private:
		FZMMeshData& Mesh;
		std::map<std::tuple<double, double, double>, int32> Index;
	};

	/** A closed 1 m box with a separate single-sided 1 m sign standing 50 cm above it. */
	inline FZMMeshData MakeBoxWithSign()
	{
		FZMMeshData Mesh = MakeBox(FVector(0, 0, 0), FVector(100, 100, 100));
		FWelder(Mesh).Quad(FVector(0, 50, 150), FVector(100, 50, 150), FVector(100, 50, 250), FVector(0, 50, 250)); // faces -Y
		return Mesh;
	}

	/** A closed 1 m box with a single-sided 1 m flag standing on one top edge, sharing that edge. */
	inline FZMMeshData MakeBoxWithFlag()
	{
		FZMMeshData Mesh;
		FWelder Weld(Mesh);
		Weld.Append(MakeBox(FVector(0, 0, 0), FVector(100, 100, 100)));
		Weld.Quad(FVector(0, 0, 100), FVector(100, 0, 100), FVector(100, 0, 200), FVector(0, 0, 200)); // faces -Y
		return Mesh;
	}

	/** A closed 1 m box with a fin of three triangles on one vertical edge, reaching 1 m out diagonally. */
	inline FZMMeshData MakeBoxWithFin()
	{
		FZMMeshData Mesh;
		FWelder Weld(Mesh);
		Weld.Append(MakeBox(FVector(0, 0, 0), FVector(100, 100, 100)));
		const FVector Out = FVector(1, 1, 0) / std::sqrt(2.0);
		const FVector Low(100, 100, 0);
		const FVector High(100, 100, 100);
		const FVector MidLow = Low + Out * 50.0;
		const FVector MidHigh = High + Out * 50.0;
		Weld.Triangle(Low, MidHigh, High);
		Weld.Triangle(Low, MidLow, MidHigh);
		Weld.Triangle(MidLow, Low + FVector(0, 0, 50) + Out * 100.0, MidHigh);
		return Mesh;
	}

	/** A 10 m shelter of single-sided sheets facing in: a floor and three 3 m walls sharing its edges; no roof, no front. */
	inline FZMMeshData MakeShelterSheets()
	{
		FZMMeshData Mesh;
		FWelder Weld(Mesh);
		const double S = 1000.0;
		const double H = 300.0;
		Weld.Quad(FVector(0, 0, 0), FVector(S, 0, 0), FVector(S, S, 0), FVector(0, S, 0)); // floor, faces +Z
		Weld.Quad(FVector(0, S, 0), FVector(S, S, 0), FVector(S, S, H), FVector(0, S, H)); // back, faces -Y
		Weld.Quad(FVector(0, 0, 0), FVector(0, S, 0), FVector(0, S, H), FVector(0, 0, H)); // left, faces +X
		Weld.Quad(FVector(S, S, 0), FVector(S, 0, 0), FVector(S, 0, H), FVector(S, S, H)); // right, faces -X
		return Mesh;
	}

	/** Two closed 1 m cubes that share one vertical edge (its two vertices) and nothing else. */
	inline FZMMeshData MakeCubesSharingEdge()
	{
		FZMMeshData Mesh;
		FWelder Weld(Mesh);
		Weld.Append(MakeBox(FVector(0, 0, 0), FVector(100, 100, 100)));
		Weld.Append(MakeBox(FVector(100, 100, 0), FVector(200, 200, 100)));
		return Mesh;
	}

	/** A 120 x 80 cm table of separate closed boxes: a 5 cm top resting on four 70 cm legs. */
	inline FZMMeshData MakeTable()
	{
		FZMMeshData Mesh = MakeBox(FVector(0, 0, 70), FVector(120, 80, 75));
		for (const double X : {0.0, 115.0})
		{
			for (const double Y : {0.0, 75.0})
			{
				AppendMesh(Mesh, MakeBox(FVector(X, Y, 0), FVector(X + 5, Y + 5, 70)));
			}
		}
		return Mesh;
	}

	/** A 60 x 60 x 80 cm open-topped bin of single-sided sheets facing out, sharing their edges. */
	inline FZMMeshData MakeOpenBin()
	{
		FZMMeshData Mesh = MakeBox(FVector(0, 0, 0), FVector(60, 60, 80));
		Mesh.Triangles.RemoveAt(2, 2); // the +Z quad
		return Mesh;
	}

	inline std::vector<FPiece> GamePieces()
	{
		return {
			{"gen-box-sign", MakeBoxWithSign()},
			{"gen-box-flag", MakeBoxWithFlag()},
			{"gen-box-fin", MakeBoxWithFin()},
			{"gen-shelter-sheets", MakeShelterSheets()},
			{"gen-shelter-slabs", MakeSlabShelter(1000.0, 10.0, 300.0)},
			{"gen-cubes-edge", MakeCubesSharingEdge()},
			{"gen-table", MakeTable()},
			{"gen-bin-open", MakeOpenBin()},
		};
	}
}
