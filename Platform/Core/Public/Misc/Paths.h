#pragma once

// The project's folders, as the engine names them. The project folder is the
// process's working folder at first use unless start-up (or a test) sets it;
// every folder ends with a slash.

#include "Containers/UnrealString.h"

/** Project folders and path helpers. */
class FPaths
{
public:
	/** The project folder, absolute, with a trailing slash. */
	static FString ProjectDir();
	/** Replaces the project folder (start-up and tests); relative paths are taken from the working folder. */
	static void SetProjectDir(const FString& Dir);
	/** ProjectDir()/Saved/ */
	static FString ProjectSavedDir();
	/** ProjectSavedDir()/Logs/ */
	static FString ProjectLogDir();
	/** ProjectSavedDir()/Screenshots/Linux/ */
	static FString ScreenShotDir();

	/** Joins path parts with single slashes. */
	static FString Combine(const FString& A, const FString& B);
	/** The extension after the last dot of the file name, without the dot (with it when bIncludeDot). */
	static FString GetExtension(const FString& InPath, bool bIncludeDot = false);
	static bool IsRelative(const FString& InPath) { return InPath.IsEmpty() || InPath[0] != '/'; }
};
