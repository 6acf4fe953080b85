/*
 * Gives a heap object or array exactly one owner, which deletes it on destruction or replacement.
 * Both forms of TUniquePtr wrap std::unique_ptr, with TDefaultDelete choosing between delete and
 * delete[]. Ownership leaves by a move or by Release, after which the source is empty. MakeUnique
 * allocates and wraps in one step.
 */
#pragma once

#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/UnrealTemplate.h"

#include <memory>
#include <type_traits>

template <typename T>
struct TDefaultDelete
{
	TDefaultDelete() = default;
	/* Allows a deleter for a derived type to become one for its base. Deleting through the base
	   then needs a virtual destructor. */
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TDefaultDelete(const TDefaultDelete<U>&)
	{
	}
	void operator()(T* Ptr) const { delete Ptr; }
};
template <typename T>
struct TDefaultDelete<T[]>
{
	void operator()(T* Ptr) const { delete[] Ptr; }
};

/** Single owner of a heap object. */
template <typename T, typename Deleter = TDefaultDelete<T>>
class TUniquePtr
{
	/* Each instantiation is a separate class, so the converting moves need this to reach
	   Other.Impl. */
	template <typename, typename>
	friend class TUniquePtr;

public:
	TUniquePtr() = default;
	TUniquePtr(std::nullptr_t)
	{
	}
	explicit TUniquePtr(T* InPtr) : Impl(InPtr)
	{
	}
	/* Only the pointer is taken over; Other's deleter is dropped and a default-constructed Deleter
	   frees the object later. */
	template <typename U, typename D, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TUniquePtr(TUniquePtr<U, D>&& Other) : Impl(Other.Impl.release())
	{
	}
	TUniquePtr(TUniquePtr&&) noexcept = default;
	TUniquePtr& operator=(TUniquePtr&&) noexcept = default;
	template <typename U, typename D, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TUniquePtr& operator=(TUniquePtr<U, D>&& Other)
	{
		/* Other is emptied first, then reset deletes the object previously held here. */
		Impl.reset(Other.Impl.release());
		return *this;
	}
	TUniquePtr& operator=(std::nullptr_t)
	{
		Impl.reset();
		return *this;
	}

	T* Get() const { return Impl.get(); }
	T* operator->() const
	{
		/* Dereferencing an empty pointer is a caller error; Get is the way to obtain a pointer
		   that may be null. */
		check(Impl);
		return Impl.get();
	}
	T& operator*() const
	{
		check(Impl);
		return *Impl;
	}
	bool IsValid() const { return Impl != nullptr; }
	explicit operator bool() const { return Impl != nullptr; }
	/* Gives up ownership without deleting, so the caller must free the result. Reset, by contrast,
	   deletes the old object. */
	T* Release() { return Impl.release(); }
	void Reset(T* InPtr = nullptr) { Impl.reset(InPtr); }

	bool operator==(std::nullptr_t) const { return Impl == nullptr; }
	bool operator!=(std::nullptr_t) const { return Impl != nullptr; }

private:
	std::unique_ptr<T, Deleter> Impl;
};

/* Array form: elements are reached by index instead of through -> and *. The length is not stored,
   so the caller must keep Index below the allocated size. */
template <typename T, typename Deleter>
class TUniquePtr<T[], Deleter>
{
public:
	TUniquePtr() = default;
	explicit TUniquePtr(T* InPtr) : Impl(InPtr)
	{
	}
	TUniquePtr(TUniquePtr&&) noexcept = default;
	TUniquePtr& operator=(TUniquePtr&&) noexcept = default;
	T* Get() const { return Impl.get(); }
	T& operator[](SIZE_T Index) const { return Impl[Index]; }
	bool IsValid() const { return Impl != nullptr; }
	explicit operator bool() const { return Impl != nullptr; }
	void Reset(T* InPtr = nullptr) { Impl.reset(InPtr); }

private:
	std::unique_ptr<T[], Deleter> Impl;
};

template <typename T, typename... ArgTypes>
std::enable_if_t<!std::is_array_v<T>, TUniquePtr<T>> MakeUnique(ArgTypes&&... Args)
{
	return TUniquePtr<T>(new T(Forward<ArgTypes>(Args)...));
}

template <typename T>
std::enable_if_t<std::is_array_v<T>, TUniquePtr<T>> MakeUnique(SIZE_T Size)
{
	using ElementType = std::remove_extent_t<T>;
	/* The trailing parentheses value-initialise the elements, so MakeUnique<int32[]>(4) holds four
	   zeros. */
	return TUniquePtr<T>(new ElementType[Size]());
}
