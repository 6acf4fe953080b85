/*
 * Decides whether two triangles intersect by measuring each one's corners against the other's
 * plane. A triangle wholly on one side ends the test; otherwise each triangle's stretch of the
 * line shared by both planes is computed and the stretches are compared. Planes that are parallel
 * or almost so have no dependable shared line, so those pairs are projected to two axes and tested
 * there. The functions hold no state, and the distances and products computed early are handed
 * down to the later steps.
 */
#include "tri_tri_intersect.h"

#include <cmath>
#include <stdexcept>

namespace threeyd
{
namespace moeller
{
namespace
{
typedef coacd::IntersectVector3 Vec;

Vec Sub(const Vec& a, const Vec& b)
{
	return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec Add(const Vec& a, const Vec& b)
{
	return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec Mul(const Vec& a, float s)
{
	return {a.x * s, a.y * s, a.z * s};
}

float Dot(const Vec& a, const Vec& b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec Cross(const Vec& a, const Vec& b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// p - q, or 0 when the difference is below the rounding of its terms.
float GuardedDifference(float p, float q)
{
	const float Difference = p - q;
	const float Ulp = 1.0f / 8388608.0f; // 2^-23
	// For p = 1 and q = 1 + 2^-23 the bound is about 2.4e-7 and the difference 1.2e-7, so the
	// result is 0; a difference of 1e-6 would be kept.
	return (std::fabs(p) + std::fabs(q)) * Ulp > std::fabs(Difference) ? 0.0f : Difference;
}

// Components that are only rounding noise become exactly 0, so collinear corners can yield a
// length of exactly 0, the value tri_tri_intersect_with_planes tests for.
Vec GuardedCross(const Vec& a, const Vec& b)
{
	return {GuardedDifference(a.y * b.z, a.z * b.y), GuardedDifference(a.z * b.x, a.x * b.z), GuardedDifference(a.x * b.y, a.y * b.x)};
}

float Length(const Vec& a)
{
	return std::sqrt(Dot(a, a));
}

// A normal for a degenerate triangle with edge E, given the other
// triangle's normal: the other normal when E lies in its plane,
// otherwise a normal perpendicular to E.
Vec SubstituteNormal(const Vec& Other, Vec E)
{
	const float EL = Length(E);
	// An edge of no length is left unscaled to avoid dividing by 0. It then passes the next test
	// and Other is returned, which makes the two planes parallel for the caller.
	if (EL > 1e-20f)
	{
		E = Mul(E, 1.0f / EL);
	}
	if (std::fabs(Dot(Other, E)) < 1e-8f)
	{
		return Other;
	}
	const float ax = std::fabs(E.x);
	const float ay = std::fabs(E.y);
	const float az = std::fabs(E.z);
	// Takes the axis along which E is shortest, so the cross product cannot come out near zero. E
	// = (1, 0, 0) keeps the z axis and gives (0, 1, 0). The result is not rescaled; its length
	// lies between about 0.82 and 1.
	Vec Axis = {0.0f, 0.0f, 1.0f};
	if (ax < ay && ax < az)
	{
		Axis = {1.0f, 0.0f, 0.0f};
	}
	else if (ay < az && ay <= ax)
	{
		Axis = {0.0f, 1.0f, 0.0f};
	}
	return Cross(Axis, E);
}

// Treats a corner within 1e-6 of the plane as lying on it, so rounding noise cannot choose a side.
float Snap(float Raw)
{
	return std::fabs(Raw) < 1e-6f ? 0.0f : Raw;
}

// Puts back the raw distance of largest magnitude after all three snapped to 0.
void RestoreLargest(float (&Snapped)[3], const float (&Raw)[3])
{
	// On a tie corner 0 wins over the others, and corner 1 over corner 2.
	const float a0 = std::fabs(Raw[0]);
	const float a1 = std::fabs(Raw[1]);
	const float a2 = std::fabs(Raw[2]);
	if (a0 >= a1 && a0 >= a2)
	{
		Snapped[0] = Raw[0];
	}
	else if (a2 > a0 && a2 > a1)
	{
		Snapped[2] = Raw[2];
	}
	else
	{
		Snapped[1] = Raw[1];
	}
}

float Clamp01(float t)
{
	if (t < 0.0f)
	{
		return 0.0f;
	}
	if (t > 1.0f)
	{
		return 1.0f;
	}
	return t;
}

// A corner in the two axes of a projection, read out once so that the 2D
// tests do plain arithmetic instead of selecting an axis at every use.
struct FPoint2
{
	float x;
	float y;
};

FPoint2 Project(const Vec& P, int I0, int I1)
{
	return {P[I0], P[I1]};
}

// Solves for the crossing without dividing: d / f is the position along P0 to P1 and e / f the
// position along S to T, and both must lie in 0 to 1, ends included. For P from (0,0) to (2,0) and
// an edge from (1,-1) to (1,1), f is 4 and d and e are 2, so they cross halfway along each.
bool EdgeAgainstTriEdge2(const FPoint2& P0, const FPoint2& P1, const FPoint2 (&Q)[3])
{
	const float Ax = P1.x - P0.x;
	const float Ay = P1.y - P0.y;
	for (int E = 0; E < 3; ++E)
	{
		const FPoint2& S = Q[E];
		const FPoint2& T = Q[(E + 1) % 3];
		const float Bx = S.x - T.x;
		const float By = S.y - T.y;
		const float Cx = P0.x - S.x;
		const float Cy = P0.y - S.y;
		const float f = Ay * Bx - Ax * By;
		const float d = By * Cx - Bx * Cy;
		if ((f > 0.0f && d >= 0.0f && d <= f) || (f < 0.0f && d <= 0.0f && d >= f))
		{
			const float e = Ax * Cy - Ay * Cx;
			if ((f > 0.0f && e >= 0.0f && e <= f) || (f < 0.0f && e <= 0.0f && e >= f))
			{
				return true;
			}
		}
		// f near 0 means parallel edges, and d near 0 as well means P0 lies on the edge's line.
		if (std::fabs(f) < 1e-10f && std::fabs(d) < 1e-10f)
		{
			// Both edges on one line: they overlap when their extents
			// along the dominant axis overlap, whichever way the
			// triangle's edge runs.
			const bool bAlongY = std::fabs(By) > std::fabs(Bx);
			const float s = bAlongY ? T.y - S.y : T.x - S.x;
			const float c0 = bAlongY ? P0.y - S.y : P0.x - S.x;
			const float c1 = bAlongY ? P1.y - S.y : P1.x - S.x;
			// Everything is measured from S, so the edge covers 0 to s, or s to 0 when it runs
			// backwards. With S at 3, T at 1 and P from 0 to 2, the ranges are -2 to 0 and -3 to
			// -1, which overlap. Ranges that only meet at an end do not count here.
			const float EdgeLow = s < 0.0f ? s : 0.0f;
			const float EdgeHigh = s < 0.0f ? 0.0f : s;
			const float Low = c0 < c1 ? c0 : c1;
			const float High = c0 < c1 ? c1 : c0;
			if (Low < EdgeHigh && High > EdgeLow)
			{
				return true;
			}
		}
	}
	return false;
}

// Strictly inside: the point lies on the same side of all three edge lines.
bool PointInTriangle2(const FPoint2& P, const FPoint2 (&T)[3])
{
	float d[3];
	for (int E = 0; E < 3; ++E)
	{
		const FPoint2& From = T[E];
		const FPoint2& To = T[(E + 1) % 3];
		const float a = To.y - From.y;
		const float b = -(To.x - From.x);
		const float c = -a * From.x - b * From.y;
		d[E] = a * P.x + b * P.y + c;
	}
	// Equal signs are enough, so either winding works. A point on an edge line gives a 0 and
	// counts as outside.
	return d[0] * d[1] > 0.0f && d[0] * d[2] > 0.0f;
}

// Thresholds on the squared sine of the angle between the planes.
constexpr double ParallelSquaredSine = 0.0002777777860562007;
// These values are compared with the squared length of the cross product of the normals, which
// equals the squared sine only for unit normals.
constexpr double CoplanarSquaredSine = 2.7777778605620073e-6;
// A sine of about 0.84, or 57 degrees, so the additional projected test covers far more than
// almost parallel planes.
constexpr double SmallAngleSquaredSine = 0.7084027777777778;
}

// OutLength is taken before scaling and equals twice the triangle's area.
Vec TriangleIntersects::plane_normal(const Vec& P0, const Vec& P1, const Vec& P2, float& OutLength)
{
	Vec N = GuardedCross(Sub(P1, P0), Sub(P2, P0));
	OutLength = Length(N);
	if (OutLength > 1e-20f)
	{
		N = Mul(N, 1.0f / OutLength);
	}
	return N;
}

bool TriangleIntersects::tri_tri_intersect_with_isectline(const Vec& V0, const Vec& V1, const Vec& V2, const Vec& U0, const Vec& U1, const Vec& U2, detail::Coplanarity& OutCoplanarity, Vec& OutPoint1, Vec& OutPoint2, bool bComputeSegment, int SharedCorner)
{
	(void)SharedCorner;
	float L1 = 0.0f;
	float L2 = 0.0f;
	const Vec N1 = plane_normal(V0, V1, V2, L1);
	const Vec N2 = plane_normal(U0, U1, U2, L2);
	return tri_tri_intersect_with_planes(V0, V1, V2, N1, L1, U0, U1, U2, N2, L2, OutCoplanarity, OutPoint1, OutPoint2, bComputeSegment);
}

// The output points are written only when the interval test succeeds and bComputeSegment is set; a
// pair decided in the projection leaves them untouched.
bool TriangleIntersects::tri_tri_intersect_with_planes(const Vec& V0, const Vec& V1, const Vec& V2, const Vec& NV, float L1, const Vec& U0, const Vec& U1, const Vec& U2, const Vec& NU, float L2, detail::Coplanarity& OutCoplanarity, Vec& OutPoint1, Vec& OutPoint2, bool bComputeSegment)
{
	OutCoplanarity = detail::Coplanarity::General;
	Vec N1 = NV;
	Vec N2 = NU;

	if (L2 == 0.0f && L1 > 0.0f)
	{
		N2 = SubstituteNormal(N1, Sub(U1, U0));
	}
	else if (L1 == 0.0f && L2 > 0.0f)
	{
		N1 = SubstituteNormal(N2, Sub(V1, V0));
	}
	else if (L1 == 0.0f && L2 == 0.0f)
	{
		throw std::logic_error("unexpected code path was hit");
	}

	// Distances of U to the plane of V.
	const float d1 = Dot(N1, V0);
	// The raw distances are kept next to the snapped ones: the snapped values choose sides and
	// branches, the raw ones place the crossing points.
	const float RawU[3] = {Dot(N1, U0) - d1, Dot(N1, U1) - d1, Dot(N1, U2) - d1};
	float du[3] = {Snap(RawU[0]), Snap(RawU[1]), Snap(RawU[2])};

	// The direction of the line shared by both planes; its squared length measures the angle
	// between them.
	const Vec D = Cross(N1, N2);
	const float s = Dot(D, D);
	const double SquaredSine = static_cast<double>(s);
	const bool bParallel = SquaredSine < ParallelSquaredSine;
	const bool bBothProper = L1 > 0.0f && L2 > 0.0f;

	if (du[0] == 0.0f && du[1] == 0.0f && du[2] == 0.0f)
	{
		// Two proper triangles in clearly different planes can still have all three distances
		// snapped when one is tiny. One distance is put back, because compute_intervals_isectline
		// throws on three zeros. Other pairs count as lying in one plane.
		if (bBothProper && !bParallel)
		{
			RestoreLargest(du, RawU);
		}
		else
		{
			OutCoplanarity = detail::Coplanarity::Coplanar;
			return coplanar_tri_tri(N1, N1, U0, U1, U2, V0, V1, V2);
		}
	}

	// Distances of V to the plane of U.
	const float d2 = Dot(N2, U0);
	const float RawV[3] = {Dot(N2, V0) - d2, Dot(N2, V1) - d2, Dot(N2, V2) - d2};
	float dv[3] = {Snap(RawV[0]), Snap(RawV[1]), Snap(RawV[2])};
	if (dv[0] == 0.0f && dv[1] == 0.0f && dv[2] == 0.0f)
	{
		if (bBothProper && !bParallel)
		{
			RestoreLargest(dv, RawV);
		}
		else
		{
			OutCoplanarity = detail::Coplanarity::Coplanar;
			return coplanar_tri_tri(N2, N2, V0, V1, V2, U0, U1, U2);
		}
	}

	const float du0du1 = du[0] * du[1];
	const float du0du2 = du[0] * du[2];
	// All three corners are strictly on one side. Distances 0.2, 0.5, 0.1 give products 0.1 and
	// 0.02 and stop here; 0.2, 0, 0.1 touches the plane and goes on.
	if (du0du1 > 0.0f && du0du2 > 0.0f)
	{
		return false;
	}
	const float dv0dv1 = dv[0] * dv[1];
	const float dv0dv2 = dv[0] * dv[2];
	if (dv0dv1 > 0.0f && dv0dv2 > 0.0f)
	{
		return false;
	}

	if (SquaredSine < CoplanarSquaredSine)
	{
		// The shared line is too poorly defined to use, so the projection alone decides.
		// OutCoplanarity stays General on this path.
		return coplanar_tri_tri(N1, N2, V0, V1, V2, U0, U1, U2);
	}
	if (SquaredSine < SmallAngleSquaredSine)
	{
		// At small angles the line test alone is unreliable; the
		// projected overlap has to agree.
		OutCoplanarity = detail::Coplanarity::NearlyParallel;
		if (!coplanar_tri_tri(N1, N2, V0, V1, V2, U0, U1, U2))
		{
			return false;
		}
	}

	// Project onto the axis where the intersection line is longest.
	const float ax = std::fabs(D.x);
	const float ay = std::fabs(D.y);
	const float az = std::fabs(D.z);
	int Axis = 0;
	if (ay > ax)
	{
		Axis = az > ay ? 2 : 1;
	}
	else
	{
		Axis = az > ax ? 2 : 0;
	}
	// One coordinate is enough to order points along the line, so positions are compared on this
	// axis without normalising D.
	const float vp[3] = {V0[Axis], V1[Axis], V2[Axis]};
	const float up[3] = {U0[Axis], U1[Axis], U2[Axis]};

	float MinV = 0.0f;
	float MaxV = 0.0f;
	float MinU = 0.0f;
	float MaxU = 0.0f;
	Vec VPoint1;
	Vec VPoint2;
	Vec UPoint1;
	Vec UPoint2;
	compute_intervals_isectline(V0, V1, V2, vp[0], vp[1], vp[2], dv[0], dv[1], dv[2], dv0dv1, dv0dv2, RawV[0], RawV[1], RawV[2], MinV, MaxV, VPoint1, VPoint2);
	compute_intervals_isectline(U0, U1, U2, up[0], up[1], up[2], du[0], du[1], du[2], du0du1, du0du2, RawU[0], RawU[1], RawU[2], MinU, MaxU, UPoint1, UPoint2);

	// Stretches that miss each other by up to 1e-6 still count as touching: 0 to 1 and 1.0000005
	// to 2 intersect.
	if (MaxV < MinU - 1e-6f || MaxU < MinV - 1e-6f)
	{
		return false;
	}
	if (bComputeSegment)
	{
		// The overlap runs from the later start to the earlier end.
		OutPoint1 = MinU > MinV ? UPoint1 : VPoint1;
		OutPoint2 = MaxU < MaxV ? UPoint2 : VPoint2;
	}
	return true;
}

bool TriangleIntersects::coplanar_tri_tri(const Vec& N, const Vec& N2, const Vec& V0, const Vec& V1, const Vec& V2, const Vec& U0, const Vec& U1, const Vec& U2)
{
	// Drops the axis on which the two normals are largest together, which keeps the projected
	// triangles from collapsing to a line. Two normals along z leave x and y.
	const Vec A = {std::fabs(N.x) + std::fabs(N2.x), std::fabs(N.y) + std::fabs(N2.y), std::fabs(N.z) + std::fabs(N2.z)};
	int i0 = 0;
	int i1 = 1;
	if (A.x > A.y)
	{
		if (A.x > A.z)
		{
			i0 = 1;
			i1 = 2;
		}
		else
		{
			i0 = 0;
			i1 = 1;
		}
	}
	else if (A.z > A.y)
	{
		i0 = 0;
		i1 = 1;
	}
	else
	{
		i0 = 0;
		i1 = 2;
	}

	const FPoint2 V[3] = {Project(V0, i0, i1), Project(V1, i0, i1), Project(V2, i0, i1)};
	const FPoint2 U[3] = {Project(U0, i0, i1), Project(U1, i0, i1), Project(U2, i0, i1)};
	// Without any edge contact the triangles are either apart or nested, so checking one corner of
	// each afterwards is enough.
	if (EdgeAgainstTriEdge2(V[0], V[1], U) || EdgeAgainstTriEdge2(V[1], V[2], U) || EdgeAgainstTriEdge2(V[2], V[0], U))
	{
		return true;
	}
	// One corner of a triangle inside the other in the projection.
	return PointInTriangle2(V[0], U) || PointInTriangle2(U[0], V);
}

void TriangleIntersects::compute_intervals_isectline(const Vec& C0, const Vec& C1, const Vec& C2, float P0, float P1, float P2, float D0, float D1, float D2, float D0D1, float D0D2, float R0, float R1, float R2, float& OutMin, float& OutMax, Vec& OutPoint1, Vec& OutPoint2)
{
	// Finds the corner that is alone on its side, since the two edges leaving it are the ones that
	// reach the plane. Two corners with a positive product share a side, which makes the third the
	// lone one.
	if (D0D1 > 0.0f)
	{
		isect2(C2, C0, C1, P2, P0, P1, R2, R0, R1, OutMin, OutMax, OutPoint1, OutPoint2);
	}
	else if (D0D2 > 0.0f)
	{
		isect2(C1, C0, C2, P1, P0, P2, R1, R0, R2, OutMin, OutMax, OutPoint1, OutPoint2);
	}
	else if (D0 != 0.0f || D1 * D2 > 0.0f)
	{
		isect2(C0, C1, C2, P0, P1, P2, R0, R1, R2, OutMin, OutMax, OutPoint1, OutPoint2);
	}
	else if (D1 != 0.0f)
	{
		isect2(C1, C0, C2, P1, P0, P2, R1, R0, R2, OutMin, OutMax, OutPoint1, OutPoint2);
	}
	else if (D2 != 0.0f)
	{
		isect2(C2, C0, C1, P2, P0, P1, R2, R0, R1, OutMin, OutMax, OutPoint1, OutPoint2);
	}
	else
	{
		throw std::logic_error("triangles are coplanar (!?). This is an ERROR, as this case should have been dealt with by the caller");
	}
}

// Runs the same 2D test as coplanar_tri_tri, for a single edge.
bool TriangleIntersects::edge_against_tri_edge(const Vec& P0, const Vec& P1, const Vec& Q0, const Vec& Q1, const Vec& Q2, int I0, int I1)
{
	const FPoint2 Q[3] = {Project(Q0, I0, I1), Project(Q1, I0, I1), Project(Q2, I0, I1)};
	return EdgeAgainstTriEdge2(Project(P0, I0, I1), Project(P1, I0, I1), Q);
}

void TriangleIntersects::isect2(const Vec& Lone, const Vec& A, const Vec& B, float PL, float PA, float PB, float RL, float RA, float RB, float& OutMin, float& OutMax, Vec& OutPoint1, Vec& OutPoint2)
{
	// The distance falls linearly along the edge, so RL = 1 and RA = -3 cross at 0.25; with PL = 0
	// and PA = 8 that is position 2. Clamping is needed because a corner snapped to 0 may have a
	// raw distance on the lone corner's side: 0.5 against 1e-7 gives slightly more than 1.
	const float tA = Clamp01(RL / (RL - RA));
	const float tB = Clamp01(RL / (RL - RB));
	const float a = PL + (PA - PL) * tA;
	const float b = PL + (PB - PL) * tB;
	const Vec PointA = Add(Lone, Mul(Sub(A, Lone), tA));
	const Vec PointB = Add(Lone, Mul(Sub(B, Lone), tB));
	// The points are swapped together with the positions, so OutPoint1 stays the point at OutMin.
	if (b < a)
	{
		OutMin = b;
		OutMax = a;
		OutPoint1 = PointB;
		OutPoint2 = PointA;
	}
	else
	{
		OutMin = a;
		OutMax = b;
		OutPoint1 = PointA;
		OutPoint2 = PointB;
	}
}
}
}
