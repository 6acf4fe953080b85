// Plane clipping and cut capping: closed halves whose volumes add up to the
// whole, caps whose area is the section's, cuts through vertices, along
// edges and faces, caps with holes, and the cap's failure and poll paths.

#include "clip.h"
#include "point_index.h"
#include "ZMCoACDTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

using coacd::vec3d;
using coacd::vec3i;
using zm_coacd_test::FTestMesh;
using zm_coacd_test::MakeTorus;

constexpr double Pi = 3.14159265358979323846;

// Two prisms (z from -1 to 1) touching along a face: a 2 x 2 block and a
// triangle below it whose top side lies on the block's side y = 0, between
// the block's own cut points there.
FTestMesh MakeTouchingPrisms()
{
	FTestMesh Block = zm_coacd_test::MakeBox({0.0, 0.0, -1.0}, {2.0, 2.0, 1.0});
	const FTestMesh Wedge = zm_coacd_test::MakePrism({{0.25, 0.0}, {0.5, -1.0}, {0.75, 0.0}}, {{0, 1, 2}}, -1.0, 1.0);
	const int32_t Offset = static_cast<int32_t>(Block.Points.size());
	for (const vec3d& P : Wedge.Points)
	{
		Block.Points.push_back(P);
	}
	for (const vec3i& T : Wedge.Triangles)
	{
		Block.Triangles.push_back({T[0] + Offset, T[1] + Offset, T[2] + Offset});
	}
	return Block;
}

coacd::Plane MakePlane(vec3d N, const double Offset)
{
	const double L = std::sqrt(coacd::Dot(N, N));
	N = coacd::Scale(N, 1.0 / L);
	// The plane through Offset * N.
	return coacd::Plane(N[0], N[1], N[2], -Offset);
}

// Merges exactly equal points: the halves are not welded, but their cap
// points coincide exactly with the cut points the pieces use.
FTestMesh Weld(const coacd::Model& M)
{
	FTestMesh Out;
	std::map<vec3d, int32_t> Seen;
	std::vector<int32_t> Map;
	for (const vec3d& P : M.points)
	{
		const auto Found = Seen.find(P);
		if (Found != Seen.end())
		{
			Map.push_back(Found->second);
			continue;
		}
		const int32_t Id = static_cast<int32_t>(Out.Points.size());
		Seen[P] = Id;
		Out.Points.push_back(P);
		Map.push_back(Id);
	}
	for (const vec3i& T : M.triangles)
	{
		Out.Triangles.push_back({Map[T[0]], Map[T[1]], Map[T[2]]});
	}
	return Out;
}

// Area of the section z = Z by Green's theorem over the segments where the
// triangles cross the plane, each directed by its triangle's outward normal.
// Only for planes that pass through no vertex.
double SectionAreaZ(const FTestMesh& M, const double Z)
{
	double Sum = 0.0;
	for (const vec3i& T : M.Triangles)
	{
		const vec3d P[3] = {M.Points[T[0]], M.Points[T[1]], M.Points[T[2]]};
		std::vector<vec3d> Hits;
		for (int k = 0; k < 3; ++k)
		{
			const vec3d& A = P[k];
			const vec3d& B = P[(k + 1) % 3];
			if ((A[2] - Z) * (B[2] - Z) < 0.0)
			{
				const double S = (Z - A[2]) / (B[2] - A[2]);
				Hits.push_back({A[0] + S * (B[0] - A[0]), A[1] + S * (B[1] - A[1]), Z});
			}
		}
		if (Hits.size() != 2)
		{
			continue;
		}
		const vec3d N = coacd::Cross(coacd::Sub(P[1], P[0]), coacd::Sub(P[2], P[0]));
		const vec3d Tangent = coacd::Cross({0.0, 0.0, 1.0}, N);
		vec3d A = Hits[0];
		vec3d B = Hits[1];
		if (coacd::Dot(coacd::Sub(B, A), Tangent) < 0.0)
		{
			std::swap(A, B);
		}
		Sum += 0.5 * (A[0] * B[1] - B[0] * A[1]);
	}
	return Sum;
}

struct FClipOutcome
{
	bool bOk = false;
	coacd::Model Pos;
	coacd::Model Neg;
	coacd::Plane Plane;
	double CutArea = 123.0;
};

FClipOutcome RunClip(const FTestMesh& Mesh, const coacd::Plane& Plane)
{
	FClipOutcome Out;
	Out.Plane = Plane;
	const coacd::Model M = Mesh.ToModel();
	Out.bOk = coacd::Clip(M, Out.Pos, Out.Neg, Out.Plane, Out.CutArea, false);
	return Out;
}

void ExpectSound(const FTestMesh& Mesh, const coacd::Plane& Plane, const FClipOutcome& R, const double ExpectedArea, const bool bClosed = true)
{
	ASSERT_TRUE(R.bOk);
	const double Whole = zm_coacd_test::SignedVolume(Mesh.Points, Mesh.Triangles);
	const double VPos = zm_coacd_test::SignedVolume(R.Pos.points, R.Pos.triangles);
	const double VNeg = zm_coacd_test::SignedVolume(R.Neg.points, R.Neg.triangles);
	EXPECT_NEAR(VPos + VNeg, Whole, 1e-9 * std::fabs(Whole));
	EXPECT_GT(VPos, 0.0);
	EXPECT_GT(VNeg, 0.0);
	EXPECT_NEAR(R.CutArea, ExpectedArea, 1e-9 * std::max(1.0, ExpectedArea));
	if (bClosed)
	{
		const FTestMesh P = Weld(R.Pos);
		const FTestMesh N = Weld(R.Neg);
		EXPECT_TRUE(zm_coacd_test::IsClosedMesh(P.Points, P.Triangles));
		EXPECT_TRUE(zm_coacd_test::IsClosedMesh(N.Points, N.Triangles));
	}
	for (const vec3d& Q : R.Pos.points)
	{
		EXPECT_GE(Plane.Value(Q), -1e-6);
	}
	for (const vec3d& Q : R.Neg.points)
	{
		EXPECT_LE(Plane.Value(Q), 1e-6);
	}
}

}

TEST(ClipTest, HalvesAreClosedAndAddUpAcrossShapes)
{
	// The tube's rings lie exactly in the plane z = 0 on both sides.
	const FTestMesh Torus = MakeTorus(24, 12, 1.0, 0.4, true);
	struct FCase
	{
		std::string Name;
		FTestMesh Mesh;
		coacd::Plane Plane;
		double Area;
	};
	const std::vector<FCase> Cases = {
		{"cube at x = 0.5", zm_coacd_test::MakeUnitCube(), coacd::Plane(1, 0, 0, -0.5), 1.0},
		// A regular hexagon of side sqrt(1/2).
		{"cube oblique", zm_coacd_test::MakeUnitCube(), MakePlane({1, 1, 1}, 1.5 / std::sqrt(3.0)), 1.5 * std::sqrt(3.0) * 0.5},
		{"L across both arms", zm_coacd_test::MakeLShape(), coacd::Plane(0, 0, 1, -0.5), 3.0},
		{"L through one arm", zm_coacd_test::MakeLShape(), coacd::Plane(1, 0, 0, -0.5), 2.0},
		// A ring: the inner loop runs the other way and stays open.
		{"square tube", zm_coacd_test::MakeSquareTube(), coacd::Plane(0, 0, 1, -0.5), 3.0},
		{"torus off the vertices", Torus, coacd::Plane(0, 0, 1, -0.13), SectionAreaZ(Torus, 0.13)},
		{"torus across the middle", Torus, coacd::Plane(0, 0, -1, 0.0), 0.0},
	};
	for (const FCase& C : Cases)
	{
		SCOPED_TRACE(C.Name);
		const FClipOutcome R = RunClip(C.Mesh, C.Plane);
		double Area = C.Area;
		if (C.Name == "torus across the middle")
		{
			// The section through the tube's inner and outer vertex rings: two
			// regular 24-gons.
			const double Ro = 1.4, Ri = 0.6;
			Area = 12.0 * std::sin(2.0 * Pi / 24.0) * (Ro * Ro - Ri * Ri);
		}
		ExpectSound(C.Mesh, C.Plane, R, Area);
		EXPECT_TRUE(R.Plane.has_points);
	}
}

TEST(ClipTest, CubeCutSharesCutPointsAndGivesBothHalvesTheSameCap)
{
	const FTestMesh Cube = zm_coacd_test::MakeUnitCube();
	const FClipOutcome R = RunClip(Cube, coacd::Plane(1, 0, 0, -0.5));
	ASSERT_TRUE(R.bOk);
	// Four mesh vertices a side plus one cut point per crossed edge: four
	// cube edges and four face diagonals, each shared by two triangles.
	ASSERT_EQ(R.Pos.points.size(), 12u);
	ASSERT_EQ(R.Neg.points.size(), 12u);
	for (size_t i = 4; i < 12; ++i)
	{
		EXPECT_EQ(R.Pos.points[i], R.Neg.points[i]);
		EXPECT_NEAR(R.Pos.points[i][0], 0.5, 1e-15);
	}
	EXPECT_EQ(R.Pos.box[0], 0.5);
	EXPECT_EQ(R.Pos.box[1], 1.0);
	EXPECT_EQ(R.Neg.box[0], 0.0);
	EXPECT_EQ(R.Neg.box[1], 0.5);
}

TEST(ClipTest, CutsThroughVerticesAndAlongEdges)
{
	struct FCase
	{
		std::string Name;
		FTestMesh Mesh;
		coacd::Plane Plane;
		double Area;
	};
	const std::vector<FCase> Cases = {
		// The plane holds two vertical cube edges and two face diagonals.
		{"cube diagonal", zm_coacd_test::MakeUnitCube(), MakePlane({1, -1, 0}, 0.0), std::sqrt(2.0)},
		// Through the L's outer corner and its inner corner edge.
		{"L diagonal", zm_coacd_test::MakeLShape(), MakePlane({1, -1, 0}, 0.0), std::sqrt(2.0)},
		// Through two opposite vertices and the middle of the cube.
		{"cube through two corners", zm_coacd_test::MakeUnitCube(), MakePlane({1, 1, 0}, 1.0 / std::sqrt(2.0)), std::sqrt(2.0)},
	};
	for (const FCase& C : Cases)
	{
		SCOPED_TRACE(C.Name);
		ExpectSound(C.Mesh, C.Plane, RunClip(C.Mesh, C.Plane), C.Area);
	}
}

TEST(ClipTest, FaceInThePlaneAndPlanesMissingTheMesh)
{
	const FTestMesh Cube = zm_coacd_test::MakeUnitCube();
	{
		// The face x = 0 faces -x: it stays with the positive half, every cut
		// point is an in-plane point, and no cap triangle is accepted.
		const FClipOutcome R = RunClip(Cube, coacd::Plane(1, 0, 0, 0));
		ASSERT_TRUE(R.bOk);
		EXPECT_EQ(R.Pos.triangles.size(), 12u);
		EXPECT_EQ(R.Pos.points.size(), 12u);
		EXPECT_EQ(R.Neg.points.size(), 4u);
		EXPECT_TRUE(R.Neg.triangles.empty());
		EXPECT_EQ(R.CutArea, 0.0);
	}
	{
		const FClipOutcome R = RunClip(Cube, coacd::Plane(1, 0, 0, 1));
		ASSERT_TRUE(R.bOk);
		EXPECT_EQ(R.Pos.triangles.size(), 12u);
		EXPECT_EQ(R.Pos.points.size(), 8u);
		EXPECT_TRUE(R.Neg.points.empty());
		EXPECT_TRUE(R.Neg.triangles.empty());
		EXPECT_EQ(R.CutArea, -10.0);
		for (int k = 0; k < 3; ++k)
		{
			EXPECT_EQ(R.Neg.box[2 * k], DBL_MAX);
			EXPECT_EQ(R.Neg.box[2 * k + 1], -DBL_MAX);
		}
		EXPECT_FALSE(R.Plane.has_points);
	}
	{
		// Only one tetrahedron edge touches the plane: two cut points, no cap.
		const FClipOutcome R = RunClip(zm_coacd_test::MakeTetrahedron(), MakePlane({1, 1, 0}, 0.0));
		ASSERT_TRUE(R.bOk);
		EXPECT_EQ(R.CutArea, -10.0);
		EXPECT_EQ(R.Neg.points.size(), 2u);
		EXPECT_TRUE(R.Neg.triangles.empty());
		EXPECT_EQ(R.Pos.triangles.size(), 4u);
		EXPECT_EQ(R.Pos.points.size(), 6u);
	}
}

// A step whose lower level's top face lies in the cut plane next to the
// section: the cap over the section shares two corners with that face, and
// the face's other corners belong to its own half only. Both halves must be
// closed boxes, and neither may keep points of the other's face (its hull
// would reach into the other half).
TEST(ClipTest, CutAlongAFaceOfAStepClosesBothHalvesWithoutStrayPoints)
{
	// [0,2] x [-1,0] with [0,1] x [0,1] on it; the face y = 0 over x in [1,2]
	// faces +y and belongs to the lower level.
	const FTestMesh Step = zm_coacd_test::Translated(zm_coacd_test::MakeLShape(), {0.0, -1.0, 0.0});
	// [0,1] x [-1,0] under [0,2] x [0,1]; the face y = 0 over x in [1,2] faces
	// -y and belongs to the upper level.
	const FTestMesh Overhang = zm_coacd_test::MakePrism({{0.0, -1.0}, {1.0, -1.0}, {1.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}, {0.0, 1.0}}, {{0, 1, 2}, {0, 2, 5}, {2, 3, 4}, {2, 4, 5}}, 0.0, 1.0);
	typedef std::array<double, 6> FBox;
	struct FCase
	{
		std::string Name;
		const FTestMesh* Mesh;
		coacd::Plane Plane;
		FBox PosBox;
		FBox NegBox;
	};
	const FBox UnitCube = {0, 1, 0, 1, 0, 1};
	const FBox LowerArm = {0, 2, -1, 0, 0, 1};
	const FBox UpperArm = {0, 2, 0, 1, 0, 1};
	const FBox LowerCube = {0, 1, -1, 0, 0, 1};
	const std::vector<FCase> Cases = {
		{"step, face in the negative half", &Step, coacd::Plane(0, 1, 0, 0), UnitCube, LowerArm},
		{"step, face in the positive half", &Step, coacd::Plane(0, -1, 0, 0), LowerArm, UnitCube},
		{"overhang, face in the positive half", &Overhang, coacd::Plane(0, 1, 0, 0), UpperArm, LowerCube},
		{"overhang, face in the negative half", &Overhang, coacd::Plane(0, -1, 0, 0), LowerCube, UpperArm},
	};
	for (const FCase& C : Cases)
	{
		SCOPED_TRACE(C.Name);
		const FClipOutcome R = RunClip(*C.Mesh, C.Plane);
		// The cap is the unit square where the two levels overlap.
		ExpectSound(*C.Mesh, C.Plane, R, 1.0);
		for (const auto& Half : {std::make_pair(&R.Pos, C.PosBox), std::make_pair(&R.Neg, C.NegBox)})
		{
			const coacd::Model& M = *Half.first;
			const FBox& Box = Half.second;
			const double BoxVolume = (Box[1] - Box[0]) * (Box[3] - Box[2]) * (Box[5] - Box[4]);
			EXPECT_NEAR(zm_coacd_test::SignedVolume(M.points, M.triangles), BoxVolume, 1e-12);
			for (int k = 0; k < 6; ++k)
			{
				EXPECT_EQ(M.box[k], Box[k]) << "box entry " << k;
			}
			coacd::Model Copy = M;
			coacd::Model Hull;
			Copy.ComputeVCH(Hull);
			EXPECT_NEAR(coacd::MeshVolume(Hull), BoxVolume, 1e-6);
		}
	}
}

// Seeds that touch a corner of an in-plane triangle are refused only while
// the fill may still reach their region; a region lying on an in-plane
// triangle is never capped.
TEST(ClipTest, CapSeedsAtInPlaneCornersAreRefusedOnlyOnInPlaneFaces)
{
	const std::vector<vec3d> Square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	const std::vector<std::pair<int, int>> Edges = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
	struct FCase
	{
		std::string Name;
		std::vector<vec3d> InPlane;
		size_t NumCapTriangles;
	};
	const std::vector<FCase> Cases = {
		{"no in-plane triangle", {}, 2},
		// Every corner of the square is an in-plane corner, but the in-plane
		// triangles lie outside it.
		{"in-plane triangles beside it", {{0, 0, 0}, {0.5, -1, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 2, 0}, {0, 1, 0}}, 2},
		// The square itself lies in the plane, as a mesh face.
		{"square on an in-plane face", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0},
	};
	for (const FCase& C : Cases)
	{
		SCOPED_TRACE(C.Name);
		std::vector<vec3d> Border = Square;
		coacd::Plane Plane(0, 0, 1, 0);
		std::vector<vec3i> Triangles;
		ASSERT_EQ(coacd::Triangulation(Border, Edges, Triangles, Plane), 0);
		std::map<int, int> CapMap;
		std::vector<vec3d> CapPoints;
		std::vector<vec3i> CapTriangles;
		coacd::RemoveOutlierTriangles(Border, C.InPlane, Edges, Triangles, 4, CapMap, CapPoints, CapTriangles);
		EXPECT_EQ(CapPoints, Square);
		EXPECT_EQ(CapTriangles.size(), C.NumCapTriangles);
		double Area = 0.0;
		for (const vec3i& T : CapTriangles)
		{
			Area += coacd::Area(CapPoints[T[0] - 1], CapPoints[T[1] - 1], CapPoints[T[2] - 1]);
		}
		EXPECT_NEAR(Area, C.NumCapTriangles == 0 ? 0.0 : 1.0, 1e-15);
	}
}

// A border edge split by the triangulation at vertices lying on it must
// still bound the cap through its pieces: the block's side is split where the
// wedge touches it, and without its pieces the fill is cut off wrongly there.
TEST(ClipTest, CapStaysInsideWhenTheTriangulationSplitsACutEdge)
{
	const FTestMesh Mesh = MakeTouchingPrisms();
	const coacd::Plane Plane(0, 0, 1, 0);
	const FClipOutcome R = RunClip(Mesh, Plane);
	// The block's square and the wedge's triangle.
	ExpectSound(Mesh, Plane, R, 4.0 + 0.25, false);
}

// A cut made only for its cost leaves the cap out where the cut edges close
// into loops and nothing lies in the plane: its halves then have Clip's
// points and boxes and no triangles, and volumes that are Clip's halves' up
// to rounding. Anywhere else it is Clip.
TEST(ClipTest, CutForCostHasClipsPointsAndVolumes)
{
	struct FCase
	{
		std::string Name;
		FTestMesh Mesh;
		std::vector<coacd::Plane> Planes;
		// Whether some plane must be cut by Clip itself (a face in the plane).
		bool bSomeCapped;
	};
	std::vector<coacd::Plane> Spread;
	for (const vec3d& N : {vec3d{1, 0, 0}, vec3d{0, 1, 0}, vec3d{0, 0, 1}, vec3d{1, 1, 1}, vec3d{1, -2, 0.5}})
	{
		for (const double Offset : {-0.3, 0.05, 0.41})
		{
			Spread.push_back(MakePlane(N, Offset));
		}
	}
	std::vector<coacd::Plane> UnitCubePlanes = Spread;
	for (coacd::Plane& P : UnitCubePlanes)
	{
		P.d -= 0.5 * (P.a + P.b + P.c);
	}
	// The unit cube's face x = 0 lies in the first.
	UnitCubePlanes.push_back(coacd::Plane(1, 0, 0, 0));
	const std::vector<FCase> Cases = {
		{"unit cube", zm_coacd_test::MakeUnitCube(), UnitCubePlanes, true},
		{"torus", MakeTorus(24, 12, 1.0, 0.4, true), Spread, false},
		{"icosphere", zm_coacd_test::MakeIcosphere(2), Spread, false},
		{"square tube", zm_coacd_test::MakeSquareTube(), Spread, false},
		{"L shape", zm_coacd_test::MakeLShape(), Spread, false},
		// The wedge's cut edge lies on the block's, which the triangulation splits.
		{"touching prisms", MakeTouchingPrisms(), {coacd::Plane(0, 0, 1, 0), coacd::Plane(0, 0, 1, -0.3)}, false},
	};
	for (const FCase& C : Cases)
	{
		const coacd::Model M = C.Mesh.ToModel();
		int Uncapped = 0;
		int Capped = 0;
		for (size_t k = 0; k < C.Planes.size(); ++k)
		{
			SCOPED_TRACE(C.Name + ", plane " + std::to_string(k));
			const FClipOutcome Full = RunClip(C.Mesh, C.Planes[k]);
			ASSERT_TRUE(Full.bOk);
			coacd::Model Pos;
			coacd::Model Neg;
			coacd::Plane Plane = C.Planes[k];
			double Area = 123.0;
			coacd::FCutVolumes Volumes;
			Volumes.bCapped = false;
			ASSERT_TRUE(coacd::ClipForCost(M, Pos, Neg, Plane, Area, Volumes));
			if (Volumes.bCapped)
			{
				++Capped;
				EXPECT_EQ(Volumes.positive, coacd::MeshVolume(Pos));
				EXPECT_EQ(Volumes.negative, coacd::MeshVolume(Neg));
				EXPECT_EQ(Area, Full.CutArea);
				EXPECT_EQ(Pos.points, Full.Pos.points);
				EXPECT_EQ(Pos.triangles, Full.Pos.triangles);
				EXPECT_EQ(Neg.points, Full.Neg.points);
				EXPECT_EQ(Neg.triangles, Full.Neg.triangles);
				continue;
			}
			++Uncapped;
			EXPECT_EQ(Area, 0.0);
			// Points the triangulation adds come after the others.
			for (const auto& [Half, Whole] : {std::make_pair(&Pos, &Full.Pos), std::make_pair(&Neg, &Full.Neg)})
			{
				ASSERT_LE(Half->points.size(), Whole->points.size());
				EXPECT_TRUE(std::equal(Half->points.begin(), Half->points.end(), Whole->points.begin()));
				EXPECT_TRUE(Half->triangles.empty());
				for (int b = 0; b < 6; ++b)
				{
					EXPECT_EQ(Half->box[b], Whole->box[b]);
				}
			}
			const double Whole = zm_coacd_test::SignedVolume(C.Mesh.Points, C.Mesh.Triangles);
			const double VPos = zm_coacd_test::SignedVolume(Full.Pos.points, Full.Pos.triangles);
			const double VNeg = zm_coacd_test::SignedVolume(Full.Neg.points, Full.Neg.triangles);
			EXPECT_NEAR(Volumes.positive, VPos, 1e-12 * std::fabs(Whole));
			EXPECT_NEAR(Volumes.negative, VNeg, 1e-12 * std::fabs(Whole));
		}
		EXPECT_GT(Uncapped, 0) << C.Name;
		if (C.bSomeCapped)
		{
			EXPECT_GT(Capped, 0) << C.Name;
		}
	}
}

TEST(ClipTest, CapOfASquareFollowsItsWinding)
{
	const std::vector<vec3d> Square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	for (const bool bCounterClockwise : {true, false})
	{
		SCOPED_TRACE(bCounterClockwise);
		std::vector<vec3d> Border = Square;
		std::vector<std::pair<int, int>> Edges = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
		if (!bCounterClockwise)
		{
			for (auto& E : Edges)
			{
				std::swap(E.first, E.second);
			}
		}
		coacd::Plane Plane(0, 0, 1, 0);
		std::vector<vec3i> Triangles;
		ASSERT_EQ(coacd::Triangulation(Border, Edges, Triangles, Plane), 0);
		EXPECT_TRUE(Plane.has_points);
		EXPECT_EQ(Triangles.size(), 2u);
		std::map<int, int> CapMap;
		std::vector<vec3d> CapPoints;
		std::vector<vec3i> CapTriangles;
		coacd::RemoveOutlierTriangles(Border, {}, Edges, Triangles, 4, CapMap, CapPoints, CapTriangles);
		EXPECT_EQ(CapPoints, Square);
		EXPECT_EQ(CapMap, (std::map<int, int>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
		EXPECT_EQ(CapTriangles.size(), bCounterClockwise ? 2u : 0u);
	}
}

// Two triangles that meet only at point 3. A seed starting there must find
// its triangle in either fan, whichever fan the other triangle lies in.
TEST(ClipTest, CapSeedAtAPointWhereTwoFansMeet)
{
	const std::vector<vec3d> Points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
	const vec3i Lower = {1, 2, 3};
	const vec3i Upper = {3, 4, 5};
	struct FCase
	{
		std::string Name;
		std::vector<vec3i> Triangles;
		std::pair<int, int> Seed;
		vec3i Expected;
	};
	const std::vector<FCase> Cases = {
		{"seed in the first fan", {Lower, Upper}, {3, 2}, Lower},
		{"seed in the second fan", {Upper, Lower}, {3, 5}, Upper},
	};
	for (const FCase& C : Cases)
	{
		SCOPED_TRACE(C.Name);
		std::map<int, int> CapMap;
		std::vector<vec3d> CapPoints;
		std::vector<vec3i> CapTriangles;
		coacd::RemoveOutlierTriangles(Points, {}, {C.Seed}, C.Triangles, 5, CapMap, CapPoints, CapTriangles);
		EXPECT_EQ(CapTriangles, std::vector<vec3i>{C.Expected});
		EXPECT_EQ(CapPoints, Points);
	}
}

// The cut keeps working memory on its thread between calls: a cut gives the
// same halves after larger ones, one of them too large for the memory to be
// kept and one small enough.
TEST(ClipTest, ACutIsTheSameAfterLargerCuts)
{
	struct FCase
	{
		std::string Name;
		FTestMesh Mesh;
		coacd::Plane Plane;
	};
	const std::vector<FCase> Cases = {
		// The tube's rings lie in the plane: cut points at vertices and along edges.
		{"torus", MakeTorus(24, 12, 1.0, 0.4, true), coacd::Plane(0, 0, -1, 0)},
		// A face in the plane beside the section: in-plane corners the lower
		// level leaves out.
		{"step", zm_coacd_test::Translated(zm_coacd_test::MakeLShape(), {0.0, -1.0, 0.0}), coacd::Plane(0, 1, 0, 0)},
	};
	for (const FCase& C : Cases)
	{
		SCOPED_TRACE(C.Name);
		const FClipOutcome Before = RunClip(C.Mesh, C.Plane);
		ASSERT_TRUE(Before.bOk);
		for (const int Major : {400, 100})
		{
			SCOPED_TRACE(Major);
			const FClipOutcome Large = RunClip(MakeTorus(Major, Major / 2, 1.0, 0.4), coacd::Plane(0.1, 0.2, 0.97467943448089633, -0.05));
			ASSERT_TRUE(Large.bOk);
			const FClipOutcome After = RunClip(C.Mesh, C.Plane);
			ASSERT_TRUE(After.bOk);
			for (const auto& Halves : {std::make_pair(&Before.Pos, &After.Pos), std::make_pair(&Before.Neg, &After.Neg)})
			{
				EXPECT_EQ(Halves.first->points, Halves.second->points);
				EXPECT_EQ(Halves.first->triangles, Halves.second->triangles);
				EXPECT_TRUE(std::equal(Halves.first->box, Halves.first->box + 6, Halves.second->box));
			}
			EXPECT_EQ(Before.CutArea, After.CutArea);
			EXPECT_EQ(Before.Plane.point0, After.Plane.point0);
			EXPECT_EQ(Before.Plane.point2, After.Plane.point2);
		}
	}
}

TEST(ClipTest, TriangulationResultCodes)
{
	{
		// Collinear points: no frame, nothing written.
		std::vector<vec3d> Border = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
		coacd::Plane Plane(0, 1, 0, 0);
		std::vector<vec3i> Triangles;
		EXPECT_EQ(coacd::Triangulation(Border, {{1, 2}, {2, 3}}, Triangles, Plane), 1);
		EXPECT_FALSE(Plane.has_points);
		std::vector<vec3d> Close = {{0, 0, 0}, {0.005, 0, 0}, {0, 0.005, 0}};
		EXPECT_EQ(coacd::Triangulation(Close, {}, Triangles, Plane), 1);
		EXPECT_TRUE(Triangles.empty());
	}
	{
		// A repeated point is a triangulation error: code 2, outputs untouched,
		// the plane still records the frame's points.
		std::vector<vec3d> Border = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
		coacd::Plane Plane(0, 0, 1, 0);
		std::vector<vec3i> Triangles;
		EXPECT_EQ(coacd::Triangulation(Border, {{1, 2}, {2, 3}, {3, 1}}, Triangles, Plane), 2);
		EXPECT_EQ(Border.size(), 4u);
		EXPECT_TRUE(Triangles.empty());
		EXPECT_TRUE(Plane.has_points);
	}
	{
		// Crossing border edges: the crossing is mapped back into the plane
		// after the given points.
		std::vector<vec3d> Border = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
		coacd::Plane Plane(0, 0, 1, 0);
		std::vector<vec3i> Triangles;
		std::vector<std::pair<int, int>> Pieces;
		EXPECT_EQ(coacd::Triangulation(Border, {{1, 3}, {2, 4}}, Triangles, Plane, &Pieces), 0);
		ASSERT_EQ(Border.size(), 5u);
		EXPECT_NEAR(Border[4][0], 1.0, 1e-12);
		EXPECT_NEAR(Border[4][1], 1.0, 1e-12);
		EXPECT_NEAR(Border[4][2], 0.0, 1e-12);
		EXPECT_EQ(Triangles.size(), 4u);
		EXPECT_EQ(Pieces, (std::vector<std::pair<int, int>>{{1, 5}, {5, 3}, {2, 5}, {5, 4}}));
	}
}

TEST(ClipTest, SegmentCrossingAndSharedCutPoints)
{
	const coacd::Plane Plane(0, 0, 1, -0.5);
	vec3d X;
	EXPECT_TRUE(Plane.IntersectSegment({0, 0, 0}, {1, 1, 1}, X, 1e-6));
	EXPECT_NEAR(X[0], 0.5, 1e-15);
	EXPECT_NEAR(X[2], 0.5, 1e-15);
	EXPECT_FALSE(Plane.IntersectSegment({0, 0, 0}, {1, 1, 0.25}, X, 1e-6));
	EXPECT_FALSE(Plane.IntersectSegment({0, 0, 0}, {1, 0, 0}, X, 1e-6));

	std::map<int, int> VertexMap;
	std::map<std::pair<int, int>, int> EdgeMap;
	std::vector<vec3d> Border;
	int Next = 0;
	coacd::addPoint(VertexMap, Border, {0, 0, 0}, 7, Next);
	coacd::addPoint(VertexMap, Border, {5e-5, -5e-5, 9e-5}, 8, Next);
	coacd::addPoint(VertexMap, Border, {1e-4, 0, 0}, 9, Next);
	coacd::addEdgePoint(EdgeMap, Border, {1, 1, 1}, 3, 4, Next);
	coacd::addEdgePoint(EdgeMap, Border, {2, 2, 2}, 4, 3, Next);
	EXPECT_EQ(Next, 3);
	EXPECT_EQ(Border.size(), 3u);
	EXPECT_EQ(VertexMap, (std::map<int, int>{{7, 0}, {8, 0}, {9, 1}}));
	EXPECT_EQ(EdgeMap.at({3, 4}), 2);
	EXPECT_EQ(EdgeMap.at({4, 3}), 2);
}

TEST(ClipTest, CancellationPassesThroughAndPollsAreCounted)
{
	const FTestMesh Sphere = zm_coacd_test::MakeIcosphere(3);
	const coacd::Model M = Sphere.ToModel();
	{
		zm_coacd_test::FCountingHost Host(1);
		zm_coacd_test::FScopedTestJob Job(Host);
		coacd::Model Pos, Neg;
		coacd::Plane Plane(0, 0, 1, -0.1);
		double Area = 0.0;
		EXPECT_THROW(coacd::Clip(M, Pos, Neg, Plane, Area), zm_coacd::Cancelled);
		EXPECT_EQ(Host.NumAsks(), 1u);
	}
	{
		zm_coacd_test::FCountingHost Host;
		zm_coacd::Job* Before = zm_coacd::CurrentJob;
		zm_coacd_test::FScopedTestJob Job(Host);
		ASSERT_NE(zm_coacd::CurrentJob, Before);
		coacd::Model Pos, Neg;
		coacd::Plane Plane(0, 0, 1, -0.1);
		double Area = 0.0;
		ASSERT_TRUE(coacd::Clip(M, Pos, Neg, Plane, Area));
		// At least one poll per triangle of the pass and per point of the halves.
		EXPECT_GE(zm_coacd::CurrentJob->PollCount, M.triangles.size() + M.points.size());
		EXPECT_EQ(Host.NumAsks(), zm_coacd::CurrentJob->PollCount / 128);
	}
}

// The near-point index answers what a scan of the list in order answers:
// points drawn near cell borders (multiples of the tolerance), clustered
// so that many lie within the tolerance of each other, far out of the cell
// range, and not finite.
TEST(ClipTest, NearPointIndexFindsWhatTheScanFinds)
{
	struct FCase
	{
		double Tolerance;
		double Spread;
	};
	const FCase Cases[] = {{1e-4, 6e-4}, {static_cast<double>(1e-5f), 6e-5}, {1e-4, 6e-3}};
	for (const FCase& C : Cases)
	{
		zm_coacd_test::FTestRandom R(7);
		std::vector<vec3d> Points;
		coacd::FNearPointIndex Index(C.Tolerance, 4);
		const auto Draw = [&]()
		{
			vec3d P;
			for (double& V : P)
			{
				// A multiple of the tolerance with a jitter of up to 1.5 tolerances.
				V = static_cast<double>(R.Int(-6, 6)) * C.Spread / 6.0 + R.Uniform(-1.5, 1.5) * C.Tolerance;
			}
			switch (R.Below(40))
			{
			case 0: P[0] = 1e9; break;
			case 1: P[1] = NAN; break;
			case 2: P[2] = -5e3; break;
			default: break;
			}
			return P;
		};
		const auto Scan = [&](const vec3d& Q)
		{
			for (size_t k = 0; k < Points.size(); ++k)
			{
				if (std::fabs(Points[k][0] - Q[0]) < C.Tolerance && std::fabs(Points[k][1] - Q[1]) < C.Tolerance && std::fabs(Points[k][2] - Q[2]) < C.Tolerance)
				{
					return static_cast<int>(k);
				}
			}
			return -1;
		};
		int Hits = 0;
		for (int I = 0; I < 3000; ++I)
		{
			const vec3d Q = Draw();
			const int Expected = Scan(Q);
			ASSERT_EQ(Index.FindFirst(Points, Q), Expected) << "case " << C.Tolerance << " query " << I;
			Hits += Expected >= 0;
			// Like the cut: a point joins the list only when none is near it,
			// and every other query adds a duplicate anyway to test the order.
			if (Expected < 0 || I % 2 == 0)
			{
				Index.Add(Q, static_cast<int>(Points.size()));
				Points.push_back(Q);
			}
		}
		EXPECT_GT(Hits, 100);
	}
}
