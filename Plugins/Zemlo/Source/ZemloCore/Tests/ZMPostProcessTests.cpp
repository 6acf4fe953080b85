// Post-processing of a backend's shapes: merging, refit, clearance-safe simplification,
// preferred primitives, the hull budget, the count warning, ids and names.

#include "Decomposition/ZMDecomposition.h"
#include "QA/ZMNavigationClearance.h"
#include "QA/ZMQuality.h"
#include "QA/ZMShapeQuery.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

using ZMPipelineTestKit::MakeClearance;
using ZMPipelineTestKit::MakeConvex;

namespace
{
	// Takes the two opposite corners, not a size, and keeps only the vertices of the test mesh.
	// The shape has no name, no id and default flags, so whatever a test later finds in those
	// fields was put there by the pass or by the test itself.
	FZMShape MakeBoxConvex(const FVector& Min, const FVector& Max)
	{
		return MakeConvex(ZMTestMeshes::MakeBox(Min, Max).Vertices);
	}

	// Copies the shapes in the order given, which the tests rely on when they index the result
	// afterwards. Error stays empty and bCancelled unset, so the result counts as a successful
	// backend answer until a test changes it.
	FZMCollisionResult ResultOf(std::initializer_list<FZMShape> Shapes)
	{
		FZMCollisionResult Result;
		for (const FZMShape& Shape : Shapes)
		{
			Result.Shapes.Add(Shape);
		}
		return Result;
	}

	/** Settings that switch the merge pass off unless a test turns it on. */
	FZMDecompositionSettings NoMergeSettings()
	{
		FZMDecompositionSettings Settings;
		// There are two separate reasons to merge, a shape below MinVolume and a pair within
		// MergeTolerance, so both must be zero to keep shapes apart. Tests then raise just the one
		// they are about.
		Settings.MinVolume = 0.0;
		Settings.MergeTolerance = 0.0;
		return Settings;
	}

	// Changes the result in place. The token is a fresh one that nobody can cancel, so a test of
	// cancellation has to call FZMDecomposition::PostProcess itself; a null clearance means no
	// walkable samples are given.
	void PostProcess(FZMCollisionResult& Result, const FZMDecompositionSettings& Settings, const FZMNavigationClearance* Clearance = nullptr)
	{
		FZMDecomposition::PostProcess(Result, Settings, FZMCancelToken(), Clearance);
	}
}

// The missing name is the probe here: a processed shape without a name would come out as
// "Hull_001", so a name that is still none shows that the pass returned before touching the
// shapes.
TEST(ZMPostProcess, FailedEmptyOrCancelledResultsAreLeftAlone)
{
	FZMCollisionResult Failed = ResultOf({MakeBoxConvex(FVector(0), FVector(1))});
	Failed.Error = TEXT("Backend failed.");
	PostProcess(Failed, FZMDecompositionSettings());
	EXPECT_EQ(Failed.Shapes.Num(), 1);
	EXPECT_TRUE(Failed.Shapes[0].Name.IsNone());

	// A result with no shapes and no error is not turned into a failure by this pass, and the
	// warning it came with survives.
	FZMCollisionResult Empty;
	Empty.Warnings.Add(TEXT("kept"));
	PostProcess(Empty, FZMDecompositionSettings());
	EXPECT_TRUE(Empty.Error.IsEmpty());
	EXPECT_EQ(Empty.Warnings.Num(), 1);

	FZMCollisionResult Cancelled = ResultOf({MakeBoxConvex(FVector(0), FVector(1))});
	// Only the flag is set and Error stays empty, so the flag alone has to stop the pass.
	Cancelled.bCancelled = true;
	PostProcess(Cancelled, FZMDecompositionSettings());
	EXPECT_TRUE(Cancelled.Shapes[0].Name.IsNone());
}

TEST(ZMPostProcess, SingleConvexIsRefittedToTheBudgetAndNamed)
{
	// A 42-vertex ball refitted under a budget of 12.
	FZMCollisionResult Result = ResultOf({MakeConvex(ZMTestMeshes::MakeIcosphere(10.0, 1).Vertices)});
	FZMDecompositionSettings Settings = NoMergeSettings();
	// An icosphere has 10 x 4^n + 2 vertices, which is 42 for one subdivision, so a budget of 12
	// forces a real reduction. The lower bound of 4 checked below is the fewest points that can
	// enclose a volume.
	Settings.MaxVertices = 12;
	PostProcess(Result, Settings);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	const FZMShape& Shape = Result.Shapes[0];
	EXPECT_EQ(Shape.Type, EZMHullType::Convex);
	EXPECT_LE(Shape.Vertices.Num(), 12);
	EXPECT_GE(Shape.Vertices.Num(), 4);
	// Ids and names given by the pass count from 1 by position: the first shape gets 1 in the last
	// component and the suffix 001, and the 33rd in the budget test gets 33 and 033.
	EXPECT_EQ(Shape.HullId, FGuid(0, 0, 0, 1));
	EXPECT_STREQ(*Shape.Name.ToString(), "Hull_001");
	// Reducing the vertices is silent as long as no clearance forces a compromise.
	EXPECT_TRUE(Result.Warnings.IsEmpty());
}

TEST(ZMPostProcess, NoMergeSourceWithoutMinVolumeOrTolerance)
{
	// Two overlapping cubes whose union is convex would merge with any tolerance.
	FZMCollisionResult Result = ResultOf({MakeBoxConvex(FVector(0), FVector(1)), MakeBoxConvex(FVector(0.5, 0, 0), FVector(1.5, 1, 1))});
	PostProcess(Result, NoMergeSettings());
	EXPECT_EQ(Result.Shapes.Num(), 2);

	FZMDecompositionSettings Merging = NoMergeSettings();
	Merging.MergeTolerance = 0.01;
	FZMCollisionResult Merged = ResultOf({MakeBoxConvex(FVector(0), FVector(1)), MakeBoxConvex(FVector(0.5, 0, 0), FVector(1.5, 1, 1))});
	PostProcess(Merged, Merging);
	ASSERT_EQ(Merged.Shapes.Num(), 1);
	// The cubes span 0 to 1 and 0.5 to 1.5 along X with the same unit cross-section, so their
	// joint hull is 1.5 x 1 x 1. Adding the two volumes would give 2, which shows that the overlap
	// is not counted twice.
	EXPECT_NEAR(FZMQuality::ShapeVolume(Merged.Shapes[0]), 1.5, 1e-6);
}

TEST(ZMPostProcess, ToleranceMergeNeedsNearbyBoundsAndLittleGrowth)
{
	FZMDecompositionSettings Settings = NoMergeSettings();
	// The gaps in the cases lie clear of both tolerances: 0.04 is below 0.05 and 0.25, and 0.3 is
	// above both, so the expected counts do not hang on rounding.
	Settings.MergeTolerance = 0.05;
	Settings.PrimitiveTolerance = 0.25;
	struct FCase
	{
		const char* Label;
		FVector SecondMin;
		int32 Expected;
	};
	// Both cubes have volume 1. With a gap of 0.04 their joint hull is 2.04, a growth of 2 percent
	// over the sum of 2. In the offset case they touch along an edge, so nearness is met, but the
	// hull has volume 3 and growth alone refuses the merge.
	const FCase Cases[] = {
		{"touching, union convex", FVector(1, 0, 0), 1},
		{"gap within the tolerance, small growth", FVector(1.04, 0, 0), 1},
		{"gap beyond the tolerance", FVector(1.3, 0, 0), 2},
		{"offset corner, large growth", FVector(1, 1, 0), 2},
	};
	for (const FCase& Case : Cases)
	{
		FZMCollisionResult Result = ResultOf({MakeBoxConvex(FVector(0), FVector(1)), MakeBoxConvex(Case.SecondMin, Case.SecondMin + FVector(1))});
		PostProcess(Result, Settings);
		EXPECT_EQ(Result.Shapes.Num(), Case.Expected) << Case.Label;
	}
}

TEST(ZMPostProcess, SmallShapeJoinsTheNearestPartnerWithItsFlagsAndKeepsItsIdentity)
{
	FZMDecompositionSettings Settings = NoMergeSettings();
	Settings.MinVolume = 0.01;
	// The chip's volume is 0.001, below the MinVolume of 0.01, while the other three cubes have
	// volume 1 and do not look for a partner themselves. MergeTolerance is zero, so smallness is
	// the only reason to merge here.
	FZMShape Small = MakeBoxConvex(FVector(10, 0, 0), FVector(10.1, 0.1, 0.1));
	Small.Name = FName(TEXT("Chip"));
	Small.HullId = FGuid(7, 7, 7, 7);
	FZMShape Near = MakeBoxConvex(FVector(20, 0, 0), FVector(21, 1, 1));
	Near.Name = FName(TEXT("Near"));
	FZMShape Nearest = MakeBoxConvex(FVector(13, 0, 0), FVector(14, 1, 1));
	// This cube is 2.9 from the chip, against 9.9 for Near and 29 for Far. Merging shapes whose
	// mass flags differ would change what one of them contributes, so the flag outranks the
	// distance.
	Nearest.bContributeToMass = false;
	FZMShape Far = MakeBoxConvex(FVector(-20, 0, 0), FVector(-19, 1, 1));

	// The nearest partner differs in its mass flag, so the next nearest takes the chip, far away as it is.
	FZMCollisionResult Result = ResultOf({Far, Small, Nearest, Near});
	PostProcess(Result, Settings);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 3);
	// The joined hull takes the chip's slot, name and id, although the partner is a thousand times
	// larger; the name "Near" disappears with its shape.
	EXPECT_STREQ(*Result.Shapes[1].Name.ToString(), "Chip");
	EXPECT_EQ(Result.Shapes[1].HullId, FGuid(7, 7, 7, 7));
	// The bounds tell which partner was taken: 10 is the chip's near side and 21 the far side of
	// Near. A merge with Nearest would have ended at 14.
	const FBox Bounds = FBox(Result.Shapes[1].Vertices.GetData(), Result.Shapes[1].Vertices.Num());
	EXPECT_NEAR(Bounds.Min.X, 10.0, 1e-9);
	EXPECT_NEAR(Bounds.Max.X, 21.0, 1e-9);
	EXPECT_FALSE(Result.Shapes[2].bContributeToMass);
	EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Hull_001");
	// Automatic numbers follow the position in the final list and count named shapes too. "Chip"
	// sits second, so "Hull_002" is skipped.
	EXPECT_STREQ(*Result.Shapes[2].Name.ToString(), "Hull_003");
}

TEST(ZMPostProcess, SmallShapeNeverJoinsAPartnerIntoAHullThePlatformCannotCook)
{
	// A chip 10 cm from a 1 cm cube joins it. From 98,600 cm away the joined hull would be a sliver
	// too thin for its length, which the platform refuses to cook, so the two stay apart.
	FZMDecompositionSettings Settings = NoMergeSettings();
	// The chip's volume of 0.001 is under this limit and the cube's volume of 1 is not, so in both
	// cases the chip asks to be joined and only the resulting hull decides.
	Settings.MinVolume = 0.01;
	struct FCase
	{
		const char* Label;
		double ChipX;
		int32 Expected;
	};
	const FCase Cases[] = {
		{"near", 11.0, 1},
		{"far", 98600.0, 2},
	};
	for (const FCase& Case : Cases)
	{
		FZMCollisionResult Result = ResultOf({MakeBoxConvex(FVector(0), FVector(1)), MakeBoxConvex(FVector(Case.ChipX, 0, 0), FVector(Case.ChipX + 0.1, 0.1, 0.1))});
		PostProcess(Result, Settings);
		ASSERT_TRUE(Result.Error.IsEmpty()) << Case.Label << ": " << *Result.Error;
		EXPECT_EQ(Result.Shapes.Num(), Case.Expected) << Case.Label;
		// The count alone would not show that the outcome is usable, so the shapes are really
		// cooked, whether joined into one or left as two.
		EXPECT_TRUE(ZMPipelineTestKit::CooksOnThePlatform(Result.Shapes)) << Case.Label;
	}
}

TEST(ZMPostProcess, PrimitivesWithoutVerticesAreNeitherMergedNorRefitted)
{
	FZMShape Box;
	Box.Type = EZMHullType::Box;
	Box.Dimensions = FVector(0.01);
	FZMShape Sphere;
	Sphere.Type = EZMHullType::Sphere;
	Sphere.Radius = 0.01;
	FZMDecompositionSettings Settings;
	// The box has a volume of one millionth and the sphere about four, far below this limit, and
	// the tolerance is generous as well. Both reasons to merge apply, so only the lack of vertices
	// keeps the shapes as they are.
	Settings.MinVolume = 1.0;
	Settings.MergeTolerance = 1.0;
	FZMCollisionResult Result = ResultOf({Box, Sphere});
	PostProcess(Result, Settings);
	ASSERT_EQ(Result.Shapes.Num(), 2);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	EXPECT_EQ(Result.Shapes[0].Dimensions, FVector(0.01));
	EXPECT_EQ(Result.Shapes[1].Type, EZMHullType::Sphere);
}

TEST(ZMPostProcess, PreferredPrimitiveReplacesAConvexThatItFitsClosely)
{
	FZMDecompositionSettings Settings = NoMergeSettings();
	Settings.bPreferPrimitives = true;
	FZMShape Cube = MakeBoxConvex(FVector(0), FVector(10));
	Cube.Name = FName(TEXT("Crate"));
	Cube.CollisionEnabled = ECollisionEnabled::QueryOnly;
	// A box with points on its faces and a corner cut off by less than the tolerance is still a box.
	FZMShape Slab = MakeConvex(ZMTestMeshes::MakeSubdividedBox(FVector(20, 0, 0), FVector(40, 5, 2), 3).Vertices);
	Slab.Vertices[0] = FVector(20.1, 0.1, 0.1);
	// A thin wedge: every primitive around it is far larger than the wedge.
	FZMShape Wedge = MakeConvex({FVector(0, 0, 0), FVector(10, 0, 0), FVector(0, 10, 0), FVector(0, 0, 10)});
	FZMCollisionResult Result = ResultOf({Cube, Slab, Wedge});
	Settings.MaxVertices = 255;
	PostProcess(Result, Settings);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 3);
	EXPECT_EQ(Result.Shapes[0].Type, EZMHullType::Box);
	// The product of the sides does not depend on which axis the fitter gives to which side. The
	// replacement must also carry over the name and collision setting of the convex and drop its
	// vertices, as the next checks show.
	EXPECT_NEAR(Result.Shapes[0].Dimensions.X * Result.Shapes[0].Dimensions.Y * Result.Shapes[0].Dimensions.Z, 1000.0, 1e-3);
	EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Crate");
	EXPECT_EQ(Result.Shapes[0].CollisionEnabled, ECollisionEnabled::QueryOnly);
	EXPECT_TRUE(Result.Shapes[0].Vertices.IsEmpty());
	EXPECT_EQ(Result.Shapes[1].Type, EZMHullType::Box);
	EXPECT_EQ(Result.Shapes[2].Type, EZMHullType::Convex);

	// Off by default: the cube stays convex.
	FZMCollisionResult Plain = ResultOf({Cube});
	PostProcess(Plain, NoMergeSettings());
	EXPECT_EQ(Plain.Shapes[0].Type, EZMHullType::Convex);
}

TEST(ZMPostProcess, RefitFailureLeavesTheFitterMessageAndNoShapes)
{
	// The second shape's four points all lie in the plane Z = 0, so they span no volume. The cube
	// before it is valid but is dropped as well: a failure leaves no partial collision.
	FZMCollisionResult Result = ResultOf({MakeBoxConvex(FVector(0), FVector(1)), MakeConvex({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)})});
	PostProcess(Result, NoMergeSettings());
	EXPECT_STREQ(*Result.Error, "Convex fitting requires at least four non-coplanar points.");
	EXPECT_TRUE(Result.Shapes.IsEmpty());
}

TEST(ZMPostProcess, BudgetAndCountWarning)
{
	// Unit cubes three apart leave gaps of 2, and merging is off at first, so the count that goes
	// in is the count that is checked.
	auto Row = [](int32 Count)
	{
		FZMCollisionResult Result;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Result.Shapes.Add(MakeBoxConvex(FVector(3.0 * Index, 0, 0), FVector(3.0 * Index + 1, 1, 1)));
		}
		return Result;
	};
	FZMDecompositionSettings Settings = NoMergeSettings();
	// The hull budget is a hard limit and the warning threshold of 32 is not. A budget of 64 lets
	// 33 shapes pass the first and trip only the second.
	Settings.MaxHulls = 64;

	FZMCollisionResult ThirtyThree = Row(33);
	ThirtyThree.Warnings.Add(TEXT("From the backend."));
	PostProcess(ThirtyThree, Settings);
	// The pass appends its warning behind the backend's, hence index 1 below.
	ASSERT_EQ(ThirtyThree.Warnings.Num(), 2);
	EXPECT_STREQ(*ThirtyThree.Warnings[1], "33 collision elements exceed the warning threshold of 32. Consider a lower hull budget or merging.");
	EXPECT_STREQ(*ThirtyThree.Shapes[32].Name.ToString(), "Hull_033");
	EXPECT_EQ(ThirtyThree.Shapes[32].HullId, FGuid(0, 0, 0, 33));

	// Exactly 32 shapes is still within the threshold; only more than that warns.
	FZMCollisionResult ThirtyTwo = Row(32);
	PostProcess(ThirtyTwo, Settings);
	EXPECT_TRUE(ThirtyTwo.Warnings.IsEmpty());

	// The same text in another case is there already and is not added again.
	FZMCollisionResult Repeated = Row(33);
	Repeated.Warnings.Add(TEXT("33 COLLISION elements exceed the warning threshold of 32. Consider a lower hull budget or merging."));
	PostProcess(Repeated, Settings);
	EXPECT_EQ(Repeated.Warnings.Num(), 1);

	Settings.MaxHulls = 3;
	FZMCollisionResult OverBudget = Row(4);
	PostProcess(OverBudget, Settings);
	EXPECT_STREQ(*OverBudget.Error, "Backend exceeded the requested hull budget; no collision was applied.");
	EXPECT_TRUE(OverBudget.Shapes.IsEmpty());

	// Merging happens before the budget is checked.
	Settings.MergeTolerance = 0.01;
	// Four cubes would break the budget of 3 if it were checked first. Their faces touch, so the
	// joint hull from 0 to 4 along X has just the summed volume of 4, and they collapse into one
	// shape.
	FZMCollisionResult Touching = ResultOf({MakeBoxConvex(FVector(0), FVector(1)), MakeBoxConvex(FVector(1, 0, 0), FVector(2, 1, 1)),
		MakeBoxConvex(FVector(2, 0, 0), FVector(3, 1, 1)), MakeBoxConvex(FVector(3, 0, 0), FVector(4, 1, 1))});
	PostProcess(Touching, Settings);
	EXPECT_TRUE(Touching.Error.IsEmpty());
	EXPECT_EQ(Touching.Shapes.Num(), 1);
}

TEST(ZMPostProcess, CancelledTokenGivesTheCancelledResult)
{
	FZMCollisionResult Result = ResultOf({MakeBoxConvex(FVector(0), FVector(1))});
	Result.Warnings.Add(TEXT("From the backend."));
	Result.BackendUsed = FName(TEXT("CoACD"));
	// Unlike the result that arrives already cancelled and is left alone, here the token is
	// cancelled while the result is still good. The whole result is then replaced, so its shapes,
	// warnings and backend name all go.
	FZMCancelToken Token;
	Token.Cancel();
	FZMDecomposition::PostProcess(Result, FZMDecompositionSettings(), Token, nullptr);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, "Collision generation was cancelled or exceeded its time budget.");
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_TRUE(Result.BackendUsed.IsNone());
}

TEST(ZMPostProcess, IntrudingRefitKeepsAConvexWithinTheBudget)
{
	// The clearance sample sits inside the cube, so its own refit intrudes as much as it does.
	const FZMNavigationClearance Clearance = MakeClearance({{FVector(0.5, 0.5, 0.5), 0.1}});
	FZMDecompositionSettings Settings = NoMergeSettings();
	Settings.MaxVertices = 8;
	FZMCollisionResult Result = ResultOf({MakeBoxConvex(FVector(0), FVector(1))});
	// PostProcess works in place, so the vertices are copied beforehand. The cube's 8 corners just
	// meet the budget of 8, which is why the original may be kept at all; the comparison is exact,
	// so a refit to nearly the same points would fail it.
	const TArray<FVector> Original = Result.Shapes[0].Vertices;
	PostProcess(Result, Settings, &Clearance);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.Shapes[0].Vertices, Original);
	ASSERT_EQ(Result.Warnings.Num(), 1);
	EXPECT_STREQ(*Result.Warnings[0], "Kept an original convex because simplification would intrude into sampled walkable clearance.");
}

TEST(ZMPostProcess, ClearanceSafeSimplificationOverTheBudget)
{
	// A 162-vertex ball of radius 10 under a budget of 8: the containing 8-vertex hull reaches past the
	// ball's surface, where a sample with a small allowance sits.
	const FZMShape Ball = MakeConvex(ZMTestMeshes::MakeIcosphere(10.0, 2).Vertices);
	// The sample lies 0.6 above the ball's radius of 10. The source ball therefore does not reach
	// it, and only a hull that has to contain the ball with few vertices bulges out that far.
	const FZMNavigationClearance Clearance = MakeClearance({{FVector(0, 0, 10.6), 0.5}});
	FZMDecompositionSettings Settings = NoMergeSettings();
	Settings.MaxVertices = 8;

	// A generous tolerance accepts the hull inside the source, with the warning.
	Settings.Threshold = 1.0;
	FZMCollisionResult Simplified = ResultOf({Ball});
	PostProcess(Simplified, Settings, &Clearance);
	ASSERT_TRUE(Simplified.Error.IsEmpty()) << *Simplified.Error;
	ASSERT_EQ(Simplified.Shapes.Num(), 1);
	EXPECT_LE(Simplified.Shapes[0].Vertices.Num(), 8);
	// Asks the clearance directly, so the test does not depend on the warning alone to know that
	// the hull keeps clear.
	EXPECT_EQ(Clearance.CountIntrusions(Simplified.Shapes[0], nullptr), 0);
	ASSERT_EQ(Simplified.Warnings.Num(), 1);
	// The two halves of the text are checked around the measured distance, which depends on the
	// hull found and is left open.
	EXPECT_TRUE(Simplified.Warnings[0].StartsWith(TEXT("Simplified a convex within its source hull (up to ")));
	EXPECT_TRUE(Simplified.Warnings[0].EndsWith(TEXT("cm) because a containing 8-vertex hull would intrude into sampled walkable clearance.")));

	// The default tolerance (0.05 of 20 cm) is too tight for what an 8-vertex hull leaves out.
	Settings.Threshold = 0.05;
	FZMCollisionResult Refused = ResultOf({Ball});
	PostProcess(Refused, Settings, &Clearance);
	EXPECT_TRUE(Refused.Shapes.IsEmpty());
	EXPECT_TRUE(Refused.Error.StartsWith(TEXT("The vertex budget cannot preserve sampled walkable clearance: a clearance-safe 8-vertex hull would leave ")));
	// The tolerance scales with the element: 0.05 x 20.0 cm, the ball's diameter, gives the 1.000
	// cm in the message.
	EXPECT_TRUE(Refused.Error.Contains(TEXT("above the 1.000 cm tolerance for this 20.0 cm element. Raise the vertex budget. Collision intrudes ")));

	// A sample at the centre blocks every hull of source points.
	const FZMNavigationClearance Centre = MakeClearance({{FVector(0, 0, 0), 0.5}});
	FZMCollisionResult Blocked = ResultOf({Ball});
	PostProcess(Blocked, Settings, &Centre);
	EXPECT_TRUE(Blocked.Shapes.IsEmpty());
	EXPECT_TRUE(Blocked.Error.StartsWith(TEXT("The vertex budget cannot preserve sampled walkable clearance: no 8-vertex hull inside a 162-vertex convex element keeps the sampled clearance free. Raise the vertex budget. Collision intrudes ")));
}

TEST(ZMPostProcess, PreferredPrimitiveBoundAndItsTie)
{
	// The convex is the 3 x 2 x 1 box from the origin: its hull volume is exactly 6 (each corner
	// tetrahedron from the first vertex is a whole unit). Candidates are centred on it; sides are
	// scaled by powers of two so the volumes below are met to the last bit.
	const FZMShape Convex = MakeBoxConvex(FVector(0, 0, 0), FVector(3, 2, 1));
	const FVector Centre(1.5, 1.0, 0.5);
	// The sides multiply back to the requested volume, since halving and doubling are exact in
	// floating point. A volume of 6 gives 3 x 2 x 1, the convex itself.
	const auto Box = [&Centre](double Volume)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Box;
		Shape.Transform.SetTranslation(Centre);
		Shape.Dimensions = FVector(Volume / 2.0, 2.0, 1.0);
		return Shape;
	};
	const auto Sphere = [&Centre](double Radius)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Sphere;
		Shape.Transform.SetTranslation(Centre);
		Shape.Radius = Radius;
		return Shape;
	};
	// For a tolerance of 0.5 the bound is 6.12 + 0.125 = 6.245, and for 0.25 it is 6.12 + 0.015625
	// = 6.135625. The box of 6.245 therefore passes the first and fails the second.
	const auto BoundAt = [](double Tolerance)
	{ return 1.02 * 6.0 + Tolerance * Tolerance * Tolerance; };
	// The volume of a sphere of radius 1, 4/3 of pi. A box of this volume ties with that sphere
	// and the box wins; at radius 0.99 the sphere has about 4.06 and is strictly smaller.
	const double SphereOne = 4.1887902047863905;
	struct FCase
	{
		const char* Name;
		double Tolerance;
		TOptional<FZMShape> Box;
		TOptional<FZMShape> Sphere;
		TOptional<EZMHullType> Expected;
	};
	const FCase Cases[] = {
		{"a box exactly at 1.02 x V0 + tolerance cubed", 0.5, Box(BoundAt(0.5)), {}, EZMHullType::Box},
		{"a box just above the bound", 0.5, Box(BoundAt(0.5) * (1.0 + 1e-9)), {}, {}},
		{"a box at the bound of a finer tolerance", 0.25, Box(BoundAt(0.5)), {}, {}},
		{"a sphere of the accepted box's volume", 1.0, Box(SphereOne), Sphere(1.0), EZMHullType::Box},
		{"a smaller sphere", 1.0, Box(SphereOne), Sphere(0.99), EZMHullType::Sphere},
	};
	for (const FCase& Case : Cases)
	{
		FZMDecompositionSettings Settings = NoMergeSettings();
		Settings.bPreferPrimitives = true;
		Settings.PrimitiveTolerance = Case.Tolerance;
		const auto Fit = [&Case](EZMHullType Type, FZMShape& Out)
		{
			// The last branch is a temporary, so the whole expression yields a temporary copy,
			// which the const reference keeps alive to the end of the function. A capsule request
			// ends up there and reports that no fit was found.
			const TOptional<FZMShape>& Given = Type == EZMHullType::Box ? Case.Box : Type == EZMHullType::Sphere ? Case.Sphere
																												 : TOptional<FZMShape>();
			if (Given.IsSet())
			{
				Out = Given.GetValue();
			}
			return Given.IsSet();
		};
		FZMShape Chosen;
		const bool bChosen = ZMDecomposition::ChoosePreferredPrimitive(Convex, Settings, FZMCancelToken(), nullptr, Fit, Chosen);
		// The cases without an expected type need a refusal, and Chosen is looked at only after an
		// acceptance.
		ASSERT_EQ(bChosen, Case.Expected.IsSet()) << Case.Name;
		if (bChosen)
		{
			EXPECT_EQ(Chosen.Type, Case.Expected.GetValue()) << Case.Name;
		}
	}
}
