/*
 * Holds a key and a value side by side and gives the pair equality, ordering, indexed access and a
 * hash. Everything works through the two public members, so a pair supports an operation only if
 * both element types do. MakeTuple builds a pair from its arguments, and GetTypeHash merges the
 * two element hashes so that a pair can itself serve as a key.
 */
#pragma once

#include "HAL/Platform.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

// TPair: the key-value element of TMap, with the engine's Key and Value members.

template <typename KeyType, typename ValueType>
struct TPair
{
	KeyType Key;
	ValueType Value;

	TPair() = default;
	// Key and value are forwarded separately, so one may be copied while the other is moved.
	template <typename K, typename V>
	TPair(K&& InKey, V&& InValue) : Key(Forward<K>(InKey)), Value(Forward<V>(InValue))
	{
	}

	bool operator==(const TPair& Other) const { return Key == Other.Key && Value == Other.Value; }
	bool operator!=(const TPair& Other) const { return !(*this == Other); }
	bool operator<(const TPair& Other) const
	{
		// Values count only when neither key is less than the other: (1, 5) sorts before (1, 7),
		// and (2, 0) after both. Only operator< is needed from the element types.
		return Key < Other.Key || (!(Other.Key < Key) && Value < Other.Value);
	}

	// Structured-binding and std::get-like access.
	template <int32 Index>
	auto& Get()
	{
		static_assert(Index == 0 || Index == 1);
		if constexpr (Index == 0)
		{
			return Key;
		}
		else
		{
			return Value;
		}
	}
	template <int32 Index>
	const auto& Get() const
	{
		static_assert(Index == 0 || Index == 1);
		if constexpr (Index == 0)
		{
			return Key;
		}
		else
		{
			return Value;
		}
	}
};

/** The engine's two-element tuple is its pair. */
template <typename KeyType, typename ValueType>
using TTuple = TPair<KeyType, ValueType>;

// Decay strips references and const, so the pair owns its elements even when built from lvalues.
template <typename KeyType, typename ValueType>
TPair<std::decay_t<KeyType>, std::decay_t<ValueType>> MakeTuple(KeyType&& Key, ValueType&& Value)
{
	return TPair<std::decay_t<KeyType>, std::decay_t<ValueType>>(Forward<KeyType>(Key), Forward<ValueType>(Value));
}

template <typename KeyType, typename ValueType>
uint32 GetTypeHash(const TPair<KeyType, ValueType>& Pair)
{
	// Order matters to HashCombine, so (1, 2) and (2, 1) are mixed differently.
	return HashCombine(GetTypeHash(Pair.Key), GetTypeHash(Pair.Value));
}

template <typename KeyType, typename ValueType>
using TTuple2 = TPair<KeyType, ValueType>;
