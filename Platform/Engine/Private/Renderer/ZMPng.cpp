#include "Renderer/ZMPng.h"

#include "Renderer/ZMFrame.h"

#include <png.h>

#include <cstring>
#include <filesystem>
#include <system_error>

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
		std::filesystem::create_directories(FilePath.parent_path(), Error);
	}
	TArray<uint8> Bytes;
	Bytes.SetNumUninitialized(Frame.GetWidth() * Frame.GetHeight() * 4);
	const TArray<FLinearColor>& Pixels = Frame.GetPixels();
	for (int32 Index = 0; Index < Pixels.Num(); ++Index)
	{
		const FColor C = Pixels[Index].ToFColor(true);
		Bytes[Index * 4 + 0] = C.R;
		Bytes[Index * 4 + 1] = C.G;
		Bytes[Index * 4 + 2] = C.B;
		Bytes[Index * 4 + 3] = 255;
	}
	png_image Image;
	std::memset(&Image, 0, sizeof(Image));
	Image.version = PNG_IMAGE_VERSION;
	Image.width = static_cast<png_uint_32>(Frame.GetWidth());
	Image.height = static_cast<png_uint_32>(Frame.GetHeight());
	Image.format = PNG_FORMAT_RGBA;
	const int bOk = png_image_write_to_file(&Image, *Path, 0, Bytes.GetData(), 0, nullptr);
	png_image_free(&Image);
	return bOk != 0;
}

bool ZMPng::Read(const FString& Path, FZMPngImage& Out)
{
	Out = FZMPngImage();
	png_image Image;
	std::memset(&Image, 0, sizeof(Image));
	Image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&Image, *Path))
	{
		return false;
	}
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
