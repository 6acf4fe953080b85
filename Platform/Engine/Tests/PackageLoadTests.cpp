/*
 * Tests the text package format and the loading of static meshes from it. The editor package text
 * is parsed, written out as cooked text and parsed again; the fixture's tests save either form in
 * a temporary folder mounted as /ZMTest/ and load it by asset path. Two user-data classes
 * registered under the script paths in that text decide what a loaded mesh can keep. Since live
 * objects are found again by path, garbage is collected before and after each fixture test.
 */
#include "Engine/AssetUserData.h"
#include "Engine/StaticMesh.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Packages/ZMPackageFile.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>

// Packages on disk: the text form, cooking without the editor's data, and loading by asset path.

/** A user-data class of this build, so that a package naming it keeps it when loaded. */
UCLASS()
class UZMPackageTestUserData : public UAssetUserData
{
	GENERATED_BODY()
};

/** Stands for an editor module's user data that an editor build links. */
UCLASS()
class UZMPackageTestEditorData : public UAssetUserData
{
	GENERATED_BODY()
};

namespace
{
	// The package and class names given here join into the path used on the userdata line,
	// /Script/EngineTests.ZMPackageTestUserData. As a namespace-level constant it registers before
	// any test body runs. The builder is empty because the class has no properties to declare.
	const FRegisterClass GRegisterTestUserData = FRegisterClass::Make<UZMPackageTestUserData, UAssetUserData>(
		TEXT("/Script/EngineTests"), TEXT("ZMPackageTestUserData"), [](TClassBuilder<UZMPackageTestUserData>&) {});
	const FRegisterClass GRegisterTestEditorData = FRegisterClass::Make<UZMPackageTestEditorData, UAssetUserData>(
		TEXT("/Script/EngineTestsEditor"), TEXT("ZMPackageTestEditorData"), [](TClassBuilder<UZMPackageTestEditorData>&) {});

	// A tetrahedron of four vertices and four triangles. Its three userdata lines name a runtime
	// class, a registered editor class and a class that is not registered, so parsing gives 3
	// names, loading this form gives 2 objects, and the cooked form leaves 1. Changing these lines
	// shifts the counts in several tests.
	const TCHAR* const EditorPackage = TEXT(
		"ZMPACKAGE 1\n"
		"object Tri /Script/Engine.StaticMesh\n"
		"allowcpuaccess 1\n"
		"vertex 0 0 0\nvertex 100 0 0\nvertex 0 100 0\nvertex 0 0 100\n"
		"triangle 0 2 1\ntriangle 0 1 3\ntriangle 0 3 2\ntriangle 1 2 3\n"
		"userdata /Script/EngineTests.ZMPackageTestUserData\n"
		"editoronly userdata /Script/EngineTestsEditor.ZMPackageTestEditorData\n"
		"editoronly userdata /Script/SomeEditor.MissingClass\n"
		"editoronly source Tri.obj\n"
		"end\n");

	class PackageLoad : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Objects loaded by earlier tests would be found again by path.
			CollectGarbage();
			// Each test gets a folder with its own name, so it cannot load a package that another
			// one wrote.
			Content = std::filesystem::temp_directory_path() / "ZMPackageLoadTests" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
			// Clears what an earlier run left behind, as TearDown unmounts the folder but does not
			// delete it.
			std::filesystem::remove_all(Content);
			std::filesystem::create_directories(Content / "Tests");
			FPackageName::RegisterMountPoint(TEXT("/ZMTest/"), FString(Content.string()));
		}
		void TearDown() override
		{
			// Uses the same root and folder as the registration, so that the mount does not stay
			// for later tests.
			FPackageName::UnRegisterMountPoint(TEXT("/ZMTest/"), FString(Content.string()));
			// Packages of failed loads are garbage until the next collection.
			CollectGarbage();
		}

		// ASSERT_TRUE returns only from this helper: a failed write marks the test as failed, but
		// its body carries on. The Tests folder comes from SetUp.
		void Write(const char* Relative, const FString& Text) { ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, (Content / Relative).c_str())); }

		// The mesh must not be null, so callers check the loaded pointer first.
		static int32 NumUserData(const UStaticMesh* Mesh) { return Mesh->GetAssetUserDataArray()->Num(); }

		std::filesystem::path Content;
	};
}

TEST(PackageFile, CookingDropsTheEditorOnlyLinesAndKeepsTheRest)
{
	FZMPackageFile Editor;
	FString Error;
	ASSERT_TRUE(FZMPackageFile::Parse(EditorPackage, Editor, Error)) << *Error;
	EXPECT_FALSE(Editor.bCooked);
	// Parsing collects the names without resolving them, so the class that is not registered
	// counts too.
	EXPECT_EQ(Editor.GetLoadedUserData().Num(), 3);

	FZMPackageFile Cooked;
	// Parsing the written text again tests the writer and the parser together, and shows that the
	// cooked mark is kept in the text itself.
	ASSERT_TRUE(FZMPackageFile::Parse(Editor.Write(true), Cooked, Error)) << *Error;
	EXPECT_TRUE(Cooked.bCooked);
	EXPECT_TRUE(Cooked.EditorOnly.IsEmpty());
	EXPECT_EQ(Cooked.GetLoadedUserData(), TArray<FString>({TEXT("/Script/EngineTests.ZMPackageTestUserData")}));
	EXPECT_EQ(Cooked.Vertices, Editor.Vertices);
	EXPECT_EQ(Cooked.Indices, Editor.Indices);
	EXPECT_EQ(Cooked.ObjectName, FString(TEXT("Tri")));
}

TEST(PackageFile, MalformedPackagesAreRefusedWithTheirLine)
{
	// In order: an empty text, a wrong header, a vertex with two coordinates, a triangle using
	// vertex 1 when only vertex 0 exists, a negative index, a missing end, an unknown line, and a
	// package without an object.
	const TCHAR* const Bad[] = {
		TEXT(""),
		TEXT("NOTAPACKAGE\nend\n"),
		TEXT("ZMPACKAGE 1\nobject Tri /Script/Engine.StaticMesh\nvertex 0 0\nend\n"),
		TEXT("ZMPACKAGE 1\nobject Tri /Script/Engine.StaticMesh\nvertex 0 0 0\ntriangle 0 0 1\nend\n"),
		TEXT("ZMPACKAGE 1\nobject Tri /Script/Engine.StaticMesh\ntriangle -1 0 0\nend\n"),
		TEXT("ZMPACKAGE 1\nobject Tri /Script/Engine.StaticMesh\n"),
		TEXT("ZMPACKAGE 1\nwhatever\nend\n"),
		TEXT("ZMPACKAGE 1\nend\n"),
	};
	for (const TCHAR* Text : Bad)
	{
		FZMPackageFile File;
		FString Error;
		EXPECT_FALSE(FZMPackageFile::Parse(Text, File, Error)) << Text;
		EXPECT_FALSE(Error.IsEmpty()) << Text;
	}
}

TEST_F(PackageLoad, ACookedPackageLoadsAsACpuReadableMeshWithItsRuntimeUserData)
{
	FZMPackageFile Editor;
	FString Error;
	ASSERT_TRUE(FZMPackageFile::Parse(EditorPackage, Editor, Error));
	Write("Tests/Tri.uasset", Editor.Write(true));
	UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, TEXT("/ZMTest/Tests/Tri.Tri"));
	ASSERT_NE(Mesh, nullptr);
	EXPECT_EQ(Mesh->GetPathName(), FString(TEXT("/ZMTest/Tests/Tri.Tri")));
	EXPECT_TRUE(Mesh->bAllowCPUAccess);
	ASSERT_NE(Mesh->GetRenderData(), nullptr);
	EXPECT_NE(Mesh->GetBodySetup(), nullptr);
	EXPECT_EQ(NumUserData(Mesh), 1);
	ASSERT_NE(Mesh->GetPackage(), nullptr);
	EXPECT_EQ(Mesh->GetPackage()->GetName(), FString(TEXT("/ZMTest/Tests/Tri")));
	// The flag tells callers that the editor-only data was stripped. It is set here because the
	// package was cooked; the editor form below must load without it.
	EXPECT_TRUE(Mesh->GetPackage()->HasAnyPackageFlags(PKG_FilterEditorOnly));
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, TEXT("/ZMTest/Tests/Tri.Tri")), Mesh) << "a live object is found again";
}

TEST_F(PackageLoad, AnEditorPackageKeepsTheEditorUserDataThisBuildKnows)
{
	Write("Tests/Tri.uasset", EditorPackage);
	UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, TEXT("/ZMTest/Tests/Tri.Tri"));
	ASSERT_NE(Mesh, nullptr);
	ASSERT_EQ(NumUserData(Mesh), 2) << "the class this build lacks is left out";
	// User data keeps the order of its lines: the runtime class is at 0 and the editor class at 1.
	EXPECT_NE(Cast<UZMPackageTestEditorData>((*Mesh->GetAssetUserDataArray())[1]), nullptr);
	ASSERT_NE(Mesh->GetPackage(), nullptr);
	EXPECT_FALSE(Mesh->GetPackage()->HasAnyPackageFlags(PKG_FilterEditorOnly)) << "the package still holds its editor-only data";
	EXPECT_EQ(NewObject<UStaticMesh>()->GetPackage(), nullptr) << "a mesh made in memory was read from no package";
}

TEST_F(PackageLoad, MissingUnreadableOrForeignPathsLoadNothing)
{
	// Broken lacks its end line, and Other holds a material where a mesh is asked for.
	Write("Tests/Broken.uasset", TEXT("ZMPACKAGE 1\nobject Broken /Script/Engine.StaticMesh\n"));
	Write("Tests/Other.uasset", TEXT("ZMPACKAGE 1\nobject Other /Script/Engine.Material\nend\n"));
	FZMPackageFile Editor;
	FString Error;
	ASSERT_TRUE(FZMPackageFile::Parse(EditorPackage, Editor, Error));
	// This package is valid, so the paths below that point at it must fail because of the path
	// alone: a wrong object name, a root that is not mounted, and a path that climbs out with
	// "..".
	Write("Tests/Tri.uasset", Editor.Write(true));
	const TCHAR* const Paths[] = {
		TEXT("/ZMTest/Tests/Missing.Missing"),
		TEXT("/ZMTest/Tests/Broken.Broken"),
		TEXT("/ZMTest/Tests/Other.Other"),
		TEXT("/ZMTest/Tests/Tri.NotTri"),
		TEXT("/Unmounted/Tests/Tri.Tri"),
		TEXT("/ZMTest/../ZMPackageLoadTests/Tests/Tri.Tri"),
	};
	// LOAD_NoWarn is passed because every load here is meant to fail.
	for (const TCHAR* Path : Paths)
	{
		EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, Path, nullptr, LOAD_NoWarn), nullptr) << Path;
	}
}
