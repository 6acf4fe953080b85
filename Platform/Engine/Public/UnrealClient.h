#pragma once

// The game's window as the engine sees it (headless here: a size, a window mode
// and a DPI scale), the client that draws into it, and screenshot requests.

#include "CoreMinimal.h"
#include "GenericPlatform/GenericWindowDefinition.h"

class FCanvas;
class FViewport;

/** What draws into a viewport. */
class ENGINE_API FViewportClient
{
public:
	virtual ~FViewportClient() = default;
	/** Draws one frame; SceneCanvas records the frame's 2-D items. */
	virtual void Draw(FViewport* InViewport, FCanvas* SceneCanvas) {}
};

/** A viewport client with a DPI scale: canvas units are pixels divided by it. */
class ENGINE_API FCommonViewportClient : public FViewportClient
{
public:
	float GetDPIScale() const { return DPIScale; }
	/** Sets the scale the platform reports (start-up and tests); values at or below 0 read as 1. */
	void SetDPIScale(float InDPIScale) { DPIScale = InDPIScale > 0.0f ? InDPIScale : 1.0f; }

private:
	float DPIScale = 1.0f;
};

/** The game's window: its size in pixels and its mode. Draw runs the client on a fresh canvas. */
class ENGINE_API FViewport
{
public:
	FViewport(FViewportClient* InClient, const FIntPoint& InSize, EWindowMode::Type InWindowMode = EWindowMode::Windowed);

	FIntPoint GetSizeXY() const { return Size; }
	uint32 GetSizeX() const { return static_cast<uint32>(Size.X); }
	uint32 GetSizeY() const { return static_cast<uint32>(Size.Y); }
	EWindowMode::Type GetWindowMode() const { return WindowMode; }
	bool IsFullscreen() const { return WindowMode != EWindowMode::Windowed; }
	/** Resizes the window; sides above 8192 pixels are clamped. */
	void ResizeFrame(uint32 NewSizeX, uint32 NewSizeY, EWindowMode::Type NewWindowMode);
	FViewportClient* GetClient() const { return Client; }

	/** Draws one frame through the client. */
	void Draw(bool bShouldPresent = true);

private:
	FViewportClient* Client;
	FIntPoint Size;
	EWindowMode::Type WindowMode;
};

/**
 * Screenshot requests. A request names a file; the next drawn frame writes it as
 * a PNG into FPaths::ScreenShotDir() (a relative name stays inside that folder:
 * slashes in it become underscores), adding ".png" unless the name ends in it and,
 * with bAddFilenameSuffix, a five-digit number before it that makes the name unused.
 * Requests made before a frame is drawn are all written from that frame.
 */
class ENGINE_API FScreenshotRequest
{
public:
	static void RequestScreenshot(const FString& InFilename, bool bInShowUI, bool bAddFilenameSuffix, bool bHDRScreenshot = false);
	static bool IsScreenshotRequested();
	/** The file of the oldest pending request, empty when none. */
	static FString GetFilename();
	static bool ShouldShowUI();
	/** Drops every pending request. */
	static void Reset();

	/** One pending request: the file's full path and whether the HUD is drawn into it. */
	struct FPending
	{
		FString Filename;
		bool bShowUI = true;
	};
	/** Takes every pending request, oldest first. */
	static TArray<FPending> TakePending();
};
