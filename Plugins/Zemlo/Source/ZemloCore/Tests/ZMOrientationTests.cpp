/*
 * Checks how FZMDecomposition::OrientComponentsOutward sorts a mesh's triangles into components,
 * finds which component encloses which, and turns the windings so that solids face out and
 * cavities face in. The tests build meshes from boxes of known winding, run the call, which edits
 * the triangles in place, and then compare the optional FZMMeshComponents record with hand-written
 * lists. Boxes are appended one after another with twelve triangles each, so a component's index
 * and triangle range follow from the order of the calls. SignedVolume gives a second check that
 * does not depend on the record.
 */
#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

namespace
{
	// The shared box, appended wound outward or inward.
	void AddBox(FZMMeshData& Mesh, const FVector& Min, const FVector& Max, bool bOutward)
	{
		FZMMeshData Box = ZMTestMeshes::MakeBox(Min, Max);
		if (!bOutward)
		{
			ZMTestMeshes::FlipWinding(Box);
		}
		ZMTestMeshes::AppendMesh(Mesh, Box);
	}

	// Cubes centred at the origin with the given half sizes and windings, appended in order.
	FZMMeshData MakeNest(const TArray<double>& HalfSizes, const TArray<bool>& Outward)
	{
		FZMMeshData Mesh;
		for (int32 I = 0; I < HalfSizes.Num(); ++I)
		{
			const double H = HalfSizes[I];
			AddBox(Mesh, FVector(-H, -H, -H), FVector(H, H, H), Outward[I]);
		}
		return Mesh;
	}

	// Signed volume of the triangles [First, First + Count).
	double SignedVolume(const FZMMeshData& Mesh, int32 First, int32 Count)
	{
		double Sum = 0.0;
		for (int32 T = First; T < First + Count; ++T)
		{
			const FIntVector& Tri = Mesh.Triangles[T];
			// Each term is six times the signed volume of the tetrahedron from the origin to the
			// triangle. Over a closed surface the parts outside cancel, leaving a positive sum for
			// outward winding and a negative one for inward. The indices are not checked, so the
			// range must hold valid triangles.
			Sum += Mesh.Vertices[Tri.X] | (Mesh.Vertices[Tri.Y] ^ Mesh.Vertices[Tri.Z]);
		}
		return Sum / 6.0;
	}

	// Widens the byte flags so they can be compared with int32 lists, as TArray equality needs
	// matching element types.
	TArray<int32> ToInts(const TArray<uint8>& Bytes)
	{
		TArray<int32> Out;
		for (const uint8 B : Bytes)
		{
			Out.Add(B);
		}
		return Out;
	}
}

TEST(ZMOrientation, InsideOutCubeIsFlipped)
{
	FZMMeshData Mesh = MakeNest({1.0}, {false});
	const TArray<FIntVector> Before = Mesh.Triangles;
	FZMMeshComponents Components;
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr));
	EXPECT_EQ(Components.TriangleComponent, TArray<int32>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(ToInts(Components.Closed), TArray<int32>({1}));
	EXPECT_EQ(ToInts(Components.Solid), TArray<int32>({1}));
	EXPECT_EQ(Components.Container, TArray<int32>({-1}));
	EXPECT_EQ(Components.SolidRoot, TArray<int32>({0}));
	EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({1}));
	// Half size 1 means an edge of 2, so the volume is 2 * 2 * 2 = 8, positive once the cube faces
	// out.
	EXPECT_NEAR(SignedVolume(Mesh, 0, 12), 8.0, 1e-12);
	for (int32 T = 0; T < 12; ++T)
	{
		// A flip swaps the second and third index and keeps the first, and the triangles keep
		// their places in the list.
		EXPECT_EQ(Mesh.Triangles[T], FIntVector(Before[T].X, Before[T].Z, Before[T].Y));
	}

	// An outward cube is left as it is, also without a record.
	FZMMeshData Outward = MakeNest({1.0}, {true});
	const TArray<FIntVector> Kept = Outward.Triangles;
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Outward, nullptr, nullptr));
	EXPECT_EQ(Outward.Triangles, Kept);
}

TEST(ZMOrientation, OpenAndFlatComponentsAreNeverFlipped)
{
	FZMMeshData Open = MakeNest({1.0}, {false});
	// The cube is wound inward and would be flipped if it were closed. Taking two triangles away
	// leaves edges without a partner, so the zero in Flipped comes from the opening and not from
	// the winding.
	Open.Triangles.RemoveAt(0, 2);
	const TArray<FIntVector> OpenBefore = Open.Triangles;
	FZMMeshComponents Components;
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Open, &Components, nullptr));
	EXPECT_EQ(ToInts(Components.Closed), TArray<int32>({0}));
	EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({0}));
	EXPECT_EQ(Open.Triangles, OpenBefore);

	// A double-sided quad is closed by the balance rule but encloses nothing. Inside a box it gets a
	// container but is no container itself.
	FZMMeshData Mesh = MakeNest({2.0}, {true});
	const int32 Base = Mesh.Vertices.Num();
	Mesh.Vertices.Append({FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(1.0, 1.0, 0.0), FVector(0.0, 1.0, 0.0)});
	// The last two triangles repeat the first two in reverse. Each directed edge, such as Base to
	// Base + 1, thus meets its opposite, while the signed volumes cancel to zero.
	Mesh.Triangles.Append({FIntVector(Base, Base + 1, Base + 2), FIntVector(Base, Base + 2, Base + 3), FIntVector(Base, Base + 2, Base + 1), FIntVector(Base, Base + 3, Base + 2)});
	// This box straddles the quad's plane, yet its container is expected to be component 0, not
	// the quad, which is component 1. Being wound against the outer box it counts as a cavity, so
	// it stays inward.
	AddBox(Mesh, FVector(0.2, 0.2, -0.1), FVector(0.4, 0.4, 0.1), false);
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr));
	EXPECT_EQ(ToInts(Components.Closed), TArray<int32>({1, 1, 1}));
	EXPECT_EQ(ToInts(Components.Solid), TArray<int32>({1, 0, 1}));
	EXPECT_EQ(Components.Container, TArray<int32>({-1, 0, 0}));
	EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({0, 0, 0}));
}

TEST(ZMOrientation, HollowBoxKeepsItsCavityInwardAndFlipsAsOne)
{
	struct FCase
	{
		bool bOuterOutward;
		int32 ExpectedFlipped;
	};
	for (const FCase& Case : {FCase{true, 0}, FCase{false, 1}})
	{
		SCOPED_TRACE(Case.bOuterOutward);
		// The inner cube is wound against the outer one in both cases, which makes it a cavity
		// that shares root 0. The pair is therefore turned together or not at all.
		FZMMeshData Mesh = MakeNest({2.0, 1.0}, {Case.bOuterOutward, !Case.bOuterOutward});
		FZMMeshComponents Components;
		ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr));
		EXPECT_EQ(Components.Container, TArray<int32>({-1, 0}));
		EXPECT_EQ(Components.SolidRoot, TArray<int32>({0, 0}));
		EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({Case.ExpectedFlipped, Case.ExpectedFlipped}));
		EXPECT_NEAR(SignedVolume(Mesh, 0, 12), 64.0, 1e-9);
		// The cavity has edge 2 and faces inward, hence -8 against the outer 64. Flipping each
		// component outward by itself would give +8 here and fill the hollow.
		EXPECT_NEAR(SignedVolume(Mesh, 12, 12), -8.0, 1e-9);
	}
}

TEST(ZMOrientation, SolidInsideSolidWithoutCavityIsItsOwnRoot)
{
	for (const bool bOuterOutward : {true, false})
	{
		SCOPED_TRACE(bOuterOutward);
		// Both cubes have the same winding, so the inner one is no cavity despite having a
		// container. It becomes root 1 and is oriented by its own sign.
		FZMMeshData Mesh = MakeNest({2.0, 1.0}, {bOuterOutward, bOuterOutward});
		FZMMeshComponents Components;
		ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr));
		EXPECT_EQ(Components.Container, TArray<int32>({-1, 0}));
		EXPECT_EQ(Components.SolidRoot, TArray<int32>({0, 1}));
		const int32 Flipped = bOuterOutward ? 0 : 1;
		EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({Flipped, Flipped}));
		EXPECT_GT(SignedVolume(Mesh, 12, 12), 0.0);
	}
}

// Roles alternate with depth: solid, its cavity, a solid floating in the cavity, that solid's cavity.
TEST(ZMOrientation, NestingParityDecidesSolidRootsThreeAndFourLevelsDeep)
{
	struct FCase
	{
		const char* Name;
		TArray<double> HalfSizes;
		TArray<int32> ExpectedContainer;
		TArray<int32> ExpectedRoot;
	};
	const FCase Cases[] = {
		{"three levels", {4.0, 3.0, 2.0}, {-1, 0, 1}, {0, 0, 2}},
		{"four levels", {4.0, 3.0, 2.0, 1.0}, {-1, 0, 1, 2}, {0, 0, 2, 2}},
	};
	for (const FCase& Case : Cases)
	{
		for (const bool bInverted : {false, true})
		{
			SCOPED_TRACE(Case.Name);
			SCOPED_TRACE(bInverted);
			TArray<bool> Outward;
			for (int32 Level = 0; Level < Case.HalfSizes.Num(); ++Level)
			{
				// Level 0 faces out, level 1 in, level 2 out and so on; bInverted reverses the
				// whole chain. For three levels that gives true, false, true or false, true,
				// false.
				Outward.Add(((Level % 2) == 0) != bInverted);
			}
			FZMMeshData Mesh = MakeNest(Case.HalfSizes, Outward);
			FZMMeshComponents Components;
			ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr));
			EXPECT_EQ(Components.Container, Case.ExpectedContainer);
			// Level 2 is wound against its container just as level 1 is, but that container is
			// itself a cavity, so level 2 starts a new solid with root 2. Opposite winding alone
			// does not make a cavity.
			EXPECT_EQ(Components.SolidRoot, Case.ExpectedRoot);
			for (int32 Level = 0; Level < Case.HalfSizes.Num(); ++Level)
			{
				EXPECT_EQ(Components.Flipped[Level], bInverted ? 1 : 0);
				// Solids face out, cavities face in.
				const double Volume = SignedVolume(Mesh, 12 * Level, 12);
				EXPECT_EQ(Volume > 0.0, Level % 2 == 0) << Level;
			}
		}
	}
}

TEST(ZMOrientation, SeparateCubesAndEqualCandidates)
{
	FZMMeshData Apart;
	AddBox(Apart, FVector(0.0, 0.0, 0.0), FVector(1.0, 1.0, 1.0), true);
	AddBox(Apart, FVector(2.0, 0.0, 0.0), FVector(3.0, 1.0, 1.0), false);
	FZMMeshComponents Components;
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Apart, &Components, nullptr));
	EXPECT_EQ(Components.Container, TArray<int32>({-1, -1}));
	EXPECT_EQ(Components.SolidRoot, TArray<int32>({0, 1}));
	// With no container between them, each cube is judged alone and only the inward second one is
	// turned.
	EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({0, 1}));

	// Two overlapping boxes of equal box volume both hold the small cube: the earlier one is chosen.
	FZMMeshData Overlap;
	AddBox(Overlap, FVector(0.0, 0.0, 0.0), FVector(10.0, 10.0, 10.0), true);
	AddBox(Overlap, FVector(1.0, 0.0, 0.0), FVector(11.0, 10.0, 10.0), true);
	AddBox(Overlap, FVector(4.0, 4.0, 4.0), FVector(6.0, 6.0, 6.0), true);
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Overlap, &Components, nullptr));
	EXPECT_EQ(Components.Container, TArray<int32>({-1, -1, 0}));
}

TEST(ZMOrientation, InvalidTrianglesAndEmptyMeshes)
{
	FZMMeshData Mesh = MakeNest({1.0}, {false});
	// One index past the end and, below, one negative index: either makes the whole triangle
	// invalid, though its other indices are usable.
	Mesh.Triangles.Add(FIntVector(0, 1, 99));
	Mesh.Triangles.Add(FIntVector(-1, 1, 2));
	FZMMeshComponents Components;
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr));
	// Invalid triangles keep an entry of -1, so TriangleComponent stays parallel to
	// Mesh.Triangles. They do not stop the cube from being closed and flipped.
	EXPECT_EQ(Components.TriangleComponent[12], -1);
	EXPECT_EQ(Components.TriangleComponent[13], -1);
	EXPECT_EQ(Mesh.Triangles[12], FIntVector(0, 1, 99));
	EXPECT_EQ(Mesh.Triangles[13], FIntVector(-1, 1, 2));
	EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({1}));

	// No valid triangle: nothing to poll, so even a cancelled token gives true.
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	FZMMeshData Empty;
	// Components still holds the cube's results here, so the empty arrays below also show that old
	// contents are cleared.
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Empty, &Components, &Cancelled));
	EXPECT_TRUE(Components.TriangleComponent.IsEmpty());
	EXPECT_TRUE(Components.Closed.IsEmpty());
	EXPECT_TRUE(Components.SolidRoot.IsEmpty());
	FZMMeshData OnlyInvalid;
	OnlyInvalid.Vertices.Add(FVector(0.0, 0.0, 0.0));
	OnlyInvalid.Triangles.Add(FIntVector(0, 1, 2));
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(OnlyInvalid, &Components, &Cancelled));
	EXPECT_EQ(Components.TriangleComponent, TArray<int32>({-1}));
	EXPECT_TRUE(Components.Closed.IsEmpty());
}

TEST(ZMOrientation, CancellationLeavesTheMeshUntouched)
{
	FZMMeshData Mesh = MakeNest({2.0, 1.0}, {false, true});
	const TArray<FIntVector> Before = Mesh.Triangles;
	FZMCancelToken Token;
	// The copy is taken before Cancel() and still sees it, so copies of a token share one
	// cancelled state.
	const FZMCancelToken Copy = Token;
	Token.Cancel();
	FZMMeshComponents Components;
	EXPECT_FALSE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, &Copy));
	EXPECT_EQ(Mesh.Triangles, Before);

	// A live token changes nothing about the result.
	FZMCancelToken Live;
	// Runs on the same mesh that the cancelled call had to leave alone. Both components are
	// flipped now, so there was real work for that call to skip.
	EXPECT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, &Live));
	EXPECT_EQ(ToInts(Components.Flipped), TArray<int32>({1, 1}));
}

TEST(ZMOrientation, ComponentsMoveAndResetOnReuse)
{
	FZMMeshData Mesh = MakeNest({2.0, 1.0}, {true, false});
	FZMMeshComponents Components;
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Mesh, &Components, nullptr));
	FZMMeshComponents Moved;
	Moved = MoveTemp(Components);
	EXPECT_EQ(Moved.SolidRoot, TArray<int32>({0, 0}));
	EXPECT_TRUE(Components.SolidRoot.IsEmpty());
	EXPECT_TRUE(Components.TriangleComponent.IsEmpty());

	FZMMeshData Single = MakeNest({1.0}, {true});
	// Moved still holds two components and 24 triangle entries from the nest. The counts of 1 and
	// 12 show that a new call replaces the record and does not append to it.
	ASSERT_TRUE(FZMDecomposition::OrientComponentsOutward(Single, &Moved, nullptr));
	EXPECT_EQ(Moved.SolidRoot, TArray<int32>({0}));
	EXPECT_EQ(Moved.TriangleComponent.Num(), 12);
}
