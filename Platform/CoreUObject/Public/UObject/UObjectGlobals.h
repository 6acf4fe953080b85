#pragma once

// Making objects by class and loading assets by path. An asset path is
// "/Mount/Folder/Package.Object"; the mount point maps to a content folder
// (FPackageName), the package is the file "<folder>/Package.uasset" there, and the
// engine's package reader, registered at start-up, makes its objects. A loaded
// object is found again by path while it lives.

#include "Templates/Function.h"
#include "UObject/Object.h"
#include "UObject/ReflectionRegistry.h"

/** Makes an object of a reflected class; null when the class cannot be made by name or is not a T. */
template <typename T = UObject>
T* NewObject(UObject* Outer, const UClass* Class, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
	if (!Class || !Class->ClassConstructor)
	{
		return nullptr;
	}
	UObject* Made = Class->ClassConstructor(Outer ? Outer : GetTransientPackage(), Name, Flags);
	T* Typed = dynamic_cast<T*>(Made);
	if (Made && !Typed)
	{
		Made->MarkAsGarbage();
	}
	return Typed;
}

enum ELoadFlags : uint32
{
	LOAD_None = 0,
	/** No warning when the object is missing. */
	LOAD_NoWarn = 1u << 0,
	LOAD_Quiet = 1u << 1,
};

/** Loads (or finds) the object at Name; null, with a warning unless told otherwise, when it is missing, unreadable or not of Class. */
COREUOBJECT_API UObject* StaticLoadObject(const UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename = nullptr,
	uint32 LoadFlags = LOAD_None);

template <typename T>
T* LoadObject(UObject* Outer, const TCHAR* Name, const TCHAR* Filename = nullptr, uint32 LoadFlags = LOAD_None)
{
	return dynamic_cast<T*>(StaticLoadObject(StaticClass<T>(), Outer, Name, Filename, LoadFlags));
}

namespace UE::CoreUObject::Private
{
	/**
	 * Reads one package file and returns the object named ObjectName in it, made with Package
	 * as outer; null with OutError set when the file cannot be read.
	 */
	using FPackageReader = TFunction<UObject*(UObject* Package, const FString& Filename, const FString& ObjectName, FString& OutError)>;
	/** Installs the engine's package reader; an unbound reader makes every load fail. */
	COREUOBJECT_API void SetPackageReader(FPackageReader Reader);
	/** Makes one built-in object of the engine's content with Package as outer, instead of reading a file. */
	using FBuiltInObjectMaker = TFunction<UObject*(UObject* Package)>;
	/** Registers the object at ObjectPath ("/Engine/BasicShapes/Sphere.Sphere") as made by Maker when first loaded. */
	COREUOBJECT_API void RegisterBuiltInObject(const FString& ObjectPath, FBuiltInObjectMaker Maker);
}
