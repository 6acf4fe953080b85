/*
 * Pins down how switches and values are read from a command line and how layered ini text is
 * combined. The parsing tests work on literal strings, while the command-line test builds a line,
 * installs it and reads a value back. The config tests combine sections in memory, then load a
 * temporary file through the cache to check boolean words. Several cases check that a failed
 * lookup leaves the caller's variable untouched.
 */
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"

#include <filesystem>

#include <gtest/gtest.h>

// The engine's rules for switches, values and ini layering that the game relies on.

TEST(CoreParse, SwitchesMatchWholeDashedWordsWithoutCase)
{
	struct FCase
	{
		const TCHAR* Line;
		bool bExpected;
	};
	// A switch needs a leading dash or slash at the start of a word and must match the whole word.
	// Longer words, a dash inside a word and text inside quotes are therefore rejected.
	const FCase Cases[] = {
		{TEXT("-ZMDeviceDemo"), true},
		{TEXT("-zmdevicedemo"), true},
		{TEXT("/ZMDeviceDemo"), true},
		{TEXT("-windowed -ZMDeviceDemo -ZMDemoCycle"), true},
		{TEXT("ZMDeviceDemo"), false},
		{TEXT("-ZMDeviceDemoX"), false},
		{TEXT("-XZMDeviceDemo"), false},
		{TEXT("a-ZMDeviceDemo"), false},
		{TEXT("-Foo=\"-ZMDeviceDemo\""), false},
		{TEXT(""), false},
	};
	for (const FCase& Case : Cases)
	{
		// Streaming the line makes a failure name the row that caused it.
		EXPECT_EQ(FParse::Param(Case.Line, TEXT("ZMDeviceDemo")), Case.bExpected) << Case.Line;
	}
}

TEST(CoreParse, ValuesStopAtSpacesAndSeparatorsOrSpanQuotes)
{
	FString Value;
	// The key is passed with its equals sign. Slashes, dots and plus signs belong to the value;
	// the space before -x ends it.
	EXPECT_TRUE(FParse::Value(TEXT("-ZMDemoTry=0.05/8/500/40+0.1/4 -x"), TEXT("ZMDemoTry="), Value));
	EXPECT_EQ(Value, FString(TEXT("0.05/8/500/40+0.1/4")));
	// The key matches without case, and by default a comma ends the value.
	EXPECT_TRUE(FParse::Value(TEXT("-Name=a,b"), TEXT("name="), Value));
	EXPECT_EQ(Value, FString(TEXT("a")));
	// The final false turns off stopping at separators, so the comma is kept.
	EXPECT_TRUE(FParse::Value(TEXT("-Name=a,b"), TEXT("Name="), Value, false));
	EXPECT_EQ(Value, FString(TEXT("a,b")));
	EXPECT_TRUE(FParse::Value(TEXT("-Path=\"with space\" -y"), TEXT("Path="), Value));
	EXPECT_EQ(Value, FString(TEXT("with space")));
	// A known value goes in first, so the check below proves that a failed lookup writes nothing.
	Value = TEXT("unchanged");
	EXPECT_FALSE(FParse::Value(TEXT("-Other=1"), TEXT("Name="), Value));
	EXPECT_EQ(Value, FString(TEXT("unchanged")));
	int32 Number = -1;
	// Leading digits are read and the trailing x is ignored.
	EXPECT_TRUE(FParse::Value(TEXT("-Count=12x"), TEXT("Count="), Number));
	EXPECT_EQ(Number, 12);
}

TEST(CoreCommandLine, ArgumentsWithSpacesAreQuotedAfterTheirEquals)
{
	// There is no program name in this array, and the expected line shows that the first element
	// is kept.
	const TCHAR* Args[] = {TEXT("-ZMDeviceDemo"), TEXT("-Path=a b"), TEXT("two words")};
	const FString Line = FCommandLine::BuildFromArgV(nullptr, 3, const_cast<TCHAR**>(Args), nullptr);
	// The quotes open after the equals sign so that FParse::Value can read the path back. An
	// argument without an equals sign is quoted whole.
	EXPECT_TRUE(Line.Equals(TEXT("-ZMDeviceDemo -Path=\"a b\" \"two words\"")));
	// Replaces the process-wide command line, so a later test that depends on it must set its own.
	FCommandLine::Set(*Line);
	FString Path;
	EXPECT_TRUE(FParse::Value(FCommandLine::Get(), TEXT("Path="), Path));
	EXPECT_EQ(Path, FString(TEXT("a b")));
}

TEST(CoreConfig, LayeredFilesReadTheEngineBoolWordsAndOperations)
{
	FConfigFile File;
	// List grows step by step: a, then a b; the second +List=a adds nothing because a is present,
	// while .List=a appends regardless, giving a b a.
	File.Combine(TEXT("; comment\n[ZMRuntimeSmoke]\nDeviceDemo=False\nList=a\n+List=b\n+List=a\n.List=a\n[Other]\nKey=\"quoted\"\n"));
	// The second layer matches section and key without case. Its plain assignment replaces False,
	// and -List=b removes b, leaving a a.
	File.Combine(TEXT("[zmruntimesmoke]\ndevicedemo=Yes\n-List=b\n"));
	const TArray<FString>* Demo = File.Find(TEXT("ZMRuntimeSmoke"), TEXT("DeviceDemo"));
	ASSERT_NE(Demo, nullptr);
	EXPECT_EQ(*Demo, TArray<FString>({TEXT("Yes")}));
	const TArray<FString>* List = File.Find(TEXT("ZMRuntimeSmoke"), TEXT("List"));
	ASSERT_NE(List, nullptr);
	EXPECT_EQ(*List, TArray<FString>({TEXT("a"), TEXT("a")}));
	EXPECT_EQ(*File.Find(TEXT("Other"), TEXT("Key")), TArray<FString>({TEXT("quoted")}));
	EXPECT_EQ(File.Find(TEXT("Missing"), TEXT("Key")), nullptr);

	const FString Ini = FString(std::filesystem::temp_directory_path().string()) / TEXT("ZMCoreConfigBools.ini");
	FString Text = TEXT("[S]\n");
	// Each word pairs with the same position in Expected. An unknown word such as maybe reads as
	// false, yet the lookup still succeeds because the key exists.
	const TCHAR* const Words[] = {TEXT("True"), TEXT("on"), TEXT("YES"), TEXT("1"), TEXT("False"), TEXT("off"), TEXT("no"), TEXT("0"), TEXT("maybe")};
	const bool Expected[] = {true, true, true, true, false, false, false, false, false};
	for (int32 Index = 0; Index < 9; ++Index)
	{
		Text += FString::Printf(TEXT("K%d=%s\n"), Index, Words[Index]);
	}
	ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, *Ini));
	FConfigCacheIni Cache;
	ASSERT_TRUE(Cache.LoadBranch(TEXT("Game"), {Ini}));
	for (int32 Index = 0; Index < 9; ++Index)
	{
		// Starting from the opposite value means the test passes only if GetBool really writes the
		// result.
		bool bValue = !Expected[Index];
		EXPECT_TRUE(Cache.GetBool(TEXT("S"), *FString::Printf(TEXT("K%d"), Index), bValue, TEXT("Game")));
		EXPECT_EQ(bValue, Expected[Index]) << Words[Index];
	}
}

TEST(CoreConfig, MissingKeysLeaveTheValueAlone)
{
	FConfigCacheIni Cache;
	// With no file to read, the load reports failure, and the lookups after it must fail without
	// changing bValue.
	EXPECT_FALSE(Cache.LoadBranch(TEXT("Game"), {TEXT("/nonexistent/DefaultGame.ini")}));
	bool bValue = true;
	EXPECT_FALSE(Cache.GetBool(TEXT("ZMRuntimeSmoke"), TEXT("DeviceDemo"), bValue, TEXT("Game")));
	EXPECT_TRUE(bValue);
	EXPECT_FALSE(Cache.GetBool(TEXT("ZMRuntimeSmoke"), TEXT("DeviceDemo"), bValue, TEXT("NoSuchBranch")));
}
