/*
 * Runs seeded surface extraction on small analytic fields and judges the result by topology,
 * volume, triangle counts and number of field evaluations. A test sets the field, bounds, cell
 * size and root-finding mode, calls GenerateContinuation with seed points, then reads Vertices and
 * Triangles back from the same object. A further call replaces the earlier mesh, so one object can
 * serve several runs. The signed volume means something only once the closed-manifold check has
 * passed.
 */
#include "Generators/MarchingCubes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <utility>

using namespace UE::Geometry;

namespace
{
	// Inside positive, like a winding-number field.
	double SphereField(const FVector3d& P, const FVector3d& Center, double Radius) { return Radius - (P - Center).Length(); }

	void ConfigureSphere(FMarchingCubes& MC, const FVector3d& Center, double Radius, double Cell)
	{
		MC.Implicit = [Center, Radius](TVector<double> P)
		{ return SphereField(P, Center, Radius); };
		MC.IsoValue = 0.0;
		// Two cells of margin keep the surface away from the edge of the bounds, where it would be
		// cut open. Radius 1 and cell 0.08 give a half-width of 1.16.
		MC.Bounds = TAxisAlignedBox3<double>(Center - FVector3d(Radius + 2 * Cell), Center + FVector3d(Radius + 2 * Cell));
		MC.CubeSize = Cell;
		MC.bParallelCompute = false;
		MC.RootMode = ERootfindingModes::Bisection;
		// The lower bound on evaluations in the caching test is built on this count, so change
		// both together.
		MC.RootModeSteps = 5;
	}

	// Every directed edge must be matched by exactly one opposite use.
	bool IsClosedManifold(const FMarchingCubes& MC)
	{
		// Triangle (0, 1, 2) adds (0, 1), (1, 2) and (2, 0); a neighbour with the same winding
		// runs a shared edge the other way, as (1, 0).
		std::map<std::pair<int32, int32>, int32> Directed;
		for (const FIndex3i& T : MC.Triangles)
		{
			const int32 V[3] = {T.A, T.B, T.C};
			for (int32 K = 0; K < 3; ++K)
			{
				++Directed[{V[K], V[(K + 1) % 3]}];
			}
		}
		for (const auto& [Edge, Count] : Directed)
		{
			const auto Opposite = Directed.find({Edge.second, Edge.first});
			// A count above one means too many triangles on an edge or a flipped neighbour; a
			// missing opposite means a hole.
			if (Count != 1 || Opposite == Directed.end() || Opposite->second != 1)
			{
				return false;
			}
		}
		// An empty mesh has no bad edge, so without this a run that produced nothing would pass.
		return !MC.Triangles.IsEmpty();
	}

	// Sum of a . (b x c) / 6: the system's rule, positive when (b - a) x (c - a) points outward.
	double SystemSignedVolume(const FMarchingCubes& MC)
	{
		double Volume = 0.0;
		for (const FIndex3i& T : MC.Triangles)
		{
			// Each term is the signed volume of the tetrahedron between the triangle and the
			// origin. The parts outside the surface cancel only when the mesh is closed.
			Volume += (MC.Vertices[T.A] | (MC.Vertices[T.B] ^ MC.Vertices[T.C])) / 6.0;
		}
		return Volume;
	}
}

TEST(MarchingCubes, SphereIsClosedWithTheSphereVolumeAndFacesOutwardByTheEngineRule)
{
	const FVector3d Center(0.3, -0.2, 0.1);
	const double Radius = 1.0;
	FMarchingCubes MC;
	ConfigureSphere(MC, Center, Radius, 0.08);
	const TArray<FVector3d> Seeds = {Center + FVector3d(Radius, 0, 0)};
	MC.GenerateContinuation(Seeds);

	ASSERT_TRUE(IsClosedManifold(MC));
	// The engine's outward rule (c - a) x (b - a) makes the system's signed volume negative.
	const double Volume = -SystemSignedVolume(MC);
	const double Expected = 4.0 / 3.0 * UE_DOUBLE_PI * Radius * Radius * Radius;
	EXPECT_NEAR(Volume, Expected, 0.02 * Expected);
	for (const FVector3d& V : MC.Vertices)
	{
		// Five halvings of a 0.08 edge leave an interval of 0.0025, well inside this tolerance.
		EXPECT_NEAR((V - Center).Length(), Radius, 0.01);
	}
}

TEST(MarchingCubes, DisjointSurfacesAreFoundOnlyFromTheirOwnSeeds)
{
	const FVector3d A(-2, 0, 0);
	const FVector3d B(2, 0, 0);
	// The larger of two inside-positive fields is their union. The spheres span X from -2.7 to
	// -1.3 and from 1.3 to 2.7, so they never touch.
	auto Field = [A, B](TVector<double> P)
	{ return FMath::Max(SphereField(P, A, 0.7), SphereField(P, B, 0.7)); };
	FMarchingCubes MC;
	MC.Implicit = Field;
	MC.Bounds = TAxisAlignedBox3<double>(FVector3d(-3, -1, -1), FVector3d(3, 1, 1));
	MC.CubeSize = 0.1;
	MC.RootMode = ERootfindingModes::Bisection;

	MC.GenerateContinuation(TArray<FVector3d>{A + FVector3d(0.7, 0, 0)});
	ASSERT_TRUE(IsClosedManifold(MC));
	const int32 OneSphere = MC.Triangles.Num();
	for (const FVector3d& V : MC.Vertices)
	{
		EXPECT_LT(V.X, 0.0);
	}

	// The same sphere seeded twice is marched once; a seed whose cell the surface misses adds nothing.
	MC.GenerateContinuation(TArray<FVector3d>{A + FVector3d(0.7, 0, 0), A - FVector3d(0.7, 0, 0), FVector3d(0, 0, 0), B + FVector3d(0, 0.7, 0)});
	ASSERT_TRUE(IsClosedManifold(MC));
	// B is A moved by 4, forty cells of 0.1, so both cut the grid alike and the counts can match
	// exactly.
	EXPECT_EQ(MC.Triangles.Num(), 2 * OneSphere);

	// Seeds outside the bounds or not finite are ignored.
	MC.GenerateContinuation(TArray<FVector3d>{FVector3d(50, 0, 0), FVector3d(NAN, 0, 0)});
	EXPECT_TRUE(MC.Triangles.IsEmpty());
}

TEST(MarchingCubes, AmbiguousFacesStayClosedOnANoisyField)
{
	// Many saddles exercise every corner configuration, ambiguous faces included. Outside a ball of
	// radius 2.5 the field is forced below the iso-value, so every component it makes is closed.
	FMarchingCubes MC;
	MC.Implicit = [](TVector<double> P)
	{
		if (P.Length() > 2.5)
		{
			return -1.0;
		}
		return FMath::Sin(3.1 * P.X) * FMath::Cos(2.7 * P.Y) + FMath::Sin(2.3 * P.Z) * FMath::Cos(3.7 * P.X) + 0.3 * FMath::Sin(5.0 * P.Y * P.Z);
	};
	MC.IsoValue = 0.1;
	MC.Bounds = TAxisAlignedBox3<double>(FVector3d(-3, -3, -3), FVector3d(3, 3, 3));
	MC.CubeSize = 0.37;
	MC.RootMode = ERootfindingModes::SingleLerp;
	TArray<FVector3d> Seeds;
	for (int32 I = -4; I <= 4; ++I)
	{
		for (int32 J = -4; J <= 4; ++J)
		{
			Seeds.Add(FVector3d(0.5 * I, 0.5 * J, 0.23 * (I - J)));
		}
	}
	MC.GenerateContinuation(Seeds);
	EXPECT_TRUE(IsClosedManifold(MC));
	// Guards against seeds that hit just a few small components, which would leave the manifold
	// check with little to prove.
	EXPECT_GT(MC.Triangles.Num(), 500);
}

TEST(MarchingCubes, RandomCornerSignsStillGiveAClosedManifold)
{
	// Every lattice corner gets a pseudo-random value, so neighbouring cells meet in every combination.
	for (const uint64 Salt : {1ull, 2ull, 3ull, 4ull})
	{
		FMarchingCubes MC;
		MC.Implicit = [Salt](TVector<double> P)
		{
			// Corners lie at multiples of 0.25, so scaling by 4 gives whole numbers and rounding
			// removes any float error: 2.75 becomes 11, and 3.0 becomes 12, the first value forced
			// outside.
			const int64 X = int64(FMath::RoundToDouble(P.X * 4.0));
			const int64 Y = int64(FMath::RoundToDouble(P.Y * 4.0));
			const int64 Z = int64(FMath::RoundToDouble(P.Z * 4.0));
			if (FMath::Abs(X) >= 12 || FMath::Abs(Y) >= 12 || FMath::Abs(Z) >= 12)
			{
				return -1.0;
			}
			// The offset of 100 makes the coordinates positive before the unsigned cast: -11 to 11
			// becomes 89 to 111.
			uint64 H = (uint64(X + 100) * 73856093ull) ^ (uint64(Y + 100) * 19349663ull) ^ (uint64(Z + 100) * 83492791ull) ^ (Salt * 0x9E3779B97F4A7C15ull);
			H ^= H >> 29;
			H *= 0xBF58476D1CE4E5B9ull;
			H ^= H >> 32;
			return double(H % 1000) / 1000.0 - 0.45;
		};
		MC.Bounds = TAxisAlignedBox3<double>(FVector3d(-4, -4, -4), FVector3d(4, 4, 4));
		MC.CubeSize = 0.25;
		MC.RootMode = ERootfindingModes::SingleLerp;
		TArray<FVector3d> Seeds;
		for (int32 I = -10; I <= 10; ++I)
		{
			Seeds.Add(FVector3d(0.25 * I + 0.1, 0.05, -0.07 * I));
		}
		MC.GenerateContinuation(Seeds);
		EXPECT_TRUE(IsClosedManifold(MC)) << Salt;
	}
}

TEST(MarchingCubes, CachingEvaluatesEachCornerOnceAndGivesTheSameSurface)
{
	FMarchingCubes Cached;
	ConfigureSphere(Cached, FVector3d(0, 0, 0), 1.0, 0.1);
	Cached.bEnableValueCaching = true;
	Cached.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});

	FMarchingCubes Uncached;
	ConfigureSphere(Uncached, FVector3d(0, 0, 0), 1.0, 0.1);
	Uncached.bEnableValueCaching = false;
	Uncached.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});

	ASSERT_EQ(Cached.Vertices.Num(), Uncached.Vertices.Num());
	ASSERT_EQ(Cached.Triangles.Num(), Uncached.Triangles.Num());
	for (int32 I = 0; I < Cached.Vertices.Num(); ++I)
	{
		// Exact equality, because the cache may save work but must not alter a value or the order
		// of the vertices.
		EXPECT_EQ(Cached.Vertices[I], Uncached.Vertices[I]);
	}
	EXPECT_LT(Cached.GetEvaluationCount(), Uncached.GetEvaluationCount());
	// Root steps: five per crossed edge, each edge found once.
	EXPECT_GE(Cached.GetEvaluationCount(), 5 * Cached.Vertices.Num());
}

TEST(MarchingCubes, CancellationStopsTheRun)
{
	FMarchingCubes Full;
	ConfigureSphere(Full, FVector3d(0, 0, 0), 1.0, 0.05);
	Full.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});

	FMarchingCubes MC;
	ConfigureSphere(MC, FVector3d(0, 0, 0), 1.0, 0.05);
	std::atomic<int32> Polls{0};
	// Answers false twice and true on the third poll; the count of exactly 3 below also shows that
	// polling ends there.
	MC.CancelF = [&Polls]()
	{ return ++Polls >= 3; };
	MC.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});
	EXPECT_EQ(Polls.load(), 3);
	EXPECT_LT(MC.Triangles.Num(), Full.Triangles.Num() / 4);
}

TEST(MarchingCubes, SafetyLimitEnlargesTheCells)
{
	FMarchingCubes MC;
	ConfigureSphere(MC, FVector3d(0, 0, 0), 1.0, 1e-4);
	MC.SafetyMaxDimension = 64;
	MC.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});
	EXPECT_LE(MC.CellDimensions.A, 64);
	EXPECT_LE(MC.CellDimensions.B, 64);
	EXPECT_LE(MC.CellDimensions.C, 64);
	// The box is 2.0004 wide, about 20,004 cells at the requested size. Split into 64 it gives
	// 0.03125625, which is written back to CubeSize.
	EXPECT_NEAR(MC.CubeSize, (2.0 + 4e-4) / 64.0, 1e-9);
	EXPECT_TRUE(IsClosedManifold(MC));
}

TEST(MarchingCubes, InvalidSetUpProducesNothing)
{
	FMarchingCubes MC;
	ConfigureSphere(MC, FVector3d(0, 0, 0), 1.0, 0.1);
	MC.CubeSize = 0.0;
	MC.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});
	EXPECT_TRUE(MC.Triangles.IsEmpty());

	ConfigureSphere(MC, FVector3d(0, 0, 0), 1.0, 0.1);
	MC.Bounds = TAxisAlignedBox3<double>::Empty();
	MC.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});
	EXPECT_TRUE(MC.Triangles.IsEmpty());

	// A field that is NaN everywhere is outside everywhere.
	ConfigureSphere(MC, FVector3d(0, 0, 0), 1.0, 0.1);
	MC.Implicit = [](TVector<double>)
	{ return double(NAN); };
	MC.GenerateContinuation(TArray<FVector3d>{FVector3d(1, 0, 0)});
	EXPECT_TRUE(MC.Triangles.IsEmpty());
}
