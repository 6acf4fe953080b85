/*
 * Checks the way from a screen position to an action. The layout tests compute a button row from a
 * viewport size and let SetLayout derive the larger hit rectangles. The press tests bring a
 * scripted demo to its free phase, so that the display has handed over its own buttons, and then
 * call PressAt with pixel positions. The last test sends its presses through the client's input
 * script, which adds the holding and releasing over several frames. Outcomes are read from the
 * demo's fields and from its log lines, by the newest line or by the change in their count.
 */
#include "Engine/StaticMeshActor.h"
#include "ZMDemoTestKit.h"

#include <fstream>

// The demo's buttons, layout hand-over and presses.

using ZMDemoTestKit::FDemoTest;
using ZMDemoTestKit::LinesStartingWith;

namespace
{
	using ZMAsyncTestKit::Scripted;

	// Offers two sources of buttons: the display's own after a full first generation, or a
	// hand-built row for SetLayout that needs no generation.
	class DemoInputTest : public FDemoTest
	{
	protected:
		/** A scripted demo in its first free phase, its layout handed over. */
		void DemoInFree()
		{
			SpawnDemo();
			ScriptEveryQuality();
			// The body has to be in place before the frames below run, because the first
			// generation starts by itself during them.
			Scripted().SetBody([](const FZMDecompRequest&)
				{ return ZMDemoTestKit::MakeFloorResult(); });
			ASSERT_TRUE(RunUntil([this]
				{ return Demo->Phase == EDemoPhase::Free; }));
			// The phase changes inside a tick, so one more frame lets the display draw the free
			// phase and hand over its buttons.
			RunFrame();
			ASSERT_EQ(Demo->Layout.Buttons.Num(), 5);
		}

		/** A layout of the desktop row for 1280 x 720, canvas units equal to pixels. */
		AZMRuntimeSmokeDemo::FLayout DesktopLayout(int32 Count = 5)
		{
			AZMRuntimeSmokeDemo::FLayout Layout;
			Layout.Viewport = FIntPoint(1280, 720);
			Layout.Canvas = FVector2D(1280.0, 720.0);
			TArray<FBox2D> Boxes;
			// Only the drawn rectangles are filled in here; the hit rectangles are left for
			// SetLayout to derive. False selects the desktop row instead of the touch row.
			AZMRuntimeSmokeDemo::LayoutButtons(1280.0f, 720.0f, false, Count, Boxes);
			for (int32 I = 0; I < Count; ++I)
			{
				AZMRuntimeSmokeDemo::FButton& Button = Layout.Buttons.AddDefaulted_GetRef();
				Button.Rect = Boxes[I];
				// The last button is the hull switch whatever the count: 3 gives Q0, Q1 and Hulls.
				Button.Caption = I + 1 < Count ? FString::Printf(TEXT("Q%d"), I) : FString(TEXT("Hulls"));
			}
			return Layout;
		}
	};
}

TEST(DemoLayout, DesktopRowFor1280By720)
{
	TArray<FBox2D> Boxes;
	AZMRuntimeSmokeDemo::LayoutButtons(1280.0f, 720.0f, false, 5, Boxes);
	ASSERT_EQ(Boxes.Num(), 5);
	// The row spans 460.8 px, from 723.2 to 1184. Four gaps of 10.24 take 40.96 of it, and the
	// remaining 419.84 divided by five gives the width of 83.968 checked below.
	EXPECT_NEAR(Boxes[0].Min.X, 723.2, 1e-3);
	EXPECT_NEAR(Boxes[4].Max.X, 1184.0, 1e-3);
	for (int32 I = 0; I < 5; ++I)
	{
		EXPECT_NEAR(Boxes[I].Max.X - Boxes[I].Min.X, 83.968, 1e-3);
		EXPECT_NEAR(Boxes[I].Min.Y, 36.0, 1e-4);
		EXPECT_NEAR(Boxes[I].Max.Y, 115.2, 1e-3);
		EXPECT_TRUE(Boxes[I].bIsValid);
		if (I > 0)
		{
			EXPECT_NEAR(Boxes[I].Min.X - Boxes[I - 1].Max.X, 10.24, 1e-3);
		}
	}
	// The array still holds the desktop boxes, so the function has to replace its contents. If it
	// appended, the last box read here would still end at 1184 instead of 1216.
	AZMRuntimeSmokeDemo::LayoutButtons(1280.0f, 720.0f, true, 5, Boxes);
	EXPECT_NEAR(Boxes[4].Max.X, 0.95 * 1280.0, 1e-3) << "the touch row reaches further right";
	EXPECT_NEAR(Boxes[0].Max.Y - Boxes[0].Min.Y, 0.15 * 720.0, 1e-3);
	// A count of zero has to empty the array as well, not leave the previous row in it.
	AZMRuntimeSmokeDemo::LayoutButtons(1280.0f, 720.0f, false, 0, Boxes);
	EXPECT_TRUE(Boxes.IsEmpty());
}

TEST_F(DemoInputTest, HitRectanglesMeetInTheGapsAndReachBeyondTheRow)
{
	SpawnDemo();
	Demo->SetLayout(DesktopLayout());
	const TArray<AZMRuntimeSmokeDemo::FButton>& Buttons = Demo->Layout.Buttons;
	ASSERT_EQ(Buttons.Num(), 5);
	const double Gap = Buttons[1].Rect.Min.X - Buttons[0].Rect.Max.X;
	// The outer ends reach a whole gap beyond the row, while neighbours share the gap between them
	// at its middle. For the first button that gives 723.2 - 10.24 = 713.0 on the left and 807.2 +
	// 5.1 = 812.3 on the right, as in the log line below.
	EXPECT_NEAR(Buttons[0].HitRect.Min.X, Buttons[0].Rect.Min.X - Gap, 1e-6);
	EXPECT_NEAR(Buttons[4].HitRect.Max.X, Buttons[4].Rect.Max.X + Gap, 1e-6);
	for (int32 I = 0; I + 1 < 5; ++I)
	{
		EXPECT_NEAR(Buttons[I].HitRect.Max.X, Buttons[I + 1].HitRect.Min.X, 1e-6);
		EXPECT_NEAR(Buttons[I].HitRect.Max.X, (Buttons[I].Rect.Max.X + Buttons[I + 1].Rect.Min.X) / 2.0, 1e-6);
	}
	// Above and below, the reach is a quarter of the button's height: 79.2 / 4 = 19.8, so the hit
	// area runs from 16.2 to 135.0.
	EXPECT_NEAR(Buttons[2].HitRect.Min.Y, 36.0 - 79.2 / 4.0, 1e-3);
	EXPECT_NEAR(Buttons[2].HitRect.Max.Y, 115.2 + 79.2 / 4.0, 1e-3);

	// One LAYOUT line per distinct layout.
	Demo->SetLayout(DesktopLayout());
	// The second call passed an equal layout, so it must not write another line; the row of three
	// further down differs and does.
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_LAYOUT: ")).Num(), 1);
	const FString Line = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_LAYOUT: "))[0];
	EXPECT_TRUE(Line.StartsWith(TEXT("ZM_DEVICE_DEMO_LAYOUT: viewport=1280x720 canvas=1280x720 canvas_origin=(0.0,0.0) canvas_scale=(1.000,1.000) ")
			TEXT("canvas_dpi=1.00 viewport_dpi=1.00 content_scale=0.00 unsafe_canvas=0x0 safe_pad=(0,0,0,0) safe_of=0x0 touch_layout=0 buttons=5 Q0=[723.2,36.0,807.2,115.2]hit[713.0,16.2,812.3,135.0]")))
		<< *Line;
	Demo->SetLayout(DesktopLayout(3));
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_LAYOUT: ")).Num(), 2);

	// Without a viewport every hit rectangle collapses to the corner.
	AZMRuntimeSmokeDemo::FLayout Collapsed = DesktopLayout();
	Collapsed.Viewport = FIntPoint(0, 0);
	Demo->SetLayout(MoveTemp(Collapsed));
	EXPECT_EQ(Demo->Layout.Buttons[2].HitRect.Max.X, 0.0);
}

TEST_F(DemoInputTest, PressesOnBetweenAndBesideTheButtons)
{
	DemoInFree();
	// A copy, so the positions stay fixed while the frames below let the display hand over its
	// layout again.
	const TArray<AZMRuntimeSmokeDemo::FButton> Buttons = Demo->Layout.Buttons;
	const double Y = Buttons[0].Rect.GetCenter().Y;
	const double GapLeft = Buttons[2].Rect.Max.X;
	const double GapRight = Buttons[3].Rect.Min.X;
	struct FCase
	{
		FVector2D Position;
		const TCHAR* Hit;
	};
	// The gap is split at its middle, so 0.3 of the way belongs to the left button and 0.7 to the
	// right one. The third point lies 0.9 of a gap left of the row, just inside the outer reach of
	// one gap.
	const FCase Cases[] = {
		{FVector2D(GapLeft + 0.3 * (GapRight - GapLeft), Y), TEXT("Balanced")},
		{FVector2D(GapLeft + 0.7 * (GapRight - GapLeft), Y), TEXT("Precise")},
		{FVector2D(Buttons[0].Rect.Min.X - 0.9 * (Buttons[1].Rect.Min.X - Buttons[0].Rect.Max.X), Y), TEXT("Draft")},
	};
	for (const FCase& Case : Cases)
	{
		const int32 Before = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_BUTTON: ")).Num();
		Demo->PressAt(Case.Position, TEXT("mouse"));
		const TArray<FString> Presses = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_PRESS: "));
		EXPECT_TRUE(Presses.Last().EndsWith(FString(TEXT(" test=drawn hit=")) + Case.Hit)) << *Presses.Last();
		const TArray<FString> Pressed = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_BUTTON: "));
		ASSERT_EQ(Pressed.Num(), Before + 1);
		EXPECT_EQ(Pressed.Last(), FString(TEXT("ZM_DEVICE_DEMO_BUTTON: ")) + Case.Hit);
		// The press starts the run before PressAt returns, so no frame is needed before these
		// checks.
		EXPECT_EQ(Demo->Phase, EDemoPhase::Regenerating);
		EXPECT_EQ(Demo->GeneratingQuality, Demo->Qualities.IndexOfByPredicate([&Case](const AZMRuntimeSmokeDemo::FQuality& Q)
											   { return Q.Name == Case.Hit; }));
		// Waits for the run to end, since the next press would otherwise replace it and be written
		// down as a cancellation.
		ASSERT_TRUE(RunUntil([this]
			{ return Demo->Phase == EDemoPhase::Free; }));
		RunFrame();
	}

	// Far below the row in a regeneration: only reported, with the nearest button.
	Demo->PressAt(Buttons[0].Rect.GetCenter(), TEXT("touch"));
	RunFrame();
	// Taken after the press above has started a regeneration, so a later change could only come
	// from the press under test.
	const int32 Balls = Demo->BallCounter;
	// This point is level with the row and 100 px to the right of the last button.
	Demo->PressAt(FVector2D(Buttons[4].Rect.Max.X + 100.0, Y), TEXT("touch"));
	const FString Far = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_PRESS: ")).Last();
	// The reported distance counts from the edge of the hit rectangle, not of the drawn one. With
	// a gap of 10.24 px it is 89.8.
	const double Off = 100.0 - (Buttons[4].HitRect.Max.X - Buttons[4].Rect.Max.X);
	EXPECT_TRUE(Far.EndsWith(FString::Printf(TEXT(" test=drawn hit=none nearest=Hulls off=%.1fpx"), Off))) << *Far;
	EXPECT_TRUE(Far.StartsWith(FString::Printf(TEXT("ZM_DEVICE_DEMO_PRESS: source=touch raw=(%.1f,%.1f) canvas=(%.1f,%.1f) viewport=1280x720 "),
		Buttons[4].Rect.Max.X + 100.0, Y, Buttons[4].Rect.Max.X + 100.0, Y)))
		<< *Far;
	EXPECT_EQ(Demo->BallCounter, Balls) << "no drop outside the free phase";
	EXPECT_EQ(LinesStartingWith(TEXT("ZM_DEVICE_DEMO_TAP: ")).Num(), 0);
}

TEST_F(DemoInputTest, ATapFarFromTheBowlDropsTheBallAtTheReachLimit)
{
	DemoInFree();
	// The pixel whose ray meets the 40 cm plane 500 cm from the axis, towards (3, 4).
	FVector2D Pixel;
	ASSERT_TRUE(Player->ProjectWorldLocationToScreen(FVector(300.0, 400.0, 40.0), Pixel));
	const int32 Balls = Demo->Balls.Num();
	Demo->PressAt(Pixel, TEXT("touch"));
	ASSERT_EQ(Demo->Balls.Num(), Balls + 1);
	const FVector Drop = Demo->Balls.Last()->GetActorLocation();
	// The drop point is pulled in to 120 cm from the axis along the same direction: 300 and 400
	// times 120 / 500 give 72 and 96.
	EXPECT_NEAR(Drop.X, 72.0, 0.05);
	EXPECT_NEAR(Drop.Y, 96.0, 0.05);
	EXPECT_NEAR(Drop.Z, 210.0, 1e-9);
	const FString Tap = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_TAP: ")).Last();
	EXPECT_EQ(Tap, FString::Printf(TEXT("ZM_DEVICE_DEMO_TAP: screen=(%.0f,%.0f) drop=(72,96)"), Pixel.X, Pixel.Y));

	// A tap near the bowl's centre drops where it points.
	ASSERT_TRUE(Player->ProjectWorldLocationToScreen(FVector(-30.0, 20.0, 40.0), Pixel));
	Demo->PressAt(Pixel, TEXT("touch"));
	// This point is about 36 cm from the axis, within the reach, so it is not moved. The tolerance
	// covers the way to a pixel and back.
	EXPECT_NEAR(Demo->Balls.Last()->GetActorLocation().X, -30.0, 0.05);
	EXPECT_NEAR(Demo->Balls.Last()->GetActorLocation().Y, 20.0, 0.05);
}

TEST_F(DemoInputTest, AHeldPressActsOnceAndAgainAfterRelease)
{
	DemoInFree();
	const FVector2D Hulls = Demo->Layout.Buttons[4].Rect.GetCenter();
	const std::string Script = (ProjectDir / "input.txt").string();
	{
		// The stream lives in its own block so that it is closed, and its lines are written out,
		// before the client opens the file.
		std::ofstream Out(Script);
		// The script counts in absolute frame numbers, so each entry is an offset from the current
		// one. The mouse is held for ten frames and the touch for another ten, with a pause
		// between them.
		const int64 F = FrameNumber;
		Out << F + 2 << " mouse down " << Hulls.X << " " << Hulls.Y << "\n";
		Out << F + 12 << " mouse up\n";
		Out << F + 15 << " touch down " << Hulls.X << " " << Hulls.Y << "\n";
		Out << F + 25 << " touch up\n";
	}
	ASSERT_TRUE(Client->OpenInputScript(FString(Script)));
	// Thirty frames go past the last entry at offset 25, so the touch release is played too.
	RunFrames(30);
	const TArray<FString> Pressed = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_BUTTON: Hulls"));
	// One line for each hold: acting on every held frame would give about twenty.
	EXPECT_EQ(Pressed.Num(), 2);
	EXPECT_TRUE(Demo->bShowHulls) << "toggled twice";
	const TArray<FString> Presses = LinesStartingWith(TEXT("ZM_DEVICE_DEMO_PRESS: "));
	ASSERT_GE(Presses.Num(), 2);
	EXPECT_TRUE(Presses[Presses.Num() - 2].StartsWith(TEXT("ZM_DEVICE_DEMO_PRESS: source=mouse ")));
	EXPECT_TRUE(Presses.Last().StartsWith(TEXT("ZM_DEVICE_DEMO_PRESS: source=touch ")));
}
