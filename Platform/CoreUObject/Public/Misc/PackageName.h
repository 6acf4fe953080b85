#pragma once

// Long package names ("/Zemlo/Tests/Cube") and the content folders their mount
// points ("/Zemlo/") map to. Start-up mounts each plug-in's Content folder.

#include "Containers/UnrealString.h"

class FPackageName
{
public:
	/** Maps RootPath ("/Zemlo/") to ContentPath (a folder); a root mounted again takes the new folder. */
	static void RegisterMountPoint(const FString& RootPath, const FString& ContentPath);
	static void UnRegisterMountPoint(const FString& RootPath, const FString& ContentPath);
	/** The file of a long package name with Extension (".uasset"); false when no mount point holds it. */
	static bool TryConvertLongPackageNameToFilename(const FString& InLongPackageName, FString& OutFilename, const FString& InExtension = FString());
	/** "/Zemlo/Tests/Cube" of "/Zemlo/Tests/Cube.Cube". */
	static FString ObjectPathToPackageName(const FString& InObjectPath);
	/** "Cube" of "/Zemlo/Tests/Cube.Cube"; the package's short name when the path names no object. */
	static FString ObjectPathToObjectName(const FString& InObjectPath);
};
