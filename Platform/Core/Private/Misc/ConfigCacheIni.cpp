/*
 * Reads ini files in layers and answers typed lookups by branch, section and key. LoadBranch feeds
 * each file's text to Combine, which edits the values already gathered, so later files override
 * earlier ones. Every key holds a list of values, and the scalar getters take the first. They
 * build on GetString and leave the output untouched when it finds nothing, so callers can put a
 * default there beforehand.
 */
#include "Misc/ConfigCacheIni.h"

#include "Misc/CString.h"
#include "Misc/FileHelper.h"

FConfigCacheIni* GConfig = nullptr;
FString GEngineIni = TEXT("Engine");
FString GGameIni = TEXT("Game");

// Applies one file's text on top of the current sections. A prefix picks the operation: none
// replaces, '+' adds if absent, '.' adds regardless, '-' removes equal values and '!' clears.
// Starting from Key=A, the lines +Key=B, +Key=B and .Key=B give A,B then A,B then A,B,B, and
// -Key=B leaves A.
void FConfigFile::Combine(const FString& Text)
{
	TArray<FString> Lines;
	Text.ParseIntoArrayLines(Lines, true);
	TMap<FString, TArray<FString>>* Section = nullptr;
	for (const FString& RawLine : Lines)
	{
		const FString Line = RawLine.TrimStartAndEnd();
		if (Line.IsEmpty() || Line[0] == ';' || Line[0] == '#')
		{
			continue;
		}
		if (Line[0] == '[')
		{
			const int32 Close = Line.Find(TEXT("]"));
			// For "[Core]" Close is 5, so four characters are taken from position 1. Without a
			// closing bracket the rest of the line is the name.
			const FString Name = Line.Mid(1, (Close == INDEX_NONE ? Line.Len() : Close) - 1).TrimStartAndEnd();
			if (!Sections.Contains(Name))
			{
				Sections.Add(Name, {});
			}
			// Looked up after the add, since adding to the map can move its entries. A section
			// that appears again continues with the values it already has.
			Section = Sections.Find(Name);
			continue;
		}
		// Lines before the first section header belong nowhere and are dropped.
		if (!Section)
		{
			continue;
		}
		TCHAR Operation = Line[0];
		const bool bHasOperation = Operation == '+' || Operation == '.' || Operation == '-' || Operation == '!';
		const FString Body = bHasOperation ? Line.Mid(1) : Line;
		if (!bHasOperation)
		{
			Operation = '=';
		}
		int32 Equals = INDEX_NONE;
		// A line without an equals sign is all key with an empty value, which is the form "!Key"
		// uses.
		const bool bHasValue = Body.FindChar('=', Equals);
		const FString Key = (bHasValue ? Body.Left(Equals) : Body).TrimStartAndEnd();
		FString Value = bHasValue ? Body.Mid(Equals + 1).TrimStartAndEnd() : FString();
		// The length test keeps a lone quote from being taken as both the opening and the closing
		// one.
		if (Value.Len() >= 2 && Value[0] == '"' && Value[Value.Len() - 1] == '"')
		{
			Value = Value.Mid(1, Value.Len() - 2);
		}
		if (Key.IsEmpty())
		{
			continue;
		}
		if (!Section->Contains(Key))
		{
			// Removing from a key that does not exist must not create it.
			if (Operation == '-' || Operation == '!')
			{
				continue;
			}
			Section->Add(Key, {});
		}
		TArray<FString>& Values = (*Section)[Key];
		switch (Operation)
		{
		case '=':
			// Drops whatever earlier layers or lines gave, so of several plain "Key=" lines the
			// last one stands.
			Values.Reset();
			Values.Add(Value);
			break;
		case '+':
			if (!Values.ContainsByPredicate([&Value](const FString& Existing)
					{ return Existing.Equals(Value); }))
			{
				Values.Add(Value);
			}
			break;
		case '.':
			Values.Add(Value);
			break;
		case '-':
			Values.RemoveAll([&Value](const FString& Existing)
				{ return Existing.Equals(Value); });
			break;
		default:
			// Only '!' gets here. The key stays with an empty list, which GetString reports as not
			// found.
			Values.Reset();
			break;
		}
	}
}

const TArray<FString>* FConfigFile::Find(const FString& Section, const FString& Key) const
{
	const TMap<FString, TArray<FString>>* Keys = Sections.Find(Section);
	return Keys ? Keys->Find(Key) : nullptr;
}

// Adds the files to a copy of what the branch already holds, then stores the copy back. Files that
// cannot be read are skipped. The result is false when none was read, yet the branch is recorded
// even then.
bool FConfigCacheIni::LoadBranch(const FString& Branch, const TArray<FString>& Files)
{
	FConfigFile Layered;
	if (const FConfigFile* Existing = Branches.Find(Branch))
	{
		Layered = *Existing;
	}
	bool bAny = false;
	for (const FString& File : Files)
	{
		FString Text;
		if (FFileHelper::LoadFileToString(Text, *File))
		{
			Layered.Combine(Text);
			bAny = true;
		}
	}
	Branches.Add(Branch, MoveTemp(Layered));
	return bAny;
}

const FConfigFile* FConfigCacheIni::FindConfigFile(const FString& Branch) const
{
	return Branches.Find(Branch);
}

bool FConfigCacheIni::GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename) const
{
	const FConfigFile* File = FindConfigFile(Filename);
	const TArray<FString>* Values = File ? File->Find(Section, Key) : nullptr;
	if (!Values || Values->IsEmpty())
	{
		return false;
	}
	Value = (*Values)[0];
	return true;
}

bool FConfigCacheIni::GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename) const
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FCString::ToBool(*Text);
	return true;
}

bool FConfigCacheIni::GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename) const
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FCString::Atoi(*Text);
	return true;
}

bool FConfigCacheIni::GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename) const
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FCString::Atod(*Text);
	return true;
}

int32 FConfigCacheIni::GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Out, const FString& Filename) const
{
	// Cleared first, so a missing key yields an empty array and 0 instead of the caller's old
	// contents.
	Out.Reset();
	const FConfigFile* File = FindConfigFile(Filename);
	if (const TArray<FString>* Values = File ? File->Find(Section, Key) : nullptr)
	{
		Out = *Values;
	}
	return Out.Num();
}
