/*
 * Shares ownership of objects through wrappers around std::shared_ptr and std::weak_ptr.
 * TSharedRef is the form that is never null, TSharedPtr may be empty, and TWeakPtr watches an
 * object without keeping it alive and is turned back into a TSharedPtr by Pin. New objects enter
 * through MakeShared, MakeShareable or the raw pointer constructors; after that, conversions and
 * casts pass the same reference count along. An object derived from TSharedFromThis can join the
 * count that already owns it.
 */
#pragma once

#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/UnrealTemplate.h"

#include <memory>
#include <type_traits>

// The engine's shared pointers. Both modes are backed by atomic reference counts,
// so NotThreadSafe pointers are merely thread-safe too.

enum class ESPMode : uint8
{
	// Mode selects no different code here, but it is part of the type: conversions accept only
	// pointers of the same mode.
	NotThreadSafe = 0,
	ThreadSafe = 1,
	Fast = ThreadSafe,
};

// The default Mode is given in these declarations and may not be repeated at the definitions
// below.
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedRef;
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedPtr;
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TWeakPtr;
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedFromThis;

namespace UE::Core::Private
{
	/** What MakeShareable returns: converts to a shared pointer or reference that takes ownership. */
	template <typename ObjectType>
	struct TRawPtrProxy
	{
		// Already an owner, so the object is released even if the proxy is never converted. It
		// also remembers the deleter for the original type when the proxy becomes a pointer to a
		// base.
		std::shared_ptr<ObjectType> Owner;
	};

	// A friend of the pointer classes that reaches their private Impl for the free cast functions
	// and for TWeakPtr.
	struct FSharedAccess
	{
		template <typename PtrType>
		static auto& Std(PtrType& Ptr)
		{
			return Ptr.Impl;
		}
		template <typename PtrType>
		static const auto& Std(const PtrType& Ptr)
		{
			return Ptr.Impl;
		}
	};
}

template <typename ObjectType, ESPMode Mode>
class TSharedRef
{
	friend struct UE::Core::Private::FSharedAccess;
	// Pointers to a derived and to a base type are unrelated classes, so each needs friendship to
	// read the other's Impl when converting.
	template <typename, ESPMode>
	friend class TSharedRef;
	template <typename, ESPMode>
	friend class TSharedPtr;
	template <typename, ESPMode>
	friend class TWeakPtr;

public:
	using ElementType = ObjectType;

	/** Takes ownership of a new object; the object must not be null. */
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	explicit TSharedRef(OtherType* InObject) : Impl(InObject)
	{
		check(InObject != nullptr);
	}

	// Takes part only when the raw pointers convert, so derived to base works and an unrelated
	// type is rejected at overload resolution.
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other) : Impl(Other.Impl)
	{
	}

	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TSharedRef(UE::Core::Private::TRawPtrProxy<OtherType>&& Proxy) : Impl(MoveTemp(Proxy.Owner))
	{
		check(Impl != nullptr);
	}

	TSharedRef(const TSharedRef&) = default;
	// A shared reference is never null, so a move copies.
	TSharedRef(TSharedRef&& Other) : Impl(Other.Impl)
	{
	}
	TSharedRef& operator=(const TSharedRef&) = default;
	// Copies for the same reason as the move constructor: Other must still refer to an object
	// afterwards.
	TSharedRef& operator=(TSharedRef&& Other)
	{
		Impl = Other.Impl;
		return *this;
	}

	ObjectType& Get() const { return *Impl; }
	ObjectType& operator*() const { return *Impl; }
	ObjectType* operator->() const { return Impl.get(); }
	bool IsValid() const { return true; }
	// With owners on other threads the count may be out of date as soon as it is read.
	int32 GetSharedReferenceCount() const { return static_cast<int32>(Impl.use_count()); }
	bool IsUnique() const { return Impl.use_count() == 1; }
	TSharedPtr<ObjectType, Mode> ToSharedPtr() const;
	TWeakPtr<ObjectType, Mode> ToWeakPtr() const;

	/** Wraps an existing std::shared_ptr; used by MakeShared and the casts. */
	static TSharedRef FromStd(std::shared_ptr<ObjectType> InImpl)
	{
		check(InImpl != nullptr);
		return TSharedRef(MoveTemp(InImpl), 0);
	}

	template <typename OtherType>
	bool operator==(const TSharedRef<OtherType, Mode>& Other) const { return Impl.get() == Other.Impl.get(); }
	template <typename OtherType>
	bool operator!=(const TSharedRef<OtherType, Mode>& Other) const { return Impl.get() != Other.Impl.get(); }

private:
	// The unused int keeps this constructor apart from the public ones; FromStd calls it after its
	// null check.
	TSharedRef(std::shared_ptr<ObjectType> InImpl, int) : Impl(MoveTemp(InImpl))
	{
	}

	std::shared_ptr<ObjectType> Impl;
};

template <typename ObjectType, ESPMode Mode>
class TSharedPtr
{
	friend struct UE::Core::Private::FSharedAccess;
	template <typename, ESPMode>
	friend class TSharedPtr;
	template <typename, ESPMode>
	friend class TSharedRef;
	template <typename, ESPMode>
	friend class TWeakPtr;

public:
	using ElementType = ObjectType;

	TSharedPtr() = default;
	TSharedPtr(std::nullptr_t)
	{
	}

	// Starts a new reference count. An object that already has an owner must not be passed here,
	// or two counts would each delete it; use AsShared for that. Null gives an empty pointer.
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	explicit TSharedPtr(OtherType* InObject) : Impl(InObject)
	{
	}

	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other) : Impl(Other.Impl)
	{
	}
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TSharedPtr(TSharedPtr<OtherType, Mode>&& Other) : Impl(MoveTemp(Other.Impl))
	{
	}
	// Implicit, since a reference always fits in a pointer; the other direction needs ToSharedRef
	// and its check.
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TSharedPtr(const TSharedRef<OtherType, Mode>& Other) : Impl(Other.Impl)
	{
	}
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TSharedPtr(UE::Core::Private::TRawPtrProxy<OtherType>&& Proxy) : Impl(MoveTemp(Proxy.Owner))
	{
	}

	TSharedPtr(const TSharedPtr&) = default;
	TSharedPtr(TSharedPtr&&) noexcept = default;
	TSharedPtr& operator=(const TSharedPtr&) = default;
	TSharedPtr& operator=(TSharedPtr&&) noexcept = default;
	TSharedPtr& operator=(std::nullptr_t)
	{
		Impl.reset();
		return *this;
	}

	// Returns null when empty, unlike * and ->, which check.
	ObjectType* Get() const { return Impl.get(); }
	ObjectType& operator*() const
	{
		check(Impl);
		return *Impl;
	}
	ObjectType* operator->() const
	{
		check(Impl);
		return Impl.get();
	}
	explicit operator bool() const { return Impl != nullptr; }
	bool IsValid() const { return Impl != nullptr; }
	void Reset() { Impl.reset(); }
	int32 GetSharedReferenceCount() const { return static_cast<int32>(Impl.use_count()); }
	bool IsUnique() const { return Impl.use_count() == 1; }

	TSharedRef<ObjectType, Mode> ToSharedRef() const
	{
		check(Impl != nullptr);
		return TSharedRef<ObjectType, Mode>::FromStd(Impl);
	}

	// Accepts null, unlike the TSharedRef version; Pin depends on this when the object is gone.
	static TSharedPtr FromStd(std::shared_ptr<ObjectType> InImpl)
	{
		TSharedPtr Result;
		Result.Impl = MoveTemp(InImpl);
		return Result;
	}

	// Compares object addresses, not the objects' contents.
	template <typename OtherType>
	bool operator==(const TSharedPtr<OtherType, Mode>& Other) const { return Impl.get() == Other.Impl.get(); }
	template <typename OtherType>
	bool operator!=(const TSharedPtr<OtherType, Mode>& Other) const { return Impl.get() != Other.Impl.get(); }
	bool operator==(std::nullptr_t) const { return Impl == nullptr; }
	bool operator!=(std::nullptr_t) const { return Impl != nullptr; }

private:
	std::shared_ptr<ObjectType> Impl;
};

template <typename ObjectType, ESPMode Mode>
class TWeakPtr
{
	friend struct UE::Core::Private::FSharedAccess;
	template <typename, ESPMode>
	friend class TWeakPtr;

public:
	TWeakPtr() = default;
	TWeakPtr(std::nullptr_t)
	{
	}
	// Watches the object without adding to the count of owners, so it does not delay destruction.
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TWeakPtr(const TSharedPtr<OtherType, Mode>& Shared) : Impl(UE::Core::Private::FSharedAccess::Std(Shared))
	{
	}
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TWeakPtr(const TSharedRef<OtherType, Mode>& Shared) : Impl(UE::Core::Private::FSharedAccess::Std(Shared))
	{
	}
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType*, ObjectType*>>>
	TWeakPtr(const TWeakPtr<OtherType, Mode>& Other) : Impl(Other.Impl)
	{
	}

	// Tests and takes ownership in one atomic step, giving an empty pointer when the object is
	// gone. Pin and test the result rather than calling IsValid first, since the last owner may
	// let go between the two calls.
	TSharedPtr<ObjectType, Mode> Pin() const { return TSharedPtr<ObjectType, Mode>::FromStd(Impl.lock()); }
	bool IsValid() const { return !Impl.expired(); }
	void Reset() { Impl.reset(); }
	// An empty or expired pointer locks to null, so it matches a null Other.
	bool HasSameObject(const void* Other) const { return Impl.lock().get() == Other; }

private:
	std::weak_ptr<ObjectType> Impl;
};

// Defined down here because TSharedPtr must be complete before one can be built.
template <typename ObjectType, ESPMode Mode>
TSharedPtr<ObjectType, Mode> TSharedRef<ObjectType, Mode>::ToSharedPtr() const
{
	return TSharedPtr<ObjectType, Mode>(*this);
}

template <typename ObjectType, ESPMode Mode>
TWeakPtr<ObjectType, Mode> TSharedRef<ObjectType, Mode>::ToWeakPtr() const
{
	return TWeakPtr<ObjectType, Mode>(*this);
}

/** Lets an object hand out shared references to itself once it is owned by one. */
template <typename ObjectType, ESPMode Mode>
class TSharedFromThis : public std::enable_shared_from_this<ObjectType>
{
public:
	// Needs a shared owner to exist already; otherwise shared_from_this throws std::bad_weak_ptr.
	// A constructor therefore cannot call it, as ownership is recorded only after the object is
	// built.
	TSharedRef<ObjectType, Mode> AsShared()
	{
		return TSharedRef<ObjectType, Mode>::FromStd(this->shared_from_this());
	}
	TSharedRef<const ObjectType, Mode> AsShared() const
	{
		return TSharedRef<const ObjectType, Mode>::FromStd(this->shared_from_this());
	}
	TWeakPtr<ObjectType, Mode> AsWeak()
	{
		return TWeakPtr<ObjectType, Mode>(AsShared());
	}
	// Lets a caller find out whether AsShared can succeed, without risking the exception.
	bool DoesSharedInstanceExist() const
	{
		return !this->weak_from_this().expired();
	}

protected:
	TSharedFromThis() = default;
	// A copied object is a new object with no owner yet, so nothing is taken from the source.
	TSharedFromThis(const TSharedFromThis&)
	{
	}
	// Assigning contents leaves the target with the owners it had.
	TSharedFromThis& operator=(const TSharedFromThis&)
	{
		return *this;
	}
};

/** One allocation holds the object and its reference counts. */
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe, typename... ArgTypes>
TSharedRef<ObjectType, Mode> MakeShared(ArgTypes&&... Args)
{
	// The destructor runs when the last owner goes, but the memory stays until the last weak
	// pointer goes too, because the counts share the allocation.
	return TSharedRef<ObjectType, Mode>::FromStd(std::make_shared<ObjectType>(Forward<ArgTypes>(Args)...));
}

// The proxy lets the receiving side choose TSharedPtr or TSharedRef. A null object is accepted
// here and fails only on conversion to TSharedRef.
template <typename ObjectType>
UE::Core::Private::TRawPtrProxy<ObjectType> MakeShareable(ObjectType* InObject)
{
	return UE::Core::Private::TRawPtrProxy<ObjectType>{std::shared_ptr<ObjectType>(InObject)};
}

// Deleter runs in place of delete when the last owner goes, for objects that need another way of
// being released.
template <typename ObjectType, typename DeleterType>
UE::Core::Private::TRawPtrProxy<ObjectType> MakeShareable(ObjectType* InObject, DeleterType&& Deleter)
{
	return UE::Core::Private::TRawPtrProxy<ObjectType>{std::shared_ptr<ObjectType>(InObject, Forward<DeleterType>(Deleter))};
}

// The result shares the count of InPtr. No run-time type check is made, so the object must really
// be a CastToType; an empty pointer stays empty.
template <typename CastToType, typename CastFromType, ESPMode Mode>
TSharedPtr<CastToType, Mode> StaticCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InPtr)
{
	return TSharedPtr<CastToType, Mode>::FromStd(std::static_pointer_cast<CastToType>(UE::Core::Private::FSharedAccess::Std(InPtr)));
}

template <typename CastToType, typename CastFromType, ESPMode Mode>
TSharedRef<CastToType, Mode> StaticCastSharedRef(const TSharedRef<CastFromType, Mode>& InRef)
{
	return TSharedRef<CastToType, Mode>::FromStd(std::static_pointer_cast<CastToType>(UE::Core::Private::FSharedAccess::Std(InRef)));
}

// Changes only constness; the result is another owner of the same object.
template <typename CastToType, typename CastFromType, ESPMode Mode>
TSharedPtr<CastToType, Mode> ConstCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InPtr)
{
	return TSharedPtr<CastToType, Mode>::FromStd(std::const_pointer_cast<CastToType>(UE::Core::Private::FSharedAccess::Std(InPtr)));
}

template <typename CastToType, typename CastFromType, ESPMode Mode>
TSharedRef<CastToType, Mode> ConstCastSharedRef(const TSharedRef<CastFromType, Mode>& InRef)
{
	return TSharedRef<CastToType, Mode>::FromStd(std::const_pointer_cast<CastToType>(UE::Core::Private::FSharedAccess::Std(InRef)));
}

template <typename ObjectType, ESPMode Mode>
uint32 GetTypeHash(const TSharedPtr<ObjectType, Mode>& Ptr)
{
	// Drops the low four address bits, which are equal for objects aligned to 16 bytes: 0x1230 and
	// 0x1240 hash to 0x123 and 0x124. Null hashes to 0.
	return static_cast<uint32>(reinterpret_cast<UPTRINT>(Ptr.Get()) >> 4);
}

template <typename ObjectType, ESPMode Mode>
uint32 GetTypeHash(const TSharedRef<ObjectType, Mode>& Ref)
{
	// Uses the same formula as for TSharedPtr, so a reference and a pointer of the same type to
	// one object hash alike.
	return static_cast<uint32>(reinterpret_cast<UPTRINT>(&Ref.Get()) >> 4);
}
