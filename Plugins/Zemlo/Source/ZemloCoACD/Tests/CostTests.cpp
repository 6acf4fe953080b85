// Concavity costs: volume cost, sampled surface distance with its bound,
// point distances, mesh distance and the k-d tree's cancellation points.

#include "ZMCoACDTestKit.h"
#include "cost.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace zm_coacd_test;

namespace
{
constexpr double Largest = std::numeric_limits<double>::max();

double SphereRadiusOfVolume(double V)
{
	return std::pow(V * 3.0 / 12.5663706, 0.3333333333333333);
}
}

TEST(Kernels1Cost, VolumeCosts)
{
	coacd::Model Cube = MakeUnitCube().ToModel();
	coacd::Model Tet = MakeTetrahedron().ToModel();
	coacd::Model Empty;
	EXPECT_EQ(coacd::ComputeRv(Cube, Cube, 0.3), 0.0);
	EXPECT_NEAR(coacd::ComputeRv(Cube, Empty, 1.0), 0.62035, 1e-5);
	EXPECT_EQ(coacd::ComputeRv(Cube, Empty, 1.0), SphereRadiusOfVolume(1.0));
	EXPECT_EQ(coacd::ComputeRv(Empty, Cube, 0.3, 123.0), 0.3 * SphereRadiusOfVolume(1.0));

	// The worse half wins; the mesh, plane and last value are not read.
	coacd::Model Unrelated = MakeIcosphere(1).ToModel();
	const coacd::Plane AnyPlane(0.3, 0.4, 0.5, 7.0);
	const double CubeCost = 0.3 * SphereRadiusOfVolume(1.0);
	EXPECT_EQ(coacd::ComputeTotalRv(Unrelated, Cube, Empty, Tet, Empty, 0.3, AnyPlane, 99.0), CubeCost);
	EXPECT_EQ(coacd::ComputeTotalRv(Empty, Tet, Empty, Cube, Empty, 0.3, coacd::Plane(), 0.0), CubeCost);
	EXPECT_EQ(coacd::ComputeTotalRv(Empty, Cube, Cube, Tet, Tet, 0.3), 0.0);
}

TEST(Kernels1Cost, HausdorffOfKnownCubePairs)
{
	struct FCase
	{
		const char* Name;
		FTestMesh B;
		double Expected;
		double Tolerance;
	};
	// The unit cube against: itself; a copy moved by 0.3 along x (every point
	// of either surface within 0.3 of the other, the far faces exactly 0.3);
	// a box twice as tall (its top face exactly 1 from the cube's).
	const FCase Cases[] = {
		{"same", MakeUnitCube(), 0.0, 1e-12},
		{"shifted", MakeUnitCube({0.3, 0.0, 0.0}), 0.3, 1e-9},
		{"taller", MakeBox({0, 0, 0}, {1, 1, 2}), 1.0, 1e-9},
	};
	for (const FCase& C : Cases)
	{
		coacd::Model A = MakeUnitCube().ToModel();
		coacd::Model B = C.B.ToModel();
		bool bInexact = true;
		const double H = coacd::ComputeHb(A, B, 2000, 1234, false, Largest, &bInexact);
		EXPECT_NEAR(H, C.Expected, C.Tolerance) << C.Name;
		EXPECT_FALSE(bInexact) << C.Name;
		// Symmetric, and the same on every call.
		EXPECT_NEAR(coacd::ComputeHb(B, A, 2000, 1234, false, Largest, nullptr), C.Expected, C.Tolerance) << C.Name;
		EXPECT_EQ(coacd::ComputeHb(A, B, 2000, 1234, false, Largest, nullptr), H) << C.Name;
	}
}

TEST(Kernels1Cost, HausdorffBoundExitsEarlyAndFlagsTheResult)
{
	coacd::Model A = MakeUnitCube().ToModel();
	coacd::Model B = MakeBox({0, 0, 0}, {1, 1, 2}).ToModel();
	bool bInexact = false;
	const double H = coacd::ComputeHb(A, B, 2000, 1234, false, 0.25, &bInexact);
	EXPECT_TRUE(bInexact);
	EXPECT_GT(H, 0.25);
	EXPECT_LE(H, 1.0 + 1e-9);

	// A bound above the true distance changes nothing.
	bInexact = true;
	EXPECT_NEAR(coacd::ComputeHb(A, B, 2000, 1234, false, 1.5, &bInexact), 1.0, 1e-9);
	EXPECT_FALSE(bInexact);
}

namespace
{
// The mesh with one triangle split at a point just off its longest edge, so
// that one of the pieces is a sliver.
FTestMesh WithSliver(FTestMesh Mesh)
{
	const vec3i T = Mesh.Triangles[0];
	const vec3d& A = Mesh.Points[static_cast<size_t>(T[0])];
	const vec3d& B = Mesh.Points[static_cast<size_t>(T[1])];
	const vec3d& C = Mesh.Points[static_cast<size_t>(T[2])];
	// The foot of the split lies a hair inside the triangle from edge B-C.
	vec3d D;
	for (int K = 0; K < 3; ++K)
	{
		D[K] = 0.5 * (B[K] + C[K]) + 1e-9 * (A[K] - 0.5 * (B[K] + C[K]));
	}
	const int32_t d = static_cast<int32_t>(Mesh.Points.size());
	Mesh.Points.push_back(D);
	Mesh.Triangles[0] = {T[0], T[1], d};
	Mesh.Triangles.push_back({T[0], d, T[2]});
	Mesh.Triangles.push_back({T[1], T[2], d});
	return Mesh;
}

// The mesh with zero-area triangles gathered at its first corner: their
// samples all lie on that corner, so nearest samples tie exactly.
FTestMesh WithTiedSamples(FTestMesh Mesh)
{
	const int32_t Corner = Mesh.Triangles[0][0];
	for (int K = 0; K < 12; ++K)
	{
		Mesh.Triangles.push_back({Corner, Corner, Corner});
	}
	return Mesh;
}

// The surface distance exactly as specified: the library's tree and search,
// dist_point2triangle on every neighbour, the bound checked per sample.
double PlainSurfaceDistance(coacd::Model& A, std::vector<vec3d>& XA, std::vector<int32_t>& IA, coacd::Model& B, std::vector<vec3d>& XB, std::vector<int32_t>& IB, double Bound, bool& bInexact)
{
	bInexact = false;
	double h = 0.0;
	const auto OneSide = [&](std::vector<vec3d>& Query, std::vector<vec3d>& Targets, std::vector<int32_t>& Ids, coacd::Model& Target)
	{
		coacd::PointCloud<double> Cloud;
		coacd::vec2PointCloud(Cloud, Targets);
		const coacd::KDTree Tree(3, Cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
		for (const vec3d& q : Query)
		{
			size_t Index[10] = {};
			double Dist2[10];
			std::fill(Dist2, Dist2 + 10, Largest);
			nanoflann::KNNResultSet<double> Result(10);
			Result.init(Index, Dist2);
			Tree.findNeighbors(Result, q.data(), nanoflann::SearchParams());
			double Best = Largest;
			for (size_t K = 0; K < Result.size(); ++K)
			{
				const vec3i& T = Target.triangles[static_cast<size_t>(Ids[Index[K]])];
				const double d = coacd::dist_point2triangle(q, Target.points[static_cast<size_t>(T[0])], Target.points[static_cast<size_t>(T[1])], Target.points[static_cast<size_t>(T[2])], false);
				if (d < Best)
				{
					Best = d;
					if (d < 1e-14)
					{
						break;
					}
				}
			}
			const double dq = Best <= 10.0 ? Best : std::sqrt(Dist2[0]);
			if (dq > h && dq < Largest)
			{
				h = dq;
				if (dq > Bound)
				{
					bInexact = true;
					return true;
				}
			}
		}
		return false;
	};
	if (!OneSide(XB, XA, IA, A))
	{
		OneSide(XA, XB, IB, B);
	}
	return h;
}
}

// The distance, whole or measured in ranges of any size in any order and
// folded in query order, is bit for bit the plainly computed one, with and
// without an early exit in either direction.
TEST(Kernels1Cost, SurfaceDistanceInRangesIsThePlainDistance)
{
	struct FPair
	{
		const char* Name;
		FTestMesh A;
		FTestMesh B;
	};
	const FPair Pairs[] = {
		{"L-shape and a box over it", MakeLShape(), MakeBox({0, 0, 0}, {2, 2, 1})},
		{"tube and a moved cube", MakeSquareTube(), MakeUnitCube({0.2, -0.4, 0.1})},
		{"sphere and a cube", MakeIcosphere(2), MakeUnitCube({-0.5, -0.5, -0.5})},
		{"cube with a sliver face and a box", WithSliver(MakeUnitCube()), MakeBox({0, 0, 0}, {1, 1, 1.5})},
		{"box and a cube with tied samples at a corner", MakeBox({0, 0, 0}, {1, 1, 1.5}), WithTiedSamples(MakeUnitCube())},
	};
	for (const FPair& Pair : Pairs)
	{
		coacd::Model A = Pair.A.ToModel();
		coacd::Model B = Pair.B.ToModel();
		std::vector<vec3d> XA, XB;
		std::vector<int32_t> IA, IB;
		const coacd::Plane NoPlane(0.0, 0.0, 0.0, 0.0);
		A.ExtractPointSet(XA, IA, 7, 300, 1.0, false, NoPlane);
		B.ExtractPointSet(XB, IB, 7, 300, 1.0, false, NoPlane);
		bool bUnused = false;
		const double Whole = PlainSurfaceDistance(A, XA, IA, B, XB, IB, Largest, bUnused);
		ASSERT_GT(Whole, 0.05) << Pair.Name;
		for (const double Bound : {Largest, Whole, 0.9 * Whole, 0.5 * Whole, 0.1 * Whole, 0.0})
		{
			SCOPED_TRACE(std::string(Pair.Name) + ", bound " + std::to_string(Bound));
			bool bExpectedInexact = false;
			const double Expected = PlainSurfaceDistance(A, XA, IA, B, XB, IB, Bound, bExpectedInexact);
			bool bInexact = !bExpectedInexact;
			EXPECT_EQ(coacd::face_hausdorff_distance(A, XA, IA, B, XB, IB, false, Bound, &bInexact), Expected);
			EXPECT_EQ(bInexact, bExpectedInexact);

			coacd::FSurfaceDistance Distance(A, XA, IA, B, XB, IB);
			Distance.PrepareFirstPass();
			Distance.PrepareSecondPass();
			for (const size_t Size : {size_t(1), size_t(37), size_t(100000)})
			{
				std::vector<std::pair<size_t, size_t>> Ranges;
				const size_t Passes[3] = {0, Distance.FirstPassQueries(), Distance.NumQueries()};
				for (int P = 0; P < 2; ++P)
				{
					for (size_t Begin = Passes[P]; Begin < Passes[P + 1]; Begin += Size)
					{
						Ranges.emplace_back(Begin, std::min(Begin + Size, Passes[P + 1]));
					}
				}
				// Alone, and sharing the largest distance found with the
				// ranges measured before (those after it in query order).
				for (const bool bShare : {false, true})
				{
					std::atomic<double> Shared{0.0};
					std::vector<coacd::FSurfaceDistance::FRange> Found(Ranges.size());
					for (size_t R = Ranges.size(); R-- > 0;)
					{
						Found[R] = Distance.Measure(Ranges[R].first, Ranges[R].second, Bound, 0.0, bShare ? &Shared : nullptr);
					}
					double h = 0.0;
					bool bFoldedInexact = false;
					for (const coacd::FSurfaceDistance::FRange& R : Found)
					{
						if (coacd::FSurfaceDistance::Fold(R, h))
						{
							bFoldedInexact = true;
							break;
						}
					}
					EXPECT_EQ(h, Expected) << "ranges of " << Size << (bShare ? ", shared" : "");
					EXPECT_EQ(bFoldedInexact, bExpectedInexact) << "ranges of " << Size << (bShare ? ", shared" : "");
				}
			}
		}
	}
}

TEST(Kernels1Cost, KeptTermsOfAMergedMeshMeasureAsTheMergedMesh)
{
	// The merge keeps each mesh's terms and joins them as it joins the
	// meshes: sampling and distance from the joined terms must be those of
	// the merged mesh itself, bit for bit, and a sliver in either half must
	// still turn the distance's bound off.
	struct FCase
	{
		const char* Name;
		FTestMesh First;
		FTestMesh Second;
		FTestMesh Other;
	};
	const FCase Cases[] = {
		{"L-shape and a moved cube against a box", MakeLShape(), MakeUnitCube({2.5, 0.0, 0.0}), MakeBox({0, 0, 0}, {3.5, 2, 1})},
		{"sphere and a cube with a sliver against a box", MakeIcosphere(2), WithSliver(MakeUnitCube({1.5, 0.0, 0.0})), MakeBox({-1, -1, -1}, {2.5, 1, 1})},
		{"tube and a far cube against the cube", MakeSquareTube(), MakeUnitCube({-30.0, 4.0, 0.0}), MakeUnitCube({-30.0, 4.0, 0.0})},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		coacd::Model First = Case.First.ToModel();
		coacd::Model Second = Case.Second.ToModel();
		coacd::Model Other = Case.Other.ToModel();
		coacd::Model Merged;
		coacd::MergeMesh(First, Second, Merged);

		coacd::FMeshTerms FirstTerms, SecondTerms, Joined, InPlace, Direct;
		coacd::ComputeMeshTerms(First, FirstTerms);
		coacd::ComputeMeshTerms(Second, SecondTerms);
		coacd::JoinMeshTerms(FirstTerms, SecondTerms, Joined);
		coacd::JoinMeshTermsInPlace(FirstTerms, SecondTerms, InPlace);
		coacd::ComputeMeshTerms(Merged, Direct);
		EXPECT_EQ(InPlace.Areas, Direct.Areas);
		EXPECT_EQ(InPlace.NumTerms(), Merged.triangles.size());
		EXPECT_EQ(Joined.Areas, Direct.Areas);
		EXPECT_EQ(Joined.Terms.size(), Merged.triangles.size());
		EXPECT_EQ(Joined.bNoSliver, Direct.bNoSliver);
		EXPECT_EQ(Joined.Largest, Direct.Largest);

		std::vector<vec3d> Plain, FromAreas;
		std::vector<int32_t> PlainIds, FromAreasIds;
		Merged.ExtractPointSet(Plain, PlainIds, 7, 500, 1.0, false, coacd::Plane());
		coacd::ExtractPointSetWithAreas(Merged, Joined.Areas, FromAreas, FromAreasIds, 7, 500, 1.0, false, coacd::Plane());
		EXPECT_EQ(FromAreas, Plain);
		EXPECT_EQ(FromAreasIds, PlainIds);

		const double Whole = coacd::ComputeHb(Merged, Other, 500, 7);
		ASSERT_GT(Whole, 0.0);
		for (const double Bound : {Largest, 0.5 * Whole})
		{
			bool bExpected = false;
			bool bKept = false;
			EXPECT_EQ(coacd::ComputeHb(Merged, Other, 500, 7, false, Bound, &bKept, &Joined), coacd::ComputeHb(Merged, Other, 500, 7, false, Bound, &bExpected)) << "bound " << Bound;
			EXPECT_EQ(bKept, bExpected) << "bound " << Bound;
			// Read in place, the second mesh's terms are found past the first's.
			bool bInPlace = false;
			EXPECT_EQ(coacd::ComputeHb(Merged, Other, 500, 7, false, Bound, &bInPlace, &InPlace), coacd::ComputeHb(Merged, Other, 500, 7, false, Bound, &bExpected)) << "bound " << Bound;
			EXPECT_EQ(bInPlace, bExpected) << "bound " << Bound;
		}
	}

	// Terms kept for another mesh are refused, not read out of range.
	coacd::Model Cube = MakeUnitCube().ToModel();
	coacd::Model Sphere = MakeIcosphere(1).ToModel();
	coacd::FMeshTerms CubeTerms;
	coacd::ComputeMeshTerms(Cube, CubeTerms);
	EXPECT_THROW(coacd::ComputeHb(Sphere, Cube, 300, 7, false, Largest, nullptr, &CubeTerms), std::logic_error);
}

TEST(Kernels1Cost, LowerBoundOfAMergedPairStaysBelowItsDistance)
{
	// The merge orders pairs by this bound: above the distance it would pick
	// a pair that is not the cheapest, and far below it would save nothing.
	struct FCase
	{
		const char* Name;
		FTestMesh First;
		FTestMesh Second;
		// The bound reaches at least this share of the distance.
		double Share;
	};
	const FCase Cases[] = {
		{"cubes meeting at an edge (hull over the gap)", MakeUnitCube(), MakeUnitCube({1.0, 1.0, 0.0}), 0.9},
		{"cubes sharing a face (faces inside the hull)", MakeUnitCube(), MakeUnitCube({1.0, 0.0, 0.0}), 0.9},
		{"cubes apart", MakeUnitCube(), MakeUnitCube({3.0, 0.5, 0.0}), 0.9},
		{"L-shape and a cube", MakeLShape(), MakeUnitCube({2.5, 0.0, 0.0}), 0.5},
		{"sphere and a cube with a sliver", MakeIcosphere(2), WithSliver(MakeUnitCube({1.5, 0.0, 0.0})), 0.5},
	};
	coacd::Params Params;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		coacd::Model First = Case.First.ToModel();
		coacd::Model Second = Case.Second.ToModel();
		coacd::Model FirstHull, SecondHull, Hull, Merged;
		First.ComputeAPX(FirstHull, "ch", true);
		Second.ComputeAPX(SecondHull, "ch", true);
		coacd::MergeCH(FirstHull, SecondHull, Hull, Params);
		coacd::MergeMesh(First, Second, Merged);
		coacd::FPartSlabs FirstSlabs, SecondSlabs;
		coacd::ComputePartSlabs(FirstHull, First, FirstSlabs);
		coacd::ComputePartSlabs(SecondHull, Second, SecondSlabs);
		// Extents worked out in ranges, in any order, are the whole pass's.
		coacd::FPartSlabs Split;
		coacd::ComputePartSlabDirections(FirstHull, Split);
		const size_t Half = Split.Low.size() / 2;
		coacd::ComputePartSlabExtents(First, Split, Half, Split.Low.size());
		coacd::ComputePartSlabExtents(First, Split, 0, Half);
		EXPECT_EQ(Split.X, FirstSlabs.X);
		EXPECT_EQ(Split.Low, FirstSlabs.Low);
		EXPECT_EQ(Split.High, FirstSlabs.High);
		coacd::FMeshTerms FirstTerms, SecondTerms, Terms;
		coacd::ComputeMeshTerms(First, FirstTerms);
		coacd::ComputeMeshTerms(Second, SecondTerms);
		coacd::JoinMeshTermsInPlace(FirstTerms, SecondTerms, Terms);

		const double Distance = coacd::ComputeHb(Merged, Hull, 2000, 1234, false, Largest, nullptr, &Terms);
		const double Bound = coacd::SurfaceDistanceLowerBound(Merged, Terms, Hull, FirstSlabs, SecondSlabs, 2000, 1234, 0.0);
		EXPECT_LE(Bound, Distance);
		EXPECT_GE(Bound, Case.Share * Distance);
		// The slabs' order does not matter, and a known bound is kept.
		EXPECT_EQ(coacd::SurfaceDistanceLowerBound(Merged, Terms, Hull, SecondSlabs, FirstSlabs, 2000, 1234, 0.0), Bound);
		EXPECT_EQ(coacd::SurfaceDistanceLowerBound(Merged, Terms, Hull, FirstSlabs, SecondSlabs, 2000, 1234, 2.0 * Distance + 1.0), 2.0 * Distance + 1.0);
		EXPECT_EQ(coacd::SurfaceDistanceLowerBound(Merged, Terms, Hull, FirstSlabs, SecondSlabs, 0, 1234, 0.25), 0.25);
	}
}

TEST(Kernels1Cost, HausdorffWithoutSamplesIsTheLargestDouble)
{
	coacd::Model A = MakeUnitCube().ToModel();
	coacd::Model B = MakeUnitCube({2, 0, 0}).ToModel();
	bool bInexact = true;
	EXPECT_EQ(coacd::ComputeHb(A, B, 0, 1, false, 0.0, &bInexact), Largest);
	EXPECT_FALSE(bInexact);
	coacd::Model Empty;
	EXPECT_EQ(coacd::ComputeHb(A, Empty, 100, 1, false, Largest, nullptr), Largest);
}

TEST(Kernels1Cost, PointToTriangleAndSegment)
{
	const vec3d A = {0, 0, 0};
	const vec3d B = {2, 0, 0};
	const vec3d C = {0, 2, 0};
	EXPECT_NEAR(coacd::dist_point2triangle({0.5, 0.5, 3.0}, A, B, C), 3.0, 1e-15);
	EXPECT_NEAR(coacd::dist_point2triangle({0.5, 0.5, -0.25}, A, B, C), 0.25, 1e-15);
	// Beyond a corner: the distance to that corner.
	EXPECT_NEAR(coacd::dist_point2triangle({-1.0, -1.0, 1.0}, A, B, C), std::sqrt(3.0), 1e-12);
	// Beside an edge: the distance to the edge.
	EXPECT_NEAR(coacd::dist_point2triangle({1.0, -1.0, 0.0}, A, B, C), 1.0, 1e-12);

	EXPECT_EQ(coacd::dist_point2segment({3, 1, 0}, A, B), Largest);
	EXPECT_EQ(coacd::dist_point2segment({-1, 1, 0}, A, B), Largest);
	EXPECT_NEAR(coacd::dist_point2segment({1, 1, 1}, A, B), std::sqrt(2.0), 1e-12);
}

TEST(Kernels1Cost, PointOnASegmentIsAtDistanceZeroNotANumber)
{
	// On the segment's own line, |p - S1|^2 - t^2 can round below zero: here
	// it comes out as -3.5e-18, whose square root is not a number.
	EXPECT_EQ(coacd::dist_point2segment({0.1 * 0.05, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.1, 0.0, 0.0}), 0.0);
	EXPECT_EQ(coacd::dist_point2triangle({0.1 * 0.05, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.1, 0.0, 0.0}, {0.0, 0.1, 0.0}), 0.0);
	const vec3d S0 = {0.1, 0.7, -0.3};
	const vec3d S1 = {1.3, -0.2, 0.9};
	for (int I = 0; I <= 100; ++I)
	{
		const double t = I / 100.0;
		const vec3d p = coacd::Add(coacd::Scale(S0, t), coacd::Scale(S1, 1.0 - t));
		const double d = coacd::dist_point2segment(p, S0, S1);
		if (d == Largest)
		{
			continue; // the foot rounded just beyond an end
		}
		EXPECT_TRUE(std::isfinite(d)) << t;
		EXPECT_LT(d, 1e-7) << t;
	}
}

TEST(Kernels1Cost, MeshDistances)
{
	coacd::Model A = MakeUnitCube().ToModel();
	coacd::Model Touching = MakeUnitCube({1, 1, 1}).ToModel();
	coacd::Model Far = MakeUnitCube({3, 0, 0}).ToModel();
	coacd::Model Empty;
	EXPECT_EQ(coacd::MeshDist(A, Touching), 0.0);
	EXPECT_DOUBLE_EQ(coacd::MeshDist(A, Far), 2.0);
	EXPECT_EQ(coacd::MeshDist(Empty, A), Largest);
	EXPECT_EQ(coacd::MeshDist(A, Empty), 1.3407807929942596e154);
}

// The gate test of the merge agrees with the full minimum, also for point
// sets whose boxes overlap while their points stay apart, whose gap along
// an axis is the gate itself, and for empty and non-finite sets.
TEST(Kernels1Cost, MeshDistBelowAgreesWithMeshDist)
{
	const double Gate = 0.05;
	zm_coacd_test::FTestRandom R(11);
	coacd::Model Empty;
	coacd::Model WithNan;
	WithNan.points = {{0.0, 0.0, 0.0}, {NAN, 0.0, 0.0}};
	int Below = 0;
	int Above = 0;
	for (int I = 0; I < 400; ++I)
	{
		coacd::Model A;
		coacd::Model B;
		A.points = RandomCloud(1 + R.Below(60), 100 + I, 0.2);
		B.points = RandomCloud(1 + R.Below(60), 900 + I, 0.2);
		// Shift B off A along a random axis by about the boxes' size plus the gate.
		const int Axis = R.Int(0, 2);
		const double Shift = I % 4 == 0 ? 0.4 + Gate : R.Uniform(0.0, 0.42);
		for (vec3d& P : B.points)
		{
			P[static_cast<size_t>(Axis)] += Shift;
		}
		const bool bExpected = coacd::MeshDist(A, B) < Gate;
		EXPECT_EQ(coacd::MeshDistBelow(A, B, Gate), bExpected) << I;
		(bExpected ? Below : Above) += 1;
	}
	EXPECT_GT(Below, 20);
	EXPECT_GT(Above, 20);
	coacd::Model Cube = MakeUnitCube().ToModel();
	EXPECT_EQ(coacd::MeshDistBelow(Cube, Empty, Gate), coacd::MeshDist(Cube, Empty) < Gate);
	EXPECT_EQ(coacd::MeshDistBelow(Empty, Cube, Gate), coacd::MeshDist(Empty, Cube) < Gate);
	EXPECT_EQ(coacd::MeshDistBelow(Cube, WithNan, Gate), coacd::MeshDist(Cube, WithNan) < Gate);
	EXPECT_TRUE(coacd::MeshDistBelow(Cube, Cube, Gate));
}

TEST(Kernels1Cost, TreeBuildPollsOncePerNode)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	std::vector<vec3d> Samples = RandomCloud(1000, 3);
	coacd::PointCloud<double> Cloud;
	coacd::vec2PointCloud(Cloud, Samples);
	EXPECT_EQ(Job.Job().PollCount, 1000u);
	{
		const coacd::KDTree Tree(3, Cloud, nanoflann::KDTreeSingleIndexAdaptorParams(coacd::KDTreeLeafSize));
		// Leaves hold at most 10 points: at least 100 leaves and 99 inner nodes.
		EXPECT_GE(Job.Job().PollCount - 1000u, 199u);
		EXPECT_LE(Job.Job().PollCount - 1000u, 1999u);
	}
}

TEST(Kernels1Cost, CancellationLeavesEveryCostByCancelled)
{
	coacd::Model A = MakeIcosphere(2).ToModel();
	coacd::Model B = Translated(MakeIcosphere(2), {0.2, 0.0, 0.0}).ToModel();
	{
		// From the very first ask: the direct check at the start of the distance.
		std::vector<vec3d> XA;
		std::vector<vec3d> XB;
		std::vector<int32_t> IA;
		std::vector<int32_t> IB;
		A.ExtractPointSet(XA, IA, 1, 100, 1.0, false, coacd::Plane());
		B.ExtractPointSet(XB, IB, 1, 100, 1.0, false, coacd::Plane());
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		EXPECT_THROW(coacd::face_hausdorff_distance(A, XA, IA, B, XB, IB), zm_coacd::Cancelled);
		EXPECT_EQ(Job.Job().PollCount, 0u);
	}
	// Later asks reach the sampling, the tree build and the queries.
	for (const uint64_t Ask : {1u, 5u, 20u, 40u})
	{
		FCountingHost Host(Ask);
		FScopedTestJob Job(Host);
		EXPECT_THROW(coacd::ComputeHb(A, B, 2000, 7), zm_coacd::Cancelled) << Ask;
	}
	{
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		EXPECT_THROW(coacd::MeshDist(A, B), zm_coacd::Cancelled);
	}
	{
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		EXPECT_THROW(coacd::ComputeRv(A, B, 0.3), zm_coacd::Cancelled);
	}
}

// The cost's own neighbour search returns what the library's search returns,
// index for index and in the same order, also among the many equal
// distances of points on a lattice, duplicated points and queries outside
// the samples' box.
TEST(Kernels1Cost, NearestSamplesMatchTheLibrarySearch)
{
	for (const int Lattice : {0, 4})
	{
		zm_coacd_test::FTestRandom R(static_cast<uint64_t>(5 + Lattice));
		std::vector<vec3d> Samples;
		for (int I = 0; I < 700; ++I)
		{
			vec3d P;
			for (double& V : P)
			{
				V = Lattice > 0 ? static_cast<double>(R.Int(-Lattice, Lattice)) * 0.25 : R.Uniform(-1.0, 1.0);
			}
			Samples.push_back(P);
			if (I % 7 == 0)
			{
				Samples.push_back(P);
			}
		}
		coacd::PointCloud<double> Cloud;
		coacd::vec2PointCloud(Cloud, Samples);
		const coacd::KDTree Tree(3, Cloud, nanoflann::KDTreeSingleIndexAdaptorParams(coacd::KDTreeLeafSize));
		const coacd::FNearestSamples Nearest(Tree, Cloud);
		for (int Q = 0; Q < 500; ++Q)
		{
			vec3d Query;
			for (double& V : Query)
			{
				V = Lattice > 0 && Q % 2 == 0 ? static_cast<double>(R.Int(-2 * Lattice, 2 * Lattice)) * 0.125 : R.Uniform(-1.6, 1.6);
			}
			for (const size_t K : {size_t(1), size_t(10)})
			{
				size_t ExpectedIndex[10] = {};
				double ExpectedDist[10];
				size_t Index[10] = {};
				double Dist[10];
				std::fill(ExpectedDist, ExpectedDist + 10, 7.0);
				std::fill(Dist, Dist + 10, 7.0);
				nanoflann::KNNResultSet<double> Expected(K);
				Expected.init(ExpectedIndex, ExpectedDist);
				Tree.findNeighbors(Expected, Query.data(), nanoflann::SearchParams());
				nanoflann::KNNResultSet<double> Got(K);
				Got.init(Index, Dist);
				Nearest.FindNeighbors(Got, Query.data());
				ASSERT_EQ(Got.size(), Expected.size());
				for (size_t k = 0; k < K; ++k)
				{
					ASSERT_EQ(Index[k], ExpectedIndex[k]) << "lattice " << Lattice << " query " << Q << " rank " << k;
					ASSERT_EQ(Dist[k], ExpectedDist[k]);
				}
			}
		}
	}
}
