/*
 * Loads and saves whole files as strings, byte for byte apart from a leading byte-order mark. Both
 * directions return false on failure, and loading then leaves Result as it was.
 */
#include "Misc/FileHelper.h"

#include "HAL/FileManager.h"

#include <filesystem>

#include <fstream>
#include <sstream>

bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename)
{
	std::ifstream Stream(Filename ? Filename : "", std::ios::binary);
	if (!Stream)
	{
		return false;
	}
	std::stringstream Text;
	Text << Stream.rdbuf();
	// Checks the file's stream and not Text, because copying an empty file sets the fail bit on
	// Text. An empty file therefore loads as an empty string.
	if (Stream.bad())
	{
		return false;
	}
	std::string Bytes = Text.str();
	// A UTF-8 byte-order mark is not part of the text.
	if (Bytes.size() >= 3 && Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
	{
		Bytes.erase(0, 3);
	}
	Result = FString(MoveTemp(Bytes));
	return true;
}

bool FFileHelper::SaveStringToFile(const FString& String, const TCHAR* Filename, EEncodingOptions EncodingOptions, IFileManager* FileManager, uint32 WriteFlags)
{
	// As the engine's file writer does, the folders on the way are made first.
	IFileManager& Manager = FileManager ? *FileManager : IFileManager::Get();
	const std::filesystem::path Parent = std::filesystem::path(Filename ? Filename : "").parent_path();
	if (!Parent.empty())
	{
		// The result is not checked here, since a folder that could not be made shows up when the
		// file fails to open.
		Manager.MakeDirectory(Parent.c_str(), true);
	}
	const std::ios::openmode Mode = std::ios::binary | ((WriteFlags & FILEWRITE_Append) ? std::ios::app : std::ios::trunc);
	std::ofstream Stream(Filename ? Filename : "", Mode);
	if (!Stream)
	{
		return false;
	}
	Stream << String.ToStdString();
	// Flushing before the answer brings out write errors, such as a full disk, that buffering
	// would hide.
	return static_cast<bool>(Stream.flush());
}
