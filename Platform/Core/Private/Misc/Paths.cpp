/*
 * Works out the project's folders and does small operations on path strings. The saved, log and
 * screenshot folders are all derived from ProjectDir, so SetProjectDir moves them together. Folder
 * results end in a slash, which lets callers append a name directly.
 */
#include "Misc/Paths.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace
{
	std::mutex GProjectDirLock;
	FString GProjectDir;

	FString WithSlash(FString Dir)
	{
		if (Dir.IsEmpty() || Dir[Dir.Len() - 1] != '/')
		{
			Dir += TEXT("/");
		}
		return Dir;
	}

	FString Absolute(const FString& Dir)
	{
		std::error_code Error;
		const std::filesystem::path Path = std::filesystem::absolute(std::filesystem::path(Dir.ToStdString()), Error);
		// Normalising is done on the text alone. In "/work" the folder "." becomes "/work/." and
		// then "/work/". If no absolute path can be formed, the given one is used.
		return WithSlash(FString(Error ? Dir.ToStdString() : Path.lexically_normal().string()));
	}
}

FString FPaths::ProjectDir()
{
	std::lock_guard<std::mutex> Guard(GProjectDirLock);
	// Fixed on first use, so a later change of working directory has no effect. The lock covers
	// this write, and callers get a copy.
	if (GProjectDir.IsEmpty())
	{
		GProjectDir = Absolute(FString(TEXT(".")));
	}
	return GProjectDir;
}

void FPaths::SetProjectDir(const FString& Dir)
{
	std::lock_guard<std::mutex> Guard(GProjectDirLock);
	GProjectDir = Absolute(Dir.IsEmpty() ? FString(TEXT(".")) : Dir);
}

FString FPaths::ProjectSavedDir() { return ProjectDir() + TEXT("Saved/"); }

FString FPaths::ProjectLogDir() { return ProjectSavedDir() + TEXT("Logs/"); }

FString FPaths::ScreenShotDir() { return ProjectSavedDir() + TEXT("Screenshots/Linux/"); }

FString FPaths::Combine(const FString& A, const FString& B)
{
	if (A.IsEmpty())
	{
		return B;
	}
	if (B.IsEmpty())
	{
		return A;
	}
	FString Left = A;
	// Slashes are trimmed on both sides of the join, so "a//" and "/b" give "a/b".
	while (Left.Len() > 1 && Left[Left.Len() - 1] == '/')
	{
		Left.LeftChopInline(1);
	}
	int32 Skip = 0;
	while (Skip < B.Len() && B[Skip] == '/')
	{
		++Skip;
	}
	return Left + TEXT("/") + B.RightChop(Skip);
}

FString FPaths::GetExtension(const FString& InPath, bool bIncludeDot)
{
	int32 Slash = INDEX_NONE;
	InPath.FindLastChar('/', Slash);
	int32 Dot = INDEX_NONE;
	// The dot must lie in the last path component and not be its first character. "dir.v2/file"
	// and ".profile" have no extension, while "a/b.txt" has Slash 1 and Dot 3 and gives "txt".
	// Without a slash, Slash is -1 and the same test holds.
	if (!InPath.FindLastChar('.', Dot) || Dot < Slash + 1 || Dot == Slash + 1)
	{
		return FString();
	}
	return InPath.RightChop(bIncludeDot ? Dot : Dot + 1);
}
