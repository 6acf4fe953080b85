#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtr.h"

#include <type_traits>
#include <utility>

// Dynamic (script-bindable) multicast delegates, as the engine's: each binding is
// an object and the name of one of its reflected functions, held weakly, so a
// binding never keeps its object alive and one whose object is gone is skipped.
// A pair (object, function) is bound at most once. Binding a function that is not
// reflected, or has no script entry, is refused with an error. A broadcast copies
// its arguments into one parameter block, laid out as a struct of the parameters
// in declaration order (the layout reflected signatures give), and calls each
// binding's function through ProcessEvent with that block. It calls the bindings
// present when it starts, in the order they were bound; a handler may bind,
// unbind, clear or broadcast again: what it unbinds is not called afterwards,
// what it binds is first called by the next broadcast. Not thread-safe: game
// thread only.
//
//   DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnDone, int32, Code);
//   Event.AddDynamic(Listener, &UListener::HandleDone);   // HandleDone must be a reflected function

namespace UE::CoreUObject::Private
{
	/** True when Function names a reflected, non-static function of Object's class with a script entry; otherwise logs why not. */
	COREUOBJECT_API bool CanBindDynamic(const UObject* Object, const FName& FunctionName);
	/** "&UClass::Function" (as the binding macros stringise it) to "Function". */
	COREUOBJECT_API FName TrimMemberFunctionName(const TCHAR* Written);
	/** Calls Object's reflected function FunctionName with a parameter block; nothing when the class has no such function. */
	COREUOBJECT_API void CallDynamicBinding(UObject* Object, const FName& FunctionName, void* Parameters);
}

template <typename... ParamTypes>
class TDynamicMulticastDelegate
{
public:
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
	void __Internal_AddDynamic(UserClass* Object, void (UserClass::*)(ParamTypes...), FName FunctionName)
	{
		if (!UE::CoreUObject::Private::CanBindDynamic(Object, FunctionName) || Contains(Object, FunctionName))
		{
			return;
		}
		TSharedRef<FEntry> Entry = MakeShared<FEntry>();
		Entry->Object = Object;
		Entry->FunctionName = FunctionName;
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

	/** Calls every live binding with Parameters, a block laid out as the delegate's signature. */
	void ProcessMulticastDelegate(void* Parameters) const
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
				UE::CoreUObject::Private::CallDynamicBinding(Target, Entry->FunctionName, Parameters);
			}
		}
		const_cast<TDynamicMulticastDelegate*>(this)->RemoveStale();
	}

private:
	struct FEntry
	{
		FWeakObjectPtr Object;
		FName FunctionName;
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

// Each delegate type carries its parameter block FParams (a copy of every argument, in order) and a
// Broadcast that fills it, as the engine's generated wrappers do.
#define ZM_DELEGATE_UNPAREN(...) __VA_ARGS__
#define ZM_DYNAMIC_MULTICAST_DELEGATE_CLASS(DelegateName, Types, Members, Params, Args) \
	class DelegateName : public TDynamicMulticastDelegate<ZM_DELEGATE_UNPAREN Types> \
	{ \
	public: \
		struct FParams \
		{ \
			ZM_DELEGATE_UNPAREN Members \
		}; \
		void Broadcast(ZM_DELEGATE_UNPAREN Params) const \
		{ \
			FParams Parameters{ZM_DELEGATE_UNPAREN Args}; \
			ProcessMulticastDelegate(&Parameters); \
		} \
	};

#define DECLARE_DYNAMIC_MULTICAST_DELEGATE(DelegateName) ZM_DYNAMIC_MULTICAST_DELEGATE_CLASS(DelegateName, (), (), (), ())
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(DelegateName, T1, N1) \
	ZM_DYNAMIC_MULTICAST_DELEGATE_CLASS(DelegateName, (T1), (std::decay_t<T1> N1;), (T1 In1), (In1))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(DelegateName, T1, N1, T2, N2) \
	ZM_DYNAMIC_MULTICAST_DELEGATE_CLASS(DelegateName, (T1, T2), (std::decay_t<T1> N1; std::decay_t<T2> N2;), (T1 In1, T2 In2), (In1, In2))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_ThreeParams(DelegateName, T1, N1, T2, N2, T3, N3) \
	ZM_DYNAMIC_MULTICAST_DELEGATE_CLASS(DelegateName, (T1, T2, T3), (std::decay_t<T1> N1; std::decay_t<T2> N2; std::decay_t<T3> N3;), (T1 In1, T2 In2, T3 In3), \
		(In1, In2, In3))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(DelegateName, T1, N1, T2, N2, T3, N3, T4, N4) \
	ZM_DYNAMIC_MULTICAST_DELEGATE_CLASS(DelegateName, (T1, T2, T3, T4), (std::decay_t<T1> N1; std::decay_t<T2> N2; std::decay_t<T3> N3; std::decay_t<T4> N4;), \
		(T1 In1, T2 In2, T3 In3, T4 In4), (In1, In2, In3, In4))
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FiveParams(DelegateName, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5) \
	ZM_DYNAMIC_MULTICAST_DELEGATE_CLASS(DelegateName, (T1, T2, T3, T4, T5), \
		(std::decay_t<T1> N1; std::decay_t<T2> N2; std::decay_t<T3> N3; std::decay_t<T4> N4; std::decay_t<T5> N5;), (T1 In1, T2 In2, T3 In3, T4 In4, T5 In5), \
		(In1, In2, In3, In4, In5))
