#pragma once

// What the mesh benchmarks share: OFF/OBJ readers, the sample folders, and the surface measures
// of a set of convex hulls against a mesh, all in the mesh's normalised frame (centred on its
// box, half the largest side 1):
//
//   out_max   largest distance from a hull-surface sample outside the mesh
//             (generalised winding number below 0.5) to the mesh surface;
//   miss_max  largest distance from a mesh-surface sample outside every hull
//             to the nearest hull;
//   uncov     share of the mesh samples more than 0.01 outside every hull.

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZMBench
{
using FVec = std::array<double, 3>;
using FTri = std::array<int32_t, 3>;

struct FMesh
{
	std::vector<FVec> Points;
	std::vector<FTri> Triangles;
};

/**
	 * Closed torus around the z axis with outward triangles: Major rings of Minor points (point J of
	 * ring I at index I * Minor + J), two triangles per quad between rings.
	 */
inline FMesh MakeTorus(int Major, int Minor, double R, double r)
{
	FMesh M;
	for (int I = 0; I < Major; ++I)
	{
		const double U = 2.0 * 3.14159265358979323846 * I / Major;
		for (int J = 0; J < Minor; ++J)
		{
			const double V = 2.0 * 3.14159265358979323846 * J / Minor;
			M.Points.push_back({(R + r * std::cos(V)) * std::cos(U), (R + r * std::cos(V)) * std::sin(U), r * std::sin(V)});
		}
	}
	for (int I = 0; I < Major; ++I)
	{
		for (int J = 0; J < Minor; ++J)
		{
			const int32_t A = I * Minor + J;
			const int32_t B = ((I + 1) % Major) * Minor + J;
			const int32_t C = ((I + 1) % Major) * Minor + (J + 1) % Minor;
			const int32_t D = I * Minor + (J + 1) % Minor;
			M.Triangles.push_back({A, B, C});
			M.Triangles.push_back({A, C, D});
		}
	}
	return M;
}

/** Triangles face along (b - a) x (c - a). */
struct FHull
{
	std::vector<FVec> Points;
	std::vector<FTri> Triangles;
	std::vector<std::pair<FVec, double>> Planes; // unit outward normal, offset
};

/** A mesh as the flat coordinate and index arrays the engine's C entry takes. */
struct FFlatMesh
{
	std::vector<double> Vertices;
	std::vector<int32_t> Indices;
};

/** The mesh's points and triangles, three numbers each, in order. */
FFlatMesh Flatten(const FMesh& Mesh);

/** Fills Planes from Points and Triangles. */
void FinishHull(FHull& Hull);

struct FSurfaceMeasures
{
	double OutMax = 0.0;
	double MissMax = 0.0;
	double Uncov = 0.0;
};

/** Reads an OFF or OBJ file (by extension) and checks its indices; false with a message. */
bool ReadMesh(const std::filesystem::path& Path, FMesh& Out, std::string& Error);

/** Every OFF and OBJ file of the folders (the sample folder when none is given), sorted. */
std::vector<std::filesystem::path> ListMeshFiles(const std::vector<std::filesystem::path>& Dirs, const char* DefaultDir);

int CountComponents(const FMesh& Mesh);

/** Smallest and largest corner of the points' box (zeros for no points). */
std::pair<FVec, FVec> Bounds(const FMesh& Mesh);

/** Scales the mesh uniformly about its box centre, which moves to the origin, so that its largest side is Size. */
void ScaleToSize(FMesh& Mesh, double Size);

/** Count deterministic area-weighted samples of the triangles' surface (SplitMix64 draws from Seed). */
std::vector<FVec> SampleSurface(const std::vector<FVec>& Points, const std::vector<FTri>& Triangles, size_t Count, uint64_t Seed);

/** Body(0) ... Body(Count - 1) on up to 16 threads; each call must write only its own index's slot. */
void ParallelMeasure(size_t Count, const std::function<void(size_t)>& Body);

/** The three measures of hulls given in the mesh's own coordinates. */
FSurfaceMeasures MeasureHulls(const FMesh& Mesh, const std::vector<FHull>& Hulls);

/** Median of the values (NaN for none). */
double Median(std::vector<double> Values);

/** The text as one quoted CSV field. */
std::string Csv(const std::string& Text);
}
