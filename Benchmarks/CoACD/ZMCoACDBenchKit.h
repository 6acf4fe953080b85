#pragma once

// Seeded numbers and generated meshes the decomposition engine's benchmarks share.

#include "model_obj.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace ZMCoACDBench
{
// SplitMix64 step as a uniform number in [0, 1): the same sequence on every platform.
inline double Unit(uint64_t& State)
{
	State += 0x9e3779b97f4a7c15ull;
	uint64_t Z = State;
	Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ull;
	Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebull;
	Z ^= Z >> 31;
	return static_cast<double>(Z >> 11) * 0x1p-53;
}

// Closed torus of 2 x Rings x Sides outward triangles around the z axis.
inline coacd::Model Torus(int Rings, int Sides, double R, double r, const coacd::vec3d& Offset)
{
	constexpr double Pi = 3.14159265358979323846;
	std::vector<coacd::vec3d> Points;
	std::vector<coacd::vec3i> Triangles;
	for (int i = 0; i < Rings; ++i)
	{
		const double u = 2.0 * Pi * i / Rings;
		for (int j = 0; j < Sides; ++j)
		{
			const double v = 2.0 * Pi * j / Sides;
			Points.push_back({(R + r * std::cos(v)) * std::cos(u) + Offset[0], (R + r * std::cos(v)) * std::sin(u) + Offset[1], r * std::sin(v) + Offset[2]});
		}
	}
	for (int i = 0; i < Rings; ++i)
	{
		for (int j = 0; j < Sides; ++j)
		{
			const int32_t a = i * Sides + j;
			const int32_t b = ((i + 1) % Rings) * Sides + j;
			const int32_t c = ((i + 1) % Rings) * Sides + (j + 1) % Sides;
			const int32_t d = i * Sides + (j + 1) % Sides;
			Triangles.push_back({a, b, c});
			Triangles.push_back({a, c, d});
		}
	}
	coacd::Model M;
	M.Load(Points, Triangles);
	return M;
}
}
