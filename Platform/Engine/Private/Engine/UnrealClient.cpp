/*
 * Provides the viewport that drives a client's drawing, and a queue of screenshot requests. A
 * request only works out a file name and queues it; the viewport client later takes the whole
 * queue and writes the images. The queue is shared by the whole process and is read and changed
 * under one lock.
 */
#include "UnrealClient.h"

#include "CanvasTypes.h"
#include "Misc/Paths.h"

#include <filesystem>
#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogScreenshot, Log, All);

namespace
{
	// At the largest size, 8192 x 8192 pixels, one frame takes 1.5 GiB.
	constexpr int32 MaxViewportSide = 8192; // a screenshot frame takes 24 bytes a pixel

	std::mutex GScreenshotLock;
	TArray<FScreenshotRequest::FPending> GPendingShots;

	bool FileExists(const FString& Path)
	{
		// With an error code the check does not throw; a path that cannot be examined counts as
		// not existing.
		std::error_code Error;
		return std::filesystem::exists(std::filesystem::path(Path.ToStdString()), Error);
	}
}

FViewport::FViewport(FViewportClient* InClient, const FIntPoint& InSize, EWindowMode::Type InWindowMode) : Client(InClient), WindowMode(InWindowMode)
{
	// Negative sizes become 0 before the cast; otherwise -1 would turn into 4294967295 and be
	// capped to 8192.
	ResizeFrame(static_cast<uint32>(FMath::Max(InSize.X, 0)), static_cast<uint32>(FMath::Max(InSize.Y, 0)), InWindowMode);
}

void FViewport::ResizeFrame(uint32 NewSizeX, uint32 NewSizeY, EWindowMode::Type NewWindowMode)
{
	Size = FIntPoint(static_cast<int32>(FMath::Min<uint32>(NewSizeX, MaxViewportSide)), static_cast<int32>(FMath::Min<uint32>(NewSizeY, MaxViewportSide)));
	WindowMode = NewWindowMode;
}

void FViewport::Draw(bool bShouldPresent)
{
	if (!Client)
	{
		return;
	}
	const FCommonViewportClient* Common = dynamic_cast<const FCommonViewportClient*>(Client);
	// The canvas lives for this one call, so a client must not keep a pointer to it. Clients that
	// carry no DPI scale are drawn at 1.0.
	FCanvas Canvas(Size, Common ? Common->GetDPIScale() : 1.0f);
	Client->Draw(this, &Canvas);
}

void FScreenshotRequest::RequestScreenshot(const FString& InFilename, bool bInShowUI, bool bAddFilenameSuffix, bool bHDRScreenshot)
{
	FString Name = InFilename.IsEmpty() ? FString(TEXT("ScreenShot")) : InFilename;
	FString Path;
	if (FPaths::IsRelative(Name))
	{
		// Separators in a relative name become underscores, so the file lands directly in the
		// screenshot folder: "run/a" is saved as "run_a.png".
		Name.ReplaceInline(TEXT("/"), TEXT("_"));
		Name.ReplaceInline(TEXT("\\"), TEXT("_"));
		Path = FPaths::ScreenShotDir() + Name;
	}
	else
	{
		Path = Name;
	}
	// Screenshots are always PNG files; a name with a dot in it keeps the dot.
	if (!Path.EndsWith(TEXT(".png"), ESearchCase::IgnoreCase))
	{
		Path += TEXT(".png");
	}
	if (bAddFilenameSuffix)
	{
		// The path is sure to end in a four-character extension here, so the number goes in front
		// of it: "shot.png" becomes "shot00000.png".
		const FString Stem = Path.LeftChop(4);
		const FString Ext = Path.Right(4);
		// Held from the search to the Add, so two threads cannot settle on the same free name.
		std::lock_guard<std::mutex> Guard(GScreenshotLock);
		for (int32 Index = 0; Index < 100000; ++Index)
		{
			const FString Candidate = Stem + FString::Printf(TEXT("%05d"), Index) + Ext;
			// Queued names have no file on disk yet and must be checked too. With shot00000.png on
			// disk and shot00001.png queued, the next is shot00002.png.
			const bool bQueued = GPendingShots.ContainsByPredicate([&Candidate](const FPending& P)
				{ return P.Filename.Equals(Candidate); });
			if (!bQueued && !FileExists(Candidate))
			{
				Path = Candidate;
				break;
			}
		}
		GPendingShots.Add(FPending{Path, bInShowUI});
		return;
	}
	std::lock_guard<std::mutex> Guard(GScreenshotLock);
	GPendingShots.Add(FPending{Path, bInShowUI});
}

bool FScreenshotRequest::IsScreenshotRequested()
{
	std::lock_guard<std::mutex> Guard(GScreenshotLock);
	return !GPendingShots.IsEmpty();
}

FString FScreenshotRequest::GetFilename()
{
	std::lock_guard<std::mutex> Guard(GScreenshotLock);
	// Describes the oldest request, or gives an empty name when nothing is queued.
	return GPendingShots.IsEmpty() ? FString() : GPendingShots[0].Filename;
}

bool FScreenshotRequest::ShouldShowUI()
{
	std::lock_guard<std::mutex> Guard(GScreenshotLock);
	// With nothing queued the answer is true.
	return GPendingShots.IsEmpty() || GPendingShots[0].bShowUI;
}

void FScreenshotRequest::Reset()
{
	std::lock_guard<std::mutex> Guard(GScreenshotLock);
	GPendingShots.Reset();
}

TArray<FScreenshotRequest::FPending> FScreenshotRequest::TakePending()
{
	std::lock_guard<std::mutex> Guard(GScreenshotLock);
	// Moves the whole queue out under the lock, so each request is handed over once and the slow
	// image writing happens without the lock. The Reset makes sure the queue is empty after the
	// move.
	TArray<FPending> Taken = MoveTemp(GPendingShots);
	GPendingShots.Reset();
	return Taken;
}
