// The screenshot renderer's building blocks: rasterisation with depth, 2-D
// blending, PNG files and FreeType text.

#include "Renderer/ZMFontRaster.h"
#include "Renderer/ZMFrame.h"
#include "Renderer/ZMPng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace
{
	const FLinearColor Clear(0.0f, 0.0f, 0.0f, 1.0f);
	const FLinearColor Red(1.0f, 0.0f, 0.0f, 1.0f);
	const FLinearColor Blue(0.0f, 0.0f, 1.0f, 1.0f);

	// A clip-space vertex at NDC (X, Y) and view depth W, so every depth projects to the same pixel.
	FZMClipVertex At(double X, double Y, double W, const FLinearColor& Color) { return FZMClipVertex{FVector4(X * W, Y * W, 10.0, W), Color}; }

	// Counts pixels within 0.001 of Color. A pixel blended part-way between two colours therefore
	// counts for neither of them.
	int32 CountPixels(const FZMFrame& Frame, const FLinearColor& Color)
	{
		int32 Count = 0;
		for (const FLinearColor& P : Frame.GetPixels())
		{
			Count += P.Equals(Color, 1e-3f) ? 1 : 0;
		}
		return Count;
	}

	FString TempPath(const char* Name)
	{
		// The process id is part of the name, so parallel runs do not overwrite each other's
		// files. Name may contain folders; the prefix then lands on the first of them.
		return FString((std::filesystem::temp_directory_path() / (std::string("zm-render-") + std::to_string(::getpid()) + "-" + Name)).string());
	}
}

TEST(RendererFrame, TwoTrianglesOfAQuadCoverEveryPixelOnceAndNothingOutside)
{
	// A quad over the left half of the view: the diagonal shared by its triangles is drawn once,
	// so a second colour on the second triangle leaves exactly its own half.
	FZMFrame Frame(64, 32, Clear);
	// NDC X from -1 to 0 maps to columns 0 to 31 of 64, so the two triangles together own 32 * 32
	// = 1024 pixels.
	Frame.DrawClipTriangle(At(-1, 1, 100, Red), At(0, 1, 100, Red), At(0, -1, 100, Red));
	Frame.DrawClipTriangle(At(-1, 1, 100, Blue), At(0, -1, 100, Blue), At(-1, -1, 100, Blue));
	// A gap along the diagonal would leave clear pixels and lower the sum below 1024.
	EXPECT_EQ(CountPixels(Frame, Red) + CountPixels(Frame, Blue), 32 * 32);
	// Half of the quad is 512 pixels; the slack of 32 is one pixel per row, for whichever triangle
	// takes the diagonal.
	EXPECT_NEAR(CountPixels(Frame, Red), 32 * 32 / 2, 32);
	for (int32 Y = 0; Y < 32; ++Y)
	{
		EXPECT_FALSE(Frame.GetPixel(31, Y).Equals(Clear)) << Y;
		EXPECT_TRUE(Frame.GetPixel(32, Y).Equals(Clear)) << Y;
		// Depth is stored as 1/W: 0 where nothing was drawn and 1/100 = 0.01 on the quad. A larger
		// value is therefore nearer.
		EXPECT_EQ(Frame.GetDepth(40, Y), 0.0);
		EXPECT_NEAR(Frame.GetDepth(10, Y), 0.01, 1e-12);
	}
}

TEST(RendererFrame, NearerSurfaceWinsInEitherDrawingOrder)
{
	for (const bool bNearFirst : {true, false})
	{
		// A fresh frame for each order, so the first pass leaves no depth behind for the second.
		FZMFrame Frame(16, 16, Clear);
		auto Near = [&]
		{ Frame.DrawClipTriangle(At(-1, -1, 50, Red), At(1, -1, 50, Red), At(0, 1, 50, Red)); };
		auto Far = [&]
		{ Frame.DrawClipTriangle(At(-1, -1, 200, Blue), At(1, -1, 200, Blue), At(0, 1, 200, Blue)); };
		if (bNearFirst)
		{
			Near();
			Far();
		}
		else
		{
			Far();
			Near();
		}
		EXPECT_GT(CountPixels(Frame, Red), 0);
		// Both triangles project to the same pixels because At multiplies X and Y by W. A single
		// blue pixel would thus mean the depth comparison failed.
		EXPECT_EQ(CountPixels(Frame, Blue), 0) << bNearFirst;
	}
}

TEST(RendererFrame, ColoursInterpolatePerspectiveCorrectly)
{
	// A wall receding from depth 20 (left, red) to 180 (right, blue): at the screen's centre the
	// perspective-correct mix is mostly red, while a screen-linear mix would be half and half.
	FZMFrame Frame(101, 11, Clear);
	// Two triangles form the wall. With odd dimensions, pixel (50, 5) has its centre exactly at
	// NDC (0, 0), on their shared diagonal.
	Frame.DrawClipTriangle(At(-1, -1, 20, Red), At(1, -1, 180, Blue), At(1, 1, 180, Blue));
	Frame.DrawClipTriangle(At(-1, -1, 20, Red), At(1, 1, 180, Blue), At(-1, 1, 20, Red));
	const FLinearColor Mid = Frame.GetPixel(50, 5);
	// Halfway across the screen lies 1/10 of the way along the wall in depth-weighted terms.
	EXPECT_NEAR(Mid.B, 0.1f, 0.02f);
	// Attributes are weighted by 1/W: blue gets (1/180) / (1/20 + 1/180) = 0.1, and red the
	// remaining 0.9.
	EXPECT_NEAR(Mid.R, 0.9f, 0.02f);
}

TEST(RendererFrame, TrianglesCrossingTheNearPlaneAreCutNotDropped)
{
	FZMFrame Frame(32, 32, Clear);
	// One corner behind the eye: the part in front still shows, and nothing is written behind it.
	FZMClipVertex Behind{FVector4(0.0, 200.0, 10.0, -50.0), Red};
	// Clipping has to come before the divide by W. Dividing the third corner directly gives Y =
	// 200 / -50 = -4, which would flip it from above the view to below it.
	Frame.DrawClipTriangle(At(-1, -1, 100, Red), At(1, -1, 100, Red), Behind);
	EXPECT_GT(CountPixels(Frame, Red), 0);
	for (const FLinearColor& P : Frame.GetPixels())
	{
		// A division by a W of zero at the cut would show up here as an infinity or NaN in the
		// colour.
		EXPECT_TRUE(std::isfinite(P.R));
	}
	FZMFrame Empty(8, 8, Clear);
	// Two corners are behind the eye. The third is ahead of it, but its W of 5 is less than its
	// clip Z of 10, so it is expected to fall in front of the near plane and leave nothing to
	// draw.
	Empty.DrawClipTriangle(FZMClipVertex{FVector4(0, 0, 10, -1), Red}, FZMClipVertex{FVector4(1, 0, 10, -2), Red},
		FZMClipVertex{FVector4(0, 1, 10, 5), Red});
	EXPECT_EQ(CountPixels(Empty, Red), 0);
}

TEST(RendererFrame, FarOffAndNonFiniteInputDrawsNothing)
{
	FZMFrame Frame(16, 16, Clear);
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	// Pixel coordinates of this size do not fit an int32, so bounds must be limited while still
	// floating point; converting first would be undefined behaviour.
	Frame.DrawClipTriangle(At(1e12, 1e12, 100, Red), At(2e12, 1e12, 100, Red), At(1e12, 2e12, 100, Red));
	Frame.DrawClipTriangle(At(-1e12, -3e12, 100, Red), At(-2e12, -1e12, 100, Red), At(-1e12, -2e12, 100, Red));
	// Comparisons with NaN are false, so a check for being outside the view does not reject it; it
	// needs a test of its own.
	Frame.DrawClipTriangle(At(NaN, 0, 100, Red), At(1, -1, 100, Red), At(0, 1, 100, Red));
	Frame.DrawClipLine(FVector4(NaN, 0, 10, 50), FVector4(1, 1, 10, 50), Red, 1.0, 20.0);
	// Here the thickness is huge as well, so a line far outside the view could reach it if only
	// its width were considered.
	Frame.DrawClipLine(FVector4(1e15, 1e15, 10, 50), FVector4(2e15, 1e15, 10, 50), Red, 1e9, 20.0);
	Frame.BlendRect(1e20, 1e20, 2e20, 2e20, Red);
	Frame.BlendRect(-2e20, -2e20, -1e20, -1e20, Red);
	Frame.BlendRect(NaN, 0.0, 4.0, 4.0, Red);
	ZMFontRaster::Draw(Frame, FString(TEXT("x")), FName(TEXT("Regular")), 12.0, 1.0, NaN, 0.0, Red);
	ZMFontRaster::Draw(Frame, FString(TEXT("x")), FName(TEXT("Regular")), 1e30, 1.0, 0.0, 0.0, Red);
	// One check covers all the calls above: a single pixel touched by any of them makes the count
	// fall short of 256.
	EXPECT_EQ(CountPixels(Frame, Clear), 16 * 16);
	// Measuring has to cope with a NaN size too, and reports zero width.
	EXPECT_EQ(ZMFontRaster::Measure(FString(TEXT("x")), FName(TEXT("Regular")), NaN, 1.0).X, 0.0);
}

TEST(RendererFrame, LinesAreHiddenBehindNearerSurfacesAndShownInFront)
{
	FZMFrame Frame(40, 40, Clear);
	// Two triangles cover the whole frame with a wall at depth 100; the lines below lie at depths
	// 50 and 400.
	Frame.DrawClipTriangle(At(-1, -1, 100, Blue), At(1, -1, 100, Blue), At(1, 1, 100, Blue));
	Frame.DrawClipTriangle(At(-1, -1, 100, Blue), At(1, 1, 100, Blue), At(-1, 1, 100, Blue));
	const FLinearColor Green(0.0f, 1.0f, 0.0f, 1.0f);
	// A horizontal line in front of the wall, and a vertical one behind it.
	Frame.DrawClipLine(FVector4(-0.8 * 50, 0.0, 10, 50), FVector4(0.8 * 50, 0.0, 10, 50), Green, 0.0, 20.0);
	Frame.DrawClipLine(FVector4(0.0, -0.8 * 400, 10, 400), FVector4(0.0, 0.8 * 400, 10, 400), Red, 0.0, 20.0);
	// The line spans 1.6 of the 2 NDC units, or 32 of 40 pixels. The bounds accept a line one or
	// two pixels thick, so zero thickness still has to draw something.
	EXPECT_GE(CountPixels(Frame, Green), 30);
	EXPECT_LE(CountPixels(Frame, Green), 2 * 34);
	EXPECT_EQ(CountPixels(Frame, Red), 0);
	// Thickness is in world units: 8 units at depth 50, at 20 pixels per unit at depth 1, are about 3 pixels.
	FZMFrame Thick(40, 40, Clear);
	Thick.DrawClipLine(FVector4(-0.8 * 50, 0.0, 10, 50), FVector4(0.8 * 50, 0.0, 10, 50), Green, 8.0, 20.0);
	// 8 * 20 / 50 = 3.2 pixels thick over 32 columns; requiring 90 leaves room for the ends.
	EXPECT_GE(CountPixels(Thick, Green), 3 * 30);
}

TEST(RendererFrame, RectanglesBlendWithTheirCoverageAndAlpha)
{
	FZMFrame Frame(4, 4, Clear);
	// Covers pixel (0, 0) fully at half alpha: white over black gives 0.5.
	Frame.BlendRect(0.0, 0.0, 1.0, 1.0, FLinearColor(1.0f, 1.0f, 1.0f, 0.5f));
	// Covers the right half of pixel 1 and ends exactly at the left edge of pixel 2, which must
	// stay black.
	Frame.BlendRect(1.5, 0.0, 2.0, 1.0, FLinearColor(1.0f, 1.0f, 1.0f, 1.0f));
	// Reaches past the frame on three sides and must be clipped to row 3.
	Frame.BlendRect(-10.0, 3.0, 100.0, 10.0, Red);
	EXPECT_NEAR(Frame.GetPixel(0, 0).R, 0.5f, 1e-6f);
	EXPECT_NEAR(Frame.GetPixel(1, 0).G, 0.5f, 1e-6f); // half a pixel covered, opaque
	EXPECT_NEAR(Frame.GetPixel(2, 0).R, 0.0f, 1e-6f);
	for (int32 X = 0; X < 4; ++X)
	{
		EXPECT_TRUE(Frame.GetPixel(X, 3).Equals(Red));
	}
	FZMFrame Same(2, 2, Clear);
	Same.BlendRect(1.0, 1.0, 1.0, 2.0, Red); // empty
	EXPECT_EQ(CountPixels(Same, Red), 0);
}

TEST(RendererPng, WrittenFrameReadsBackWithItsSizeAndSRGBPixels)
{
	// Width and height differ, so swapped dimensions would be noticed. The red patch in the
	// top-left corner likewise exposes flipped rows or columns.
	FZMFrame Frame(33, 17, FLinearColor(0.2f, 0.4f, 0.6f, 1.0f));
	Frame.BlendRect(0.0, 0.0, 4.0, 4.0, Red);
	// Neither folder exists yet, so writing has to create the whole path.
	const FString Path = TempPath("shots/sub/frame.png");
	ASSERT_TRUE(ZMPng::WriteFrame(Path, Frame));
	FZMPngImage Image;
	ASSERT_TRUE(ZMPng::Read(Path, Image));
	EXPECT_EQ(Image.Width, 33);
	EXPECT_EQ(Image.Height, 17);
	EXPECT_EQ(Image.GetPixel(0, 0), FColor(255, 0, 0, 255));
	EXPECT_EQ(Image.GetPixel(20, 10), FLinearColor(0.2f, 0.4f, 0.6f, 1.0f).ToFColor(true));
	// Two steps up from the file is the prefixed shots folder, which removes everything this test
	// created.
	std::filesystem::remove_all(std::filesystem::path(Path.ToStdString()).parent_path().parent_path());
}

TEST(RendererPng, EncodesEveryChannelValueAsTheSRGBConversionDoes)
{
	// A sweep finer than the 8-bit codes, so every code and both sides of its boundaries occur.
	FZMFrame Frame(1024, 4, Clear);
	for (int32 X = 0; X < 1024; ++X)
	{
		// Runs from -0.01 at X = 0 to 1.013 at X = 1023, so values below 0 and above 1 must be
		// clamped as well. Blue runs the other way and starts at 1.51.
		const float Value = X / 1000.0f - 0.01f;
		// The rectangle covers exactly one column at full alpha, so the stored pixel is the given
		// colour, unmixed with the background.
		Frame.BlendRect(X, 0.0, X + 1.0, 4.0, FLinearColor(Value, Value * 0.5f, 1.5f - Value, 1.0f));
	}
	const FString Path = TempPath("sweep.png");
	ASSERT_TRUE(ZMPng::WriteFrame(Path, Frame));
	FZMPngImage Image;
	ASSERT_TRUE(ZMPng::Read(Path, Image));
	for (int32 X = 0; X < 1024; ++X)
	{
		const FColor Expected = Frame.GetPixel(X, 0).ToFColor(true);
		// Rows within a column are identical, so row 2 of the file can be compared with row 0 of
		// the frame. Alpha is expected to be 255 throughout.
		ASSERT_EQ(Image.GetPixel(X, 2), FColor(Expected.R, Expected.G, Expected.B, 255)) << X;
	}
	std::remove(*Path);
}

TEST(RendererPng, RefusesWhatIsNotAPngAndPathsItCannotWrite)
{
	const FString Text = TempPath("not-a.png");
	{
		// The temporary stream is closed at the end of this statement, so the text is on disk
		// before Read opens the file.
		std::ofstream(Text.ToStdString()) << "hello";
	}
	FZMPngImage Image;
	EXPECT_FALSE(ZMPng::Read(Text, Image));
	EXPECT_FALSE(ZMPng::Read(TempPath("missing.png"), Image));
	// Both failed reads must leave the image at its zero size.
	EXPECT_EQ(Image.Width, 0);
	FZMFrame Frame(2, 2, Clear);
	// The parent of this path is a regular file, so no folder can be made there.
	EXPECT_FALSE(ZMPng::WriteFrame(Text + TEXT("/inside-a-file.png"), Frame));
	// A frame without columns has no pixels to encode and is refused.
	EXPECT_FALSE(ZMPng::WriteFrame(TempPath("empty.png"), FZMFrame(0, 5, Clear)));
	std::remove(*Text);
}

TEST(RendererFont, DecodesUtf8WithByteIndices)
{
	// The literal is split because a hex escape takes in all following hex digits: \xA6b would be
	// read as one escape. The bytes are a at 0, the ellipsis at 1 to 3, b at 4 and the invalid
	// byte at 5.
	const TArray<FZMCodePoint> Points = ZMFontRaster::Decode(FString(TEXT("a\xE2\x80\xA6"
																		  "b\xFF")));
	ASSERT_EQ(Points.Num(), 4);
	EXPECT_EQ(Points[0].Value, uint32('a'));
	EXPECT_EQ(Points[1].Value, 0x2026u);
	EXPECT_EQ(Points[1].ByteIndex, 1);
	EXPECT_EQ(Points[2].ByteIndex, 4);
	// A byte that cannot start a sequence becomes one U+FFFD replacement character; it is not
	// dropped.
	EXPECT_EQ(Points[3].Value, 0xFFFDu);
}

TEST(RendererFont, MeasureGrowsWithLengthSizeAndWeight)
{
	// Stops here when the font is not installed, since the widths below would mean nothing.
	ASSERT_TRUE(ZMFontRaster::HasFace(FName(TEXT("Regular")))) << "fonts-dejavu-core is missing from " << *ZMFontRaster::FontDirectory();
	const FName Regular(TEXT("Regular"));
	const FName Bold(TEXT("Bold"));
	const double Short = ZMFontRaster::Measure(FString(TEXT("Draft")), Regular, 12.0, 1.0).X;
	const double Long = ZMFontRaster::Measure(FString(TEXT("Draft quality")), Regular, 12.0, 1.0).X;
	const double Big = ZMFontRaster::Measure(FString(TEXT("Draft")), Regular, 24.0, 1.0).X;
	const double Scaled = ZMFontRaster::Measure(FString(TEXT("Draft")), Regular, 12.0, 2.0).X;
	const double Heavy = ZMFontRaster::Measure(FString(TEXT("Draft")), Bold, 12.0, 1.0).X;
	EXPECT_GT(Short, 20.0);
	EXPECT_GT(Long, Short * 2.0);
	EXPECT_NEAR(Big / Short, 2.0, 0.02);
	// Scale multiplies the font size: 12 points at scale 2 must equal 24 points at scale 1, hence
	// the far tighter tolerance than for the ratio above.
	EXPECT_NEAR(Scaled, Big, 1e-9);
	EXPECT_GT(Heavy, Short);
	EXPECT_EQ(ZMFontRaster::Measure(FString(), Regular, 12.0, 1.0).X, 0.0);
	// Twelve points are sixteen pixels; DejaVu's line is a little taller than its em.
	const double Line = ZMFontRaster::Measure(FString(TEXT("Ag")), Regular, 12.0, 1.0).Y;
	EXPECT_GT(Line, 16.0);
	EXPECT_LT(Line, 22.0);
}

TEST(RendererFont, LastWholeCharacterBeforeAnOffset)
{
	const FName Regular(TEXT("Regular"));
	// Indices count bytes: Hulls is 0 to 4, the ellipsis 5 to 7, the space 8 and x 9.
	const FString Text(TEXT("Hulls\xE2\x80\xA6 x"));
	const double Whole = ZMFontRaster::Measure(Text, Regular, 12.0, 1.0).X;
	// Nothing fits in a width of zero.
	EXPECT_EQ(ZMFontRaster::FindLastWholeCharacterIndexBeforeOffset(Text, Regular, 12.0, 0, 1.0), INDEX_NONE);
	// Offsets are whole pixels. Truncating the width and adding 1 gives the first integer past the
	// end of the text, so the last character fits.
	EXPECT_EQ(ZMFontRaster::FindLastWholeCharacterIndexBeforeOffset(Text, Regular, 12.0, static_cast<int32>(Whole) + 1, 1.0), Text.Len() - 1);
	const double FiveWide = ZMFontRaster::Measure(FString(TEXT("Hulls")), Regular, 12.0, 1.0).X;
	const int32 Ellipsis = ZMFontRaster::FindLastWholeCharacterIndexBeforeOffset(
		Text, Regular, 12.0, static_cast<int32>(FiveWide + ZMFontRaster::Measure(FString(TEXT("\xE2\x80\xA6")), Regular, 12.0, 1.0).X) + 1, 1.0);
	EXPECT_EQ(Ellipsis, 5); // the first byte of the three-byte ellipsis
	// One pixel past Hulls is too narrow for the ellipsis, so the answer is the s at index 4.
	EXPECT_EQ(ZMFontRaster::FindLastWholeCharacterIndexBeforeOffset(Text, Regular, 12.0, static_cast<int32>(FiveWide) + 1, 1.0), 4);
}

TEST(RendererFont, DrawnTextStaysInsideItsMeasuredBox)
{
	const FName Regular(TEXT("Regular"));
	const FString Text(TEXT("ZEMLO 123"));
	const FVector2D Size = ZMFontRaster::Measure(Text, Regular, 18.0, 1.0);
	FZMFrame Frame(200, 60, Clear);
	// The position (20, 10) is the top-left corner of the measured box, not the baseline.
	ZMFontRaster::Draw(Frame, Text, Regular, 18.0, 1.0, 20.0, 10.0, FLinearColor::White);
	int32 Lit = 0;
	for (int32 Y = 0; Y < 60; ++Y)
	{
		for (int32 X = 0; X < 200; ++X)
		{
			// Any non-zero red counts, so faint antialiased edges must respect the box too.
			// Horizontally they may stray by a pixel.
			if (Frame.GetPixel(X, Y).R > 0.0f)
			{
				++Lit;
				EXPECT_GE(X, 19);
				EXPECT_LE(X, 20 + Size.X + 1);
				EXPECT_GE(Y, 10);
				EXPECT_LE(Y, 10 + Size.Y);
			}
		}
	}
	// Without this, a frame with no text at all would pass, as the bounds are checked on lit
	// pixels alone.
	EXPECT_GT(Lit, 100);
}
