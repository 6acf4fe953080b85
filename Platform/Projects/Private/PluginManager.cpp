/*
 * Finds the project's plug-ins on disk and reads their descriptors. RefreshPluginsList walks the
 * folders under Plugins, loads the .uplugin file named after each folder and hands its text to
 * FPluginDescriptor::Read, which uses a small JSON reader to collect the top-level fields as
 * strings and then converts them. Folders that pass become shared plug-in objects in the manager's
 * list, which the lookups serve from. The list is empty until the first refresh.
 */
#include "Interfaces/IPluginManager.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <filesystem>

namespace
{
	/** Reads the top level of one JSON object: strings, numbers and booleans are kept, arrays and objects skipped. */
	class FTopLevelJson
	{
	public:
		explicit FTopLevelJson(const FString& InText) : Text(InText.ToStdString()) {}

		// Stops at the first syntax error, and OutFields may then already hold the fields read
		// before it. The cursor is not rewound, so one reader serves one call.
		bool Read(TMap<FString, FString>& OutFields)
		{
			SkipSpace();
			if (!Take('{'))
			{
				return false;
			}
			SkipSpace();
			if (Take('}'))
			{
				return true;
			}
			while (true)
			{
				FString Key;
				FString Value;
				SkipSpace();
				if (!ReadString(Key))
				{
					return false;
				}
				SkipSpace();
				if (!Take(':'))
				{
					return false;
				}
				SkipSpace();
				bool bScalar = false;
				if (!ReadValue(Value, bScalar))
				{
					return false;
				}
				if (bScalar)
				{
					// Values are stored as text whatever their JSON type; a repeated key keeps its
					// last value.
					OutFields.Add(Key, Value);
				}
				SkipSpace();
				if (Take('}'))
				{
					SkipSpace();
					// Only white space may follow the closing brace of an object with fields.
					return Pos == Text.size();
				}
				if (!Take(','))
				{
					return false;
				}
			}
		}

	private:
		void SkipSpace()
		{
			while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t' || Text[Pos] == '\n' || Text[Pos] == '\r'))
			{
				++Pos;
			}
		}
		bool Take(char Char)
		{
			if (Pos < Text.size() && Text[Pos] == Char)
			{
				++Pos;
				return true;
			}
			return false;
		}
		bool ReadString(FString& Out)
		{
			if (!Take('"'))
			{
				return false;
			}
			std::string Value;
			while (Pos < Text.size() && Text[Pos] != '"')
			{
				char Char = Text[Pos++];
				if (Char == '\\' && Pos < Text.size())
				{
					// Taking the escaped character together with its backslash keeps an escaped
					// quote from ending the string: Q \"Z\" is read as Q "Z".
					const char Escaped = Text[Pos++];
					Char = Escaped == 'n' ? '\n' : Escaped == 't' ? '\t'
																  : Escaped;
				}
				Value.push_back(Char);
			}
			Out = FString(Value);
			// Fails when the text ran out before the closing quote.
			return Take('"');
		}
		// Decides by the first character: a quote starts a string, a brace or bracket a nested
		// value to skip, anything else a bare word such as 3 or true.
		bool ReadValue(FString& Out, bool& bOutScalar)
		{
			if (Pos >= Text.size())
			{
				return false;
			}
			const char First = Text[Pos];
			if (First == '"')
			{
				bOutScalar = true;
				return ReadString(Out);
			}
			if (First == '{' || First == '[')
			{
				bOutScalar = false;
				return SkipNested();
			}
			const size_t Start = Pos;
			while (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '}' && Text[Pos] != ']' && Text[Pos] != ' ' && Text[Pos] != '\n' && Text[Pos] != '\r' && Text[Pos] != '\t')
			{
				++Pos;
			}
			Out = FString(Text.substr(Start, Pos - Start));
			bOutScalar = true;
			// An empty word means the value is absent, as in { "A": }, and fails the read.
			return !Out.IsEmpty();
		}
		// Counts open braces and brackets until the count is back at zero. For [{"a": "]"}] it
		// goes 1, 2, 1, 0.
		bool SkipNested()
		{
			int32 Depth = 0;
			while (Pos < Text.size())
			{
				const char Char = Text[Pos];
				if (Char == '"')
				{
					// Strings are read whole, so that brackets inside quotes are not counted.
					FString Ignored;
					if (!ReadString(Ignored))
					{
						return false;
					}
					continue;
				}
				++Pos;
				if (Char == '{' || Char == '[')
				{
					++Depth;
				}
				else if ((Char == '}' || Char == ']') && --Depth == 0)
				{
					return true;
				}
			}
			return false;
		}

		std::string Text;
		size_t Pos = 0;
	};

	class FPlugin final : public IPlugin
	{
	public:
		FPlugin(FString InName, FString InBaseDir, FPluginDescriptor InDescriptor)
			: Name(MoveTemp(InName)), BaseDir(MoveTemp(InBaseDir)), Descriptor(MoveTemp(InDescriptor))
		{
		}
		const FString& GetName() const override { return Name; }
		const FPluginDescriptor& GetDescriptor() const override { return Descriptor; }
		FString GetBaseDir() const override { return BaseDir; }
		FString GetContentDir() const override { return FPaths::Combine(BaseDir, TEXT("Content")); }
		bool CanContainContent() const override { return Descriptor.bCanContainContent; }
		// Built from the folder name, not from the FriendlyName in the descriptor.
		FString GetMountedAssetPath() const override { return FString(TEXT("/")) + Name + TEXT("/"); }

	private:
		FString Name;
		FString BaseDir;
		FPluginDescriptor Descriptor;
	};

	class FPluginManager final : public IPluginManager
	{
	public:
		void RefreshPluginsList() override
		{
			// Plug-ins that callers still hold stay alive through their shared references, but are
			// no longer in the list.
			Plugins.Reset();
			std::error_code Error;
			const std::filesystem::path Root = std::filesystem::path(FPaths::ProjectDir().ToStdString()) / "Plugins";
			std::vector<std::filesystem::path> Folders;
			// The error-code overloads do not throw: a missing Plugins folder sets Error at once,
			// and the loop ends with no folders.
			for (std::filesystem::directory_iterator It(Root, Error), End; !Error && It != End; It.increment(Error))
			{
				Folders.push_back(It->path());
			}
			// Name order, whatever order the file system lists them in.
			std::sort(Folders.begin(), Folders.end());
			for (const std::filesystem::path& Folder : Folders)
			{
				const std::string Name = Folder.filename().string();
				FString Text;
				FPluginDescriptor Descriptor;
				FText Reason;
				// A folder whose descriptor is missing or unreadable is left out and the scan goes
				// on; Reason is not reported.
				if (FFileHelper::LoadFileToString(Text, (Folder / (Name + ".uplugin")).c_str()) && Descriptor.Read(Text, Reason))
				{
					Plugins.Add(MakeShared<FPlugin>(FString(Name), FString(Folder.string()), MoveTemp(Descriptor)));
				}
			}
		}
		TSharedPtr<IPlugin> FindPlugin(const FString& Name) override
		{
			for (const TSharedRef<IPlugin>& Plugin : Plugins)
			{
				if (Plugin->GetName().Equals(Name, ESearchCase::IgnoreCase))
				{
					return Plugin;
				}
			}
			return nullptr;
		}
		// Returns a copy of the list, so a later refresh does not disturb a caller's loop.
		TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() override { return Plugins; }

	private:
		TArray<TSharedRef<IPlugin>> Plugins;
	};
}

bool FPluginDescriptor::Read(const FString& Text, FText& OutFailReason)
{
	TMap<FString, FString> Fields;
	// Parsing goes into a local map first, so a failed read leaves the descriptor's earlier values
	// untouched.
	if (!FTopLevelJson(Text).Read(Fields))
	{
		OutFailReason = FText::FromString(TEXT("The plug-in descriptor is not a JSON object."));
		return false;
	}
	const auto Get = [&Fields](const TCHAR* Key)
	{ const FString* Value = Fields.Find(FString(Key)); return Value ? *Value : FString(); };
	*this = FPluginDescriptor();
	// An absent field arrives as an empty string, which converts to 0.
	FileVersion = FCString::Atoi(*Get(TEXT("FileVersion")));
	Version = FCString::Atoi(*Get(TEXT("Version")));
	VersionName = Get(TEXT("VersionName"));
	FriendlyName = Get(TEXT("FriendlyName"));
	Description = Get(TEXT("Description"));
	Category = Get(TEXT("Category"));
	// The JSON literal true was kept as the text "true", so that is what is compared.
	bCanContainContent = Get(TEXT("CanContainContent")).Equals(TEXT("true"));
	return true;
}

IPluginManager& IPluginManager::Get()
{
	// Created on the first call and shared by all callers from then on.
	static FPluginManager Manager;
	return Manager;
}
