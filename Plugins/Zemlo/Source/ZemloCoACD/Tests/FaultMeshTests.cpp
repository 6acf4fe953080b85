// Meshes that once crashed the C entry, sent it into an endless loop or made
// it return a flat piece (closed surfaces in which two distinct vertices
// share a position). Every run must end with a result code: success with
// pieces that each enclose volume, or failure with a message; and, where a
// case runs at both, the same result at 1 and at 8 threads.

#include "ZMCoACDBridge.h"

#include "FanOutTestHost.h"
#include "ZMCoACDObjText.h"
#include "ZMCoACDResultHash.h"
#include "ZMCoACDTestKit.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// A coarse torus whose vertices 12 and 14 share one position.
const char* const PinchedTorus = R"(# A coarse closed torus in which two distinct vertices share one position (a pinch).
v 1.414249174676721 0 0
v 1.2309205779593682 0 0.31753444399475972
v 0.86426338452466278 0 0.31753444399475977
v 0.68093478780730998 0 4.4902555832416383e-17
v 0.86426338452466245 0 -0.31753444399475966
v 1.2309205779593682 0 -0.31753444399475972
v 1.0000251817013874 1.0000251817013874 0
v 0.87039228777713362 0.87039228777713329 0.31753444399475972
v 0.61112649992862567 0.61112649992862556 0.31753444399475977
v 0.48149360600437174 0.48149360600437169 4.4902555832416383e-17
v 0.61112649992862556 0.61112649992862544 -0.31753444399475966
v 7.5372147290127513e-17 1.2309205779593682 0.31753444399475972
v 8.6597786248231617e-17 1.414249174676721 0
v 7.5372147290127513e-17 1.2309205779593682 0.31753444399475972
v 5.2920869373919319e-17 0.86426338452466278 0.31753444399475977
v 4.1695230415815221e-17 0.68093478780730998 4.4902555832416383e-17
v 5.29208693739193e-17 0.86426338452466245 -0.31753444399475966
v 7.5372147290127513e-17 1.2309205779593682 -0.31753444399475972
v -1.0000251817013874 1.0000251817013874 0
v -0.87039228777713329 0.87039228777713362 0.31753444399475972
v -0.61112649992862556 0.61112649992862567 0.31753444399475977
v -0.48149360600437169 0.48149360600437174 4.4902555832416383e-17
v -0.61112649992862544 0.61112649992862556 -0.31753444399475966
v -0.87039228777713329 0.87039228777713362 -0.31753444399475972
v -1.414249174676721 1.7319557249646323e-16 0
v -1.2309205779593682 1.5074429458025503e-16 0.31753444399475972
v -0.86426338452466278 1.0584173874783864e-16 0.31753444399475977
v -0.68093478780730998 8.3390460831630442e-17 4.4902555832416383e-17
v -0.86426338452466245 1.058417387478386e-16 -0.31753444399475966
v -1.2309205779593682 1.5074429458025503e-16 -0.31753444399475972
v -1.0000251817013877 -1.0000251817013874 0
v -0.87039228777713373 -0.87039228777713329 0.31753444399475972
v -0.61112649992862578 -0.61112649992862556 0.31753444399475977
v -0.48149360600437185 -0.48149360600437169 4.4902555832416383e-17
v -0.61112649992862567 -0.61112649992862544 -0.31753444399475966
v -0.87039228777713373 -0.87039228777713329 -0.31753444399475972
v -2.5979335874469483e-16 -1.414249174676721 0
v -2.2611644187038251e-16 -1.2309205779593682 0.31753444399475972
v -1.5876260812175794e-16 -0.86426338452466278 0.31753444399475977
v -1.2508569124744563e-16 -0.68093478780730998 4.4902555832416383e-17
v -1.5876260812175789e-16 -0.86426338452466245 -0.31753444399475966
v -2.2611644187038251e-16 -1.2309205779593682 -0.31753444399475972
v 1.0000251817013872 -1.0000251817013877 0
v 0.87039228777713329 -0.87039228777713373 0.31753444399475972
v 0.61112649992862544 -0.61112649992862578 0.31753444399475977
v 0.48149360600437163 -0.48149360600437185 4.4902555832416383e-17
v 0.61112649992862533 -0.61112649992862567 -0.31753444399475966
v 0.87039228777713329 -0.87039228777713373 -0.31753444399475972
f 1 7 8
f 1 8 2
f 2 8 9
f 2 9 3
f 3 9 10
f 3 10 4
f 4 10 11
f 4 11 5
f 5 11 12
f 5 12 6
f 6 12 7
f 6 7 1
f 7 13 14
f 7 14 8
f 8 14 15
f 8 15 9
f 9 15 16
f 9 16 10
f 10 16 17
f 10 17 11
f 11 17 18
f 11 18 12
f 12 18 13
f 12 13 7
f 13 19 20
f 13 20 14
f 14 20 21
f 14 21 15
f 15 21 22
f 15 22 16
f 16 22 23
f 16 23 17
f 17 23 24
f 17 24 18
f 18 24 19
f 18 19 13
f 19 25 26
f 19 26 20
f 20 26 27
f 20 27 21
f 21 27 28
f 21 28 22
f 22 28 29
f 22 29 23
f 23 29 30
f 23 30 24
f 24 30 25
f 24 25 19
f 25 31 32
f 25 32 26
f 26 32 33
f 26 33 27
f 27 33 34
f 27 34 28
f 28 34 35
f 28 35 29
f 29 35 36
f 29 36 30
f 30 36 31
f 30 31 25
f 31 37 38
f 31 38 32
f 32 38 39
f 32 39 33
f 33 39 40
f 33 40 34
f 34 40 41
f 34 41 35
f 35 41 42
f 35 42 36
f 36 42 37
f 36 37 31
f 37 43 44
f 37 44 38
f 38 44 45
f 38 45 39
f 39 45 46
f 39 46 40
f 40 46 47
f 40 47 41
f 41 47 48
f 41 48 42
f 42 48 43
f 42 43 37
f 43 1 2
f 43 2 44
f 44 2 3
f 44 3 45
f 45 3 4
f 45 4 46
f 46 4 5
f 46 5 47
f 47 5 6
f 47 6 48
f 48 6 1
f 48 1 43
)";

// Both cubes keep the faces of a closed cube; only their vertices moved.
const char* const CubeFaces = R"(f 1 3 2
f 1 4 3
f 5 6 7
f 5 7 8
f 1 2 6
f 1 6 5
f 2 3 7
f 2 7 6
f 3 4 8
f 3 8 7
f 4 1 5
f 4 5 8
)";

const char* const PinchedCubeVertices = R"(# The cube of corners (+-1,+-1,+-1) with vertex 2 (1,-1,-1) moved onto vertex 5 (-1,-1,1): the indices still close a
# consistently wound surface, but two distinct vertices share one position.
v -1 -1 -1
v -1 -1 1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
)";

const char* const FoldedCubeVertices = R"(# A cube whose vertex 5 sits on vertex 2 and whose vertex 8 is nudged: with threshold 0.242, 13 hulls, resolution 268, 7 nodes,
# 2 iterations, depth 3, seed 1259410581 the engine succeeded with a flat piece (zero volume, every vertex at x = 1).
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v 1 -1 -1
v 1 -1 1
v 1 1 1
v -1.0002296433859417 0.99981607042967036 0.99979517142629459
)";

ZM_CoACD_Settings Settings(double Threshold, uint32_t Hulls, uint32_t Resolution, uint32_t Nodes, uint32_t Iterations, uint32_t Depth, uint32_t Seed)
{
	return ZM_CoACD_Settings{Threshold, Hulls, Resolution, Nodes, Iterations, Depth, Seed};
}

// Success with solid pieces or failure with a message; anything else is a fault.
::testing::AssertionResult IsSoundOutcome(int Code, const ZM_CoACD_Result& Result)
{
	if (Code == ZM_COACD_FAILURE)
	{
		return Result.Message[0] != '\0' ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "failure without a message";
	}
	if (Code != ZM_COACD_SUCCESS)
	{
		return ::testing::AssertionFailure() << "result code " << Code << ": " << Result.Message;
	}
	if (Result.NumPieces == 0)
	{
		return ::testing::AssertionFailure() << "success without pieces";
	}
	for (uint64_t P = 0; P < Result.NumPieces; ++P)
	{
		const ZM_CoACD_Piece& Piece = Result.Pieces[P];
		std::vector<coacd::vec3d> Points;
		for (uint64_t V = 0; V < Piece.NumVertices; ++V)
		{
			Points.push_back({Piece.Vertices[3 * V], Piece.Vertices[3 * V + 1], Piece.Vertices[3 * V + 2]});
		}
		std::vector<coacd::vec3i> Triangles;
		for (uint64_t T = 0; T < Piece.NumTriangles; ++T)
		{
			Triangles.push_back({Piece.Indices[3 * T], Piece.Indices[3 * T + 1], Piece.Indices[3 * T + 2]});
		}
		double Extent = 0.0;
		for (const coacd::vec3d& Q : Points)
		{
			for (int A = 0; A < 3; ++A)
			{
				Extent = std::max(Extent, std::fabs(Q[A] - Points[0][A]));
			}
		}
		const double Volume = zm_coacd_test::SignedVolume(Points, Triangles);
		if (!(std::fabs(Volume) > 1e-12 * Extent * Extent * Extent))
		{
			return ::testing::AssertionFailure() << "piece " << P << " encloses no volume (" << Volume << ")";
		}
	}
	return ::testing::AssertionSuccess();
}

struct FFaultCase
{
	const char* Name;
	std::string Obj;
	ZM_CoACD_Settings Settings;
	bool bOneThread;
	bool bEightThreads;
};

TEST(FaultMeshes, EveryRunEndsWithASoundResultCode)
{
	// The pinched cube's seeds are ones that crashed (2) or never finished (20).
	const FFaultCase Cases[] = {
	    {"pinched torus, default settings", PinchedTorus, Settings(0.05, 32, 2000, 20, 60, 3, 42), true, true},
	    {"pinched cube, seed 2", std::string(PinchedCubeVertices) + CubeFaces, Settings(0.232, 13, 88, 4, 3, 3, 2), false, true},
	    {"pinched cube, seed 20", std::string(PinchedCubeVertices) + CubeFaces, Settings(0.232, 13, 88, 4, 3, 3, 20), true, false},
	    {"folded cube", std::string(FoldedCubeVertices) + CubeFaces, Settings(0.242, 13, 268, 7, 2, 3, 1259410581u), true, true},
	};
	FFanOutHostConfig Config;
	Config.Helpers = 7;
	FFanOutTestHost Host(Config);
	const ZM_CoACD_ParallelOptions Parallel = Host.Options(8);
	for (const FFaultCase& Case : Cases)
	{
		const zm_coacd_test::FObjMesh Mesh = zm_coacd_test::ParseObj(Case.Obj);
		const ZM_CoACD_Mesh Record{Mesh.Vertices.data(), Mesh.Vertices.size() / 3, Mesh.Indices.data(), Mesh.Indices.size() / 3};
		ZM_CoACD_Result One{};
		ZM_CoACD_Result Eight{};
		int CodeOne = -1;
		int CodeEight = -1;
		if (Case.bOneThread)
		{
			CodeOne = ZM_CoACD_RunV2(&Record, &Case.Settings, nullptr, &One);
			EXPECT_TRUE(IsSoundOutcome(CodeOne, One)) << Case.Name;
		}
		if (Case.bEightThreads)
		{
			CodeEight = ZM_CoACD_RunV3(&Record, &Case.Settings, nullptr, &Parallel, &Eight);
			EXPECT_TRUE(IsSoundOutcome(CodeEight, Eight)) << Case.Name;
		}
		if (Case.bOneThread && Case.bEightThreads)
		{
			EXPECT_EQ(CodeOne, CodeEight) << Case.Name;
			EXPECT_EQ(zm_coacd_test::HashPieces(One), zm_coacd_test::HashPieces(Eight)) << Case.Name;
		}
		ZM_CoACD_Free(&One);
		ZM_CoACD_Free(&Eight);
	}
}

}
