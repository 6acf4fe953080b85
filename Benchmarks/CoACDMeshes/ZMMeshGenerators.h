#pragma once

// Generated inputs of the mesh benchmark, closed and outward-wound: a block
// drilled by a grid of round tunnels (genus = the number of tunnels), evenly
// meshed in a large variant of about 18,000 triangles and a small one the
// size of the mechanical sample parts, and meshed as CAD exporters mesh it
// (long thin fans on the flat faces) at about 18,000 triangles, once with a
// few large holes and once with many holes and long fans across the sides;
// and a scanned-looking 50,000-triangle knot.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../CoACD/ZMCoACDBenchKit.h"

namespace zm_mesh_bench
{
struct FGeneratedMesh
{
	std::string Name;
	std::vector<std::array<double, 3>> Points;
	std::vector<std::array<int32_t, 3>> Triangles;
	// Left out of the default run: its decomposition takes many minutes.
	bool bOnRequest = false;
};

// Adds vertices and quads to a mesh; equal coordinates weld into one vertex,
// numbered in the order first added.
struct FWelder
{
	FGeneratedMesh& Mesh;
	std::map<std::array<double, 3>, int32_t> Index;

	int32_t Vertex(double X, double Y, double Z)
	{
		const std::array<double, 3> P{X, Y, Z};
		const auto It = Index.find(P);
		if (It != Index.end())
		{
			return It->second;
		}
		const int32_t I = static_cast<int32_t>(Mesh.Points.size());
		Mesh.Points.push_back(P);
		Index.emplace(P, I);
		return I;
	}

	// a, b, c, d counter-clockwise seen from outside.
	void Quad(int32_t A, int32_t B, int32_t C, int32_t D)
	{
		Mesh.Triangles.push_back({A, B, C});
		Mesh.Triangles.push_back({A, C, D});
	}
};

// A box of Grid x Grid square cells, each pierced along z by a round tunnel
// of Segments sides (a multiple of 4); the tunnel walls and the box sides
// have Rings rows of quads. Vertices on shared edges come from one formula,
// so they weld exactly.
inline FGeneratedMesh MakeDrilledBlock(const std::string& Name, int Grid, int Segments, int Rings, double Cell, double Height)
{
	FGeneratedMesh Mesh;
	Mesh.Name = Name;
	const int Q = Segments / 4;
	const double Step = Cell / Q;
	const double Radius = 0.35 * Cell;
	FWelder Welder{Mesh, {}};
	const auto Vertex = [&](double X, double Y, double Z)
	{ return Welder.Vertex(X, Y, Z); };
	const auto Quad = [&](int32_t A, int32_t B, int32_t C, int32_t D)
	{ Welder.Quad(A, B, C, D); };
	const auto RingZ = [&](int L)
	{ return L == Rings ? Height : Height * L / Rings; };

	for (int I = 0; I < Grid; ++I)
	{
		for (int J = 0; J < Grid; ++J)
		{
			// The cell's square outline, counter-clockwise seen from +z, in grid steps.
			std::vector<std::array<int, 2>> Outline;
			for (int K = 0; K < Q; ++K)
			{
				Outline.push_back({I * Q + K, J * Q});
			}
			for (int K = 0; K < Q; ++K)
			{
				Outline.push_back({(I + 1) * Q, J * Q + K});
			}
			for (int K = 0; K < Q; ++K)
			{
				Outline.push_back({(I + 1) * Q - K, (J + 1) * Q});
			}
			for (int K = 0; K < Q; ++K)
			{
				Outline.push_back({I * Q, (J + 1) * Q - K});
			}
			const double Cx = (I + 0.5) * Cell;
			const double Cy = (J + 0.5) * Cell;
			// Tunnel points: the outline projected radially onto the circle.
			std::vector<std::array<double, 2>> Circle;
			for (const auto& O : Outline)
			{
				const double Dx = O[0] * Step - Cx;
				const double Dy = O[1] * Step - Cy;
				const double L = std::sqrt(Dx * Dx + Dy * Dy);
				Circle.push_back({Cx + Radius * Dx / L, Cy + Radius * Dy / L});
			}
			const int N = static_cast<int>(Outline.size());
			for (int K = 0; K < N; ++K)
			{
				const int K1 = (K + 1) % N;
				const auto Out = [&](int S, double Z)
				{ return Vertex(Outline[static_cast<size_t>(S)][0] * Step, Outline[static_cast<size_t>(S)][1] * Step, Z); };
				const auto In = [&](int S, int L)
				{ return Vertex(Circle[static_cast<size_t>(S)][0], Circle[static_cast<size_t>(S)][1], RingZ(L)); };
				Quad(Out(K, Height), Out(K1, Height), In(K1, Rings), In(K, Rings));
				Quad(Out(K1, 0.0), Out(K, 0.0), In(K, 0), In(K1, 0));
				for (int L = 0; L < Rings; ++L)
				{
					Quad(In(K, L), In(K, L + 1), In(K1, L + 1), In(K1, L));
				}
			}
		}
	}

	// The four sides, outward.
	const int Span = Grid * Q;
	for (int U = 0; U < Span; ++U)
	{
		for (int L = 0; L < Rings; ++L)
		{
			const double A = U * Step;
			const double B = (U + 1) * Step;
			const double W = Span * Step;
			const double Z0 = RingZ(L);
			const double Z1 = RingZ(L + 1);
			Quad(Vertex(A, 0.0, Z0), Vertex(B, 0.0, Z0), Vertex(B, 0.0, Z1), Vertex(A, 0.0, Z1));
			Quad(Vertex(B, W, Z0), Vertex(A, W, Z0), Vertex(A, W, Z1), Vertex(B, W, Z1));
			Quad(Vertex(0.0, B, Z0), Vertex(0.0, A, Z0), Vertex(0.0, A, Z1), Vertex(0.0, B, Z1));
			Quad(Vertex(W, A, Z0), Vertex(W, B, Z0), Vertex(W, B, Z1), Vertex(W, A, Z1));
		}
	}
	return Mesh;
}

// A box of GridX x GridY square cells, each pierced along z by a round
// tunnel of Segments sides (a multiple of 4) and radius Radius x Cell,
// meshed as CAD exporters mesh flat faces: every tunnel wall side is one
// full-height quad split in two, each cell's top and bottom are fans from
// the cell's four corners to the facing quarter arcs (long thin triangles).
// Each block side is one quad per cell or, with bFannedSides, three fans
// across the whole side (from its two upper corners and from the bottom
// point at about seven tenths of its length), the longest triangles of the
// mesh. The result is closed, outward-wound and of genus GridX x GridY.
inline FGeneratedMesh MakeCadDrilledBlock(const std::string& Name, int GridX, int GridY, int Segments, double Cell, double Height, double Radius = 0.35, bool bFannedSides = false)
{
	constexpr double Pi = 3.14159265358979323846;
	FGeneratedMesh Mesh;
	Mesh.Name = Name;
	const int Q = Segments / 4;
	FWelder Welder{Mesh, {}};
	const auto Vertex = [&](double X, double Y, double Z)
	{ return Welder.Vertex(X, Y, Z); };
	// A triangle on the top face and its mirror on the bottom face.
	const auto TopAndBottom = [&](const std::array<double, 2>& A, const std::array<double, 2>& B, const std::array<double, 2>& C)
	{
		Mesh.Triangles.push_back({Vertex(A[0], A[1], Height), Vertex(B[0], B[1], Height), Vertex(C[0], C[1], Height)});
		Mesh.Triangles.push_back({Vertex(A[0], A[1], 0.0), Vertex(C[0], C[1], 0.0), Vertex(B[0], B[1], 0.0)});
	};
	const auto Quad = [&](int32_t A, int32_t B, int32_t C, int32_t D)
	{ Welder.Quad(A, B, C, D); };

	for (int I = 0; I < GridX; ++I)
	{
		for (int J = 0; J < GridY; ++J)
		{
			const double Cx = (I + 0.5) * Cell;
			const double Cy = (J + 0.5) * Cell;
			std::vector<std::array<double, 2>> Circle;
			for (int K = 0; K < Segments; ++K)
			{
				const double Angle = 2.0 * Pi * K / Segments;
				Circle.push_back({Cx + Radius * Cell * std::cos(Angle), Cy + Radius * Cell * std::sin(Angle)});
			}
			// The corners at 45, 135, 225 and 315 degrees, counter-clockwise.
			const std::array<std::array<double, 2>, 4> Corner = {{{(I + 1) * Cell, (J + 1) * Cell}, {I * Cell, (J + 1) * Cell}, {I * Cell, J * Cell}, {(I + 1) * Cell, J * Cell}}};
			for (int Side = 0; Side < 4; ++Side)
			{
				// The cell edge facing the arc point at Side x 90 degrees, then
				// the fan from the next corner over the following quarter arc.
				TopAndBottom(Corner[static_cast<size_t>((Side + 3) % 4)], Corner[static_cast<size_t>(Side)], Circle[static_cast<size_t>(Side * Q)]);
				for (int K = Side * Q; K < (Side + 1) * Q; ++K)
				{
					TopAndBottom(Corner[static_cast<size_t>(Side)], Circle[static_cast<size_t>((K + 1) % Segments)], Circle[static_cast<size_t>(K)]);
				}
			}
			for (int K = 0; K < Segments; ++K)
			{
				const auto& P = Circle[static_cast<size_t>(K)];
				const auto& N = Circle[static_cast<size_t>((K + 1) % Segments)];
				Quad(Vertex(P[0], P[1], 0.0), Vertex(P[0], P[1], Height), Vertex(N[0], N[1], Height), Vertex(N[0], N[1], 0.0));
			}
		}
	}

	const double WX = GridX * Cell;
	const double WY = GridY * Cell;
	if (!bFannedSides)
	{
		for (int U = 0; U < std::max(GridX, GridY); ++U)
		{
			const double A = U * Cell;
			const double B = (U + 1) * Cell;
			if (U < GridX)
			{
				Quad(Vertex(A, 0.0, 0.0), Vertex(B, 0.0, 0.0), Vertex(B, 0.0, Height), Vertex(A, 0.0, Height));
				Quad(Vertex(B, WY, 0.0), Vertex(A, WY, 0.0), Vertex(A, WY, Height), Vertex(B, WY, Height));
			}
			if (U < GridY)
			{
				Quad(Vertex(0.0, B, 0.0), Vertex(0.0, A, 0.0), Vertex(0.0, A, Height), Vertex(0.0, B, Height));
				Quad(Vertex(WX, A, 0.0), Vertex(WX, B, 0.0), Vertex(WX, B, Height), Vertex(WX, A, Height));
			}
		}
		return Mesh;
	}
	// One side of Cells cells, its points at Point(u, z) for u = 0 .. Cells
	// (in cells) and z = 0 or Height, outward when u runs counter-clockwise
	// seen from +z.
	const auto Side = [&](int Cells, const auto& Point)
	{
		const int Split = (7 * Cells + 5) / 10;
		for (int U = 0; U < Split; ++U)
		{
			Mesh.Triangles.push_back({Point(0, Height), Point(U, 0.0), Point(U + 1, 0.0)});
		}
		for (int U = 0; U < Cells; ++U)
		{
			Mesh.Triangles.push_back({Point(Split, 0.0), Point(U + 1, Height), Point(U, Height)});
		}
		for (int U = Split; U < Cells; ++U)
		{
			Mesh.Triangles.push_back({Point(Cells, Height), Point(U, 0.0), Point(U + 1, 0.0)});
		}
	};
	Side(GridX, [&](int U, double Z)
		{ return Vertex(U * Cell, 0.0, Z); });
	Side(GridY, [&](int U, double Z)
		{ return Vertex(WX, U * Cell, Z); });
	Side(GridX, [&](int U, double Z)
		{ return Vertex((GridX - U) * Cell, WY, Z); });
	Side(GridY, [&](int U, double Z)
		{ return Vertex(0.0, (GridY - U) * Cell, Z); });
	return Mesh;
}

// A scanned-looking closed tube: a (2, 3) torus knot (the trefoil) swept by
// a circle of TubeRadius, Rings x Sides quads (2 x Rings x Sides triangles),
// its radius rippled by a few smooth waves and roughened by seeded noise of
// Roughness x TubeRadius, as a scan's surface is. The frame stays clear of
// the knot's tangent (which is never vertical), so the tube neither twists
// nor meets itself.
inline FGeneratedMesh MakeNoisyKnot(const std::string& Name, int Rings, int Sides, double TubeRadius, double Roughness)
{
	constexpr double Pi = 3.14159265358979323846;
	FGeneratedMesh Mesh;
	Mesh.Name = Name;
	const auto Curve = [](double T) -> std::array<double, 3>
	{
		const double R = 2.0 + std::cos(3.0 * T);
		return {R * std::cos(2.0 * T), R * std::sin(2.0 * T), std::sin(3.0 * T)};
	};
	uint64_t Noise = 0x5eedu;
	for (int I = 0; I < Rings; ++I)
	{
		const double T = 2.0 * Pi * I / Rings;
		const std::array<double, 3> C = Curve(T);
		// Tangent by central difference; normal = tangent x z, binormal = tangent x normal.
		const std::array<double, 3> A = Curve(T - 1e-4);
		const std::array<double, 3> B = Curve(T + 1e-4);
		std::array<double, 3> Tan = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
		const double TL = std::sqrt(Tan[0] * Tan[0] + Tan[1] * Tan[1] + Tan[2] * Tan[2]);
		Tan = {Tan[0] / TL, Tan[1] / TL, Tan[2] / TL};
		std::array<double, 3> N = {Tan[1], -Tan[0], 0.0};
		const double NL = std::sqrt(N[0] * N[0] + N[1] * N[1]);
		N = {N[0] / NL, N[1] / NL, 0.0};
		const std::array<double, 3> Bi = {Tan[1] * N[2] - Tan[2] * N[1], Tan[2] * N[0] - Tan[0] * N[2], Tan[0] * N[1] - Tan[1] * N[0]};
		for (int J = 0; J < Sides; ++J)
		{
			const double V = 2.0 * Pi * J / Sides;
			const double Ripple = 0.06 * std::sin(7.0 * T + 3.0 * V) + 0.04 * std::sin(19.0 * T - 5.0 * V) + 0.03 * std::cos(41.0 * T + 2.0 * V);
			const double R = TubeRadius * (1.0 + Ripple + Roughness * (2.0 * ZMCoACDBench::Unit(Noise) - 1.0));
			const double Cv = std::cos(V);
			const double Sv = std::sin(V);
			Mesh.Points.push_back({C[0] + R * (Cv * N[0] + Sv * Bi[0]), C[1] + R * (Cv * N[1] + Sv * Bi[1]), C[2] + R * (Cv * N[2] + Sv * Bi[2])});
		}
	}
	for (int I = 0; I < Rings; ++I)
	{
		for (int J = 0; J < Sides; ++J)
		{
			const int32_t A = I * Sides + J;
			const int32_t B = ((I + 1) % Rings) * Sides + J;
			const int32_t C = ((I + 1) % Rings) * Sides + (J + 1) % Sides;
			const int32_t D = I * Sides + (J + 1) % Sides;
			// Outward: the rings advance along the tangent, the sides turn about it.
			Mesh.Triangles.push_back({A, C, B});
			Mesh.Triangles.push_back({A, D, C});
		}
	}
	return Mesh;
}

// The mesh turned about z by Yaw and then about x by Pitch, so that its flat
// faces and straight edges lie off the axes.
inline FGeneratedMesh Turned(FGeneratedMesh Mesh, double Yaw, double Pitch)
{
	for (std::array<double, 3>& P : Mesh.Points)
	{
		const double X = P[0] * std::cos(Yaw) - P[1] * std::sin(Yaw);
		const double Y = P[0] * std::sin(Yaw) + P[1] * std::cos(Yaw);
		P = {X, Y * std::cos(Pitch) - P[2] * std::sin(Pitch), Y * std::sin(Pitch) + P[2] * std::cos(Pitch)};
	}
	return Mesh;
}

// The generated rows of the benchmark.
inline std::vector<FGeneratedMesh> GeneratedMeshes()
{
	std::vector<FGeneratedMesh> Meshes = {
		MakeDrilledBlock("gen-block-5x5", 5, 32, 8, 1.0, 1.5),
		MakeDrilledBlock("gen-part-3x3", 3, 16, 4, 1.0, 0.8),
		// Long thin triangles: 17,772 of them, the median longest edge 6% of
		// the box diagonal (the largest 55%), the median aspect (longest edge
		// squared over twice the area) 13; genus 130.
		MakeCadDrilledBlock("gen-thin-block-13x10", 13, 10, 32, 1.0, 1.0, 0.40, true),
		MakeNoisyKnot("gen-scan-knot-50k", 500, 50, 0.45, 0.02),
		MakeCadDrilledBlock("gen-cad-block-5x5", 5, 5, 176, 1.0, 1.5),
	};
	Meshes.back().bOnRequest = true;
	return Meshes;
}
}
