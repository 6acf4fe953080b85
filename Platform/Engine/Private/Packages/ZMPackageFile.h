#pragma once

// The stand-in's package file: one static-mesh asset as lines of text.
//
//   ZMPACKAGE 1
//   cooked                                   (only in a cooked package)
//   object <Name> /Script/Engine.StaticMesh
//   allowcpuaccess 0|1
//   vertex <x> <y> <z>                       (repeated)
//   triangle <a> <b> <c>                     (repeated)
//   userdata <class path>                    (repeated)
//   editoronly <any line>                    (authoring data: only in editor packages)
//   end
//
// Cooking keeps the lines a packaged game reads and drops every editor-only one,
// as the engine's cooker leaves editor-only objects out of cooked packages. An
// editor package read as it is keeps its editor-only user data.

#include "CoreMinimal.h"

struct FZMPackageFile
{
	bool bCooked = false;
	FString ObjectName;
	FString ClassPath;
	bool bAllowCpuAccess = false;
	TArray<FVector> Vertices;
	TArray<int32> Indices;
	/** Class paths of the asset user data, in file order. */
	TArray<FString> UserData;
	/** Editor-only lines, without their prefix. */
	TArray<FString> EditorOnly;

	/** Reads a package's text; false with OutError on a malformed one. */
	static bool Parse(const FString& Text, FZMPackageFile& Out, FString& OutError);
	/** The package's text: the cooked form drops the editor-only lines. */
	FString Write(bool bCookedForm) const;

	/** User data of the package as a reader sees it: an editor package's editor-only user data too. */
	TArray<FString> GetLoadedUserData() const;
};
