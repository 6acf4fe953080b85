#pragma once

// The process-wide table of decomposition backends, keyed by id.

#include "CoreMinimal.h"
#include "Containers/Map.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "HAL/CriticalSection.h"
#include "Templates/SharedPointer.h"

/**
 * The one registry of the process, created with every built-in backend on first
 * use and destroyed at exit. Ids compare without case. All operations may be
 * called from any thread; each holds the recursive lock for its whole body.
 * A pointer returned by Find keeps its backend alive after a replacement.
 */
class ZEMLOCORE_API FZMBackendRegistry
{
public:
	/** The registry, created on the first call (thread-safe). */
	static FZMBackendRegistry& Get();

	/** Stores the backend under its id, replacing (and releasing) any backend of that id. */
	void Register(TSharedRef<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend);

	/** The backend registered under Id, or null. */
	TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Find(FName Id) const;

	/** Ids of the available backends (and runtime-safe ones when asked), in lexical order. */
	TArray<FName> GetBackendIds(bool bRuntimeOnly) const;

	/** Removes the backend registered under Id, if any; a caller still holding it keeps it alive. For tests that add backends. */
	void Unregister(FName Id);

	/** Register calls made in this process so far, the built-in ones included; lets a test see a backend registered twice. */
	static int32 GetRegistrationCount();

	FZMBackendRegistry(const FZMBackendRegistry&) = delete;
	FZMBackendRegistry& operator=(const FZMBackendRegistry&) = delete;

private:
	FZMBackendRegistry();

	mutable FCriticalSection Lock;
	TMap<FName, TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe>> Backends;
};
