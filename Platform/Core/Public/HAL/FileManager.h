#pragma once

// The platform's file manager, with the engine's names: the few whole-file operations the
// game uses. Paths are plain file-system paths.

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

/** The process's one file manager (IFileManager::Get). Safe from any thread. */
class CORE_API IFileManager
{
public:
	static IFileManager& Get();
	virtual ~IFileManager() = default;

	/**
	 * Deletes a file. False when it exists but cannot be deleted, when it is read-only and
	 * EvenReadOnly is false, or when it is missing and RequireExists is true. Quiet drops the
	 * warning of a failure.
	 */
	virtual bool Delete(const TCHAR* Filename, bool RequireExists = false, bool EvenReadOnly = false, bool Quiet = false);
	virtual bool FileExists(const TCHAR* Filename);
	/** Size in bytes, or -1 when the file is missing. */
	virtual int64 FileSize(const TCHAR* Filename);
	/** Makes the folder (with its parents when Tree); true when it exists afterwards. */
	virtual bool MakeDirectory(const TCHAR* Path, bool Tree = false);
};
