/*
 * Runs the solid simplifier on closed meshes and judges the result by geometry and topology rather
 * than by exact triangle lists. The first three tests expect success: the output must stay a
 * closed manifold with fewer triangles, and depending on the test also keep its volume, its
 * distance to the input or its genus. The last test feeds inputs that must be refused, where the
 * call returns false and the output mesh keeps what it held before.
 */
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMSolidSimplify.h"
#include "ZMTestMeshes.h"
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace
{
	// Coordinates are compared exactly, with no tolerance, so a vertex moved by even a rounding
	// error is not found in the set.
	std::set<std::tuple<double, double, double>> PointSet(const TArray<FVector>& Points)
	{
		std::set<std::tuple<double, double, double>> Set;
		for (const FVector& P : Points)
		{
			Set.emplace(P.X, P.Y, P.Z);
		}
		return Set;
	}

	FZMMeshData WithSourceIds(FZMMeshData Mesh)
	{
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			// Ids start at 1000 so that they cannot pass for plain triangle indices: output
			// holding index 5 instead of id 1005 fails the range check.
			Mesh.SourceTriangleIds.Add(1000 + T);
		}
		return Mesh;
	}
}

TEST(ZMSolidSimplify, FlatFacesThinToFewTrianglesWithTheSameCornersAndVolume)
{
	// A 2 m box marched into 8 x 8 cells a face: its faces need none of their inner vertices.
	const FZMMeshData Box = WithSourceIds(ZMTestMeshes::MakeSubdividedBox(FVector(-100.0), FVector(100.0), 8));
	FZMMeshData Thin;
	ASSERT_TRUE(ZMSolidSimplify::Simplify(Box, 0.25, FZMCancelToken(), Thin));
	EXPECT_TRUE(ZMTestMeshes::IsClosedManifold(Thin));
	EXPECT_LT(Thin.Triangles.Num(), Box.Triangles.Num() / 4);
	// The box is 200 on a side, so 200 * 200 * 200 = 8e6. Collapses inside a flat face or along a
	// straight edge change no volume, which is why the tolerance can be this tight.
	EXPECT_NEAR(ZMTestMeshes::SignedVolume(Thin), 8e6, 1e-6);
	EXPECT_EQ(FBox(Thin.Vertices), FBox(Box.Vertices));
	// Every vertex kept is one of the solid's, and each triangle says which it stands in for.
	const auto Kept = PointSet(Box.Vertices);
	for (const FVector& V : Thin.Vertices)
	{
		EXPECT_TRUE(Kept.count({V.X, V.Y, V.Z})) << V.X << " " << V.Y << " " << V.Z;
	}
	ASSERT_EQ(Thin.SourceTriangleIds.Num(), Thin.Triangles.Num());
	// A set drops duplicates, so equal sizes mean that no two output triangles name the same
	// source triangle.
	EXPECT_EQ(std::set<int32>(Thin.SourceTriangleIds.begin(), Thin.SourceTriangleIds.end()).size(), size_t(Thin.Triangles.Num()));
	for (const int32 Id : Thin.SourceTriangleIds)
	{
		EXPECT_TRUE(Id >= 1000 && Id < 1000 + Box.Triangles.Num()) << Id;
	}
	EXPECT_TRUE(Thin.MaterialIds.IsEmpty());
}

TEST(ZMSolidSimplify, CurvedSurfacesStayWithinTheErrorAndKeepTheirShape)
{
	struct FCase
	{
		const char* Name;
		FZMMeshData Mesh;
		// Vertices - edges + triangles. On a closed mesh each triangle has three edges shared by
		// two, so edges = 1.5 * triangles and the sum becomes vertices - triangles / 2. A cube
		// with 8 vertices and 12 triangles gives 8 - 6 = 2; a torus gives 0.
		int32 EulerCharacteristic;
	};
	const FCase Cases[] = {
		{"sphere", ZMTestMeshes::MakeIcosphere(100.0, 5), 2},
		{"torus", ZMTestMeshes::MakeTorus(80.0, 20.0, 96, 48), 0},
	};
	for (const double MaxError : {0.25, 1.0})
	{
		for (const FCase& Case : Cases)
		{
			FZMMeshData Thin;
			ASSERT_TRUE(ZMSolidSimplify::Simplify(Case.Mesh, MaxError, FZMCancelToken(), Thin)) << Case.Name;
			EXPECT_TRUE(ZMTestMeshes::IsClosedManifold(Thin)) << Case.Name;
			EXPECT_LT(Thin.Triangles.Num(), Case.Mesh.Triangles.Num()) << Case.Name;
			// A closed surface's vertices less half its triangles: its genus is kept.
			EXPECT_EQ(Thin.Vertices.Num() - Thin.Triangles.Num() / 2, Case.EulerCharacteristic) << Case.Name;
			// Both surfaces within about the error of each other, either way.
			EXPECT_LE(ZMTestMeshes::FarthestFrom(ZMTestMeshes::SampleTriangles(Thin, 2.0), Case.Mesh), 1.5 * MaxError) << Case.Name << " " << MaxError;
			// The input is dense enough for its vertices to stand for its surface. The thinned
			// triangles are larger and can stray in their middles, so the opposite direction
			// samples them.
			EXPECT_LE(ZMTestMeshes::FarthestFrom(Case.Mesh.Vertices, Thin), 1.5 * MaxError) << Case.Name << " " << MaxError;
			// A positive sign shows that the triangles still wind outward.
			EXPECT_GT(ZMTestMeshes::SignedVolume(Thin), 0.0) << Case.Name;
		}
	}
}

TEST(ZMSolidSimplify, NoErrorIsLargeEnoughToPinchOrCloseAHandle)
{
	// Rings of three: most collapses would join two vertices that share a third neighbour.
	for (const int32 Segments : {12, 24})
	{
		const FZMMeshData Torus = ZMTestMeshes::MakeTorus(80.0, 20.0, Segments, 3);
		FZMMeshData Thin;
		// An error of 1000 is far more than the torus's width of 200, so distance stops no
		// collapse here and only the topology rules can.
		ASSERT_TRUE(ZMSolidSimplify::Simplify(Torus, 1000.0, FZMCancelToken(), Thin)) << Segments;
		EXPECT_LT(Thin.Triangles.Num(), Torus.Triangles.Num()) << Segments;
		EXPECT_TRUE(ZMTestMeshes::IsClosedManifold(Thin)) << Segments;
		EXPECT_EQ(Thin.Vertices.Num() - Thin.Triangles.Num() / 2, 0) << Segments;
		// Three rings of three vertices make 9 vertices and 9 quads, which is 18 triangles, and 9
		// - 18 / 2 = 0 as a torus needs.
		EXPECT_GE(Thin.Triangles.Num(), 18) << Segments;
	}
}

TEST(ZMSolidSimplify, WhatItCannotReadAsAClosedManifoldIsLeftAlone)
{
	FZMMeshData OpenBox = ZMTestMeshes::MakeSubdividedBox(FVector(0.0), FVector(100.0), 4);
	// Taking some triangles out of a closed surface leaves border edges with a single triangle, so
	// the mesh is no longer closed.
	OpenBox.Triangles.RemoveAt(0, 32);
	// Two boxes touching at one corner: that corner's triangles make two fans.
	FZMMeshData Pinched = ZMTestMeshes::MakeSubdividedBox(FVector(0.0), FVector(100.0), 4);
	FZMMeshData Other = ZMTestMeshes::MakeSubdividedBox(FVector(100.0), FVector(200.0), 4);
	const int32 Offset = Pinched.Vertices.Num();
	int32 Shared = INDEX_NONE;
	for (int32 V = 0; V < Other.Vertices.Num(); ++V)
	{
		Shared = Other.Vertices[V] == FVector(100.0) ? V : Shared;
	}
	ASSERT_NE(Shared, INDEX_NONE);
	int32 Corner = Pinched.Vertices.IndexOfByKey(FVector(100.0));
	ASSERT_NE(Corner, INDEX_NONE);
	Pinched.Vertices.Append(Other.Vertices);
	for (FIntVector T : Other.Triangles)
	{
		for (int32 I = 0; I < 3; ++I)
		{
			// Both boxes must use one index for the common corner, or they would merely be two
			// separate closed solids. The other indices move past the first box's vertices.
			T[I] = T[I] == Shared ? Corner : T[I] + Offset;
		}
		Pinched.Triangles.Add(T);
	}
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	const FZMMeshData Box = ZMTestMeshes::MakeSubdividedBox(FVector(0.0), FVector(100.0), 8);

	struct FCase
	{
		const char* Name;
		// The table holds references, so the meshes and tokens are declared before it. The cube
		// made inside the braces lives as long as the table does.
		const FZMMeshData& Mesh;
		double MaxError;
		const FZMCancelToken& Token;
	};
	const FZMCancelToken Live;
	const FCase Cases[] = {
		{"open", OpenBox, 1.0, Live},
		{"pinched corner", Pinched, 1.0, Live},
		{"no error allowed", Box, 0.0, Live},
		{"cancelled", Box, 1.0, Cancelled},
		{"nothing to collapse", ZMTestMeshes::MakeUnitCube(), 0.5, Live},
	};
	for (const FCase& Case : Cases)
	{
		// Filled beforehand so that a refused call which clears or partly writes its output is
		// noticed.
		FZMMeshData Out = ZMTestMeshes::MakeUnitCube();
		const FZMMeshData Before = Out;
		EXPECT_FALSE(ZMSolidSimplify::Simplify(Case.Mesh, Case.MaxError, Case.Token, Out)) << Case.Name;
		EXPECT_EQ(Out.Vertices, Before.Vertices) << Case.Name;
		EXPECT_EQ(Out.Triangles, Before.Triangles) << Case.Name;
	}
}
