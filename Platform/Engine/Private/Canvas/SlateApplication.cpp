/*
 * Holds the single application object and answers font measuring requests by passing them to
 * ZMFontRaster. Create must run before Get, and Shutdown destroys the object, after which Create
 * can make a new one.
 */
#include "Framework/Application/SlateApplication.h"

#include "Renderer/ZMFontRaster.h"

namespace
{
	// Returned by reference so that Create and Shutdown can replace the pointer itself.
	TUniquePtr<FSlateApplication>& Instance()
	{
		static TUniquePtr<FSlateApplication> Application;
		return Application;
	}

	// A font info that names no typeface is measured as Regular.
	FName TypefaceOf(const FSlateFontInfo& Info) { return Info.TypefaceFontName.IsNone() ? FName(TEXT("Regular")) : Info.TypefaceFontName; }
}

void FSlateApplication::Create()
{
	// A second call keeps the existing application and its renderer.
	if (!Instance())
	{
		Instance() = MakeUnique<FSlateApplication>();
		Instance()->Renderer = MakeShared<FSlateRenderer>();
	}
}

void FSlateApplication::Shutdown() { Instance().Reset(); }

bool FSlateApplication::IsInitialized() { return Instance().IsValid(); }

FSlateApplication& FSlateApplication::Get()
{
	// References from an earlier Get do not survive Shutdown.
	check(Instance().IsValid());
	return *Instance();
}

TSharedRef<FSlateFontMeasure> FSlateFontMeasure::Create() { return MakeShared<FSlateFontMeasure>(); }

FVector2D FSlateFontMeasure::Measure(const FString& Text, const FSlateFontInfo& InFontInfo, float FontScale) const
{
	return ZMFontRaster::Measure(Text, TypefaceOf(InFontInfo), InFontInfo.Size, FontScale);
}

FVector2D FSlateFontMeasure::Measure(const FText& Text, const FSlateFontInfo& InFontInfo, float FontScale) const
{
	return Measure(Text.ToString(), InFontInfo, FontScale);
}

int32 FSlateFontMeasure::FindLastWholeCharacterIndexBeforeOffset(
	const FString& Text, const FSlateFontInfo& InFontInfo, const int32 HorizontalOffset, float FontScale) const
{
	return ZMFontRaster::FindLastWholeCharacterIndexBeforeOffset(Text, TypefaceOf(InFontInfo), InFontInfo.Size, HorizontalOffset, FontScale);
}

uint16 FSlateFontMeasure::GetMaxCharacterHeight(const FSlateFontInfo& InFontInfo, float FontScale) const
{
	// Rounded up before narrowing: a height of 18.2 gives 19, where the cast alone would give 18.
	return static_cast<uint16>(std::ceil(ZMFontRaster::Measure(FString(TEXT("")), TypefaceOf(InFontInfo), InFontInfo.Size, FontScale).Y));
}
