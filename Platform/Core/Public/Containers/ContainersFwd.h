/*
 * Declares the container templates and the string class ahead of their definitions, and holds the
 * default template arguments, which C++ lets only one declaration in scope supply.
 */
#pragma once

#include "Containers/ContainerAllocationPolicies.h"

template <typename T, typename Allocator = FDefaultAllocator>
class TArray;
template <typename T>
class TArrayView;
template <typename T>
using TConstArrayView = TArrayView<const T>;
template <typename KeyType, typename ValueType, typename SetAllocator = FDefaultSetAllocator, typename KeyFuncs = void>
class TMap;
template <typename ElementType, typename KeyFuncs = void, typename Allocator = FDefaultSetAllocator>
class TSet;
template <typename Allocator = FDefaultBitArrayAllocator>
class TBitArray;
class FString;
