#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

#include <type_traits>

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

namespace UE::CoreUObject::Private
{
	/** Reads ParamTypes from the frame in order, each into a default-constructed local unless it is an out parameter, then runs Call with them. */
	template <typename... ParamTypes>
	struct TFrameReader;

	template <>
	struct TFrameReader<>
	{
		template <typename CallType>
		static void Read(FFrame& Stack, CallType&& Call)
		{
			Stack.Finish();
			Call();
		}
	};

	template <typename First, typename... Rest>
	struct TFrameReader<First, Rest...>
	{
		template <typename CallType>
		static void Read(FFrame& Stack, CallType&& Call)
		{
			std::remove_cvref_t<First> Temp{};
			std::remove_cvref_t<First>& Value = Stack.StepCompiledInRef(&Temp);
			TFrameReader<Rest...>::Read(Stack, [&Call, &Value](auto&... Tail)
				{ Call(Value, Tail...); });
		}
	};

	template <typename ReturnType, typename CallType>
	void StoreReturnValue(void* const Result, CallType&& Call)
	{
		if constexpr (std::is_void_v<ReturnType>)
		{
			Call();
		}
		else
		{
			check(Result != nullptr);
			*static_cast<std::remove_cvref_t<ReturnType>*>(Result) = Call();
		}
	}

	/** The parameter and return types of a native function, and the running of one call of it from a frame. */
	template <typename ReturnType, typename... ParamTypes>
	struct TNativeSignature
	{
		using Return = ReturnType;
		static constexpr SIZE_T NumParams = sizeof...(ParamTypes);

		/** Visit.template operator()<ParamType>() for each parameter, in order. */
		template <typename VisitorType>
		static void VisitParams(VisitorType&& Visit)
		{
			(Visit.template operator()<ParamTypes>(), ...);
		}

		/** Reads the parameters from the frame, runs Invoke with them and writes what it returns into Result. */
		template <typename InvokeType>
		static void Run(FFrame& Stack, void* const Result, InvokeType&& Invoke)
		{
			TFrameReader<ParamTypes...>::Read(Stack, [Result, &Invoke](auto&... Args)
				{ StoreReturnValue<ReturnType>(Result, [&Invoke, &Args...]
					  { return Invoke(Args...); }); });
		}
	};

	/** What the declaration of a native function gives its reflection: its signature and its script entry, Call. */
	template <auto Function, typename Signature = decltype(Function)>
	struct TNativeFunction;

	template <auto Function, typename ReturnType, typename... ParamTypes>
	struct TNativeFunction<Function, ReturnType (*)(ParamTypes...)> : TNativeSignature<ReturnType, ParamTypes...>
	{
		static void Call(UObject*, FFrame& Stack, void* const Result)
		{
			TNativeFunction::Run(Stack, Result, [](auto&... Args)
				{ return Function(Args...); });
		}
	};

	template <auto Function, typename OwnerType, typename ReturnType, typename... ParamTypes>
	struct TNativeMemberFunction : TNativeSignature<ReturnType, ParamTypes...>
	{
		static void Call(UObject* Context, FFrame& Stack, void* const Result)
		{
			OwnerType* const This = static_cast<OwnerType*>(Context);
			check(This != nullptr);
			TNativeMemberFunction::Run(Stack, Result, [This](auto&... Args)
				{ return (This->*Function)(Args...); });
		}
	};

	template <auto Function, typename OwnerType, typename ReturnType, typename... ParamTypes>
	struct TNativeFunction<Function, ReturnType (OwnerType::*)(ParamTypes...)> : TNativeMemberFunction<Function, OwnerType, ReturnType, ParamTypes...>
	{
	};

	template <auto Function, typename OwnerType, typename ReturnType, typename... ParamTypes>
	struct TNativeFunction<Function, ReturnType (OwnerType::*)(ParamTypes...) const>
		: TNativeMemberFunction<Function, const OwnerType, ReturnType, ParamTypes...>
	{
	};
}
