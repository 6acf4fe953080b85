/*
 * Wraps std::filesystem behind one shared manager. Null names are treated as empty paths, and the
 * queries report failure through their return value.
 */
#include "HAL/FileManager.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

IFileManager& IFileManager::Get()
{
	static IFileManager Instance;
	return Instance;
}

bool IFileManager::Delete(const TCHAR* Filename, bool RequireExists, bool EvenReadOnly, bool Quiet)
{
	namespace fs = std::filesystem;
	const fs::path Path(Filename ? Filename : "");
	std::error_code Error;
	const fs::file_status Status = fs::status(Path, Error);
	if (!fs::exists(Status))
	{
		// A missing file counts as deleted unless the caller insisted that it exist.
		return !RequireExists;
	}
	const bool bReadOnly = (Status.permissions() & fs::perms::owner_write) == fs::perms::none;
	// The read-only test comes first, so that remove is not tried on a protected file. On Linux
	// the file's own write bit would not stop the removal.
	if ((bReadOnly && !EvenReadOnly) || !fs::remove(Path, Error))
	{
		if (!Quiet)
		{
			std::fprintf(stderr, "LogFileManager: Warning: Error deleting file: %s\n", Filename ? Filename : "");
		}
		return false;
	}
	return true;
}

bool IFileManager::FileExists(const TCHAR* Filename)
{
	std::error_code Error;
	return std::filesystem::is_regular_file(Filename ? Filename : "", Error);
}

int64 IFileManager::FileSize(const TCHAR* Filename)
{
	std::error_code Error;
	const auto Size = std::filesystem::file_size(Filename ? Filename : "", Error);
	// A folder or a missing file gives -1, which keeps it apart from an empty file's 0.
	return Error ? -1 : int64(Size);
}

bool IFileManager::MakeDirectory(const TCHAR* Path, bool Tree)
{
	namespace fs = std::filesystem;
	std::error_code Error;
	const fs::path Folder(Path ? Path : "");
	if (Tree)
	{
		fs::create_directories(Folder, Error);
	}
	else
	{
		fs::create_directory(Folder, Error);
	}
	// Asks the disk instead of using the create calls' results, because those return false when
	// the folder was already there.
	return fs::is_directory(Folder, Error);
}
