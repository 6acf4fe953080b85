/*
 * Tests a triangle mesh container: validation, copying out a subset of triangles, edge adjacency,
 * and copy and move. Several tests start from the small strip built by MakeStrip, change it and
 * compare exact index lists, so they fix the order of the output as well as its content. Closed
 * shapes come from ZMTestMeshes, and their signed volume shows whether the winding survives an
 * operation. Extraction validates the mesh before it copies, so a broken mesh yields the same
 * message from either call.
 */
#include "Geometry/ZMMeshData.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
	// The tests compare these texts with the reported error, so a reworded message in the mesh
	// code has to be reworded here too.
	const TCHAR* const NoGeometry = TEXT("Mesh has no vertices or triangles.");
	const TCHAR* const BadLengths = TEXT("Mesh attribute and source-map lengths must match the geometry.");
	const TCHAR* const NonFinite = TEXT("Mesh contains a non-finite vertex.");
	const TCHAR* const BadIndices = TEXT("Mesh contains invalid or repeated triangle vertex indices.");
	const TCHAR* const BadSelection = TEXT("Triangle selection contains an invalid index.");

	/** Four triangles over six vertices; vertex 5 is unused. */
	FZMMeshData MakeStrip()
	{
		FZMMeshData Mesh;
		for (int32 I = 0; I < 6; ++I)
		{
			Mesh.Vertices.Add(FVector(I, I % 2, 0));
		}
		// Triangle 3 joins vertices 0, 2 and 4, which all lie on y = 0, so it has zero area. The
		// strip still counts as valid: validation looks at lengths, finiteness and indices, not at
		// area.
		Mesh.Triangles = {FIntVector(0, 1, 2), FIntVector(1, 3, 2), FIntVector(2, 3, 4), FIntVector(0, 2, 4)};
		return Mesh;
	}
}

TEST(ZMMeshData, ValidateMessagesInOrder)
{
	struct FCase
	{
		const char* Label;
		TFunction<void(FZMMeshData&)> Break;
		const TCHAR* Message;
	};
	const double Inf = std::numeric_limits<double>::infinity();
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	// The two cases with a double defect pin the order of the checks: attribute lengths first,
	// then finite coordinates, then indices. Swapping two checks would still reject those meshes,
	// but with the wrong message.
	const FCase Cases[] = {
		{"no triangles", [](FZMMeshData& M)
			{ M.Triangles.Empty(); },
			NoGeometry},
		{"no vertices", [](FZMMeshData& M)
			{ M.Vertices.Empty(); },
			NoGeometry},
		{"material ids short", [](FZMMeshData& M)
			{ M.MaterialIds = {0, 0}; },
			BadLengths},
		{"group ids long", [](FZMMeshData& M)
			{ M.GroupIds.Init(0, 5); },
			BadLengths},
		{"uv islands short", [](FZMMeshData& M)
			{ M.UVIslandIds = {1}; },
			BadLengths},
		{"source triangles short", [](FZMMeshData& M)
			{ M.SourceTriangleIds = {1, 2, 3}; },
			BadLengths},
		{"source vertices as long as the triangles", [](FZMMeshData& M)
			{ M.SourceVertexIds.Init(0, M.Triangles.Num()); },
			BadLengths},
		{"infinite coordinate", [Inf](FZMMeshData& M)
			{ M.Vertices[3].Y = Inf; },
			NonFinite},
		{"NaN coordinate in an unused vertex", [NaN](FZMMeshData& M)
			{ M.Vertices[5].Z = NaN; },
			NonFinite},
		{"non-finite beats a bad index", [NaN](FZMMeshData& M)
			{ M.Vertices[0].X = NaN; M.Triangles[1] = FIntVector(0, 9, 1); },
			NonFinite},
		{"lengths beat non-finite", [NaN](FZMMeshData& M)
			{ M.Vertices[0].X = NaN; M.MaterialIds = {1}; },
			BadLengths},
		{"index out of range", [](FZMMeshData& M)
			{ M.Triangles[2] = FIntVector(2, 3, 6); },
			BadIndices},
		{"negative index", [](FZMMeshData& M)
			{ M.Triangles[0] = FIntVector(-1, 1, 2); },
			BadIndices},
		{"repeated corner", [](FZMMeshData& M)
			{ M.Triangles[3] = FIntVector(4, 4, 1); },
			BadIndices},
		{"first and last corner equal", [](FZMMeshData& M)
			{ M.Triangles[3] = FIntVector(2, 1, 2); },
			BadIndices},
	};
	for (const FCase& Case : Cases)
	{
		// A fresh strip for each case keeps one defect from leaking into the next.
		FZMMeshData Mesh = MakeStrip();
		Case.Break(Mesh);
		// The old text must be replaced by the message, not kept or appended to.
		FString Error = TEXT("stale");
		EXPECT_FALSE(Mesh.Validate(Error)) << Case.Label;
		EXPECT_EQ(Error.ToStdString(), FString(Case.Message).ToStdString()) << Case.Label;
	}
}

TEST(ZMMeshData, ValidMeshesPass)
{
	FZMMeshData Mesh = MakeStrip();
	FString Error = TEXT("stale");
	EXPECT_TRUE(Mesh.Validate(Error));
	EXPECT_TRUE(Error.IsEmpty()) << "the error string is emptied";

	// Full-length attributes pass; empty ones stand for defaults.
	Mesh.MaterialIds.Init(2, 4);
	// Material ids go per triangle (4) and source vertex ids per vertex (6); each array is
	// measured against its own count.
	Mesh.SourceVertexIds.Init(0, 6);
	EXPECT_TRUE(Mesh.Validate(Error));

	FZMMeshData Torus = ZMTestMeshes::MakeTorus();
	EXPECT_TRUE(Torus.Validate(Error));
}

TEST(ZMMeshData, ExtractSubsetOrdersAndRenumbers)
{
	FZMMeshData Mesh = MakeStrip();
	FZMMeshData Out;
	FString Error;
	// Selection 2, 0, 2 keeps triangles 0 and 2 in that order.
	ASSERT_TRUE(Mesh.ExtractSubset({2, 0, 2}, Out, Error)) << *Error;
	ASSERT_EQ(Out.Triangles.Num(), 2);
	// Triangle 0 = (0,1,2) numbers 0,1,2 -> 0,1,2; triangle 2 = (2,3,4) adds 3 -> 3, 4 -> 4.
	EXPECT_EQ(Out.Triangles[0], FIntVector(0, 1, 2));
	EXPECT_EQ(Out.Triangles[1], FIntVector(2, 3, 4));
	// Triangles 0 and 2 together use vertices 0 to 4, so five of the six are copied.
	EXPECT_EQ(Out.Vertices.Num(), 5) << "the unused vertex 5 is dropped";
	// The strip has no source maps of its own, so the output records plain input indices.
	EXPECT_EQ(Out.SourceVertexIds, (TArray<int32>{0, 1, 2, 3, 4}));
	EXPECT_EQ(Out.SourceTriangleIds, (TArray<int32>{0, 2}));

	// First use decides the numbering: triangle 1 = (1,3,2) then 3 = (0,2,4).
	ASSERT_TRUE(Mesh.ExtractSubset({3, 1}, Out, Error));
	// The selection is sorted first, so triangle 1 comes before 3. It maps 1 -> 0, 3 -> 1, 2 -> 2;
	// triangle 3 = (0,2,4) then adds 0 -> 3 and 4 -> 4 and reuses 2, which gives (3,2,4).
	EXPECT_EQ(Out.SourceVertexIds, (TArray<int32>{1, 3, 2, 0, 4}));
	EXPECT_EQ(Out.Triangles[0], FIntVector(0, 1, 2));
	EXPECT_EQ(Out.Triangles[1], FIntVector(3, 2, 4));
	EXPECT_EQ(Out.Vertices[1], Mesh.Vertices[3]);
}

TEST(ZMMeshData, ExtractSubsetFillsDefaultsOrCarriesSources)
{
	const FZMMeshData Mesh = MakeStrip();
	FZMMeshData Out;
	FString Error;
	// An empty selection means the whole mesh, not an empty result.
	ASSERT_TRUE(Mesh.ExtractSubset({}, Out, Error));
	EXPECT_EQ(Out.Triangles.Num(), 4);
	EXPECT_EQ(Out.Vertices.Num(), 5);
	// Attributes missing from the input are written out in full: material 0, and -1 for group and
	// UV island.
	EXPECT_EQ(Out.MaterialIds, (TArray<int32>{0, 0, 0, 0}));
	EXPECT_EQ(Out.GroupIds, (TArray<int32>{-1, -1, -1, -1}));
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{-1, -1, -1, -1}));
	EXPECT_EQ(Out.SourceTriangleIds, (TArray<int32>{0, 1, 2, 3}));
	EXPECT_EQ(Out.SourceVertexIds, (TArray<int32>{0, 1, 2, 3, 4}));
	EXPECT_TRUE(Out.Validate(Error));

	// Source maps keep pointing at the user's mesh through a second extraction.
	FZMMeshData Attributed = MakeStrip();
	Attributed.MaterialIds = {7, 8, 9, 10};
	Attributed.GroupIds = {1, 2, 3, 4};
	Attributed.UVIslandIds = {5, 6, 7, 8};
	// The -1 marks a triangle without a source; it must come through as -1 and not be replaced by
	// the triangle's own index 2.
	Attributed.SourceTriangleIds = {40, 41, -1, 43};
	Attributed.SourceVertexIds = {100, 101, 102, 103, 104, 105};
	ASSERT_TRUE(Attributed.ExtractSubset({3, 2}, Out, Error));
	EXPECT_EQ(Out.MaterialIds, (TArray<int32>{9, 10}));
	EXPECT_EQ(Out.GroupIds, (TArray<int32>{3, 4}));
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{7, 8}));
	EXPECT_EQ(Out.SourceTriangleIds, (TArray<int32>{-1, 43}));
	// Triangle 2 = (2,3,4) comes first and brings 102, 103, 104; triangle 3 = (0,2,4) adds just
	// vertex 0, hence 100 at the end.
	EXPECT_EQ(Out.SourceVertexIds, (TArray<int32>{102, 103, 104, 100}));

	FZMMeshData Again;
	ASSERT_TRUE(Out.ExtractSubset({1}, Again, Error));
	EXPECT_EQ(Again.SourceTriangleIds, (TArray<int32>{43}));
	// Triangle 1 of the first result is (3,0,2) in its own numbering. The ids are looked up
	// through that result's map, so they come out as 100, 102, 104 and not as 3, 0, 2.
	EXPECT_EQ(Again.SourceVertexIds, (TArray<int32>{100, 102, 104}));
}

TEST(ZMMeshData, ExtractSubsetFailureLeavesOutputUntouched)
{
	const FZMMeshData Mesh = MakeStrip();
	// The cube differs from the strip in its vertices and triangles, so a partial write to the
	// output would show up.
	const FZMMeshData Marker = ZMTestMeshes::MakeUnitCube();
	// One below the range, one past the last triangle (the strip has 4), and one far outside.
	for (const int32 BadIndex : {-1, 4, 1000})
	{
		FZMMeshData Out = Marker;
		FString Error;
		// The valid index 0 comes first, so this also catches an extraction that starts writing
		// before it has checked the whole selection.
		EXPECT_FALSE(Mesh.ExtractSubset({0, BadIndex}, Out, Error));
		EXPECT_EQ(Error, BadSelection);
		EXPECT_EQ(Out.Vertices, Marker.Vertices);
		EXPECT_EQ(Out.Triangles, Marker.Triangles);
	}

	FZMMeshData Broken = MakeStrip();
	Broken.Triangles[0] = FIntVector(4, 4, 7);
	FZMMeshData Out = Marker;
	FString Error;
	// With an empty selection no index can be wrong, so the error has to come from validating the
	// mesh itself.
	EXPECT_FALSE(Broken.ExtractSubset({}, Out, Error));
	EXPECT_EQ(Error, BadIndices) << "the selection step validates the mesh first";
	EXPECT_EQ(Out.Triangles, Marker.Triangles);
}

TEST(ZMMeshData, ExtractSubsetOfAClosedMeshStaysClosedAndOriented)
{
	const FZMMeshData Cube = ZMTestMeshes::MakeUnitCube();
	FZMMeshData Out;
	FString Error;
	ASSERT_TRUE(Cube.ExtractSubset({}, Out, Error));
	EXPECT_NEAR(ZMTestMeshes::SignedVolume(Out), 1.0, 1e-12);

	const FZMMeshData Hollow = ZMTestMeshes::MakeHollowBox(1.0, 0.5);
	// The outer box has side 2 and volume 8. The cavity has side 1 and is wound the other way, so
	// it subtracts 1.
	EXPECT_NEAR(ZMTestMeshes::SignedVolume(Hollow), 8.0 - 1.0, 1e-12);
	TArray<int32> Outer;
	// The outer box owns the first 12 triangles; taken alone it must give the full 8 again,
	// without the cavity.
	for (int32 T = 0; T < 12; ++T)
	{
		Outer.Add(T);
	}
	ASSERT_TRUE(Hollow.ExtractSubset(Outer, Out, Error));
	EXPECT_EQ(Out.Vertices.Num(), 8);
	EXPECT_NEAR(ZMTestMeshes::SignedVolume(Out), 8.0, 1e-12);
}

TEST(ZMMeshData, TriangleAdjacency)
{
	// Triangles 0 and 1 share edge 1-2; 2 shares only corner 2 with them; 3 repeats 0 reversed.
	FZMMeshData Mesh;
	Mesh.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0), FVector(-1, 2, 0), FVector(-1, 1, 0)};
	Mesh.Triangles = {FIntVector(0, 1, 2), FIntVector(1, 3, 2), FIntVector(2, 4, 5), FIntVector(0, 2, 1)};
	// The leftover entry checks that the output is rebuilt and not added to.
	TArray<TArray<int32>> Adjacency = {{99}};
	Mesh.BuildTriangleAdjacency(Adjacency);
	ASSERT_EQ(Adjacency.Num(), 4);
	// Triangle 3 = (0,2,1) shares all three edges with triangle 0. Neighbour lists hold no
	// duplicates and are in ascending order.
	EXPECT_EQ(Adjacency[0], (TArray<int32>{1, 3})) << "the reversed twin is adjacent once, not three times";
	EXPECT_EQ(Adjacency[1], (TArray<int32>{0, 3}));
	EXPECT_TRUE(Adjacency[2].IsEmpty()) << "a shared corner is not an edge";
	EXPECT_EQ(Adjacency[3], (TArray<int32>{0, 1}));
}

TEST(ZMMeshData, AdjacencyOfClosedMeshesAndFins)
{
	TArray<TArray<int32>> Adjacency;
	ZMTestMeshes::MakeIcosphere(1.0, 1).BuildTriangleAdjacency(Adjacency);
	// One subdivision splits each of the icosahedron's 20 faces into 4, giving 80. On a closed
	// surface each triangle then has one neighbour per edge.
	ASSERT_EQ(Adjacency.Num(), 80);
	for (const TArray<int32>& Neighbours : Adjacency)
	{
		EXPECT_EQ(Neighbours.Num(), 3);
	}

	// Three triangles on one edge are all adjacent to each other.
	FZMMeshData Fin;
	Fin.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, -1, 0), FVector(0, 0, 1)};
	Fin.Triangles = {FIntVector(0, 1, 2), FIntVector(1, 0, 3), FIntVector(0, 1, 4)};
	Fin.BuildTriangleAdjacency(Adjacency);
	EXPECT_EQ(Adjacency[0], (TArray<int32>{1, 2}));
	EXPECT_EQ(Adjacency[1], (TArray<int32>{0, 2}));
	EXPECT_EQ(Adjacency[2], (TArray<int32>{0, 1}));
}

TEST(ZMMeshData, CopyAndMoveSemantics)
{
	FZMMeshData Source = MakeStrip();
	Source.MaterialIds = {1, 2, 3, 4};
	FZMMeshData Copy = Source;
	// Writing to the copy must not reach the source, so the two may not share vertex storage.
	Copy.Vertices[0].X = 50.0;
	EXPECT_EQ(Source.Vertices[0].X, 0.0);

	FZMMeshData Target;
	Target = MoveTemp(Source);
	EXPECT_EQ(Target.Triangles.Num(), 4);
	EXPECT_EQ(Target.MaterialIds.Num(), 4);
	EXPECT_TRUE(Source.Vertices.IsEmpty());
	EXPECT_TRUE(Source.Triangles.IsEmpty());
	EXPECT_TRUE(Source.MaterialIds.IsEmpty());

	// The reference makes both sides of the assignments below the same object. A move that cleared
	// its target before taking over the arrays would lose the mesh here.
	FZMMeshData& Alias = Target;
	Target = MoveTemp(Alias);
	EXPECT_EQ(Target.Triangles.Num(), 4) << "self-move keeps the mesh";
	Target = Alias;
	EXPECT_EQ(Target.Vertices.Num(), 6) << "self-copy keeps the mesh";
}

TEST(ZMMeshData, TestMeshesFaceOutward)
{
	FString Error;
	struct FCase
	{
		const char* Label;
		FZMMeshData Mesh;
		double Volume;
	};
	const FCase Cases[] = {
		{"unit cube", ZMTestMeshes::MakeUnitCube(), 1.0},
		{"L prism", ZMTestMeshes::MakeLShapePrism(1.0, 2.0), 6.0},
		{"hollow box", ZMTestMeshes::MakeHollowBox(1.0, 0.5), 7.0},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_TRUE(Case.Mesh.Validate(Error)) << Case.Label;
		// Signed volume is positive when the triangles face outward, so this checks winding and
		// size in one number.
		EXPECT_NEAR(ZMTestMeshes::SignedVolume(Case.Mesh), Case.Volume, 1e-9) << Case.Label;
	}
	// Curved closed meshes: positive and close to the analytic volume.
	EXPECT_NEAR(ZMTestMeshes::SignedVolume(ZMTestMeshes::MakeTorus(2.0, 0.5, 48, 24)), 2.0 * UE_DOUBLE_PI * UE_DOUBLE_PI * 2.0 * 0.25, 0.2);
	// The exact volume is about 4.19; flat facets only approximate the sphere, hence the wide
	// tolerance.
	EXPECT_NEAR(ZMTestMeshes::SignedVolume(ZMTestMeshes::MakeIcosphere(1.0, 3)), 4.0 / 3.0 * UE_DOUBLE_PI, 0.05);
	// The bowl faces its centre.
	const FZMMeshData Bowl = ZMTestMeshes::MakeBowl(1.0);
	for (const FIntVector& T : Bowl.Triangles)
	{
		const FVector A = Bowl.Vertices[T.X];
		const FVector Normal = FVector::CrossProduct(Bowl.Vertices[T.Y] - A, Bowl.Vertices[T.Z] - A);
		// The vector -A points from the corner to the origin, so a positive product means the
		// triangle faces inward.
		EXPECT_GT(FVector::DotProduct(Normal, -A), 0.0);
	}
}
