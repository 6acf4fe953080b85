/*
 * Checks appending, loading and deleting files, and the facts the platform layer reports about the
 * machine. Each file test works in a temporary folder of its own, cleared before use and removed
 * at the end.
 */
#include "CoreMinimal.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "Misc/FileHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{
	// The process id and the name keep parallel runs and tests apart. Leftovers are deleted but
	// the folder is not created, so the first write has to make it.
	std::filesystem::path FreshFolder(const char* Name)
	{
		const std::filesystem::path Folder = std::filesystem::temp_directory_path() / (std::string("zm-files-") + std::to_string(::getpid()) + "-" + Name);
		std::filesystem::remove_all(Folder);
		return Folder;
	}
}

TEST(CoreFiles, AppendingMakesTheFoldersAndWritesNoByteOrderMark)
{
	const std::filesystem::path Folder = FreshFolder("append");
	const FString Log((Folder / "Saved/Logs/Run.log").string());
	for (const TCHAR* Line : {TEXT("first\n"), TEXT("zweite \xC3\xBC\n")})
	{
		ASSERT_TRUE(FFileHelper::SaveStringToFile(Line, *Log, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, &IFileManager::Get(), FILEWRITE_Append));
	}
	FString Text;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *Log));
	EXPECT_EQ(Text, TEXT("first\nzweite \xC3\xBC\n"));
	// The first line has 6 bytes and the second 7 + 2 + 1 = 10, as the umlaut takes two. A UTF-8
	// byte order mark would add three more.
	EXPECT_EQ(IFileManager::Get().FileSize(*Log), 16);
	std::filesystem::remove_all(Folder);
}

TEST(CoreFiles, DeleteHonoursRequireExistsAndReadOnly)
{
	const std::filesystem::path Folder = FreshFolder("delete");
	IFileManager& Files = IFileManager::Get();
	const FString Missing((Folder / "missing.txt").string());
	EXPECT_TRUE(Files.Delete(*Missing, false, false, true));
	// The second argument decides whether a missing file is a failure.
	EXPECT_FALSE(Files.Delete(*Missing, true, false, true));

	const FString Locked((Folder / "locked.txt").string());
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("x"), *Locked));
	// Replaces the permissions as a whole, so the write bits go.
	std::filesystem::permissions(Locked.ToStdString(), std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
	EXPECT_FALSE(Files.Delete(*Locked, false, false, true)) << "read-only files stay unless asked";
	EXPECT_TRUE(Files.FileExists(*Locked));
	EXPECT_TRUE(Files.Delete(*Locked, true, true, true));
	EXPECT_FALSE(Files.FileExists(*Locked));
	EXPECT_EQ(Files.FileSize(*Locked), -1);
	std::filesystem::remove_all(Folder);
}

TEST(CorePlatform, MachineDescribesItself)
{
	const int32 Cores = FPlatformMisc::NumberOfCores();
	EXPECT_GE(Cores, 1);
	EXPECT_LE(Cores, FPlatformMisc::NumberOfCoresIncludingHyperthreads());
	const FString Device = FPlatformMisc::GetDeviceMakeAndModel();
	int32 Bar = INDEX_NONE;
	// Text is needed on both sides of the bar, so it may be neither the first nor the last
	// character.
	ASSERT_TRUE(Device.FindChar('|', Bar)) << *Device;
	EXPECT_GT(Bar, 0);
	EXPECT_LT(Bar, Device.Len() - 1);
	EXPECT_FALSE(FPlatformMisc::GetOSVersion().IsEmpty());
	EXPECT_EQ(FPlatformMisc::GetOSVersion(), FPlatformMisc::GetOSVersion());
}
