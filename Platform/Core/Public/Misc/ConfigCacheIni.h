#pragma once

// The configuration cache: ini files read at start-up into named branches
// ("Engine", "Game"), which GEngineIni and GGameIni name. A branch is its files
// layered in order: "Key=Value" replaces the key's values, "+Key=Value" adds a value
// not there yet, ".Key=Value" adds one always, "-Key=Value" removes one and "!Key"
// clears the key. Lines starting with ';' or '#' are comments; a value in double
// quotes loses them. Booleans read the engine's words (True/Yes/On or a non-zero
// number). Sections and keys match without case and keep their file order.

#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "HAL/Platform.h"

/** One ini branch: sections of keys, each with its values in order. */
class FConfigFile
{
public:
	/** Layers the text of one ini file over what is held. */
	void Combine(const FString& Text);
	/** The values of Key in Section, in order; null when the key is absent. */
	const TArray<FString>* Find(const FString& Section, const FString& Key) const;

private:
	TMap<FString, TMap<FString, TArray<FString>>> Sections;
};

class FConfigCacheIni
{
public:
	/** Layers the files that exist, in order, into the branch; false when none exists. */
	bool LoadBranch(const FString& Branch, const TArray<FString>& Files);
	/** The branch of that name, or null. */
	const FConfigFile* FindConfigFile(const FString& Branch) const;

	/** The first value of the key; false, and Value unchanged, when branch, section or key is missing. */
	bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename) const;
	bool GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename) const;
	bool GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename) const;
	bool GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename) const;
	/** Every value of the key; 0 and an empty array when it is missing. */
	int32 GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Out, const FString& Filename) const;

private:
	TMap<FString, FConfigFile> Branches;
};

/** The configuration; null until start-up has read it, and again after exit. */
extern FConfigCacheIni* GConfig;
/** Names of the engine's and the game's branches. */
extern FString GEngineIni;
extern FString GGameIni;
