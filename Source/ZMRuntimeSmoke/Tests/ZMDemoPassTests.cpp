/*
 * Follows the demo through its passes: balls dropped on a bowl without collision, a first
 * generation, the same drop again, then a free phase in which button presses start further runs. A
 * scripted body stands for the generator in the tests that need a known result, and it has to be
 * set before the frames or the press that start the run. The tests advance frames until Phase or
 * GeneratingQuality reaches the wanted value. They then compare three views of the outcome: the
 * demo's fields, the shapes in the bowl's body setup, and the log lines.
 */
#include "Components/DynamicMeshComponent.h"
#include "Components/LineBatchComponent.h"
#include "Engine/StaticMeshActor.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/StrongObjectPtr.h"
#include "ZMDemoTestKit.h"

#include <atomic>
#include <chrono>
#include <thread>

// The drop-and-measure passes and the generation runs: real generation for the first road,
// the scripted backend where a run must wait, fail or give chosen hulls.

using ZMDemoTestKit::FDemoTest;
using ZMDemoTestKit::LinesStartingWith;

namespace
{
	using ZMAsyncTestKit::MakeBoxResult;
	using ZMAsyncTestKit::Scripted;

	/** A cube hull of half size Half centred at Centre. */
	FZMShape CubeHull(const FVector& Centre, double Half)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Convex;
		for (int32 I = 0; I < 8; ++I)
		{
			Shape.Vertices.Add(Centre + FVector(I & 1 ? Half : -Half, I & 2 ? Half : -Half, I & 4 ? Half : -Half));
		}
		return Shape;
	}

	class DemoPassTest : public FDemoTest
	{
	protected:
		/** A demo whose every quality runs on the scripted backend, run until its first free phase. */
		void ScriptedDemoInFree(ZMAsyncTestKit::FScriptBody FirstBody = [](const FZMDecompRequest&)
			{ return ZMDemoTestKit::MakeFloorResult(); })
		{
			SpawnDemo();
			ScriptEveryQuality();
			// Set before any frame runs, since the first generation starts without a press.
			Scripted().SetBody(MoveTemp(FirstBody));
			ASSERT_TRUE(RunUntil([this]
				{ return Demo->Phase == EDemoPhase::Free; }));
			RunFrame();
			ASSERT_EQ(Demo->Layout.Buttons.Num(), Demo->Qualities.Num() + 1) << "the display handed over its buttons";
		}

		// Buttons 0 to 3 are the qualities in order and the next one is the hull switch. The
		// layout must have been handed over already, because the index goes straight into its
		// array.
		void Press(int32 Button) { Demo->PressAt(Demo->Layout.Buttons[Button].Rect.GetCenter(), TEXT("mouse")); }

		// Counts what the bowl really has for physics, apart from the demo's own HullCount. Box
		// hulls are kept in a separate list, so the floor slab counts as one box and no convex
		// element.
		int32 ConvexElements() const { return Demo->Bowl->GetBodySetup()->AggGeom.ConvexElems.Num(); }
		int32 BoxElements() const { return Demo->Bowl->GetBodySetup()->AggGeom.BoxElems.Num(); }
	};
}

TEST_F(DemoPassTest, BallsFallThroughWithoutCollisionAndAreCaughtAfterTheFirstGeneration)
{
	SpawnDemo();
	// Draft keeps the test short; the road is the same for every quality.
	Demo->DefaultQuality = 0;
	ASSERT_TRUE(RunUntil([this]
		{ return Demo->Phase == EDemoPhase::FirstGeneration; }));
	EXPECT_EQ(Demo->CaughtBefore, 0);
	// Counts every ball ever dropped, so it stays at 3 although the balls themselves have been
	// removed.
	EXPECT_EQ(Demo->BallCounter, 3);
	EXPECT_TRUE(Demo->Balls.IsEmpty()) << "the first pass's balls are gone";
	// -1 stands for not measured: with every trace missing there is no distance to average.
	EXPECT_EQ(Demo->GapMean, -1.0);
	EXPECT_EQ(Demo->BallMean, -1.0);
	EXPECT_EQ(Demo->BallWall, -1.0);
	ASSERT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_GAP: ")).Num(), 1);
	// The measurement also runs before there is any collision, and then all 869 traces and all 37
	// spheres have to miss.
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_GAP: "))[0], TEXT("ZM_DEVICE_DEMO_GAP: no collision yet, traces missed 869/869, spheres missed 37/37"));

	ASSERT_TRUE(RunUntil([this]
		{ return Demo->Phase == EDemoPhase::Free; }));
	EXPECT_EQ(Demo->CaughtAfter, 3);
	EXPECT_EQ(Demo->ResultQuality, 0);
	EXPECT_GT(Demo->HullCount, 1);
	// Ties the reported count to the shapes actually installed: each hull of this run became one
	// convex element.
	EXPECT_EQ(ConvexElements(), Demo->HullCount);
	EXPECT_EQ(Demo->TraceMisses, 0);
	EXPECT_EQ(Demo->TraceCount, 869);
	EXPECT_GE(Demo->GapMean, 0.0);
	EXPECT_LT(Demo->GapMean, 30.0);
	EXPECT_LT(Demo->RestMean, Demo->GapMax + 2.0) << "balls rest on the hulls, not on a margin around them";
	const TArray<FString> Pass = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_PASS: "));
	ASSERT_EQ(Pass.Num(), 1);
	// Only the fixed beginning is compared in full, because the solve time after it differs from
	// run to run.
	EXPECT_TRUE(Pass[0].StartsWith(FString::Printf(TEXT("ZM_DEVICE_DEMO_PASS: before=0/3 after=3/3 hulls=%d solve="), Demo->HullCount))) << *Pass[0];
	EXPECT_TRUE(Pass[0].Contains(TEXT(" backend=CoACD preset=Draft gap_mean=")));
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_FAIL")).Num(), 0);
	const TArray<FString> Quality = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_QUALITY: "));
	ASSERT_EQ(Quality.Num(), 1);
	EXPECT_TRUE(Quality[0].Contains(TEXT(" caught=3/3 "))) << *Quality[0];
	EXPECT_TRUE(Quality[0].Contains(TEXT(" gap_misses=0/869 ")));
	const TArray<FString> Threads = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_THREADS: quality=Draft allowed="));
	ASSERT_EQ(Threads.Num(), 1);
	// Cuts out the 6 characters that stand before the last 16, which shows that the line ends in a
	// hash of exactly 16 characters.
	EXPECT_EQ(Threads[0].Right(22).Left(6), TEXT(" hash=")) << *Threads[0];
	EXPECT_FALSE(Demo->Outlines->BatchedLines.IsEmpty()) << "the hulls are outlined";
}

TEST_F(DemoPassTest, ReplacingARunningGenerationCancelsItWithOneLine)
{
	ScriptedDemoInFree();
	// Draft's run waits to be cancelled (the driver may also stop it before the backend runs); Smooth's waits for the test.
	std::atomic<int32> SmoothRuns{0};
	std::atomic<bool> bRelease{false};
	// The body receives only the settings, so the threshold serves to tell the Smooth run from the
	// Draft run. This relies on the two qualities having different thresholds.
	const double SmoothThreshold = Demo->Qualities[1].Settings.Threshold;
	Scripted().SetBody(
		[&SmoothRuns, &bRelease, SmoothThreshold](const FZMDecompRequest& Request)
		{
			if (Request.Settings->Threshold != SmoothThreshold)
			{
				ZMAsyncTestKit::WaitForCancel(Request);
				return FZMCollisionResult();
			}
			// Counts entries into the Smooth branch, so that a run started twice would be noticed
			// at the end.
			++SmoothRuns;
			while (!bRelease.load() && !Request.Cancel->IsCancelled())
			{
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
			// One box and one cube hull make HullCount 2 but only one convex element, which sets
			// this result apart from the slab of the first generation.
			FZMCollisionResult Result = MakeBoxResult();
			Result.Shapes.Add(CubeHull(FVector(0.0, 0.0, 0.0), 40.0));
			return Result;
		});
	Press(0);
	EXPECT_EQ(Demo->Phase, EDemoPhase::Regenerating);
	EXPECT_EQ(Demo->GeneratingQuality, 0);
	// A new run clears the catch count of the last one back to -1 before its own balls have
	// dropped.
	EXPECT_EQ(Demo->CaughtAfter, -1);
	EXPECT_TRUE(Demo->Balls.IsEmpty()) << "a new run clears the balls";
	// Gives the Draft run a few frames to get going before it is replaced.
	RunFrames(5);
	// The demo moves on to another action at the next press. The strong pointer keeps the old one
	// from being garbage collected, so its completion can still be polled.
	const TStrongObjectPtr<UZMGenerateCollisionAsyncAction> Replaced(Demo->Action);
	Press(1);
	EXPECT_EQ(Demo->GeneratingQuality, 1);
	const TArray<FString> Cancelled = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_CANCELLED: "));
	ASSERT_EQ(Cancelled.Num(), 1);
	EXPECT_EQ(Cancelled[0], TEXT("ZM_DEVICE_DEMO_CANCELLED: Draft, replaced by Smooth"));

	// The cancelled run completes without touching the bowl, which keeps the slab.
	ASSERT_TRUE(RunUntil([&Replaced]
		{ return Replaced->IsComplete(); },
		2000));
	// Two further frames leave time for a late completion to arrive, so the checks below would
	// notice it.
	RunFrames(2);
	EXPECT_EQ(BoxElements(), 1);
	EXPECT_EQ(ConvexElements(), 0);
	EXPECT_EQ(Demo->GeneratingQuality, 1) << "its completion reached nobody";
	// Released only now, so that the bowl was examined while the new run was still held and could
	// not have changed it.
	bRelease = true;
	ASSERT_TRUE(RunUntil([this]
		{ return Demo->Phase == EDemoPhase::Free; }));
	EXPECT_EQ(SmoothRuns.load(), 1);
	EXPECT_EQ(Demo->ResultQuality, 1);
	EXPECT_EQ(Demo->HullCount, 2);
	EXPECT_EQ(ConvexElements(), 1);
	EXPECT_EQ(FString::Join(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_QUALITY_NOT_FINISHED")), TEXT("\n")), TEXT("")) << "the replaced run's completion reaches nobody";
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_CANCELLED: ")).Num(), 1);
	int32 ResultLines = 0;
	for (const FString& Line : ZMDemoTestKit::ReadLog())
	{
		// Matches the "before=0/3 after=3/3" part in any line of the log, whatever its prefix.
		ResultLines += Line.Contains(TEXT("/3 after=")) ? 1 : 0;
	}
	EXPECT_EQ(ResultLines, 1) << "only the first generation writes the result line";
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_QUALITY: preset=Smooth hulls=2 ")).Num(), 1);
}

TEST_F(DemoPassTest, ALongFrameDropsEveryBallOfThePassAtOnce)
{
	SpawnDemo();
	ASSERT_TRUE(RunUntil([this]
		{ return Demo->Phase == EDemoPhase::DropBefore; }));
	EXPECT_EQ(Demo->BallCounter, 0) << "the pass starts on the next tick";
	// Ticks the world directly in order to choose the frame time. One second covers all three drop
	// times, so a tick that dropped at most one ball would leave the counter at 1.
	World->Tick(LEVELTICK_All, 1.0f);
	EXPECT_EQ(Demo->BallCounter, 3);
	EXPECT_EQ(Demo->DropIndex, 3);
}

TEST_F(DemoPassTest, AFailedLaterRunKeepsTheLastSuccessfulCollision)
{
	ScriptedDemoInFree();
	ASSERT_EQ(BoxElements(), 1);
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_PASS: before=0/3 after=3/3 hulls=1 ")).Num(), 1) << "the slab catches every ball";
	// Remembered so that the failed run can be shown to leave the drawn outlines alone as well.
	const int32 Lines = Demo->Outlines->BatchedLines.Num();
	Scripted().SetBody(
		[](const FZMDecompRequest&)
		{
			FZMCollisionResult Failed;
			Failed.Error = TEXT("scripted failure");
			return Failed;
		});
	Press(2);
	// The press has set GeneratingQuality to 2, and it returns to -1 when the run ends, whether or
	// not it succeeded.
	ASSERT_TRUE(RunUntil([this]
		{ return Demo->GeneratingQuality == -1; }));
	// A failed later run goes straight back to the free phase without another drop pass.
	EXPECT_EQ(Demo->Phase, EDemoPhase::Free);
	EXPECT_EQ(Demo->ResultQuality, 1) << "still the automatic Smooth run";
	EXPECT_EQ(Demo->HullCount, 1);
	EXPECT_EQ(BoxElements(), 1);
	EXPECT_EQ(Demo->Outlines->BatchedLines.Num(), Lines);
	EXPECT_EQ(Demo->FailReason, TEXT("scripted failure"));
	EXPECT_EQ(Demo->Notice, TEXT("Balanced did not finish: scripted failure"));
	const TArray<FString> NotFinished = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_QUALITY_NOT_FINISHED: "));
	ASSERT_EQ(NotFinished.Num(), 1);
	// The elapsed time in the middle varies, so the beginning and the end of the line are checked
	// separately.
	EXPECT_TRUE(NotFinished[0].StartsWith(TEXT("ZM_DEVICE_DEMO_QUALITY_NOT_FINISHED: preset=Balanced after=")));
	EXPECT_TRUE(NotFinished[0].EndsWith(TEXT("s reason=scripted failure")));

	// A result without error or shapes fails with the action's stage as its reason.
	Scripted().SetBody([](const FZMDecompRequest&)
		{ return FZMCollisionResult(); });
	Press(3);
	ASSERT_TRUE(RunUntil([this]
		{ return Demo->GeneratingQuality == -1; }));
	// With no error text to pass on, the reason falls back to the action's stage name, so the
	// player still gets one.
	EXPECT_EQ(Demo->FailReason, TEXT("Failed"));
	EXPECT_EQ(BoxElements(), 1);
}

TEST_F(DemoPassTest, AFailedFirstGenerationEndsThePasses)
{
	SpawnDemo();
	ScriptEveryQuality();
	Scripted().SetBody(
		[](const FZMDecompRequest&)
		{
			FZMCollisionResult Failed;
			Failed.Error = TEXT("no hulls today");
			return Failed;
		});
	ASSERT_TRUE(RunUntil([this]
		{ return Demo->Phase == EDemoPhase::GenerationFailed; }));
	const TArray<FString> Fail = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_FAIL: "));
	ASSERT_EQ(Fail.Num(), 1);
	EXPECT_EQ(Fail[0], TEXT("ZM_DEVICE_DEMO_FAIL: generation failed: no hulls today"));
	// Further frames must not start another attempt or drop pass. There are no buttons either, so
	// this phase is final for the player.
	RunFrames(120);
	EXPECT_EQ(Demo->Phase, EDemoPhase::GenerationFailed);
	EXPECT_TRUE(Demo->Layout.Buttons.IsEmpty());
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_PASS")).Num(), 0);
}

TEST_F(DemoPassTest, OutlinesFollowTheHullsAndTheirCount)
{
	// 16 and 17 lie on either side of the limit for the line thickness: up to 16 hulls the lines
	// are 0.9 thick, above that 0.5. Each round spawns its own demo.
	for (const int32 Hulls : {16, 17})
	{
		ScriptedDemoInFree(
			[Hulls](const FZMDecompRequest&)
			{
				FZMCollisionResult Result;
				for (int32 I = 0; I < Hulls; ++I)
				{
					// Lays the cubes out in rows of six, 30 cm apart and 20 cm wide, so none of
					// them touch. I = 7 is the second in the second row: X = 30 - 75 = -45, Y = 30
					// - 30 = 0.
					Result.Shapes.Add(CubeHull(FVector(30.0 * (I % 6) - 75.0, 30.0 * (I / 6) - 30.0, 0.0), 10.0));
				}
				return Result;
			});
		ASSERT_EQ(ConvexElements(), Hulls);
		const TArray<FBatchedLine>& Lines = Demo->Outlines->BatchedLines;
		// Six square faces per cube, each edge drawn once per face.
		ASSERT_EQ(Lines.Num(), Hulls * 24);
		EXPECT_EQ(Lines[0].Thickness, Hulls <= 16 ? 0.9f : 0.5f);
		// Each hull takes 24 lines, so indices 0, 24, 48 and 72 are the first lines of hulls 0 to
		// 3. Three colours are used in turn, and hull 3 starts again with the first.
		EXPECT_EQ(Lines[0].Color, FLinearColor(0.21f, 0.75f, 0.55f, 1.0f));
		EXPECT_EQ(Lines[24].Color, FLinearColor(0.76f, 0.32f, 0.63f, 1.0f));
		EXPECT_EQ(Lines[48].Color, FLinearColor(1.0f, 0.25f, 0.05f, 1.0f));
		EXPECT_EQ(Lines[72].Color, Lines[0].Color);
		// A copy is needed because Lines refers to the live array, which the next press empties.
		const TArray<FBatchedLine> Before = Lines;

		const int32 HullsButton = Demo->Qualities.Num();
		Press(HullsButton);
		EXPECT_FALSE(Demo->bShowHulls);
		EXPECT_TRUE(Demo->Outlines->BatchedLines.IsEmpty());
		Press(HullsButton);
		// Showing the hulls again has to rebuild the same lines in the same order, not add to what
		// was there.
		ASSERT_EQ(Demo->Outlines->BatchedLines.Num(), Before.Num());
		for (int32 I = 0; I < Before.Num(); ++I)
		{
			EXPECT_EQ(Demo->Outlines->BatchedLines[I].Start, Before[I].Start);
			EXPECT_EQ(Demo->Outlines->BatchedLines[I].End, Before[I].End);
		}
		// Removes this round's demo so that the next one starts with its own bowl and outlines.
		Demo->Destroy();
	}
}

TEST_F(DemoPassTest, FreePhaseDropsItsOwnBallsUntilFourteenAndKeepsForty)
{
	ScriptedDemoInFree();
	// Three balls from the pass without collision and three from the one after it.
	EXPECT_EQ(Demo->BallCounter, 6);
	RunFrames(60 * 25);
	// Eight automatic drops on top of the six from the passes; the next check shows that waiting
	// longer adds none.
	EXPECT_EQ(Demo->BallCounter, 14) << "the automatic drops stop for good at 14 balls";
	RunFrames(60 * 5);
	EXPECT_EQ(Demo->BallCounter, 14);
	AStaticMeshActor* Oldest = Demo->Balls[0];
	// Forty drops by hand fill the whole list, so every earlier ball has to make way. The counter
	// still grows by 40, from 14 to 54, since drops by hand are not held to the limit of 14.
	for (int32 I = 0; I < 40; ++I)
	{
		Demo->DropBall(FVector2D(0.0, 0.0));
	}
	EXPECT_EQ(Demo->Balls.Num(), 40);
	EXPECT_EQ(Demo->BallCounter, 54);
	EXPECT_FALSE(IsValid(Oldest)) << "the oldest ball went first";
	const AStaticMeshActor* Ball = Demo->Balls.Last();
	EXPECT_NEAR(Ball->GetActorLocation().Z, 210.0, 1e-9);
	EXPECT_NEAR(Ball->GetStaticMeshComponent()->GetComponentScale().X, 0.32, 1e-9);
	EXPECT_TRUE(Ball->GetStaticMeshComponent()->IsSimulatingPhysics());
	// Continuous collision detection sweeps the ball between physics steps, so a fast one cannot
	// pass through a thin hull from one step to the next.
	EXPECT_TRUE(Ball->GetStaticMeshComponent()->BodyInstance.bUseCCD);
	EXPECT_EQ(Ball->GetStaticMeshComponent()->BodyInstance.AngularDamping, 1.5f);
}
