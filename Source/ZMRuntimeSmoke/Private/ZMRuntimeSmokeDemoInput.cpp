// The device demo's input: the button row and its geometry in canvas units, the layout the
// display hands over each frame (buttons then in viewport pixels, with hit rectangles that
// meet in the middle of each gap), and presses by finger, mouse or the cycle mode. A press
// on a button picks a quality or toggles the outlines; elsewhere, in the free phase, it
// drops a ball where its ray meets the plane 40 cm above the bowl's bottom.

#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "HAL/IConsoleManager.h"
#include "InputCoreTypes.h"
#include "ZMRuntimeSmokeDemo.h"

namespace
{
	/** Shortest distance in pixels from a point to a rectangle; 0 inside. */
	double DistanceToBox(const FBox2D& Box, const FVector2D& Point)
	{
		// Inside the box's span both differences are zero or less, so the middle 0.0 wins;
		// outside, only the side the point lies on is positive. For a box from 100 to 200, X = 230
		// gives max(-130, 0, 30) = 30.
		const double DX = FMath::Max3(Box.Min.X - Point.X, 0.0, Point.X - Box.Max.X);
		const double DY = FMath::Max3(Box.Min.Y - Point.Y, 0.0, Point.Y - Box.Max.Y);
		return FMath::Sqrt(DX * DX + DY * DY);
	}

	// All four edges count as inside, so a point on the border two hit rectangles share is in
	// both, and PressAt gives it to the lower index.
	bool Contains(const FBox2D& Box, const FVector2D& Point)
	{
		return Point.X >= Box.Min.X && Point.X <= Box.Max.X && Point.Y >= Box.Min.Y && Point.Y <= Box.Max.Y;
	}

	// GetButtons shows the row only in these phases, and Tick calls HandleTap in the same three,
	// so the two lists have to stay in step.
	bool IsInputPhase(EDemoPhase Phase)
	{
		return Phase == EDemoPhase::Free || Phase == EDemoPhase::Regenerating || Phase == EDemoPhase::DropRegenerated;
	}

	// Centimetres above BowlOrigin().Z and from the bowl axis; PressAt pulls farther drops back to
	// DropReach.
	constexpr double DropPlaneHeight = 40.0;
	constexpr double DropReach = 120.0;
}

// Index order is a contract: entries 0 to N - 1 follow Qualities and entry N is the outline
// toggle, and PressAt and RunCycle choose by that index. Outside the input phases the list comes
// back empty, so no press can hit a button.
void AZMRuntimeSmokeDemo::GetButtons(float Width, float Height, TArray<FButton>& Out) const
{
	Out.Reset();
	if (!IsInputPhase(Phase))
	{
		return;
	}
	const int32 N = Qualities.Num();
	TArray<FBox2D> Boxes;
	LayoutButtons(Width, Height, false, N + 1, Boxes);
	for (int32 I = 0; I <= N; ++I)
	{
		FButton& Button = Out.AddDefaulted_GetRef();
		Button.Rect = Boxes[I];
		if (I < N)
		{
			Button.Caption = Qualities[I].Name;
			// While a generation runs no quality is marked selected, not even the one whose result
			// is still held; the running one shows its progress instead.
			Button.bSelected = I == ResultQuality && GeneratingQuality == -1;
			if (I == GeneratingQuality)
			{
				Button.ProgressFill = LastFraction;
			}
		}
		else
		{
			Button.Caption = TEXT("Hulls");
			Button.bSelected = bShowHulls;
		}
	}
}

// Divides the strip from 56.5% of the width to End into Count equal buttons with Count - 1 gaps.
// With width 1000, height 500, no touch and five buttons, the strip runs from 565 to 925, the gaps
// are 8 and each button is (360 - 32) / 5 = 65.6 wide, from 25 to 80 vertically.
void AZMRuntimeSmokeDemo::LayoutButtons(float Width, float Height, bool bTouch, int32 Count, TArray<FBox2D>& Out)
{
	const float End = bTouch ? 0.95f : 0.925f;
	const float Top = bTouch ? 0.04f : 0.05f;
	const float Gap = bTouch ? 0.006f : 0.008f;
	const float Tall = bTouch ? 0.15f : 0.11f;
	Out.Reset();
	// Returning here also keeps Count out of the division below when it is zero.
	if (Count <= 0)
	{
		return;
	}
	const float Left = 0.565f * Width;
	const float GapWidth = Gap * Width;
	const float ButtonWidth = (End * Width - Left - float(Count - 1) * GapWidth) / float(Count);
	const float RowTop = Top * Height;
	const float RowBottom = RowTop + Tall * Height;
	for (int32 I = 0; I < Count; ++I)
	{
		const float X0 = Left + float(I) * (ButtonWidth + GapWidth);
		Out.Add(FBox2D(FVector2D(X0, RowTop), FVector2D(X0 + ButtonWidth, RowBottom)));
	}
}

// Expects the buttons in left-to-right order, because neighbours are found by index. It reads only
// Rect and writes only HitRect, so earlier rounds of the loop cannot disturb later ones.
void AZMRuntimeSmokeDemo::SetLayout(FLayout&& NewLayout)
{
	TArray<FButton>& Buttons = NewLayout.Buttons;
	const int32 N = Buttons.Num();
	for (int32 I = 0; I < N; ++I)
	{
		const FBox2D& Rect = Buttons[I].Rect;
		const double Quarter = (Rect.Max.Y - Rect.Min.Y) / 4.0;
		double Left = Rect.Min.X;
		double Right = Rect.Max.X;
		if (I == 0 && N > 1)
		{
			// The first button has no left neighbour, so it reaches out by the full width of the
			// gap on its right. With buttons at 565 to 630.6 and from 638.6, the outer edge
			// becomes 557 and the shared edge 634.6.
			Left = Rect.Min.X - (Buttons[1].Rect.Min.X - Rect.Max.X);
		}
		else if (I > 0)
		{
			Left = (Buttons[I - 1].Rect.Max.X + Rect.Min.X) / 2.0;
		}
		if (I + 1 < N)
		{
			Right = (Rect.Max.X + Buttons[I + 1].Rect.Min.X) / 2.0;
		}
		else if (N > 1)
		{
			Right = Rect.Max.X + (Rect.Min.X - Buttons[I - 1].Rect.Max.X);
		}
		// A quarter of the height is added above and below, then the result is cut to the
		// viewport: 25 to 80 becomes 11.25 to 93.75.
		Buttons[I].HitRect = FBox2D(FVector2D(FMath::Max(Left, 0.0), FMath::Max(Rect.Min.Y - Quarter, 0.0)),
			FVector2D(FMath::Min(Right, double(NewLayout.Viewport.X)), FMath::Min(Rect.Max.Y + Quarter, double(NewLayout.Viewport.Y))));
	}

	const UGameViewportClient* GameViewport = GetWorld() ? GetWorld()->GetGameViewport() : nullptr;
	const float ViewportDpi = GameViewport ? GameViewport->GetDPIScale() : 1.0f;
	const IConsoleVariable* ContentScale = IConsoleManager::Get().FindConsoleVariable(TEXT("r.MobileContentScaleFactor"));
	FString Line = FString::Printf(TEXT("ZM_DEVICE_DEMO_LAYOUT: viewport=%dx%d canvas=%.0fx%.0f canvas_origin=(%.1f,%.1f) canvas_scale=(%.3f,%.3f) canvas_dpi=%.2f ")
									   TEXT("viewport_dpi=%.2f content_scale=%.2f unsafe_canvas=%dx%d safe_pad=(%d,%d,%d,%d) safe_of=%dx%d touch_layout=%d buttons=%d"),
		NewLayout.Viewport.X, NewLayout.Viewport.Y, NewLayout.Canvas.X, NewLayout.Canvas.Y, NewLayout.CanvasOrigin.X, NewLayout.CanvasOrigin.Y,
		NewLayout.CanvasScale.X, NewLayout.CanvasScale.Y, double(NewLayout.CanvasDpi), double(ViewportDpi), ContentScale ? double(ContentScale->GetFloat()) : 0.0,
		NewLayout.UnsafeCanvas.X, NewLayout.UnsafeCanvas.Y, NewLayout.SafePad[0], NewLayout.SafePad[1], NewLayout.SafePad[2], NewLayout.SafePad[3],
		NewLayout.SafeOf.X, NewLayout.SafeOf.Y, NewLayout.bTouchLayout ? 1 : 0, N);
	for (const FButton& Button : Buttons)
	{
		Line += FString::Printf(TEXT(" %s=[%.1f,%.1f,%.1f,%.1f]hit[%.1f,%.1f,%.1f,%.1f]"), *Button.Caption, Button.Rect.Min.X, Button.Rect.Min.Y, Button.Rect.Max.X,
			Button.Rect.Max.Y, Button.HitRect.Min.X, Button.HitRect.Min.Y, Button.HitRect.Max.X, Button.HitRect.Max.Y);
	}
	// The line has to be complete before this move, since Buttons refers into NewLayout.
	Layout = MoveTemp(NewLayout);
	// Layouts arrive every frame, so only a changed line is reported.
	if (!Line.Equals(LastLayoutLine, ESearchCase::IgnoreCase))
	{
		LastLayoutLine = Line;
		Report(Line);
	}
}

// Turns the polled state into single presses: PressAt runs only on the change from up to down, so
// holding a finger or button acts once.
void AZMRuntimeSmokeDemo::HandleTap()
{
	const APlayerController* Player = GetWorld()->GetFirstPlayerController();
	if (!Player)
	{
		return;
	}
	float X = 0.0f;
	float Y = 0.0f;
	bool bTouch = false;
	Player->GetInputTouchState(ETouchIndex::Touch1, X, Y, bTouch);
	bool bPressed = bTouch;
	// A touch takes precedence and the mouse is read only without one; if no mouse position is
	// available, the press does not count.
	if (!bTouch && Player->IsInputKeyDown(EKeys::LeftMouseButton))
	{
		bPressed = Player->GetMousePosition(X, Y);
	}
	if (bPressed && !bWasPressed)
	{
		PressAt(FVector2D(X, Y), bTouch ? TEXT("touch") : TEXT("mouse"));
	}
	bWasPressed = bPressed;
}

// Position is in viewport pixels, the same space as the hit rectangles. The press is reported
// before it takes effect, so the log shows even those that do nothing.
void AZMRuntimeSmokeDemo::PressAt(const FVector2D& Position, const TCHAR* Source)
{
	int32 Hit = INDEX_NONE;
	int32 Nearest = INDEX_NONE;
	double NearestDistance = 0.0;
	for (int32 I = 0; I < Layout.Buttons.Num(); ++I)
	{
		if (Contains(Layout.Buttons[I].HitRect, Position))
		{
			Hit = I;
			break;
		}
		const double Distance = DistanceToBox(Layout.Buttons[I].HitRect, Position);
		if (Nearest == INDEX_NONE || Distance < NearestDistance)
		{
			Nearest = I;
			NearestDistance = Distance;
		}
	}

	FVector2D ViewportSize(0.0, 0.0);
	if (const UGameViewportClient* GameViewport = GetWorld()->GetGameViewport())
	{
		GameViewport->GetViewportSize(ViewportSize);
	}
	FString Line = FString::Printf(TEXT("ZM_DEVICE_DEMO_PRESS: source=%s raw=(%.1f,%.1f) canvas=(%.1f,%.1f) viewport=%.0fx%.0f test=drawn hit=%s"), Source, Position.X,
		Position.Y, (Position.X - Layout.CanvasOrigin.X) / Layout.CanvasScale.X, (Position.Y - Layout.CanvasOrigin.Y) / Layout.CanvasScale.Y, ViewportSize.X,
		ViewportSize.Y, Hit != INDEX_NONE ? *Layout.Buttons[Hit].Caption : TEXT("none"));
	if (Layout.Buttons.IsEmpty())
	{
		Line += TEXT(" buttons=none");
	}
	else if (Hit == INDEX_NONE)
	{
		// Nearest is valid here: the list is not empty and, without a hit, the loop has measured
		// every button.
		Line += FString::Printf(TEXT(" nearest=%s off=%.1fpx"), *Layout.Buttons[Nearest].Caption, NearestDistance);
	}
	Report(Line);

	if (Hit != INDEX_NONE)
	{
		// The caption is copied: a regeneration may not touch the layout, but the report comes first.
		const FString Caption = Layout.Buttons[Hit].Caption;
		Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_BUTTON: %s"), *Caption));
		if (Hit < Qualities.Num())
		{
			// The same four fields EnterPhase resets, so StateClock counts from the press;
			// RunCycle relies on that when it waits before replacing a run.
			Phase = EDemoPhase::Regenerating;
			DropIndex = 0;
			StateClock = 0.0;
			SettleClock = 0.0;
			StartGeneration(Hit);
		}
		else
		{
			bShowHulls = !bShowHulls;
			Redraw();
		}
		return;
	}

	const APlayerController* Player = GetWorld()->GetFirstPlayerController();
	// In the other input phases the buttons still work, but a press beside them drops nothing.
	if (Phase != EDemoPhase::Free || !Player)
	{
		return;
	}
	const FVector R = BowlOrigin();
	FVector Origin;
	FVector Direction;
	FVector2D Drop(0.0, 0.0);
	// A ray that is level or points upward would never meet the plane in front of the camera, or
	// would divide by almost zero. Drop then stays at zero and the ball falls on the bowl axis.
	if (Player->DeprojectScreenPositionToWorld(float(Position.X), float(Position.Y), Origin, Direction) && Direction.Z < -0.01)
	{
		// Ray parameter at the plane: a camera 300 above the bowl origin with Direction.Z = -0.5
		// gives (40 - 300) / -0.5 = 520.
		const double T = (R.Z + DropPlaneHeight - Origin.Z) / Direction.Z;
		Drop = FVector2D(Origin.X + T * Direction.X - R.X, Origin.Y + T * Direction.Y - R.Y);
		if (Drop.Size() > DropReach)
		{
			// Scaling keeps the direction and shortens only the length: (90, 120) is 150 long and
			// becomes (72, 96).
			Drop *= DropReach / Drop.Size();
		}
	}
	DropBall(Drop);
	Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_TAP: screen=(%.0f,%.0f) drop=(%.0f,%.0f)"), Position.X, Position.Y, Drop.X, Drop.Y));
}
