// The fast (single-precision Quickhull) and the exact (Bullet) hulls.

#include "ZMCoACDTestKit.h"
#include "quickhull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

using namespace zm_coacd_test;

namespace
{
typedef quickhull::Vector3<float> FV3;

// Keeps count and order, so an index the builder reports also names the same point in the double
// cloud.
std::vector<FV3> ToFloat(const std::vector<vec3d>& Points)
{
	std::vector<FV3> Out;
	for (const vec3d& P : Points)
	{
		Out.emplace_back(static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2]));
	}
	return Out;
}

// Offset is the minimum corner, not the centre: CubeCorners(2.0, {-1, -1, -1}) spans -1 to 1 on
// each axis.
std::vector<vec3d> CubeCorners(double Size = 1.0, const vec3d& Offset = {0.0, 0.0, 0.0})
{
	return MakeBox(Offset, {Offset[0] + Size, Offset[1] + Size, Offset[2] + Size}).Points;
}

// The fast hull treats points within 1e-4 of the largest absolute extreme
// coordinate as on a face; Bullet's single-precision hull computer returns
// vertices quantised to about 1e-4 of the cloud's extent.
double FastTolerance(const std::vector<vec3d>& Points)
{
	double Scale = 0.0;
	for (const vec3d& P : Points)
	{
		Scale = std::max({Scale, std::fabs(P[0]), std::fabs(P[1]), std::fabs(P[2])});
	}
	// Scale is a distance from the origin, not a size, so the tolerance grows when a cloud is
	// moved: a coordinate of 101 gives about 0.0202, one of 1 gives about 0.0002. The added 1e-6
	// keeps it above zero for a cloud at the origin.
	return 2e-4 * Scale + 1e-6;
}

// Depends on the cloud's longest side only, so moving the cloud leaves it unchanged: a side of 2
// gives about 0.001. Needs at least one point, because the bounds start inverted and the first
// point sets both.
double ExactTolerance(const std::vector<vec3d>& Points)
{
	double Lo[3] = {1e300, 1e300, 1e300};
	double Hi[3] = {-1e300, -1e300, -1e300};
	for (const vec3d& P : Points)
	{
		for (int A = 0; A < 3; ++A)
		{
			Lo[A] = std::min(Lo[A], P[A]);
			Hi[A] = std::max(Hi[A], P[A]);
		}
	}
	const double Extent = std::max({Hi[0] - Lo[0], Hi[1] - Lo[1], Hi[2] - Lo[2]});
	return 5e-4 * Extent + 1e-6;
}

// Pass the same bExact as to Hull, since the two hulls err by different measures.
double Tolerance(const std::vector<vec3d>& Points, bool bExact)
{
	return bExact ? ExactTolerance(Points) : FastTolerance(Points);
}

// The triangle list stays empty, so a hull computed from this model can depend on the points
// alone.
coacd::Model CloudModel(const std::vector<vec3d>& Points)
{
	coacd::Model M;
	M.Load(Points, {});
	return M;
}

coacd::Model Hull(const std::vector<vec3d>& Points, bool bExact)
{
	coacd::Model M = CloudModel(Points);
	coacd::Model Out;
	M.ComputeAPX(Out, "ch", bExact);
	return Out;
}

// A nearly collinear cloud on which single-precision error makes an end
// of the most distant pair look farthest from the line through it.
const std::vector<vec3d> NearlyCollinear = {
	{-0.447529852f, 0.243417785f, 0.202583849f},
	{-0.470031321f, 0.194267944f, 0.264247507f},
	{-0.512638927f, 0.101200357f, 0.381010622f},
	{-0.782173514f, -0.487542331f, 1.11965048f},
	{-0.536092937f, 0.0499699265f, 0.445284635f},
	{-0.775677681f, -0.473353565f, 1.1018492f},
	{-0.732874036f, -0.379857719f, 0.984548807f},
	{-0.748417616f, -0.413809538f, 1.02714491f},
	{-0.488227248f, 0.154522732f, 0.314112097f},
	{-0.47071746f, 0.192769215f, 0.266127825f},
};
}

TEST(Kernels1QuickHull, SmallInputsGiveTheInitialTetrahedron)
{
	quickhull::QuickHull<float> Builder;
	// The flag starts at the opposite of the expected value, so the check also proves that the
	// call wrote it.
	bool bOk = false;
	const quickhull::ConvexHull<float> Empty = Builder.getConvexHull({}, true, false, bOk, quickhull::defaultEps());
	EXPECT_TRUE(bOk);
	// No points is a success with empty buffers, whereas one or three points below still yield a
	// full set of four triangles.
	EXPECT_TRUE(Empty.getIndexBuffer().empty());
	EXPECT_EQ(Empty.getVertexBuffer().size(), 0u);

	const std::vector<vec3d> Tet = MakeTetrahedron().Points;
	quickhull::QuickHull<float> Builder4;
	bOk = false;
	const quickhull::ConvexHull<float> Four = Builder4.getConvexHull(ToFloat(Tet), true, false, bOk, quickhull::defaultEps());
	EXPECT_TRUE(bOk);
	// Four triangles of three indices each.
	EXPECT_EQ(Four.getIndexBuffer().size(), 12u);
	EXPECT_EQ(Four.getVertexBuffer().size(), 4u);
	EXPECT_TRUE(IsHullOf(Hull(Tet, false), Tet, 1e-7));
	coacd::Model TetHull = Hull(Tet, false);
	EXPECT_NEAR(coacd::MeshVolume(TetHull), 1.0 / 6.0, 1e-7);

	// Three points: a tetrahedron with a repeated corner.
	quickhull::QuickHull<float> Builder3;
	bOk = false;
	const std::vector<vec3d> Three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	const quickhull::ConvexHull<float> H3 = Builder3.getConvexHull(ToFloat(Three), true, false, bOk, quickhull::defaultEps());
	EXPECT_TRUE(bOk);
	ASSERT_EQ(H3.getIndexBuffer().size(), 12u);
	// The index count stays at 12 but a repeated corner is stored once, so the vertex buffer holds
	// 3 entries here and 1 for the single point below.
	EXPECT_EQ(H3.getVertexBuffer().size(), 3u);

	// Single point.
	quickhull::QuickHull<float> Builder1;
	bOk = false;
	const quickhull::ConvexHull<float> H1 = Builder1.getConvexHull({FV3(1, 2, 3)}, true, false, bOk, quickhull::defaultEps());
	EXPECT_TRUE(bOk);
	EXPECT_EQ(H1.getIndexBuffer().size(), 12u);
	EXPECT_EQ(H1.getVertexBuffer().size(), 1u);
}

TEST(Kernels1QuickHull, CoincidentPointsGiveTheFirstFourAsTetrahedron)
{
	const std::vector<FV3> Same(7, FV3(0.25f, -0.5f, 2.0f));
	quickhull::QuickHull<float> Builder;
	bool bOk = false;
	const quickhull::ConvexHull<float> H = Builder.getConvexHull(Same, true, false, bOk, quickhull::defaultEps());
	EXPECT_TRUE(bOk);
	// All seven positions are equal, so the hull's coordinates cannot tell which points were
	// chosen. The builder's own mesh still holds input indices, and its four faces are read from
	// there.
	std::set<size_t> Used;
	for (size_t I = 0; I < 4; ++I)
	{
		size_t E[3];
		Builder.getMesh().faceVertices(I, E);
		Used.insert(E[0]);
		Used.insert(E[1]);
		Used.insert(E[2]);
	}
	EXPECT_EQ(Used, (std::set<size_t>{0, 1, 2, 3}));
	EXPECT_EQ(H.getIndexBuffer().size(), 12u);
}

TEST(Kernels1QuickHull, CubeWithInteriorPointsKeepsOnlyTheCorners)
{
	std::vector<vec3d> Points = CubeCorners(2.0, {-1.0, -1.0, -1.0});
	const std::vector<vec3d> Inside = RandomCloud(200, 7, 0.9);
	// Inserted after the third corner, so the corners end up at indices 0 to 2 and 203 to 207 and
	// the hull cannot succeed by just taking the first eight points.
	Points.insert(Points.begin() + 3, Inside.begin(), Inside.end());
	const coacd::Model H = Hull(Points, false);
	EXPECT_EQ(H.points.size(), 8u);
	// Six square sides of two triangles each. The cube's edge is 2, hence the volume of 8 below.
	EXPECT_EQ(H.triangles.size(), 12u);
	EXPECT_TRUE(IsHullOf(H, Points, 1e-6));
	coacd::Model Copy = H;
	EXPECT_NEAR(coacd::MeshVolume(Copy), 8.0, 1e-5);
}

TEST(Kernels1QuickHull, ToleranceScalesWithTheLargestExtremeCoordinate)
{
	struct FCase
	{
		const char* Name;
		vec3d Offset;
		double Bump;
		size_t ExpectedVertices;
	};
	// Near the origin epsilon' is about 1e-4: a bump of 5e-5 above the top
	// face is ignored, 5e-3 is not. A thousand units away epsilon' is about
	// 0.1 and ignores the larger bump too.
	const FCase Cases[] = {
		{"small bump near origin", {0.0, 0.0, 0.0}, 5e-5, 8},
		{"large bump near origin", {0.0, 0.0, 0.0}, 5e-3, 9},
		{"large bump far away", {1000.0, 1000.0, 1000.0}, 5e-3, 8},
		{"huge bump far away", {1000.0, 1000.0, 1000.0}, 0.5, 9},
	};
	for (const FCase& C : Cases)
	{
		std::vector<vec3d> Points = CubeCorners(2.0, {C.Offset[0] - 1.0, C.Offset[1] - 1.0, C.Offset[2] - 1.0});
		// The cube starts at Offset - 1 and has size 2, so its top is at Offset + 1 and the bump
		// rises from inside that face. Near 1000 a float still resolves about 6e-5, so a bump of
		// 5e-3 survives the conversion and it is the tolerance that drops it.
		Points.push_back({C.Offset[0] + 0.1, C.Offset[1] - 0.2, C.Offset[2] + 1.0 + C.Bump});
		const coacd::Model H = Hull(Points, false);
		// Nine means the eight corners plus the bump; eight means the bump was taken as part of
		// the top face.
		EXPECT_EQ(H.points.size(), C.ExpectedVertices) << C.Name;
		EXPECT_TRUE(IsClosedMesh(H)) << C.Name;
	}
}

TEST(Kernels1QuickHull, CoplanarGridGivesAFlatHullOnInputPointsOnly)
{
	std::vector<vec3d> Grid;
	for (int i = 0; i < 5; ++i)
	{
		for (int j = 0; j < 4; ++j)
		{
			Grid.push_back({0.25 * i, 0.3 * j, 0.5});
		}
	}
	quickhull::QuickHull<float> Builder;
	bool bOk = false;
	const quickhull::ConvexHull<float> H = Builder.getConvexHull(ToFloat(Grid), true, false, bOk, quickhull::defaultEps());
	EXPECT_TRUE(bOk);
	// The helper point above the plane never leaks into the mesh.
	for (const auto& E : Builder.getMesh().halfEdges)
	{
		if (E.target != quickhull::MeshBuilder<float>::Disabled)
		{
			// The grid has 20 points, so a target of 20 or more would name something other than an
			// input point.
			EXPECT_LT(E.target, Grid.size());
		}
	}
	const coacd::Model Fast = Hull(Grid, false);
	// Without triangles the flatness and volume checks below would pass on an empty hull.
	ASSERT_FALSE(Fast.triangles.empty());
	for (const vec3d& P : Fast.points)
	{
		EXPECT_NEAR(P[2], 0.5, 1e-7);
	}
	coacd::Model Copy = Fast;
	EXPECT_NEAR(coacd::MeshVolume(Copy), 0.0, 1e-9);
}

TEST(Kernels1QuickHull, CollinearCloudIsReportedAsSuccess)
{
	std::vector<vec3d> Line;
	for (int i = 0; i < 9; ++i)
	{
		// Multiples of 0.125 are exact in float, so the points stay perfectly in line. That is the
		// difference from NearlyCollinear, where the same call reports failure.
		Line.push_back({0.125 * i, 0.0, 0.0});
	}
	quickhull::QuickHull<float> Builder;
	bool bOk = false;
	const quickhull::ConvexHull<float> H = Builder.getConvexHull(ToFloat(Line), true, false, bOk, quickhull::defaultEps());
	EXPECT_TRUE(bOk);
	EXPECT_EQ(H.getIndexBuffer().size(), 12u);
}

TEST(Kernels1QuickHull, NearlyCollinearCloudFailsAndComputeCHFallsBackToTheExactHull)
{
	quickhull::QuickHull<float> Builder;
	// Starts as true here, because this call is expected to clear it.
	bool bOk = true;
	(void)Builder.getConvexHull(ToFloat(NearlyCollinear), true, false, bOk, quickhull::defaultEps());
	EXPECT_FALSE(bOk);

	coacd::Model M = CloudModel(NearlyCollinear);
	coacd::Model Fast;
	coacd::Model Exact;
	M.ComputeCH(Fast, false);
	M.ComputeVCH(Exact);
	// Compared for exact equality, not within a tolerance: after the fallback both results come
	// from the same exact computation.
	EXPECT_EQ(Fast.points, Exact.points);
	EXPECT_EQ(Fast.triangles, Exact.triangles);
}

TEST(Kernels1Hulls, FastAndExactAgreeOnRandomClouds)
{
	struct FCase
	{
		size_t Count;
		uint64_t Seed;
		double HalfSize;
		vec3d Offset;
	};
	const FCase Cases[] = {{10, 1, 1.0, {0, 0, 0}}, {50, 2, 1.0, {0, 0, 0}}, {400, 3, 1.0, {0.3, -0.2, 0.1}}, {200, 4, 0.01, {0, 0, 0}}, {300, 5, 1.0, {100.0, -50.0, 20.0}}};
	for (const FCase& C : Cases)
	{
		std::vector<vec3d> Points = RandomCloud(C.Count, C.Seed, C.HalfSize);
		for (vec3d& P : Points)
		{
			// The offset has to be added before the rounding, since the sum of two float values
			// need not itself fit in a float.
			P = coacd::Add(P, C.Offset);
			// Float-exact inputs, so that both hulls see the same points.
			P = {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
		}
		coacd::Model Fast = Hull(Points, false);
		coacd::Model Exact = Hull(Points, true);
		EXPECT_TRUE(IsHullOf(Fast, Points, FastTolerance(Points))) << "seed " << C.Seed;
		EXPECT_TRUE(IsHullOf(Exact, Points, ExactTolerance(Points))) << "seed " << C.Seed;
		const double VFast = coacd::MeshVolume(Fast);
		const double VExact = coacd::MeshVolume(Exact);
		// The volume of the whole sampling cube, (2 * HalfSize)^3, makes the limit below relative:
		// a HalfSize of 1 allows a difference of 0.04, one of 0.01 only 4e-8.
		const double Cube = 8.0 * C.HalfSize * C.HalfSize * C.HalfSize;
		EXPECT_NEAR(VFast, VExact, 5e-3 * Cube) << "seed " << C.Seed;
	}
}

TEST(Kernels1Hulls, CubeGivesEightPointsAndItsVolumeBothWays)
{
	for (const bool bExact : {false, true})
	{
		const std::vector<vec3d> Points = CubeCorners(1.0, {2.0, 3.0, 4.0});
		coacd::Model H = Hull(Points, bExact);
		EXPECT_EQ(H.points.size(), 8u) << bExact;
		EXPECT_TRUE(IsHullOf(H, Points, 1e-6)) << bExact;
		EXPECT_NEAR(coacd::MeshVolume(H), 1.0, 1e-6) << bExact;
	}
}

TEST(Kernels1Hulls, DegenerateCloudsNeverCrashAndOnlyUseInputPoints)
{
	// In order: no point, one, two, three, five coincident and six collinear points. None of them
	// spans a volume.
	const std::vector<std::vector<vec3d>> Clouds = {
		{},
		{{1, 2, 3}},
		{{0, 0, 0}, {1, 1, 1}},
		{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
		{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
		{{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {2, 0, 0}, {2.5, 0, 0}},
	};
	for (size_t I = 0; I < Clouds.size(); ++I)
	{
		for (const bool bExact : {false, true})
		{
			// A hull without points passes both loops below, so an empty answer is accepted for
			// these clouds, but a stray vertex or an index out of range is not.
			const coacd::Model H = Hull(Clouds[I], bExact);
			for (const vec3d& P : H.points)
			{
				bool bFound = false;
				for (const vec3d& Q : Clouds[I])
				{
					bFound = bFound || coacd::SamePointDetect(P, Q, 1e-6f);
				}
				EXPECT_TRUE(bFound) << "cloud " << I << " exact " << bExact;
			}
			for (const vec3i& T : H.triangles)
			{
				for (const int32_t K : T)
				{
					EXPECT_TRUE(K >= 0 && static_cast<size_t>(K) < H.points.size()) << "cloud " << I;
				}
			}
		}
	}
	// The empty cloud's fast hull is empty and does not fall back.
	EXPECT_TRUE(Hull({}, false).points.empty());
	EXPECT_TRUE(Hull({}, false).triangles.empty());
}

TEST(Kernels1Hulls, FixtureHullsAreClosedOutwardSpheres)
{
	const FTestMesh Fixtures[] = {MakeLShape(), MakeSquareTube(), MakeThinSlab(), MakeIcosphere(2), MakeTetrahedron()};
	for (const FTestMesh& F : Fixtures)
	{
		for (const bool bExact : {false, true})
		{
			// Only the points go in; the fixture's own triangles have no influence on the hull.
			EXPECT_TRUE(IsHullOf(Hull(F.Points, bExact), F.Points, Tolerance(F.Points, bExact))) << bExact;
		}
	}
}

TEST(Kernels1Hulls, CancellationLeavesTheHullsByCancelled)
{
	const std::vector<vec3d> Points = RandomCloud(2000, 11);
	// Loaded before the job below exists, so the cancellation can only strike the hull
	// computation.
	coacd::Model M = CloudModel(Points);
	for (const bool bExact : {false, true})
	{
		// Each mode gets a new host and job, so nothing carries over from the first run. The job
		// is declared after the host it is given and is therefore destroyed before it.
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		coacd::Model Out;
		EXPECT_THROW(M.ComputeAPX(Out, "ch", bExact), zm_coacd::Cancelled);
	}
}

// The fast hull reuses one builder per thread: a hull built after others,
// some of them planar, degenerate or failed, is the one a fresh thread builds.
TEST(Kernels1QuickHull, ReusedBuilderGivesTheHullOfAFreshThread)
{
	std::vector<vec3d> Planar = RandomCloud(60, 11, 1.0);
	for (vec3d& P : Planar)
	{
		P[2] = 0.25;
	}
	// The cloud of 400 points appears at index 1 and again at index 8, so it is built both before
	// and after the planar, failing, tiny and empty ones. The large cloud comes first, so smaller
	// ones follow it on the same builder.
	const std::vector<std::vector<vec3d>> Clouds = {RandomCloud(5000, 12, 1.0), RandomCloud(400, 8, 1.0), Planar, NearlyCollinear, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, RandomCloud(30, 9, 0.5), {}, MakeIcosphere(2).Points, RandomCloud(400, 8, 1.0)};
	for (size_t I = 0; I < Clouds.size(); ++I)
	{
		SCOPED_TRACE(I);
		coacd::Model Reused;
		CloudModel(Clouds[I]).ComputeCH(Reused, false);
		coacd::Model Fresh;
		// A new thread for every cloud means a builder with no past. It is joined in the same
		// statement because the lambda writes Fresh by reference and the comparison below reads
		// it.
		std::thread([&]
			{ CloudModel(Clouds[I]).ComputeCH(Fresh, false); })
			.join();
		// Exact equality, including the order of points and triangles: any state left over from an
		// earlier cloud would show here.
		EXPECT_EQ(Reused.points, Fresh.points);
		EXPECT_EQ(Reused.triangles, Fresh.triangles);
		// Index 3 is NearlyCollinear, on which the fast hull fails, and no claim is made about its
		// triangles. Keep this number in step with the order of Clouds.
		if (!Clouds[I].empty() && I != 3)
		{
			EXPECT_FALSE(Reused.triangles.empty());
		}
	}
}

// Points that tie (repeated coordinates, equal extremes) are resolved to the
// earliest: every corner of the hull is the first input point at its place,
// whichever lane of the four-point scans and whichever list saw it.
TEST(Kernels1QuickHull, TiedPointsResolveToTheFirstInputIndex)
{
	for (uint64_t Seed = 1; Seed <= 40; ++Seed)
	{
		SCOPED_TRACE(Seed);
		FTestRandom R(Seed);
		// A coarse grid: many points share a place, and the extremes tie.
		const int Count = R.Int(8, 300);
		std::vector<FV3> Cloud;
		for (int I = 0; I < Count; ++I)
		{
			// Whole numbers from -2 to 2 give at most 125 places, so larger clouds must contain
			// duplicates, and they are exact in float, so equal places compare equal below.
			Cloud.emplace_back(static_cast<float>(R.Int(-2, 2)), static_cast<float>(R.Int(-2, 2)), static_cast<float>(R.Int(-2, 2)));
		}
		quickhull::QuickHull<float> Builder;
		bool bOk = false;
		(void)Builder.getConvexHull(Cloud, true, false, bOk, quickhull::defaultEps());
		ASSERT_TRUE(bOk);
		const quickhull::MeshBuilder<float>& Mesh = Builder.getMesh();
		size_t Enabled = 0;
		for (size_t F = 0; F < Mesh.faces.size(); ++F)
		{
			// Faces dropped while the hull grew keep their slot in the array; they are not part of
			// the result and must not be checked.
			if (Mesh.faces[F].isDisabled())
			{
				continue;
			}
			++Enabled;
			size_t V[3];
			Mesh.faceVertices(F, V);
			for (const size_t K : V)
			{
				// Finds the earliest point at the same position as corner K. If points 4 and 9
				// coincide, a corner stored as 9 gives First = 4 and fails.
				const size_t First = static_cast<size_t>(std::find(Cloud.begin(), Cloud.end(), Cloud[K]) - Cloud.begin());
				EXPECT_EQ(K, First);
			}
		}
		// A closed hull needs at least four faces; this also stops the loop from passing because
		// every face was skipped.
		EXPECT_GE(Enabled, 4u);
	}
}
