/*
 * Finds plugins by name among the folders under the project's Plugins directory. The first
 * FindPlugin scans the directory, reads a few fields from each descriptor with a small JSON reader
 * and caches the results. Later lookups search that list until RefreshPluginsList empties it.
 */
#include "Interfaces/IPluginManager.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// Descriptors are JSON; only the top-level string and number fields are read.

namespace
{
	/** The text of a JSON string starting after its opening quote at I; I ends on the closing quote. */
	std::string ReadString(const std::string& Json, size_t& I)
	{
		std::string Text;
		for (; I < Json.size() && Json[I] != '"'; ++I)
		{
			if (Json[I] == '\\' && I + 1 < Json.size())
			{
				++I;
				// An escaped character other than n or t stands for itself, which lets an escaped
				// quote pass without ending the string.
				Text += Json[I] == 'n' ? '\n' : Json[I] == 't' ? '\t' : Json[I];
				continue;
			}
			Text += Json[I];
		}
		return Text;
	}

	/** The value of a top-level field of a JSON object as text (a string's contents, a number's digits), or false. */
	bool ReadTopLevelField(const std::string& Json, const std::string& Key, std::string& Out)
	{
		int32 Depth = 0;
		for (size_t I = 0; I < Json.size(); ++I)
		{
			const char C = Json[I];
			if (C == '{' || C == '[')
			{
				++Depth;
			}
			else if (C == '}' || C == ']')
			{
				--Depth;
			}
			else if (C == '"')
			{
				++I;
				const std::string Text = ReadString(Json, I);
				size_t K = Json.find_first_not_of(" \t\r\n", I + 1);
				// A key is a string at depth 1 followed by a colon: looking for Version in {"A":
				// {"Version": 9}, "Version": 3} skips the nested 9 and yields 3.
				if (Depth != 1 || K == std::string::npos || Json[K] != ':' || Text != Key)
				{
					continue;
				}
				K = Json.find_first_not_of(" \t\r\n", K + 1);
				if (K == std::string::npos)
				{
					return false;
				}
				if (Json[K] == '"')
				{
					++K;
					Out = ReadString(Json, K);
					return true;
				}
				// Ends a bare value at a comma, closing brace or line break; trailing spaces may
				// remain, and atoi ignores them.
				const size_t End = Json.find_first_of(",}\r\n", K);
				Out = Json.substr(K, End == std::string::npos ? std::string::npos : End - K);
				return true;
			}
		}
		return false;
	}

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

	private:
		FString Name;
		FString BaseDir;
		FPluginDescriptor Descriptor;
	};

	class FPluginManager final : public IPluginManager
	{
	public:
		TSharedPtr<IPlugin> FindPlugin(const FString& Name) override
		{
			if (!bScanned)
			{
				Scan();
			}
			for (const TSharedPtr<IPlugin>& Plugin : Plugins)
			{
				if (Plugin->GetName().Equals(Name, ESearchCase::IgnoreCase))
				{
					return Plugin;
				}
			}
			return TSharedPtr<IPlugin>();
		}
		void RefreshPluginsList() override
		{
			// Plugins already handed out live on through their shared pointers; the next
			// FindPlugin scans again.
			Plugins.Reset();
			bScanned = false;
		}

	private:
		void Scan()
		{
			namespace fs = std::filesystem;
			// Set even when nothing is found, so a missing directory isn't searched again on each
			// lookup.
			bScanned = true;
			std::error_code Error;
			const fs::path Root = fs::path(FPaths::ProjectDir().ToStdString()) / "Plugins";
			TArray<std::string> Names;
			// With an error_code, a missing directory gives an empty list instead of an exception.
			for (fs::directory_iterator It(Root, Error), End; !Error && It != End; It.increment(Error))
			{
				Names.Add(It->path().filename().string());
			}
			// Directory order is the file system's; sorted, the list is the same everywhere.
			Names.Sort();
			for (const std::string& Name : Names)
			{
				FString Json;
				// A folder counts only if it holds a readable descriptor of its own name, as in
				// Foo/Foo.uplugin; others are skipped.
				if (!FFileHelper::LoadFileToString(Json, (Root / Name / (Name + ".uplugin")).c_str()))
				{
					continue;
				}
				const std::string Text = Json.ToStdString();
				FPluginDescriptor Descriptor;
				std::string Value;
				if (ReadTopLevelField(Text, "Version", Value))
				{
					Descriptor.Version = std::atoi(Value.c_str());
				}
				if (ReadTopLevelField(Text, "VersionName", Value))
				{
					Descriptor.VersionName = FString(Value);
				}
				if (ReadTopLevelField(Text, "FriendlyName", Value))
				{
					Descriptor.FriendlyName = FString(Value);
				}
				if (ReadTopLevelField(Text, "Description", Value))
				{
					Descriptor.Description = FString(Value);
				}
				Plugins.Add(MakeShared<FPlugin>(FString(Name), FString((Root / Name).string()), MoveTemp(Descriptor)));
			}
		}

		TArray<TSharedPtr<IPlugin>> Plugins;
		bool bScanned = false;
	};
}

IPluginManager& IPluginManager::Get()
{
	static FPluginManager Manager;
	return Manager;
}
