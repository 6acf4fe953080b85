#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "HAL/CriticalSection.h"
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Modules/ModuleInterface.h"
#include "Templates/Function.h"
#include "Templates/UniquePtr.h"
#include "UObject/NameTypes.h"

// Statically linked modules: IMPLEMENT_MODULE registers a factory before main;
// the manager creates a module on load (calling StartupModule) and shuts the
// loaded ones down in reverse load order.

enum class EModuleLoadResult
{
	Success,
	FileNotFound,
	FileIncompatible,
	CouldNotBeLoadedByOS,
	FailedToInitialize,
};

class FModuleManager
{
public:
	using FInitializeStaticallyLinkedModule = IModuleInterface* (*)();

	static FModuleManager& Get();

	/** Called by IMPLEMENT_MODULE's static registrant. Registering a name twice keeps the first. */
	void RegisterStaticallyLinkedModule(const FName InModuleName, FInitializeStaticallyLinkedModule InInitializer);

	/** Creates and starts the module when it is not loaded yet; null when no such module is registered. */
	IModuleInterface* LoadModule(const FName InModuleName);
	IModuleInterface& LoadModuleChecked(const FName InModuleName);
	IModuleInterface* LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason);
	bool IsModuleLoaded(const FName InModuleName) const;
	IModuleInterface* GetModule(const FName InModuleName) const;
	/** Calls ShutdownModule and destroys the module; false when it was not loaded. */
	bool UnloadModule(const FName InModuleName);

	/** Names of registered modules, in registration order. */
	TArray<FName> GetRegisteredModuleNames() const;
	TArray<FName> GetLoadedModuleNames() const;
	bool ModuleExists(const TCHAR* ModuleName) const;

	/** Loads every registered module in registration order (the engine's start-up phase). */
	void StartupModules();
	/** Shuts down, in reverse load order, every loaded module that supports automatic shutdown. */
	void ShutdownModules();

	template <typename TModuleInterface>
	static TModuleInterface& LoadModuleChecked(const FName ModuleName)
	{
		return static_cast<TModuleInterface&>(Get().LoadModuleChecked(ModuleName));
	}
	template <typename TModuleInterface>
	static TModuleInterface* LoadModulePtr(const FName ModuleName)
	{
		return static_cast<TModuleInterface*>(Get().LoadModule(ModuleName));
	}
	template <typename TModuleInterface>
	static TModuleInterface* GetModulePtr(const FName ModuleName)
	{
		return static_cast<TModuleInterface*>(Get().GetModule(ModuleName));
	}
	template <typename TModuleInterface>
	static TModuleInterface& GetModuleChecked(const FName ModuleName)
	{
		IModuleInterface* Module = Get().GetModule(ModuleName);
		check(Module != nullptr);
		return static_cast<TModuleInterface&>(*Module);
	}

private:
	FModuleManager() = default;

	struct FRegisteredModule
	{
		FName Name;
		FInitializeStaticallyLinkedModule Initializer = nullptr;
	};
	struct FLoadedModule
	{
		FName Name;
		TUniquePtr<IModuleInterface> Module;
	};

	mutable FCriticalSection Mutex;
	TArray<FRegisteredModule> Registered;
	TArray<FLoadedModule> Loaded;
};

template <typename ModuleClass>
class FStaticallyLinkedModuleRegistrant
{
public:
	explicit FStaticallyLinkedModuleRegistrant(const TCHAR* InModuleName)
	{
		FModuleManager::Get().RegisterStaticallyLinkedModule(FName(InModuleName), &InitializeModule);
	}

	static IModuleInterface* InitializeModule() { return new ModuleClass(); }
};

namespace UE::Core::Private
{
	/** Set by IMPLEMENT_PRIMARY_GAME_MODULE. */
	void SetProjectName(const TCHAR* InProjectName);
	const TCHAR* GetProjectName();
}

#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	static FStaticallyLinkedModuleRegistrant<ModuleImplClass> ModuleRegistrant##ModuleName(TEXT(#ModuleName)); \
	extern "C" void IMPLEMENT_MODULE_##ModuleName() {}

#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)

#define IMPLEMENT_PRIMARY_GAME_MODULE(ModuleImplClass, ModuleName, GameName) \
	IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	static const bool GPrimaryGameModuleName##ModuleName = (::UE::Core::Private::SetProjectName(TEXT(GameName)), true);
