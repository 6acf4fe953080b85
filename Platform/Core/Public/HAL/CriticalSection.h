/*
 * Both locks forward to standard mutexes and release nothing by themselves, so each successful
 * lock needs its matching unlock on the same thread.
 */
#pragma once

#include "HAL/Platform.h"

#include <mutex>
#include <shared_mutex>

/** Recursive lock: the owning thread may lock it again. */
class FCriticalSection
{
public:
	FCriticalSection() = default;
	FCriticalSection(const FCriticalSection&) = delete;
	FCriticalSection& operator=(const FCriticalSection&) = delete;

	void Lock() { Mutex.lock(); }
	/* Success while already owning the lock adds a level that needs its own Unlock. */
	bool TryLock() { return Mutex.try_lock(); }
	void Unlock() { Mutex.unlock(); }

private:
	std::recursive_mutex Mutex;
};

/** Reader-writer lock (not recursive). */
class FRWLock
{
public:
	FRWLock() = default;
	FRWLock(const FRWLock&) = delete;
	FRWLock& operator=(const FRWLock&) = delete;

	void ReadLock() { Mutex.lock_shared(); }
	void ReadUnlock() { Mutex.unlock_shared(); }
	/* A thread holding the read lock must release it first; there is no upgrade. */
	void WriteLock() { Mutex.lock(); }
	void WriteUnlock() { Mutex.unlock(); }
	bool TryReadLock() { return Mutex.try_lock_shared(); }
	bool TryWriteLock() { return Mutex.try_lock(); }

private:
	std::shared_mutex Mutex;
};
