// The canvas record (items in pixels through the transform stack and DPI scale),
// the font measure service, line batches, materials and project folders.

#include "CanvasItem.h"
#include "Components/LineBatchComponent.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Engine/Font.h"
#include "Framework/Application/SlateApplication.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

namespace
{
	// Builds a row-vector transform: the scale sits on the diagonal and the shift in the fourth
	// row, so a point maps to P x Scale + (X, Y). Z is left as the identity has it.
	FMatrix ScaleAndShift(double Scale, double X, double Y)
	{
		FMatrix M = FMatrix::Identity;
		M.M[0][0] = M.M[1][1] = Scale;
		M.M[3][0] = X;
		M.M[3][1] = Y;
		return M;
	}
}

TEST(Canvas, ItemsAreRecordedInPixelsThroughTheTransformAndDpiScale)
{
	// With a DPI scale of 2 and no pushed transform, the tile at (10, 20) of size 30 x 5 runs from
	// (20, 40) to ((10 + 30) x 2, (20 + 5) x 2) = (80, 50).
	FCanvas Canvas(FIntPoint(800, 600), 2.0f);
	FCanvasTileItem Tile(FVector2D(10.0, 20.0), FVector2D(30.0, 5.0), FLinearColor(1.0f, 0.0f, 0.0f, 0.5f));
	Tile.BlendMode = SE_BLEND_Translucent;
	Canvas.DrawItem(Tile);
	// The pushed transform applies before the DPI scale. Drawn at (0, 0), the tile starts at (4 x
	// 2, 6 x 2) = (8, 12) and ends at ((30 x 1.5 + 4) x 2, (5 x 1.5 + 6) x 2) = (98, 27).
	Canvas.PushRelativeTransform(ScaleAndShift(1.5, 4.0, 6.0));
	Canvas.DrawItem(Tile, FVector2D(0.0, 0.0));
	ASSERT_EQ(Canvas.GetElements().Num(), 2);
	const FCanvasElement& Plain = Canvas.GetElements()[0];
	EXPECT_EQ(Plain.Min, FVector2D(20.0, 40.0));
	EXPECT_EQ(Plain.Max, FVector2D(80.0, 50.0));
	EXPECT_EQ(Plain.BlendMode, SE_BLEND_Translucent);
	const FCanvasElement& Moved = Canvas.GetElements()[1];
	EXPECT_EQ(Moved.Min, FVector2D(8.0, 12.0));
	EXPECT_EQ(Moved.Max, FVector2D(98.0, 27.0));
	// What the HUD reads to map canvas units to pixels: DPI x (top x inverse bottom).
	const FMatrix M = Canvas.GetTransformStack().Last().GetMatrix() * Canvas.GetBottomTransform().Inverse();
	// The inverse bottom transform cancels the base entry, leaving just the pushed matrix: 2 x 4 =
	// 8 for the shift and 2 x 1.5 = 3 for the scale.
	EXPECT_EQ(Canvas.GetDPIScale() * M.M[3][0], 8.0);
	EXPECT_EQ(Canvas.GetDPIScale() * M.M[0][0], 3.0);
	// There was one push, so the second pop is one too many. It must not empty the stack, because
	// readers take its last entry without asking whether there is one.
	Canvas.PopTransform();
	Canvas.PopTransform(); // the bottom entry stays
	EXPECT_EQ(Canvas.GetTransformStack().Num(), 1);
	Canvas.Clear();
	EXPECT_TRUE(Canvas.GetElements().IsEmpty());
}

TEST(Canvas, BoxOutlinesAndTextItems)
{
	FCanvas Canvas(FIntPoint(400, 300), 1.0f);
	FCanvasBoxItem Box(FVector2D(10.0, 10.0), FVector2D(100.0, 40.0));
	// The line straddles the rectangle's border: 1 pixel outside on each side gives 102 x 42, 1
	// pixel inside gives 98 x 38.
	Box.LineThickness = 2.0f;
	Canvas.DrawItem(Box);
	ASSERT_EQ(Canvas.GetElements().Num(), 4);
	double Area = 0.0;
	// Summing the areas exposes overlap. The ring covers 4284 - 3724 = 560 square pixels; four
	// edges that all ran the full length would count the 2 x 2 corners twice and give 576.
	for (const FCanvasElement& Edge : Canvas.GetElements())
	{
		Area += (Edge.Max.X - Edge.Min.X) * (Edge.Max.Y - Edge.Min.Y);
	}
	// Two full-width edges and two sides between them: the ring around the rectangle, no overlap.
	EXPECT_DOUBLE_EQ(Area, 102.0 * 42.0 - 98.0 * 38.0);

	UFont* Font = NewObject<UFont>();
	FCanvasTextItem Text(FVector2D(200.0, 100.0), FText::FromString(FString(TEXT("Balanced"))), FSlateFontInfo(Font, 15.0f, FName(TEXT("Bold"))),
		FLinearColor::White);
	// A shadow is recorded as an element of its own, ahead of the main text, so that it ends up
	// underneath. One text item therefore yields two elements.
	Text.EnableShadow(FLinearColor(0.0f, 0.0f, 0.0f, 0.8f));
	Text.bCentreX = true;
	// Drops the four box edges, so that indices 0 and 1 below are the shadow and the text.
	Canvas.Clear();
	Canvas.DrawItem(Text);
	ASSERT_EQ(Canvas.GetElements().Num(), 2);
	const FCanvasElement& Shadow = Canvas.GetElements()[0];
	const FCanvasElement& Main = Canvas.GetElements()[1];
	EXPECT_EQ(Main.Text, FString(TEXT("Balanced")));
	EXPECT_EQ(Main.Typeface, FName(TEXT("Bold")));
	EXPECT_FLOAT_EQ(Main.SizePoints, 15.0f);
	EXPECT_GT(Text.DrawnSize.X, 50.0);
	// DrawItem fills in DrawnSize, so it can be read only after the draw. With centring on, the
	// item's X is the middle of the text and the left edge lies half the width before it.
	EXPECT_NEAR(Main.Min.X, 200.0 - Text.DrawnSize.X / 2.0, 1e-9);
	EXPECT_EQ(Shadow.Min, Main.Min + FVector2D(1.0, 1.0));
	EXPECT_FLOAT_EQ(Shadow.Color.A, 0.8f);
}

TEST(Canvas, TheFontMeasureServiceExistsWhileTheApplicationDoes)
{
	// Earlier tests may have left the application running, so it is stopped first; otherwise the
	// next check would depend on the order of the tests.
	FSlateApplication::Shutdown();
	EXPECT_FALSE(FSlateApplication::IsInitialized());
	NewObject<UEngine>(); // making the engine object starts the application
	ASSERT_TRUE(FSlateApplication::IsInitialized());
	TSharedRef<FSlateFontMeasure> Measure = FSlateApplication::Get().GetRenderer()->GetFontMeasureService();
	UFont* Font = NewObject<UFont>();
	const FSlateFontInfo Small(Font, 9.0f);
	const FSlateFontInfo Large(Font, 18.0f);
	const FString Text(TEXT("Generating Smooth collision: 42%"));
	EXPECT_GT(Measure->Measure(Text, Small).X, Measure->Measure(FString(TEXT("Generating")), Small).X);
	// Doubling the point size doubles the width to within half a pixel. Doubling the font scale
	// instead must match the larger size almost exactly, hence the much tighter tolerance on the
	// next check.
	EXPECT_NEAR(Measure->Measure(Text, Large).X, 2.0 * Measure->Measure(Text, Small).X, 0.5);
	EXPECT_NEAR(Measure->Measure(Text, Small, 2.0f).X, Measure->Measure(Text, Large).X, 1e-9);
	// The result is an index, not a count: the character at Cut still fits in 40 pixels. The
	// prefix that fits thus has Cut + 1 characters, and one character more must go past the limit.
	const int32 Cut = Measure->FindLastWholeCharacterIndexBeforeOffset(Text, Small, 40);
	EXPECT_GT(Cut, 0);
	EXPECT_LE(Measure->Measure(Text.Left(Cut + 1), Small).X, 40.0);
	EXPECT_GT(Measure->Measure(Text.Left(Cut + 2), Small).X, 40.0);
	EXPECT_GE(Measure->GetMaxCharacterHeight(Small), 12);
	// Stops the application again, so a later test that needs it has to start it by making an
	// engine object.
	FSlateApplication::Shutdown();
	EXPECT_FALSE(FSlateApplication::IsInitialized());
}

TEST(Canvas, UCanvasDrawsOnlyWithARenderCanvas)
{
	UCanvas* Canvas = NewObject<UCanvas>();
	FCanvasTileItem Tile(FVector2D(0.0, 0.0), FVector2D(1.0, 1.0), FLinearColor::White);
	Canvas->DrawItem(Tile); // no render canvas: nothing happens
	FCanvas Render(FIntPoint(640, 360), 1.0f);
	// From here on the canvas draws into Render, which it holds by pointer, so Render has to
	// outlive the draw calls below.
	Canvas->Init(640, 360, &Render);
	EXPECT_EQ(Canvas->ClipX, 640.0f);
	EXPECT_EQ(Canvas->UnsafeSizeY, 360);
	EXPECT_EQ(Canvas->CachedDisplayWidth, 640);
	EXPECT_EQ(Canvas->SafeZonePadEX, 0);
	Canvas->K2_DrawBox(FVector2D(5.0, 5.0), FVector2D(10.0, 10.0), 1.0f, FLinearColor::White);
	UFont* Font = NewObject<UFont>();
	EXPECT_GT(Canvas->DrawText(Font, FString(TEXT("A")), 0.0f, 0.0f), 10.0f);
	// The box gives four edges and the text one element, 5 in all, with the text last at index 4.
	// The tile drawn before Init left nothing behind.
	EXPECT_EQ(Render.GetElements().Num(), 5);
	EXPECT_FLOAT_EQ(Render.GetElements()[4].SizePoints, Font->LegacyFontSize);
}

TEST(LineBatch, LinesWithALifetimeExpireOthersStayUntilFlushed)
{
	ULineBatchComponent* Lines = NewObject<ULineBatchComponent>();
	// Thickness comes before lifetime in the arguments: 0.9 is the thickness, and the lifetime of
	// 0 means that ticking never removes the line. The last argument, where given, is the batch
	// that ClearBatch selects by.
	Lines->DrawLine(FVector(0, 0, 0), FVector(1, 0, 0), FLinearColor::White, 0, 0.9f, 0.0f);
	Lines->DrawLine(FVector(0, 0, 0), FVector(0, 1, 0), FLinearColor::White, 0, 0.5f, 1.0f, 7);
	Lines->DrawLine(FVector(0, 0, 0), FVector(0, 0, 1), FLinearColor::White, 1, 0.0f, 0.0f, 7);
	// The second line lives for 1 s. After 0.6 s it has 0.4 s left and all three remain; after 1.2
	// s it is gone, while the two with no lifetime stay.
	Lines->TickComponent(0.6f, LEVELTICK_All, nullptr);
	EXPECT_EQ(Lines->BatchedLines.Num(), 3);
	Lines->TickComponent(0.6f, LEVELTICK_All, nullptr);
	ASSERT_EQ(Lines->BatchedLines.Num(), 2);
	// Expiry keeps the order of the remaining lines, so the first one drawn is still at index 0.
	EXPECT_FLOAT_EQ(Lines->BatchedLines[0].Thickness, 0.9f);
	// Only the third line still carries batch 7. The first was drawn without a batch number and
	// stays until the flush.
	Lines->ClearBatch(7);
	EXPECT_EQ(Lines->BatchedLines.Num(), 1);
	Lines->Flush();
	EXPECT_TRUE(Lines->BatchedLines.IsEmpty());
}

TEST(Materials, InstanceParametersOverrideTheirParent)
{
	UMaterialInterface* Base = NewObject<UMaterialInterface>();
	// The first argument is the parent and the second the owner. Without a parent no instance is
	// made, even when the owner is valid.
	EXPECT_EQ(UMaterialInstanceDynamic::Create(nullptr, Base), nullptr);
	UMaterialInstanceDynamic* Tint = UMaterialInstanceDynamic::Create(Base, Base);
	EXPECT_EQ(Tint->GetRenderColor(), Base->BaseColor);
	const FLinearColor Colour(0.5f, 0.48f, 0.45f, 1.0f);
	Tint->SetVectorParameterValue(FName(TEXT("Color")), Colour);
	EXPECT_EQ(Tint->GetRenderColor(), Colour);
	EXPECT_EQ(Tint->K2_GetVectorParameterValue(FName(TEXT("color"))), Colour); // names ignore case
	// The child sets no parameter of its own, so its colour has to come through Tint's override
	// rather than from Base. This shows that the lookup follows the whole chain of parents.
	UMaterialInstanceDynamic* Child = UMaterialInstanceDynamic::Create(Tint, Base);
	EXPECT_EQ(Child->GetRenderColor(), Colour);
}

TEST(Paths, ProjectFoldersEndWithASlashAndFollowTheProjectFolder)
{
	// The project folder is shared by the whole process, so it is saved here and put back at the
	// end. The checks between use EXPECT, which lets the test reach that last step even when one
	// fails.
	const FString Before = FPaths::ProjectDir();
	// The input has a "./" segment and no final slash: the first is collapsed and the second
	// added, and the derived folders build on the cleaned result.
	FPaths::SetProjectDir(FString(TEXT("/tmp/zm-project/./game")));
	EXPECT_EQ(FPaths::ProjectDir(), FString(TEXT("/tmp/zm-project/game/")));
	EXPECT_EQ(FPaths::ProjectLogDir(), FString(TEXT("/tmp/zm-project/game/Saved/Logs/")));
	EXPECT_EQ(FPaths::ScreenShotDir(), FString(TEXT("/tmp/zm-project/game/Saved/Screenshots/Linux/")));
	// Both parts bring a slash at the joint, and exactly one may remain.
	EXPECT_EQ(FPaths::Combine(FString(TEXT("a/")), FString(TEXT("/b.log"))), FString(TEXT("a/b.log")));
	EXPECT_EQ(FPaths::GetExtension(FString(TEXT("dir.d/name.png"))), FString(TEXT("png")));
	// The dot belongs to the folder name, so the file has no extension.
	EXPECT_EQ(FPaths::GetExtension(FString(TEXT("dir.d/name"))), FString());
	FPaths::SetProjectDir(Before);
}
