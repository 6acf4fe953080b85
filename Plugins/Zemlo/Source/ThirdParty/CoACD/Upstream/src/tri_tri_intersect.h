#pragma once

// Single-precision triangle-triangle intersection: Moeller's interval
// overlap test, hardened for the manifold check with normalised, guarded
// plane normals, substitute normals for degenerate triangles, snapping of
// tiny distances, a classification of nearly parallel planes and a tolerance
// on the interval overlap.

#include <cstdint>

namespace coacd
{
struct IntersectVector3
{
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;

	float operator[](int Axis) const { return Axis == 0 ? x : (Axis == 1 ? y : z); }
};
}

namespace threeyd
{
namespace moeller
{
namespace detail
{
// How the last test decided.
enum class Coplanarity : int32_t
{
	// Every distance to one plane vanished: decided in the plane.
	Coplanar = 0,
	// The planes meet at a small angle: the in-plane test had to agree.
	NearlyParallel = 1,
	// Set at entry.
	General = 2,
};
}

class TriangleIntersects
{
public:
	typedef coacd::IntersectVector3 Vec;

	// True when the triangles V and U intersect. With bComputeSegment the
	// two points receive the ends of the overlap on the intersection
	// line. SharedCorner must be 0: the engine never tests triangles that
	// share a corner.
	static bool tri_tri_intersect_with_isectline(const Vec& V0, const Vec& V1, const Vec& V2, const Vec& U0, const Vec& U1, const Vec& U2, detail::Coplanarity& OutCoplanarity, Vec& OutPoint1, Vec& OutPoint2, bool bComputeSegment = false, int SharedCorner = 0);

	// The same test given each triangle's plane_normal and its length, so
	// a caller testing one triangle against many computes each plane once.
	static bool tri_tri_intersect_with_planes(const Vec& V0, const Vec& V1, const Vec& V2, const Vec& NV, float LV, const Vec& U0, const Vec& U1, const Vec& U2, const Vec& NU, float LU, detail::Coplanarity& OutCoplanarity, Vec& OutPoint1, Vec& OutPoint2, bool bComputeSegment = false);

	// The triangle's unit normal by the guarded cross product, left
	// unnormalised when shorter than 1e-20; its length goes to OutLength.
	static Vec plane_normal(const Vec& P0, const Vec& P1, const Vec& P2, float& OutLength);

	// Overlap of two triangles projected onto the plane that the normals favour.
	static bool coplanar_tri_tri(const Vec& N, const Vec& N2, const Vec& V0, const Vec& V1, const Vec& V2, const Vec& U0, const Vec& U1, const Vec& U2);

	// The triangle's interval on the intersection line; throws a logic
	// error when all three distances vanish.
	static void compute_intervals_isectline(const Vec& C0, const Vec& C1, const Vec& C2, float P0, float P1, float P2, float D0, float D1, float D2, float D0D1, float D0D2, float R0, float R1, float R2, float& OutMin, float& OutMax, Vec& OutPoint1, Vec& OutPoint2);

	// Whether the edge (P0, P1) crosses or overlaps an edge of the
	// triangle in the projection onto axes I0, I1.
	static bool edge_against_tri_edge(const Vec& P0, const Vec& P1, const Vec& Q0, const Vec& Q1, const Vec& Q2, int I0, int I1);

	// Interpolation step of the interval computation.
	static void isect2(const Vec& Lone, const Vec& A, const Vec& B, float PL, float PA, float PB, float RL, float RA, float RB, float& OutMin, float& OutMax, Vec& OutPoint1, Vec& OutPoint2);
};
}
}
