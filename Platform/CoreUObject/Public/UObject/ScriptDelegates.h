#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtr.h"

#include <tuple>
#include <type_traits>
#include <utility>

// Dynamic (script-bindable) multicast delegates, as the engine's: each binding is
// an object and the name of one of its reflected functions, held weakly, so a
// binding never keeps its object alive and one whose object is gone is skipped.
// A pair (object, function) is bound at most once. Binding a function that is not
// reflected is refused with an error. A broadcast calls the bindings present when
// it starts, in the order they were bound; a handler may bind, unbind, clear or
// broadcast again: what it unbinds is not called afterwards, what it binds is
// first called by the next broadcast. Not thread-safe: game thread only.
//
//   DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnDone, int32, Code);
//   Event.AddDynamic(Listener, &UListener::HandleDone);   // HandleDone must be a reflected function

namespace UE::CoreUObject::Private
{
	/** True when Function names a reflected, non-static function of Object's class; otherwise logs why not. */
	COREUOBJECT_API bool CanBindDynamic(const UObject* Object, const FName& FunctionName);
	/** "&UClass::Function" (as the binding macros stringise it) to "Function". */
	COREUOBJECT_API FName TrimMemberFunctionName(const TCHAR* Written);
}

template <typename... ParamTypes>
class TDynamicMulticastDelegate
{
public:
	/** The parameter block handed to every bound function: a copy of each argument. */
	using FParams = std::tuple<std::decay_t<ParamTypes>...>;

	TDynamicMulticastDelegate() = default;
	TDynamicMulticastDelegate(const TDynamicMulticastDelegate& Other) : Entries(Other.CopyEntries()) {}
	TDynamicMulticastDelegate& operator=(const TDynamicMulticastDelegate& Other)
	{
		if (this != &Other)
		{
			Clear();
			Entries = Other.CopyEntries();
		}
		return *this;
	}

	template <typename UserClass>
	void __Internal_AddDynamic(UserClass* Object, void (UserClass::*Function)(ParamTypes...), FName FunctionName)
	{
		if (!UE::CoreUObject::Private::CanBindDynamic(Object, FunctionName) || Contains(Object, FunctionName))
		{
			return;
		}
		TSharedRef<FEntry> Entry = MakeShared<FEntry>();
		Entry->Object = Object;
		Entry->FunctionName = FunctionName;
		Entry->Invoke = [Function](UObject* Target, FParams& Params)
		{
			std::apply([Target, Function](auto&... Args)
				{ (static_cast<UserClass*>(Target)->*Function)(Args...); },
				Params);
		};
		RemoveStale();
		Entries.Add(Entry);
	}
	template <typename UserClass>
	void __Internal_AddUniqueDynamic(UserClass* Object, void (UserClass::*Function)(ParamTypes...), FName FunctionName)
	{
		__Internal_AddDynamic(Object, Function, FunctionName);
	}
	template <typename UserClass>
	void __Internal_RemoveDynamic(UserClass* Object, void (UserClass::*)(ParamTypes...), FName FunctionName)
	{
		Remove(Object, FunctionName);
	}
	template <typename UserClass>
	bool __Internal_IsAlreadyBound(UserClass* Object, void (UserClass::*)(ParamTypes...), FName FunctionName) const
	{
		return Contains(Object, FunctionName);
	}

	/** Whether (Object, FunctionName) is bound and its object still lives. */
	bool Contains(const UObject* Object, const FName& FunctionName) const
	{
		for (const TSharedRef<FEntry>& Entry : Entries)
		{
			if (Entry->FunctionName == FunctionName && Object != nullptr && Entry->Object.Get(true) == Object)
			{
				return true;
			}
		}
		return false;
	}
	void Remove(const UObject* Object, const FName& FunctionName)
	{
		for (int32 Index = 0; Index < Entries.Num(); ++Index)
		{
			if (Entries[Index]->FunctionName == FunctionName && Object != nullptr && Entries[Index]->Object.Get(true) == Object)
			{
				Entries[Index]->bRemoved = true;
				Entries.RemoveAt(Index);
				return;
			}
		}
	}
	/** Removes every binding of Object. */
	void RemoveAll(const UObject* Object)
	{
		for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
		{
			if (Entries[Index]->Object.Get(true) == Object)
			{
				Entries[Index]->bRemoved = true;
				Entries.RemoveAt(Index);
			}
		}
	}
	void Clear()
	{
		for (const TSharedRef<FEntry>& Entry : Entries)
		{
			Entry->bRemoved = true;
		}
		Entries.Empty();
	}
	/** True when at least one binding's object still lives. */
	bool IsBound() const
	{
		for (const TSharedRef<FEntry>& Entry : Entries)
		{
			if (Entry->Object.IsValid())
			{
				return true;
			}
		}
		return false;
	}

	/** Copies the arguments into one parameter block and calls every live binding with it. */
	void Broadcast(ParamTypes... Params) const
	{
		FParams Block(Params...);
		ProcessMulticastDelegate(Block);
	}
	/** Calls every live binding with an existing parameter block. */
	void ProcessMulticastDelegate(FParams& Block) const
	{
		const TArray<TSharedRef<FEntry>> Snapshot = Entries;
		for (const TSharedRef<FEntry>& Entry : Snapshot)
		{
			if (Entry->bRemoved)
			{
				continue;
			}
			// Objects destroyed or marked as garbage are skipped, as the engine skips them.
			if (UObject* Target = Entry->Object.Get())
			{
				Entry->Invoke(Target, Block);
			}
		}
		const_cast<TDynamicMulticastDelegate*>(this)->RemoveStale();
	}

private:
	struct FEntry
	{
		FWeakObjectPtr Object;
		FName FunctionName;
		TFunction<void(UObject*, FParams&)> Invoke;
		bool bRemoved = false;
	};

	void RemoveStale()
	{
		for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
		{
			if (Entries[Index]->Object.Get(true) == nullptr)
			{
				Entries[Index]->bRemoved = true;
				Entries.RemoveAt(Index);
			}
		}
	}

	TArray<TSharedRef<FEntry>> CopyEntries() const
	{
		TArray<TSharedRef<FEntry>> Copies;
		for (const TSharedRef<FEntry>& Entry : Entries)
		{
			TSharedRef<FEntry> Copy = MakeShared<FEntry>();
			Copy->Object = Entry->Object;
			Copy->FunctionName = Entry->FunctionName;
			Copy->Invoke = Entry->Invoke;
			Copies.Add(Copy);
		}
		return Copies;
	}

	TArray<TSharedRef<FEntry>> Entries;
};

#define AddDynamic(UserObject, FuncName) __Internal_AddDynamic(UserObject, FuncName, ::UE::CoreUObject::Private::TrimMemberFunctionName(TEXT(#FuncName)))
#define AddUniqueDynamic(UserObject, FuncName) __Internal_AddUniqueDynamic(UserObject, FuncName, ::UE::CoreUObject::Private::TrimMemberFunctionName(TEXT(#FuncName)))
#define RemoveDynamic(UserObject, FuncName) __Internal_RemoveDynamic(UserObject, FuncName, ::UE::CoreUObject::Private::TrimMemberFunctionName(TEXT(#FuncName)))
#define IsAlreadyBound(UserObject, FuncName) __Internal_IsAlreadyBound(UserObject, FuncName, ::UE::CoreUObject::Private::TrimMemberFunctionName(TEXT(#FuncName)))

#define DECLARE_DYNAMIC_MULTICAST_DELEGATE(DelegateName) \
	class DelegateName : public TDynamicMulticastDelegate<> \
	{ \
	};
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(DelegateName, T1, N1) \
	class DelegateName : public TDynamicMulticastDelegate<T1> \
	{ \
	};
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(DelegateName, T1, N1, T2, N2) \
	class DelegateName : public TDynamicMulticastDelegate<T1, T2> \
	{ \
	};
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_ThreeParams(DelegateName, T1, N1, T2, N2, T3, N3) \
	class DelegateName : public TDynamicMulticastDelegate<T1, T2, T3> \
	{ \
	};
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(DelegateName, T1, N1, T2, N2, T3, N3, T4, N4) \
	class DelegateName : public TDynamicMulticastDelegate<T1, T2, T3, T4> \
	{ \
	};
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FiveParams(DelegateName, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5) \
	class DelegateName : public TDynamicMulticastDelegate<T1, T2, T3, T4, T5> \
	{ \
	};
