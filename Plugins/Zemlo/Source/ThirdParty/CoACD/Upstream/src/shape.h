#pragma once

// Small point and triangle helpers of the decomposition engine and the vector
// types every kernel shares.

#include <array>
#include <cmath>
#include <cstdint>

namespace coacd
{
typedef std::array<double, 3> vec3d;
typedef std::array<int32_t, 3> vec3i;
// Row-major 3x3 matrix.
typedef std::array<std::array<double, 3>, 3> mat3d;

// True when the points differ by strictly less than the tolerance on every axis.
bool SamePointDetect(vec3d p, vec3d q, float eps);

// Unit normal of (p2 - p1) x (p3 - p1); a degenerate triangle gives non-finite components.
vec3d CalFaceNormal(vec3d p1, vec3d p2, vec3d p3);

// Jacobi diagonalisation of a symmetric matrix: D = Q^T A Q is diagonal and
// the columns of Q are the eigenvectors.
void Diagonalize(const double (&A)[3][3], double (&Q)[3][3], double (&D)[3][3]);

inline vec3d Sub(const vec3d& a, const vec3d& b)
{
	return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline vec3d Add(const vec3d& a, const vec3d& b)
{
	return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

inline vec3d Scale(const vec3d& a, double s)
{
	return {a[0] * s, a[1] * s, a[2] * s};
}

inline double Dot(const vec3d& a, const vec3d& b)
{
	return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline vec3d Cross(const vec3d& a, const vec3d& b)
{
	return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Area of the triangle. Inline, with the volume: the mesh sums call them
// once per triangle of every half the search costs.
inline double Area(const vec3d& p1, const vec3d& p2, const vec3d& p3)
{
	const vec3d n = Cross(Sub(p2, p1), Sub(p3, p1));
	return 0.5 * std::sqrt(Dot(n, n));
}

// Signed volume of the tetrahedron spanned by the origin and the triangle.
inline double Volume(const vec3d& p1, const vec3d& p2, const vec3d& p3)
{
	const double Sum = p2[0] * p3[1] * p1[2] - p2[1] * p3[0] * p1[2] + p3[0] * p1[1] * p2[2] - p3[1] * p1[0] * p2[2] - p2[0] * p1[1] * p3[2] + p1[0] * p2[1] * p3[2];
	return Sum * 0.16666666666666666;
}
}
