/*
 * Settles window mode and size from the stored settings, optional command-line overrides and a
 * process-wide desktop size, then resizes the viewport if there is one.
 */
#include "GameFramework/GameUserSettings.h"

#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "UObject/ReflectionRegistry.h"
#include "UnrealClient.h"

#include <atomic>

namespace
{
	// Width sits in the high 32 bits and height in the low, so one atomic read gets a matching
	// pair.
	std::atomic<int64> GVirtualDesktop{(int64(1920) << 32) | 1080};
}

void UGameUserSettings::SetVirtualDesktopResolution(FIntPoint Resolution)
{
	// Raising both to at least 1 also keeps a negative height's sign bits out of the width half.
	GVirtualDesktop = (int64(FMath::Max(Resolution.X, 1)) << 32) | int64(FMath::Max(Resolution.Y, 1));
}

FIntPoint UGameUserSettings::GetDesktopResolution() const
{
	const int64 Packed = GVirtualDesktop;
	return FIntPoint(int32(Packed >> 32), int32(Packed & 0xffffffff));
}

void UGameUserSettings::ApplySettings(bool bCheckForCommandLineOverrides)
{
	EWindowMode::Type Mode = FullscreenMode;
	FIntPoint Size = ResolutionSize;
	if (bCheckForCommandLineOverrides)
	{
		const TCHAR* CommandLine = FCommandLine::Get();
		if (FParse::Param(CommandLine, TEXT("windowed")))
		{
			Mode = EWindowMode::Windowed;
		}
		else if (FParse::Param(CommandLine, TEXT("fullscreen")))
		{
			Mode = EWindowMode::Fullscreen;
		}
		FParse::Value(CommandLine, TEXT("ResX="), Size.X);
		FParse::Value(CommandLine, TEXT("ResY="), Size.Y);
	}
	if (Mode != EWindowMode::Windowed)
	{
		// Outside windowed mode the desktop size wins, so fullscreen with ResX=800 still gives a
		// width of 1920 by default.
		Size = GetDesktopResolution();
	}
	Size = FIntPoint(FMath::Max(Size.X, 1), FMath::Max(Size.Y, 1));
	FullscreenMode = Mode;
	ResolutionSize = Size;
	if (GEngine && GEngine->GameViewport && GEngine->GameViewport->Viewport)
	{
		GEngine->GameViewport->Viewport->ResizeFrame(uint32(Size.X), uint32(Size.Y), Mode);
	}
}

namespace
{
	const FRegisterClass GRegisterGameUserSettings = FRegisterClass::Make<UGameUserSettings, UObject>(
		TEXT("/Script/Engine"), TEXT("GameUserSettings"), [](TClassBuilder<UGameUserSettings>&) {});
}
