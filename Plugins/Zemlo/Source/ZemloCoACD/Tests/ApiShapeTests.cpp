// The C entry on whole shapes: how many pieces come back, that they are
// convex hulls inside the input's box, how two components share the hull
// budget, and that the thread count never changes a result.

#include "DriverTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace zm_driver_test;
using zm_coacd_test::FCountingHost;

namespace
{

struct FBounds
{
	vec3d Min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
	vec3d Max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};

	void Add(const vec3d& P)
	{
		for (int A = 0; A < 3; ++A)
		{
			Min[A] = std::min(Min[A], P[A]);
			Max[A] = std::max(Max[A], P[A]);
		}
	}
};

FBounds BoundsOf(const std::vector<vec3d>& Points)
{
	FBounds B;
	for (const vec3d& P : Points)
	{
		B.Add(P);
	}
	return B;
}

// Every piece lies within the input's box (up to Tolerance) and the pieces
// together reach the box's every side. The exact hull runs in single
// precision on a grid of its own, so hull vertices sit up to about 1e-4 of
// the extent off the input's.
void ExpectPiecesSpanTheBox(const FRunOutcome& Out, const FTestMesh& Mesh, double Tolerance)
{
	const FBounds Input = BoundsOf(Mesh.Points);
	FBounds All;
	for (const std::vector<vec3d>& Piece : Out.PiecePoints)
	{
		for (const vec3d& P : Piece)
		{
			All.Add(P);
			for (int A = 0; A < 3; ++A)
			{
				EXPECT_GE(P[A], Input.Min[A] - Tolerance);
				EXPECT_LE(P[A], Input.Max[A] + Tolerance);
			}
		}
	}
	for (int A = 0; A < 3; ++A)
	{
		EXPECT_NEAR(All.Min[A], Input.Min[A], Tolerance);
		EXPECT_NEAR(All.Max[A], Input.Max[A], Tolerance);
	}
}

struct FShapeCase
{
	const char* Name;
	FTestMesh Mesh;
	uint64_t MinPieces;
	uint64_t MaxPieces;
};

}

TEST(ApiShapes, PieceCountsOfBasicShapes)
{
	const std::vector<FShapeCase> Cases = {
		{"cube", zm_coacd_test::MakeUnitCube(), 1, 1},
		{"icosphere", zm_coacd_test::MakeIcosphere(1), 1, 1},
		{"L prism", zm_coacd_test::MakeLShape(), 2, 4},
		{"U prism", MakeUShape(), 2, 4},
		{"torus", MakeTorus(), 5, 12},
	};
	for (const FShapeCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FRunOutcome Out = RunAndFree(FFlatMesh(Case.Mesh), FastSettings());
		ASSERT_EQ(Out.Code, 1) << Out.Message;
		EXPECT_EQ(Out.Message, "");
		EXPECT_GE(Out.NumPieces, Case.MinPieces);
		EXPECT_LE(Out.NumPieces, Case.MaxPieces);
		ExpectPiecesSpanTheBox(Out, Case.Mesh, 1e-3);
		EXPECT_TRUE(Out.Notices.empty());
	}
}

TEST(ApiShapes, ConvexInputComesBackAsItsOwnHull)
{
	const FTestMesh Cube = zm_coacd_test::MakeUnitCube({2.0, -1.0, 0.5});
	const ZM_CoACD_Settings Settings = FastSettings();
	FFlatMesh Flat(Cube);
	const ZM_CoACD_Mesh R = Flat.Record();
	ZM_CoACD_Result Result{};
	ASSERT_EQ(ZM_CoACD_RunV2(&R, &Settings, nullptr, &Result), 1) << Result.Message;
	ASSERT_EQ(Result.NumPieces, 1u);
	const ZM_CoACD_Piece& Piece = Result.Pieces[0];
	std::vector<vec3d> Points;
	for (uint64_t V = 0; V < Piece.NumVertices; ++V)
	{
		Points.push_back({Piece.Vertices[3 * V], Piece.Vertices[3 * V + 1], Piece.Vertices[3 * V + 2]});
	}
	std::vector<vec3i> Triangles;
	for (uint64_t T = 0; T < Piece.NumTriangles; ++T)
	{
		Triangles.push_back({Piece.Indices[3 * T], Piece.Indices[3 * T + 1], Piece.Indices[3 * T + 2]});
	}
	// The hull of the cube is the cube: its 8 corners, outward, volume 1.
	EXPECT_TRUE(zm_coacd_test::IsHullOf(Points, Triangles, Cube.Points, 1e-5));
	EXPECT_EQ(Points.size(), 8u);
	EXPECT_NEAR(zm_coacd_test::SignedVolume(Points, Triangles), 1.0, 1e-5);
	ZM_CoACD_Free(&Result);
}

TEST(ApiShapes, EveryPieceIsAClosedConvexHull)
{
	FFlatMesh Flat(MakeUShape());
	const ZM_CoACD_Mesh R = Flat.Record();
	const ZM_CoACD_Settings Settings = FastSettings();
	ZM_CoACD_Result Result{};
	ASSERT_EQ(ZM_CoACD_RunV2(&R, &Settings, nullptr, &Result), 1) << Result.Message;
	double Volume = 0.0;
	for (uint64_t P = 0; P < Result.NumPieces; ++P)
	{
		const ZM_CoACD_Piece& Piece = Result.Pieces[P];
		ASSERT_GE(Piece.NumVertices, 4u);
		ASSERT_GE(Piece.NumTriangles, 4u);
		std::vector<vec3d> Points;
		for (uint64_t V = 0; V < Piece.NumVertices; ++V)
		{
			Points.push_back({Piece.Vertices[3 * V], Piece.Vertices[3 * V + 1], Piece.Vertices[3 * V + 2]});
		}
		std::vector<vec3i> Triangles;
		for (uint64_t T = 0; T < Piece.NumTriangles; ++T)
		{
			Triangles.push_back({Piece.Indices[3 * T], Piece.Indices[3 * T + 1], Piece.Indices[3 * T + 2]});
		}
		EXPECT_TRUE(zm_coacd_test::IsHullOf(Points, Triangles, Points, 1e-6)) << "piece " << P;
		Volume += zm_coacd_test::SignedVolume(Points, Triangles);
	}
	// The U has volume 5; convex pieces of a good cut overlap little and miss little.
	EXPECT_GT(Volume, 4.9);
	EXPECT_LT(Volume, 5.5);
	ZM_CoACD_Free(&Result);
}

TEST(ApiShapes, ExtremeScalesGiveTheSameDecompositionScaled)
{
	const FRunOutcome Unit = RunAndFree(FFlatMesh(MakeUShape()), FastSettings());
	ASSERT_EQ(Unit.Code, 1) << Unit.Message;
	for (const double Scale : {1e-6, 1e6})
	{
		SCOPED_TRACE(Scale);
		const FTestMesh Mesh = Scaled(MakeUShape(), Scale);
		const FRunOutcome Out = RunAndFree(FFlatMesh(Mesh), FastSettings());
		ASSERT_EQ(Out.Code, 1) << Out.Message;
		EXPECT_EQ(Out.NumPieces, Unit.NumPieces);
		ExpectPiecesSpanTheBox(Out, Mesh, 1e-3 * Scale);
	}
}

TEST(ApiShapes, InsideOutMeshIsAcceptedAndGivesOutwardPieces)
{
	FFlatMesh Flat(Reversed(zm_coacd_test::MakeLShape()));
	const ZM_CoACD_Mesh R = Flat.Record();
	const ZM_CoACD_Settings Settings = FastSettings();
	ZM_CoACD_Result Result{};
	ASSERT_EQ(ZM_CoACD_RunV2(&R, &Settings, nullptr, &Result), 1) << Result.Message;
	EXPECT_GE(Result.NumPieces, 2u);
	for (uint64_t P = 0; P < Result.NumPieces; ++P)
	{
		const ZM_CoACD_Piece& Piece = Result.Pieces[P];
		std::vector<vec3d> Points;
		for (uint64_t V = 0; V < Piece.NumVertices; ++V)
		{
			Points.push_back({Piece.Vertices[3 * V], Piece.Vertices[3 * V + 1], Piece.Vertices[3 * V + 2]});
		}
		std::vector<vec3i> Triangles;
		for (uint64_t T = 0; T < Piece.NumTriangles; ++T)
		{
			Triangles.push_back({Piece.Indices[3 * T], Piece.Indices[3 * T + 1], Piece.Indices[3 * T + 2]});
		}
		EXPECT_GT(zm_coacd_test::SignedVolume(Points, Triangles), 0.0);
	}
	ZM_CoACD_Free(&Result);
}

TEST(ApiShapes, UnusedVerticesWidenTheExtentButJoinNoPiece)
{
	FFlatMesh Flat(zm_coacd_test::MakeUnitCube());
	// A stray vertex ten units away that no triangle uses.
	Flat.Vertices.insert(Flat.Vertices.end(), {10.0, 10.0, 10.0});
	const FRunOutcome Out = RunAndFree(Flat, FastSettings());
	ASSERT_EQ(Out.Code, 1) << Out.Message;
	ASSERT_EQ(Out.NumPieces, 1u);
	for (const vec3d& P : Out.PiecePoints[0])
	{
		EXPECT_LE(std::max({P[0], P[1], P[2]}), 1.0 + 1e-3);
	}
}

// Component 0 is a U (20 more triangles than the cube), component 1 a cube:
// the cube goes first, takes its one piece out of a budget of MaxHulls / 2,
// and what it leaves passes to the U; the U's pieces still come back first.
TEST(ApiShapes, ComponentsShareTheBudgetSmallestFirstAndReturnInOrder)
{
	FFlatMesh Flat(MakeUShape());
	Flat.Append(zm_coacd_test::MakeUnitCube({10.0, 0.0, 0.0}));
	const FRunOutcome Alone = RunAndFree(FFlatMesh(MakeUShape()), FastSettings());
	ASSERT_EQ(Alone.Code, 1);
	ASSERT_GE(Alone.NumPieces, 3u) << "the U needs three pieces for the budget to show";

	const uint32_t MaxHulls = static_cast<uint32_t>(Alone.NumPieces) + 1;
	FCountingHost Host;
	const FRunOutcome Out = RunAndFree(Flat, FastSettings(MaxHulls), &Host);
	ASSERT_EQ(Out.Code, 1) << Out.Message;
	// Processed in numbering order the U would have had only MaxHulls / 2.
	EXPECT_EQ(Out.NumPieces, Alone.NumPieces + 1);
	for (uint64_t P = 0; P + 1 < Out.NumPieces; ++P)
	{
		EXPECT_LT(BoundsOf(Out.PiecePoints[P]).Max[0], 3.0 + 1e-3) << "piece " << P << " should belong to the U";
	}
	EXPECT_GT(BoundsOf(Out.PiecePoints.back()).Min[0], 10.0 - 1e-3);
	// The U's merge may add a note of its own; the components' notice comes once, first.
	ASSERT_GE(Out.Notices.size(), 1u);
	EXPECT_EQ(Out.Notices[0], "Disconnected closed components are decomposed independently; intersections between separate shells remain part of the collision union.");
	EXPECT_EQ(std::count(Out.Notices.begin(), Out.Notices.end(), Out.Notices[0]), 1);

	// Each component reports inside its half of 0 to 0.9.
	std::vector<double> Manifold;
	for (const auto& R : Out.Reports)
	{
		if (R.Stage == "Validating manifold mesh")
		{
			Manifold.push_back(R.Fraction);
		}
	}
	ASSERT_EQ(Manifold.size(), 2u);
	EXPECT_DOUBLE_EQ(Manifold[0], 0.05 * 0.45);
	EXPECT_DOUBLE_EQ(Manifold[1], 0.45 + 0.05 * 0.45);
	EXPECT_EQ(Out.Reports.front().Stage, "Validating input");
	EXPECT_EQ(Out.Reports.back().Stage, "Complete");
	EXPECT_EQ(Out.Reports.back().Fraction, 1.0);

	// A budget of two leaves the U one piece: merged whatever it costs.
	const FRunOutcome Tight = RunAndFree(Flat, FastSettings(2));
	ASSERT_EQ(Tight.Code, 1) << Tight.Message;
	EXPECT_EQ(Tight.NumPieces, 2u);
}

TEST(ApiShapes, ProgressOfOneComponentRunsThroughEveryStageInOrder)
{
	FCountingHost Host;
	const FRunOutcome Out = RunAndFree(FFlatMesh(zm_coacd_test::MakeUnitCube()), FastSettings(), &Host);
	ASSERT_EQ(Out.Code, 1);
	std::vector<std::pair<std::string, double>> Seen;
	for (const auto& R : Out.Reports)
	{
		Seen.emplace_back(R.Stage, R.Fraction);
	}
	// A convex cube finishes in one iteration of the part loop.
	const std::vector<std::pair<std::string, double>> Expected = {
		{"Validating input", 0.0},
		{"Validating manifold mesh", 0.05 * 0.9},
		{"Decomposing mesh", 0.15 * 0.9},
		{"Decomposing mesh", 0.45 * 0.9},
		{"Merging convex pieces", 0.8 * 0.9},
		{"Preparing convex pieces", 0.95 * 0.9},
		{"Complete", 1.0},
	};
	ASSERT_EQ(Seen.size(), Expected.size());
	for (size_t I = 0; I < Seen.size(); ++I)
	{
		EXPECT_EQ(Seen[I].first, Expected[I].first);
		EXPECT_NEAR(Seen[I].second, Expected[I].second, 1e-12);
	}
}

TEST(ApiShapes, ThreadCountNeverChangesPiecesOrProgress)
{
	FFlatMesh TwoShapes(zm_coacd_test::MakeLShape());
	TwoShapes.Append(Translated(MakeUShape(), {6.0, 0.0, 0.0}));
	const std::vector<std::pair<const char*, FFlatMesh>> Meshes = {
		{"torus", FFlatMesh(MakeTorus(12, 6))},
		{"L and U", TwoShapes},
	};
	for (const auto& [Name, Mesh] : Meshes)
	{
		SCOPED_TRACE(Name);
		FCountingHost SerialHost;
		const FRunOutcome Serial = RunAndFree(Mesh, FastSettings(), &SerialHost);
		ASSERT_EQ(Serial.Code, 1) << Serial.Message;
		for (const int Threads : {2, 4, 8})
		{
			SCOPED_TRACE(Threads);
			FThreadHost Pool(Threads - 1);
			const ZM_CoACD_ParallelOptions Options = Pool.Options();
			FCountingHost Host;
			const FRunOutcome Parallel = RunAndFree(Mesh, FastSettings(), &Host, &Options);
			ASSERT_EQ(Parallel.Code, 1) << Parallel.Message;
			EXPECT_GT(Pool.Calls.load(), 0);
			EXPECT_EQ(Parallel.NumPieces, Serial.NumPieces);
			EXPECT_EQ(Parallel.Hash, Serial.Hash);
			ASSERT_EQ(Parallel.Reports.size(), Serial.Reports.size());
			for (size_t I = 0; I < Serial.Reports.size(); ++I)
			{
				EXPECT_EQ(Parallel.Reports[I].Stage, Serial.Reports[I].Stage);
				EXPECT_EQ(Parallel.Reports[I].Fraction, Serial.Reports[I].Fraction);
			}
			EXPECT_EQ(Parallel.Notices, Serial.Notices);
		}
	}
}
