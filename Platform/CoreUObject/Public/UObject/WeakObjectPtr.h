/*
 * Refers to objects by slot index and serial number instead of address, so a pointer may outlive
 * its object and still tell that it is gone. FWeakObjectPtr stores and resolves the pair;
 * TWeakObjectPtr wraps one and adds the static type. Nothing caches the resolved address, so two
 * calls to Get can differ if the object is destroyed or marked as garbage between them.
 */
#pragma once

#include "UObject/Object.h"

/** Index and serial number of an object slot; stale once the object is destroyed. */
struct COREUOBJECT_API FWeakObjectPtr
{
	FWeakObjectPtr() = default;
	FWeakObjectPtr(const UObject* Object) { operator=(Object); }
	FWeakObjectPtr& operator=(const UObject* Object);

	/** The object while it lives and is not garbage (or, with bEvenIfGarbage, while it lives). */
	UObject* Get(bool bEvenIfGarbage = false) const;
	bool IsValid(bool bEvenIfGarbage = false) const { return Get(bEvenIfGarbage) != nullptr; }
	/** Pointed at an object once, and that object is gone (or garbage). */
	bool IsStale(bool bIncludingGarbage = true) const;
	// False for a pointer whose object has died: the index stays set until Reset or a new
	// assignment.
	bool IsExplicitlyNull() const { return ObjectIndex == INDEX_NONE; }
	void Reset()
	{
		ObjectIndex = INDEX_NONE;
		ObjectSerialNumber = 0;
	}

	// Compares the stored pair without resolving it, so copies of a pointer stay equal, and keep
	// their hash, after the object dies.
	bool operator==(const FWeakObjectPtr& Other) const { return ObjectIndex == Other.ObjectIndex && ObjectSerialNumber == Other.ObjectSerialNumber; }
	bool operator!=(const FWeakObjectPtr& Other) const { return !(*this == Other); }
	friend uint32 GetTypeHash(const FWeakObjectPtr& Ptr) { return HashCombine(static_cast<uint32>(Ptr.ObjectIndex), static_cast<uint32>(Ptr.ObjectSerialNumber)); }

private:
	int32 ObjectIndex = INDEX_NONE;
	int32 ObjectSerialNumber = 0;
};

template <typename T>
class TWeakObjectPtr
{
public:
	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t)
	{
	}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(U* Object) : Weak(static_cast<const UObject*>(static_cast<const T*>(Object)))
	{
	}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(const TObjectPtr<U>& Object) : Weak(static_cast<const UObject*>(static_cast<const T*>(Object.Get())))
	{
	}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other) : Weak(Other.GetWeakPtr())
	{
	}

	// The downcast has no runtime check; it holds because the constructors accept only pointers
	// convertible to T*.
	T* Get(bool bEvenIfGarbage = false) const { return static_cast<T*>(const_cast<UObject*>(Weak.Get(bEvenIfGarbage))); }
	// Resolves on each use and yields null for a dead or garbage object, so test the pointer
	// first.
	T* operator->() const { return Get(); }
	T& operator*() const { return *Get(); }
	explicit operator bool() const { return Get() != nullptr; }
	bool IsValid(bool bEvenIfGarbage = false) const { return Weak.IsValid(bEvenIfGarbage); }
	bool IsStale(bool bIncludingGarbage = true) const { return Weak.IsStale(bIncludingGarbage); }
	bool IsExplicitlyNull() const { return Weak.IsExplicitlyNull(); }
	void Reset() { Weak.Reset(); }
	const FWeakObjectPtr& GetWeakPtr() const { return Weak; }

	bool operator==(const TWeakObjectPtr& Other) const { return Weak == Other.Weak; }
	bool operator!=(const TWeakObjectPtr& Other) const { return Weak != Other.Weak; }
	bool operator==(const T* Other) const { return Get(true) == Other; }
	// Unlike the comparison with T*, this one counts garbage as null: for an object marked as
	// garbage but not yet destroyed, both Ptr == Object and Ptr == nullptr are true.
	bool operator==(std::nullptr_t) const { return Get() == nullptr; }
	friend uint32 GetTypeHash(const TWeakObjectPtr& Ptr) { return GetTypeHash(Ptr.Weak); }

private:
	FWeakObjectPtr Weak;
};

template <typename T>
TWeakObjectPtr<T> MakeWeakObjectPtr(T* Object)
{
	return TWeakObjectPtr<T>(Object);
}

// Needs the weak pointer complete; see the end of Object.h.
#include "UObject/ScriptDelegates.h"
