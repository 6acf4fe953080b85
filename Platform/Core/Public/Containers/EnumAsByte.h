/*
 * Casts an enumeration value to uint8 on the way in and back on the way out, so only values from 0
 * to 255 survive the round trip.
 */
#pragma once

#include "HAL/Platform.h"
#include "Templates/TypeHash.h"

/** Stores an unscoped (namespaced) enumeration in one byte. */
template <typename InEnumType>
class TEnumAsByte
{
public:
	using EnumType = InEnumType;

	constexpr TEnumAsByte() = default;
	constexpr TEnumAsByte(EnumType InValue) : Value(static_cast<uint8>(InValue))
	{
	}
	/* Explicit, so a plain integer never converts silently; only the low eight bits are kept, so
	   257 becomes 1. */
	explicit constexpr TEnumAsByte(int32 InValue) : Value(static_cast<uint8>(InValue))
	{
	}
	explicit constexpr TEnumAsByte(uint8 InValue) : Value(InValue)
	{
	}

	constexpr operator EnumType() const { return static_cast<EnumType>(Value); }
	constexpr EnumType GetValue() const { return static_cast<EnumType>(Value); }
	constexpr uint8 GetIntValue() const { return Value; }
	constexpr bool operator==(EnumType InValue) const { return static_cast<EnumType>(Value) == InValue; }
	constexpr bool operator==(TEnumAsByte InValue) const { return Value == InValue.Value; }

	friend uint32 GetTypeHash(const TEnumAsByte& Enum) { return Enum.Value; }

private:
	uint8 Value = 0;
};
