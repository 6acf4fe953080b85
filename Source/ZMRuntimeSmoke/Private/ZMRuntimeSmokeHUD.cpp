// The device demo's heads-up display: on the left the title, version and machine lines and the
// packaged checks as a summary and a two-column grid; once the demo exists, on the right its
// buttons, a hint and its status lines. Each frame it hands the demo the layout it drew, in
// viewport pixels, so that the next frame's presses are tested against what was shown.

#include "CanvasItem.h"
#include "CanvasTypes.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Engine/Font.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "Fonts/FontMeasure.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformMisc.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/EngineVersion.h"
#include "Rendering/SlateRenderer.h"
#include "ZMRuntimeSmokeDemo.h"
#include "ZMRuntimeSmokeGameMode.h"

namespace
{
	const FLinearColor TextColour(0.95f, 0.94f, 0.91f, 1.0f);
	const FLinearColor AccentColour(0.49f, 0.88f, 0.76f, 1.0f);
	const FLinearColor AlertColour(1.0f, 0.36f, 0.30f, 1.0f);
	const FLinearColor MutedColour(0.66f, 0.66f, 0.64f, 1.0f);

	// Gives a reference into the constants above, so nothing is copied. An index without a case of
	// its own, 0 included, ends as plain text colour.
	const FLinearColor& StatusColour(int32 Index)
	{
		switch (Index)
		{
		case 1:
			return AccentColour;
		case 2:
			return AlertColour;
		case 3:
			return MutedColour;
		default:
			return TextColour;
		}
	}

	FLinearColor Translucent(const FLinearColor& Colour, float Alpha)
	{
		return FLinearColor(Colour.R, Colour.G, Colour.B, Alpha);
	}

	const FString& PluginVersion()
	{
		// The lambda runs on the first call only, which spares a plugin lookup in each frame. The
		// "?" of a failed lookup is kept just the same.
		static const FString Version = []
		{
			const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Zemlo"));
			return Plugin ? Plugin->GetDescriptor().VersionName : FString(TEXT("?"));
		}();
		return Version;
	}

	enum class ECheckState
	{
		Passed,
		Skipped,
		Failed,
	};

	ECheckState StateOf(const FZMSmokeCheck& Check)
	{
		// A skip reason outweighs bPassed: a check that has both counts as skipped, in the totals
		// as in the grid.
		return !Check.SkipReason.IsEmpty() ? ECheckState::Skipped : Check.bPassed ? ECheckState::Passed
																				  : ECheckState::Failed;
	}
}

AZMRuntimeSmokeHUD::~AZMRuntimeSmokeHUD() = default;

void AZMRuntimeSmokeHUD::DrawHUD()
{
	AHUD::DrawHUD();
	UWorld* World = GetWorld();
	// GetAuthGameMode gives null on a network client, so the display appears only where the game
	// mode lives.
	const AZMRuntimeSmokeGameMode* GameMode = World ? Cast<AZMRuntimeSmokeGameMode>(World->GetAuthGameMode()) : nullptr;
	if (!GameMode || !Canvas)
	{
		return;
	}
	const TSharedPtr<FSlateRenderer> Renderer = FSlateApplication::Get().GetRenderer();
	// Without a renderer there is nothing to measure with, and DrawText then neither trims nor
	// centres.
	const FSlateFontMeasure* Measure = Renderer ? &Renderer->GetFontMeasureService().Get() : nullptr;
	UFont* Font = GEngine ? GEngine->GetMediumFont() : nullptr;
	if (!Font)
	{
		return;
	}

	// Draws one line whose Size is in canvas units. Slate counts fonts in points at 96 dots per
	// inch, hence the 0.75: a size of 20 becomes 15 points, and never less than 6. Text comes by
	// value because trimming rewrites it.
	const auto DrawText = [&](FString Text, float Size, const FLinearColor& Colour, float X, float Y, float MaxWidth, bool bBold, bool bCentred)
	{
		const FSlateFontInfo Info(Font, FMath::Max(6.0f, 0.75f * Size), FName(bBold ? TEXT("Bold") : TEXT("Regular")));
		if (Measure && Measure->Measure(Text, Info).X > MaxWidth)
		{
			const FString Ellipsis(TEXT("\xE2\x80\xA6"));
			// Room is set aside for the suffix first: with a MaxWidth of 100 and a suffix 12 wide,
			// the text gets 88. A suffix wider than the whole room leaves 0, not a negative
			// offset.
			const int32 Cut = FMath::Max(FMath::FloorToInt(MaxWidth - float(Measure->Measure(Ellipsis, Info).X)), 0);
			const int32 Keep = FMath::Clamp(Measure->FindLastWholeCharacterIndexBeforeOffset(Text, Info, Cut), 0, Text.Len());
			Text = Text.Left(Keep).TrimEnd() + Ellipsis;
		}
		if (bCentred && Measure)
		{
			// Measures again because the text may just have been cut. A text 60 wide in a room of
			// 100 moves right by 20.
			X += (MaxWidth - float(Measure->Measure(Text, Info).X)) / 2.0f;
		}
		FCanvasTextItem Item(FVector2D(X, Y), FText::FromString(Text), Info, Colour);
		Item.EnableShadow(FLinearColor(0.0f, 0.0f, 0.0f, 0.8f), FVector2D(1.0, 1.0));
		Canvas->DrawItem(Item);
	};

	const float W = float(Canvas->SizeX);
	const float H = float(Canvas->SizeY);
	const float Left = 0.075f * W;
	const float Top = 0.05f * H;
	const float Bottom = 0.93f * H;
	const float ColumnWidth = 0.555f * W - Left;
	const TArray<FZMSmokeCheck>& Checks = GameMode->Checks;
	// Rounds up, so 7 checks make columns of 4 and 3.
	const int32 Rows = FMath::Max(1, (Checks.Num() + 1) / 2);
	// U is the unit for text sizes and spacing. It is 0.017 of the width unless the left column
	// would then be too tall; in that case it becomes the height divided by the units needed: 1.5
	// per grid row, 7 above the grid with the detail line, 2.6 for the footer. At 1920 x 1080, 10
	// rows keep 32.64, while 15 rows need 32.1 units in 950.4 and shrink U to about 29.6.
	const float U = 0.017f * W * FMath::Min(1.0f, (Bottom - Top) / ((1.5f * float(Rows) + 7.0f + 2.6f) * 0.017f * W));

	DrawText(TEXT("ZEMLO"), 1.5f * U, TextColour, Left, Top, ColumnWidth, true, false);
	const FEngineVersion& Engine = FEngineVersion::Current();
	DrawText(FString::Printf(TEXT("Runtime demonstration  \xC2\xB7  plugin %s  \xC2\xB7  UE %d.%d.%d  \xC2\xB7  %s"), *PluginVersion(), int32(Engine.GetMajor()),
				 int32(Engine.GetMinor()), int32(Engine.GetPatch()), *FPlatformMisc::GetOSVersion()),
		U, MutedColour, Left, Top + 2.0f * U, ColumnWidth, false, false);
	DrawText(TEXT("Convex hulls, boxes, spheres and capsules from any triangle mesh, while the game runs"), 0.85f * U, MutedColour, Left, Bottom - 1.1f * U,
		ColumnWidth, false, false);
	DrawText(FString::Printf(TEXT("Collision is generated at run time on this machine: %s, %d cores"), *FPlatformMisc::GetDeviceMakeAndModel().Replace(TEXT("|"), TEXT(" ")),
				 FPlatformMisc::NumberOfCores()),
		0.85f * U, MutedColour, Left, Bottom - 2.3f * U, ColumnWidth, false, false);

	int32 Passed = 0;
	int32 Skipped = 0;
	// These point into the game mode's array, so they hold only as long as it is not changed
	// during this call.
	const FZMSmokeCheck* FirstFailed = nullptr;
	const FZMSmokeCheck* FirstSkipped = nullptr;
	for (const FZMSmokeCheck& Check : Checks)
	{
		switch (StateOf(Check))
		{
		case ECheckState::Skipped:
			++Skipped;
			FirstSkipped = FirstSkipped ? FirstSkipped : &Check;
			break;
		case ECheckState::Passed:
			++Passed;
			break;
		case ECheckState::Failed:
			FirstFailed = FirstFailed ? FirstFailed : &Check;
			break;
		}
	}
	FString Summary;
	FLinearColor SummaryColour = TextColour;
	if (GameMode->State == 1)
	{
		// Passed checks are taken as all that were not skipped, which relies on state 1 being set
		// only when none failed. With 12 checks and 2 skipped it reads "10 checks passed, 2
		// skipped".
		Summary = Skipped > 0 ? FString::Printf(TEXT("%d checks passed, %d skipped"), Checks.Num() - Skipped, Skipped)
							  : FString::Printf(TEXT("All %d checks passed"), Checks.Num());
		SummaryColour = AccentColour;
	}
	else if (GameMode->State == 2)
	{
		// Skipped checks leave the total too: 12 checks with 2 skipped and 1 failed give "9 of
		// 10".
		Summary = FString::Printf(TEXT("FAILED: %d of %d checks passed"), Passed, Checks.Num() - Skipped);
		SummaryColour = AlertColour;
	}
	else
	{
		Summary = FString::Printf(TEXT("Running: %d checks passed so far"), Passed);
	}
	DrawText(Summary, 1.3f * U, SummaryColour, Left, Top + 3.5f * U, ColumnWidth, true, false);

	const float DetailY = Top + 5.5f * U;
	float GridTop = DetailY;
	// There is one detail line at most, and a failure takes it before a skip. The grid moves down
	// only when the line is used, though U has reserved its height either way.
	if (FirstFailed)
	{
		DrawText(FirstFailed->Label, U, AlertColour, Left, DetailY, ColumnWidth, false, false);
		GridTop += 1.5f * U;
	}
	else if (FirstSkipped)
	{
		DrawText(FString::Printf(TEXT("%d skipped here: %s"), Skipped, *FirstSkipped->SkipReason), U, MutedColour, Left, DetailY, ColumnWidth, false, false);
		GridTop += 1.5f * U;
	}

	// Distance between the left edges of the two columns: one column plus the gap of 1.2 U.
	// DrawText below gets the same column width, less the marker's indent, so names cannot run
	// into the next column.
	const float Step = 1.2f * U + (ColumnWidth - 1.2f * U) / 2.0f;
	for (int32 I = 0; I < Checks.Num(); ++I)
	{
		const FZMSmokeCheck& Check = Checks[I];
		const ECheckState State = StateOf(Check);
		// Fills down the first column, then the second. With 7 checks and 4 rows, check 5 lands in
		// row 1 of column 1, both counted from 0.
		const float RowTop = GridTop + 1.5f * U * float(I % Rows);
		const float ColumnLeft = Left + Step * float(I / Rows);
		const FLinearColor& Marker = State == ECheckState::Skipped ? MutedColour : State == ECheckState::Passed ? AccentColour
																												: AlertColour;
		FCanvasTileItem Square(FVector2D(ColumnLeft, RowTop + 0.36f * U), FVector2D(0.42f * U, 0.42f * U), Marker);
		Square.BlendMode = SE_BLEND_Translucent;
		Canvas->DrawItem(Square);
		FString Name = Check.ShortName.IsEmpty() ? Check.Label : Check.ShortName;
		if (Check.Count >= 2)
		{
			Name += FString::Printf(TEXT(" \xC3\x97%d"), Check.Count);
		}
		const FLinearColor& NameColour = State == ECheckState::Skipped ? MutedColour : State == ECheckState::Passed ? TextColour
																													: AlertColour;
		DrawText(Name, U, NameColour, ColumnLeft + 0.85f * U, RowTop, (ColumnWidth - 1.2f * U) / 2.0f - 0.85f * U, false, false);
	}

	AZMRuntimeSmokeDemo* Demo = GameMode->Demo;
	if (!Demo)
	{
		return;
	}
	TArray<AZMRuntimeSmokeDemo::FButton> Buttons;
	// These rectangles stay in canvas units for the drawing below; the layout gets its own copies
	// in pixels.
	Demo->GetButtons(W, H, Buttons);

	AZMRuntimeSmokeDemo::FLayout Layout;
	if (const UGameViewportClient* GameViewport = World->GetGameViewport())
	{
		FVector2D Size(0.0, 0.0);
		GameViewport->GetViewportSize(Size);
		Layout.Viewport = FIntPoint(FMath::RoundToInt(Size.X), FMath::RoundToInt(Size.Y));
	}
	Layout.Canvas = FVector2D(W, H);
	// If there is no render canvas, the defaults of origin 0 and scale 1 stand, so canvas units
	// count as pixels.
	if (const FCanvas* RenderCanvas = Canvas->Canvas)
	{
		Layout.CanvasDpi = RenderCanvas->GetDPIScale();
		// The top of the stack already includes the bottom transform, the projection. Multiplying
		// by its inverse leaves only what was pushed on the canvas: scale on the diagonal, offset
		// in the last row. The DPI scale then turns both into pixels: offset 40, scale 1 and DPI 2
		// put point 100 at 80 + 200 = 280.
		const FMatrix M = RenderCanvas->GetTransformStack().Last().GetMatrix() * RenderCanvas->GetBottomTransform().Inverse();
		Layout.CanvasOrigin = FVector2D(M.M[3][0], M.M[3][1]) * double(Layout.CanvasDpi);
		Layout.CanvasScale = FVector2D(M.M[0][0], M.M[1][1]) * double(Layout.CanvasDpi);
	}
	Layout.UnsafeCanvas = FIntPoint(Canvas->UnsafeSizeX, Canvas->UnsafeSizeY);
	Layout.SafePad[0] = Canvas->SafeZonePadX;
	Layout.SafePad[1] = Canvas->SafeZonePadY;
	Layout.SafePad[2] = Canvas->SafeZonePadEX;
	Layout.SafePad[3] = Canvas->SafeZonePadEY;
	Layout.SafeOf = FIntPoint(Canvas->CachedDisplayWidth, Canvas->CachedDisplayHeight);
	Layout.bTouchLayout = false;
	for (const AZMRuntimeSmokeDemo::FButton& Button : Buttons)
	{
		Layout.Buttons.Add(Button);
		// Only Rect is converted here; SetLayout derives HitRect from the layout it receives.
		Layout.Buttons.Last().Rect = FBox2D(Button.Rect.Min * Layout.CanvasScale + Layout.CanvasOrigin, Button.Rect.Max * Layout.CanvasScale + Layout.CanvasOrigin);
	}
	// The layout is moved away, so nothing below may read it.
	Demo->SetLayout(MoveTemp(Layout));

	for (const AZMRuntimeSmokeDemo::FButton& Button : Buttons)
	{
		const FVector2D Min = Button.Rect.Min;
		const FVector2D Size = Button.Rect.Max - Button.Rect.Min;
		// A fill of 0 already counts as busy: the outline takes the accent colour before the bar
		// has any width.
		const bool bBusy = Button.ProgressFill >= 0.0f;
		FCanvasTileItem Fill(Min, Size, Button.bSelected ? Translucent(AccentColour, 0.3f) : FLinearColor(1.0f, 1.0f, 1.0f, 0.08f));
		// The fill colours are faint through their alpha, which has an effect only when the tile
		// is blended.
		Fill.BlendMode = SE_BLEND_Translucent;
		Canvas->DrawItem(Fill);
		if (bBusy)
		{
			FCanvasTileItem Bar(FVector2D(Min.X, Button.Rect.Max.Y - 0.3f * U), FVector2D(double(Button.ProgressFill) * Size.X, 0.3f * U), AccentColour);
			Canvas->DrawItem(Bar);
		}
		FCanvasBoxItem Outline(Min, Size);
		Outline.LineThickness = FMath::Max(1.0f, 0.08f * U);
		Outline.SetColor(Button.bSelected || bBusy ? AccentColour : MutedColour);
		Canvas->DrawItem(Outline);
		// The caption's line height is taken as 1.25 times its size, 0.9375 U. With U at 32 and a
		// button 60 high, the line is 30 high and starts 15 below the top edge.
		DrawText(Button.Caption, 0.75f * U, TextColour, float(Min.X) + 0.15f * U, float(Min.Y + (Size.Y - 0.9375f * U) / 2.0), float(Size.X) - 0.3f * U,
			Button.bSelected, true);
	}
	if (!Buttons.IsEmpty())
	{
		const FBox2D& First = Buttons[0].Rect;
		DrawText(TEXT("Tap or click the bowl to drop a ball"), 0.9f * U, MutedColour, float(First.Min.X), float(First.Max.Y) + 0.5f * U,
			0.925f * W - float(First.Min.X), false, false);
	}

	TArray<TTuple<FString, int32>> Status;
	Demo->GetStatus(Status);
	const float LineStep = 1.54f * U;
	for (int32 J = 0; J < Status.Num(); ++J)
	{
		const int32 Colour = Status[J].Get<1>();
		// The block is anchored at its bottom and grows upwards: three lines start 3, 2 and 1
		// steps above 0.93 H. Accent lines are also bold.
		DrawText(Status[J].Get<0>(), 1.1f * U, StatusColour(Colour), 0.565f * W, 0.93f * H - float(Status.Num()) * LineStep + float(J) * LineStep, 0.36f * W,
			Colour == 1, false);
	}
}

// Builds the lines from the demo's fields in the order of the passes and returns early at a stage
// that has nothing further to tell. It appends without emptying OutLines. A negative count, gap or
// index means not known yet, so 0 is a real result.
void AZMRuntimeSmokeDemo::GetStatus(TArray<TTuple<FString, int32>>& OutLines) const
{
	OutLines.Add(MakeTuple(FString(TEXT("A bowl built at run time")), 0));
	if (CaughtBefore < 0)
	{
		OutLines.Add(MakeTuple(FString(TEXT("No collision yet: dropping three balls")), 3));
		return;
	}
	// Without collision, no ball should be caught, so 0 is the expected, muted result and anything
	// above it is an alert.
	OutLines.Add(MakeTuple(FString::Printf(TEXT("No collision: %d of 3 balls caught"), CaughtBefore), CaughtBefore == 0 ? 3 : 2));
	// A current run hides the previous result, its gaps and the notice until it ends.
	if (GeneratingQuality != -1)
	{
		OutLines.Add(MakeTuple(FString::Printf(TEXT("Generating %s collision: %d%%"), *QualityName(GeneratingQuality), FMath::RoundToInt(double(LastFraction) * 100.0)), 0));
		return;
	}
	if (Phase == EDemoPhase::GenerationFailed)
	{
		OutLines.Add(MakeTuple(FString::Printf(TEXT("Generation failed: %s"), *FailReason), 2));
		return;
	}
	if (ResultQuality != -1)
	{
		OutLines.Add(MakeTuple(FString::Printf(TEXT("%s: %d hulls in %.2f s"), *QualityName(ResultQuality), HullCount, WallSeconds), 1));
		if (GapMean >= 0.0)
		{
			OutLines.Add(MakeTuple(FString::Printf(TEXT("Gap: %.1f cm average, %.1f cm worst"), GapMean, GapMax), 0));
		}
	}
	if (!Notice.IsEmpty())
	{
		OutLines.Add(MakeTuple(Notice, 2));
	}
	// Once the balls are counted this line replaces the dropping line below. Only 3 of 3 earns the
	// accent colour.
	if (CaughtAfter >= 0)
	{
		OutLines.Add(MakeTuple(FString::Printf(TEXT("With collision: %d of 3 balls caught"), CaughtAfter), CaughtAfter == 3 ? 1 : 2));
		return;
	}
	if (Phase == EDemoPhase::DropAfter || Phase == EDemoPhase::DropRegenerated)
	{
		OutLines.Add(MakeTuple(FString(TEXT("Dropping the same three balls")), 3));
	}
}
