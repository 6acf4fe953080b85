/*
 * Tests the clean-up of a triangle mesh through FZMMeshPreprocessor::Process, and the ZMMeshRepair
 * steps behind it directly. Process checks its input, welds close vertices, drops collapsed, small
 * and duplicate triangles and, if asked, repairs the topology by splitting vertices where separate
 * fans meet and capping boundary loops. Small fixtures with known answers cover each stage, its
 * limits and its error texts. The last part hashes complete results on larger pseudo-random
 * meshes, so a change in order, attributes or counters is noticed even where the small cases do
 * not look.
 */
#include "Geometry/ZMMeshPreprocessor.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
	using ZMTestMeshes::MakeBox;

	// The unit cube with a corner at the origin.
	FZMMeshData MakeUnitCube() { return MakeBox(FVector(0.0, 0.0, 0.0), FVector(1.0, 1.0, 1.0)); }

	// The unit cube without its +Z face: one square hole of four boundary edges.
	FZMMeshData MakeOpenBox()
	{
		FZMMeshData Mesh = MakeUnitCube();
		// Takes out triangles 2 and 3, which relies on the face order MakeBox uses. Ten triangles
		// are left, and a cap is therefore expected at index 10 and 11.
		Mesh.Triangles.RemoveAt(2, 2);
		return Mesh;
	}

	// The unit cube as a triangle soup: every triangle has its own three vertices.
	FZMMeshData MakeSoupCube()
	{
		const FZMMeshData Cube = MakeUnitCube();
		FZMMeshData Soup;
		for (const FIntVector& Tri : Cube.Triangles)
		{
			// Three new vertices per triangle give 12 * 3 = 36, with no index shared between
			// triangles.
			const int32 Base = Soup.Vertices.Num();
			Soup.Vertices.Add(Cube.Vertices[Tri.X]);
			Soup.Vertices.Add(Cube.Vertices[Tri.Y]);
			Soup.Vertices.Add(Cube.Vertices[Tri.Z]);
			Soup.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
		}
		return Soup;
	}

	// A cone whose ring of N vertices in the plane z = 0 is the only boundary; triangles wound so that
	// the apex side faces out. Ring given explicitly (counter-clockwise seen from +Z).
	FZMMeshData MakeConeOverRing(const TArray<FVector2D>& Ring)
	{
		FZMMeshData Mesh;
		const int32 N = Ring.Num();
		for (const FVector2D& P : Ring)
		{
			Mesh.Vertices.Add(FVector(P.X, P.Y, 0.0));
		}
		// The apex is added after the ring, so its index is N.
		Mesh.Vertices.Add(FVector(0.0, 0.0, 1.0));
		for (int32 I = 0; I < N; ++I)
		{
			// The modulo closes the ring: for N = 4 the last triangle is (3, 0, 4). Each ring edge
			// is used once, which makes the ring the boundary.
			Mesh.Triangles.Add(FIntVector(I, (I + 1) % N, N));
		}
		return Mesh;
	}

	FZMMeshData MakeCone(int32 N)
	{
		TArray<FVector2D> Ring;
		for (int32 I = 0; I < N; ++I)
		{
			const double Angle = 2.0 * UE_DOUBLE_PI * double(I) / double(N);
			Ring.Add(FVector2D(std::cos(Angle), std::sin(Angle)));
		}
		return MakeConeOverRing(Ring);
	}

	// Joins two meshes without welding; indices of B move up by the vertex count of A. Only
	// geometry is taken from B, so both meshes should come without attribute arrays, or their
	// lengths no longer match.
	FZMMeshData Append(const FZMMeshData& A, const FZMMeshData& B)
	{
		FZMMeshData Out = A;
		const int32 Offset = Out.Vertices.Num();
		for (const FVector& V : B.Vertices)
		{
			Out.Vertices.Add(V);
		}
		for (const FIntVector& T : B.Triangles)
		{
			Out.Triangles.Add(FIntVector(T.X + Offset, T.Y + Offset, T.Z + Offset));
		}
		return Out;
	}

	// Sums the signed tetrahedra between the origin and each triangle; | is the dot and ^ the
	// cross product. For the unit cube the faces through the origin add 0 and the six other
	// triangles add 1 each, so 6 / 6 = 1. The result is independent of the origin only for a
	// closed mesh.
	double SignedVolume(const FZMMeshData& Mesh)
	{
		double Sum = 0.0;
		for (const FIntVector& T : Mesh.Triangles)
		{
			Sum += Mesh.Vertices[T.X] | (Mesh.Vertices[T.Y] ^ Mesh.Vertices[T.Z]);
		}
		return Sum / 6.0;
	}

	// Every undirected edge is used exactly twice, once in each direction.
	bool IsClosedAndConsistent(const FZMMeshData& Mesh)
	{
		// Holds +1 for each use of an edge from the smaller to the larger index and -1 for the
		// other direction. Two uses with balance 0 therefore run in opposite directions.
		TMap<FIntPoint, int32> Balance;
		TMap<FIntPoint, int32> Uses;
		for (const FIntVector& T : Mesh.Triangles)
		{
			for (int32 K = 0; K < 3; ++K)
			{
				const int32 A = T[K];
				const int32 B = T[(K + 1) % 3];
				const FIntPoint Key(FMath::Min(A, B), FMath::Max(A, B));
				Balance.FindOrAdd(Key) += A < B ? 1 : -1;
				Uses.FindOrAdd(Key) += 1;
			}
		}
		for (const auto& Pair : Uses)
		{
			// A boundary edge has one use, a fin three, and two triangles wound the same way along
			// an edge give a balance of 2 or -2.
			if (Pair.Value != 2 || Balance[Pair.Key] != 0)
			{
				return false;
			}
		}
		return true;
	}

	// Builds complete settings, so the tests do not depend on the defaults of the settings type.
	// The loop limit of 128 is what the 128 and 129 edge cones are measured against.
	FZMMeshPreprocessSettings Settings(bool bRepair, bool bCap, double Weld = 1e-5, double MinArea = 1e-10)
	{
		FZMMeshPreprocessSettings S;
		S.WeldTolerance = Weld;
		S.MinTriangleArea = MinArea;
		S.bCapBoundaryLoops = bCap;
		S.MaxCapLoopEdges = 128;
		S.bRepairTopology = bRepair;
		return S;
	}

	// A far-away triangle so that a weld fixture keeps at least one triangle.
	FZMMeshData WithAnchorTriangle(const TArray<FVector>& Points)
	{
		FZMMeshData Mesh;
		// The points come first, so their indices in the mesh equal their indices in the list. No
		// triangle uses them; they survive because clean-up keeps unused vertices. Without the
		// anchor, Process would fail for lack of triangles.
		Mesh.Vertices = Points;
		const int32 Base = Mesh.Vertices.Num();
		Mesh.Vertices.Add(FVector(100.0, 0.0, 0.0));
		Mesh.Vertices.Add(FVector(110.0, 0.0, 0.0));
		Mesh.Vertices.Add(FVector(100.0, 10.0, 0.0));
		Mesh.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
		return Mesh;
	}
}

TEST(ZMMeshPreprocessor, CleanCubePassesThroughWithFullAttributeArrays)
{
	const FZMMeshData Cube = MakeUnitCube();
	for (const bool bRepair : {false, true})
	{
		FZMMeshData Out;
		FZMMeshPreprocessReport Report;
		// The one flag switches both repair and capping, so a closed cube has to come through
		// unchanged with both off and with both on.
		ASSERT_TRUE(FZMMeshPreprocessor::Process(Cube, Out, Report, Settings(bRepair, bRepair))) << *Report.Error;
		EXPECT_TRUE(Report.Error.IsEmpty());
		EXPECT_EQ(Report.WeldedVertices, 0);
		EXPECT_EQ(Report.RemovedTriangles, 0);
		EXPECT_EQ(Report.CapTriangles, 0);
		EXPECT_EQ(Report.OpenBoundaryEdges, 0);
		EXPECT_EQ(Report.SplitVertices, 0);
		EXPECT_EQ(Report.Warnings.Num(), 0);
		// Exact equality: a mesh with nothing to fix is neither reordered nor moved.
		EXPECT_EQ(Out.Vertices, Cube.Vertices);
		EXPECT_EQ(Out.Triangles, Cube.Triangles);
		ASSERT_EQ(Out.MaterialIds.Num(), 12);
		ASSERT_EQ(Out.SourceVertexIds.Num(), 8);
		for (int32 T = 0; T < 12; ++T)
		{
			EXPECT_EQ(Out.MaterialIds[T], 0);
			EXPECT_EQ(Out.GroupIds[T], -1);
			EXPECT_EQ(Out.UVIslandIds[T], -1);
			// The input has no source maps, so each output triangle names its own input index.
			EXPECT_EQ(Out.SourceTriangleIds[T], T);
		}
		for (int32 V = 0; V < 8; ++V)
		{
			EXPECT_EQ(Out.SourceVertexIds[V], V);
		}
	}
}

TEST(ZMMeshPreprocessor, SoupCubeWeldsToEightVerticesKeepingFirstPositions)
{
	const FZMMeshData Soup = MakeSoupCube();
	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	ASSERT_TRUE(FZMMeshPreprocessor::Process(Soup, Out, Report, Settings(true, true))) << *Report.Error;
	EXPECT_EQ(Out.Vertices.Num(), 8);
	// 36 soup vertices fall on 8 corners, so 28 are merged away.
	EXPECT_EQ(Report.WeldedVertices, 36 - 8);
	EXPECT_EQ(Report.RemovedTriangles, 0);
	EXPECT_EQ(Out.Triangles.Num(), 12);
	EXPECT_TRUE(IsClosedAndConsistent(Out));
	EXPECT_NEAR(SignedVolume(Out), 1.0, 1e-12);
	// Every output vertex names the first soup vertex at its position, and the triangles keep their corners' positions.
	for (int32 V = 0; V < Out.Vertices.Num(); ++V)
	{
		const int32 Source = Out.SourceVertexIds[V];
		EXPECT_EQ(Soup.Vertices[Source], Out.Vertices[V]);
		// Looks for an earlier soup vertex at the same position. Finding one would mean the weld
		// kept a later copy instead of the first.
		for (int32 Earlier = 0; Earlier < Source; ++Earlier)
		{
			EXPECT_NE(Soup.Vertices[Earlier], Out.Vertices[V]);
		}
	}
	for (int32 T = 0; T < 12; ++T)
	{
		for (int32 K = 0; K < 3; ++K)
		{
			EXPECT_EQ(Out.Vertices[Out.Triangles[T][K]], Soup.Vertices[Soup.Triangles[T][K]]);
		}
	}
}

TEST(ZMMeshPreprocessor, WeldJoinsWithinToleranceToSmallestIndexAndIsNotTransitive)
{
	struct FCase
	{
		const char* Name;
		double Tolerance;
		TArray<FVector> Points;
		TArray<int32> ExpectedSourceIds; // of the output vertices before the anchor triangle
		int32 ExpectedWelded;
	};
	// Each case lists the input points that survive as separate vertices and how many are merged.
	// In the smallest-index case the point at 0.5 is 0.5 away from both others and joins index 0
	// at x = 1; the others are 1.0 apart, beyond 0.6, and stay separate.
	const FCase Cases[] = {
		{"exactly the tolerance apart", 0.5, {FVector(0.0, 0.0, 0.0), FVector(0.5, 0.0, 0.0)}, {0}, 1},
		{"just beyond the tolerance", 0.5, {FVector(0.0, 0.0, 0.0), FVector(0.5000001, 0.0, 0.0)}, {0, 1}, 0},
		// Vertex 2 is within the tolerance of both; the smaller index wins although it lies in a higher cell.
		{"smallest index wins", 0.6, {FVector(1.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0), FVector(0.5, 0.0, 0.0)}, {0, 1}, 1},
		// The third point is 0.8 from the second but 1.6 from the first output position.
		{"not transitive", 1.0, {FVector(0.0, 0.0, 0.0), FVector(0.8, 0.0, 0.0), FVector(1.6, 0.0, 0.0)}, {0, 2}, 1},
		{"zero tolerance joins identical only", 0.0, {FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0), FVector(1e-12, 0.0, 0.0)}, {0, 2}, 1},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FZMMeshData Mesh = WithAnchorTriangle(Case.Points);
		FZMMeshData Out;
		FZMMeshPreprocessReport Report;
		ASSERT_TRUE(FZMMeshPreprocessor::Process(Mesh, Out, Report, Settings(false, false, Case.Tolerance))) << *Report.Error;
		EXPECT_EQ(Report.WeldedVertices, Case.ExpectedWelded);
		// The three extra vertices belong to the anchor triangle, which is too far away to weld
		// with the points.
		ASSERT_EQ(Out.Vertices.Num(), Case.ExpectedSourceIds.Num() + 3);
		for (int32 I = 0; I < Case.ExpectedSourceIds.Num(); ++I)
		{
			EXPECT_EQ(Out.SourceVertexIds[I], Case.ExpectedSourceIds[I]);
			// A merged vertex keeps the position of its first member; positions are not averaged.
			EXPECT_EQ(Out.Vertices[I], Case.Points[Case.ExpectedSourceIds[I]]);
		}
	}
}

TEST(ZMMeshPreprocessor, WeldCarriesInputSourceVertexIds)
{
	FZMMeshData Mesh = WithAnchorTriangle({FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)});
	// Two coinciding points and three anchor corners. Vertex 1 merges into vertex 0, so its id 41
	// disappears and 40 stands for both.
	Mesh.SourceVertexIds = {40, 41, 42, 43, 44};
	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	ASSERT_TRUE(FZMMeshPreprocessor::Process(Mesh, Out, Report, Settings(false, false)));
	EXPECT_EQ(Out.SourceVertexIds, (TArray<int32>{40, 42, 43, 44}));
}

TEST(ZMMeshPreprocessor, FilterDropsCollapsedSmallAndDuplicateTrianglesAndAttributesFollow)
{
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(0.0, 0.0, 0.0), FVector(2.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.0, 0.0, 1e-7), FVector(0.0, 0.0, 5.0)};
	Mesh.Triangles = {
		FIntVector(0, 1, 2), // area 1: kept
		FIntVector(0, 2, 1), // reversed copy: duplicate
		FIntVector(3, 1, 2), // vertex 3 welds into vertex 0: duplicate of triangle 0 after the weld
		FIntVector(0, 3, 1), // corners weld together: collapsed
		FIntVector(0, 1, 4), // area 5: kept
	};
	// Different number ranges per attribute, so a value copied from the wrong array or the wrong
	// triangle is visible in the result.
	Mesh.MaterialIds = {10, 11, 12, 13, 14};
	Mesh.GroupIds = {20, 21, 22, 23, 24};
	Mesh.UVIslandIds = {30, 31, 32, 33, 34};
	Mesh.SourceTriangleIds = {50, 51, 52, 53, 54};

	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	ASSERT_TRUE(FZMMeshPreprocessor::Process(Mesh, Out, Report, Settings(false, false, 1e-5)));
	// Triangles 1 and 2 are duplicates and triangle 3 has collapsed. Triangle 2 becomes a
	// duplicate only through the weld, so the filter must run after it.
	EXPECT_EQ(Report.RemovedTriangles, 3);
	EXPECT_EQ(Report.WeldedVertices, 1);
	// Input vertex 3 merged into 0, which moves input vertex 4 down to 3; the last triangle
	// (0,1,4) thus reads (0,1,3).
	EXPECT_EQ(Out.Triangles, (TArray<FIntVector>{FIntVector(0, 1, 2), FIntVector(0, 1, 3)}));
	EXPECT_EQ(Out.MaterialIds, (TArray<int32>{10, 14}));
	EXPECT_EQ(Out.GroupIds, (TArray<int32>{20, 24}));
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{30, 34}));
	EXPECT_EQ(Out.SourceTriangleIds, (TArray<int32>{50, 54}));
	// Vertices that no kept triangle uses stay.
	EXPECT_EQ(Out.Vertices.Num(), 4);

	// Area exactly at the limit is dropped; the first triangle that is not too small survives.
	FZMMeshData Pair;
	// With base 2 and heights 1 and 3 the areas are 1 and 3. The limit is 1, so the first triangle
	// goes and the second stays.
	Pair.Vertices = {FVector(0.0, 0.0, 0.0), FVector(2.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.0, 3.0, 0.0)};
	Pair.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 1, 3)};
	ASSERT_TRUE(FZMMeshPreprocessor::Process(Pair, Out, Report, Settings(false, false, 1e-5, 1.0)));
	EXPECT_EQ(Report.RemovedTriangles, 1);
	EXPECT_EQ(Out.Triangles, (TArray<FIntVector>{FIntVector(0, 1, 3)}));
	EXPECT_EQ(Out.SourceTriangleIds, (TArray<int32>{1}));
}

// Each case triggers one error and checks both halves of the failure contract: the report carries
// the exact text, and the output mesh stays as it was.
TEST(ZMMeshPreprocessor, FailuresNameTheFirstProblemAndLeaveOutputUntouched)
{
	const FZMMeshData Cube = MakeUnitCube();
	struct FCase
	{
		const char* Name;
		FZMMeshData Mesh;
		FZMMeshPreprocessSettings Settings;
		const char* Error;
	};
	FZMMeshPreprocessSettings Plain = Settings(false, false);
	FZMMeshPreprocessSettings BadWeld = Plain;
	BadWeld.WeldTolerance = -1.0;
	FZMMeshPreprocessSettings NaNArea = Plain;
	NaNArea.MinTriangleArea = std::nan("");
	FZMMeshPreprocessSettings InfWeld = Plain;
	InfWeld.WeldTolerance = INFINITY;
	FZMMeshPreprocessSettings ShortLoops = Plain;
	// A loop needs at least 3 edges, so a limit of 2 is refused even when capping is off.
	ShortLoops.MaxCapLoopEdges = 2;
	FZMMeshPreprocessSettings Tiny = Plain;
	Tiny.WeldTolerance = 1e-9;

	FZMMeshData NoTriangles = Cube;
	NoTriangles.Triangles.Reset();
	FZMMeshData NoVertices;
	// Triangles without vertices: the missing geometry has to be reported before any index is
	// looked at.
	NoVertices.Triangles = Cube.Triangles;
	FZMMeshData ShortMaterials = Cube;
	ShortMaterials.MaterialIds = {1, 2};
	FZMMeshData LongSources = Cube;
	LongSources.SourceTriangleIds.Init(0, 13);
	FZMMeshData VertexIdsPerTriangle = Cube;
	// 12 ids fit the triangle count but not the 8 vertices, so this fails if the array is measured
	// against the wrong one.
	VertexIdsPerTriangle.SourceVertexIds.Init(0, 12);
	FZMMeshData NaNVertex = Cube;
	NaNVertex.Vertices[3].Y = std::nan("");
	FZMMeshData FarVertex = Cube;
	// At a weld tolerance of 1e-9 this coordinate is 1e19 tolerances away, more than a signed
	// 64-bit integer can hold. The vertex is finite; only the combination with the tolerance is
	// refused.
	FarVertex.Vertices[5] = FVector(1e10, 0.0, 0.0);
	FZMMeshData BadIndex = Cube;
	// The cube's indices run from 0 to 7, so 8 is the first invalid one.
	BadIndex.Triangles[4].Z = 8;
	FZMMeshData NegativeIndex = Cube;
	NegativeIndex.Triangles[0].X = -1;
	FZMMeshData AllCollapsed;
	// Three distinct points on a line: nothing welds, but the area is 0 and the only triangle is
	// dropped.
	AllCollapsed.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(2.0, 0.0, 0.0)};
	AllCollapsed.Triangles = {FIntVector(0, 1, 2)};

	const char* Geometry = "Mesh cleanup requires geometry and valid tolerances.";
	const char* Length = "Mesh source-map or attribute length mismatch.";
	const char* Range = "Mesh coordinate range is invalid for the requested weld tolerance.";
	FCase Cases[] = {
		{"no triangles", NoTriangles, Plain, Geometry},
		{"no vertices", NoVertices, Plain, Geometry},
		{"negative weld", Cube, BadWeld, Geometry},
		{"infinite weld", Cube, InfWeld, Geometry},
		{"nan area", Cube, NaNArea, Geometry},
		{"loop limit below 3 with both flags off", Cube, ShortLoops, Geometry},
		{"short material ids", ShortMaterials, Plain, Length},
		{"long source triangle ids", LongSources, Plain, Length},
		{"source vertex ids per triangle", VertexIdsPerTriangle, Plain, Length},
		{"nan vertex", NaNVertex, Plain, Range},
		{"vertex too many cells away", FarVertex, Tiny, Range},
		{"index past the vertices", BadIndex, Plain, "Triangle has an invalid vertex index."},
		{"negative index", NegativeIndex, Plain, "Triangle has an invalid vertex index."},
		{"every triangle removed", AllCollapsed, Plain, "Mesh cleanup removed every triangle."},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A mesh unlike any of the inputs, so an output that was cleared or partly written would
		// differ from the copy taken before.
		FZMMeshData Out = MakeCone(5);
		const FZMMeshData Before = Out;
		FZMMeshPreprocessReport Report;
		// The report is reused by callers, so a failing run too must clear what an earlier run
		// left in it.
		Report.Warnings.Add(TEXT("stale"));
		EXPECT_FALSE(FZMMeshPreprocessor::Process(Case.Mesh, Out, Report, Case.Settings));
		EXPECT_TRUE(Report.Error.Equals(Case.Error, ESearchCase::CaseSensitive)) << *Report.Error;
		EXPECT_EQ(Report.Warnings.Num(), 0);
		EXPECT_EQ(Out.Vertices, Before.Vertices);
		EXPECT_EQ(Out.Triangles, Before.Triangles);
	}
}

TEST(ZMMeshPreprocessor, WeldCountStopsAtTheFailingVertex)
{
	FZMMeshData Mesh = MakeUnitCube();
	// Two copies of the cube's corner at the origin go in behind it, and the vertex now at index 3
	// is made infinite. The weld merges vertices 1 and 2, then stops at 3, so the count is 2.
	// Triangle indices are not shifted, which does not matter because the run ends before they are
	// used.
	Mesh.Vertices.Insert(FVector(0.0, 0.0, 0.0), 1);
	Mesh.Vertices.Insert(FVector(0.0, 0.0, 0.0), 2);
	Mesh.Vertices[3].X = INFINITY;
	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	EXPECT_FALSE(FZMMeshPreprocessor::Process(Mesh, Out, Report, Settings(false, false)));
	EXPECT_EQ(Report.WeldedVertices, 2);
}

TEST(ZMMeshPreprocessor, OpenBoxWarnsWithoutCappingAndIsClosedWithCapping)
{
	const FZMMeshData Open = MakeOpenBox();
	FZMMeshData Out;
	FZMMeshPreprocessReport Report;

	ASSERT_TRUE(FZMMeshPreprocessor::Process(Open, Out, Report, Settings(true, false))) << *Report.Error;
	// Removing a square face exposes its four sides; the diagonal went with the two triangles.
	EXPECT_EQ(Report.OpenBoundaryEdges, 4);
	EXPECT_EQ(Report.CapTriangles, 0);
	ASSERT_EQ(Report.Warnings.Num(), 1);
	EXPECT_STREQ(*Report.Warnings[0], "Mesh has 4 open boundary edges; closed-volume decomposition may require hole filling.");
	EXPECT_EQ(Out.Triangles.Num(), 10);

	ASSERT_TRUE(FZMMeshPreprocessor::Process(Open, Out, Report, Settings(true, true))) << *Report.Error;
	// The count describes the mesh before capping, so it stays 4 although the result is closed.
	// The warning is given only when holes remain.
	EXPECT_EQ(Report.OpenBoundaryEdges, 4);
	EXPECT_EQ(Report.CapTriangles, 2);
	EXPECT_EQ(Report.Warnings.Num(), 0);
	ASSERT_EQ(Out.Triangles.Num(), 12);
	EXPECT_TRUE(IsClosedAndConsistent(Out));
	// The caps continue the outward winding: the volume of the closed cube comes out positive.
	EXPECT_NEAR(SignedVolume(Out), 1.0, 1e-12);
	// Caps are appended after the ten original triangles. They get default attributes and source
	// -1, because no input triangle stands behind them.
	for (int32 T = 10; T < 12; ++T)
	{
		EXPECT_EQ(Out.MaterialIds[T], 0);
		EXPECT_EQ(Out.GroupIds[T], -1);
		EXPECT_EQ(Out.UVIslandIds[T], -1);
		EXPECT_EQ(Out.SourceTriangleIds[T], -1);
		for (int32 K = 0; K < 3; ++K)
		{
			// Caps reuse the rim vertices at z = 1 and add none of their own.
			EXPECT_EQ(Out.Vertices[Out.Triangles[T][K]].Z, 1.0);
		}
	}

	// Capping asked for without the repair stage does nothing at all.
	ASSERT_TRUE(FZMMeshPreprocessor::Process(Open, Out, Report, Settings(false, true)));
	EXPECT_EQ(Report.OpenBoundaryEdges, 0);
	EXPECT_EQ(Report.CapTriangles, 0);
	EXPECT_EQ(Report.Warnings.Num(), 0);
	EXPECT_EQ(Out.Triangles.Num(), 10);
}

TEST(ZMMeshPreprocessor, HolesOfSeveralShapesAreCappedWithNMinusTwoTriangles)
{
	// A loop of N corners is cut into N - 2 triangles, from 1 for N = 3 up to 126 at the limit of
	// 128 edges, which is still allowed.
	for (const int32 N : {3, 4, 5, 12, 128})
	{
		SCOPED_TRACE(N);
		FZMMeshData Out;
		FZMMeshPreprocessReport Report;
		ASSERT_TRUE(FZMMeshPreprocessor::Process(MakeCone(N), Out, Report, Settings(true, true))) << *Report.Error;
		EXPECT_EQ(Report.CapTriangles, N - 2);
		EXPECT_EQ(Report.OpenBoundaryEdges, N);
		EXPECT_TRUE(IsClosedAndConsistent(Out));
		EXPECT_GT(SignedVolume(Out), 0.0);
	}

	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	EXPECT_FALSE(FZMMeshPreprocessor::Process(MakeCone(129), Out, Report, Settings(true, true)));
	EXPECT_STREQ(*Report.Error, "Boundary is not a simple loop within the configured edge limit.");
	// Boundary edges are counted before the loops are traced, so the number is available even
	// though capping fails.
	EXPECT_EQ(Report.OpenBoundaryEdges, 129);
}

TEST(ZMMeshPreprocessor, NonConvexHoleIsCappedInsideTheHoleOnly)
{
	// An L of area 3 with its reflex corner at (1, 1).
	const TArray<FVector2D> Ring = {FVector2D(0.0, 0.0), FVector2D(2.0, 0.0), FVector2D(2.0, 1.0), FVector2D(1.0, 1.0), FVector2D(1.0, 2.0), FVector2D(0.0, 2.0)};
	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	ASSERT_TRUE(FZMMeshPreprocessor::Process(MakeConeOverRing(Ring), Out, Report, Settings(true, true))) << *Report.Error;
	// Six corners give 6 - 2 = 4 cap triangles.
	ASSERT_EQ(Report.CapTriangles, 4);
	EXPECT_TRUE(IsClosedAndConsistent(Out));
	double CapArea = 0.0;
	for (int32 T = Out.Triangles.Num() - 4; T < Out.Triangles.Num(); ++T)
	{
		const FVector A = Out.Vertices[Out.Triangles[T].X];
		const FVector B = Out.Vertices[Out.Triangles[T].Y];
		const FVector C = Out.Vertices[Out.Triangles[T].Z];
		// Facing down, away from the apex above.
		const FVector Normal = (B - A) ^ (C - A);
		EXPECT_LT(Normal.Z, 0.0);
		// Half the length of the cross product is the triangle's area. The total must be 2 * 1 + 1
		// * 1 = 3; overlapping caps or caps across the notch would give more.
		CapArea += 0.5 * Normal.Size();
		const FVector Centroid = (A + B + C) / 3.0;
		// The notch of the L is the square with x and y both above 1. A triangle that cuts across
		// the reflex corner would have its centroid there.
		EXPECT_FALSE(Centroid.X > 1.0 && Centroid.Y > 1.0) << "cap triangle outside the L";
	}
	EXPECT_NEAR(CapArea, 3.0, 1e-12);
}

TEST(ZMMeshPreprocessor, TopologyFailuresAreReported)
{
	const char* EdgeMessage = "Mesh has a non-manifold edge or inconsistent triangle winding.";
	// Three triangles on the edge 0-1.
	FZMMeshData Fin;
	Fin.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.0, -1.0, 0.0), FVector(0.0, 0.0, 1.0)};
	// Edge 0-1 is used as 0-1, 1-0 and 0-1 again. The first two uses would be a proper pair; the
	// third makes the edge non-manifold.
	Fin.Triangles = {FIntVector(0, 1, 2), FIntVector(1, 0, 3), FIntVector(0, 1, 4)};
	// Two triangles running along the edge 0-1 in the same direction.
	FZMMeshData SameWay;
	SameWay.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.0, -1.0, 0.0)};
	// Both triangles go from 0 to 1. The use count of 2 is fine, so only the comparison of
	// directions can catch this.
	SameWay.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 1, 3)};

	for (const FZMMeshData* Mesh : {&Fin, &SameWay})
	{
		FZMMeshData Out;
		FZMMeshPreprocessReport Report;
		EXPECT_FALSE(FZMMeshPreprocessor::Process(*Mesh, Out, Report, Settings(true, false)));
		EXPECT_STREQ(*Report.Error, EdgeMessage);
		EXPECT_TRUE(Out.Vertices.IsEmpty());
		// Without the repair stage nothing looks at the topology.
		EXPECT_TRUE(FZMMeshPreprocessor::Process(*Mesh, Out, Report, Settings(false, false)));
	}
}

TEST(ZMMeshPreprocessor, NonPlanarHoleIsNotCapped)
{
	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	// A boundary that is not planar cannot be capped.
	FZMMeshData Saddle = MakeCone(4);
	// Lifting one of four ring corners by 0.5 takes it out of the plane of the other three, far
	// beyond the tolerance.
	Saddle.Vertices[0].Z = 0.5;
	EXPECT_FALSE(FZMMeshPreprocessor::Process(Saddle, Out, Report, Settings(true, true)));
	EXPECT_STREQ(*Report.Error, "Only simple planar boundary loops can be capped automatically.");
	EXPECT_EQ(Report.OpenBoundaryEdges, 4);
}

TEST(ZMMeshPreprocessor, BowTieVertexIsSplitIntoTwoFans)
{
	// Two triangles that meet only at vertex 0.
	FZMMeshData BowTie;
	BowTie.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(1.0, 1.0, 0.0), FVector(-1.0, 0.0, 0.0), FVector(-1.0, -1.0, 0.0)};
	BowTie.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 3, 4)};
	// Ids that differ from the indices show whether the split copies the id of vertex 0 (7) or its
	// index.
	BowTie.SourceVertexIds = {7, 8, 9, 10, 11};

	FZMMeshData Out;
	FZMMeshPreprocessReport Report;
	ASSERT_TRUE(FZMMeshPreprocessor::Process(BowTie, Out, Report, Settings(true, false))) << *Report.Error;
	// The fan of the first triangle keeps vertex 0, and the second fan moves to a copy at the end,
	// index 5.
	EXPECT_EQ(Report.SplitVertices, 1);
	ASSERT_EQ(Out.Vertices.Num(), 6);
	EXPECT_EQ(Out.Vertices[5], BowTie.Vertices[0]);
	EXPECT_EQ(Out.SourceVertexIds[5], 7);
	EXPECT_EQ(Out.Triangles[0], FIntVector(0, 1, 2));
	EXPECT_EQ(Out.Triangles[1], FIntVector(5, 3, 4));
	// The two triangles have no common edge, so all 3 + 3 edges are open.
	EXPECT_EQ(Report.OpenBoundaryEdges, 6);
	ASSERT_EQ(Report.Warnings.Num(), 1);

	// Capped: each split triangle is closed by a back face of its own.
	ASSERT_TRUE(FZMMeshPreprocessor::Process(BowTie, Out, Report, Settings(true, true))) << *Report.Error;
	// Each loop has three edges and needs one cap, the reverse of its triangle. The filter treats
	// reversed copies as duplicates, so capping has to come after it.
	EXPECT_EQ(Report.CapTriangles, 2);
	EXPECT_TRUE(IsClosedAndConsistent(Out));
}

// The fan split written the plain way (a search over every pair around a vertex): the
// reference the sorted split must match bit for bit.
int32 SplitFansByPairs(FZMMeshData& Mesh)
{
	// Copies appended below are not visited: each belongs to a single fan and cannot need another
	// split.
	const int32 StartVertexCount = Mesh.Vertices.Num();
	TArray<TArray<int32>> Around;
	Around.SetNum(StartVertexCount);
	for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
	{
		for (int32 K = 0; K < 3; ++K)
		{
			// Built once before any change. It stays valid because splitting V rewrites just the
			// corners equal to V, so a later vertex still has the same triangles around it.
			Around[Mesh.Triangles[T][K]].Add(T);
		}
	}
	int32 Added = 0;
	for (int32 V = 0; V < StartVertexCount; ++V)
	{
		const TArray<int32>& Tris = Around[V];
		const int32 Count = Tris.Num();
		TArray<int32> Labels;
		Labels.Init(INDEX_NONE, Count);
		int32 FanCount = 0;
		// Seeds are taken in triangle order, so fan 0 holds the first triangle around V and later
		// fans are numbered by their earliest triangle. This decides which fan keeps V and in what
		// order the copies are added.
		for (int32 Seed = 0; Seed < Count; ++Seed)
		{
			if (Labels[Seed] != INDEX_NONE)
			{
				continue;
			}
			TArray<int32> Queue = {Seed};
			Labels[Seed] = FanCount;
			// A breadth-first walk over an array that grows while it is read, hence the index loop
			// and the count read on each pass.
			for (int32 Head = 0; Head < Queue.Num(); ++Head)
			{
				const FIntVector A = Mesh.Triangles[Tris[Queue[Head]]];
				for (int32 Other = 0; Other < Count; ++Other)
				{
					const FIntVector B = Mesh.Triangles[Tris[Other]];
					bool bShare = false;
					for (int32 K = 0; K < 3; ++K)
					{
						// Both triangles contain V, so one more common corner W means that they
						// share the edge V-W. A shared V alone does not connect them.
						bShare |= A[K] != V && (A[K] == B.X || A[K] == B.Y || A[K] == B.Z);
					}
					if (Labels[Other] == INDEX_NONE && bShare)
					{
						Labels[Other] = FanCount;
						Queue.Add(Other);
					}
				}
			}
			++FanCount;
		}
		// Fan 0 keeps the original vertex; each further fan gets a copy. Three fans thus add two
		// vertices.
		for (int32 Fan = 1; Fan < FanCount; ++Fan)
		{
			// The value is copied into a temporary first, because Add may reallocate the array
			// that the element lives in.
			const int32 Copy = Mesh.Vertices.Add(FVector(Mesh.Vertices[V]));
			if (Mesh.SourceVertexIds.Num() > 0)
			{
				Mesh.SourceVertexIds.Add(int32(Mesh.SourceVertexIds[V]));
			}
			for (int32 I = 0; I < Count; ++I)
			{
				// The label test in the loop condition skips triangles of other fans without
				// entering the body.
				for (int32 K = 0; Labels[I] == Fan && K < 3; ++K)
				{
					if (Mesh.Triangles[Tris[I]][K] == V)
					{
						Mesh.Triangles[Tris[I]][K] = Copy;
					}
				}
			}
		}
		// A vertex that no triangle uses has 0 fans; the Max keeps it from lowering the total by
		// one.
		Added += FMath::Max(FanCount - 1, 0);
	}
	return Added;
}

TEST(ZMMeshRepair, SplitFanVerticesMatchesThePairwiseSearchOnShuffledFans)
{
	// Strips of triangles around a hub vertex 0, the triangles shuffled so that fans meet out of
	// slot order, plus a second hub shared by some strips' outer vertices.
	uint64 State = 12345;
	const auto Next = [&State](uint32 Below)
	{
		// The high bits are returned because the low bits of such a generator repeat after short
		// periods.
		State = State * 6364136223846793005ull + 1442695040888963407ull;
		return uint32(State >> 33) % Below;
	};
	for (int32 Round = 0; Round < 6; ++Round)
	{
		FZMMeshData Mesh;
		Mesh.Vertices.Add(FVector(0.0));
		Mesh.Vertices.Add(FVector(0.0, 0.0, 5.0));
		// Between 3 and 42 strips of 1 to 4 triangles each. Strips have no outer vertices in
		// common, so each is a fan of its own at vertex 0.
		const int32 Strips = 3 + int32(Next(40));
		for (int32 S = 0; S < Strips; ++S)
		{
			const int32 Length = 1 + int32(Next(4));
			int32 Prev = Mesh.Vertices.Add(FVector(double(S), 1.0, 0.0));
			for (int32 L = 0; L < Length; ++L)
			{
				const int32 Cur = Mesh.Vertices.Add(FVector(double(S), 1.0, double(L + 1)));
				Mesh.Triangles.Add(FIntVector(0, Prev, Cur));
				if (Next(3) == 0)
				{
					// About one outer edge in three also gets a triangle to vertex 1. Gaps between
					// them leave several fans at the second hub too, even within one strip.
					Mesh.Triangles.Add(FIntVector(1, Cur, Prev));
				}
				Prev = Cur;
			}
		}
		// A Fisher-Yates shuffle: each slot from the end swaps with one at or before it.
		for (int32 I = Mesh.Triangles.Num() - 1; I > 0; --I)
		{
			Mesh.Triangles.Swap(I, int32(Next(uint32(I + 1))));
		}
		Mesh.SourceVertexIds.SetNum(Mesh.Vertices.Num());
		for (int32 V = 0; V < Mesh.Vertices.Num(); ++V)
		{
			Mesh.SourceVertexIds[V] = 1000 + V;
		}
		// The reference needs its own copy of the unsplit mesh, since both versions work in place.
		FZMMeshData Reference = Mesh;
		const int32 ReferenceAdded = SplitFansByPairs(Reference);
		// At least 3 strips meet at vertex 0, so at least 2 copies are needed. This keeps a round
		// from passing with nothing to split.
		EXPECT_GE(ReferenceAdded, 2) << Round;
		EXPECT_EQ(ZMMeshRepair::SplitFanVertices(Mesh), ReferenceAdded) << Round;
		EXPECT_EQ(Mesh.Triangles, Reference.Triangles) << Round;
		EXPECT_EQ(Mesh.Vertices, Reference.Vertices) << Round;
		EXPECT_EQ(Mesh.SourceVertexIds, Reference.SourceVertexIds) << Round;
	}
}

TEST(ZMMeshRepair, SplitFanVerticesGivesTheLaterCubeACopyOfASharedCorner)
{
	// The second cube's corner 0 is moved onto the first cube's corner 7 and merged.
	FZMMeshData A = MakeUnitCube();
	// Its lowest corner lies at (1,1,1), where the first cube has corner 7. After Append the
	// second cube's corner 0 has index 8, which the loop below replaces by 7; vertex 8 stays
	// behind unused.
	FZMMeshData B = MakeBox(FVector(1.0, 1.0, 1.0), FVector(2.0, 2.0, 2.0));
	FZMMeshData Mesh = Append(A, B);
	for (FIntVector& Tri : Mesh.Triangles)
	{
		for (int32 K = 0; K < 3; ++K)
		{
			if (Tri[K] == 8)
			{
				Tri[K] = 7;
			}
		}
	}
	Mesh.SourceVertexIds.Init(0, Mesh.Vertices.Num());
	for (int32 V = 0; V < Mesh.Vertices.Num(); ++V)
	{
		Mesh.SourceVertexIds[V] = 100 + V;
	}
	const TArray<FIntVector> Before = Mesh.Triangles;
	EXPECT_EQ(ZMMeshRepair::SplitFanVertices(Mesh), 1);
	// 8 + 8 vertices, with the unused one still counted, plus one copy make 17, so the copy has
	// index 16.
	ASSERT_EQ(Mesh.Vertices.Num(), 17);
	EXPECT_EQ(Mesh.Vertices[16], Mesh.Vertices[7]);
	EXPECT_EQ(Mesh.SourceVertexIds[16], 107);
	for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
	{
		// The first 12 triangles belong to the first cube and keep vertex 7. Only corners of the
		// second cube that named 7 may change, all of them to 16.
		const bool bSecondCube = T >= 12;
		for (int32 K = 0; K < 3; ++K)
		{
			const int32 Expected = (Before[T][K] == 7 && bSecondCube) ? 16 : Before[T][K];
			EXPECT_EQ(Mesh.Triangles[T][K], Expected);
		}
	}
	FZMCleanupEdgeMap Edges;
	FString Error;
	// With the corner split, each vertex has one connected fan and the check accepts the mesh.
	EXPECT_TRUE(ZMMeshRepair::InspectTopology(Mesh, Edges, Error)) << *Error;

	// A closed fan and a lone triangle are left alone.
	FZMMeshData Cube = MakeUnitCube();
	FZMMeshData Single;
	Single.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0)};
	Single.Triangles = {FIntVector(0, 1, 2)};
	// A closed fan and a single triangle are each one connected group, so no copy is made.
	EXPECT_EQ(ZMMeshRepair::SplitFanVertices(Cube), 0);
	EXPECT_EQ(ZMMeshRepair::SplitFanVertices(Single), 0);
	EXPECT_EQ(Cube.Vertices.Num(), 8);
}

TEST(ZMMeshRepair, InspectTopologyRecordsEdgesInFirstUseOrderAndFindsDisconnectedFans)
{
	FZMMeshData Quad;
	Quad.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(1.0, 1.0, 0.0), FVector(0.0, 1.0, 0.0)};
	// Both triangles use the diagonal: the first runs along it from 2 to 0, the second from 0 to
	// 2.
	Quad.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 2, 3)};
	FZMCleanupEdgeMap Edges;
	FString Error;
	ASSERT_TRUE(ZMMeshRepair::InspectTopology(Quad, Edges, Error));
	TArray<FIntPoint> Keys;
	TArray<FIntVector> Records;
	// Relies on the map returning its entries in the order they were added.
	for (const auto& Pair : Edges)
	{
		Keys.Add(Pair.Key);
		Records.Add(FIntVector(Pair.Value.From, Pair.Value.To, Pair.Value.Count));
	}
	EXPECT_EQ(Keys, (TArray<FIntPoint>{FIntPoint(0, 1), FIntPoint(1, 2), FIntPoint(0, 2), FIntPoint(2, 3), FIntPoint(0, 3)}));
	// The key holds the smaller index first, while From and To keep the direction of the first
	// use. The diagonal has key (0,2) but the record 2 -> 0 with count 2; the four outer edges
	// have count 1.
	EXPECT_EQ(Records, (TArray<FIntVector>{FIntVector(0, 1, 1), FIntVector(1, 2, 1), FIntVector(2, 0, 2), FIntVector(2, 3, 1), FIntVector(3, 0, 1)}));

	FZMMeshData BowTie;
	BowTie.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(1.0, 1.0, 0.0), FVector(-1.0, 0.0, 0.0), FVector(-1.0, -1.0, 0.0)};
	BowTie.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 3, 4)};
	// Each edge here is used once, which is allowed, so only the test of the fans at vertex 0 can
	// refuse the mesh.
	EXPECT_FALSE(ZMMeshRepair::InspectTopology(BowTie, Edges, Error));
	EXPECT_STREQ(*Error, "Mesh has disconnected triangle fans at a non-manifold vertex.");
}

TEST(ZMMeshRepair, CapLoopChecksPlaneNormalAndCrossing)
{
	// After the reversal inside CapLoop the loop is O, M1, A, B, M2, C: a 2 x 2 square in z = 0 whose
	// two mid-edge points are lifted by H. Their lifts cancel in the vector-area normal, which stays
	// exactly +Z, so the lifted points lie exactly H from the plane.
	auto MakeLifted = [](double H)
	{
		FZMMeshData Mesh;
		Mesh.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, H), FVector(2.0, 0.0, 0.0), FVector(2.0, 2.0, 0.0), FVector(1.0, 2.0, H), FVector(0.0, 2.0, 0.0)};
		return Mesh;
	};
	const TArray<int32> Loop = {5, 4, 3, 2, 1, 0};
	{
		FZMMeshData Mesh = MakeLifted(0.25);
		int32 Caps = 0;
		// A distance equal to the tolerance is still accepted; the next block goes just beyond it
		// and is refused.
		EXPECT_TRUE(ZMMeshRepair::CapLoop(Mesh, Loop, 0.25, Caps));
		// Six loop points give 6 - 2 = 4 caps.
		EXPECT_EQ(Caps, 4);
		EXPECT_EQ(Mesh.Triangles.Num(), 4);
		EXPECT_EQ(Mesh.SourceTriangleIds, (TArray<int32>{-1, -1, -1, -1}));
	}
	{
		FZMMeshData Mesh = MakeLifted(0.2500001);
		int32 Caps = 0;
		EXPECT_FALSE(ZMMeshRepair::CapLoop(Mesh, Loop, 0.25, Caps));
		// A refused loop leaves the counter alone.
		EXPECT_EQ(Caps, 0);
	}

	int32 Caps = 0;
	FZMMeshData Line;
	Line.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(2.0, 0.0, 0.0)};
	// Points on one line enclose no area, so there is no normal to define a plane.
	EXPECT_FALSE(ZMMeshRepair::CapLoop(Line, {0, 1, 2}, 1e-6, Caps));

	// The edges (0,0)-(2,2) and (2,0)-(0,1) cross at (2/3, 2/3); the two lobes differ in area, so
	// the normal does not vanish and the crossing test is what refuses the loop.
	FZMMeshData Eight;
	Eight.Vertices = {FVector(0.0, 0.0, 0.0), FVector(2.0, 2.0, 0.0), FVector(2.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0)};
	EXPECT_FALSE(ZMMeshRepair::CapLoop(Eight, {0, 1, 2, 3}, 1e-6, Caps));
	// The same figure the other way round, so that refusal does not depend on the direction of the
	// loop.
	EXPECT_FALSE(ZMMeshRepair::CapLoop(Eight, {3, 2, 1, 0}, 1e-6, Caps));
	EXPECT_EQ(Caps, 0);
	EXPECT_EQ(Eight.Triangles.Num(), 0);

	// A square loop running counter-clockwise seen from +Z: the caps face -Z.
	FZMMeshData Square;
	Square.Vertices = {FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(1.0, 1.0, 0.0), FVector(0.0, 1.0, 0.0)};
	// The loop follows its edges as the existing triangles use them. A cap must use each edge the
	// other way to keep the winding consistent, so it faces away from the loop's own normal.
	ASSERT_TRUE(ZMMeshRepair::CapLoop(Square, {0, 1, 2, 3}, 1e-6, Caps));
	EXPECT_EQ(Caps, 2);
	ASSERT_EQ(Square.Triangles.Num(), 2);
	for (const FIntVector& Tri : Square.Triangles)
	{
		const FVector Normal = (Square.Vertices[Tri.Y] - Square.Vertices[Tri.X]) ^ (Square.Vertices[Tri.Z] - Square.Vertices[Tri.X]);
		EXPECT_LT(Normal.Z, 0.0);
	}
	// CapLoop appends one entry per cap to the attribute arrays as well, so their lengths keep up
	// with the triangles.
	EXPECT_EQ(Square.MaterialIds, (TArray<int32>{0, 0}));
	EXPECT_EQ(Square.GroupIds, (TArray<int32>{-1, -1}));
	EXPECT_EQ(Square.UVIslandIds, (TArray<int32>{-1, -1}));
}

// Exact-output pins. The digests below were taken from the reviewed hash-grid implementation and
// guard later speed work on the clean-up: any change in vertex order, triangle order, attributes,
// counters, warnings or error text changes them.
namespace
{
	// Fixed linear congruential sequence, so fixtures are the same on every platform.
	struct FPinRandom
	{
		uint64 State;
		explicit FPinRandom(uint64 Seed) : State(Seed) {}
		uint32 Next()
		{
			// Unsigned overflow wraps modulo 2^64, which is the modulus of the sequence. Dropping
			// 33 bits leaves values below 2^31; Signed divides them by 2^30 to get [0, 2) and
			// subtracts 1.
			State = State * 6364136223846793005ull + 1442695040888963407ull;
			return uint32(State >> 33);
		}
		// Uniform in [-1, 1).
		double Signed() { return double(Next()) / double(1u << 30) - 1.0; }
		// N must be positive. Each draw moves the shared sequence on, so adding or removing one in
		// a fixture changes everything drawn after it, and with it the digests.
		int32 Below(int32 N) { return int32(Next() % uint32(N)); }
	};

	struct FDigest
	{
		uint64 Hash = 1469598103934665603ull;
		void Bytes(const void* Data, size_t Size)
		{
			const uint8* P = static_cast<const uint8*>(Data);
			for (size_t I = 0; I < Size; ++I)
			{
				// The FNV-1a step: xor in a byte, then multiply. The position of a byte matters,
				// so two swapped values give a different hash.
				Hash = (Hash ^ P[I]) * 1099511628211ull;
			}
		}
		template <typename T>
		void Array(const TArray<T>& Values)
		{
			// The length goes in first, so that moving an element from the end of one array to the
			// start of the next changes the hash.
			const int32 Num = Values.Num();
			Bytes(&Num, sizeof(Num));
			for (const T& Value : Values)
			{
				// Hashes the raw bytes of an element, so T must have no padding. It is used for
				// int32 and FIntVector.
				Bytes(&Value, sizeof(T));
			}
		}
		void String(const FString& Text)
		{
			const int32 Len = Text.Len();
			Bytes(&Len, sizeof(Len));
			// Uses the character count as byte count. That covers the whole text because TCHAR is
			// plain char here, as the EXPECT_STREQ checks against ordinary literals require.
			Bytes(*Text, size_t(Len));
		}
	};

	// Everything Process hands back: its verdict, the report and the output mesh.
	uint64 DigestOfProcess(const FZMMeshData& In, const FZMMeshPreprocessSettings& S, FZMMeshPreprocessReport& Report)
	{
		// Starts empty, and a failing run leaves it so; the digest of a failure therefore rests on
		// the verdict, the counters and the texts.
		FZMMeshData Out;
		const bool bOk = FZMMeshPreprocessor::Process(In, Out, Report, S);
		FDigest D;
		D.Bytes(&bOk, sizeof(bOk));
		// The order of the counters is part of the digest, so reordering this list invalidates the
		// pinned values.
		const int32 Counters[5] = {Report.WeldedVertices, Report.RemovedTriangles, Report.CapTriangles, Report.OpenBoundaryEdges, Report.SplitVertices};
		D.Bytes(Counters, sizeof(Counters));
		const int32 WarningCount = Report.Warnings.Num();
		D.Bytes(&WarningCount, sizeof(WarningCount));
		for (const FString& Warning : Report.Warnings)
		{
			D.String(Warning);
		}
		D.String(Report.Error);
		for (const FVector& V : Out.Vertices)
		{
			const double XYZ[3] = {V.X, V.Y, V.Z};
			D.Bytes(XYZ, sizeof(XYZ));
		}
		D.Array(Out.Triangles);
		D.Array(Out.MaterialIds);
		D.Array(Out.GroupIds);
		D.Array(Out.UVIslandIds);
		D.Array(Out.SourceTriangleIds);
		D.Array(Out.SourceVertexIds);
		return D.Hash;
	}

	// A soup over lattice points that sit right on weld-cell boundaries; each corner copy is moved up
	// to 0.9 tolerance per axis, so copies straddle cells, some join and some do not, and chains of
	// copies exercise the non-transitive rule. Mixed in: exact copies, collapsed triangles, slivers,
	// repeats in both windings, and attributes on every triangle and vertex.
	FZMMeshData MakePinWeldSoup(double Tolerance)
	{
		FPinRandom Random(20240611u);
		FZMMeshData Mesh;
		TArray<FVector> Lattice;
		for (int32 X = 0; X < 6; ++X)
		{
			for (int32 Y = 0; Y < 6; ++Y)
			{
				for (int32 Z = 0; Z < 2; ++Z)
				{
					// Neighbouring points are at least 4 tolerances apart. Copies move by up to
					// 0.9 per axis, so copies of different points stay at least 4 - 1.8 = 2.2
					// tolerances apart and cannot weld.
					Lattice.Add(FVector(X * 4.0 * Tolerance, Y * 5.0 * Tolerance, Z * 7.0 * Tolerance) + FVector(0.37, -0.21, 0.05));
				}
			}
		}
		auto AddCorner = [&](int32 Point, double Spread)
		{
			const FVector Offset(Random.Signed(), Random.Signed(), Random.Signed());
			// A copy ends up to 0.9 * sqrt(3), about 1.56 tolerances, from its lattice point, so
			// two copies of one point may lie within the tolerance or beyond it.
			return Mesh.Vertices.Add(Lattice[Point] + Offset * (Spread * Tolerance));
		};
		for (int32 T = 0; T < 400; ++T)
		{
			// Picks the shape: 0 repeats a triangle, 1 uses exact copies, 2 takes two corners from
			// one lattice point, 3 makes a sliver, and 4 to 9 give ordinary triangles. A 0 drawn
			// before there is a triangle to repeat falls through to the ordinary kind.
			const int32 Kind = Random.Below(10);
			if (Kind == 0 && Mesh.Triangles.Num() > 0)
			{
				// Repeat of an earlier triangle, reversed or rotated, on the very same vertices.
				const FIntVector Earlier = Mesh.Triangles[Random.Below(Mesh.Triangles.Num())];
				// Both forms keep the same three vertices, so the filter has to recognise a
				// duplicate whatever its winding or first corner.
				Mesh.Triangles.Add(Random.Below(2) == 0 ? FIntVector(Earlier.X, Earlier.Z, Earlier.Y) : FIntVector(Earlier.Y, Earlier.Z, Earlier.X));
				continue;
			}
			if (Kind == 1)
			{
				// Exact copies of existing vertices (joined even with tolerance 0) plus one new corner.
				const int32 A = Random.Below(Mesh.Vertices.Num() + 1);
				const int32 P = Random.Below(Lattice.Num());
				// A was drawn from 0 to n for n existing vertices. This call raises the count to n
				// + 1, so the test A < Num - 1 below picks an existing vertex for A < n and a
				// lattice point for A = n, which also covers an empty mesh.
				const int32 C = AddCorner(P, 0.9);
				const int32 B = Mesh.Vertices.Add(A < Mesh.Vertices.Num() - 1 ? Mesh.Vertices[A] : Lattice[(P + 7) % Lattice.Num()]);
				Mesh.Triangles.Add(FIntVector(B, C, Mesh.Vertices.Add(Lattice[(P + 13) % Lattice.Num()])));
				continue;
			}
			const int32 P0 = Random.Below(Lattice.Num());
			// Kind 2 takes both corners from the same point; where they weld together, the
			// triangle collapses.
			const int32 P1 = Kind == 2 ? P0 : Random.Below(Lattice.Num());
			const int32 P2 = Random.Below(Lattice.Num());
			const int32 A = AddCorner(P0, 0.9);
			const int32 B = AddCorner(P1, Kind == 2 ? 0.3 : 0.9);
			// For kind 3 the third corner is the midpoint of the first two, so the area is zero
			// apart from rounding and the triangle falls under the area limit.
			const int32 C = Kind == 3 ? Mesh.Vertices.Add(0.5 * (Mesh.Vertices[A] + Mesh.Vertices[B])) : AddCorner(P2, 0.9);
			Mesh.Triangles.Add(FIntVector(A, B, C));
		}
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			Mesh.MaterialIds.Add(Random.Below(4));
			Mesh.GroupIds.Add(Random.Below(3) - 1);
			Mesh.UVIslandIds.Add(Random.Below(5));
			// Steps of 3 from 1000 cannot be mistaken for triangle indices.
			Mesh.SourceTriangleIds.Add(1000 + 3 * T);
		}
		for (int32 V = 0; V < Mesh.Vertices.Num(); ++V)
		{
			// Ids fall as indices rise, so a weld that kept the smallest id instead of the
			// smallest index would change the digest.
			Mesh.SourceVertexIds.Add(50000 - V);
		}
		return Mesh;
	}

	// A box [Min, Min + Size]^3 whose faces are cut into N x N quads, as a soup (own vertices per
	// triangle) with copies moved up to 0.3 tolerance; the face with index SkipFace is left open.
	void AddPinSoupBox(FZMMeshData& Mesh, FPinRandom& Random, const FVector& Min, double Size, int32 N, int32 SkipFace, double Tolerance)
	{
		// Each row is a corner and two edge directions whose cross product points out of the box.
		// Row 0 is the bottom: (0,1,0) x (1,0,0) = (0,0,-1). Row 1 is the top.
		const FVector Faces[6][3] = {
			{FVector(0, 0, 0), FVector(0, 1, 0), FVector(1, 0, 0)},
			{FVector(0, 0, 1), FVector(1, 0, 0), FVector(0, 1, 0)},
			{FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 0, 1)},
			{FVector(0, 1, 0), FVector(0, 0, 1), FVector(1, 0, 0)},
			{FVector(0, 0, 0), FVector(0, 0, 1), FVector(0, 1, 0)},
			{FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)},
		};
		auto Add = [&](const FVector& P)
		{
			const FVector Offset(Random.Signed(), Random.Signed(), Random.Signed());
			return Mesh.Vertices.Add(Min + P * Size + Offset * (0.3 * Tolerance));
		};
		const double Step = 1.0 / double(N);
		for (int32 F = 0; F < 6; ++F)
		{
			// An index outside 0 to 5, such as -1, skips nothing and gives a closed box.
			if (F == SkipFace)
			{
				continue;
			}
			const FVector* Face = Faces[F];
			for (int32 I = 0; I < N; ++I)
			{
				for (int32 J = 0; J < N; ++J)
				{
					const FVector P00 = Face[0] + Face[1] * (I * Step) + Face[2] * (J * Step);
					const FVector P10 = Face[0] + Face[1] * ((I + 1) * Step) + Face[2] * (J * Step);
					const FVector P01 = Face[0] + Face[1] * (I * Step) + Face[2] * ((J + 1) * Step);
					const FVector P11 = Face[0] + Face[1] * ((I + 1) * Step) + Face[2] * ((J + 1) * Step);
					const int32 A = Add(P00);
					const int32 B = Add(P10);
					const int32 C = Add(P11);
					// Corners go along the first direction and then the second, so both halves of
					// the quad inherit the outward normal of the row.
					Mesh.Triangles.Add(FIntVector(A, B, C));
					Mesh.Triangles.Add(FIntVector(Add(P00), Add(P11), Add(P01)));
				}
			}
		}
	}

	// Two soup boxes that touch at one corner (a vertex with two fans after welding), each with a
	// face missing (holes of 4 N edges away from that corner), plus a repeated and a collapsed triangle.
	FZMMeshData MakePinRepairSoup(double Tolerance)
	{
		FPinRandom Random(77u);
		FZMMeshData Mesh;
		// The bottom of the first box is open, as is the top of the second. The boxes touch at
		// (1,1,1), which lies on neither hole, so the shared corner needs a split but does not
		// join the two loops.
		AddPinSoupBox(Mesh, Random, FVector(0.0, 0.0, 0.0), 1.0, 3, 0, Tolerance);
		AddPinSoupBox(Mesh, Random, FVector(1.0, 1.0, 1.0), 1.0, 3, 1, Tolerance);
		const FIntVector First = Mesh.Triangles[5];
		// Goes in after the original at index 5, so the original is the one that is kept and the
		// reversed copy is removed.
		Mesh.Triangles.Insert(FIntVector(First.Z, First.Y, First.X), 9);
		const int32 Base = Mesh.Vertices.Add(FVector(0.5, 0.5, 0.0));
		// Only 0.3 tolerance above the previous vertex, so the two weld and the triangle built on
		// them collapses.
		Mesh.Vertices.Add(FVector(0.5, 0.5, 0.3 * Tolerance));
		Mesh.Triangles.Add(FIntVector(Base, Base + 1, 0));
		return Mesh;
	}
}

TEST(ZMMeshPreprocessor, OutputIsPinnedOnNontrivialMeshes)
{
	struct FCase
	{
		const char* Name;
		FZMMeshData Mesh;
		FZMMeshPreprocessSettings Settings;
		bool bOk;
		int32 Welded;
		int32 Removed;
		int32 Caps;
		int32 Open;
		int32 Split;
		uint64 Digest;
	};
	const double Tol = 0.01;
	FZMMeshData Truncated = MakePinWeldSoup(Tol);
	// The weld stops halfway through the vertices, which pins the number of merges made up to that
	// point.
	Truncated.Vertices[Truncated.Vertices.Num() / 2].Y = NAN;
	FZMMeshData Closed;
	{
		FPinRandom Random(5u);
		// Four cuts per side give 6 * 16 * 6 = 576 soup vertices. The surface of the grid has 5^3
		// - 3^3 = 98 points, hence the 478 welds expected below.
		AddPinSoupBox(Closed, Random, FVector(-1.0, 2.0, 0.5), 2.0, 4, -1, 1e-5);
	}
	// The counters for the open boxes can be checked by hand. The soup has 2 * 5 * 9 * 6 + 2 = 542
	// vertices and 104 remain before the split, so 438 weld. Each hole has 4 * 3 = 12 edges, 24 in
	// all, and takes 12 - 2 = 10 caps, 20 in all.
	const FCase Cases[] = {
		{"weld soup", MakePinWeldSoup(Tol), Settings(false, false, Tol, 1e-6), true, 724, 71, 0, 0, 0, 0x33a478f9b28cdb37ull},
		{"weld soup, tolerance 0", MakePinWeldSoup(Tol), Settings(false, false, 0.0, 1e-6), true, 45, 91, 0, 0, 0, 0xe8efa42392c0df22ull},
		{"weld soup, fails at a vertex", Truncated, Settings(false, false, Tol, 1e-6), false, 288, 0, 0, 0, 0, 0x19657ff1735e2214ull},
		{"open boxes, repair", MakePinRepairSoup(1e-5), Settings(true, false), true, 438, 2, 0, 24, 1, 0x9a5c48f15c15a091ull},
		{"open boxes, repair and cap", MakePinRepairSoup(1e-5), Settings(true, true), true, 438, 2, 20, 24, 1, 0x074c21eb6ed136a2ull},
		{"closed box, repair and cap", Closed, Settings(true, true), true, 478, 0, 0, 0, 0, 0x18a6730bd672dab7ull},
	};
	for (const FCase& Case : Cases)
	{
		FZMMeshPreprocessReport Report;
		const uint64 Digest = DigestOfProcess(Case.Mesh, Case.Settings, Report);
		EXPECT_EQ(Report.Error.IsEmpty(), Case.bOk) << Case.Name << ": " << *Report.Error;
		// The counters are also part of the digest; checking them one by one shows which stage
		// changed when the digest differs.
		EXPECT_EQ(Report.WeldedVertices, Case.Welded) << Case.Name;
		EXPECT_EQ(Report.RemovedTriangles, Case.Removed) << Case.Name;
		EXPECT_EQ(Report.CapTriangles, Case.Caps) << Case.Name;
		EXPECT_EQ(Report.OpenBoundaryEdges, Case.Open) << Case.Name;
		EXPECT_EQ(Report.SplitVertices, Case.Split) << Case.Name;
		EXPECT_EQ(Digest, Case.Digest) << Case.Name;
	}
}
