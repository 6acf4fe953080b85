// The decomposition driver below the C entry: the manifold check, the
// greedy hull merge and its pair tables, the part loop, decimation,
// extrusion and the engine's entry.

#include "DriverTestKit.h"
#include "SearchFixtures.h"

#include "coacd.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <stdexcept>

using namespace zm_driver_test;
using zm_coacd_test::FCountingHost;
using zm_coacd_test::FScopedTestJob;

namespace
{

coacd::Model BoxModel(double X0, double X1, double Y0, double Y1, double Z0, double Z1)
{
	return SearchFixtures::Box(X0, X1, Y0, Y1, Z0, Z1);
}

double Volume(coacd::Model M)
{
	return coacd::MeshVolume(M);
}

coacd::Params MergeParams(int MaxHulls)
{
	coacd::Params P;
	P.threshold = 0.05;
	P.max_hulls = MaxHulls;
	P.sample_resolution = 300;
	P.seed = 42;
	return P;
}

bool SameModel(const coacd::Model& A, const coacd::Model& B)
{
	return A.points == B.points && A.triangles == B.triangles;
}

}

TEST(DriverManifold, AcceptsClosedMeshesAndRefusesEveryDefect)
{
	const coacd::Model Box = zm_coacd_test::MakeUnitCube().ToModel();
	struct FCase
	{
		const char* Name;
		std::function<void(coacd::Model&)> Change;
		bool bManifold;
	};
	const std::vector<FCase> Cases = {
		{"closed box", [](coacd::Model&) {}, true},
		{"one triangle removed", [](coacd::Model& M)
			{ M.triangles.pop_back(); },
			false},
		{"one triangle flipped", [](coacd::Model& M)
			{ std::swap(M.triangles[3][0], M.triangles[3][1]); },
			false},
		{"one triangle twice", [](coacd::Model& M)
			{ M.triangles.push_back(M.triangles[5]); },
			false},
		{"two boxes passing through each other", [](coacd::Model& M)
			{
				const coacd::Model Other = Translated(zm_coacd_test::MakeUnitCube(), {0.5, 0.5, 0.5}).ToModel();
				const int32_t Offset = static_cast<int32_t>(M.points.size());
				M.points.insert(M.points.end(), Other.points.begin(), Other.points.end());
				for (const vec3i& T : Other.triangles)
				{
					M.triangles.push_back({T[0] + Offset, T[1] + Offset, T[2] + Offset});
				}
			},
			false},
		{"no triangles", [](coacd::Model& M)
			{ M.triangles.clear(); },
			false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		coacd::Model M = Box;
		Case.Change(M);
		const coacd::Model Before = M;
		EXPECT_EQ(coacd::IsManifold(M), Case.bManifold);
		// Nothing is reordered or rewound on an outward mesh or on a refusal.
		EXPECT_TRUE(SameModel(M, Before));
	}
}

TEST(DriverManifold, InsideOutMeshPassesAndIsRewoundOutward)
{
	const coacd::Model Outward = zm_coacd_test::MakeUnitCube().ToModel();
	coacd::Model M = Reversed(zm_coacd_test::MakeUnitCube()).ToModel();
	const coacd::Model Before = M;
	ASSERT_TRUE(coacd::IsManifold(M));
	ASSERT_EQ(M.triangles.size(), Before.triangles.size());
	for (size_t T = 0; T < M.triangles.size(); ++T)
	{
		EXPECT_EQ(M.triangles[T][0], Before.triangles[T][1]);
		EXPECT_EQ(M.triangles[T][1], Before.triangles[T][0]);
		EXPECT_EQ(M.triangles[T][2], Before.triangles[T][2]);
	}
	EXPECT_NEAR(coacd::MeshVolume(M), 1.0, 1e-12);
}

TEST(DriverManifold, CancellationLeavesTheModelUnchanged)
{
	coacd::Model M = Reversed(zm_coacd_test::MakeIcosphere(2)).ToModel();
	const coacd::Model Before = M;
	FCountingHost Host(1);
	FScopedTestJob Job(Host);
	EXPECT_THROW(coacd::IsManifold(M), zm_coacd::Cancelled);
	EXPECT_TRUE(SameModel(M, Before));
}

namespace
{
// Appends the mesh's triangles after the model's, its vertices renumbered.
void AppendMesh(coacd::Model& M, const FTestMesh& Mesh)
{
	const int32_t Offset = static_cast<int32_t>(M.points.size());
	M.points.insert(M.points.end(), Mesh.Points.begin(), Mesh.Points.end());
	for (const vec3i& T : Mesh.Triangles)
	{
		M.triangles.push_back({T[0] + Offset, T[1] + Offset, T[2] + Offset});
	}
}

// A closed surface on four collinear points along the axis: every triangle
// has a zero normal, so two crossing needles make the triangle test throw.
FTestMesh Needle(const vec3d& From, int Axis)
{
	FTestMesh M;
	for (int I = 0; I < 4; ++I)
	{
		vec3d P = From;
		P[Axis] += 0.3 * I;
		M.Points.push_back(P);
	}
	M.Triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
	return M;
}
}

// The self-intersection queries spread over threads give the serial walk's
// answer: the first query triangle that either meets another or throws
// decides, wherever the other threads' runs stand.
TEST(FanOutManifold, ThreadsKeepTheSerialAnswerAndError)
{
	const FTestMesh Sphere = zm_coacd_test::MakeIcosphere(4);
	const FTestMesh Through = Translated(zm_coacd_test::MakeIcosphere(4), {1.2, 0.0, 0.0});
	const FTestMesh Apart = Translated(zm_coacd_test::MakeIcosphere(4), {5.0, 0.0, 0.0});
	const auto Needles = [](coacd::Model& M)
	{
		AppendMesh(M, Needle({-10.45, 0.0, 0.0}, 0));
		AppendMesh(M, Needle({-10.0, -0.45, 0.0}, 1));
	};
	struct FCase
	{
		const char* Name;
		std::function<void(coacd::Model&)> Build;
		// 1: manifold, 0: not, -1: the triangle test's error.
		int Expected;
	};
	const std::vector<FCase> Cases = {
		{"two spheres apart", [&](coacd::Model& M)
			{ AppendMesh(M, Sphere); AppendMesh(M, Apart); },
			1},
		{"two spheres through each other", [&](coacd::Model& M)
			{ AppendMesh(M, Sphere); AppendMesh(M, Through); },
			0},
		{"crossing needles, then spheres through each other", [&](coacd::Model& M)
			{ Needles(M); AppendMesh(M, Sphere); AppendMesh(M, Through); },
			-1},
		{"spheres through each other, then crossing needles", [&](coacd::Model& M)
			{ AppendMesh(M, Sphere); AppendMesh(M, Through); Needles(M); },
			0},
		{"spheres apart, then crossing needles", [&](coacd::Model& M)
			{ AppendMesh(M, Sphere); AppendMesh(M, Apart); Needles(M); },
			-1},
	};
	const auto Check = [](coacd::Model M)
	{
		try
		{
			return coacd::IsManifold(M) ? 1 : 0;
		}
		catch (const std::logic_error& Error)
		{
			EXPECT_STREQ(Error.what(), "unexpected code path was hit");
			return -1;
		}
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		coacd::Model M;
		Case.Build(M);
		EXPECT_EQ(Check(M), Case.Expected);

		FScopedThreadedJob Threaded(7);
		EXPECT_EQ(Check(M), Case.Expected);
		EXPECT_EQ(Threaded.Calls(), 1);
	}
}

TEST(DriverMerge, PairNumberingRoundTripsInSixtyFourBits)
{
	int64_t p = 0;
	for (int64_t i = 1; i < 200; ++i)
	{
		for (int64_t j = 0; j < i; ++j, ++p)
		{
			ASSERT_EQ(coacd::MergePairIndex(i, j), p);
			int64_t di = -1;
			int64_t dj = -1;
			coacd::DecodeMergePair(p, di, dj);
			ASSERT_EQ(di, i);
			ASSERT_EQ(dj, j);
		}
	}
	// Beyond 23,170 hulls the pair count and 8p + 1 leave 32 bits.
	for (const int64_t i : {int64_t(23170), int64_t(23171), int64_t(30000), int64_t(65536), int64_t(3000000)})
	{
		for (const int64_t j : {int64_t(0), i / 2, i - 1})
		{
			int64_t di = -1;
			int64_t dj = -1;
			coacd::DecodeMergePair(coacd::MergePairIndex(i, j), di, dj);
			EXPECT_EQ(di, i);
			EXPECT_EQ(dj, j);
		}
	}
}

// Tens of thousands of parts used to overflow the 32-bit pair tables; now
// the merge refuses them up front with a text, before allocating anything.
TEST(DriverMerge, TooManyHullsFailWithAClearMessage)
{
	for (const size_t n : {size_t(8193), size_t(30000), size_t(70000)})
	{
		SCOPED_TRACE(n);
		std::vector<coacd::Model> Meshes(n);
		std::vector<coacd::Model> Hulls(n);
		coacd::Params P = MergeParams(-1);
		try
		{
			coacd::MergeConvexHulls(Meshes, Hulls, P, 0.01);
			ADD_FAILURE() << "no error";
		}
		catch (const std::runtime_error& Error)
		{
			EXPECT_EQ(std::string(Error.what()), "CoACD produced " + std::to_string(n) + " convex parts, more than the hull merge can pair (at most 33554432 pairs, about 8192 parts); raise the concavity threshold.");
		}
		EXPECT_EQ(Hulls.size(), n);
	}
}

TEST(DriverMerge, FewerThanTwoHullsComeBackUnchanged)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	for (const size_t n : {size_t(0), size_t(1)})
	{
		std::vector<coacd::Model> Meshes(n, BoxModel(-1, 1, -1, 1, -1, 1));
		std::vector<coacd::Model> Hulls = Meshes;
		coacd::Params P = MergeParams(1);
		coacd::MergeConvexHulls(Meshes, Hulls, P, 0.01);
		ASSERT_EQ(Hulls.size(), n);
		if (n == 1)
		{
			EXPECT_TRUE(SameModel(Hulls[0], Meshes[0]));
		}
	}
	EXPECT_TRUE(Host.MessagesReceived().empty());
}

TEST(DriverMerge, TouchingHalvesMergeAndDistantHullsNever)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	{
		// Two halves of one thin slab. The merged mesh keeps both cut faces
		// inside the merged hull, so the surface distance is half the slab's
		// thickness, within the threshold.
		std::vector<coacd::Model> Meshes = {BoxModel(-1, 0, -1, 1, -0.02, 0.02), BoxModel(0, 1, -1, 1, -0.02, 0.02)};
		std::vector<coacd::Model> Hulls = Meshes;
		coacd::Params P = MergeParams(-1);
		coacd::MergeConvexHulls(Meshes, Hulls, P, 0.01);
		ASSERT_EQ(Hulls.size(), 1u);
		EXPECT_NEAR(Volume(Hulls[0]), 2 * 2 * 0.04, 1e-4);
		EXPECT_EQ(Meshes.size(), 2u) << "the meshes are only read";
	}
	for (const int MaxHulls : {-1, 1})
	{
		SCOPED_TRACE(MaxHulls);
		// Closest vertices 0.02 apart, beyond the gate of 0.01.
		std::vector<coacd::Model> Meshes = {BoxModel(-1, -0.01, -1, 1, -1, 1), BoxModel(0.01, 1, -1, 1, -1, 1)};
		std::vector<coacd::Model> Hulls = Meshes;
		coacd::Params P = MergeParams(MaxHulls);
		coacd::MergeConvexHulls(Meshes, Hulls, P, 0.01);
		ASSERT_EQ(Hulls.size(), 2u);
		EXPECT_TRUE(SameModel(Hulls[0], Meshes[0]));
		EXPECT_TRUE(SameModel(Hulls[1], Meshes[1]));
	}
	const std::vector<std::string> Expected = {"No further valid merges are available; the hull count limit could not be met."};
	EXPECT_EQ(Host.MessagesReceived(), Expected);
}

TEST(DriverMerge, HullLimitForcesCostlyMergesAndNotesTheOvershoot)
{
	// The two arms of an L: their hull adds a whole corner of concavity.
	const std::vector<coacd::Model> Arms = {BoxModel(-1, -0.5, -1, 1, -0.5, 0.5), BoxModel(-0.5, 1, -1, -0.5, -0.5, 0.5)};
	{
		FCountingHost Host;
		FScopedTestJob Job(Host);
		std::vector<coacd::Model> Hulls = Arms;
		coacd::Params P = MergeParams(1);
		coacd::MergeConvexHulls(const_cast<std::vector<coacd::Model>&>(Arms), Hulls, P, 0.01);
		ASSERT_EQ(Hulls.size(), 1u);
		EXPECT_NEAR(Volume(Hulls[0]), 2.0 * 2.0 * 1.0 - 0.5 * 1.5 * 1.5, 1e-3);
		EXPECT_TRUE(Host.MessagesReceived().empty());
	}
	for (const int MaxHulls : {-1, 2, 3})
	{
		SCOPED_TRACE(MaxHulls);
		FCountingHost Host;
		FScopedTestJob Job(Host);
		std::vector<coacd::Model> Hulls = Arms;
		coacd::Params P = MergeParams(MaxHulls);
		coacd::MergeConvexHulls(const_cast<std::vector<coacd::Model>&>(Arms), Hulls, P, 0.01);
		EXPECT_EQ(Hulls.size(), 2u);
		// Only at exactly the limit does the threshold give way, and is noted.
		const std::vector<std::string> Expected = MaxHulls == 2 ? std::vector<std::string>{"The hull count limit required exceeding the requested concavity threshold."} : std::vector<std::string>{};
		EXPECT_EQ(Host.MessagesReceived(), Expected);
	}
}

TEST(DriverMerge, MergedHullTakesTheLowerSlotAndTheLastHullMovesUp)
{
	// Hulls 1 and 3 are halves of one thin slab; 0, 2 and 4 lie far from everything.
	std::vector<coacd::Model> Meshes = {
		BoxModel(-9, -8, -1, 1, -1, 1),
		BoxModel(-1, 0, -1, 1, -0.02, 0.02),
		BoxModel(8, 9, -1, 1, -1, 1),
		BoxModel(0, 1, -1, 1, -0.02, 0.02),
		BoxModel(-1, 1, 8, 9, -1, 1),
	};
	std::vector<coacd::Model> Hulls = Meshes;
	coacd::Params P = MergeParams(-1);
	coacd::MergeConvexHulls(Meshes, Hulls, P, 0.01);
	ASSERT_EQ(Hulls.size(), 4u);
	EXPECT_TRUE(SameModel(Hulls[0], Meshes[0]));
	EXPECT_NEAR(Volume(Hulls[1]), 2 * 2 * 0.04, 1e-4);
	EXPECT_TRUE(SameModel(Hulls[2], Meshes[2]));
	EXPECT_TRUE(SameModel(Hulls[3], Meshes[4]));
}

TEST(DriverMerge, ConcurrencyChangesNothingButTheWorkDoneAhead)
{
	// A staircase of touching boxes: every merge has a cost of its own.
	std::vector<coacd::Model> Meshes;
	for (int I = 0; I < 7; ++I)
	{
		const double X = -1.0 + 2.0 * I / 7.0;
		Meshes.push_back(BoxModel(X, X + 2.0 / 7.0, -1, -1 + 0.2 + 0.25 * (I % 4), -0.3, 0.3));
	}
	for (const int MaxHulls : {-1, 2, 4})
	{
		SCOPED_TRACE(MaxHulls);
		std::vector<coacd::Model> Serial = Meshes;
		coacd::Params P = MergeParams(MaxHulls);
		coacd::MergeConvexHulls(Meshes, Serial, P, 0.01);

		FScopedThreadedJob Threaded(7);
		std::vector<coacd::Model> Parallel = Meshes;
		coacd::MergeConvexHulls(Meshes, Parallel, P, 0.01);
		EXPECT_GT(Threaded.Calls(), 0);
		ASSERT_EQ(Parallel.size(), Serial.size());
		for (size_t I = 0; I < Serial.size(); ++I)
		{
			EXPECT_TRUE(SameModel(Parallel[I], Serial[I])) << "hull " << I;
		}
		if (MaxHulls > 0)
		{
			EXPECT_LE(Serial.size(), static_cast<size_t>(MaxHulls));
		}
	}
}

namespace
{
coacd::Model Normalised(const FTestMesh& Mesh)
{
	coacd::Model M = Mesh.ToModel();
	M.Normalize();
	return M;
}

coacd::Params LoopParams()
{
	coacd::Params P;
	P.threshold = 0.05;
	P.sample_resolution = 300;
	P.search_iterations = 30;
	P.search_depth = 3;
	P.seed = 42;
	return P;
}
}

TEST(DriverLoop, PartsThatBoundNoVolumeAreDropped)
{
	// Closed sheets of zero thickness, as cuts through pinched or folded surfaces leave them: a
	// flat square and a square folded along its diagonal to a right angle, each face used from
	// both sides. Their hulls are flat or they would be cut until too small; no hull comes back.
	FTestMesh Flat;
	Flat.Points = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
	AddQuad(Flat, 0, 1, 2, 3);
	AddQuad(Flat, 0, 3, 2, 1);
	FTestMesh Folded;
	Folded.Points = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 2}};
	Folded.Triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 2}, {0, 2, 1}};
	for (const FTestMesh* Sheet : {&Flat, &Folded})
	{
		FCountingHost Host;
		FScopedTestJob Job(Host);
		coacd::Model M = Normalised(*Sheet);
		coacd::Params P = LoopParams();
		EXPECT_TRUE(coacd::Compute(M, P).empty());
	}
}

TEST(DriverLoop, ConvexMeshIsOneHullAfterOneIteration)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	coacd::Model M = Normalised(zm_coacd_test::MakeIcosphere(1));
	coacd::Params P = LoopParams();
	const std::vector<coacd::Model> Hulls = coacd::Compute(M, P);
	ASSERT_EQ(Hulls.size(), 1u);
	EXPECT_TRUE(zm_coacd_test::IsHullOf(Hulls[0], M.points, 1e-3));
	std::vector<double> Fractions;
	std::vector<std::string> Stages;
	for (const auto& R : Host.Reports())
	{
		Fractions.push_back(R.Fraction);
		Stages.push_back(R.Stage);
	}
	ASSERT_EQ(Fractions.size(), 3u);
	EXPECT_DOUBLE_EQ(Fractions[0], 0.15);
	EXPECT_DOUBLE_EQ(Fractions[1], 0.45);
	EXPECT_DOUBLE_EQ(Fractions[2], 0.8);
	EXPECT_EQ(Stages, (std::vector<std::string>{"Decomposing mesh", "Decomposing mesh", "Merging convex pieces"}));
}

TEST(DriverLoop, UnmergedHullsTileTheMeshAndMergingOnlyReducesThem)
{
	coacd::Model M = Normalised(MakeUShape());
	coacd::Params P = LoopParams();
	P.use_merge = false;
	FCountingHost Host;
	std::vector<coacd::Model> Unmerged;
	{
		FScopedTestJob Job(Host);
		Unmerged = coacd::Compute(M, P);
	}
	ASSERT_GE(Unmerged.size(), 3u);
	// The parts are cut from the mesh without overlap, and each hull holds its part.
	double HullVolume = 0.0;
	for (coacd::Model& H : Unmerged)
	{
		EXPECT_TRUE(zm_coacd_test::IsClosedMesh(H));
		HullVolume += coacd::MeshVolume(H);
	}
	const double MeshVolume = coacd::MeshVolume(M);
	EXPECT_GT(HullVolume, MeshVolume * 0.999);
	EXPECT_LT(HullVolume, MeshVolume * 1.1);
	// "Merging convex pieces" is reported even with merging off.
	EXPECT_EQ(Host.Reports().back().Stage, "Merging convex pieces");
	EXPECT_EQ(Host.Reports().back().Fraction, 0.8);

	P.use_merge = true;
	const std::vector<coacd::Model> Merged = coacd::Compute(M, P);
	EXPECT_GE(Merged.size(), 1u);
	EXPECT_LE(Merged.size(), Unmerged.size());
}

TEST(DriverLoop, ThreadsKeepTheSerialHullsOrderAndProgress)
{
	// A torus is cut over several levels, whose split steps share the threads' rounds when
	// fanned out; the hulls, their order and the fraction after each level stay the serial ones.
	coacd::Model M = Normalised(zm_coacd_test::MakeTorus());
	coacd::Params P = LoopParams();
	P.use_merge = false;
	const auto Run = [&](int Helpers, std::vector<double>& Fractions)
	{
		FCountingHost Host;
		FScopedTestJob Job(Host);
		FThreadHost Pool(Helpers);
		const ZM_CoACD_ParallelOptions Options = Pool.Options();
		if (Helpers > 0)
		{
			Job.Job().Parallel = &Options;
			Job.Job().Concurrency = Helpers + 1;
		}
		std::vector<coacd::Model> Hulls = coacd::Compute(M, P);
		for (const auto& R : Host.Reports())
		{
			Fractions.push_back(R.Fraction);
		}
		return Hulls;
	};
	std::vector<double> SerialFractions;
	std::vector<double> ThreadedFractions;
	const std::vector<coacd::Model> Serial = Run(0, SerialFractions);
	const std::vector<coacd::Model> Threaded = Run(7, ThreadedFractions);
	// At least three levels: 0.15, one fraction after each level in turn, then 0.8.
	ASSERT_GE(SerialFractions.size(), 5u);
	for (size_t r = 1; r + 1 < SerialFractions.size(); ++r)
	{
		EXPECT_DOUBLE_EQ(SerialFractions[r], 0.15 + 0.6 * (1.0 - 1.0 / (static_cast<double>(r) + 1.0)));
	}
	EXPECT_EQ(ThreadedFractions, SerialFractions);
	ASSERT_EQ(Threaded.size(), Serial.size());
	for (size_t i = 0; i < Serial.size(); ++i)
	{
		EXPECT_EQ(Threaded[i].points, Serial[i].points) << "hull " << i;
		EXPECT_EQ(Threaded[i].triangles, Serial[i].triangles) << "hull " << i;
	}
}

TEST(DriverLoop, DecimationLimitsHullVertices)
{
	coacd::Model Ico = zm_coacd_test::MakeIcosphere(0).ToModel();
	coacd::Model Hull;
	Ico.ComputeAPX(Hull, "ch", true);
	ASSERT_EQ(Hull.points.size(), 12u);

	// At or under the limit: bit for bit as it was.
	coacd::Model Same = Hull;
	coacd::DecimateCH(Same, 12, "ch");
	EXPECT_TRUE(SameModel(Same, Hull));

	// Two collapses: at most 12 - 4 + 2 = 10 points, still a closed convex hull.
	coacd::Model Reduced = Hull;
	coacd::DecimateCH(Reduced, 10, "ch");
	EXPECT_LE(Reduced.points.size(), 10u);
	EXPECT_GE(Reduced.points.size(), 4u);
	EXPECT_TRUE(zm_coacd_test::IsHullOf(Reduced, Reduced.points, 1e-5));
	EXPECT_LT(coacd::MeshVolume(Reduced), coacd::MeshVolume(Hull));

	std::vector<coacd::Model> Hulls = {Hull, Hull};
	coacd::Params P;
	P.max_hull_vertices = 8;
	coacd::DecimateConvexHulls(Hulls, P);
	for (const coacd::Model& H : Hulls)
	{
		EXPECT_LE(H.points.size(), 8u);
	}

	// Points without triangles have no edge to collapse and stay as they are.
	coacd::Model Cloud;
	Cloud.points = zm_coacd_test::RandomCloud(20, 7);
	const coacd::Model CloudBefore = Cloud;
	coacd::DecimateCH(Cloud, 8, "ch");
	EXPECT_TRUE(SameModel(Cloud, CloudBefore));
}

TEST(DriverLoop, ExtrusionPushesSharedFacesApartOnly)
{
	coacd::Params P;
	P.extrude_margin = 0.01;
	std::vector<coacd::Model> Touching = {BoxModel(-1, 0, -1, 1, -1, 1), BoxModel(0, 1, -1, 1, -1, 1)};
	coacd::ExtrudeConvexHulls(Touching, P, 1e-4);
	ASSERT_EQ(Touching.size(), 2u);
	double MaxA = -1e9;
	double MinA = 1e9;
	for (const vec3d& Q : Touching[0].points)
	{
		MaxA = std::max(MaxA, Q[0]);
		MinA = std::min(MinA, Q[0]);
	}
	double MinB = 1e9;
	for (const vec3d& Q : Touching[1].points)
	{
		MinB = std::min(MinB, Q[0]);
	}
	// Each shared face moves by the margin away from its own box's body.
	EXPECT_NEAR(MaxA, 0.01, 1e-4);
	EXPECT_NEAR(MinA, -1.0, 1e-4);
	EXPECT_NEAR(MinB, -0.01, 1e-4);

	for (const std::vector<coacd::Model>& Apart : {std::vector<coacd::Model>{BoxModel(-1, -0.25, -1, 1, -1, 1), BoxModel(0.25, 1, -1, 1, -1, 1)}, std::vector<coacd::Model>{BoxModel(-1, 1, -1, 1, -1, 1)}})
	{
		std::vector<coacd::Model> Hulls = Apart;
		coacd::ExtrudeConvexHulls(Hulls, P, 1e-4);
		ASSERT_EQ(Hulls.size(), Apart.size());
		for (size_t I = 0; I < Hulls.size(); ++I)
		{
			EXPECT_TRUE(SameModel(Hulls[I], Apart[I]));
		}
	}
}

TEST(DriverEntry, RangeChecksComeFirstWithTheirTexts)
{
	coacd::Mesh Cube;
	const FTestMesh M = zm_coacd_test::MakeUnitCube();
	Cube.vertices = M.Points;
	Cube.indices = M.Triangles;
	struct FCase
	{
		double Threshold;
		int PrepResolution;
		bool bRescale;
		const char* Error;
	};
	const std::vector<FCase> Cases = {
		{1.5, 50, false, "CoACD threshold > 1 (should be 0-1)."},
		{0.05, 1001, false, "CoACD prep resolution > 1000, this is probably a bug (should be 30-100)."},
		{0.05, 4, false, "CoACD prep resolution < 5, this is probably a bug (should be 20-100)."},
		{1.5, 50, true, nullptr},
		{0.05, 1000, false, nullptr},
		{0.05, 5, false, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.PrepResolution);
		FCountingHost Host;
		FScopedTestJob Job(Host);
		const auto Run = [&]
		{ return coacd::CoACD(Cube, Case.Threshold, -1, "off", Case.PrepResolution, 300, 20, 30, 3, false, true, false, 256, false, 0.01, "ch", 42, Case.bRescale); };
		if (Case.Error != nullptr)
		{
			try
			{
				Run();
				ADD_FAILURE() << "accepted";
			}
			catch (const std::runtime_error& Error)
			{
				EXPECT_STREQ(Error.what(), Case.Error);
			}
			EXPECT_TRUE(Host.Reports().empty());
		}
		else
		{
			EXPECT_EQ(Run().size(), 1u);
		}
	}
}

TEST(DriverEntry, OpenMeshFailsAfterTheManifoldStage)
{
	FTestMesh Open = zm_coacd_test::MakeUnitCube();
	Open.Triangles.pop_back();
	coacd::Mesh Input;
	Input.vertices = Open.Points;
	Input.indices = Open.Triangles;
	FCountingHost Host;
	FScopedTestJob Job(Host);
	try
	{
		coacd::CoACD(Input, 0.05, -1, "off", 50, 300, 20, 30, 3, false, true, false, 256, false, 0.01, "ch", 42, false);
		ADD_FAILURE() << "accepted";
	}
	catch (const std::runtime_error& Error)
	{
		EXPECT_STREQ(Error.what(), "The mesh is not a 2-manifold!");
	}
	ASSERT_EQ(Host.Reports().size(), 1u);
	EXPECT_EQ(Host.Reports()[0].Stage, "Validating manifold mesh");
}

TEST(DriverEntry, PartsReturnInTheInputFrameWithOrWithoutPrincipalAxes)
{
	const FTestMesh Box = zm_coacd_test::MakeBox({3.0, -2.0, 10.0}, {5.0, -1.0, 10.5});
	coacd::Mesh Input;
	Input.vertices = Box.Points;
	Input.indices = Box.Triangles;
	for (const bool bPca : {false, true})
	{
		SCOPED_TRACE(bPca);
		const std::vector<coacd::Mesh> Parts = coacd::CoACD(Input, 0.05, -1, "off", 50, 300, 20, 30, 3, bPca, true, false, 256, false, 0.01, "ch", 42, false);
		ASSERT_EQ(Parts.size(), 1u);
		EXPECT_TRUE(zm_coacd_test::IsHullOf(Parts[0].vertices, Parts[0].indices, Box.Points, 1e-3));
	}
}
