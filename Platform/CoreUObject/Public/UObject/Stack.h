#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

// The frame of one reflected call: the function and its parameter block, laid out as the
// function's parameter properties say. A script entry reads the parameters in declaration
// order, each once, with the C++ type it was registered with.

class FFrame
{
public:
	FFrame(UObject* InObject, const UFunction* InNode, void* InLocals) : Object(InObject), Node(InNode), Locals(static_cast<uint8*>(InLocals))
	{
	}

	/** Copies the next parameter into Result. */
	template <typename T>
	void StepCompiledIn(T* Result)
	{
		*Result = *NextParameter<T>();
	}

	/** The next parameter by reference: an out parameter is the block's own storage; any other is copied into Temp, which is returned. */
	template <typename T>
	T& StepCompiledInRef(T* Temp)
	{
		const bool bOut = Node->GetProperties()[NextIndex]->HasAnyPropertyFlags(CPF_OutParm);
		T* Value = NextParameter<T>();
		if (bOut)
		{
			return *Value;
		}
		*Temp = *Value;
		return *Temp;
	}

	/** After the last parameter: every parameter but the return value has been read. */
	void Finish() const
	{
		const TArray<const FProperty*>& Parameters = Node->GetProperties();
		check(NextIndex == Parameters.Num() || (NextIndex == Parameters.Num() - 1 && Parameters[NextIndex]->HasAnyPropertyFlags(CPF_ReturnParm)));
	}

	UObject* Object = nullptr;
	const UFunction* Node = nullptr;
	uint8* Locals = nullptr;

private:
	template <typename T>
	T* NextParameter()
	{
		const TArray<const FProperty*>& Parameters = Node->GetProperties();
		check(NextIndex < Parameters.Num());
		const FProperty* Property = Parameters[NextIndex++];
		// A read with another type than the registered one would reinterpret the block.
		check(!Property->HasAnyPropertyFlags(CPF_ReturnParm) && Property->GetSize() == static_cast<int32>(sizeof(T)));
		return Property->ContainerPtrToValuePtr<T>(Locals);
	}

	int32 NextIndex = 0;
};
