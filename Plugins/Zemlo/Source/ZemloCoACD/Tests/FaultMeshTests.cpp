// Meshes that once crashed the C entry, sent it into an endless loop or made
// it return a flat piece (closed surfaces in which two distinct vertices
// share a position). Every run must end with a result code: success with
// pieces that each enclose volume, or failure with a message; and, where a
// case runs at both, the same result at 1 and at 8 threads.

#include "ZMCoACDBridge.h"

#include "FanOutTestHost.h"
#include "ZMCoACDFaultMeshes.h"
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
using zm_coacd_test::CubeFaces;
using zm_coacd_test::FoldedCubeVertices;
using zm_coacd_test::PinchedCubeVertices;
using zm_coacd_test::PinchedTorus;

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
