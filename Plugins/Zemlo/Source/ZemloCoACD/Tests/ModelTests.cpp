// The decomposition mesh model: loading, the normalised frame, principal
// axes, the box hull, sampling, merging, measures and the point helpers.

#include "ZMCoACDTestKit.h"
#include "shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using namespace zm_coacd_test;

namespace
{
// Compares points at equal positions, so it relies on both lists keeping their order and on B
// being at least as long as A. An empty A gives 0.
double MaxDistance(const std::vector<vec3d>& A, const std::vector<vec3d>& B)
{
	double Worst = 0.0;
	for (size_t I = 0; I < A.size(); ++I)
	{
		const vec3d d = coacd::Sub(A[I], B[I]);
		Worst = std::max(Worst, std::sqrt(coacd::Dot(d, d)));
	}
	return Worst;
}
}

// Default construction must set each number itself; exact comparison is right here because the
// zeros are assigned and not computed.
TEST(Kernels1Model, ConstructionLeavesNothingUnset)
{
	const coacd::Model M;
	for (const double V : M.box)
	{
		EXPECT_EQ(V, 0.0);
	}
	for (const double V : M.centroid)
	{
		EXPECT_EQ(V, 0.0);
	}
	for (const auto& Row : M.rotation)
	{
		for (const double V : Row)
		{
			EXPECT_EQ(V, 0.0);
		}
	}
	const coacd::Plane P;
	EXPECT_EQ(P.a, 0.0);
	EXPECT_EQ(P.b, 0.0);
	EXPECT_EQ(P.c, 0.0);
	EXPECT_EQ(P.d, 0.0);
	EXPECT_FALSE(P.has_points);
	EXPECT_EQ(P.point0, (vec3d{0.0, 0.0, 0.0}));
}

TEST(Kernels1Model, LoadAppendsAndBoxesOnlyThisCall)
{
	coacd::Model M;
	EXPECT_TRUE(M.Load({{1, 2, 3}, {-1, 5, 0}}, {{0, 1, 0}}));
	// The box is stored as minimum and maximum per axis in turn: x in 0 and 1, y in 2 and 3, z in
	// 4 and 5.
	EXPECT_EQ(M.box[0], -1.0);
	EXPECT_EQ(M.box[1], 1.0);
	EXPECT_EQ(M.box[2], 2.0);
	EXPECT_EQ(M.box[3], 5.0);
	// The triangle names the new point by 2, its index in the joined list and not within this
	// call.
	EXPECT_TRUE(M.Load({{10, 10, 10}}, {{2, 2, 2}}));
	EXPECT_EQ(M.points.size(), 3u);
	EXPECT_EQ(M.triangles.size(), 2u);
	// The minimum is 10 and not -1: points from the first call stay in the model but no longer
	// count towards the box.
	EXPECT_EQ(M.box[0], 10.0);
	EXPECT_EQ(M.box[5], 10.0);

	coacd::Model Empty;
	Empty.Load({}, {});
	// With no points the box keeps its starting values, the minimum at the largest double and the
	// maximum at the lowest. Such an inverted box marks an empty load and must not be used for
	// sizes.
	EXPECT_EQ(Empty.box[0], 1.7976931348623157e308);
	EXPECT_EQ(Empty.box[1], -1.7976931348623157e308);
}

TEST(Kernels1Model, NormalizeMapsTheBoxAndRecoverUndoesIt)
{
	coacd::Model M = MakeBox({0.0, 0.0, 0.0}, {2.0, 1.0, 1.0}).ToModel();
	const std::vector<vec3d> Before = M.points;
	// Normalize hands back the old box, which Recover needs to undo the mapping; the model itself
	// holds the new box afterwards.
	const std::vector<double> Saved = M.Normalize();
	EXPECT_EQ(Saved, (std::vector<double>{0.0, 2.0, 0.0, 1.0, 0.0, 1.0}));
	// The longest side sets one scale for all axes, so proportions survive. The centre (1, 0.5,
	// 0.5) moves to the origin and half the longest side is 1, so x spans -1 to 1 and y and z span
	// -0.5 to 0.5.
	const double Expected[6] = {-1.0, 1.0, -0.5, 0.5, -0.5, 0.5};
	for (int I = 0; I < 6; ++I)
	{
		EXPECT_EQ(M.box[I], Expected[I]);
	}
	for (const vec3d& P : M.points)
	{
		EXPECT_EQ(std::fabs(P[0]), 1.0);
		EXPECT_EQ(std::fabs(P[1]), 0.5);
	}
	M.Recover(Saved);
	EXPECT_LT(MaxDistance(M.points, Before), 1e-12);
	for (int I = 0; I < 6; ++I)
	{
		// The box must come back bit for bit, while the points are allowed rounding error.
		EXPECT_EQ(M.box[I], Saved[static_cast<size_t>(I)]);
	}

	// An off-centre, unevenly sized mesh round-trips too.
	coacd::Model Sphere = Translated(MakeIcosphere(1, 3.5), {100.0, -20.0, 7.0}).ToModel();
	const std::vector<vec3d> SphereBefore = Sphere.points;
	// The argument is evaluated before Recover starts, so the model is normalised first and then
	// restored from the returned box.
	Sphere.Recover(Sphere.Normalize());
	EXPECT_LT(MaxDistance(Sphere.points, SphereBefore), 1e-12);
}

TEST(Kernels1Model, PrincipalAxesRoundTripAndAlignment)
{
	// An elongated box turned about z: the first principal axis is the long side.
	FTestMesh Box = MakeBox({-3.0, -0.5, -0.25}, {3.0, 0.5, 0.25});
	const double Angle = 0.4;
	for (vec3d& P : Box.Points)
	{
		// Turns the point about z and then shifts it by (1, -2, 0.5). The box was centred on the
		// origin, so that shift is the centroid expected below.
		P = {std::cos(Angle) * P[0] - std::sin(Angle) * P[1] + 1.0, std::sin(Angle) * P[0] + std::cos(Angle) * P[1] - 2.0, P[2] + 0.5};
	}
	coacd::Model M = Box.ToModel();
	const std::vector<vec3d> Before = M.points;
	// PCA turns the points in place, renews the box and returns the matrix that RevertPCA needs to
	// turn them back.
	const coacd::mat3d R = M.PCA();
	EXPECT_NEAR(M.centroid[0], 1.0, 1e-12);
	EXPECT_NEAR(M.centroid[1], -2.0, 1e-12);
	EXPECT_NEAR(M.centroid[2], 0.5, 1e-12);
	// Columns are orthonormal.
	for (int a = 0; a < 3; ++a)
	{
		for (int b = 0; b < 3; ++b)
		{
			// Dot product of columns a and b. Orthonormal columns are what lets the rotation be
			// undone without distorting the mesh.
			const double Dot = R[0][a] * R[0][b] + R[1][a] * R[1][b] + R[2][a] * R[2][b];
			EXPECT_NEAR(Dot, a == b ? 1.0 : 0.0, 1e-9);
		}
	}
	// The box of the rotated points has the box's side lengths, in some order.
	std::vector<double> Sides = {M.box[1] - M.box[0], M.box[3] - M.box[2], M.box[5] - M.box[4]};
	std::sort(Sides.begin(), Sides.end());
	EXPECT_NEAR(Sides[0], 0.5, 1e-9);
	EXPECT_NEAR(Sides[1], 1.0, 1e-9);
	EXPECT_NEAR(Sides[2], 6.0, 1e-9);

	M.RevertPCA(R);
	EXPECT_LT(MaxDistance(M.points, Before), 1e-9);

	const std::vector<vec3d> Now = M.points;
	// The identity must leave each coordinate exactly as it was, so an offset added by RevertPCA
	// besides the rotation would show here.
	M.RevertPCA({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
	EXPECT_EQ(M.points, Now);
}

TEST(Kernels1Model, DiagonalizeOfADiagonalMatrixStopsAtTheIdentity)
{
	const double A[3][3] = {{3, 0, 0}, {0, 2, 0}, {0, 0, 1}};
	// Q and D are left unset on purpose of the check: Diagonalize has to write all nine entries of
	// both.
	double Q[3][3];
	double D[3][3];
	coacd::Diagonalize(A, Q, D);
	for (int i = 0; i < 3; ++i)
	{
		for (int j = 0; j < 3; ++j)
		{
			EXPECT_EQ(Q[i][j], i == j ? 1.0 : 0.0);
			EXPECT_EQ(D[i][j], A[i][j]);
		}
	}

	// A general symmetric matrix: Q^T A Q is diagonal once a rotation would
	// change nothing in double precision (off-diagonal terms near 1e-9 remain).
	const double S[3][3] = {{2, 1, 0.5}, {1, 3, 0.25}, {0.5, 0.25, 1}};
	coacd::Diagonalize(S, Q, D);
	EXPECT_NEAR(D[0][1], 0.0, 1e-8);
	EXPECT_NEAR(D[0][2], 0.0, 1e-8);
	EXPECT_NEAR(D[1][2], 0.0, 1e-8);
	// A change of basis by a rotation keeps the trace, so the diagonal still sums to 2 + 3 + 1 =
	// 6.
	EXPECT_NEAR(D[0][0] + D[1][1] + D[2][2], 6.0, 1e-9);
}

TEST(Kernels1Model, ComputeAPXModes)
{
	coacd::Model M = MakeIcosphere(1).ToModel();
	// The box hull reads only box, wherever the points are.
	M.box[0] = 10;
	M.box[1] = 12;
	M.box[2] = -1;
	M.box[3] = 1;
	M.box[4] = 0;
	M.box[5] = 3;
	coacd::Model Out;
	// The flag makes no difference to the box mode. Out is reused on the second pass, so counts of
	// 8 and 12 also show that old content is replaced.
	for (const bool bExact : {false, true})
	{
		M.ComputeAPX(Out, "box", bExact);
		ASSERT_EQ(Out.points.size(), 8u);
		ASSERT_EQ(Out.triangles.size(), 12u);
		EXPECT_TRUE(IsClosedMesh(Out));
		EXPECT_NEAR(coacd::MeshVolume(Out), 2.0 * 2.0 * 3.0, 1e-12);
		// The corner order is fixed: the first is maximum x, minimum y, maximum z, and the last is
		// the minimum on all axes.
		EXPECT_EQ(Out.points[0], (vec3d{12, -1, 3}));
		EXPECT_EQ(Out.points[7], (vec3d{10, -1, 0}));
	}

	// Calling twice does not accumulate; unknown modes and empty strings are exact.
	coacd::Model Exact;
	M.ComputeVCH(Exact);
	// The mode is matched literally, so upper case or a trailing space does not select another
	// mode but falls through to the hull.
	for (const char* Mode : {"ch", "", "CH", "box "})
	{
		M.ComputeAPX(Out, Mode, true);
		M.ComputeAPX(Out, Mode, true);
		EXPECT_EQ(Out.points, Exact.points) << "'" << Mode << "'";
		EXPECT_EQ(Out.triangles, Exact.triangles) << "'" << Mode << "'";
	}
	M.ComputeAPX(Out, "ch", false);
	M.ComputeAPX(Out, "ch", false);
	// Without the exact flag the hull is checked only as a hull of the points within 1e-6, not
	// against the exact result point for point.
	EXPECT_TRUE(IsHullOf(Out, M.points, 1e-6));
}

TEST(Kernels1Model, SamplingIsDeterministicAndAreaWeighted)
{
	// A 10 x 1 strip of two triangles beside a 1 x 1 square of two triangles.
	coacd::Model M;
	// The strip triangles have area 5 each and the square ones 0.5 each. 2200 samples over area 11
	// are 200 per unit of area, hence 1000 and 100.
	M.Load({{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}, {20, 0, 0}, {21, 0, 0}, {21, 1, 0}, {20, 1, 0}}, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
	std::vector<vec3d> S1;
	std::vector<int32_t> I1;
	std::vector<vec3d> S2;
	std::vector<int32_t> I2;
	// Two calls with the same seed must agree in samples and in triangle indices, so nothing
	// random may carry over from one call to the next.
	M.ExtractPointSet(S1, I1, 42, 2200, 0.0, false, coacd::Plane());
	M.ExtractPointSet(S2, I2, 42, 2200, 0.0, false, coacd::Plane());
	EXPECT_EQ(S1, S2);
	EXPECT_EQ(I1, I2);

	size_t Counts[4] = {0, 0, 0, 0};
	for (size_t K = 0; K < S1.size(); ++K)
	{
		++Counts[I1[K]];
		const vec3i& T = M.triangles[static_cast<size_t>(I1[K])];
		// Each sample lies in its triangle.
		const vec3d& a = M.points[static_cast<size_t>(T[0])];
		const vec3d& b = M.points[static_cast<size_t>(T[1])];
		const vec3d& c = M.points[static_cast<size_t>(T[2])];
		const double Whole = coacd::Area(a, b, c);
		// The three triangles between the sample and the edges add up to the whole area only if
		// the sample lies inside; outside, the sum is larger. The tolerance scales with the area,
		// as the triangles differ tenfold.
		const double Parts = coacd::Area(S1[K], b, c) + coacd::Area(a, S1[K], c) + coacd::Area(a, b, S1[K]);
		EXPECT_NEAR(Parts, Whole, 1e-9 * Whole);
	}
	// Area 11 in total: 1000 samples per strip triangle, 100 per square triangle.
	EXPECT_EQ(Counts[0], 1000u);
	EXPECT_EQ(Counts[1], 1000u);
	EXPECT_EQ(Counts[2], 100u);
	EXPECT_EQ(Counts[3], 100u);

	// Another seed moves the samples.
	std::vector<vec3d> S3;
	std::vector<int32_t> I3;
	M.ExtractPointSet(S3, I3, 43, 2200, 0.0, false, coacd::Plane());
	EXPECT_NE(S1, S3);
}

TEST(Kernels1Model, SamplingCountRules)
{
	std::vector<vec3d> S;
	std::vector<int32_t> I;
	coacd::Model Half;
	Half.Load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
	// n = 0 appends nothing.
	Half.ExtractPointSet(S, I, 1, 0, 1.0, false, coacd::Plane());
	// The output lists are still empty here, so the next call can be counted directly; later calls
	// need a clear because samples are appended.
	EXPECT_TRUE(S.empty());
	// Area 0.5 with base 1 and n = 100: at least 1000 samples.
	Half.ExtractPointSet(S, I, 1, 100, 1.0, false, coacd::Plane());
	// The share is 100 * 0.5 / 1 = 50, which the minimum lifts to 1000. With 4000 requested the
	// share is 2000, above the minimum, and is used as it is.
	EXPECT_EQ(S.size(), 1000u);
	// Area 0.5 with base 1 and n = 4000: 2000 samples.
	S.clear();
	I.clear();
	Half.ExtractPointSet(S, I, 1, 4000, 1.0, false, coacd::Plane());
	EXPECT_EQ(S.size(), 2000u);

	// More triangles than samples: every q-th triangle gets one even when its quota is 0.
	coacd::Model Fan;
	std::vector<vec3d> Points = {{0, 0, 0}};
	std::vector<vec3i> Tris;
	for (int K = 0; K < 40; ++K)
	{
		Points.push_back({1.0, K * 0.01, 0.0});
	}
	for (int K = 0; K < 39; ++K)
	{
		Tris.push_back({0, K + 1, K + 2});
	}
	Fan.Load(Points, Tris);
	S.clear();
	I.clear();
	// The base of 0 takes the requested count without the minimum of 1000. With 39 triangles for
	// 10 samples, q is 39 / 10 = 3 in integers, so triangles 0, 3 and so on up to 36 give 13
	// samples, more than were asked for.
	Fan.ExtractPointSet(S, I, 3, 10, 0.0, false, coacd::Plane());
	// Quota per triangle is 10/39 < 1, so only the selected ones: q = 3.
	std::vector<int32_t> Expected;
	for (int K = 0; K < 39; K += 3)
	{
		Expected.push_back(K);
	}
	EXPECT_EQ(I, Expected);

	// At most n triangles: even ones get at least one.
	S.clear();
	I.clear();
	Fan.ExtractPointSet(S, I, 3, 39, 0.0, false, coacd::Plane());
	std::set<int32_t> Sampled(I.begin(), I.end());
	// Equal areas give each triangle a quota of about 1, which rounding can take down to 0. Only
	// the even ones are guaranteed a sample, so nothing is claimed for the odd ones.
	for (int K = 0; K < 39; K += 2)
	{
		EXPECT_TRUE(Sampled.count(K)) << K;
	}

	// Zero-area triangles: every selected one gets exactly one sample.
	coacd::Model Flat;
	// All corners lie on one line, so the total area is 0 and no share can be formed from it. With
	// four triangles for 100 samples every second one is selected: 0 and 2.
	Flat.Load({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}});
	S.clear();
	I.clear();
	Flat.ExtractPointSet(S, I, 3, 100, 0.0, false, coacd::Plane());
	EXPECT_EQ(I, (std::vector<int32_t>{0, 2}));
}

TEST(Kernels1Model, SamplingSkipsExactlyTheTrianglesOnThePlane)
{
	coacd::Model Cube = MakeUnitCube().ToModel();
	// The plane is z - 1 = 0, the top face of the cube.
	coacd::Plane Top(0.0, 0.0, 1.0, -1.0);
	std::vector<vec3d> S;
	std::vector<int32_t> I;
	// The true flag turns the plane filter on; the calls in the tests above pass false together
	// with a default plane.
	Cube.ExtractPointSet(S, I, 5, 3000, 0.0, true, Top);
	std::set<int32_t> Sampled(I.begin(), I.end());
	for (int32_t T = 0; T < 12; ++T)
	{
		const vec3i& Tri = Cube.triangles[static_cast<size_t>(T)];
		const bool bOnTop = Cube.points[static_cast<size_t>(Tri[0])][2] == 1.0 && Cube.points[static_cast<size_t>(Tri[1])][2] == 1.0 && Cube.points[static_cast<size_t>(Tri[2])][2] == 1.0;
		// Checked in both directions: the two top triangles get no sample, and each other triangle
		// gets at least one.
		EXPECT_EQ(Sampled.count(T) == 0, bOnTop) << T;
	}
	// A plane 0.0005 off still counts as on it.
	S.clear();
	I.clear();
	Cube.ExtractPointSet(S, I, 5, 3000, 0.0, true, coacd::Plane(0.0, 0.0, 1.0, -1.0005));
	EXPECT_EQ(std::set<int32_t>(I.begin(), I.end()), Sampled);
}

TEST(Kernels1Model, MergeAndMeasures)
{
	coacd::Model a;
	a.Load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
	coacd::Model b;
	b.Load({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 2, 1}});
	coacd::Model Out;
	coacd::MergeMesh(a, b, Out);
	EXPECT_EQ(Out.points.size(), 6u);
	// The indices of b move up by the three points of a, so 0, 2, 1 becomes 3, 5, 4 with its
	// winding kept.
	EXPECT_EQ(Out.triangles, (std::vector<vec3i>{{0, 1, 2}, {3, 5, 4}}));
	EXPECT_DOUBLE_EQ(coacd::MeshArea(Out), 1.0);

	struct FCase
	{
		const char* Name;
		FTestMesh Mesh;
		double Volume;
	};
	const FCase Cases[] = {
		{"cube", MakeUnitCube({5, -3, 2}), 1.0},
		{"tetrahedron", MakeTetrahedron(), 1.0 / 6.0},
		{"L-shape", MakeLShape(), 3.0},
		{"square tube", MakeSquareTube(), 3.0},
		{"thin slab", MakeThinSlab(), 0.08},
	};
	for (const FCase& C : Cases)
	{
		coacd::Model M = C.Mesh.ToModel();
		EXPECT_TRUE(IsClosedMesh(M)) << C.Name;
		// The cube stands away from the origin and the L-shape and tube are not convex. The sum of
		// signed volumes is still right because the surfaces are closed and the parts outside
		// cancel.
		EXPECT_NEAR(coacd::MeshVolume(M), C.Volume, 1e-12) << C.Name;
	}
	// Vertices minus edges plus faces is 0 for a surface with one hole through it and 2 for a
	// sphere, so this confirms that the tube is really open through the middle.
	EXPECT_EQ(EulerCharacteristic(MakeSquareTube().Triangles), 0);
	EXPECT_EQ(EulerCharacteristic(MakeIcosphere(2).Triangles), 2);
	coacd::Model Sphere = MakeIcosphere(3).ToModel();
	EXPECT_TRUE(IsClosedMesh(Sphere));
	// Flat facets cut off part of the ball, so the volume only comes near 4.18879 and needs the
	// wide tolerance.
	EXPECT_NEAR(coacd::MeshVolume(Sphere), 4.0 / 3.0 * M_PI, 0.1);
}

TEST(Kernels1Model, OverlapFaceOfTouchingAndOverlappingCubes)
{
	coacd::Model First = MakeUnitCube().ToModel();
	coacd::Model Touching = MakeUnitCube({1.0, 0.0, 0.0}).ToModel();
	coacd::Plane P;
	// The cubes meet in the face x = 1. The plane comes back as 1 * x - 1 = 0, with its normal
	// pointing from the first mesh towards the second.
	ASSERT_TRUE(coacd::ComputeOverlapFace(First, Touching, P));
	EXPECT_NEAR(P.a, 1.0, 1e-15);
	EXPECT_NEAR(P.b, 0.0, 1e-15);
	EXPECT_NEAR(P.c, 0.0, 1e-15);
	EXPECT_NEAR(P.d, -1.0, 1e-15);
	EXPECT_FALSE(P.has_points);

	coacd::Model Overlapping = MakeUnitCube({0.5, 0.5, 0.0}).ToModel();
	// These cubes have faces in the common planes z = 0 and z = 1, but both lie on the same side
	// of each, so neither plane parts them.
	EXPECT_FALSE(coacd::ComputeOverlapFace(First, Overlapping, P));
	coacd::Model Empty;
	EXPECT_FALSE(coacd::ComputeOverlapFace(Empty, First, P));
}

TEST(Kernels1Model, PointHelpers)
{
	// As a double, 1e-5f is slightly less than 1e-5, so this distance already lies outside the
	// limit.
	EXPECT_FALSE(coacd::SamePointDetect({0, 0, 0}, {1e-5, 0, 0}, 1e-5f));
	// The straight distance is about 1.14e-5 and exceeds the limit, yet the points match: the
	// limit applies to each axis on its own.
	EXPECT_TRUE(coacd::SamePointDetect({0, 0, 0}, {5e-6, -5e-6, 9e-6}, 1e-5f));
	EXPECT_FALSE(coacd::SamePointDetect({0, 0, 0}, {0, 0, 2e-5}, 1e-5f));

	const vec3d n = coacd::CalFaceNormal({0, 0, 0}, {2, 0, 0}, {0, 3, 0});
	// The cross product is (0, 0, 6) before scaling, so corners that run counter-clockwise seen
	// from +z give a normal towards +z.
	EXPECT_EQ(n, (vec3d{0, 0, 1}));
	// Collinear corners have a zero cross product, and scaling it to unit length gives no finite
	// number. Callers must expect that for degenerate triangles.
	EXPECT_FALSE(std::isfinite(coacd::CalFaceNormal({0, 0, 0}, {1, 0, 0}, {2, 0, 0})[0]));
	EXPECT_DOUBLE_EQ(coacd::Area({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 3.0);
	// Signed volume of the tetrahedron with the origin.
	EXPECT_NEAR(coacd::Volume({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1.0 / 6.0, 1e-16);
	// Swapping two corners flips only the sign, which is what lets a closed mesh sum its volume
	// over faces.
	EXPECT_NEAR(coacd::Volume({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), -1.0 / 6.0, 1e-16);
}

TEST(Kernels1Model, CancellationLeavesEveryLoopByCancelled)
{
	// Polls ask only on each 128th call, so the mesh must be large enough for the loops below to
	// get that far.
	const FTestMesh Sphere = MakeIcosphere(3);
	const auto Expect = [](const char* Name, const std::function<void(coacd::Model&)>& Body, const coacd::Model& Input)
	{
		// Each body works on its own copy, made before the job exists, so an interrupted operation
		// cannot spoil the input of the next.
		coacd::Model M = Input;
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		EXPECT_THROW(Body(M), zm_coacd::Cancelled) << Name;
		// Shows that the exception came through the host and that the operation did reach an ask.
		EXPECT_GE(Host.NumAsks(), 1u) << Name;
	};
	const coacd::Model M = Sphere.ToModel();
	// Load is tried on a fresh model, since the one handed in is loaded already; that argument is
	// only there to fit the common signature.
	Expect(
		"Load", [&](coacd::Model& X)
		{ coacd::Model Fresh; Fresh.Load(Sphere.Points, Sphere.Triangles); (void)X; },
		M);
	Expect(
		"Normalize", [](coacd::Model& X)
		{ X.Normalize(); },
		M);
	Expect(
		"PCA", [](coacd::Model& X)
		{ X.PCA(); },
		M);
	Expect(
		"RevertPCA", [](coacd::Model& X)
		{ X.RevertPCA({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}); },
		M);
	Expect(
		"ExtractPointSet", [](coacd::Model& X)
		{ std::vector<vec3d> S; std::vector<int32_t> I; X.ExtractPointSet(S, I, 1, 2000, 1.0, false, coacd::Plane()); },
		M);
	Expect(
		"MeshVolume", [](coacd::Model& X)
		{ (void)coacd::MeshVolume(X); },
		M);
	Expect(
		"MeshArea", [](coacd::Model& X)
		{ (void)coacd::MeshArea(X); },
		M);
	// The second mesh is the same sphere moved by 0.5 along x, so the two bodies overlap and the
	// search has two full meshes to work through.
	Expect(
		"ComputeOverlapFace", [](coacd::Model& X)
		{ coacd::Model Far = X; for (vec3d& P : Far.points) { P[0] += 0.5; } coacd::Plane P; (void)coacd::ComputeOverlapFace(X, Far, P); },
		M);
}
