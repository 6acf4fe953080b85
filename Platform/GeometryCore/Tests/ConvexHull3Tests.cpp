#include "CompGeom/ConvexHull3.h"
#include "CompGeom/HullPredicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace UE::Geometry;

namespace
{
	// Test clouds are integer points times a power of two, so an exact integer
	// oracle can check the hull independently of the solver's own predicates.
	struct FIntPt
	{
		int64 X, Y, Z;
	};

	using FInt128 = __int128;

	// ((C - A) x (B - A)) . (P - A): the engine-facing normal of (A, B, C) dotted with P - A.
	FInt128 EngineSide(const FIntPt& A, const FIntPt& B, const FIntPt& C, const FIntPt& P)
	{
		const FInt128 UX = C.X - A.X, UY = C.Y - A.Y, UZ = C.Z - A.Z;
		const FInt128 VX = B.X - A.X, VY = B.Y - A.Y, VZ = B.Z - A.Z;
		const FInt128 WX = P.X - A.X, WY = P.Y - A.Y, WZ = P.Z - A.Z;
		return (UY * VZ - UZ * VY) * WX + (UZ * VX - UX * VZ) * WY + (UX * VY - UY * VX) * WZ;
	}

	bool IsDegenerate(const FIntPt& A, const FIntPt& B, const FIntPt& C)
	{
		const FInt128 UX = C.X - A.X, UY = C.Y - A.Y, UZ = C.Z - A.Z;
		const FInt128 VX = B.X - A.X, VY = B.Y - A.Y, VZ = B.Z - A.Z;
		return (UY * VZ - UZ * VY) == 0 && (UZ * VX - UX * VZ) == 0 && (UX * VY - UY * VX) == 0;
	}

	std::vector<FVector3d> ToPoints(const std::vector<FIntPt>& Ints, int32 Exponent)
	{
		std::vector<FVector3d> Points;
		for (const FIntPt& P : Ints)
		{
			Points.emplace_back(std::ldexp(double(P.X), Exponent), std::ldexp(double(P.Y), Exponent), std::ldexp(double(P.Z), Exponent));
		}
		return Points;
	}

	bool SolveHull(const std::vector<FVector3d>& Points, TConvexHull3<double>& Hull, int32 Limit = -1)
	{
		Hull.NumHullPointsLimit = Limit;
		return Hull.Solve(int32(Points.size()), [&Points](int32 Index)
			{ return Points[size_t(Index)]; });
	}

	// Checks a closed, outward (engine facing), supporting triangulation whose
	// vertices come from Ints and which contains every point of Ints (or only its
	// own vertices, for a limited hull). Returns the set of vertices used.
	std::set<int32> CheckHull(const std::vector<FIntPt>& Ints, const TArray<FIndex3i>& Triangles, bool bContainsAll)
	{
		std::set<int32> Vertices;
		std::map<std::pair<int32, int32>, int32> Edges;
		const int32 Num = int32(Ints.size());
		EXPECT_GE(Triangles.Num(), 4);
		for (const FIndex3i& T : Triangles)
		{
			EXPECT_TRUE(T.A >= 0 && T.A < Num && T.B >= 0 && T.B < Num && T.C >= 0 && T.C < Num);
			if (!(T.A >= 0 && T.A < Num && T.B >= 0 && T.B < Num && T.C >= 0 && T.C < Num))
			{
				return Vertices;
			}
			EXPECT_FALSE(IsDegenerate(Ints[T.A], Ints[T.B], Ints[T.C]));
			Vertices.insert(T.A);
			Vertices.insert(T.B);
			Vertices.insert(T.C);
			++Edges[{T.A, T.B}];
			++Edges[{T.B, T.C}];
			++Edges[{T.C, T.A}];
		}
		// Closed 2-manifold: each directed edge once, with its twin.
		for (const auto& [Edge, Count] : Edges)
		{
			EXPECT_EQ(Count, 1);
			EXPECT_EQ(Edges.count({Edge.second, Edge.first}), 1u);
		}
		const int32 V = int32(Vertices.size());
		const int32 E = int32(Edges.size()) / 2;
		EXPECT_EQ(V - E + Triangles.Num(), 2);
		// Every tested point on or behind every face: each face is a supporting
		// plane, and the engine normal (C - A) x (B - A) points outward.
		int32 Violations = 0;
		for (const FIndex3i& T : Triangles)
		{
			for (int32 Index = 0; Index < Num; ++Index)
			{
				if (!bContainsAll && Vertices.count(Index) == 0)
				{
					continue;
				}
				if (EngineSide(Ints[T.A], Ints[T.B], Ints[T.C], Ints[Index]) > 0)
				{
					++Violations;
				}
			}
		}
		EXPECT_EQ(Violations, 0);
		return Vertices;
	}

	std::vector<FIntPt> RandomCube(int32 Count, int64 Range, uint32 Seed)
	{
		std::mt19937 Rng(Seed);
		std::uniform_int_distribution<int64> Coord(-Range, Range);
		std::vector<FIntPt> Points;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Points.push_back({Coord(Rng), Coord(Rng), Coord(Rng)});
		}
		return Points;
	}

	// Points rounded from a sphere: many hull points, nearly coplanar neighbours.
	std::vector<FIntPt> RandomSphere(int32 Count, double Radius, uint32 Seed)
	{
		std::mt19937 Rng(Seed);
		std::normal_distribution<double> Normal(0.0, 1.0);
		std::vector<FIntPt> Points;
		while (int32(Points.size()) < Count)
		{
			const double X = Normal(Rng), Y = Normal(Rng), Z = Normal(Rng);
			const double Len = std::sqrt(X * X + Y * Y + Z * Z);
			if (Len < 1e-3)
			{
				continue;
			}
			Points.push_back({std::llround(X / Len * Radius), std::llround(Y / Len * Radius), std::llround(Z / Len * Radius)});
		}
		return Points;
	}

	std::vector<FIntPt> Lattice(int32 N)
	{
		std::vector<FIntPt> Points;
		for (int32 X = 0; X < N; ++X)
		{
			for (int32 Y = 0; Y < N; ++Y)
			{
				for (int32 Z = 0; Z < N; ++Z)
				{
					Points.push_back({X, Y, Z});
				}
			}
		}
		return Points;
	}
}

TEST(ConvexHull3, HullInvariantsOnVariedCloudsAndScales)
{
	struct FCase
	{
		const char* Name;
		std::vector<FIntPt> Ints;
	};
	std::vector<FCase> Cases;
	Cases.push_back({"random cube", RandomCube(1500, 1 << 20, 7)});
	Cases.push_back({"random sphere", RandomSphere(1500, double(1 << 20), 11)});
	Cases.push_back({"small sphere (many ties)", RandomSphere(800, 40.0, 5)});
	Cases.push_back({"lattice", Lattice(6)});
	{
		// Nearly flat slab: one unit thick over a 2^20 wide disc.
		std::vector<FIntPt> Slab = RandomCube(600, 1 << 20, 3);
		for (size_t Index = 0; Index < Slab.size(); ++Index)
		{
			Slab[Index].Z = int64(Index % 2);
		}
		Cases.push_back({"thin slab", Slab});
	}
	{
		// A plane tilted against every axis, with one point a single unit off it.
		std::vector<FIntPt> Tilted;
		std::mt19937 Rng(13);
		std::uniform_int_distribution<int64> Coord(-(1 << 19), 1 << 19);
		for (int32 Index = 0; Index < 400; ++Index)
		{
			const int64 X = Coord(Rng), Y = Coord(Rng);
			Tilted.push_back({X, Y, -3 * X + 5 * Y});
		}
		Tilted.push_back({0, 0, 1});
		Cases.push_back({"tilted plane plus one", Tilted});
	}
	{
		// Duplicates of every point, interleaved.
		std::vector<FIntPt> Dup = RandomSphere(200, 1000.0, 17);
		const size_t Base = Dup.size();
		for (size_t Index = 0; Index < Base; ++Index)
		{
			Dup.push_back(Dup[Base - 1 - Index]);
		}
		Cases.push_back({"duplicates", Dup});
	}

	const int32 Exponents[] = {-20, 0, 100, 104, -300};
	for (const FCase& Case : Cases)
	{
		for (const int32 Exponent : Exponents)
		{
			SCOPED_TRACE(::testing::Message() << Case.Name << " x 2^" << Exponent);
			// 2^104 * 2^20 stays below FLT_MAX; the lattice cloud is small enough for any exponent.
			const std::vector<FVector3d> Points = ToPoints(Case.Ints, Exponent);
			TConvexHull3<double> Hull;
			ASSERT_TRUE(SolveHull(Points, Hull));
			EXPECT_EQ(Hull.GetDimension(), 3);
			CheckHull(Case.Ints, Hull.GetTriangles(), true);
		}
	}
}

TEST(ConvexHull3, CubeWithCentreAndDuplicatesKeepsOnlyCorners)
{
	std::vector<FIntPt> Ints;
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		Ints.push_back({(Corner & 1) ? 2 : -2, (Corner & 2) ? 2 : -2, (Corner & 4) ? 2 : -2});
	}
	Ints.insert(Ints.begin() + 3, FIntPt{0, 0, 0}); // centre in the middle of the list
	Ints.push_back(Ints[0]);                        // a repeated corner
	TConvexHull3<double> Hull;
	ASSERT_TRUE(SolveHull(ToPoints(Ints, 0), Hull));
	EXPECT_EQ(Hull.GetTriangles().Num(), 12);
	const std::set<int32> Used = CheckHull(Ints, Hull.GetTriangles(), true);
	EXPECT_EQ(Used.size(), 8u);
	EXPECT_EQ(Used.count(3), 0u);                      // the centre
	EXPECT_EQ(Used.count(int32(Ints.size()) - 1), 0u); // the repeat of corner 0
}

TEST(ConvexHull3, EngineFacingOfTetrahedron)
{
	const FVector3d Tet[] = {FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(0, 1, 0), FVector3d(0, 0, 1)};
	TConvexHull3<double> Hull;
	ASSERT_TRUE(Hull.Solve(TArrayView<const FVector3d>(Tet, 4)));
	ASSERT_EQ(Hull.GetTriangles().Num(), 4);
	const FVector3d Centroid(0.25, 0.25, 0.25);
	for (const FIndex3i& T : Hull.GetTriangles())
	{
		const FVector3d A = Tet[T.A], B = Tet[T.B], C = Tet[T.C];
		// The engine's outward normal is (C - A) x (B - A); the right-hand one points in.
		EXPECT_GT(((C - A) ^ (B - A)) | (A - Centroid), 0.0);
		EXPECT_LT(((B - A) ^ (C - A)) | (A - Centroid), 0.0);
	}
	int32 Count = 0;
	Hull.GetTriangles([&Count](FIndex3i)
		{ ++Count; });
	EXPECT_EQ(Count, 4);
}

TEST(ConvexHull3, DegenerateInputsFailWithTheirDimension)
{
	struct FCase
	{
		const char* Name;
		std::vector<FVector3d> Points;
		int32 Dimension;
	};
	const double Big = 3.0e38;
	const std::vector<FCase> Cases = {
		{"empty", {}, 0},
		{"one point", {FVector3d(1, 2, 3)}, 0},
		{"one point repeated", {FVector3d(1, 2, 3), FVector3d(1, 2, 3), FVector3d(1, 2, 3), FVector3d(1, 2, 3)}, 0},
		{"two points", {FVector3d(0, 0, 0), FVector3d(1, 1, 1)}, 1},
		{"collinear", {FVector3d(0, 0, 0), FVector3d(1, 2, 3), FVector3d(2, 4, 6), FVector3d(-1, -2, -3), FVector3d(0.5, 1, 1.5)}, 1},
		{"collinear huge", {FVector3d(-Big, 0, Big), FVector3d(Big, 0, -Big), FVector3d(0, 0, 0), FVector3d(Big / 2, 0, -Big / 2)}, 1},
		{"three points", {FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(0, 1, 0)}, 2},
		{"axis plane", {FVector3d(0, 0, 5), FVector3d(1, 0, 5), FVector3d(0, 1, 5), FVector3d(3, 7, 5), FVector3d(-2, 4, 5)}, 2},
		// z = 3x - 5y exactly, mixing magnitudes so that differences round in floating point.
		{"tilted plane", {FVector3d(std::ldexp(1.0, 70), std::ldexp(1.0, 70), -std::ldexp(1.0, 71)), FVector3d(std::ldexp(1.0, -40), 0, 3 * std::ldexp(1.0, -40)), FVector3d(0, 0, 0), FVector3d(1, 1, -2), FVector3d(5, 3, 0), FVector3d(-std::ldexp(1.0, -30), std::ldexp(1.0, -31), -11 * std::ldexp(1.0, -31))},
			2},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TConvexHull3<double> Hull;
		EXPECT_FALSE(SolveHull(Case.Points, Hull));
		EXPECT_EQ(Hull.GetDimension(), Case.Dimension);
		EXPECT_EQ(Hull.GetTriangles().Num(), 0);
		EXPECT_FALSE(Hull.IsSolutionAvailable());
	}

	// A non-finite point refuses the set rather than producing a broken hull.
	std::vector<FVector3d> WithNaN = ToPoints(Lattice(2), 0);
	WithNaN.push_back(FVector3d(std::nan(""), 0, 0));
	TConvexHull3<double> Hull;
	EXPECT_FALSE(SolveHull(WithNaN, Hull));
	EXPECT_EQ(Hull.GetTriangles().Num(), 0);

	// A solver reused after a success clears the old triangles on failure.
	ASSERT_TRUE(SolveHull(ToPoints(Lattice(2), 0), Hull));
	EXPECT_FALSE(SolveHull({FVector3d(0, 0, 0)}, Hull));
	EXPECT_EQ(Hull.GetTriangles().Num(), 0);
}

TEST(ConvexHull3, FilterSkipsPointsAndKeepsSourceIndices)
{
	std::vector<FIntPt> Ints = RandomSphere(300, 5000.0, 23);
	// A far-away point that the filter hides, and a flat subset.
	Ints.push_back({1000000, 0, 0});
	const std::vector<FVector3d> Points = ToPoints(Ints, 0);
	const int32 Hidden = int32(Ints.size()) - 1;
	TConvexHull3<double> Hull;
	ASSERT_TRUE(Hull.Solve(
		int32(Points.size()), [&](int32 I)
		{ return Points[size_t(I)]; },
		[&](int32 I)
		{ return I != Hidden && I % 3 != 1; }));
	std::vector<FIntPt> Kept;
	std::vector<int32> KeptIndex;
	for (int32 I = 0; I < int32(Ints.size()); ++I)
	{
		if (I != Hidden && I % 3 != 1)
		{
			Kept.push_back(Ints[size_t(I)]);
			KeptIndex.push_back(I);
		}
	}
	// Map the triangles back onto the kept subset and check them there.
	TArray<FIndex3i> Local;
	for (const FIndex3i& T : Hull.GetTriangles())
	{
		EXPECT_NE(T.A % 3, 1);
		EXPECT_NE(T.A, Hidden);
		auto Find = [&](int32 Source)
		{ return int32(std::lower_bound(KeptIndex.begin(), KeptIndex.end(), Source) - KeptIndex.begin()); };
		Local.Add(FIndex3i(Find(T.A), Find(T.B), Find(T.C)));
	}
	CheckHull(Kept, Local, true);

	// Filtering down to a flat subset fails as flat.
	std::vector<FVector3d> Mixed = ToPoints(Lattice(3), 0);
	TConvexHull3<double> FlatHull;
	EXPECT_FALSE(FlatHull.Solve(
		int32(Mixed.size()), [&](int32 I)
		{ return Mixed[size_t(I)]; },
		[&](int32 I)
		{ return Mixed[size_t(I)].Z == 0.0; }));
	EXPECT_EQ(FlatHull.GetDimension(), 2);
}

TEST(ConvexHull3, PointLimitGivesTrueHullOfFewPoints)
{
	const std::vector<FIntPt> Ints = RandomSphere(1000, double(1 << 18), 29);
	const std::vector<FVector3d> Points = ToPoints(Ints, -18);
	TConvexHull3<double> Full;
	ASSERT_TRUE(SolveHull(Points, Full));
	const std::set<int32> FullVertices = CheckHull(Ints, Full.GetTriangles(), true);

	const int32 Limits[] = {1, 4, 5, 6, 16, 64, 100000};
	for (const int32 Limit : Limits)
	{
		SCOPED_TRACE(::testing::Message() << "limit " << Limit);
		TConvexHull3<double> Hull;
		ASSERT_TRUE(SolveHull(Points, Hull, Limit));
		const std::set<int32> Used = CheckHull(Ints, Hull.GetTriangles(), false);
		EXPECT_LE(int32(Used.size()), std::max(Limit, 4));
		if (Limit >= int32(FullVertices.size()))
		{
			EXPECT_EQ(Used, FullVertices);
		}
		else
		{
			EXPECT_EQ(int32(Used.size()), std::max(Limit, 4)) << "farthest-point growth fills the budget";
		}
	}

	// Growth is farthest-first: 64 of 1000 sphere points enclose most of the volume.
	TConvexHull3<double> Hull64;
	ASSERT_TRUE(SolveHull(Points, Hull64, 64));
	TArray<FVector3d> Subset;
	for (const FIndex3i& T : Hull64.GetTriangles())
	{
		Subset.Add(Points[size_t(T.A)]);
		Subset.Add(Points[size_t(T.B)]);
		Subset.Add(Points[size_t(T.C)]);
	}
	const double FullVolume = TConvexHull3<double>::ComputeVolume(TArrayView<const FVector3d>(Points.data(), int32(Points.size())));
	EXPECT_GT(TConvexHull3<double>::ComputeVolume(Subset), 0.8 * FullVolume);
}

TEST(ConvexHull3, DeterministicAndFloatPrecision)
{
	const std::vector<FVector3d> Points = ToPoints(RandomSphere(700, 3000.0, 31), -10);
	TConvexHull3<double> A, B;
	ASSERT_TRUE(SolveHull(Points, A, 40));
	ASSERT_TRUE(SolveHull(Points, B, 40));
	EXPECT_EQ(A.GetTriangles(), B.GetTriangles());
	ASSERT_TRUE(SolveHull(Points, A));
	ASSERT_TRUE(SolveHull(Points, B));
	EXPECT_EQ(A.GetTriangles(), B.GetTriangles());

	std::vector<FIntPt> Ints = Lattice(4);
	std::vector<FVector3f> FloatPoints;
	for (const FIntPt& P : Ints)
	{
		FloatPoints.emplace_back(float(P.X), float(P.Y), float(P.Z));
	}
	TConvexHull3<float> FloatHull;
	ASSERT_TRUE(FloatHull.Solve(int32(FloatPoints.size()), [&](int32 I)
		{ return FloatPoints[size_t(I)]; }));
	CheckHull(Ints, FloatHull.GetTriangles(), true);
	TArray<FIndex3i> Moved = FloatHull.MoveTriangles();
	EXPECT_GE(Moved.Num(), 12);
}

TEST(ConvexHull3, ComputeVolume)
{
	TArray<FVector3d> Cube;
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		Cube.Add(FVector3d((Corner & 1) ? 1.0 : 0.0, (Corner & 2) ? 1.0 : 0.0, (Corner & 4) ? 1.0 : 0.0));
	}
	Cube.Add(FVector3d(0.5, 0.5, 0.5));
	EXPECT_NEAR(TConvexHull3<double>::ComputeVolume(Cube), 1.0, 1e-15);
	const TArray<FVector3d> Tet = {FVector3d(0, 0, 0), FVector3d(2, 0, 0), FVector3d(0, 3, 0), FVector3d(0, 0, 4)};
	EXPECT_NEAR(TConvexHull3<double>::ComputeVolume(Tet), 4.0, 1e-14);
	const TArray<FVector3d> Flat = {FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(0, 1, 0), FVector3d(1, 1, 0)};
	EXPECT_EQ(TConvexHull3<double>::ComputeVolume(Flat), 0.0);
	EXPECT_EQ(TConvexHull3<double>::ComputeVolume(TArray<FVector3d>()), 0.0);
}

TEST(ConvexHull3, CancelledSolveStopsWhileGrowingAndGivesNoHull)
{
	// Points on a sphere: every one is a hull vertex, so the solver takes one step per point.
	TArray<FVector3d> Points;
	for (int32 I = 0; I < 4000; ++I)
	{
		const double Z = 1.0 - 2.0 * (double(I) + 0.5) / 4000.0;
		const double R = FMath::Sqrt(FMath::Max(0.0, 1.0 - Z * Z));
		const double Phi = 2.399963229728653 * double(I);
		Points.Add(FVector3d(R * FMath::Cos(Phi), R * FMath::Sin(Phi), Z));
	}
	int32 Polls = 0;
	FProgressCancel Cancel;
	Cancel.CancelF = [&Polls]()
	{ return ++Polls >= 4; };
	TConvexHull3<double> Solver;
	Solver.Progress = &Cancel;
	EXPECT_FALSE(Solver.Solve(TArrayView<const FVector3d>(Points)));
	EXPECT_EQ(Polls, 4);
	EXPECT_EQ(Solver.GetNumHullTriangles(), 0);
	EXPECT_FALSE(Solver.IsSolutionAvailable());

	TConvexHull3<double> Uncancelled;
	ASSERT_TRUE(Uncancelled.Solve(TArrayView<const FVector3d>(Points)));
	EXPECT_EQ(Uncancelled.GetNumHullTriangles(), 2 * 4000 - 4);
}

// The filtered, staged orientation test (and the full expansion summed by merging) against the
// full exact expansion summed term by term, on the cases that reach past the filter: points in
// one tilted plane (rounded onto it), nearly on it, repeated, clustered so closely that their
// differences are exact, and a sliver (three points nearly on a line) against a fourth.
TEST(ConvexHull3, OrientationStagesAgreeWithTheFullExpansion)
{
	std::mt19937_64 Random(7);
	std::uniform_real_distribution<double> Unit(-1.0, 1.0);
	int32 Zero = 0, Decided = 0;
	for (int32 Case = 0; Case < 100000; ++Case)
	{
		const double Scale = std::ldexp(1.0, int(Case % 7) * 3 - 9);
		const FVector3d N = Normalized(FVector3d(Unit(Random), Unit(Random), Unit(Random)));
		const FVector3d U = Normalized(N ^ FVector3d(0.3, 0.7, -0.2));
		const FVector3d V = N ^ U;
		const FVector3d O(Unit(Random), Unit(Random), Unit(Random));
		double P[4][3];
		for (int32 K = 0; K < 4; ++K)
		{
			// Case % 5: on the plane up to rounding, a hair off it, a repeat of the first point,
			// in a cluster a millionth across, or a sliver along U with the fourth point off it.
			const int32 Kind = Case % 5;
			const double Off = Kind == 1 ? Unit(Random) * 1e-15 : 0.0;
			FVector3d Q = O + U * Unit(Random) + V * Unit(Random) + N * Off;
			if (Kind == 2 && K == 3)
			{
				Q = FVector3d(P[0][0], P[0][1], P[0][2]) / Scale;
			}
			else if (Kind == 3)
			{
				Q = O + (U * Unit(Random) + V * Unit(Random) + N * (Unit(Random) * 1e-12)) * 1e-6;
			}
			else if (Kind == 4)
			{
				Q = K < 3 ? O + U * Unit(Random) + V * (Unit(Random) * 1e-13) : O + U * Unit(Random) + N * (Unit(Random) * 1e-3);
			}
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				P[K][Axis] = Q[Axis] * Scale;
			}
		}
		const double Fast = UE::Geometry::HullPredicates::Orient3D(P[0], P[1], P[2], P[3]);
		const double Reference = UE::Geometry::HullPredicates::Orient3DExact(P[0], P[1], P[2], P[3]);
		ASSERT_EQ(Fast > 0.0, Reference > 0.0) << Case;
		ASSERT_EQ(Fast < 0.0, Reference < 0.0) << Case;
		// The full expansion summed by merging terms, which the fast path ends in.
		const double Merged = UE::Geometry::HullPredicates::Orient3DExact(P[0], P[1], P[2], P[3], UE::Geometry::HullPredicates::FastExpansionSum);
		ASSERT_EQ(Merged > 0.0, Reference > 0.0) << Case;
		ASSERT_EQ(Merged < 0.0, Reference < 0.0) << Case;
		Zero += Reference == 0.0 ? 1 : 0;
		Decided += Reference != 0.0 ? 1 : 0;
	}
	// Both kinds of outcome were met.
	EXPECT_GT(Zero, 100);
	EXPECT_GT(Decided, 100);
}
