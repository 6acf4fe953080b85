/*
 * Supplies the move, forward and swap helpers, type traits and small scope utilities that other
 * templates build on. The casts do no work at run time; they only select which constructor or
 * assignment runs next. Swap and Exchange use them to move values instead of copying, and
 * TGuardValue builds on FNoncopyable so that a saved value is restored by a single guard.
 */
#pragma once

#include "HAL/Platform.h"

#include <cstring>
#include <type_traits>
#include <utility>

// Casts and helpers of the engine's template library.

template <typename T>
FORCEINLINE constexpr std::remove_reference_t<T>&& MoveTemp(T&& Obj) noexcept
{
	// Merely a cast: nothing moves until the result reaches a move constructor or assignment. A
	// const Obj stays const and so usually ends up copied.
	return static_cast<std::remove_reference_t<T>&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr std::remove_reference_t<T>&& MoveTempIfPossible(T&& Obj) noexcept
{
	return static_cast<std::remove_reference_t<T>&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr T CopyTemp(const T& Val)
{
	return Val;
}

// T cannot be deduced here and must be written out. Forward<int&> collapses to int&, while
// Forward<int> gives int&&.
template <typename T>
FORCEINLINE constexpr T&& Forward(std::remove_reference_t<T>& Obj) noexcept
{
	return static_cast<T&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr T&& Forward(std::remove_reference_t<T>&& Obj) noexcept
{
	return static_cast<T&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr void Swap(T& A, T& B) noexcept(std::is_nothrow_move_constructible_v<T>)
{
	T Temp = MoveTemp(A);
	A = MoveTemp(B);
	B = MoveTemp(Temp);
}

// U defaults to T, so a braced value such as {} works as NewValue.
template <typename T, typename U = T>
FORCEINLINE constexpr T Exchange(T& Obj, U&& NewValue)
{
	T Old = MoveTemp(Obj);
	Obj = Forward<U>(NewValue);
	return Old;
}

template <typename T>
FORCEINLINE constexpr const T& AsConst(T& Ref)
{
	return Ref;
}

// Declared without a body because it is used only inside sizeof. A reference to an array of N
// chars has size N, so int32[5] counts 5, and passing a pointer fails to compile.
template <typename T, SIZE_T N>
char (&UE_ArrayCountHelper(const T (&)[N]))[N];
#define UE_ARRAY_COUNT(Array) ((int32)sizeof(UE_ArrayCountHelper(Array)))

// The engine's type-trait spellings used by container code.
template <typename T>
struct TRemoveReference
{
	using Type = std::remove_reference_t<T>;
};
template <typename T>
struct TDecay
{
	using Type = std::decay_t<T>;
};
template <typename T>
struct TIsTriviallyDestructible
{
	static constexpr bool Value = std::is_trivially_destructible_v<T>;
};
template <typename T>
struct TIsPODType
{
	static constexpr bool Value = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>;
};

/** Base for classes whose instances must never be copied. */
class FNoncopyable
{
protected:
	FNoncopyable() = default;
	~FNoncopyable() = default;

public:
	// Declaring the copy operations also suppresses the implicit moves, so derived objects can be
	// neither copied nor moved by default.
	FNoncopyable(const FNoncopyable&) = delete;
	FNoncopyable& operator=(const FNoncopyable&) = delete;
};

/** Restores a variable's value when the scope ends. */
template <typename T>
class TGuardValue : private FNoncopyable
{
public:
	// Old is saved before the body overwrites the variable. Only a reference to it is kept, so the
	// variable must outlive the guard.
	TGuardValue(T& InRef, const T& NewValue) : Ref(InRef), Old(InRef)
	{
		Ref = NewValue;
	}
	~TGuardValue()
	{
		// Nested guards on one variable unwind in reverse order, which brings back the outermost
		// value last.
		Ref = Old;
	}

private:
	T& Ref;
	T Old;
};
