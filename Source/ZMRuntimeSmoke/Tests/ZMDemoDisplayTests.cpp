/*
 * Spawns the demo in a test world and checks what a player would see of it. The status-line test
 * writes the demo's public fields by hand and runs no frame, so nothing but those fields decides
 * the text. The layout test runs single frames and reads what the display handed to the demo. The
 * two long tests start the demo with a command-line switch, install a scripted generation body,
 * and advance frames until the demo's own counter says it is done. After that they read its log
 * lines or the image files.
 */
#include "Renderer/ZMPng.h"
#include "ZMDemoTestKit.h"

#include <atomic>
#include <filesystem>

// The heads-up display's status lines and layout hand-over, the screenshots and the cycle mode.

using ZMDemoTestKit::FDemoTest;
using ZMDemoTestKit::LinesStartingWith;

namespace
{
	using ZMAsyncTestKit::Scripted;
	using FStatus = TArray<TTuple<FString, int32>>;
	using DemoDisplayTest = FDemoTest;

	// Fills a new array for each call, so a comparison sees only the lines for the fields as they
	// stand now.
	FStatus StatusOf(const AZMRuntimeSmokeDemo& Demo)
	{
		FStatus Lines;
		Demo.GetStatus(Lines);
		return Lines;
	}

	// Colour is an index. The expectations below use 1 for a good outcome, 2 for a failure or an
	// unexpected catch count, 3 for the pass without collision or a running drop, and 0 for plain
	// text.
	TTuple<FString, int32> Line(const TCHAR* Text, int32 Colour)
	{
		return MakeTuple(FString(Text), Colour);
	}

	// The parts are joined without a separator, so the directory string has to end with one.
	FString ShotPath(const FString& Name)
	{
		return FPaths::ScreenShotDir() + Name + TEXT(".png");
	}
}

// The fields keep their values from block to block, so each block sets only what differs from the
// one before. Running a frame in between could let the demo change its own phase.
TEST_F(DemoDisplayTest, StatusLinesFollowThePhase)
{
	SpawnDemo();
	AZMRuntimeSmokeDemo& D = *Demo;
	D.Phase = EDemoPhase::DropBefore;
	EXPECT_EQ(StatusOf(D), FStatus({Line(TEXT("A bowl built at run time"), 0), Line(TEXT("No collision yet: dropping three balls"), 3)}));

	D.Phase = EDemoPhase::FirstGeneration;
	D.CaughtBefore = 0;
	D.GeneratingQuality = 1;
	// Sits on the rounding edge: 42.5 percent has to show as 43, where cutting off the fraction
	// would give 42.
	D.LastFraction = 0.425f;
	EXPECT_EQ(StatusOf(D), FStatus({Line(TEXT("A bowl built at run time"), 0), Line(TEXT("No collision: 0 of 3 balls caught"), 3), Line(TEXT("Generating Smooth collision: 43%"), 0)}));

	D.Phase = EDemoPhase::GenerationFailed;
	// -1 means that no run is going. One ball caught without collision is unexpected, so that line
	// changes from colour 3 to 2.
	D.GeneratingQuality = -1;
	D.CaughtBefore = 1;
	D.FailReason = TEXT("no hulls");
	EXPECT_EQ(StatusOf(D), FStatus({Line(TEXT("A bowl built at run time"), 0), Line(TEXT("No collision: 1 of 3 balls caught"), 2), Line(TEXT("Generation failed: no hulls"), 2)}));

	// The figures are rounded for display: 1.234 s becomes 1.23, and the gaps 1.14 and 2.41 become
	// 1.1 and 2.4.
	D.Phase = EDemoPhase::DropAfter;
	D.CaughtBefore = 0;
	D.ResultQuality = 1;
	D.HullCount = 149;
	D.WallSeconds = 1.234;
	D.GapMean = 1.14;
	D.GapMax = 2.41;
	EXPECT_EQ(StatusOf(D), FStatus({Line(TEXT("A bowl built at run time"), 0), Line(TEXT("No collision: 0 of 3 balls caught"), 3), Line(TEXT("Smooth: 149 hulls in 1.23 s"), 1), Line(TEXT("Gap: 1.1 cm average, 2.4 cm worst"), 0), Line(TEXT("Dropping the same three balls"), 3)}));

	// The six lines the block can hold.
	D.Phase = EDemoPhase::Free;
	D.Notice = TEXT("Precise did not finish: too slow");
	D.CaughtAfter = 2;
	EXPECT_EQ(StatusOf(D), FStatus({Line(TEXT("A bowl built at run time"), 0), Line(TEXT("No collision: 0 of 3 balls caught"), 3), Line(TEXT("Smooth: 149 hulls in 1.23 s"), 1), Line(TEXT("Gap: 1.1 cm average, 2.4 cm worst"), 0), Line(TEXT("Precise did not finish: too slow"), 2), Line(TEXT("With collision: 2 of 3 balls caught"), 2)}));
	// Clearing the notice takes its line away, and the catch line stays last. Three of three turns
	// it from colour 2 to 1.
	D.Notice.Reset();
	D.CaughtAfter = 3;
	EXPECT_EQ(StatusOf(D).Last(), Line(TEXT("With collision: 3 of 3 balls caught"), 1));
}

TEST_F(DemoDisplayTest, DisplayHandsOverItsButtonsInViewportPixels)
{
	SpawnDemo();
	RunFrame();
	EXPECT_EQ(Demo->Layout.Viewport, FIntPoint(1280, 720));
	EXPECT_TRUE(Demo->Layout.Buttons.IsEmpty()) << "no buttons before the first generation is measured";
	ASSERT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_LAYOUT: ")).Num(), 1);
	EXPECT_TRUE(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_LAYOUT: "))[0].EndsWith(TEXT(" buttons=0")));

	// At DPI scale 2 the canvas is half the pixels and the buttons are handed over doubled.
	Client->SetDPIScale(2.0f);
	// Setting the phase by hand is enough to get buttons drawn; no generation has to run first.
	Demo->Phase = EDemoPhase::Free;
	RunFrame();
	const AZMRuntimeSmokeDemo::FLayout& Layout = Demo->Layout;
	EXPECT_EQ(Layout.Canvas, FVector2D(640.0, 360.0));
	EXPECT_EQ(Layout.CanvasScale, FVector2D(2.0, 2.0));
	EXPECT_EQ(Layout.CanvasDpi, 2.0f);
	ASSERT_EQ(Layout.Buttons.Num(), 5);
	TArray<FBox2D> Canvas;
	// Computes the same row in canvas units, 640 x 360, as the reference for the doubled pixel
	// rectangles.
	AZMRuntimeSmokeDemo::LayoutButtons(640.0f, 360.0f, false, 5, Canvas);
	for (int32 I = 0; I < 5; ++I)
	{
		EXPECT_NEAR(Layout.Buttons[I].Rect.Min.X, 2.0 * Canvas[I].Min.X, 1e-3);
		EXPECT_NEAR(Layout.Buttons[I].Rect.Max.Y, 2.0 * Canvas[I].Max.Y, 1e-3);
	}
	// The four qualities come first, so index 4 is the hull switch. It is drawn as selected while
	// the hulls are shown.
	EXPECT_EQ(Layout.Buttons[4].Caption, TEXT("Hulls"));
	EXPECT_TRUE(Layout.Buttons[4].bSelected);
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_LAYOUT: ")).Num(), 2);
	// Presses arrive in viewport pixels. If the rectangles were still in canvas units, this point
	// would lie at twice the button's position and miss it.
	Demo->PressAt(Layout.Buttons[4].Rect.GetCenter(), TEXT("mouse"));
	EXPECT_FALSE(Demo->bShowHulls) << "a press at the drawn button's pixel centre hits it";
}

TEST_F(DemoDisplayTest, CycleModePressesEveryQualityReplacesARunAndTaps)
{
	SpawnDemo(TEXT("-windowed -ZMDemoCycle"));
	ScriptEveryQuality();
	// The index is 0 or more while the cycle is under way and -1 once it has ended, which is what
	// the wait below looks for.
	EXPECT_EQ(Demo->CycleIndex, 0);
	// Each run waits until its regeneration is 0.7 s old, so the cycle's replacement at 0.5 s finds the Precise run going.
	std::atomic<bool> bRelease{false};
	Scripted().SetBody(
		[&bRelease](const FZMDecompRequest& Request)
		{
			// The body blocks until the frame loop sets the flag, so it has to run on another
			// thread than the test. Checking for cancellation as well lets a replaced run end
			// although it is never released.
			while (!bRelease.load() && !Request.Cancel->IsCancelled())
			{
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
			return Request.Cancel->IsCancelled() ? FZMCollisionResult() : ZMAsyncTestKit::MakeBoxResult();
		});
	const bool bDone = RunUntil(
		[&]
		{
			// Evaluated anew for each check, so the flag falls back to false when a regeneration
			// starts with a young clock. That holds each later run separately, while the first
			// generation is let through at once.
			bRelease = Demo->Phase == EDemoPhase::FirstGeneration || (Demo->Phase == EDemoPhase::Regenerating && Demo->StateClock >= 0.7);
			return Demo->CycleIndex == -1;
		},
		60 * 200);
	ASSERT_TRUE(bDone);
	TArray<FString> Buttons;
	for (const FString& Pressed : LinesStartingWith(TEXT("ZM_DEVICE_DEMO_BUTTON: ")))
	{
		// 23 is the length of the prefix including the colon and the space, which leaves just the
		// caption.
		Buttons.Add(Pressed.RightChop(23));
	}
	// Each quality is pressed once, then Precise again so that Draft can replace it while it runs.
	EXPECT_EQ(FString::Join(Buttons, TEXT(",")), TEXT("Draft,Smooth,Balanced,Precise,Precise,Draft"));
	const TArray<FString> Presses = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_PRESS: source=cycle "));
	EXPECT_EQ(Presses.Num(), 7) << "six buttons and the final tap";
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_CANCELLED: ")), TArray<FString>({TEXT("ZM_DEVICE_DEMO_CANCELLED: Precise, replaced by Draft")}));
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_CYCLE_DONE: ")), TArray<FString>({TEXT("ZM_DEVICE_DEMO_CYCLE_DONE: qualities=4 tap_dropped=1")}));
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_TAP: ")).Num(), 1);
	// Draft has index 0 and was the last run to finish.
	EXPECT_EQ(Demo->ResultQuality, 0);
	std::error_code Error;
	// The overload with an error code reports a missing directory as false instead of throwing.
	EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(FPaths::ScreenShotDir().ToStdString()), Error)) << "no screenshots without ZMDemoShots";
	RunFrames(300);
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_CYCLE_DONE: ")).Num(), 1) << "the cycle is never restarted";
}

TEST_F(DemoDisplayTest, ScreenshotsAtTheSixMomentsShowTheBowl)
{
	SpawnDemo(TEXT("-windowed -ZMDemoShots"));
	ScriptEveryQuality();
	// The generation lasts a tenth of a second of game time, so its moment comes.
	std::atomic<bool> bRelease{false};
	Scripted().SetBody(
		[&bRelease](const FZMDecompRequest& Request)
		{
			while (!bRelease.load() && !Request.Cancel->IsCancelled())
			{
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
			return ZMDemoTestKit::MakeFloorResult();
		});
	ASSERT_TRUE(RunUntil(
		[&]
		{
			// Holding the run until the phase is 0.1 s old keeps the generating phase alive over
			// several frames, long enough for the second picture.
			bRelease = Demo->Phase == EDemoPhase::FirstGeneration && Demo->StateClock >= 0.1;
			return Demo->ShotIndex == 6;
		},
		60 * 60));
	RunFrame();
	const TCHAR* Names[] = {TEXT("1-before"), TEXT("2-generating"), TEXT("3-catching"), TEXT("4-result"), TEXT("5-free"), TEXT("6-later")};
	FVector2D Bottom;
	// Both points are projected once, after the run, and used for all six images, which relies on
	// a camera that does not move between them.
	ASSERT_TRUE(Player->ProjectWorldLocationToScreen(FVector(0.0, 0.0, 12.0), Bottom));
	FVector2D Rim;
	ASSERT_TRUE(Player->ProjectWorldLocationToScreen(FVector(-154.0, 0.0, 104.0), Rim));
	for (const TCHAR* Name : Names)
	{
		FZMPngImage Image;
		ASSERT_TRUE(ZMPng::Read(ShotPath(FString(TEXT("ZMDemo-")) + Name), Image)) << Name;
		EXPECT_EQ(Image.Width, 1280);
		EXPECT_EQ(Image.Height, 720);
		// The background is a plain vertical gradient: the bowl makes its rows differ from their left end.
		const FColor Background = Image.GetPixel(2, int32(Bottom.Y));
		const FColor Inside = Image.GetPixel(int32(Bottom.X), int32(Bottom.Y));
		// Adds up the differences of the three channels. Asking for more than 30 keeps a slight
		// shade difference from counting as the bowl; at the rim, any difference will do.
		EXPECT_GT(FMath::Abs(int32(Inside.R) - int32(Background.R)) + FMath::Abs(int32(Inside.G) - int32(Background.G)) + FMath::Abs(int32(Inside.B) - int32(Background.B)), 30)
			<< Name;
		const FColor RimColour = Image.GetPixel(int32(Rim.X), int32(Rim.Y));
		const FColor RimBackground = Image.GetPixel(2, int32(Rim.Y));
		EXPECT_NE(RimColour, RimBackground) << Name;
	}
	// If the directory cannot be opened, the iterator starts at its end, the count stays 0 and the
	// last check fails without an exception.
	std::error_code Error;
	int32 Files = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(std::filesystem::path(FPaths::ScreenShotDir().ToStdString()), Error))
	{
		Files += Entry.path().extension() == ".png" ? 1 : 0;
	}
	EXPECT_EQ(Files, 6);
}
