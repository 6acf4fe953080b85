#pragma once

// Small closed, outward-facing meshes for the search tests, built directly as
// engine models in the normalised frame (largest side 2).

#include "model_obj.h"

#include <algorithm>
#include <array>
#include <vector>

namespace SearchFixtures
{

inline void SetBox(coacd::Model& M)
{
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		double Mn = M.points.empty() ? 0.0 : M.points[0][Axis];
		double Mx = Mn;
		for (const coacd::vec3d& P : M.points)
		{
			Mn = std::min(Mn, P[Axis]);
			Mx = std::max(Mx, P[Axis]);
		}
		M.box[2 * Axis] = Mn;
		M.box[2 * Axis + 1] = Mx;
	}
}

// A prism over a counter-clockwise polygon in the xy plane, from z0 to z1.
// The cap is a fan from vertex Fan, which must see every other vertex.
inline coacd::Model Prism(const std::vector<std::array<double, 2>>& Polygon, double Z0, double Z1, int Fan = 0)
{
	coacd::Model M;
	const int N = static_cast<int>(Polygon.size());
	for (const auto& P : Polygon)
	{
		M.points.push_back({P[0], P[1], Z0});
	}
	for (const auto& P : Polygon)
	{
		M.points.push_back({P[0], P[1], Z1});
	}
	for (int K = 1; K + 1 < N; ++K)
	{
		const int I = (Fan + K) % N;
		const int J = (Fan + K + 1) % N;
		// Bottom faces down (clockwise seen from above), top faces up.
		M.triangles.push_back({Fan, J, I});
		M.triangles.push_back({N + Fan, N + I, N + J});
	}
	for (int I = 0; I < N; ++I)
	{
		const int J = (I + 1) % N;
		M.triangles.push_back({I, J, N + J});
		M.triangles.push_back({I, N + J, N + I});
	}
	SetBox(M);
	return M;
}

inline coacd::Model Box(double X0, double X1, double Y0, double Y1, double Z0, double Z1)
{
	return Prism({{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}, Z0, Z1);
}

// An L in the xy plane spanning [-1, 1] on x and y, [-0.5, 0.5] on z: the
// arm x > 0 is only as high as y < 0. Concave, so it has something to cut.
inline coacd::Model LShape()
{
	// Fan from the reflex corner (0, 0), index 3.
	return Prism({{-1.0, -1.0}, {1.0, -1.0}, {1.0, 0.0}, {0.0, 0.0}, {0.0, 1.0}, {-1.0, 1.0}}, -0.5, 0.5, 3);
}

inline double SignedVolume(const coacd::Model& M)
{
	double V = 0.0;
	for (const coacd::vec3i& T : M.triangles)
	{
		const coacd::vec3d& A = M.points[static_cast<size_t>(T[0])];
		const coacd::vec3d& B = M.points[static_cast<size_t>(T[1])];
		const coacd::vec3d& C = M.points[static_cast<size_t>(T[2])];
		V += coacd::Dot(A, coacd::Cross(B, C)) / 6.0;
	}
	return V;
}

}
