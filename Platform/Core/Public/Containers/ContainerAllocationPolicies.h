#pragma once

#include "HAL/Platform.h"

// Allocation policies are accepted for source compatibility; every container
// of the stand-in allocates from the heap.

class FDefaultAllocator
{
};
template <int IndexSize>
class TSizedDefaultAllocator
{
};
template <uint32 NumInlineElements, typename SecondaryAllocator = FDefaultAllocator>
class TInlineAllocator
{
};
template <uint32 NumInlineElements>
class TFixedAllocator
{
};
class FDefaultSetAllocator
{
};
class FDefaultBitArrayAllocator
{
};
template <uint32 NumInlineElements>
class TInlineSetAllocator
{
};

enum class EAllowShrinking : uint8
{
	No,
	Yes,
	Default = Yes,
};

#define INDEX_NONE (-1)
