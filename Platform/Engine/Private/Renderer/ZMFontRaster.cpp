/*
 * Measures and draws UTF-8 text through one process-wide FreeType library. Measuring, hit-testing
 * and drawing each take the library's lock, pick the regular or bold face, set the pixel size on
 * it and then walk the decoded code points, moving a pen by unhinted advances. The size is state
 * of the shared face, so it is set again in each of those calls before metrics or glyphs are read.
 * Measuring goes through a cache of advances, while drawing takes the same linear advance from the
 * glyph it has just rendered.
 */
#include "Renderer/ZMFontRaster.h"

#include "Renderer/ZMFrame.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#ifndef ZM_DEFAULT_FONT_DIR
#define ZM_DEFAULT_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace
{
	// The library and its two faces live for the process; FreeType objects are not
	// thread-safe, so every use holds the lock.
	struct FFontLibrary
	{
		std::mutex Lock;
		FT_Library Library = nullptr;
		FT_Face Regular = nullptr;
		FT_Face Bold = nullptr;

		// When FreeType cannot start, both faces stay null, and callers then take the same path as
		// for a missing font.
		FFontLibrary()
		{
			if (FT_Init_FreeType(&Library) != 0)
			{
				Library = nullptr;
				return;
			}
			const FString Dir = ZMFontRaster::FontDirectory();
			Regular = Open(Dir + TEXT("/DejaVuSans.ttf"));
			Bold = Open(Dir + TEXT("/DejaVuSans-Bold.ttf"));
			// Without a bold file both typefaces share one face, so bold text still appears; the
			// destructor and the cache key check for this sharing.
			if (!Bold)
			{
				Bold = Regular;
			}
		}
		~FFontLibrary()
		{
			// A shared face must be released only once, and the faces go before the library that
			// owns them.
			if (Bold && Bold != Regular)
			{
				FT_Done_Face(Bold);
			}
			if (Regular)
			{
				FT_Done_Face(Regular);
			}
			if (Library)
			{
				FT_Done_FreeType(Library);
			}
		}
		FT_Face Open(const FString& Path)
		{
			FT_Face Face = nullptr;
			if (FT_New_Face(Library, *Path, 0, &Face) != 0)
			{
				return nullptr;
			}
			return Face;
		}
		FT_Face Get(const FName& Typeface) { return Typeface == FName(TEXT("Bold")) ? Bold : Regular; }

		// Unhinted advances by face, size and code point: the HUD measures the same texts every
		// frame. The values are pure functions of the key, so the cache changes no result.
		std::unordered_map<uint64, double> Advances;
	};

	// At 65536 entries the whole cache is emptied; the only cost is loading those glyphs again.
	constexpr size_t MaxCachedAdvances = 1 << 16;

	FFontLibrary& Fonts()
	{
		// Built on first use; C++ runs this construction once even when several threads arrive
		// together.
		static FFontLibrary Instance;
		return Instance;
	}

	// Sets the face to the pixel size; FreeType takes 26.6 fixed point.
	bool SetSize(FT_Face Face, double Pixels)
	{
		// The negated comparison also rejects NaN. The bound keeps the size in 1/64 pixels at or
		// below 2^20, which fits the 23 bits the cache key gives it.
		if (!(Pixels < 16384.0))
		{
			return false; // not a number, or beyond any screen
		}
		// Zero, negative and sub-pixel sizes are raised to one pixel; 16 pixels become 1024 units.
		const FT_F26Dot6 Size = static_cast<FT_F26Dot6>(std::lround(FMath::Max(Pixels, 1.0) * 64.0));
		// At 72 DPI a point is a pixel, so the size passes through unscaled; the zero width means
		// the same as the height.
		return FT_Set_Char_Size(Face, 0, Size, 72, 72) == 0;
	}

	// Unhinted advance of one code point in pixels at the face's current size.
	double Advance(FT_Face Face, uint32 CodePoint)
	{
		// The transform belongs to the face, so it is cleared before the glyph is loaded.
		FT_Set_Transform(Face, nullptr, nullptr);
		if (FT_Load_Char(Face, CodePoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
		{
			return 0.0;
		}
		// The linear advance is 16.16 fixed point: 655360 is 10 pixels.
		return Face->glyph->linearHoriAdvance / 65536.0;
	}

	// The advance through the cache; the face must already be set to Pixels.
	double CachedAdvance(FFontLibrary& Lib, FT_Face Face, double Pixels, uint32 CodePoint)
	{
		// Rounds exactly as SetSize does, so two sizes share a cache entry only when FreeType sees
		// them as the same size.
		const uint64 Size = static_cast<uint64>(std::lround(FMath::Max(Pixels, 1.0) * 64.0)) & 0x7FFFFFu;
		// Bit 63 marks a separate bold face, bits 21 to 43 hold the size and the low 21 bits the
		// code point, enough for every value Decode can produce. Regular 'A' at 16 pixels is (1024
		// << 21) | 65.
		const uint64 Key = (Face == Lib.Bold && Lib.Bold != Lib.Regular ? 1ull << 63 : 0ull) | (Size << 21) | (CodePoint & 0x1FFFFFu);
		if (const auto Found = Lib.Advances.find(Key); Found != Lib.Advances.end())
		{
			return Found->second;
		}
		if (Lib.Advances.size() >= MaxCachedAdvances)
		{
			Lib.Advances.clear();
		}
		const double Value = Advance(Face, CodePoint);
		Lib.Advances.emplace(Key, Value);
		return Value;
	}
}

// The high bits of the lead byte give the number of continuation bytes, and each of those adds six
// bits. C3 A9 starts with 3, then gives (3 << 6) | 0x29 = 0xE9, reported at the index of the C3.
TArray<FZMCodePoint> ZMFontRaster::Decode(const FString& Text)
{
	TArray<FZMCodePoint> Out;
	const std::string& S = Text.ToStdString();
	const int32 Len = static_cast<int32>(S.size());
	int32 I = 0;
	while (I < Len)
	{
		const uint8 Lead = static_cast<uint8>(S[I]);
		int32 Extra = 0;
		uint32 Value = 0;
		if (Lead < 0x80)
		{
			Value = Lead;
		}
		else if ((Lead & 0xE0) == 0xC0)
		{
			Extra = 1;
			Value = Lead & 0x1F;
		}
		else if ((Lead & 0xF0) == 0xE0)
		{
			Extra = 2;
			Value = Lead & 0x0F;
		}
		else if ((Lead & 0xF8) == 0xF0)
		{
			Extra = 3;
			Value = Lead & 0x07;
		}
		else
		{
			Extra = -1;
		}
		// A sequence cut off by the end of the string is refused before its missing bytes are
		// read.
		bool bValid = Extra >= 0 && I + Extra < Len;
		for (int32 K = 1; bValid && K <= Extra; ++K)
		{
			const uint8 Next = static_cast<uint8>(S[I + K]);
			bValid = (Next & 0xC0) == 0x80;
			Value = (Value << 6) | (Next & 0x3F);
		}
		if (bValid)
		{
			Out.Add(FZMCodePoint{Value, I});
			I += Extra + 1;
		}
		else
		{
			Out.Add(FZMCodePoint{0xFFFD, I});
			// Advancing by one byte lets decoding resume at the next good lead byte: E2 41 gives
			// U+FFFD and then 'A'.
			I += 1;
		}
	}
	return Out;
}

FString ZMFontRaster::FontDirectory()
{
	// An empty variable counts as unset. The faces are opened once, when the library is first
	// built, so a later change does not affect them.
	const char* Override = std::getenv("ZM_FONT_DIR");
	return FString(Override && *Override ? Override : ZM_DEFAULT_FONT_DIR);
}

bool ZMFontRaster::HasFace(const FName& Typeface)
{
	FFontLibrary& Lib = Fonts();
	std::lock_guard<std::mutex> Guard(Lib.Lock);
	return Lib.Get(Typeface) != nullptr;
}

double ZMFontRaster::PixelSize(double SizePoints, double Scale) { return SizePoints * (96.0 / 72.0) * Scale; }

FVector2D ZMFontRaster::Measure(const FString& Text, const FName& Typeface, double SizePoints, double Scale)
{
	FFontLibrary& Lib = Fonts();
	std::lock_guard<std::mutex> Guard(Lib.Lock);
	FT_Face Face = Lib.Get(Typeface);
	if (!Face || !SetSize(Face, PixelSize(SizePoints, Scale)))
	{
		return FVector2D(0.0, 0.0);
	}
	const double Pixels = PixelSize(SizePoints, Scale);
	double Width = 0.0;
	for (const FZMCodePoint& C : Decode(Text))
	{
		Width += CachedAdvance(Lib, Face, Pixels, C.Value);
	}
	// The height comes from the face alone, so an empty text still has a full line height.
	return FVector2D(Width, Face->size->metrics.height / 64.0);
}

// Moves the pen to the right edge of each character and stops at the first edge past Offset.
// Advances of 10, 10 and 10 with an offset of 25 give edges 10, 20 and 30, so the second character
// is returned.
int32 ZMFontRaster::FindLastWholeCharacterIndexBeforeOffset(
	const FString& Text, const FName& Typeface, double SizePoints, int32 Offset, double Scale)
{
	FFontLibrary& Lib = Fonts();
	std::lock_guard<std::mutex> Guard(Lib.Lock);
	FT_Face Face = Lib.Get(Typeface);
	if (!Face || !SetSize(Face, PixelSize(SizePoints, Scale)))
	{
		return INDEX_NONE;
	}
	const double Pixels = PixelSize(SizePoints, Scale);
	int32 Last = INDEX_NONE;
	double Pen = 0.0;
	for (const FZMCodePoint& C : Decode(Text))
	{
		Pen += CachedAdvance(Lib, Face, Pixels, C.Value);
		if (Pen > Offset)
		{
			break;
		}
		Last = C.ByteIndex;
	}
	return Last;
}

double ZMFontRaster::Ascender(const FName& Typeface, double SizePoints, double Scale)
{
	FFontLibrary& Lib = Fonts();
	std::lock_guard<std::mutex> Guard(Lib.Lock);
	FT_Face Face = Lib.Get(Typeface);
	if (!Face || !SetSize(Face, PixelSize(SizePoints, Scale)))
	{
		return 0.0;
	}
	return Face->size->metrics.ascender / 64.0;
}

void ZMFontRaster::Draw(
	FZMFrame& Frame, const FString& Text, const FName& Typeface, double SizePoints, double Scale, double X, double Y, const FLinearColor& Color)
{
	// Converting NaN or a value beyond the int32 range to an integer is undefined, so such
	// positions draw nothing.
	if (!std::isfinite(X) || !std::isfinite(Y) || std::abs(X) > 1e9 || std::abs(Y) > 1e9)
	{
		return;
	}
	FFontLibrary& Lib = Fonts();
	std::lock_guard<std::mutex> Guard(Lib.Lock);
	FT_Face Face = Lib.Get(Typeface);
	if (!Face || !SetSize(Face, PixelSize(SizePoints, Scale)))
	{
		return;
	}
	const double Baseline = Y + Face->size->metrics.ascender / 64.0;
	// The baseline is rounded to a whole pixel, so only the horizontal position keeps its
	// fraction.
	const int32 BaselinePixel = static_cast<int32>(std::floor(Baseline + 0.5));
	double Pen = X;
	for (const FZMCodePoint& C : Decode(Text))
	{
		// The fractional part of the pen goes into the outline, so glyphs sit at their exact advance.
		const int32 PenPixel = static_cast<int32>(std::floor(Pen));
		FT_Vector Delta;
		// A pen at 10.25 gives pixel 10 and an outline shift of 16/64.
		Delta.x = static_cast<FT_Pos>(std::lround((Pen - PenPixel) * 64.0));
		Delta.y = 0;
		FT_Set_Transform(Face, nullptr, &Delta);
		// The transform takes effect during loading, so it has to be set first. A glyph that fails
		// to load adds no advance, which matches the zero that Measure counts for it.
		if (FT_Load_Char(Face, C.Value, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
		{
			const FT_GlyphSlot Glyph = Face->glyph;
			const FT_Bitmap& Bitmap = Glyph->bitmap;
			if (Bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
			{
				for (uint32 Row = 0; Row < Bitmap.rows; ++Row)
				{
					for (uint32 Col = 0; Col < Bitmap.width; ++Col)
					{
						const uint8 Coverage = Bitmap.buffer[Row * Bitmap.pitch + Col];
						if (Coverage != 0)
						{
							// bitmap_top counts upwards from the baseline while rows count down,
							// hence the subtraction: baseline 20 and top 12 put the first row at
							// 8. BlendPixel drops whatever falls outside the frame.
							Frame.BlendPixel(PenPixel + Glyph->bitmap_left + static_cast<int32>(Col),
								BaselinePixel - Glyph->bitmap_top + static_cast<int32>(Row), Color, Coverage / 255.0f);
						}
					}
				}
			}
			Pen += Glyph->linearHoriAdvance / 65536.0;
		}
	}
	// The face outlives this call, so the last glyph's shift must not stay on it.
	FT_Set_Transform(Face, nullptr, nullptr);
}
