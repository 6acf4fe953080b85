/*
 * Pins down how open space above walkable floor is turned into sample points and how collision
 * shapes are then judged against them. Build places candidates at fixed heights over fixed sites
 * on each upward triangle, drops those blocked by other geometry, and gives each survivor an
 * allowance, the distance a shape must keep from it. Allows and CountIntrusions read that stored
 * result, so Build has to succeed first. Small helper meshes keep the expected positions, numbers
 * and depths computable by hand. Samples and Allowance are indexed by sample number, while Order
 * and SortedX are indexed by rank along X.
 */
#include "QA/ZMNavigationClearance.h"

#include "Decomposition/ZMDecomposition.h"
#include "QA/ZMShapeQuery.h"
#include "ZMPipelineTestKit.h"
#include "ZMTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
	// The protection has to be switched on here, because a default settings object leaves Build
	// with no samples at all. The default budget of 1024 exceeds the candidate count of the small
	// meshes, so tests that pass no number see each candidate visited instead of a thinned subset.
	FZMDecompositionSettings WalkableSettings(int32 MaxSamples = 1024)
	{
		FZMDecompositionSettings Settings;
		Settings.bProtectWalkableClearance = true;
		Settings.WalkableMaxSamples = MaxSamples;
		return Settings;
	}

	// One upward triangle with its centroid at (100, 100, Z).
	FZMMeshData MakeFloorTriangle(double Z = 0.0)
	{
		FZMMeshData Mesh;
		// Counter-clockwise seen from above, so the normal points up and the triangle counts as
		// floor. With legs of 300 the four sites fall on (100, 100), (60, 60), (180, 60) and (60,
		// 180), the coordinates that later tests expect in error texts.
		Mesh.Vertices = {FVector(0, 0, Z), FVector(300, 0, Z), FVector(0, 300, Z)};
		ZMTestMeshes::AddTriangle(Mesh, 0, 1, 2);
		return Mesh;
	}

	// Upward square [0, Size]^2 at height Z, two triangles.
	FZMMeshData MakeFloorQuad(double Size, double Z = 0.0)
	{
		FZMMeshData Mesh;
		Mesh.Vertices = {FVector(0, 0, Z), FVector(Size, 0, Z), FVector(Size, Size, Z), FVector(0, Size, Z)};
		ZMTestMeshes::AddQuad(Mesh, 0, 1, 2, 3);
		return Mesh;
	}

	// The four sample sites of a triangle, in their fixed order.
	FVector Site(const FZMMeshData& Mesh, int32 Triangle, int32 SiteIndex)
	{
		// Each row sums to 1, so every site lies inside the triangle. The row order is part of the
		// contract: sample numbers are derived from it, and swapping rows would shift the expected
		// samples.
		static const double Weights[4][3] = {{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, {0.6, 0.2, 0.2}, {0.2, 0.6, 0.2}, {0.2, 0.2, 0.6}};
		const FIntVector& T = Mesh.Triangles[Triangle];
		const double* W = Weights[SiteIndex];
		return Mesh.Vertices[T.X] * W[0] + Mesh.Vertices[T.Y] * W[1] + Mesh.Vertices[T.Z] * W[2];
	}

	// The shared box shape, given by its corners.
	FZMShape MakeBox(const FVector& Min, const FVector& Max)
	{
		// The kit takes a size and a centre transform, so the corners are converted here. Equal
		// corners on an axis give a zero size there, which some tests use on purpose to get a
		// shape that cannot be prepared.
		return ZMPipelineTestKit::MakeBox(Max - Min, FTransform(FQuat::Identity, (Min + Max) * 0.5));
	}

	// A ramp rising along +X at the given angle, 100 wide.
	FZMMeshData MakeRamp(double Degrees)
	{
		// At 45 degrees the rise is set to exactly 100, because a rounded tangent could tip the
		// ramp to either side of a 45 degree limit and make the boundary case depend on rounding.
		const double Rise = Degrees == 45.0 ? 100.0 : 100.0 * FMath::Tan(FMath::DegreesToRadians(Degrees));
		FZMMeshData Mesh;
		Mesh.Vertices = {FVector(0, 0, 0), FVector(100, 0, Rise), FVector(100, 100, Rise), FVector(0, 100, 0)};
		ZMTestMeshes::AddQuad(Mesh, 0, 1, 2, 3);
		return Mesh;
	}

	// Checks the X index that belongs to the samples. It returns void because the fatal ASSERT
	// macros need that, and a failed one leaves only this helper, not the calling test. An empty
	// result passes too, with MaxAllowance expected to be 0.
	void ExpectSortedIndex(const FZMNavigationClearance& Clearance)
	{
		ASSERT_EQ(Clearance.Order.Num(), Clearance.Samples.Num());
		ASSERT_EQ(Clearance.SortedX.Num(), Clearance.Samples.Num());
		ASSERT_EQ(Clearance.Allowance.Num(), Clearance.Samples.Num());
		double Max = 0.0;
		for (int32 K = 0; K < Clearance.Order.Num(); ++K)
		{
			EXPECT_EQ(Clearance.SortedX[K], Clearance.Samples[Clearance.Order[K]].X);
			if (K > 0)
			{
				const int32 A = Clearance.Order[K - 1], B = Clearance.Order[K];
				// Equal X values must be ordered by sample number. Samples stacked over one site
				// share their X, so ties are common and without this rule the order would not be
				// unique.
				EXPECT_TRUE(Clearance.SortedX[K - 1] < Clearance.SortedX[K] || (Clearance.SortedX[K - 1] == Clearance.SortedX[K] && A < B));
			}
			// A sample with no allowance could not be intruded upon from outside, so Build must
			// not keep one.
			EXPECT_GT(Clearance.Allowance[K], 0.0);
			Max = FMath::Max(Max, Clearance.Allowance[K]);
		}
		EXPECT_EQ(Clearance.MaxAllowance, Max);
	}

	// Shared token that is not cancelled, for the tests where cancellation plays no part.
	const FZMCancelToken Live;
}

TEST(ZMNavigationClearance, SwitchedOffItIsEmptyAndAllowsAnything)
{
	FZMNavigationClearance Clearance;
	// Filled beforehand so the test can tell that a successful Build clears old error text.
	FString Error = TEXT("stale");
	FZMDecompositionSettings Settings;
	Settings.WalkableMaxSamples = 1; // not validated while off
	FZMMeshData Broken = MakeFloorTriangle();
	// Index 7 is out of range for three vertices. Build still succeeds, which shows that neither
	// the mesh nor the settings are examined while the protection is off.
	Broken.Triangles[0].Z = 7;
	EXPECT_TRUE(Clearance.Build(Broken, Settings, Live, Error));
	EXPECT_TRUE(Error.IsEmpty());
	EXPECT_TRUE(Clearance.Samples.IsEmpty());
	EXPECT_EQ(Clearance.MaxAllowance, 0.0);

	// A box of zero size cannot be prepared, yet with no samples it is allowed and counted as 0
	// intrusions, not -1. The empty case is therefore settled before the shape is looked at, and
	// Deepest is still reset from 7 to 0.
	FZMShape Unpreparable = MakeBox(FVector(0, 0, 0), FVector(0, 0, 0));
	EXPECT_TRUE(Clearance.Allows(Unpreparable, Live, Error));
	double Deepest = 7.0;
	EXPECT_EQ(Clearance.CountIntrusions(Unpreparable, &Deepest), 0);
	EXPECT_EQ(Deepest, 0.0);
}

TEST(ZMNavigationClearance, SingleFloorTriangleGivesEveryHeightAtEverySite)
{
	const FZMMeshData Floor = MakeFloorTriangle();
	FZMNavigationClearance Clearance;
	FString Error;
	ASSERT_TRUE(Clearance.Build(Floor, WalkableSettings(64), Live, Error)) << *Error;
	// 0.5, fourteen steps of 10 from 5.25, then the full 180: 16 heights at 4 sites.
	TArray<double> Heights = {0.5};
	for (int32 K = 0; K < 14; ++K)
	{
		Heights.Add(5.25 + 10.0 * K);
	}
	Heights.Add(180.0);
	ASSERT_EQ(Clearance.Samples.Num(), 64);
	for (int32 J = 0; J < 64; ++J)
	{
		// Height varies fastest, then site. Sample 37, for example, is 37 / 16 = site 2 and 37 %
		// 16 = height 5, which is 45.25.
		const int32 HeightIndex = J % 16;
		const FVector Expected = Site(Floor, 0, J / 16) + FVector(0, 0, Heights[HeightIndex]);
		EXPECT_TRUE(Clearance.Samples[J].Equals(Expected, 1e-9)) << J;
		// The allowance is the distance to the nearest surface less the tolerance of 0.25, capped
		// at 5. Height 0.5 gives 0.25, height 5.25 gives exactly 5, and greater heights stay at
		// the cap.
		EXPECT_NEAR(Clearance.Allowance[J], HeightIndex == 0 ? 0.25 : 5.0, 1e-9) << J;
	}
	ExpectSortedIndex(Clearance);
	EXPECT_NEAR(Clearance.MaxAllowance, 5.0, 1e-12);

	// A tolerance of 100 leaves the full height alone: one height, four samples.
	FZMDecompositionSettings Coarse = WalkableSettings(64);
	// The sample at 180 has 180 - 100 = 80 to spare, so its allowance is again capped at 5.
	// Reusing the same object also shows that a new Build replaces the 64 earlier samples.
	Coarse.WalkableClearanceTolerance = 100.0;
	ASSERT_TRUE(Clearance.Build(Floor, Coarse, Live, Error)) << *Error;
	ASSERT_EQ(Clearance.Samples.Num(), 4);
	for (int32 J = 0; J < 4; ++J)
	{
		EXPECT_NEAR(Clearance.Samples[J].Z, 180.0, 1e-12);
		EXPECT_NEAR(Clearance.Allowance[J], 5.0, 1e-12);
	}
}

TEST(ZMNavigationClearance, CandidatesAreNumberedHeightsThenSitesThenTriangles)
{
	// Height 10: heights 0.5, 5.25, 10; two walkable triangles; 24 candidates, all visited.
	const FZMMeshData Floor = MakeFloorQuad(300.0);
	FZMDecompositionSettings Settings = WalkableSettings(64);
	Settings.WalkableClearanceHeight = 10.0;
	FZMNavigationClearance Clearance;
	FString Error;
	ASSERT_TRUE(Clearance.Build(Floor, Settings, Live, Error)) << *Error;
	ASSERT_EQ(Clearance.Samples.Num(), 24);
	// With three heights per site, candidate 5 is 5 / 3 = site 1 and 5 % 3 = height 2, the value
	// 10.
	EXPECT_TRUE(Clearance.Samples[5].Equals(Site(Floor, 0, 1) + FVector(0, 0, 10.0), 1e-9));

	// Height 100: twelve heights, 96 candidates over a budget of 64: candidates floor(1.5 j).
	Settings.WalkableClearanceHeight = 100.0;
	ASSERT_TRUE(Clearance.Build(Floor, Settings, Live, Error)) << *Error;
	TArray<double> Heights = {0.5};
	for (int32 K = 0; K < 10; ++K)
	{
		Heights.Add(5.25 + 10.0 * K);
	}
	Heights.Add(100.0);
	ASSERT_EQ(Clearance.Samples.Num(), 64);
	for (int32 J = 0; J < 64; ++J)
	{
		// Integer form of floor(1.5 j), which avoids floating-point rounding. One triangle holds
		// 12 x 4 = 48 candidates, so sample 33 is candidate 49: triangle 1, site 0, height 1,
		// which is 5.25.
		const int32 Candidate = (3 * J) / 2;
		const FVector Expected = Site(Floor, Candidate / 48, (Candidate / 12) % 4) + FVector(0, 0, Heights[Candidate % 12]);
		EXPECT_TRUE(Clearance.Samples[J].Equals(Expected, 1e-9)) << J;
	}
	ExpectSortedIndex(Clearance);
}

TEST(ZMNavigationClearance, SampleBudgetIsCappedAndSpreadOverTheWholeFloor)
{
	const FZMMeshData Floor = ZMTestMeshes::MakeOpenSheet(400.0, 8);
	FZMNavigationClearance Clearance;
	FString Error;
	ASSERT_TRUE(Clearance.Build(Floor, WalkableSettings(64), Live, Error)) << *Error;
	// 128 triangles x 16 heights x 4 sites = 8192 candidates: every 128th, the centroid of every other triangle.
	ASSERT_EQ(Clearance.Samples.Num(), 64);
	FBox Spread(ForceInit);
	for (int32 J = 0; J < 64; ++J)
	{
		// A triangle owns 16 x 4 = 64 candidates, so a stride of 128 skips one triangle each time
		// and lands on site 0 at the lowest height.
		EXPECT_TRUE(Clearance.Samples[J].Equals(Site(Floor, 2 * J, 0) + FVector(0, 0, 0.5), 1e-9)) << J;
		Spread += Clearance.Samples[J];
	}
	// Taking just the first 64 candidates would cover a single triangle. The wide spread shows
	// that the budget thins the whole floor evenly instead of cutting off its end.
	EXPECT_GT(Spread.Max.X - Spread.Min.X, 300.0);
	EXPECT_GT(Spread.Max.Y - Spread.Min.Y, 300.0);
}

TEST(ZMNavigationClearance, RejectsBadSettingsAndMeshes)
{
	struct FCase
	{
		const char* What;
		void (*Change)(FZMDecompositionSettings&);
		bool bValid;
	};
	// The cases sit on both sides of the limits: 63 and 262145 samples fail while 64 and 262144
	// pass, and a slope of 89.9 passes where 90 fails. NaN gets its own cases because it compares
	// false with everything, so a plain "below or above the range" check would let it through.
	const FCase Cases[] = {
		{"slope 90", [](FZMDecompositionSettings& S)
			{ S.WalkableSlopeDegrees = 90.0; },
			false},
		{"slope negative", [](FZMDecompositionSettings& S)
			{ S.WalkableSlopeDegrees = -1.0; },
			false},
		{"slope NaN", [](FZMDecompositionSettings& S)
			{ S.WalkableSlopeDegrees = std::nan(""); },
			false},
		{"tolerance 0", [](FZMDecompositionSettings& S)
			{ S.WalkableClearanceTolerance = 0.0; },
			false},
		{"tolerance infinite", [](FZMDecompositionSettings& S)
			{ S.WalkableClearanceTolerance = INFINITY; },
			false},
		{"height equal to tolerance", [](FZMDecompositionSettings& S)
			{ S.WalkableClearanceHeight = 0.25; },
			false},
		{"height NaN", [](FZMDecompositionSettings& S)
			{ S.WalkableClearanceHeight = std::nan(""); },
			false},
		{"radius 0", [](FZMDecompositionSettings& S)
			{ S.NegativeSpaceRadius = 0.0; },
			false},
		{"samples 63", [](FZMDecompositionSettings& S)
			{ S.WalkableMaxSamples = 63; },
			false},
		{"samples 262145", [](FZMDecompositionSettings& S)
			{ S.WalkableMaxSamples = 262145; },
			false},
		{"slope 89.9, 64 samples", [](FZMDecompositionSettings& S)
			{ S.WalkableSlopeDegrees = 89.9; S.WalkableMaxSamples = 64; },
			true},
		{"slope 89.9, 262144 samples", [](FZMDecompositionSettings& S)
			{ S.WalkableSlopeDegrees = 89.9; S.WalkableMaxSamples = 262144; },
			true},
	};
	const FZMMeshData Floor = MakeFloorTriangle();
	for (const FCase& Case : Cases)
	{
		// Every case starts from valid settings and changes only what it names, so a refusal can
		// be traced to that value.
		FZMDecompositionSettings Settings = WalkableSettings();
		Case.Change(Settings);
		FZMNavigationClearance Clearance;
		FString Error;
		EXPECT_EQ(Clearance.Build(Floor, Settings, Live, Error), Case.bValid) << Case.What;
		EXPECT_TRUE(Case.bValid ? Error.IsEmpty() : Error.Equals(TEXT("Invalid walkable-clearance settings."), ESearchCase::CaseSensitive))
			<< Case.What << ": " << *Error;
	}

	FZMMeshData Broken = MakeFloorTriangle();
	// Index 3 is one past the last of three vertices. Build must hand on the mesh's own validation
	// message unchanged, so the expected text is taken from Validate instead of being written out.
	Broken.Triangles[0].Y = 3;
	FString Expected;
	ASSERT_FALSE(Broken.Validate(Expected));
	FZMNavigationClearance Clearance;
	FString Error;
	EXPECT_FALSE(Clearance.Build(Broken, WalkableSettings(), Live, Error));
	EXPECT_TRUE(Error.Equals(Expected, ESearchCase::CaseSensitive)) << *Error;
}

TEST(ZMNavigationClearance, LowCeilingCutsTheTallSamplesAndBoxesAreJudgedByDepth)
{
	FZMMeshData Mesh = MakeFloorTriangle();
	// A downward ceiling at z = 100 over the whole floor.
	FZMMeshData Ceiling = MakeFloorTriangle(100.0);
	// The flip turns the copy's normal downward. Left facing up, it would be a second floor at
	// height 100 and produce samples of its own.
	ZMTestMeshes::FlipWinding(Ceiling);
	ZMTestMeshes::AppendMesh(Mesh, Ceiling);

	FZMNavigationClearance Clearance;
	FString Error;
	ASSERT_TRUE(Clearance.Build(Mesh, WalkableSettings(), Live, Error)) << *Error;
	// Heights 0.5 and 5.25 ... 95.25 fit under the ceiling: 11 per site.
	ASSERT_EQ(Clearance.Samples.Num(), 44);
	// Rejected candidates leave no gaps in the numbering. Each site keeps 11 samples, so sample 10
	// is the highest one over site 0, at 95.25, with an allowance of 4.75 - 0.25 = 4.5.
	for (int32 J = 0; J < 44; ++J)
	{
		EXPECT_LT(Clearance.Samples[J].Z, 100.0);
	}
	// The top one is 4.75 below the ceiling.
	EXPECT_NEAR(Clearance.Allowance[10], 4.5, 1e-9);
	ExpectSortedIndex(Clearance);

	// A slab touching the lowest allowances (down to 0.25) by less than 1e-5 is allowed; one reaching
	// 0.2503 is 0.0003 into the samples at 0.5 and at 5.25 (allowance 5) above each site.
	EXPECT_TRUE(Clearance.Allows(MakeBox(FVector(0, 0, -5), FVector(300, 300, 0.25 + 5e-6)), Live, Error)) << *Error;
	EXPECT_TRUE(Error.IsEmpty());
	const FZMShape Slab = MakeBox(FVector(0, 0, -5), FVector(300, 300, 0.2503));
	EXPECT_FALSE(Clearance.Allows(Slab, Live, Error));
	// All eight intrusions are equally deep, and the message names sample 0, the lowest height
	// over the centroid. The whole text is compared, so its number formatting is fixed as well.
	EXPECT_TRUE(Error.Equals(TEXT("Collision intrudes 0.0003 cm into sampled walkable clearance at V(X=100.00, Y=100.00, Z=0.50). "
								  "Increase the hull/vertex budget or reduce decomposition tolerance."),
		ESearchCase::CaseSensitive))
		<< *Error;
	double Deepest = 0.0;
	// Both affected heights are too close by the same amount: 0.5 - 0.2503 = 0.2497 against 0.25,
	// and 5.25 - 0.2503 = 4.9997 against 5. Two heights at four sites make 8.
	EXPECT_EQ(Clearance.CountIntrusions(Slab, &Deepest), 8);
	EXPECT_NEAR(Deepest, 0.0003, 1e-9);

	// The ceiling's own slab is clear of every sample.
	EXPECT_TRUE(Clearance.Allows(MakeBox(FVector(0, 0, 100), FVector(300, 300, 110)), Live, Error)) << *Error;
}

TEST(ZMNavigationClearance, ReportsTheLowestNumberedIntrusionWhateverTheXOrder)
{
	const FZMMeshData Floor = MakeFloorTriangle();
	FZMNavigationClearance Clearance;
	FString Error;
	ASSERT_TRUE(Clearance.Build(Floor, WalkableSettings(64), Live, Error)) << *Error;

	// A bar along x + y = 240 through site 2 (180, 60) and site 3 (60, 180) at height 45.25:
	// samples 37 and 53, each 1.25 inside it; sample 53 comes first in X.
	const FZMShape Bar = []
	{
		FZMShape Shape = MakeBox(FVector(-90, -5, -1.5), FVector(90, 5, 1.5));
		// The box is built around the origin, so its transform can simply be replaced. Turning it
		// 135 degrees lays its long axis along x + y = 240. Both sites are about 84.9 from its
		// centre, within the half length of 90.
		Shape.Transform = FTransform(FQuat(FVector(0, 0, 1), 0.75 * UE_DOUBLE_PI), FVector(120, 120, 45.5));
		return Shape;
	}();
	// Guards the premise of the test: a search in X order meets sample 53 first, so stopping at
	// the first hit would report the wrong sample.
	ASSERT_LT(Clearance.Samples[53].X, Clearance.Samples[37].X);
	EXPECT_FALSE(Clearance.Allows(Bar, Live, Error));
	// Inside a shape the depth adds to the allowance. The bar's underside is at 44, so the samples
	// at 45.25 are 1.25 deep and intrude by 5 + 1.25 = 6.25.
	EXPECT_TRUE(Error.StartsWith(TEXT("Collision intrudes 6.2500 cm into sampled walkable clearance at V(X=180.00, Y=60.00, Z=45.25)."), ESearchCase::CaseSensitive))
		<< *Error;
	double Deepest = 0.0;
	EXPECT_EQ(Clearance.CountIntrusions(Bar, &Deepest), 2);
	// The samples directly above and below, at 55.25 and 35.25, are 8.25 and 8.75 away from the
	// bar. That is beyond their allowance of 5, so the count stays at 2.
	EXPECT_NEAR(Deepest, 6.25, 1e-9);

	// A small cube on sample 53 alone, 1 inside it.
	const FZMShape Cube = MakeBox(FVector(59, 179, 44.25), FVector(61, 181, 46.25));
	EXPECT_FALSE(Clearance.Allows(Cube, Live, Error));
	EXPECT_TRUE(Error.StartsWith(TEXT("Collision intrudes 6.0000 cm into sampled walkable clearance at V(X=60.00, Y=180.00, Z=45.25)."), ESearchCase::CaseSensitive))
		<< *Error;
	// The depth output is optional, so a null pointer must be accepted.
	EXPECT_EQ(Clearance.CountIntrusions(Cube, nullptr), 1);

	// A shape that cannot be prepared.
	const FZMShape Flat = MakeBox(FVector(0, 0, 0), FVector(10, 10, 0));
	FString Expected;
	ASSERT_FALSE(FZMShapeQuery().Build(Flat, Expected));
	EXPECT_FALSE(Clearance.Allows(Flat, Live, Error));
	EXPECT_TRUE(Error.Equals(Expected, ESearchCase::CaseSensitive)) << *Error;
	Deepest = 3.0;
	// With samples present, a shape that cannot be prepared gives -1, which callers must keep
	// apart from 0 intrusions. Deepest is reset even on this path.
	EXPECT_EQ(Clearance.CountIntrusions(Flat, &Deepest), -1);
	EXPECT_EQ(Deepest, 0.0);
}

TEST(ZMNavigationClearance, RampAtTheSlopeLimitIsWalkableOneDegreeMoreIsNot)
{
	struct FCase
	{
		double RampDegrees;
		double LimitDegrees;
		bool bWalkable;
	};
	// The limit is inclusive, as the first case shows. The others put a ramp just above its limit,
	// just below a raised one, and above a limit other than 45.
	const FCase Cases[] = {{45.0, 45.0, true}, {46.0, 45.0, false}, {46.0, 46.5, true}, {30.0, 29.0, false}};
	for (const FCase& Case : Cases)
	{
		FZMDecompositionSettings Settings = WalkableSettings();
		Settings.WalkableSlopeDegrees = Case.LimitDegrees;
		FZMNavigationClearance Clearance;
		FString Error;
		ASSERT_TRUE(Clearance.Build(MakeRamp(Case.RampDegrees), Settings, Live, Error)) << *Error;
		// A floor that is too steep is not an error: Build succeeds and merely leaves no samples.
		EXPECT_EQ(!Clearance.Samples.IsEmpty(), Case.bWalkable) << Case.RampDegrees << " " << Case.LimitDegrees;
		ExpectSortedIndex(Clearance);
	}
}

TEST(ZMNavigationClearance, StairsKeepTheirTreadsClearAndTheirOwnBlocksAllowed)
{
	// Four closed steps, 30 deep and 20 high each, 100 wide.
	FZMMeshData Stairs;
	TArray<FZMShape> Blocks;
	for (int32 Step = 0; Step < 4; ++Step)
	{
		const FVector Min(30.0 * Step, 0, 0);
		const FVector Max(30.0 * (Step + 1), 100, 20.0 * (Step + 1));
		ZMTestMeshes::AppendMesh(Stairs, ZMTestMeshes::MakeBox(Min, Max));
		// Each collision block matches its mesh box exactly. Allowing it later proves that the
		// clearance does not refuse a faithful copy of the source geometry.
		Blocks.Add(MakeBox(Min, Max));
	}
	FZMNavigationClearance Clearance;
	FString Error;
	ASSERT_TRUE(Clearance.Build(Stairs, WalkableSettings(), Live, Error)) << *Error;
	// Only the treads are walkable: 4 x 2 triangles x 16 heights x 4 sites, nothing overhead.
	ASSERT_EQ(Clearance.Samples.Num(), 512);
	for (int32 J = 0; J < Clearance.Samples.Num(); ++J)
	{
		const FVector& P = Clearance.Samples[J];
		// Recovers the tread height from X alone: at X = 45, floor(45 / 30) + 1 = 2, so the tread
		// is at 40.
		const double Tread = 20.0 * (FMath::FloorToInt(P.X / 30.0) + 1);
		EXPECT_GE(P.Z - Tread, 0.5 - 1e-9) << J;
		EXPECT_LE(Clearance.Allowance[J], 5.0) << J;
	}
	ExpectSortedIndex(Clearance);
	for (const FZMShape& Block : Blocks)
	{
		EXPECT_TRUE(Clearance.Allows(Block, Live, Error)) << *Error;
	}
	// A block filling the air above the second tread is refused.
	EXPECT_FALSE(Clearance.Allows(MakeBox(FVector(30, 0, 40), FVector(60, 100, 120)), Live, Error));
	EXPECT_TRUE(Error.StartsWith(TEXT("Collision intrudes "), ESearchCase::CaseSensitive)) << *Error;
}

TEST(ZMNavigationClearance, OverhangsSolidsAndBackFacesRejectCandidates)
{
	const double Size = 200.0;
	// A shelf facing down at z = 50 over x < 100.
	{
		FZMMeshData Mesh = ZMTestMeshes::MakeOpenSheet(Size, 2);
		FZMMeshData Shelf;
		Shelf.Vertices = {FVector(-10, -10, 50), FVector(100, -10, 50), FVector(100, 210, 50), FVector(-10, 210, 50)};
		// The reversed vertex order makes the shelf face down. It reaches 10 beyond the floor on
		// its outer sides, so it covers the floor up to those edges.
		ZMTestMeshes::AddQuad(Shelf, 0, 3, 2, 1);
		ZMTestMeshes::AppendMesh(Mesh, Shelf);
		FZMNavigationClearance Clearance;
		FString Error;
		ASSERT_TRUE(Clearance.Build(Mesh, WalkableSettings(), Live, Error)) << *Error;
		// Under the shelf only heights below it survive, up to 45.25. Beside it the shelf's back
		// is nearer than the floor for the tall candidates, so only the low ones stay there.
		bool bHighUnder = false, bLowBeside = false;
		for (const FVector& P : Clearance.Samples)
		{
			if (P.X < 100.0)
			{
				// Candidates higher than the shelf are nearest to its back face and are dropped,
				// so samples over this half of the floor stay below 50.
				EXPECT_LT(P.Z, 50.0);
				bHighUnder |= FMath::IsNearlyEqual(P.Z, 45.25, 1e-9);
			}
			bLowBeside |= P.X > 100.0 && P.Z == 0.5;
		}
		EXPECT_TRUE(bHighUnder);
		EXPECT_TRUE(bLowBeside);
	}
	// A closed box standing on the floor: nothing inside it, samples on its top.
	{
		FZMMeshData Mesh = ZMTestMeshes::MakeOpenSheet(Size, 2);
		ZMTestMeshes::AppendMesh(Mesh, ZMTestMeshes::MakeBox(FVector(40, 40, 0), FVector(160, 160, 100)));
		FZMNavigationClearance Clearance;
		FString Error;
		ASSERT_TRUE(Clearance.Build(Mesh, WalkableSettings(), Live, Error)) << *Error;
		bool bOnTop = false;
		for (const FVector& P : Clearance.Samples)
		{
			const bool bInFootprint = P.X > 40.0 && P.X < 160.0 && P.Y > 40.0 && P.Y < 160.0;
			// Floor sites under the box lie inside a solid, where the nearest surface is seen from
			// behind. Keeping them would make the box's own collision count as an intrusion.
			EXPECT_FALSE(bInFootprint && P.Z < 100.0) << P.X << " " << P.Y << " " << P.Z;
			bOnTop |= bInFootprint && P.Z > 100.0;
		}
		EXPECT_TRUE(bOnTop);
	}
	// An open wall at x = 100 facing +X: nothing behind it is nearer the wall than the floor.
	{
		FZMMeshData Mesh = ZMTestMeshes::MakeOpenSheet(Size, 1);
		FZMMeshData Wall;
		Wall.Vertices = {FVector(100, -10, 0), FVector(100, 210, 0), FVector(100, 210, 300), FVector(100, -10, 300)};
		ZMTestMeshes::AddQuad(Wall, 0, 1, 2, 3);
		// Confirms through the cross product that the wall faces +X. With the opposite winding,
		// the front and back expectations below would change places.
		ASSERT_GT(((Wall.Vertices[1] - Wall.Vertices[0]) ^ (Wall.Vertices[2] - Wall.Vertices[0])).X, 0.0);
		ZMTestMeshes::AppendMesh(Mesh, Wall);
		FZMNavigationClearance Clearance;
		FString Error;
		ASSERT_TRUE(Clearance.Build(Mesh, WalkableSettings(), Live, Error)) << *Error;
		bool bLowBehind = false, bTallInFront = false;
		for (const FVector& P : Clearance.Samples)
		{
			if (P.X < 100.0)
			{
				// Behind the wall a candidate survives only while the floor is at least as near as
				// the wall's back. A site at X = 40 is 60 from the wall, so height 55.25 can stay
				// and 65.25 cannot.
				EXPECT_LE(P.Z, 100.0 - P.X) << P.X << " " << P.Z;
				bLowBehind = true;
			}
			// On the front side the wall does not reject anything by its facing, so even the full
			// height of 180 has to be present.
			bTallInFront |= P.X > 100.0 && P.Z == 180.0;
		}
		EXPECT_TRUE(bLowBehind);
		EXPECT_TRUE(bTallInFront);
	}
	// A floor facing down has no walkable side at all.
	{
		FZMMeshData Mesh = ZMTestMeshes::MakeOpenSheet(Size, 2);
		ZMTestMeshes::FlipWinding(Mesh);
		FZMNavigationClearance Clearance;
		FString Error;
		ASSERT_TRUE(Clearance.Build(Mesh, WalkableSettings(), Live, Error)) << *Error;
		// Success with an empty result is expected here, just as for a floor that is too steep.
		EXPECT_TRUE(Clearance.Samples.IsEmpty());
		EXPECT_EQ(Clearance.MaxAllowance, 0.0);
	}
}

TEST(ZMNavigationClearance, CancelledTokenStopsBuildAndAllows)
{
	const FZMMeshData Floor = MakeFloorTriangle();
	FZMCancelToken Cancelled;
	Cancelled.Cancel();
	FZMNavigationClearance Clearance;
	FString Error;
	EXPECT_FALSE(Clearance.Build(Floor, WalkableSettings(), Cancelled, Error));
	EXPECT_TRUE(Error.Equals(TEXT("Walkable clearance cancelled."), ESearchCase::CaseSensitive)) << *Error;

	// The same object can be built again after a cancelled attempt.
	ASSERT_TRUE(Clearance.Build(Floor, WalkableSettings(64), Live, Error));
	// This box ends at the floor, 0.5 below the lowest samples, and would be allowed with a live
	// token. The refusal can therefore come only from the cancellation.
	EXPECT_FALSE(Clearance.Allows(MakeBox(FVector(0, 0, -1), FVector(300, 300, 0)), Cancelled, Error));
	EXPECT_TRUE(Error.Equals(TEXT("Walkable clearance cancelled."), ESearchCase::CaseSensitive)) << *Error;
	// No sample in the shape's window: nothing to poll for.
	EXPECT_TRUE(Clearance.Allows(MakeBox(FVector(1000, 0, 0), FVector(1010, 10, 10)), Cancelled, Error)) << *Error;
}
