/*
 * Keeps a process-wide list of module initializers and a second list of the modules built from
 * them. Loading looks a name up, builds the module, records it and starts it; repeat requests
 * return the recorded instance. Unloading and shutdown take a module off the loaded list before
 * running its callbacks, while its registration stays, so it can be loaded again. Mutex guards
 * both lists and must be re-entrant, because loading calls GetModule with it held.
 */
#include "Modules/ModuleManager.h"

#include "Misc/ScopeLock.h"

FModuleManager& FModuleManager::Get()
{
	// Built on first use: static registrants in other files may run before this file's statics.
	static FModuleManager Manager;
	return Manager;
}

void FModuleManager::RegisterStaticallyLinkedModule(const FName InModuleName, FInitializeStaticallyLinkedModule InInitializer)
{
	FScopeLock Lock(&Mutex);
	// The first registration of a name wins; a later one is dropped silently and its initializer
	// is never stored.
	if (Registered.ContainsByPredicate([&](const FRegisteredModule& Entry)
			{ return Entry.Name == InModuleName; }))
	{
		return;
	}
	Registered.Add(FRegisteredModule{InModuleName, InInitializer});
}

IModuleInterface* FModuleManager::LoadModule(const FName InModuleName)
{
	EModuleLoadResult Reason;
	return LoadModuleWithFailureReason(InModuleName, Reason);
}

IModuleInterface* FModuleManager::LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason)
{
	// Held through the initializer and StartupModule, so a second thread asking for the same
	// module waits for start-up to finish instead of building another instance.
	FScopeLock Lock(&Mutex);
	if (IModuleInterface* Existing = GetModule(InModuleName))
	{
		OutFailureReason = EModuleLoadResult::Success;
		return Existing;
	}
	const FRegisteredModule* Entry = Registered.FindByPredicate([&](const FRegisteredModule& Candidate)
		{ return Candidate.Name == InModuleName; });
	if (Entry == nullptr)
	{
		OutFailureReason = EModuleLoadResult::FileNotFound;
		return nullptr;
	}
	TUniquePtr<IModuleInterface> Module(Entry->Initializer());
	// Nothing is recorded for a null module, so the next request runs the initializer again.
	if (!Module)
	{
		OutFailureReason = EModuleLoadResult::FailedToInitialize;
		return nullptr;
	}
	IModuleInterface* Raw = Module.Get();
	// Recorded before start-up so that a module loading another during StartupModule sees itself loaded.
	Loaded.Add(FLoadedModule{InModuleName, MoveTemp(Module)});
	Raw->StartupModule();
	OutFailureReason = EModuleLoadResult::Success;
	return Raw;
}

IModuleInterface& FModuleManager::LoadModuleChecked(const FName InModuleName)
{
	IModuleInterface* Module = LoadModule(InModuleName);
	check(Module != nullptr);
	return *Module;
}

bool FModuleManager::IsModuleLoaded(const FName InModuleName) const
{
	return GetModule(InModuleName) != nullptr;
}

IModuleInterface* FModuleManager::GetModule(const FName InModuleName) const
{
	FScopeLock Lock(&Mutex);
	const FLoadedModule* Entry = Loaded.FindByPredicate([&](const FLoadedModule& Candidate)
		{ return Candidate.Name == InModuleName; });
	return Entry ? Entry->Module.Get() : nullptr;
}

bool FModuleManager::UnloadModule(const FName InModuleName)
{
	// Takes ownership out of the list so that the callbacks run without the lock; the module is
	// destroyed on return, after ShutdownModule.
	TUniquePtr<IModuleInterface> Module;
	{
		FScopeLock Lock(&Mutex);
		const int32 Index = Loaded.IndexOfByPredicate([&](const FLoadedModule& Candidate)
			{ return Candidate.Name == InModuleName; });
		if (Index == INDEX_NONE)
		{
			return false;
		}
		Module = MoveTemp(Loaded[Index].Module);
		Loaded.RemoveAt(Index);
	}
	Module->PreUnloadCallback();
	Module->ShutdownModule();
	return true;
}

TArray<FName> FModuleManager::GetRegisteredModuleNames() const
{
	FScopeLock Lock(&Mutex);
	TArray<FName> Names;
	for (const FRegisteredModule& Entry : Registered)
	{
		Names.Add(Entry.Name);
	}
	return Names;
}

TArray<FName> FModuleManager::GetLoadedModuleNames() const
{
	FScopeLock Lock(&Mutex);
	TArray<FName> Names;
	for (const FLoadedModule& Entry : Loaded)
	{
		Names.Add(Entry.Name);
	}
	return Names;
}

bool FModuleManager::ModuleExists(const TCHAR* ModuleName) const
{
	FScopeLock Lock(&Mutex);
	const FName Name(ModuleName);
	return Registered.ContainsByPredicate([&](const FRegisteredModule& Entry)
		{ return Entry.Name == Name; });
}

void FModuleManager::StartupModules()
{
	// Works on a copy of the names, so a module registered while others start is not loaded by
	// this pass.
	const TArray<FName> Names = GetRegisteredModuleNames();
	for (const FName& Name : Names)
	{
		LoadModule(Name);
	}
}

void FModuleManager::ShutdownModules()
{
	while (true)
	{
		TUniquePtr<IModuleInterface> Module;
		{
			FScopeLock Lock(&Mutex);
			// Searching from the end stops modules in reverse load order, and the search restarts
			// each round because callbacks may change the list. With A, B and C loaded and C
			// refusing automatic shutdown, B stops first, then A, and C stays loaded.
			int32 Index = Loaded.Num() - 1;
			while (Index >= 0 && !Loaded[Index].Module->SupportsAutomaticShutdown())
			{
				--Index;
			}
			if (Index < 0)
			{
				return;
			}
			Module = MoveTemp(Loaded[Index].Module);
			Loaded.RemoveAt(Index);
		}
		Module->PreUnloadCallback();
		Module->ShutdownModule();
	}
}

namespace UE::Core::Private
{
	namespace
	{
		const TCHAR* GProjectName = TEXT("");
	}

	void SetProjectName(const TCHAR* InProjectName)
	{
		GProjectName = InProjectName ? InProjectName : TEXT("");
	}

	const TCHAR* GetProjectName()
	{
		return GProjectName;
	}
}
