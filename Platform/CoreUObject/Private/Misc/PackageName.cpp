/*
 * Maps long package names to files through registered mount points and loads objects by path. All
 * calls share one mutex-guarded state, which holds the mounts, the installed reader, the built-in
 * makers and weak records of what was loaded. A load first looks for a live object under the same
 * path, then picks a built-in maker or the package reader, makes a package object and has the
 * reader fill it. Mount points and a reader must therefore be registered before a file-based load
 * can succeed.
 */
#include "Misc/PackageName.h"

#include "Containers/Array.h"
#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
	// Both strings end in a slash, since registration adds one where it is missing; the lookup
	// joins and cuts them without adding separators.
	struct FMountPoint
	{
		FString Root;
		FString Content;
	};

	struct FLoaderState
	{
		FCriticalSection Mutex;
		TArray<FMountPoint> MountPoints;
		UE::CoreUObject::Private::FPackageReader Reader;
		// Full object path to object. The pointers are weak, so this cache doesn't keep an object
		// alive.
		TArray<TPair<FString, TWeakObjectPtr<UObject>>> Loaded;
		TArray<TPair<FString, UE::CoreUObject::Private::FBuiltInObjectMaker>> BuiltIn;
		/** The record of each live package object the loader made, for its flags. */
		std::vector<std::pair<TWeakObjectPtr<UObject>, std::unique_ptr<UPackage>>> Packages;
	};

	// Built on first use, so registrations made during static initialization work whatever order
	// the files are initialized in.
	FLoaderState& State()
	{
		static FLoaderState Instance;
		return Instance;
	}

	// The slash makes prefix tests stop at folder borders: "/Zemlo/" doesn't match
	// "/ZemloExtra/Cube", while "/Zemlo" would.
	FString WithTrailingSlash(const FString& Path)
	{
		return Path.EndsWith(TEXT("/")) ? Path : Path + TEXT("/");
	}
}

void FPackageName::RegisterMountPoint(const FString& RootPath, const FString& ContentPath)
{
	FLoaderState& Loader = State();
	FScopeLock Lock(&Loader.Mutex);
	const FString Root = WithTrailingSlash(RootPath);
	// Removing the old entry first keeps one mount per root; the comparison ignores case, and a
	// new registration replaces the old folder.
	Loader.MountPoints.RemoveAll([&Root](const FMountPoint& Point)
		{ return Point.Root == Root; });
	Loader.MountPoints.Add({Root, WithTrailingSlash(ContentPath)});
}

void FPackageName::UnRegisterMountPoint(const FString& RootPath, const FString& ContentPath)
{
	FLoaderState& Loader = State();
	FScopeLock Lock(&Loader.Mutex);
	const FString Root = WithTrailingSlash(RootPath);
	const FString Content = WithTrailingSlash(ContentPath);
	// Both root and folder must match, so a late unregister can't remove a mount that has since
	// been pointed at another folder. The folder is compared with case.
	Loader.MountPoints.RemoveAll([&](const FMountPoint& Point)
		{ return Point.Root == Root && Point.Content.Equals(Content); });
}

// Returns false and leaves OutFilename untouched when no root fits or the rest of the name is
// refused. The extension is appended as given, so it must bring its own dot.
bool FPackageName::TryConvertLongPackageNameToFilename(const FString& InLongPackageName, FString& OutFilename, const FString& InExtension)
{
	FLoaderState& Loader = State();
	FScopeLock Lock(&Loader.Mutex);
	// The longest root wins, as nested mounts would.
	const FMountPoint* Best = nullptr;
	for (const FMountPoint& Point : Loader.MountPoints)
	{
		// With roots "/Game/" and "/Game/Maps/", the name "/Game/Maps/A" picks the second and
		// leaves "A" as the relative part.
		if (InLongPackageName.StartsWith(Point.Root) && (!Best || Point.Root.Len() > Best->Root.Len()))
		{
			Best = &Point;
		}
	}
	if (!Best)
	{
		return false;
	}
	const FString Relative = InLongPackageName.Mid(Best->Root.Len());
	// Package names never climb out of their mount's folder.
	if (Relative.IsEmpty() || Relative.Contains(TEXT("..")) || Relative.Contains(TEXT("\\")))
	{
		return false;
	}
	OutFilename = Best->Content + Relative + InExtension;
	return true;
}

FString FPackageName::ObjectPathToPackageName(const FString& InObjectPath)
{
	int32 Dot = INDEX_NONE;
	// "/Zemlo/Tests/Cube.Cube" gives "/Zemlo/Tests/Cube"; a path without a dot is already a
	// package name.
	return InObjectPath.FindLastChar('.', Dot) ? InObjectPath.Left(Dot) : InObjectPath;
}

FString FPackageName::ObjectPathToObjectName(const FString& InObjectPath)
{
	int32 Dot = INDEX_NONE;
	if (InObjectPath.FindLastChar('.', Dot))
	{
		return InObjectPath.Mid(Dot + 1);
	}
	int32 Slash = INDEX_NONE;
	// Without a dot the object is taken to share its package's short name: "/Zemlo/Tests/Cube"
	// gives "Cube".
	return InObjectPath.FindLastChar('/', Slash) ? InObjectPath.Mid(Slash + 1) : InObjectPath;
}

void UE::CoreUObject::Private::RegisterBuiltInObject(const FString& ObjectPath, FBuiltInObjectMaker Maker)
{
	FLoaderState& Loader = State();
	FScopeLock Lock(&Loader.Mutex);
	// Entries are appended without a check for duplicates; the search during a load runs to the
	// end, so the latest registration of a path wins.
	Loader.BuiltIn.Add({ObjectPath, MoveTemp(Maker)});
}

void UE::CoreUObject::Private::SetPackageReader(FPackageReader Reader)
{
	FLoaderState& Loader = State();
	FScopeLock Lock(&Loader.Mutex);
	Loader.Reader = MoveTemp(Reader);
}

UObject* StaticLoadObject(const UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename, uint32 LoadFlags)
{
	const FString Path = Name ? Name : TEXT("");
	const bool bWarn = (LoadFlags & (LOAD_NoWarn | LOAD_Quiet)) == 0;
	const auto Fail = [&](const FString& Why) -> UObject*
	{
		if (bWarn)
		{
			std::fprintf(stderr, "LogUObjectGlobals: Warning: Failed to load '%s': %s\n", *Path, *Why);
		}
		return nullptr;
	};
	// Passes the object through if it fits the wanted class, otherwise gives null. A null class
	// accepts any object.
	const auto OfClass = [Class](UObject* Object)
	{ return Object && (!Class || Object->IsA(Class)) ? Object : nullptr; };

	FLoaderState& Loader = State();
	UE::CoreUObject::Private::FPackageReader Reader;
	// Built-in objects are made in code, with no file to find or read.
	FString File;
	bool bBuiltIn = false;
	{
		FScopeLock Lock(&Loader.Mutex);
		// Dead entries are dropped before the search, so a path whose object was collected is
		// loaded afresh.
		Loader.Loaded.RemoveAll([](const TPair<FString, TWeakObjectPtr<UObject>>& Entry)
			{ return !Entry.Value.IsValid(); });
		std::erase_if(Loader.Packages, [](const auto& Entry)
			{ return !Entry.first.IsValid(); });
		for (const TPair<FString, TWeakObjectPtr<UObject>>& Entry : Loader.Loaded)
		{
			if (Entry.Key.Equals(Path, ESearchCase::IgnoreCase))
			{
				UObject* Found = OfClass(Entry.Value.Get());
				// A live object of the wrong class is a failure; the path isn't loaded a second
				// time.
				return Found ? Found : Fail(TEXT("the object is of another class"));
			}
		}
		// Copied under the lock, so a reader installed by another thread meanwhile doesn't affect
		// this load.
		Reader = Loader.Reader;
		for (const TPair<FString, UE::CoreUObject::Private::FBuiltInObjectMaker>& Entry : Loader.BuiltIn)
		{
			if (Entry.Key.Equals(Path, ESearchCase::IgnoreCase))
			{
				// Wraps the maker in the reader's signature, so both kinds of load share the code
				// below; file, object name and error text go unused.
				Reader = [Maker = Entry.Value](UObject* Package, const FString&, const FString&, FString&)
				{ return Maker(Package); };
				bBuiltIn = true;
			}
		}
	}
	const FString PackageName = FPackageName::ObjectPathToPackageName(Path);
	// An explicit file name takes precedence over the mount points.
	if (!bBuiltIn && Filename)
	{
		File = Filename;
	}
	if (!bBuiltIn && File.IsEmpty() && !FPackageName::TryConvertLongPackageNameToFilename(PackageName, File, TEXT(".uasset")))
	{
		return Fail(TEXT("no mount point holds the package"));
	}
	if (!Reader)
	{
		return Fail(TEXT("no package reader is installed"));
	}
	std::error_code Missing;
	// The error_code overload reports trouble as false and doesn't throw.
	if (!bBuiltIn && !std::filesystem::is_regular_file(File.ToStdString(), Missing))
	{
		return Fail(FString::Printf(TEXT("%s does not exist"), *File));
	}
	// A package has no outer, so its objects' paths read "/Zemlo/Tests/Cube.Cube".
	UE::CoreUObject::Private::FObjectInitParams Params;
	Params.Name = FName(*PackageName);
	Params.Flags = RF_Public;
	// The next UObject constructed on this thread takes its name and flags from Params, so nothing
	// may be constructed in between.
	UE::CoreUObject::Private::BeginConstruction(Params);
	UObject* Package = new UObject();
	UE::CoreUObject::Private::EndConstruction(Package);
	{
		auto Record = std::make_unique<UPackage>();
		Record->Name = Params.Name;
		FScopeLock Lock(&Loader.Mutex);
		// Recorded before the reader runs, so GetPackage already works for objects made inside
		// this package.
		Loader.Packages.emplace_back(TWeakObjectPtr<UObject>(Package), std::move(Record));
	}
	FString Error;
	// Called without the lock, so other threads can use the loader during a slow read.
	UObject* Object = Reader(Package, File, FPackageName::ObjectPathToObjectName(Path), Error);
	if (!Object)
	{
		Package->MarkAsGarbage();
		return Fail(Error.IsEmpty() ? FString(TEXT("the package holds no such object")) : Error);
	}
	if (!OfClass(Object))
	{
		return Fail(TEXT("the object is of another class"));
	}
	FScopeLock Lock(&Loader.Mutex);
	Loader.Loaded.Add({Path, TWeakObjectPtr<UObject>(Object)});
	return Object;
}

// Finds the record whose object is the outermost one; null if the loader didn't make it, as for
// the transient package. The loader owns the record and frees it in a later load once the package
// object is dead.
UPackage* UObject::GetPackage() const
{
	const UObject* Outermost = GetOutermost();
	FLoaderState& Loader = State();
	FScopeLock Lock(&Loader.Mutex);
	for (const auto& [Object, Record] : Loader.Packages)
	{
		if (Object.Get() == Outermost)
		{
			return Record.get();
		}
	}
	return nullptr;
}
