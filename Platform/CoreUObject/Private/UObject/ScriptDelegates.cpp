/*
 * Checks whether a reflected member function can be bound to a dynamic delegate by name, calls
 * such a binding, and extracts the bare function name from a written member pointer.
 */
#include "UObject/ScriptDelegates.h"

#include "UObject/Class.h"

DEFINE_LOG_CATEGORY_STATIC(LogDelegate, Log, All);

namespace UE::CoreUObject::Private
{
	bool CanBindDynamic(const UObject* Object, const FName& FunctionName)
	{
		if (!IsValid(Object))
		{
			UE_LOG(LogDelegate, Error, TEXT("Cannot bind '%s' to a dynamic delegate: the object is null or garbage."), *FunctionName.ToString());
			return false;
		}
		const UClass* Class = Object->GetClass();
		const UFunction* Function = Class ? Class->FindFunctionByName(FunctionName) : nullptr;
		if (Function == nullptr || Function->HasAnyFunctionFlags(FUNC_Static))
		{
			UE_LOG(LogDelegate, Error, TEXT("Cannot bind '%s' of %s to a dynamic delegate: it is not a reflected member function (UFUNCTION)."),
				*FunctionName.ToString(), *Object->GetName());
			return false;
		}
		if (Function->Func == nullptr)
		{
			UE_LOG(LogDelegate, Error, TEXT("Cannot bind '%s' of %s to a dynamic delegate: it has no script entry."), *FunctionName.ToString(), *Object->GetName());
			return false;
		}
		return true;
	}

	// The name is looked up again on every call and a missing function is skipped silently, but
	// Object is dereferenced at once and must not be null.
	void CallDynamicBinding(UObject* Object, const FName& FunctionName, void* Parameters)
	{
		const UClass* Class = Object->GetClass();
		if (const UFunction* Function = Class ? Class->FindFunctionByName(FunctionName) : nullptr)
		{
			Object->ProcessEvent(Function, Parameters);
		}
	}

	FName TrimMemberFunctionName(const TCHAR* Written)
	{
		FString Name(Written);
		int32 Separator = INDEX_NONE;
		// "&UFoo::Bar" has its last colon at index 6, so chopping 7 characters leaves "Bar"; a
		// plain "&Bar" has no colon and loses its ampersand below.
		if (Name.FindLastChar(TEXT(':'), Separator))
		{
			Name = Name.RightChop(Separator + 1);
		}
		Name.TrimStartAndEndInline();
		Name.RemoveFromStart(TEXT("&"));
		return FName(*Name);
	}
}
