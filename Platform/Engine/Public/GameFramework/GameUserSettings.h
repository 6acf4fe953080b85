#pragma once

// The game's user settings as far as the window goes: its mode and resolution, and the
// desktop it sits on. The desktop is virtual here (1920 x 1080 unless set), and applying
// the settings resizes the headless game viewport.

#include "CoreMinimal.h"
#include "GenericPlatform/GenericWindowDefinition.h"
#include "Math/IntPoint.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

#include "GameUserSettings.generated.h"

/**
 * The engine's one settings object (UEngine::GetGameUserSettings). Setters only record;
 * ApplySettings puts the recorded mode and resolution on the game viewport, a fullscreen
 * mode taking the desktop's size. Game thread only.
 */
UCLASS()
class ENGINE_API UGameUserSettings : public UObject
{
	GENERATED_BODY()

public:
	EWindowMode::Type GetFullscreenMode() const { return FullscreenMode; }
	void SetFullscreenMode(EWindowMode::Type InFullscreenMode) { FullscreenMode = InFullscreenMode; }
	FIntPoint GetScreenResolution() const { return ResolutionSize; }
	void SetScreenResolution(FIntPoint Resolution) { ResolutionSize = Resolution; }
	FIntPoint GetDesktopResolution() const;
	/**
	 * Applies mode and resolution to the game viewport. With bCheckForCommandLineOverrides the
	 * command line's "windowed" or "fullscreen" and "ResX="/"ResY=" win over the recorded values.
	 */
	void ApplySettings(bool bCheckForCommandLineOverrides);
	void ApplyResolutionSettings(bool bCheckForCommandLineOverrides) { ApplySettings(bCheckForCommandLineOverrides); }

	/** The virtual desktop's size in pixels; start-up and tests may change it (sides of 1 at least). */
	static void SetVirtualDesktopResolution(FIntPoint Resolution);

private:
	EWindowMode::Type FullscreenMode = EWindowMode::WindowedFullscreen;
	FIntPoint ResolutionSize = FIntPoint(1280, 720);
};
