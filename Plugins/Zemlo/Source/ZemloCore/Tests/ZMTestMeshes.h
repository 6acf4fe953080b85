#pragma once

// Small generated meshes shared by the module's tests. Closed meshes face outward
// by the system's rule: triangle (a, b, c) faces along (b - a) x (c - a).

#include "CoreMinimal.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Geometry/ZMMeshData.h"

#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

namespace ZMTestMeshes
{
	inline void AddTriangle(FZMMeshData& Mesh, int32 A, int32 B, int32 C)
	{
		Mesh.Triangles.Add(FIntVector(A, B, C));
	}

	/** Quad a-b-c-d, counter-clockwise seen from the side it faces. */
	inline void AddQuad(FZMMeshData& Mesh, int32 A, int32 B, int32 C, int32 D)
	{
		AddTriangle(Mesh, A, B, C);
		AddTriangle(Mesh, A, C, D);
	}

	/** Sum of a . (b x c) / 6: positive for a closed mesh that faces outward. */
	inline double SignedVolume(const FZMMeshData& Mesh)
	{
		double Volume = 0.0;
		for (const FIntVector& T : Mesh.Triangles)
		{
			const FVector& A = Mesh.Vertices[T.X];
			const FVector& B = Mesh.Vertices[T.Y];
			const FVector& C = Mesh.Vertices[T.Z];
			Volume += FVector::DotProduct(A, FVector::CrossProduct(B, C)) / 6.0;
		}
		return Volume;
	}

	/** Reverses every triangle's winding. */
	inline void FlipWinding(FZMMeshData& Mesh)
	{
		for (FIntVector& T : Mesh.Triangles)
		{
			Swap(T.Y, T.Z);
		}
	}

	/** Appends another mesh (geometry only). */
	inline void AppendMesh(FZMMeshData& Mesh, const FZMMeshData& Other)
	{
		const int32 Base = Mesh.Vertices.Num();
		Mesh.Vertices.Append(Other.Vertices);
		for (const FIntVector& T : Other.Triangles)
		{
			Mesh.Triangles.Add(FIntVector(T.X + Base, T.Y + Base, T.Z + Base));
		}
	}

	/** The mesh moved by Offset. */
	inline FZMMeshData Translated(FZMMeshData Mesh, const FVector& Offset)
	{
		for (FVector& V : Mesh.Vertices)
		{
			V += Offset;
		}
		return Mesh;
	}

	/** Axis-aligned box, 8 vertices (index = x + 2y + 4z) and 12 triangles, facing outward. */
	inline FZMMeshData MakeBox(const FVector& Min, const FVector& Max)
	{
		FZMMeshData Mesh;
		for (int32 I = 0; I < 8; ++I)
		{
			Mesh.Vertices.Add(FVector((I & 1) ? Max.X : Min.X, (I & 2) ? Max.Y : Min.Y, (I & 4) ? Max.Z : Min.Z));
		}
		AddQuad(Mesh, 0, 2, 3, 1); // -Z
		AddQuad(Mesh, 4, 5, 7, 6); // +Z
		AddQuad(Mesh, 0, 1, 5, 4); // -Y
		AddQuad(Mesh, 2, 6, 7, 3); // +Y
		AddQuad(Mesh, 0, 4, 6, 2); // -X
		AddQuad(Mesh, 1, 3, 7, 5); // +X
		return Mesh;
	}

	/** Cube of side 1 centred on the origin (volume 1). */
	inline FZMMeshData MakeUnitCube()
	{
		return MakeBox(FVector(-0.5, -0.5, -0.5), FVector(0.5, 0.5, 0.5));
	}

	/**
	 * Prism over the L-shaped polygon (0,0) (2,0) (2,1) (1,1) (1,2) (0,2), scaled by
	 * Size, from z = 0 to z = Height. Volume 3 * Size^2 * Height.
	 */
	inline FZMMeshData MakeLShapePrism(double Size = 1.0, double Height = 1.0)
	{
		const double Outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
		FZMMeshData Mesh;
		for (int32 Level = 0; Level < 2; ++Level)
		{
			for (const auto& P : Outline)
			{
				Mesh.Vertices.Add(FVector(P[0] * Size, P[1] * Size, Level * Height));
			}
		}
		// Fan from the reflex corner 3 keeps every cap triangle inside the L.
		const int32 Fan[4][3] = {{3, 4, 5}, {3, 5, 0}, {3, 0, 1}, {3, 1, 2}};
		for (const auto& F : Fan)
		{
			AddTriangle(Mesh, F[0] + 6, F[1] + 6, F[2] + 6); // top, +Z
			AddTriangle(Mesh, F[0], F[2], F[1]);             // bottom, -Z
		}
		for (int32 I = 0; I < 6; ++I)
		{
			const int32 J = (I + 1) % 6;
			AddQuad(Mesh, I, J, J + 6, I + 6);
		}
		return Mesh;
	}

	/** Torus around the Z axis. */
	inline FZMMeshData MakeTorus(double MajorRadius = 2.0, double MinorRadius = 0.5, int32 MajorSegments = 24, int32 MinorSegments = 12)
	{
		FZMMeshData Mesh;
		for (int32 I = 0; I < MajorSegments; ++I)
		{
			const double U = 2.0 * UE_DOUBLE_PI * I / MajorSegments;
			for (int32 J = 0; J < MinorSegments; ++J)
			{
				const double V = 2.0 * UE_DOUBLE_PI * J / MinorSegments;
				const double Ring = MajorRadius + MinorRadius * FMath::Cos(V);
				Mesh.Vertices.Add(FVector(Ring * FMath::Cos(U), Ring * FMath::Sin(U), MinorRadius * FMath::Sin(V)));
			}
		}
		auto Index = [MajorSegments, MinorSegments](int32 I, int32 J)
		{ return (I % MajorSegments) * MinorSegments + (J % MinorSegments); };
		for (int32 I = 0; I < MajorSegments; ++I)
		{
			for (int32 J = 0; J < MinorSegments; ++J)
			{
				AddQuad(Mesh, Index(I, J), Index(I + 1, J), Index(I + 1, J + 1), Index(I, J + 1));
			}
		}
		return Mesh;
	}

	/** Scales the mesh about its box's minimum corner so that the box's largest side is Size. */
	inline void ScaleToLargestSide(FZMMeshData& Mesh, double Size)
	{
		const FBox Bounds(Mesh.Vertices);
		const double Largest = Bounds.GetSize().GetMax();
		for (FVector& P : Mesh.Vertices)
		{
			P = Bounds.Min + (P - Bounds.Min) * (Size / Largest);
		}
	}

	/** Flat open grid in the XY plane over [0, Size]^2, facing +Z. */
	inline FZMMeshData MakeOpenSheet(double Size = 1.0, int32 Cells = 4)
	{
		FZMMeshData Mesh;
		for (int32 Y = 0; Y <= Cells; ++Y)
		{
			for (int32 X = 0; X <= Cells; ++X)
			{
				Mesh.Vertices.Add(FVector(Size * X / Cells, Size * Y / Cells, 0.0));
			}
		}
		for (int32 Y = 0; Y < Cells; ++Y)
		{
			for (int32 X = 0; X < Cells; ++X)
			{
				const int32 A = Y * (Cells + 1) + X;
				AddQuad(Mesh, A, A + 1, A + Cells + 2, A + Cells + 1);
			}
		}
		return Mesh;
	}

	/**
	 * Open hemispherical bowl of the given radius, centred on the origin, below
	 * z = 0 (rim at z = 0, bottom at z = -Radius). Triangles face into the bowl
	 * (towards the centre). Open at the rim.
	 */
	inline FZMMeshData MakeBowl(double Radius = 1.0, int32 Rings = 6, int32 Segments = 16)
	{
		FZMMeshData Mesh;
		Mesh.Vertices.Add(FVector(0.0, 0.0, -Radius));
		for (int32 R = 1; R <= Rings; ++R)
		{
			const double Polar = 0.5 * UE_DOUBLE_PI * R / Rings;
			for (int32 S = 0; S < Segments; ++S)
			{
				const double Azimuth = 2.0 * UE_DOUBLE_PI * S / Segments;
				Mesh.Vertices.Add(FVector(Radius * FMath::Sin(Polar) * FMath::Cos(Azimuth), Radius * FMath::Sin(Polar) * FMath::Sin(Azimuth),
					-Radius * FMath::Cos(Polar)));
			}
		}
		auto Index = [Segments](int32 R, int32 S)
		{ return 1 + (R - 1) * Segments + (S % Segments); };
		for (int32 S = 0; S < Segments; ++S)
		{
			AddTriangle(Mesh, 0, Index(1, S), Index(1, S + 1));
		}
		for (int32 R = 1; R < Rings; ++R)
		{
			for (int32 S = 0; S < Segments; ++S)
			{
				AddQuad(Mesh, Index(R, S), Index(R + 1, S), Index(R + 1, S + 1), Index(R, S + 1));
			}
		}
		return Mesh;
	}

	/**
	 * Hollow box: an outward-facing outer box and an inward-facing inner cavity (two
	 * closed components). Volume = outer - inner.
	 */
	inline FZMMeshData MakeHollowBox(double OuterHalfSize = 1.0, double InnerHalfSize = 0.5)
	{
		FZMMeshData Mesh = MakeBox(FVector(-OuterHalfSize), FVector(OuterHalfSize));
		FZMMeshData Cavity = MakeBox(FVector(-InnerHalfSize), FVector(InnerHalfSize));
		FlipWinding(Cavity);
		AppendMesh(Mesh, Cavity);
		return Mesh;
	}

	/**
	 * Splits every face into four at its edge midpoints, which neighbouring faces share; Place moves
	 * each new midpoint (the identity keeps the surface as it is).
	 */
	template <typename PlaceType>
	inline void SubdivideOnce(TArray<FVector>& Points, TArray<FIntVector>& Faces, PlaceType Place)
	{
		TMap<uint64, int32> Midpoints;
		auto Midpoint = [&Points, &Midpoints, &Place](int32 A, int32 B)
		{
			const uint64 Key = (static_cast<uint64>(FMath::Min(A, B)) << 32) | static_cast<uint64>(FMath::Max(A, B));
			if (const int32* Found = Midpoints.Find(Key))
			{
				return *Found;
			}
			const int32 Index = Points.Add(Place((Points[A] + Points[B]) * 0.5));
			Midpoints.Add(Key, Index);
			return Index;
		};
		TArray<FIntVector> NewFaces;
		for (const FIntVector& F : Faces)
		{
			const int32 AB = Midpoint(F.X, F.Y);
			const int32 BC = Midpoint(F.Y, F.Z);
			const int32 CA = Midpoint(F.Z, F.X);
			NewFaces.Add(FIntVector(F.X, AB, CA));
			NewFaces.Add(FIntVector(F.Y, BC, AB));
			NewFaces.Add(FIntVector(F.Z, CA, BC));
			NewFaces.Add(FIntVector(AB, BC, CA));
		}
		Faces = MoveTemp(NewFaces);
	}

	/** The mesh with every triangle split into four, Levels times; geometry only, the surface unchanged. */
	inline FZMMeshData Subdivided(FZMMeshData Mesh, int32 Levels)
	{
		for (int32 Level = 0; Level < Levels; ++Level)
		{
			SubdivideOnce(Mesh.Vertices, Mesh.Triangles, [](const FVector& Midpoint)
				{ return Midpoint; });
		}
		return Mesh;
	}

	/** Icosahedron (Subdivisions 0) or its subdivision projected on the sphere, facing outward. */
	inline FZMMeshData MakeIcosphere(double Radius = 1.0, int32 Subdivisions = 1)
	{
		const double T = (1.0 + FMath::Sqrt(5.0)) / 2.0;
		TArray<FVector> Points = {
			FVector(-1, T, 0),
			FVector(1, T, 0),
			FVector(-1, -T, 0),
			FVector(1, -T, 0),
			FVector(0, -1, T),
			FVector(0, 1, T),
			FVector(0, -1, -T),
			FVector(0, 1, -T),
			FVector(T, 0, -1),
			FVector(T, 0, 1),
			FVector(-T, 0, -1),
			FVector(-T, 0, 1),
		};
		TArray<FIntVector> Faces = {
			FIntVector(0, 11, 5),
			FIntVector(0, 5, 1),
			FIntVector(0, 1, 7),
			FIntVector(0, 7, 10),
			FIntVector(0, 10, 11),
			FIntVector(1, 5, 9),
			FIntVector(5, 11, 4),
			FIntVector(11, 10, 2),
			FIntVector(10, 7, 6),
			FIntVector(7, 1, 8),
			FIntVector(3, 9, 4),
			FIntVector(3, 4, 2),
			FIntVector(3, 2, 6),
			FIntVector(3, 6, 8),
			FIntVector(3, 8, 9),
			FIntVector(4, 9, 5),
			FIntVector(2, 4, 11),
			FIntVector(6, 2, 10),
			FIntVector(8, 6, 7),
			FIntVector(9, 8, 1),
		};
		for (FVector& P : Points)
		{
			P = P.GetSafeNormal();
		}
		for (int32 Level = 0; Level < Subdivisions; ++Level)
		{
			SubdivideOnce(Points, Faces, [](const FVector& Midpoint)
				{ return Midpoint.GetSafeNormal(); });
		}
		FZMMeshData Mesh;
		for (const FVector& P : Points)
		{
			Mesh.Vertices.Add(P * Radius);
		}
		for (const FIntVector& F : Faces)
		{
			// Keep every face outward whatever the table's winding.
			const FVector& A = Mesh.Vertices[F.X];
			const FVector Normal = FVector::CrossProduct(Mesh.Vertices[F.Y] - A, Mesh.Vertices[F.Z] - A);
			const bool bOutward = FVector::DotProduct(Normal, A + Mesh.Vertices[F.Y] + Mesh.Vertices[F.Z]) > 0.0;
			Mesh.Triangles.Add(bOutward ? F : FIntVector(F.X, F.Z, F.Y));
		}
		return Mesh;
	}

	/**
	 * Axis-aligned box whose faces are Cells x Cells grids of quads sharing their border
	 * vertices, facing outward. Face order: -Z, +Z, -Y, +Y, -X, +X; each face's 2 * Cells^2
	 * triangles are contiguous, so FaceTriangles picks one face.
	 */
	inline FZMMeshData MakeSubdividedBox(const FVector& Min, const FVector& Max, int32 Cells)
	{
		FZMMeshData Mesh;
		std::map<std::tuple<int32, int32, int32>, int32> Lattice;
		auto Vertex = [&](int32 I, int32 J, int32 K)
		{
			const auto Key = std::make_tuple(I, J, K);
			const auto Found = Lattice.find(Key);
			if (Found != Lattice.end())
			{
				return Found->second;
			}
			const FVector T(double(I) / Cells, double(J) / Cells, double(K) / Cells);
			const int32 Index = Mesh.Vertices.Add(Min + (Max - Min) * T);
			Lattice.emplace(Key, Index);
			return Index;
		};
		// Each face: the fixed axis, its side and the first running axis; quads are turned outward below.
		const int32 Faces[6][3] = {{2, 0, 0}, {2, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1}};
		for (const auto& Face : Faces)
		{
			const int32 Axis = Face[0];
			const int32 Side = Face[1] * Cells;
			const int32 U = Face[2];
			const int32 V = 3 - Axis - U;
			for (int32 A = 0; A < Cells; ++A)
			{
				for (int32 B = 0; B < Cells; ++B)
				{
					int32 Corner[4];
					const int32 Steps[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
					for (int32 C = 0; C < 4; ++C)
					{
						int32 Coord[3];
						Coord[Axis] = Side;
						Coord[U] = A + Steps[C][0];
						Coord[V] = B + Steps[C][1];
						Corner[C] = Vertex(Coord[0], Coord[1], Coord[2]);
					}
					const FVector Normal = FVector::CrossProduct(Mesh.Vertices[Corner[1]] - Mesh.Vertices[Corner[0]], Mesh.Vertices[Corner[2]] - Mesh.Vertices[Corner[0]]);
					const bool bOutward = (Normal[Axis] > 0.0) == (Face[1] == 1);
					if (bOutward)
					{
						AddQuad(Mesh, Corner[0], Corner[1], Corner[2], Corner[3]);
					}
					else
					{
						AddQuad(Mesh, Corner[0], Corner[3], Corner[2], Corner[1]);
					}
				}
			}
		}
		return Mesh;
	}

	/** Triangle indices of the given faces of MakeSubdividedBox (0: -Z ... 5: +X), face by face. */
	inline TArray<int32> FaceTriangles(std::initializer_list<int32> Faces, int32 Cells)
	{
		TArray<int32> Triangles;
		for (const int32 Face : Faces)
		{
			for (int32 T = 0; T < 2 * Cells * Cells; ++T)
			{
				Triangles.Add(Face * 2 * Cells * Cells + T);
			}
		}
		return Triangles;
	}

	/** Every directed edge is matched by exactly one use in the other direction. */
	inline bool IsClosedManifold(const FZMMeshData& Mesh)
	{
		std::map<std::pair<int32, int32>, int32> Directed;
		for (const FIntVector& T : Mesh.Triangles)
		{
			++Directed[{T.X, T.Y}];
			++Directed[{T.Y, T.Z}];
			++Directed[{T.Z, T.X}];
		}
		for (const auto& [Edge, Count] : Directed)
		{
			const auto Opposite = Directed.find({Edge.second, Edge.first});
			if (Count != 1 || Opposite == Directed.end() || Opposite->second != 1)
			{
				return false;
			}
		}
		return !Mesh.Triangles.IsEmpty();
	}

	/**
	 * Reads an OFF file (also COFF and the like: anything after a vertex's three coordinates
	 * or a face's indices is ignored) into OutMesh; polygons become triangle fans; blank and
	 * comment lines are skipped. False when it is not OFF or ends before its counted vertices
	 * and faces. Shared with the benchmarks.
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
		// Most sample files put an empty line after the counts; reading it as a vertex shifts every index.
		auto NextLine = [&File, &Line]()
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
		};
		const int32 FirstVertex = OutMesh.Vertices.Num();
		for (int32 Index = 0; Index < NumVertices && NextLine(); ++Index)
		{
			std::istringstream Words(Line);
			double X = 0.0, Y = 0.0, Z = 0.0;
			Words >> X >> Y >> Z;
			OutMesh.Vertices.Add(FVector(X, Y, Z));
		}
		int32 FacesRead = 0;
		for (; FacesRead < NumFaces && NextLine(); ++FacesRead)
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
		return OutMesh.Vertices.Num() - FirstVertex == NumVertices && FacesRead == NumFaces && !File.bad();
	}

	/** A public sample mesh of the repository's Benchmarks/Meshes folder. */
	inline std::string SampleMeshPath(const char* Name)
	{
		// This file lies in Plugins/Zemlo/Source/ZemloCore/Tests.
		std::string Root = __FILE__;
		for (int32 Up = 0; Up < 6; ++Up)
		{
			Root = Root.substr(0, Root.find_last_of('/'));
		}
		return Root + "/Benchmarks/Meshes/" + Name;
	}

	/**
	 * The mesh scaled about its box centre to 200 cm along its largest side, with a fin the clean-up
	 * cannot repair: one more triangle on the edge of its first triangle, its apex 0.1 x that side
	 * out along the triangle's normal, as the pipeline benchmark's "+ fin" rows have it. The scaled
	 * mesh without its fin goes to OutWithoutFin when given. An empty mesh stays empty.
	 */
	inline FZMMeshData AtGameSizeWithFin(FZMMeshData Mesh, FZMMeshData* OutWithoutFin = nullptr)
	{
		if (Mesh.Triangles.IsEmpty())
		{
			return Mesh;
		}
		const FBox Bounds = ZMPaintMesh::VertexBounds(Mesh);
		const FVector Centre = 0.5 * (Bounds.Min + Bounds.Max);
		const double Side = 200.0;
		const double Scale = Side / (Bounds.Max - Bounds.Min).GetMax();
		for (FVector& P : Mesh.Vertices)
		{
			P = (P - Centre) * Scale;
		}
		if (OutWithoutFin != nullptr)
		{
			*OutWithoutFin = Mesh;
		}
		const FIntVector T = Mesh.Triangles[0];
		const FVector A = Mesh.Vertices[T.X];
		const FVector B = Mesh.Vertices[T.Y];
		const FVector Normal = ZMPaintMesh::UnitNormal(A, B, Mesh.Vertices[T.Z]);
		const int32 Apex = Mesh.Vertices.Add(0.5 * (A + B) + 0.1 * Side * Normal);
		Mesh.Triangles.Add(FIntVector(T.Y, T.X, Apex));
		return Mesh;
	}

	/** Closed prism of a profile in the XZ plane (fanned from its second point, which must see the whole profile), Width deep along Y, facing outward. */
	inline FZMMeshData MakeProfilePrism(const TArray<FVector2D>& Profile, double Width)
	{
		FZMMeshData Mesh;
		const int32 N = Profile.Num();
		for (int32 Level = 0; Level < 2; ++Level)
		{
			for (const FVector2D& P : Profile)
			{
				Mesh.Vertices.Add(FVector(P.X, Level * Width, P.Y));
			}
		}
		for (int32 K = 2; K < N; ++K)
		{
			AddTriangle(Mesh, 1, K, (K + 1) % N);
			AddTriangle(Mesh, 1 + N, (K + 1) % N + N, K + N);
		}
		for (int32 I = 0; I < N; ++I)
		{
			const int32 J = (I + 1) % N;
			AddQuad(Mesh, I, I + N, J + N, J);
		}
		if (SignedVolume(Mesh) < 0.0)
		{
			FlipWinding(Mesh);
		}
		return Mesh;
	}

	/** A closed flight of Steps steps (Run deep, Rise high each, Width wide), one solid. */
	inline FZMMeshData MakeStairs(int32 Steps = 3, double Run = 30.0, double Rise = 20.0, double Width = 100.0)
	{
		TArray<FVector2D> Profile = {FVector2D(0, 0), FVector2D(Steps * Run, 0)};
		for (int32 S = Steps; S >= 1; --S)
		{
			Profile.Add(FVector2D(S * Run, S * Rise));
			Profile.Add(FVector2D((S - 1) * Run, S * Rise));
		}
		return MakeProfilePrism(Profile, Width);
	}

	/** A floor slab with a table on four legs standing on it: six separate closed boxes, in cm. */
	inline FZMMeshData MakeFloorWithTable()
	{
		FZMMeshData Mesh = MakeBox(FVector(-200, -200, -10), FVector(200, 200, 0));
		AppendMesh(Mesh, MakeBox(FVector(-50, -50, 70), FVector(50, 50, 75)));
		for (const double X : {-50.0, 45.0})
		{
			for (const double Y : {-50.0, 45.0})
			{
				AppendMesh(Mesh, MakeBox(FVector(X, Y, 0), FVector(X + 5, Y + 5, 70)));
			}
		}
		return Mesh;
	}
	/**
	 * Level pieces in cm, each the 1 m box [-50, 50]^3 with one thin, single-sided part: "sign" a
	 * separate 1 m quad standing 50 cm above the box, "flag" a 1 m quad on the box's top edge at
	 * y = 50 sharing its two vertices, "fin" three triangles on that edge. The thin part's triangles
	 * come after the box's 12.
	 */
	inline FZMMeshData MakeBoxWithThinPart(const char* Part)
	{
		FZMMeshData Mesh = MakeBox(FVector(-50), FVector(50));
		const std::string Kind(Part);
		if (Kind == "sign")
		{
			const int32 Base = Mesh.Vertices.Num();
			Mesh.Vertices.Append({FVector(-50, 0, 100), FVector(50, 0, 100), FVector(50, 0, 200), FVector(-50, 0, 200)});
			AddQuad(Mesh, Base, Base + 1, Base + 2, Base + 3);
		}
		else if (Kind == "flag")
		{
			const int32 Top = Mesh.Vertices.Add(FVector(50, 50, 150));
			Mesh.Vertices.Add(FVector(-50, 50, 150));
			AddQuad(Mesh, 6, 7, Top, Top + 1);
		}
		else
		{
			const int32 Low = Mesh.Vertices.Add(FVector(-25, 50, 120));
			Mesh.Vertices.Add(FVector(25, 50, 120));
			Mesh.Vertices.Add(FVector(0, 50, 150));
			AddTriangle(Mesh, 6, 7, Low + 1);
			AddTriangle(Mesh, 6, Low + 1, Low);
			AddTriangle(Mesh, Low, Low + 1, Low + 2);
		}
		return Mesh;
	}

	/** Floor and three walls of single-sided quads of side Size meeting at their corners: no roof, no wall at y = 0. */
	inline FZMMeshData MakeShelter(double Size)
	{
		FZMMeshData Mesh = MakeBox(FVector(0), FVector(Size));
		Mesh.Triangles.Empty();
		AddQuad(Mesh, 0, 1, 3, 2); // floor, facing up into the room
		AddQuad(Mesh, 0, 2, 6, 4); // x = 0
		AddQuad(Mesh, 1, 5, 7, 3); // x = Size
		AddQuad(Mesh, 2, 3, 7, 6); // y = Size
		return Mesh;
	}

	/** A floor of side Size and three walls of height Height above it, each a separate closed slab Thickness thick; touching, not overlapping. */
	inline FZMMeshData MakeSlabShelter(double Size, double Thickness, double Height)
	{
		const double Top = Thickness + Height;
		FZMMeshData Mesh = MakeBox(FVector(0, 0, 0), FVector(Size, Size, Thickness));
		AppendMesh(Mesh, MakeBox(FVector(0, Size - Thickness, Thickness), FVector(Size, Size, Top)));
		AppendMesh(Mesh, MakeBox(FVector(0, 0, Thickness), FVector(Thickness, Size - Thickness, Top)));
		AppendMesh(Mesh, MakeBox(FVector(Size - Thickness, 0, Thickness), FVector(Size, Size - Thickness, Top)));
		return Mesh;
	}

	/** The box [0, Size]^3 without its +Z face: an open-topped bin, its walls single-sided. */
	inline FZMMeshData MakeOpenBin(double Size)
	{
		FZMMeshData Mesh = MakeBox(FVector(0), FVector(Size));
		Mesh.Triangles.RemoveAt(2, 2);
		return Mesh;
	}

	/** Two closed subdivided cubes of side Size along the edge x = y = Size, which both have but do not share by index. */
	inline FZMMeshData MakeCubesSharingAnEdge(double Size, int32 Cells = 4)
	{
		FZMMeshData Mesh = MakeSubdividedBox(FVector(0), FVector(Size), Cells);
		AppendMesh(Mesh, MakeSubdividedBox(FVector(Size, Size, 0), FVector(2 * Size, 2 * Size, Size), Cells));
		return Mesh;
	}

	/**
	 * A closed solid holding one marching cell's surface as a marched solid can: the cell [0, Size]^3
	 * with corners (1,0,0), (0,1,0) and (1,0,1) outside, its seven edge points at odd sixteenths of
	 * the edges, fanned as the case table fans the loop, and closed by a cone to an apex below the
	 * cell. Triangles 3 and 1 of the fan share no corner and cross; flipping the diagonal between
	 * fan triangles 2 and 3 takes the crossing away.
	 */
	inline FZMMeshData MakeSelfCrossingCellSolid(double Size)
	{
		FZMMeshData Mesh;
		const double Sixteenth = Size / 16.0;
		Mesh.Vertices = {FVector(15, 0, 0) * Sixteenth, FVector(13, 0, 16) * Sixteenth, FVector(0, 15, 0) * Sixteenth, FVector(16, 11, 16) * Sixteenth,
			FVector(16, 1, 0) * Sixteenth, FVector(0, 16, 5) * Sixteenth, FVector(1, 16, 0) * Sixteenth, FVector(8, 8, -32) * Sixteenth};
		const int32 Fan[5][3] = {{0, 1, 2}, {1, 3, 2}, {3, 4, 5}, {4, 6, 5}, {3, 5, 2}};
		for (const auto& T : Fan)
		{
			AddTriangle(Mesh, T[0], T[1], T[2]);
		}
		const int32 Loop[7] = {0, 1, 3, 4, 6, 5, 2};
		for (int32 I = 0; I < 7; ++I)
		{
			AddTriangle(Mesh, 7, Loop[(I + 1) % 7], Loop[I]);
		}
		return Mesh;
	}

	/**
	 * A closed solid whose box is [-1, 1]^3, so that the decomposition engine reads its points as
	 * they are: a flat top in the plane -x + y + z = c, as a march across a sloping flat face leaves
	 * it, over a hull reaching four corners of the box. Top triangles 11 and 12 share no corner and
	 * lie apart, 1.3e-3 between their nearest corners, with an edge each on one line; the engine's
	 * single-precision test reads them as crossing.
	 */
	inline FZMMeshData MakeCollinearEdgesSolid()
	{
		FZMMeshData Mesh;
		Mesh.Vertices = {FVector(-0.10318901787301125, 0.39305716517465028, 0.1031920438374717), FVector(-0.10225024697369231, 0.3939959376326812, 0.1031920438374717),
			FVector(-0.11725957404647909, 0.39305716517465028, 0.089121490927836083), FVector(-0.088179690790360324, 0.39305716517465028, 0.11820137091025847),
			FVector(-0.087240919900905545, 0.39399593649012815, 0.11820137091025847), FVector(-0.10225024697369231, 0.39305716517465028, 0.10413081721525978),
			FVector(-0.11088459823262904, 0.37672723355609578, 0.11182639633564301), FVector(1, -1, -1), FVector(-1, -1, -1), FVector(1, 1, -1), FVector(1, -1, 1)};
		const int32 Triangles[18][3] = {{8, 9, 7}, {9, 10, 7}, {7, 10, 8}, {9, 8, 2}, {10, 9, 4}, {10, 4, 3}, {9, 2, 1}, {4, 9, 1}, {8, 10, 6}, {2, 8, 6}, {10, 3, 6},
			{0, 1, 2}, {3, 4, 5}, {2, 6, 0}, {0, 6, 5}, {5, 6, 3}, {0, 5, 1}, {5, 4, 1}};
		for (const auto& T : Triangles)
		{
			AddTriangle(Mesh, T[0], T[1], T[2]);
		}
		return Mesh;
	}

	/** The largest distance from one of the points to the mesh's surface. */
	inline double FarthestFrom(const TArray<FVector>& Points, const FZMMeshData& Mesh)
	{
		const ZMPaintMesh::FTrees Trees(Mesh);
		double Farthest = 0.0;
		for (const FVector& P : Points)
		{
			double DistanceSquared = 0.0;
			Trees.Tree().FindNearestTriangle(P, DistanceSquared);
			Farthest = FMath::Max(Farthest, FMath::Sqrt(DistanceSquared));
		}
		return Farthest;
	}

	/** Points over the given triangles (every triangle when empty), no two neighbours farther apart than about Spacing. */
	inline TArray<FVector> SampleTriangles(const FZMMeshData& Mesh, double Spacing, TArray<int32> Triangles = {})
	{
		if (Triangles.IsEmpty())
		{
			for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
			{
				Triangles.Add(T);
			}
		}
		return ZMPaintMesh::SampleTriangles(Mesh, Triangles, Spacing);
	}
}
