#pragma once

// Whole-file text reading and writing, with the engine's names. Text is UTF-8
// both ways here; ForceUTF8WithoutBOM writes no byte-order mark, as every mode does.

#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

class IFileManager;

enum EFileWrite : uint32
{
	FILEWRITE_None = 0,
	FILEWRITE_Append = 1u << 3,
};

struct FFileHelper
{
	enum class EEncodingOptions
	{
		AutoDetect,
		ForceAnsi,
		ForceUnicode,
		ForceUTF8,
		ForceUTF8WithoutBOM,
	};

	/** The file's text; false, and Result unchanged, when it cannot be read. */
	static bool LoadFileToString(FString& Result, const TCHAR* Filename);
	/** Writes (or with FILEWRITE_Append, appends) String; false when the file cannot be written. */
	static bool SaveStringToFile(const FString& String, const TCHAR* Filename, EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = nullptr, uint32 WriteFlags = FILEWRITE_None);
};
