/*
 * Holds the geometry behind the mesh record: it moves points between frames, builds enclosing
 * hulls, samples surfaces and measures meshes. The member box is shared state: Load and PCA
 * measure it from points, while Normalize and ComputeBOX trust it, so it must be current before
 * either runs. Normalize pairs with Recover and PCA with RevertPCA; when both are applied, they
 * are undone in reverse order. ComputeAPX empties its output and hands it to one of three hull
 * builders. Sampling runs from triangle areas to quotas to points, and depends on indices and a
 * seed alone, so equal input gives equal samples.
 */
#include "model_obj.h"

#include "ZMCoACDJob.h"
#include "ZMVendorConvexHull.h"
#include "quickhull.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace coacd
{
namespace
{
// Start value for running minima and maxima. With no points the bounds stay inverted, the minimum
// above the maximum.
constexpr double LargestDouble = 1.7976931348623157e308;

// Sample counts and quotas that are not finite or do not fit an int32
// are treated as unusable.
bool ToInt32(double Value, int32_t& Out)
{
	// The cast drops the fraction, so values up to just short of one beyond each int32 limit still
	// fit: 2147483647.9 becomes 2147483647. The negated test also rejects a value that is not a
	// number, and Out then keeps its old content.
	if (!(Value > -2147483649.0 && Value < 2147483648.0))
	{
		return false;
	}
	Out = static_cast<int32_t>(Value);
	return true;
}

double LargestSide(const double* Box)
{
	const double sx = Box[1] - Box[0];
	const double sy = Box[3] - Box[2];
	const double sz = Box[5] - Box[4];
	double s = sy > sx ? sy : sx;
	if (sz > s)
	{
		s = sz;
	}
	return s;
}

// Measures the points from index First on. A coordinate that is not a number fails both
// comparisons and leaves the bounds unchanged.
void BoundsOf(const std::vector<vec3d>& Points, size_t First, double* Box)
{
	double Min[3] = {LargestDouble, LargestDouble, LargestDouble};
	double Max[3] = {-LargestDouble, -LargestDouble, -LargestDouble};
	for (size_t I = First; I < Points.size(); ++I)
	{
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			const double V = Points[I][Axis];
			if (V < Min[Axis])
			{
				Min[Axis] = V;
			}
			if (V > Max[Axis])
			{
				Max[Axis] = V;
			}
		}
	}
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		Box[2 * Axis] = Min[Axis];
		Box[2 * Axis + 1] = Max[Axis];
	}
}

// Mirrors the digits of D about the point, giving a value from 0 up to 1. In base 2, 6 is 110 and
// becomes 0.011, or 0.375; in base 3, 5 is 12 and becomes 2/3 + 1/9. FirstWeight is one over the
// base, and the loop's weights suit bases 2 and 3, the two the sampler uses.
double RadicalInverse(uint64_t D, uint64_t Base, double FirstWeight)
{
	// In base 2 every partial sum is a sum of distinct powers of one half
	// spanning fewer than 53 bits, so each addition is exact and the result
	// is the reversed bits of D, scaled.
	if (Base == 2 && FirstWeight == 0.5 && D < (uint64_t(1) << 53))
	{
		uint64_t R = D;
		// Swaps neighbouring bits, then pairs, then groups of four; the byte swap completes the
		// 64-bit reversal. D = 1 ends as 2^63, which scales to 0.5.
		R = ((R >> 1) & 0x5555555555555555ull) | ((R & 0x5555555555555555ull) << 1);
		R = ((R >> 2) & 0x3333333333333333ull) | ((R & 0x3333333333333333ull) << 2);
		R = ((R >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((R & 0x0F0F0F0F0F0F0F0Full) << 4);
		R = __builtin_bswap64(R);
		return static_cast<double>(R) * 0x1p-64;
	}
	double Result = 0.0;
	double Weight = FirstWeight;
	while (D != 0)
	{
		Result += static_cast<double>(D % Base) * Weight;
		Weight = Base == 2 ? Weight * 0.5 : Weight * 0.3333333333333333;
		D /= Base;
	}
	return Result;
}
}

// Triangle indices are appended unshifted, so on a model that already has points they must count
// from the start of the whole list.
bool Model::Load(std::vector<vec3d> InPoints, std::vector<vec3i> InTriangles)
{
	double Min[3] = {LargestDouble, LargestDouble, LargestDouble};
	double Max[3] = {-LargestDouble, -LargestDouble, -LargestDouble};
	for (const vec3d& P : InPoints)
	{
		zm_coacd::PollCancellation();
		points.push_back(P);
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			if (P[Axis] < Min[Axis])
			{
				Min[Axis] = P[Axis];
			}
			if (P[Axis] > Max[Axis])
			{
				Max[Axis] = P[Axis];
			}
		}
	}
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		box[2 * Axis] = Min[Axis];
		box[2 * Axis + 1] = Max[Axis];
	}
	for (const vec3i& T : InTriangles)
	{
		zm_coacd::PollCancellation();
		triangles.push_back(T);
	}
	return true;
}

// Works from box rather than the points, and divides by its largest side, which must be above
// zero. With x from 0 to 4 and y from 0 to 2 as the larger sides, s is 4: x = 4 maps to 1 and y =
// 2 to 0.5.
std::vector<double> Model::Normalize()
{
	const std::vector<double> Before(box, box + 6);
	const double sx = box[1] - box[0];
	const double sy = box[3] - box[2];
	const double sz = box[5] - box[4];
	const double s = LargestSide(box);
	const double Centre[3] = {(box[0] + box[1]) * 0.5, (box[2] + box[3]) * 0.5, (box[4] + box[5]) * 0.5};
	for (vec3d& P : points)
	{
		zm_coacd::PollCancellation();
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			P[Axis] = 2.0 * (P[Axis] - Centre[Axis]) / s;
		}
	}
	box[0] = -sx / s;
	box[1] = sx / s;
	box[2] = -sy / s;
	box[3] = sy / s;
	box[4] = -sz / s;
	box[5] = sz / s;
	return Before;
}

// Inverts Normalize, given the six values it returned: in its example y = 0.5 becomes 0.5 * 0.5 *
// 4 + 1 = 2. The box is restored even when there are no points.
void Model::Recover(std::vector<double> Bbox)
{
	if (!points.empty())
	{
		const double s = LargestSide(Bbox.data());
		for (vec3d& P : points)
		{
			for (int Axis = 0; Axis < 3; ++Axis)
			{
				P[Axis] = P[Axis] * 0.5 * s + (Bbox[2 * Axis] + Bbox[2 * Axis + 1]) * 0.5;
			}
		}
	}
	for (int I = 0; I < 6; ++I)
	{
		box[I] = Bbox[I];
	}
}

void Model::AlignToPrincipalAxes()
{
	const double n = static_cast<double>(static_cast<int32_t>(points.size()));
	for (const vec3d& P : points)
	{
		zm_coacd::PollCancellation();
		centroid[0] += P[0];
		centroid[1] += P[1];
		centroid[2] += P[2];
	}
	centroid[0] /= n;
	centroid[1] /= n;
	centroid[2] /= n;

	// The covariance matrix is symmetric, so six sums fill its nine entries.
	double Sxx = 0.0;
	double Sxy = 0.0;
	double Sxz = 0.0;
	double Syy = 0.0;
	double Syz = 0.0;
	double Szz = 0.0;
	for (const vec3d& P : points)
	{
		zm_coacd::PollCancellation();
		const double dx = P[0] - centroid[0];
		const double dy = P[1] - centroid[1];
		const double dz = P[2] - centroid[2];
		Sxx += dx * dx;
		Sxy += dx * dy;
		Sxz += dx * dz;
		Syy += dy * dy;
		Syz += dy * dz;
		Szz += dz * dz;
	}
	const double A[3][3] = {{Sxx / n, Sxy / n, Sxz / n}, {Sxy / n, Syy / n, Syz / n}, {Sxz / n, Syz / n, Szz / n}};
	double D[3][3];
	Diagonalize(A, rotation, D);
}

// Multiplies by the transpose of the rotation, so each new coordinate is the point's component
// along one principal axis. The centroid is not subtracted: the turn is about the origin, and the
// matrix alone is enough to undo it.
mat3d Model::PCA()
{
	AlignToPrincipalAxes();
	const double(&R)[3][3] = rotation;
	for (vec3d& P : points)
	{
		zm_coacd::PollCancellation();
		const double x = P[0];
		const double y = P[1];
		const double z = P[2];
		P[0] = R[0][0] * x + R[1][0] * y + R[2][0] * z;
		P[1] = R[0][1] * x + R[1][1] * y + R[2][1] * z;
		P[2] = R[0][2] * x + R[1][2] * y + R[2][2] * z;
	}
	// The old bounds do not describe the turned points, so they are measured again.
	BoundsOf(points, 0, box);
	mat3d Result;
	for (int i = 0; i < 3; ++i)
	{
		for (int j = 0; j < 3; ++j)
		{
			Result[i][j] = R[i][j];
		}
	}
	return Result;
}

// Multiplies by the matrix itself, which cancels the transpose used in PCA because a rotation's
// inverse is its transpose. Only the points change; box keeps its values.
void Model::RevertPCA(mat3d M)
{
	for (vec3d& P : points)
	{
		zm_coacd::PollCancellation();
		const double x = P[0];
		const double y = P[1];
		const double z = P[2];
		P[0] = M[0][0] * x + M[0][1] * y + M[0][2] * z;
		P[1] = M[1][0] * x + M[1][1] * y + M[1][2] * z;
		P[2] = M[2][0] * x + M[2][1] * y + M[2][2] * z;
	}
}

void Model::ComputeAPX(Model& Convex, std::string ApxMode, bool bExact)
{
	// The box and fast hull builders append, so old content has to go first. Convex must be a
	// different model, or this would erase the input.
	Convex.points.clear();
	Convex.triangles.clear();
	if (ApxMode == "box")
	{
		ComputeBOX(Convex);
	}
	else if (ApxMode == "ch" && !bExact)
	{
		ComputeCH(Convex, false);
	}
	else
	{
		ComputeVCH(Convex);
	}
}

void Model::ComputeBOX(Model& Convex)
{
	const double x0 = box[0];
	const double x1 = box[1];
	const double y0 = box[2];
	const double y1 = box[3];
	const double z0 = box[4];
	const double z1 = box[5];
	// Corners 0 to 3 lie at z1, and 4 to 7 repeat them in the same order at z0.
	const vec3d Corners[8] = {
		{x1, y0, z1},
		{x1, y1, z1},
		{x0, y1, z1},
		{x0, y0, z1},
		{x1, y0, z0},
		{x1, y1, z0},
		{x0, y1, z0},
		{x0, y0, z0},
	};
	const int32_t Base = static_cast<int32_t>(Convex.points.size());
	for (const vec3d& C : Corners)
	{
		Convex.points.push_back(C);
	}
	// Two triangles per side, wound so that their normals point outward; reordering the corners
	// would break this.
	static const int32_t Triangles[12][3] = {{0, 1, 3}, {1, 2, 3}, {1, 4, 5}, {0, 4, 1}, {6, 5, 4}, {4, 7, 6}, {3, 2, 6}, {6, 7, 3}, {1, 6, 2}, {5, 6, 1}, {0, 3, 4}, {3, 7, 4}};
	for (const auto& T : Triangles)
	{
		Convex.triangles.push_back({Base + T[0], Base + T[1], Base + T[2]});
	}
}

void Model::ComputeCH(Model& Convex, bool bIgnored)
{
	(void)bIgnored;
	// One cloud and one builder per thread, reused: the search builds
	// thousands of hulls, and each build starts from a cleared state, so
	// only the capacity of their tables carries over.
	thread_local std::vector<quickhull::Vector3<float>> Cloud;
	thread_local quickhull::QuickHull<float> Builder;
	thread_local quickhull::ConvexHull<float> Hull;
	Cloud.clear();
	Cloud.reserve(points.size());
	{
		zm_coacd::FLeafLoopPolls Polls;
		for (const vec3d& P : points)
		{
			Polls.Poll();
			// Narrowing to float means the hull's corners can differ from the mesh's points by the
			// rounding.
			Cloud.emplace_back(static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2]));
		}
	}

	bool bOk = true;
	Builder.getConvexHull(Cloud, true, false, bOk, quickhull::defaultEps(), Hull);
	if (!bOk)
	{
		// Nothing has been written to Convex yet, so the exact hull does not mix with a partial
		// one.
		ComputeVCH(Convex);
		return;
	}

	const quickhull::VertexDataSource<float> Vertices = Hull.getVertexBuffer();
	const std::vector<size_t>& Indices = Hull.getIndexBuffer();
	Convex.points.reserve(Vertices.size());
	Convex.triangles.reserve(Indices.size() / 3);
	zm_coacd::FLeafLoopPolls Polls;
	for (const quickhull::Vector3<float>& V : Vertices)
	{
		Polls.Poll();
		Convex.points.push_back({static_cast<double>(V.x), static_cast<double>(V.y), static_cast<double>(V.z)});
	}
	// Adding 2 to I, instead of subtracting it from the unsigned size, keeps an empty index list
	// from wrapping around.
	for (size_t I = 0; I + 2 < Indices.size(); I += 3)
	{
		Polls.Poll();
		// The builder's triples face inward; reversed they face out.
		Convex.triangles.push_back({static_cast<int32_t>(Indices[I + 2]), static_cast<int32_t>(Indices[I + 1]), static_cast<int32_t>(Indices[I])});
	}
}

void Model::ComputeVCH(Model& Convex)
{
	zm_coacd::ComputeExactHull(points, Convex.points, Convex.triangles);
}

void Model::ExtractPointSet(std::vector<vec3d>& Samples, std::vector<int32_t>& SampleTriIds, uint32_t Seed, uint64_t Resolution, double Base, bool bSkip, Plane CutPlane)
{
	if (Resolution == 0)
	{
		return;
	}
	// The areas set both the total and each triangle's quota: worked out once.
	thread_local std::vector<double> Areas;
	// Resizes and overwrites every entry, so nothing from the thread's previous mesh survives in
	// the reused buffer.
	TriangleAreas(*this, Areas);
	ExtractPointSetWithAreas(*this, Areas, Samples, SampleTriIds, Seed, Resolution, Base, bSkip, CutPlane);
}

void TriangleAreas(const Model& m, std::vector<double>& Areas)
{
	Areas.resize(m.triangles.size());
	for (size_t I = 0; I < m.triangles.size(); ++I)
	{
		zm_coacd::PollCancellation();
		const vec3i& T = m.triangles[I];
		Areas[I] = Area(m.points[static_cast<size_t>(T[0])], m.points[static_cast<size_t>(T[1])], m.points[static_cast<size_t>(T[2])]);
	}
}

void ExtractPointSetWithAreas(const Model& m, const std::vector<double>& Areas, std::vector<vec3d>& Samples, std::vector<int32_t>& SampleTriIds, uint32_t Seed, uint64_t Resolution, double Base, bool bSkip, const Plane& CutPlane)
{
	uint64_t n = Resolution;
	if (n == 0)
	{
		return;
	}
	// Catches only a differing count; areas of another mesh with as many triangles would pass and
	// skew the quotas.
	if (Areas.size() != m.triangles.size())
	{
		throw std::logic_error("CoACD sampling needs one area per triangle.");
	}

	const int32_t NumTriangles = static_cast<int32_t>(m.triangles.size());
	double TotalArea = 0.0;
	for (int32_t I = 0; I < NumTriangles; ++I)
	{
		TotalArea += Areas[static_cast<size_t>(I)];
	}

	// A nonzero Base is the area that Resolution samples are meant for, with 1000 as the floor.
	// For Base 4 and Resolution 2000, an area of 10 gives 5000; an area of 1 gives 500, raised to
	// 1000. A count that does not fit also becomes 1000.
	if (Base != 0.0)
	{
		int32_t Count = 0;
		const bool bFits = ToInt32(TotalArea / Base * static_cast<double>(n), Count);
		n = bFits && Count >= 1001 ? static_cast<uint64_t>(Count) : 1000u;
	}

	const double Factor = static_cast<double>(n) / TotalArea;
	const uint64_t T = static_cast<uint64_t>(NumTriangles);
	// Spreads the guaranteed single samples when triangles outnumber n: 5000 triangles and n =
	// 2000 give a step of 2. Otherwise the step is unused and every second triangle has the
	// guarantee.
	const uint64_t Step = T > n ? T / n : 0;
	for (int32_t I = 0; I < NumTriangles; ++I)
	{
		zm_coacd::PollCancellation();
		const vec3i& Tri = m.triangles[static_cast<size_t>(I)];
		const vec3d& P0 = m.points[static_cast<size_t>(Tri[0])];
		const vec3d& P1 = m.points[static_cast<size_t>(Tri[1])];
		const vec3d& P2 = m.points[static_cast<size_t>(Tri[2])];

		// A value that is not a number counts as lying on the plane.
		if (bSkip && !(std::fabs(CutPlane.Value(P0)) > 0.001) && !(std::fabs(CutPlane.Value(P1)) > 0.001) && !(std::fabs(CutPlane.Value(P2)) > 0.001))
		{
			// The skipped triangle's area stays in TotalArea, so the others do not receive its
			// share.
			continue;
		}

		const uint64_t Index = static_cast<uint64_t>(I);
		const int32_t Flag = T > n ? (Index % Step == 0 ? 1 : 0) : (Index % 2 == 0 ? 1 : 0);
		int32_t Quota = 0;
		int32_t Count = Flag;
		// If the total area is zero, Factor is infinite and the product is not a number; the
		// conversion fails and Flag stands.
		if (ToInt32(Areas[static_cast<size_t>(I)] * Factor, Quota) && Quota > Flag)
		{
			Count = Quota;
		}

		for (int32_t J = 0; J < Count; ++J)
		{
			zm_coacd::PollCancellation();
			// Each triangle starts 131 places after the one before and each seed shifts the
			// sequence by 4099. The final 1 keeps D above zero, where both inverses would be 0 and
			// the sample would fall on P0.
			const uint64_t D = 131u * Index + 4099u * static_cast<uint64_t>(Seed) + static_cast<uint64_t>(J) + 1u;
			const double u = RadicalInverse(D, 2, 0.5);
			const double v = RadicalInverse(D, 3, 0.3333333333333333);
			// The square root spreads samples evenly over the area; plain u would crowd them
			// towards P0. The three weights sum to 1: u = 0.25 and v = 1/3 give 1/2, 1/3 and 1/6.
			const double s = std::sqrt(u);
			vec3d Sample;
			for (int Axis = 0; Axis < 3; ++Axis)
			{
				Sample[Axis] = ((1.0 - s) * P0[Axis] + s * (1.0 - v) * P1[Axis]) + s * v * P2[Axis];
			}
			Samples.push_back(Sample);
			SampleTriIds.push_back(I);
		}
	}
}

void MergeMesh(Model& a, Model& b, Model& out)
{
	const int32_t Offset = static_cast<int32_t>(a.points.size());
	out.points.insert(out.points.end(), a.points.begin(), a.points.end());
	out.points.insert(out.points.end(), b.points.begin(), b.points.end());
	out.triangles.insert(out.triangles.end(), a.triangles.begin(), a.triangles.end());
	for (const vec3i& T : b.triangles)
	{
		// The points of b now follow those of a: if a has 8, triangle 0 1 2 becomes 8 9 10.
		// Coinciding points are not joined.
		out.triangles.push_back({T[0] + Offset, T[1] + Offset, T[2] + Offset});
	}
}

double MeshArea(Model& m)
{
	double Sum = 0.0;
	zm_coacd::FLeafLoopPolls Polls;
	for (const vec3i& T : m.triangles)
	{
		Polls.Poll();
		Sum += Area(m.points[static_cast<size_t>(T[0])], m.points[static_cast<size_t>(T[1])], m.points[static_cast<size_t>(T[2])]);
	}
	return Sum;
}

// Sums signed tetrahedra from the origin to each triangle; for a closed mesh the parts outside the
// solid cancel. For an open one the sum depends on where the origin lies.
double MeshVolume(Model& m)
{
	double Sum = 0.0;
	zm_coacd::FLeafLoopPolls Polls;
	for (const vec3i& T : m.triangles)
	{
		Polls.Poll();
		Sum += Volume(m.points[static_cast<size_t>(T[0])], m.points[static_cast<size_t>(T[1])], m.points[static_cast<size_t>(T[2])]);
	}
	return Sum;
}

bool EnclosesVolume(const std::vector<vec3d>& Points, const std::vector<vec3i>& Triangles)
{
	if (Points.empty() || Triangles.empty())
	{
		return false;
	}
	// Measuring from a point of the mesh keeps a small solid far from the origin from losing its
	// volume to rounding.
	const vec3d& Origin = Points[0];
	double Extent = 0.0;
	for (const vec3d& P : Points)
	{
		zm_coacd::PollCancellation();
		for (int K = 0; K < 3; ++K)
		{
			// The farthest any point lies from the first on one axis, which is between half and
			// all of the largest box side. An extent of 2 sets the threshold at 8e-12.
			Extent = std::max(Extent, std::fabs(P[K] - Origin[K]));
		}
	}
	double Sum = 0.0;
	for (const vec3i& T : Triangles)
	{
		zm_coacd::PollCancellation();
		Sum += Volume(Sub(Points[static_cast<size_t>(T[0])], Origin), Sub(Points[static_cast<size_t>(T[1])], Origin), Sub(Points[static_cast<size_t>(T[2])], Origin));
	}
	// Not-a-number volumes enclose nothing either.
	return std::fabs(Sum) > 1e-12 * Extent * Extent * Extent;
}

// Tries the faces in order, so the first that qualifies wins. An accepted plane has the two meshes
// on opposite sides, with points within 1e-8 counting as on it.
bool ComputeOverlapFace(Model& First, Model& Second, Plane& OutPlane)
{
	for (const vec3i& T : First.triangles)
	{
		zm_coacd::PollCancellation();
		const vec3d& P0 = First.points[static_cast<size_t>(T[0])];
		const vec3d& P1 = First.points[static_cast<size_t>(T[1])];
		const vec3d& P2 = First.points[static_cast<size_t>(T[2])];
		const vec3d n = CalFaceNormal(P0, P1, P2);
		Plane Candidate;
		Candidate.a = n[0];
		Candidate.b = n[1];
		Candidate.c = n[2];
		Candidate.d = -Dot(n, P0);

		// The first point clearly off the plane decides the side for the whole of First. That
		// holds for a convex mesh, where no face plane has points on both sides.
		int Side = 0;
		for (const vec3d& P : First.points)
		{
			zm_coacd::PollCancellation();
			const double s = Candidate.Value(P);
			if (s > 1e-8)
			{
				Side = 1;
				break;
			}
			if (s < -1e-8)
			{
				Side = -1;
				break;
			}
		}
		// No point was clearly off the plane, as with a flat mesh, so there is no side to compare
		// Second with.
		if (Side == 0)
		{
			continue;
		}

		bool bRejected = false;
		for (const vec3d& P : Second.points)
		{
			zm_coacd::PollCancellation();
			const double s = Candidate.Value(P);
			if ((Side > 0 && s > 1e-8) || (Side < 0 && s < -1e-8))
			{
				bRejected = true;
				break;
			}
		}
		if (!bRejected)
		{
			// Written only on success; on a false return the caller's plane is unchanged.
			OutPlane = Candidate;
			return true;
		}
	}
	return false;
}
}
