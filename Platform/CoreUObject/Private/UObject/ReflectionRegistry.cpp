/*
 * Queues type registrations and turns them into reflection objects only when someone asks.
 * Register stores an entry and indexes it by C++ type; a lookup by type builds the entry it hits,
 * while a lookup by path or package first builds and publishes everything queued. Both routes go
 * through Build, which creates and fills an object once. The state sits in one FImpl, whose lock
 * the public functions take before using it.
 */
#include "UObject/ReflectionRegistry.h"

#include "Misc/ScopeLock.h"

#include <deque>
#include <memory>
#include <unordered_map>

struct FReflectionRegistry::FImpl
{
	struct FEntry
	{
		FPending Pending;
		UField* Object = nullptr;
		bool bFilled = false;
	};

	// One recursive lock: building a type may look up (and build) the types it uses.
	FCriticalSection Mutex;
	// Build holds a reference to an entry while Fill runs, and a deque keeps that reference valid
	// if another entry is appended meanwhile; a vector would not.
	std::deque<FEntry> Entries;
	// Entries below this index are already in their package's lists, so a later Flush starts here
	// and adds none of them twice.
	int32 NumPublished = 0;
	// One map per EKind value, giving the index into Entries; a fifth kind would need a larger
	// array here and a case in Flush.
	std::unordered_map<std::type_index, int32> ByType[4];
	TArray<std::unique_ptr<UPackage>> Packages;
	std::deque<std::unique_ptr<FProperty>> Auxiliary;
	std::deque<std::unique_ptr<UField>> Owned;

	UPackage& GetOrAddPackage(const FName& Name)
	{
		for (const std::unique_ptr<UPackage>& Package : Packages)
		{
			if (Package->Name == Name)
			{
				return *Package;
			}
		}
		Packages.Add(std::make_unique<UPackage>());
		Packages.Last()->Name = Name;
		return *Packages.Last();
	}

	// If A's Fill looks up B and B's Fill looks up A, the inner call gets A's object back only
	// partly filled. A Fill may therefore keep the pointer it finds, but can't count on that
	// object's contents yet.
	UField* Build(int32 Index)
	{
		FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
		if (Entry.Object == nullptr)
		{
			Entry.Object = Entry.Pending.Create();
			Entry.Object->Name = Entry.Pending.Name;
			Entry.Object->Package = &GetOrAddPackage(Entry.Pending.PackageName);
			Owned.emplace_back(Entry.Object);
		}
		if (!Entry.bFilled)
		{
			// Marked first so that a type referring to itself does not recurse forever.
			Entry.bFilled = true;
			Entry.Pending.Fill(*Entry.Object);
		}
		return Entry.Object;
	}

	/** Builds every pending registration and publishes it in its package, in registration order. */
	void Flush()
	{
		// The size is read again on each pass, so entries registered during a Fill are built in
		// this loop too.
		for (int32 Index = NumPublished; Index < static_cast<int32>(Entries.size()); ++Index)
		{
			Build(Index);
		}
		for (; NumPublished < static_cast<int32>(Entries.size()); ++NumPublished)
		{
			FEntry& Entry = Entries[static_cast<SIZE_T>(NumPublished)];
			UPackage& Package = GetOrAddPackage(Entry.Pending.PackageName);
			switch (Entry.Pending.Kind)
			{
			case EKind::Struct: Package.Structs.Add(static_cast<const UScriptStruct*>(Entry.Object)); break;
			case EKind::Enum: Package.Enums.Add(static_cast<const UEnum*>(Entry.Object)); break;
			case EKind::Class: Package.Classes.Add(static_cast<const UClass*>(Entry.Object)); break;
			case EKind::Function: Package.Functions.Add(static_cast<const UFunction*>(Entry.Object)); break;
			}
		}
	}

	// Does not need Flush, so a type can be found while others are still being built; an
	// unpublished type enters its package's lists only at the next Flush.
	const UField* FindByType(EKind Kind, const std::type_info& Type)
	{
		const auto It = ByType[static_cast<int32>(Kind)].find(std::type_index(Type));
		if (It == ByType[static_cast<int32>(Kind)].end())
		{
			return nullptr;
		}
		return Build(It->second);
	}

	const UField* FindByPath(EKind Kind, const FString& PathOrName)
	{
		Flush();
		FString PackageName;
		FString ObjectName = PathOrName;
		// Splits at the last dot: "/Script/Package.Name" gives "/Script/Package" and "Name".
		// Without a dot the package is ignored and the first registration of that kind and name
		// wins.
		const bool bHasPackage = PathOrName.Split(TEXT("."), &PackageName, &ObjectName, ESearchCase::CaseSensitive, ESearchDir::FromEnd);
		const FName Name(ObjectName);
		const FName Package(PackageName);
		for (const FEntry& Entry : Entries)
		{
			if (Entry.Pending.Kind == Kind && Entry.Pending.Name == Name && (!bHasPackage || Entry.Pending.PackageName == Package))
			{
				return Entry.Object;
			}
		}
		return nullptr;
	}
};

FReflectionRegistry& FReflectionRegistry::Get()
{
	static FReflectionRegistry Registry;
	return Registry;
}

FReflectionRegistry::FImpl& FReflectionRegistry::GetImpl()
{
	// Built on first use: registrants in other files run during static initialisation.
	static FImpl Impl;
	return Impl;
}

void FReflectionRegistry::Register(FPending&& Entry)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	const int32 KindIndex = static_cast<int32>(Entry.Kind);
	const std::type_index Type(*Entry.Type);
	if (Impl.ByType[KindIndex].count(Type) != 0)
	{
		// A header-registered type is registered once per program, whatever the number of includers.
		return;
	}
	// The index is taken before the push: with three entries stored, the type maps to 3, the slot
	// the next line fills.
	Impl.ByType[KindIndex].emplace(Type, static_cast<int32>(Impl.Entries.size()));
	Impl.Entries.push_back(FImpl::FEntry{MoveTemp(Entry), nullptr, false});
}

const UPackage* FReflectionRegistry::FindPackage(const FName& PackageName)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	// Packages come into being in Build, so one whose types are all still queued would otherwise
	// be missed.
	Impl.Flush();
	for (const std::unique_ptr<UPackage>& Package : Impl.Packages)
	{
		if (Package->Name == PackageName)
		{
			return Package.get();
		}
	}
	return nullptr;
}

TArray<const UPackage*> FReflectionRegistry::GetPackages()
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	Impl.Flush();
	TArray<const UPackage*> Result;
	for (const std::unique_ptr<UPackage>& Package : Impl.Packages)
	{
		Result.Add(Package.get());
	}
	return Result;
}

const UScriptStruct* FReflectionRegistry::FindStruct(const FString& PathOrName)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	return static_cast<const UScriptStruct*>(Impl.FindByPath(EKind::Struct, PathOrName));
}

const UEnum* FReflectionRegistry::FindEnum(const FString& PathOrName)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	return static_cast<const UEnum*>(Impl.FindByPath(EKind::Enum, PathOrName));
}

const UClass* FReflectionRegistry::FindClass(const FString& PathOrName)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	return static_cast<const UClass*>(Impl.FindByPath(EKind::Class, PathOrName));
}

const UFunction* FReflectionRegistry::FindFunction(const FString& PathOrName)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	return static_cast<const UFunction*>(Impl.FindByPath(EKind::Function, PathOrName));
}

const UScriptStruct* FReflectionRegistry::FindStructByType(const std::type_info& Type)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	return static_cast<const UScriptStruct*>(Impl.FindByType(EKind::Struct, Type));
}

const UEnum* FReflectionRegistry::FindEnumByType(const std::type_info& Type)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	return static_cast<const UEnum*>(Impl.FindByType(EKind::Enum, Type));
}

const UClass* FReflectionRegistry::FindClassByType(const std::type_info& Type)
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	return static_cast<const UClass*>(Impl.FindByType(EKind::Class, Type));
}

// The registry keeps ownership: the caller may fill the property in but must not delete it.
FProperty* FReflectionRegistry::NewAuxiliaryProperty()
{
	FImpl& Impl = GetImpl();
	FScopeLock Lock(&Impl.Mutex);
	Impl.Auxiliary.push_back(std::make_unique<FProperty>());
	return Impl.Auxiliary.back().get();
}
