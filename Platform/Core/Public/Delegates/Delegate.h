#pragma once

#include "Containers/Array.h"
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <atomic>

// Native single-cast and multicast delegates, as the engine's. They are not
// thread-safe: bind, unbind and broadcast a delegate on one thread. A multicast
// broadcast may add or remove bindings from inside a handler: a binding added
// during a broadcast is first called by the next one, a binding removed during a
// broadcast is not called again, and the handler that removes itself keeps
// running safely to its end. Handlers run in the order they were added.

/** Names one binding; a default handle names none. Handles are unique for the process. */
class FDelegateHandle
{
public:
	enum EGenerateNewHandleType
	{
		GenerateNewHandle
	};

	FDelegateHandle() = default;
	explicit FDelegateHandle(EGenerateNewHandleType) : ID(NextID()) {}

	bool IsValid() const { return ID != 0; }
	void Reset() { ID = 0; }

	bool operator==(const FDelegateHandle& Other) const { return ID == Other.ID; }
	bool operator!=(const FDelegateHandle& Other) const { return ID != Other.ID; }
	friend uint32 GetTypeHash(const FDelegateHandle& Handle) { return GetTypeHash(Handle.ID); }

private:
	static uint64 NextID()
	{
		static std::atomic<uint64> Counter{0};
		return Counter.fetch_add(1, std::memory_order_relaxed) + 1;
	}

	uint64 ID = 0;
};

template <typename FuncType>
class TDelegate;

/** A single-cast delegate: at most one callable, with the handle of its binding. */
template <typename RetValType, typename... ParamTypes>
class TDelegate<RetValType(ParamTypes...)>
{
public:
	TDelegate() = default;

	static TDelegate CreateStatic(RetValType (*Function)(ParamTypes...))
	{
		TDelegate Result;
		Result.BindStatic(Function);
		return Result;
	}
	template <typename FunctorType>
	static TDelegate CreateLambda(FunctorType&& Functor)
	{
		TDelegate Result;
		Result.BindLambda(Forward<FunctorType>(Functor));
		return Result;
	}
	template <typename UserClass>
	static TDelegate CreateRaw(UserClass* Object, RetValType (UserClass::*Method)(ParamTypes...))
	{
		return CreateLambda([Object, Method](ParamTypes... Params) -> RetValType
			{ return (Object->*Method)(Forward<ParamTypes>(Params)...); });
	}

	void BindStatic(RetValType (*Function)(ParamTypes...))
	{
		check(Function != nullptr);
		Callable = Function;
		Handle = FDelegateHandle(FDelegateHandle::GenerateNewHandle);
	}
	template <typename FunctorType>
	void BindLambda(FunctorType&& Functor)
	{
		Callable = TFunction<RetValType(ParamTypes...)>(Forward<FunctorType>(Functor));
		Handle = FDelegateHandle(FDelegateHandle::GenerateNewHandle);
	}
	void Unbind()
	{
		Callable = nullptr;
		Handle.Reset();
	}

	bool IsBound() const { return static_cast<bool>(Callable); }
	FDelegateHandle GetHandle() const { return Handle; }

	/** Calls the bound callable; calling an unbound delegate is a programming error. */
	RetValType Execute(ParamTypes... Params) const
	{
		check(IsBound());
		return Callable(Forward<ParamTypes>(Params)...);
	}
	/** Calls the callable when one is bound; reports whether it was. */
	bool ExecuteIfBound(ParamTypes... Params) const
		requires std::is_void_v<RetValType>
	{
		if (!IsBound())
		{
			return false;
		}
		Callable(Forward<ParamTypes>(Params)...);
		return true;
	}

private:
	TFunction<RetValType(ParamTypes...)> Callable;
	FDelegateHandle Handle;
};

template <typename FuncType>
class TMulticastDelegate;

/**
 * A list of void callables called together by Broadcast. Each binding keeps the
 * handle it was added with; Remove takes that handle. See the unit comment for
 * what handlers may do during a broadcast.
 */
template <typename... ParamTypes>
class TMulticastDelegate<void(ParamTypes...)>
{
public:
	using FDelegate = TDelegate<void(ParamTypes...)>;

	TMulticastDelegate() = default;
	// A copy takes the bindings as they are; a broadcast in progress stays with the original.
	TMulticastDelegate(const TMulticastDelegate& Other) : Entries(Other.LiveEntries()) {}
	TMulticastDelegate& operator=(const TMulticastDelegate& Other)
	{
		if (this != &Other)
		{
			Clear();
			Entries = Other.LiveEntries();
		}
		return *this;
	}

	/** Adds a bound delegate; returns its handle (an invalid handle for an unbound delegate, which is not added). */
	FDelegateHandle Add(const FDelegate& Delegate)
	{
		if (!Delegate.IsBound())
		{
			return FDelegateHandle();
		}
		TSharedRef<FEntry> Entry = MakeShared<FEntry>();
		Entry->Delegate = Delegate;
		Entries.Add(Entry);
		return Delegate.GetHandle();
	}
	FDelegateHandle AddStatic(void (*Function)(ParamTypes...)) { return Add(FDelegate::CreateStatic(Function)); }
	template <typename FunctorType>
	FDelegateHandle AddLambda(FunctorType&& Functor)
	{
		return Add(FDelegate::CreateLambda(Forward<FunctorType>(Functor)));
	}
	template <typename UserClass>
	FDelegateHandle AddRaw(UserClass* Object, void (UserClass::*Method)(ParamTypes...))
	{
		return Add(FDelegate::CreateRaw(Object, Method));
	}

	/** Removes the binding with this handle; false when there is none. */
	bool Remove(FDelegateHandle Handle)
	{
		if (!Handle.IsValid())
		{
			return false;
		}
		for (int32 Index = 0; Index < Entries.Num(); ++Index)
		{
			TSharedRef<FEntry>& Entry = Entries[Index];
			if (!Entry->bRemoved && Entry->Delegate.GetHandle() == Handle)
			{
				Entry->bRemoved = true;
				// A running broadcast holds its own reference, so the callable outlives its own removal.
				Entries.RemoveAt(Index);
				return true;
			}
		}
		return false;
	}
	void Clear()
	{
		for (TSharedRef<FEntry>& Entry : Entries)
		{
			Entry->bRemoved = true;
		}
		Entries.Empty();
	}

	bool IsBound() const { return Entries.Num() > 0; }

	/** Calls every binding present when the broadcast starts and not removed before its turn. */
	void Broadcast(ParamTypes... Params) const
	{
		const TArray<TSharedRef<FEntry>> Snapshot = Entries;
		for (const TSharedRef<FEntry>& Entry : Snapshot)
		{
			if (!Entry->bRemoved)
			{
				Entry->Delegate.Execute(Params...);
			}
		}
	}

private:
	struct FEntry
	{
		FDelegate Delegate;
		bool bRemoved = false;
	};

	TArray<TSharedRef<FEntry>> LiveEntries() const
	{
		TArray<TSharedRef<FEntry>> Copies;
		for (const TSharedRef<FEntry>& Entry : Entries)
		{
			TSharedRef<FEntry> Copy = MakeShared<FEntry>();
			Copy->Delegate = Entry->Delegate;
			Copies.Add(Copy);
		}
		return Copies;
	}

	TArray<TSharedRef<FEntry>> Entries;
};

using FSimpleDelegate = TDelegate<void()>;
using FSimpleMulticastDelegate = TMulticastDelegate<void()>;

#define DECLARE_DELEGATE(DelegateName) using DelegateName = TDelegate<void()>;
#define DECLARE_DELEGATE_OneParam(DelegateName, P1) using DelegateName = TDelegate<void(P1)>;
#define DECLARE_DELEGATE_TwoParams(DelegateName, P1, P2) using DelegateName = TDelegate<void(P1, P2)>;
#define DECLARE_DELEGATE_ThreeParams(DelegateName, P1, P2, P3) using DelegateName = TDelegate<void(P1, P2, P3)>;
#define DECLARE_DELEGATE_RetVal(RetVal, DelegateName) using DelegateName = TDelegate<RetVal()>;
#define DECLARE_DELEGATE_RetVal_OneParam(RetVal, DelegateName, P1) using DelegateName = TDelegate<RetVal(P1)>;
#define DECLARE_DELEGATE_RetVal_TwoParams(RetVal, DelegateName, P1, P2) using DelegateName = TDelegate<RetVal(P1, P2)>;
#define DECLARE_MULTICAST_DELEGATE(DelegateName) using DelegateName = TMulticastDelegate<void()>;
#define DECLARE_MULTICAST_DELEGATE_OneParam(DelegateName, P1) using DelegateName = TMulticastDelegate<void(P1)>;
#define DECLARE_MULTICAST_DELEGATE_TwoParams(DelegateName, P1, P2) using DelegateName = TMulticastDelegate<void(P1, P2)>;
#define DECLARE_MULTICAST_DELEGATE_ThreeParams(DelegateName, P1, P2, P3) using DelegateName = TMulticastDelegate<void(P1, P2, P3)>;
