/*
 * Stores any callable that fits a signature behind one fixed type. The two owning wrappers keep a
 * decayed copy of the callable, may be empty and check for that when called; TFunction leaves
 * storage to std::function, while TUniqueFunction has its own virtual holder. TFunctionRef keeps
 * just an address and a function that knows the callable's real type, so making one copies
 * nothing. Call arguments are forwarded through each layer to the callable.
 */
#pragma once

#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/UnrealTemplate.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

// Callable wrappers of the engine: TFunction (copyable, owning), TUniqueFunction
// (move-only, owning) and TFunctionRef (non-owning, never unbound).

template <typename FuncType>
class TFunction;
template <typename FuncType>
class TUniqueFunction;
template <typename FuncType>
class TFunctionRef;

namespace UE::Core::Private
{
	// Marks the wrappers of this file, so that an owning wrapper built from another one can ask
	// whether the source is bound.
	template <typename T>
	struct TIsFunctionWrapper : std::false_type
	{
	};
	template <typename F>
	struct TIsFunctionWrapper<TFunction<F>> : std::true_type
	{
	};
	template <typename F>
	struct TIsFunctionWrapper<TUniqueFunction<F>> : std::true_type
	{
	};
	template <typename F>
	struct TIsFunctionWrapper<TFunctionRef<F>> : std::true_type
	{
	};
}

template <typename Ret, typename... ParamTypes>
class TFunction<Ret(ParamTypes...)>
{
public:
	TFunction() = default;
	TFunction(std::nullptr_t)
	{
	}

	// Excludes TFunction itself, so that copies and moves reach their own constructors instead of
	// wrapping a TFunction inside another.
	template <typename FunctorType,
		typename = std::enable_if_t<!std::is_same_v<std::decay_t<FunctorType>, TFunction> &&
			std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>>>
	TFunction(FunctorType&& Functor)
	{
		using DecayedType = std::decay_t<FunctorType>;
		if constexpr (std::is_pointer_v<DecayedType> || std::is_member_pointer_v<DecayedType>)
		{
			// A null function or member pointer leaves the wrapper unbound, so IsSet tells the
			// truth.
			if (Functor == nullptr)
			{
				return;
			}
		}
		if constexpr (UE::Core::Private::TIsFunctionWrapper<DecayedType>::value)
		{
			// An empty wrapper of another signature stays empty here. Without this, a
			// TFunction<void()> made from an empty TFunction<int()> would report itself set and
			// fail only inside the call.
			if (!Functor)
			{
				return;
			}
		}
		Impl = std::function<Ret(ParamTypes...)>(Forward<FunctorType>(Functor));
	}

	TFunction(const TFunction&) = default;
	TFunction(TFunction&& Other) noexcept : Impl(MoveTemp(Other.Impl))
	{
		// A moved-from std::function has an unspecified state, so the source is cleared to make it
		// reliably unbound.
		Other.Impl = nullptr;
	}
	TFunction& operator=(const TFunction&) = default;
	TFunction& operator=(TFunction&& Other) noexcept
	{
		// On self-assignment, clearing Other would also clear this function.
		if (this != &Other)
		{
			Impl = MoveTemp(Other.Impl);
			Other.Impl = nullptr;
		}
		return *this;
	}
	TFunction& operator=(std::nullptr_t)
	{
		Impl = nullptr;
		return *this;
	}

	Ret operator()(ParamTypes... Params) const
	{
		check(Impl);
		return Impl(Forward<ParamTypes>(Params)...);
	}

	explicit operator bool() const { return static_cast<bool>(Impl); }
	bool IsSet() const { return static_cast<bool>(Impl); }
	void Reset() { Impl = nullptr; }
	void CheckCallable() const { check(Impl); }

private:
	std::function<Ret(ParamTypes...)> Impl;
};

template <typename Ret, typename... ParamTypes>
class TUniqueFunction<Ret(ParamTypes...)>
{
	// Hides the callable's type behind a virtual call. std::function cannot be used here because
	// it demands a copyable callable.
	struct FCallableBase
	{
		virtual ~FCallableBase() = default;
		virtual Ret Call(ParamTypes... Params) = 0;
	};
	template <typename FunctorType>
	struct TCallable final : FCallableBase
	{
		template <typename ArgType>
		explicit TCallable(ArgType&& InFunctor) : Functor(Forward<ArgType>(InFunctor))
		{
		}
		Ret Call(ParamTypes... Params) override
		{
			return std::invoke(Functor, Forward<ParamTypes>(Params)...);
		}
		FunctorType Functor;
	};

public:
	TUniqueFunction() = default;
	TUniqueFunction(std::nullptr_t)
	{
	}

	template <typename FunctorType,
		typename = std::enable_if_t<!std::is_same_v<std::decay_t<FunctorType>, TUniqueFunction> &&
			std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>>>
	TUniqueFunction(FunctorType&& Functor)
	{
		using DecayedType = std::decay_t<FunctorType>;
		if constexpr (std::is_pointer_v<DecayedType> || std::is_member_pointer_v<DecayedType>)
		{
			if (Functor == nullptr)
			{
				return;
			}
		}
		if constexpr (UE::Core::Private::TIsFunctionWrapper<DecayedType>::value)
		{
			if (!Functor)
			{
				return;
			}
		}
		// Moves an rvalue callable into the heap holder, so a lambda that captured a unique
		// pointer is accepted.
		Impl = std::make_unique<TCallable<DecayedType>>(Forward<FunctorType>(Functor));
	}

	// Moving the unique pointer leaves the source null, so no explicit clearing is needed.
	TUniqueFunction(TUniqueFunction&&) noexcept = default;
	TUniqueFunction& operator=(TUniqueFunction&&) noexcept = default;
	TUniqueFunction(const TUniqueFunction&) = delete;
	TUniqueFunction& operator=(const TUniqueFunction&) = delete;
	TUniqueFunction& operator=(std::nullptr_t)
	{
		Impl.reset();
		return *this;
	}

	// Const covers the pointer and not the callable, so a call may still change the callable's own
	// state.
	Ret operator()(ParamTypes... Params) const
	{
		check(Impl);
		return Impl->Call(Forward<ParamTypes>(Params)...);
	}

	explicit operator bool() const { return Impl != nullptr; }
	bool IsSet() const { return Impl != nullptr; }
	void Reset() { Impl.reset(); }
	void CheckCallable() const { check(Impl); }

private:
	std::unique_ptr<FCallableBase> Impl;
};

template <typename Ret, typename... ParamTypes>
class TFunctionRef<Ret(ParamTypes...)>
{
public:
	template <typename FunctorType,
		typename = std::enable_if_t<!std::is_same_v<std::decay_t<FunctorType>, TFunctionRef> &&
			std::is_invocable_r_v<Ret, std::remove_reference_t<FunctorType>&, ParamTypes...>>>
	TFunctionRef(FunctorType&& Functor)
	{
		using PointeeType = std::remove_reference_t<FunctorType>;
		// A function is not an object and static_cast cannot turn its address into void*, hence
		// the separate branch with reinterpret_cast.
		if constexpr (std::is_function_v<PointeeType>)
		{
			Callable = reinterpret_cast<void*>(&Functor);
			Invoker = [](void* Obj, ParamTypes... Params) -> Ret
			{
				return std::invoke(*reinterpret_cast<PointeeType*>(Obj), Forward<ParamTypes>(Params)...);
			};
		}
		else
		{
			// The referenced callable must outlive the reference, as in the engine.
			Callable = const_cast<void*>(static_cast<const void*>(std::addressof(Functor)));
			// The lambda captures nothing, so it converts to a plain function pointer. PointeeType
			// still carries the const that was cast away for storage, so a const callable is
			// called as const.
			Invoker = [](void* Obj, ParamTypes... Params) -> Ret
			{
				return std::invoke(*static_cast<PointeeType*>(Obj), Forward<ParamTypes>(Params)...);
			};
		}
	}

	// A copy refers to the same callable as the source.
	TFunctionRef(const TFunctionRef&) = default;
	TFunctionRef& operator=(const TFunctionRef&) = delete;

	Ret operator()(ParamTypes... Params) const
	{
		return Invoker(Callable, Forward<ParamTypes>(Params)...);
	}

private:
	void* Callable = nullptr;
	// Set together with Callable by the constructor, so the call operator needs no null check.
	Ret (*Invoker)(void*, ParamTypes...) = nullptr;
};
