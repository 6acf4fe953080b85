// The process-wide backend table. The built-in backends are registered in one
// list below, so adding a backend is one line there.

#include "Decomposition/ZMBackendRegistry.h"

#include "Decomposition/ZMCoACDBackend.h"
#include "Decomposition/ZMNativeBackend.h"
#include "Decomposition/ZMPrimitiveBackends.h"
#include "Misc/ScopeLock.h"

#include <atomic>

namespace
{
	// Atomic because GetRegistrationCount reads it without taking the lock. It counts calls, not
	// table entries: replacing an id still adds one and Unregister takes nothing off.
	std::atomic<int32> GRegistrationCount{0};
}

FZMBackendRegistry& FZMBackendRegistry::Get()
{
	// The constructor calls Register on the object being built. Nothing it runs may call Get,
	// since re-entering the initialisation of a local static is undefined.
	static FZMBackendRegistry Registry;
	return Registry;
}

FZMBackendRegistry::FZMBackendRegistry()
{
	// The built-in backends, in registration order.
	Register(MakeShared<FZMCoACDBackend, ESPMode::ThreadSafe>());
	Register(MakeShared<FZMNativeBackend, ESPMode::ThreadSafe>());
	Register(MakeShared<FZMPrimitiveBackend, ESPMode::ThreadSafe>());
	Register(MakeShared<FZMPrimitiveFirstBackend, ESPMode::ThreadSafe>());
}

void FZMBackendRegistry::Register(TSharedRef<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend)
{
	FScopeLock ScopeLock(&Lock);
	const FName Id = Backend->GetId();
	Backends.Add(Id, Backend.ToSharedPtr());
	GRegistrationCount.fetch_add(1);
}

void FZMBackendRegistry::Unregister(FName Id)
{
	FScopeLock ScopeLock(&Lock);
	Backends.Remove(Id);
}

int32 FZMBackendRegistry::GetRegistrationCount()
{
	return GRegistrationCount.load();
}

TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> FZMBackendRegistry::Find(FName Id) const
{
	FScopeLock ScopeLock(&Lock);
	if (const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe>* Found = Backends.Find(Id))
	{
		// The pointer is copied while the lock is held, so the caller's reference exists before
		// another thread can replace or remove the entry.
		return *Found;
	}
	return nullptr;
}

TArray<FName> FZMBackendRegistry::GetBackendIds(bool bRuntimeOnly) const
{
	FScopeLock ScopeLock(&Lock);
	TArray<FName> Ids;
	for (const auto& Pair : Backends)
	{
		const IZMDecompositionBackend& Backend = *Pair.Value;
		if (Backend.IsAvailable() && (!bRuntimeOnly || Backend.IsRuntimeSafe()))
		{
			Ids.Add(Pair.Key);
		}
	}
	// Map iteration order depends on past additions and removals; sorting by text keeps the list
	// independent of that history.
	Ids.Sort(FNameLexicalLess());
	return Ids;
}
