/*
 * Checks which descriptor texts are accepted and what is read from them, then runs discovery on a
 * project folder made in the temporary directory.
 */
#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

// Plug-in discovery under the project folder and the descriptor fields the game reads.

TEST(PluginDescriptor, ReadsTheTopLevelFieldsAndSkipsNestedOnes)
{
	FPluginDescriptor Descriptor;
	FText Reason;
	ASSERT_TRUE(Descriptor.Read(TEXT("{ \"FileVersion\": 3, \"VersionName\": \"1.2.3\", \"Modules\": [ { \"Name\": \"X\", \"VersionName\": \"no\" } ],"
									 " \"CanContainContent\": true, \"FriendlyName\": \"Q \\\"Z\\\"\" }"),
		Reason));
	EXPECT_EQ(Descriptor.FileVersion, 3);
	// The nested VersionName "no" must not replace the top-level one.
	EXPECT_EQ(Descriptor.VersionName, FString(TEXT("1.2.3")));
	EXPECT_EQ(Descriptor.FriendlyName, FString(TEXT("Q \"Z\"")));
	EXPECT_TRUE(Descriptor.bCanContainContent);
	// In turn: no opening brace, an array instead of an object, an empty value, a missing closing
	// brace, and a nested array that leaves the outer object unclosed.
	for (const TCHAR* Bad : {TEXT(""), TEXT("[]"), TEXT("{ \"A\": }"), TEXT("{ \"A\": 1 "), TEXT("{ \"A\": [1, 2 }")})
	{
		EXPECT_FALSE(Descriptor.Read(Bad, Reason)) << Bad;
	}
}

TEST(PluginManager, FindsEveryDescribedPluginUnderTheProject)
{
	namespace fs = std::filesystem;
	const fs::path Project = fs::temp_directory_path() / "ZMPluginManagerTests";
	// Clears what an earlier run may have left, which would change the plug-in count.
	fs::remove_all(Project);
	fs::create_directories(Project / "Plugins/Zemlo/Content");
	// A folder without a .uplugin file, which discovery has to pass over.
	fs::create_directories(Project / "Plugins/NoDescriptor");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("{ \"VersionName\": \"1.0.0\", \"CanContainContent\": true }"), (Project / "Plugins/Zemlo/Zemlo.uplugin").c_str()));
	const FString Previous = FPaths::ProjectDir();
	FPaths::SetProjectDir(FString(Project.string()));
	IPluginManager::Get().RefreshPluginsList();
	// The project folder matters only during the refresh, so it is restored before an assertion
	// can leave the test early.
	FPaths::SetProjectDir(Previous);

	ASSERT_EQ(IPluginManager::Get().GetDiscoveredPlugins().Num(), 1);
	// Lower case on purpose: the lookup ignores case, while the mounted path keeps the folder's
	// spelling.
	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("zemlo"));
	ASSERT_TRUE(Plugin.IsValid());
	EXPECT_EQ(Plugin->GetDescriptor().VersionName, FString(TEXT("1.0.0")));
	EXPECT_EQ(Plugin->GetMountedAssetPath(), FString(TEXT("/Zemlo/")));
	EXPECT_TRUE(Plugin->GetContentDir().EndsWith(TEXT("Plugins/Zemlo/Content")));
	EXPECT_FALSE(IPluginManager::Get().FindPlugin(TEXT("NoDescriptor")).IsValid());
}
