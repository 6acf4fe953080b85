/*
 * Answers questions about reflected types: lookups of properties, functions and enum entries, and
 * construction, destruction and copying of struct instances in raw memory. Searches are linear
 * and, for structs and classes, go from the type itself up through its parents, so the most
 * derived match wins. A failed lookup gives null, None, an empty string or INDEX_NONE and doesn't
 * assert. The enum lookups by value and by name build on the ones by index and pass such a failure
 * along.
 */
#include "UObject/Class.h"

#include "UObject/Stack.h"

FString UField::GetPathName() const
{
	return Package ? Package->GetName() + TEXT(".") + GetName() : GetName();
}

const FProperty* UStruct::FindPropertyByName(const FName& InName) const
{
	for (const UStruct* Struct = this; Struct; Struct = Struct->SuperStruct)
	{
		for (const FProperty* Property : Struct->PropertyViews)
		{
			if (Property->GetFName() == InName)
			{
				return Property;
			}
		}
	}
	return nullptr;
}

// Dest must have room for ArrayDim elements laid end to end, Size bytes apart.
void UScriptStruct::InitializeStruct(void* Dest, int32 ArrayDim) const
{
	check(Ops);
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		// Widened before multiplying, so large arrays don't overflow int32; with a Size of 24,
		// element 2 starts at byte 48.
		Ops->Construct(static_cast<uint8*>(Dest) + static_cast<SIZE_T>(Index) * static_cast<SIZE_T>(Size));
	}
}

void UScriptStruct::DestroyStruct(void* Dest, int32 ArrayDim) const
{
	check(Ops);
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		Ops->Destruct(static_cast<uint8*>(Dest) + static_cast<SIZE_T>(Index) * static_cast<SIZE_T>(Size));
	}
}

void UScriptStruct::CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim) const
{
	check(Ops);
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		const SIZE_T Offset = static_cast<SIZE_T>(Index) * static_cast<SIZE_T>(Size);
		Ops->Copy(static_cast<uint8*>(Dest) + Offset, static_cast<const uint8*>(Src) + Offset);
	}
}

const FProperty* UFunction::GetReturnProperty() const
{
	for (const FProperty* Property : PropertyViews)
	{
		if (Property->HasAnyPropertyFlags(CPF_ReturnParm))
		{
			return Property;
		}
	}
	// Reached for functions that return nothing; ProcessEvent then passes a null result pointer.
	return nullptr;
}

void UFunction::Invoke(UObject* Obj, FFrame& Stack, void* const Result) const
{
	check(Func != nullptr);
	Func(Obj, Stack, Result);
}

// A class counts as a child of itself, and a null Other gives false.
bool UClass::IsChildOf(const UStruct* Other) const
{
	for (const UStruct* Struct = this; Struct; Struct = Struct->SuperStruct)
	{
		if (Struct == Other)
		{
			return true;
		}
	}
	return false;
}

const UFunction* UClass::FindFunctionByName(const FName& InName) const
{
	for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
	{
		for (const UFunction* Function : Class->FunctionViews)
		{
			if (Function->GetFName() == InName)
			{
				return Function;
			}
		}
	}
	return nullptr;
}

FName UEnum::GetNameByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? Names[Index].Key : FName(NAME_None);
}

FString UEnum::GetNameStringByIndex(int32 Index) const
{
	if (!Names.IsValidIndex(Index))
	{
		return FString();
	}
	FString Full = Names[Index].Key.ToString();
	FString Left;
	FString Right;
	// Splits at the last "::", so "EColor::Red" gives "Red"; a name without the separator comes
	// back whole.
	if (Full.Split(TEXT("::"), &Left, &Right, ESearchCase::CaseSensitive, ESearchDir::FromEnd))
	{
		return Right;
	}
	return Full;
}

int64 UEnum::GetValueByIndex(int32 Index) const
{
	// INDEX_NONE is -1, which an entry may also hold as its real value, so check the index where
	// that matters.
	return Names.IsValidIndex(Index) ? Names[Index].Value : INDEX_NONE;
}

int32 UEnum::GetIndexByValue(int64 Value) const
{
	// If several entries share a value, the first one is returned.
	return Names.IndexOfByPredicate([Value](const TPair<FName, int64>& Entry)
		{ return Entry.Value == Value; });
}

FName UEnum::GetNameByValue(int64 Value) const
{
	return GetNameByIndex(GetIndexByValue(Value));
}

FString UEnum::GetNameStringByValue(int64 Value) const
{
	return GetNameStringByIndex(GetIndexByValue(Value));
}

int32 UEnum::GetIndexByName(const FName& InName) const
{
	for (int32 Index = 0; Index < Names.Num(); ++Index)
	{
		// Accepts both the full and the short form, so "EColor::Red" and "Red" find the same
		// entry.
		if (Names[Index].Key == InName || FName(GetNameStringByIndex(Index)) == InName)
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

int64 UEnum::GetValueByName(const FName& InName) const
{
	const int32 Index = GetIndexByName(InName);
	return Index == INDEX_NONE ? INDEX_NONE : Names[Index].Value;
}

int64 UEnum::GetMaxEnumValue() const
{
	// Starting from 0 means an empty enum, or one with only negative values, yields 0.
	int64 Max = 0;
	for (const TPair<FName, int64>& Entry : Names)
	{
		Max = FMath::Max(Max, Entry.Value);
	}
	return Max;
}

FString UEnum::GetDisplayNameTextStringByIndex(int32 Index) const
{
	return DisplayNames.IsValidIndex(Index) ? DisplayNames[Index] : FString();
}
