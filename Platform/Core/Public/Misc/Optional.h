/*
 * Wraps std::optional so that a value may be absent, which NullOpt spells out. GetValue, * and ->
 * share one check that a value is set, while Get and GetPtrOrNull also accept an empty optional.
 */
#pragma once

#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/UnrealTemplate.h"

#include <optional>

// The engine's optional value.

struct FNullOpt
{
	// Takes an int so that {} cannot make an FNullOpt.
	explicit constexpr FNullOpt(int)
	{
	}
};
inline constexpr FNullOpt NullOpt{0};

template <typename OptionalType>
class TOptional
{
public:
	using ElementType = OptionalType;

	TOptional() = default;
	TOptional(FNullOpt)
	{
	}
	TOptional(const OptionalType& InValue) : Value(InValue)
	{
	}
	TOptional(OptionalType&& InValue) : Value(MoveTemp(InValue))
	{
	}

	template <typename... ArgTypes>
	OptionalType& Emplace(ArgTypes&&... Args)
	{
		// Destroys a value already held before building the new one in place.
		return Value.emplace(Forward<ArgTypes>(Args)...);
	}
	void Reset() { Value.reset(); }
	bool IsSet() const { return Value.has_value(); }
	explicit operator bool() const { return Value.has_value(); }

	OptionalType& GetValue()
	{
		check(IsSet());
		return *Value;
	}
	const OptionalType& GetValue() const
	{
		check(IsSet());
		return *Value;
	}
	OptionalType* operator->() { return &GetValue(); }
	const OptionalType* operator->() const { return &GetValue(); }
	OptionalType& operator*() { return GetValue(); }
	const OptionalType& operator*() const { return GetValue(); }
	// Returns a reference, to DefaultValue itself when unset, so the result must not outlive a
	// temporary passed as the default.
	const OptionalType& Get(const OptionalType& DefaultValue) const { return IsSet() ? *Value : DefaultValue; }
	OptionalType* GetPtrOrNull() { return IsSet() ? &*Value : nullptr; }
	const OptionalType* GetPtrOrNull() const { return IsSet() ? &*Value : nullptr; }

	// Two empty optionals are equal; an empty one differs from one that is set.
	friend bool operator==(const TOptional& A, const TOptional& B) { return A.Value == B.Value; }
	friend bool operator!=(const TOptional& A, const TOptional& B) { return !(A == B); }

private:
	std::optional<OptionalType> Value;
};
