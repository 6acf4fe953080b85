/*
 * Converts a frame to 8-bit sRGB and writes it through libpng's simplified interface, and reads
 * PNG files back into bytes. Writing looks each linear channel up in a threshold table that is
 * built once, on the first write, and then hands libpng the complete buffer. Both directions use
 * tightly packed rows of four bytes per pixel and report failure through the return value.
 */
#include "Renderer/ZMPng.h"

#include "Renderer/ZMFrame.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
	// The sRGB encoding of one channel, as FLinearColor::ToFColor(true) gives it, found by
	// binary search over the smallest linear value of each code (computed once by bisection
	// on that same function, so the two always agree).
	class FSRGBEncoder
	{
	public:
		FSRGBEncoder()
		{
			for (int32 Code = 1; Code < 256; ++Code)
			{
				float Lo = 0.0f;
				float Hi = 1.0f;
				// Hi keeps a value that encodes to at least Code, starting from 1.0, while the
				// halving closes in on the smallest such value.
				for (int32 Step = 0; Step < 40; ++Step)
				{
					const float Mid = 0.5f * (Lo + Hi);
					(Encode(Mid) >= Code ? Hi : Lo) = Mid;
				}
				Thresholds[Code - 1] = Hi;
			}
		}
		uint8 operator()(float Linear) const
		{
			// Negative values and NaN both become 0.
			if (!(Linear > 0.0f))
			{
				return 0;
			}
			// The code is the number of thresholds at or below the value, so anything from 1.0
			// upwards gives 255.
			return static_cast<uint8>(std::upper_bound(Thresholds, Thresholds + 255, Linear) - Thresholds);
		}

	private:
		static int32 Encode(float Linear) { return FLinearColor(Linear, 0.0f, 0.0f, 1.0f).ToFColor(true).R; }
		float Thresholds[255];
	};
}

bool ZMPng::WriteFrame(const FString& Path, const FZMFrame& Frame)
{
	if (Frame.GetWidth() <= 0 || Frame.GetHeight() <= 0 || Path.IsEmpty())
	{
		return false;
	}
	std::error_code Error;
	const std::filesystem::path FilePath(Path.ToStdString());
	if (FilePath.has_parent_path())
	{
		// The error code keeps this call from throwing on a file system error; if the folder is
		// missing afterwards, the write below fails and reports it.
		std::filesystem::create_directories(FilePath.parent_path(), Error);
	}
	TArray<uint8> Bytes;
	Bytes.SetNumUninitialized(Frame.GetWidth() * Frame.GetHeight() * 4);
	static const FSRGBEncoder Encoder;
	const TArray<FLinearColor>& Pixels = Frame.GetPixels();
	for (int32 Index = 0; Index < Pixels.Num(); ++Index)
	{
		Bytes[Index * 4 + 0] = Encoder(Pixels[Index].R);
		Bytes[Index * 4 + 1] = Encoder(Pixels[Index].G);
		Bytes[Index * 4 + 2] = Encoder(Pixels[Index].B);
		Bytes[Index * 4 + 3] = 255;
	}
	png_image Image;
	std::memset(&Image, 0, sizeof(Image));
	Image.version = PNG_IMAGE_VERSION;
	Image.width = static_cast<png_uint_32>(Frame.GetWidth());
	Image.height = static_cast<png_uint_32>(Frame.GetHeight());
	Image.format = PNG_FORMAT_RGBA;
	Image.flags = PNG_IMAGE_FLAG_FAST; // screenshots are written mid-frame: speed over size
	const int bOk = png_image_write_to_file(&Image, *Path, 0, Bytes.GetData(), 0, nullptr);
	png_image_free(&Image);
	return bOk != 0;
}

bool ZMPng::Read(const FString& Path, FZMPngImage& Out)
{
	// Cleared first, so a failed read leaves an empty image and not an earlier one.
	Out = FZMPngImage();
	png_image Image;
	std::memset(&Image, 0, sizeof(Image));
	Image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&Image, *Path))
	{
		return false;
	}
	// The format has to be chosen between the two read calls, because both the buffer size and the
	// conversion follow from it.
	Image.format = PNG_FORMAT_RGBA;
	TArray<uint8> Bytes;
	Bytes.SetNumUninitialized(static_cast<int32>(PNG_IMAGE_SIZE(Image)));
	if (!png_image_finish_read(&Image, nullptr, Bytes.GetData(), 0, nullptr))
	{
		png_image_free(&Image);
		return false;
	}
	Out.Width = static_cast<int32>(Image.width);
	Out.Height = static_cast<int32>(Image.height);
	Out.RGBA = MoveTemp(Bytes);
	return true;
}
