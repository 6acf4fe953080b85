/*
 * Lets functions take a run of elements as a pointer and a count, without copying or owning them.
 * Views are built from a raw pointer, an array, a C array, an initializer list or another view,
 * and slicing just yields a new pointer and count into the same storage. The viewed storage must
 * therefore outlive the view and stay in place, and an array that reallocates leaves earlier views
 * dangling. The array members defined at the end go the other way and copy the viewed elements
 * into an owning array.
 */
#pragma once

#include "Containers/Array.h"
#include "Containers/ContainersFwd.h"
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

// A non-owning view of contiguous elements. TConstArrayView<T> is TArrayView<const T>.

template <typename InElementType>
class TArrayView
{
public:
	using ElementType = InElementType;
	using SizeType = int32;
	using value_type = std::remove_cv_t<InElementType>;

	TArrayView() = default;

	TArrayView(ElementType* InData, SizeType InCount) : DataPtr(InData), ArrayNum(InCount)
	{
		// A null pointer is accepted only with a count of zero. The clamps further down also rely
		// on the count never being negative.
		check(ArrayNum >= 0 && (DataPtr != nullptr || ArrayNum == 0));
	}

	// The test converts pointers to arrays, not pointers to elements. That allows adding const but
	// rejects derived to base, where indexing would step by the wrong element size.
	template <typename OtherElementType, typename Allocator,
		typename = std::enable_if_t<std::is_convertible_v<OtherElementType (*)[], ElementType (*)[]>>>
	TArrayView(TArray<OtherElementType, Allocator>& Other) : DataPtr(Other.GetData()), ArrayNum(Other.Num())
	{
	}

	// A const array converts only to a view of const elements, so its constness can't be lost
	// through a view.
	template <typename OtherElementType, typename Allocator,
		typename = std::enable_if_t<std::is_convertible_v<const OtherElementType (*)[], ElementType (*)[]>>>
	TArrayView(const TArray<OtherElementType, Allocator>& Other) : DataPtr(Other.GetData()), ArrayNum(Other.Num())
	{
	}

	// Mainly turns a mutable view into a const one. Views of the same type are left to the
	// implicit copy constructor.
	template <typename OtherElementType,
		typename = std::enable_if_t<!std::is_same_v<OtherElementType, ElementType> && std::is_convertible_v<OtherElementType (*)[], ElementType (*)[]>>>
	TArrayView(const TArrayView<OtherElementType>& Other) : DataPtr(Other.GetData()), ArrayNum(Other.Num())
	{
	}

	template <SIZE_T N>
	TArrayView(ElementType (&CArray)[N]) : DataPtr(CArray), ArrayNum(static_cast<SizeType>(N))
	{
	}

	/** Only for const views; the list must outlive the view (use it for call arguments). */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
	template <typename E = ElementType, typename = std::enable_if_t<std::is_const_v<E>>>
	TArrayView(std::initializer_list<std::remove_cv_t<E>> List)
		: DataPtr(List.begin()), ArrayNum(static_cast<SizeType>(List.size()))
	{
	}
#pragma GCC diagnostic pop

	// Constness is shallow: a const view still hands out mutable elements unless ElementType
	// itself is const.
	FORCEINLINE ElementType* GetData() const
	{
		return DataPtr;
	}
	FORCEINLINE SizeType Num() const { return ArrayNum; }
	FORCEINLINE bool IsEmpty() const { return ArrayNum == 0; }
	FORCEINLINE bool IsValidIndex(SizeType Index) const { return Index >= 0 && Index < ArrayNum; }
	FORCEINLINE static constexpr SIZE_T GetTypeSize() { return sizeof(ElementType); }

	FORCEINLINE ElementType& operator[](SizeType Index) const
	{
		check(Index >= 0 && Index < ArrayNum);
		return DataPtr[Index];
	}

	// Counts back from the end, so 0 is the last element. On an empty view the index becomes -1
	// and fails the check in operator[].
	ElementType& Last(SizeType IndexFromTheEnd = 0) const
	{
		return (*this)[ArrayNum - IndexFromTheEnd - 1];
	}

	FORCEINLINE ElementType* begin() const { return DataPtr; }
	FORCEINLINE ElementType* end() const { return DataPtr + ArrayNum; }

	// The strict way to take a sub-range: it checks its bounds, while Left, Right, Mid and the
	// chops clamp theirs.
	TArrayView Slice(SizeType Index, SizeType InNum) const
	{
		check(Index >= 0 && InNum >= 0 && Index + InNum <= ArrayNum);
		return TArrayView(DataPtr + Index, InNum);
	}
	TArrayView Left(SizeType Count) const
	{
		return TArrayView(DataPtr, std::clamp(Count, 0, ArrayNum));
	}
	// Drops elements from the end: LeftChop(2) on five elements keeps the first three, and a count
	// above five gives an empty view.
	TArrayView LeftChop(SizeType Count) const
	{
		return TArrayView(DataPtr, ArrayNum - std::clamp(Count, 0, ArrayNum));
	}
	TArrayView Right(SizeType Count) const
	{
		const SizeType Clamped = std::clamp(Count, 0, ArrayNum);
		return TArrayView(DataPtr + ArrayNum - Clamped, Clamped);
	}
	// Drops elements from the front: RightChop(2) on five elements keeps the last three.
	TArrayView RightChop(SizeType Count) const
	{
		const SizeType Clamped = std::clamp(Count, 0, ArrayNum);
		return TArrayView(DataPtr + Clamped, ArrayNum - Clamped);
	}
	TArrayView Mid(SizeType Index, SizeType Count = TNumericLimitsMaxInt32()) const
	{
		const SizeType Start = std::clamp(Index, 0, ArrayNum);
		// Summed in 64 bits because the default Count is the largest int32. Mid(2) on five
		// elements would overflow in 32 bits; here the end is cut to 5, leaving three elements.
		const int64 EndWide = static_cast<int64>(Start) + std::max<int64>(Count, 0);
		const SizeType End = static_cast<SizeType>(std::min<int64>(EndWide, ArrayNum));
		return TArrayView(DataPtr + Start, End - Start);
	}

	// Linear search for the first match, using the element's operator== with Item, which may be of
	// another type.
	template <typename ComparisonType>
	SizeType Find(const ComparisonType& Item) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (DataPtr[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	template <typename KeyType>
	SizeType IndexOfByKey(const KeyType& Key) const
	{
		return Find(Key);
	}
	template <typename PredicateType>
	SizeType IndexOfByPredicate(PredicateType Predicate) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Predicate(DataPtr[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	template <typename ComparisonType>
	bool Contains(const ComparisonType& Item) const
	{
		return Find(Item) != INDEX_NONE;
	}
	template <typename PredicateType>
	bool ContainsByPredicate(PredicateType Predicate) const
	{
		return IndexOfByPredicate(Predicate) != INDEX_NONE;
	}
	// The result points into the viewed storage, so it lives no longer than that storage does. No
	// match gives null.
	template <typename PredicateType>
	ElementType* FindByPredicate(PredicateType Predicate) const
	{
		const SizeType Index = IndexOfByPredicate(Predicate);
		return Index != INDEX_NONE ? DataPtr + Index : nullptr;
	}

private:
	static constexpr SizeType TNumericLimitsMaxInt32() { return 0x7fffffff; }

	ElementType* DataPtr = nullptr;
	SizeType ArrayNum = 0;
};

template <typename ElementType>
TArrayView<ElementType> MakeArrayView(ElementType* Data, int32 Count)
{
	return TArrayView<ElementType>(Data, Count);
}
template <typename ElementType, typename Allocator>
TArrayView<ElementType> MakeArrayView(TArray<ElementType, Allocator>& Array)
{
	return TArrayView<ElementType>(Array);
}
// Chosen for const arrays, and also for temporaries, whose view is valid only until the end of the
// full expression.
template <typename ElementType, typename Allocator>
TArrayView<const ElementType> MakeArrayView(const TArray<ElementType, Allocator>& Array)
{
	return TArrayView<const ElementType>(Array);
}
template <typename ElementType>
TArrayView<const ElementType> MakeConstArrayView(const ElementType* Data, int32 Count)
{
	return TArrayView<const ElementType>(Data, Count);
}
template <typename ElementType, typename Allocator>
TArrayView<const ElementType> MakeConstArrayView(const TArray<ElementType, Allocator>& Array)
{
	return TArrayView<const ElementType>(Array);
}

// Copies each element into storage owned by the new array, so the view is no longer needed
// afterwards.
template <typename InElementType, typename InAllocator>
template <typename OtherElementType, typename>
TArray<InElementType, InAllocator>::TArray(const TArrayView<OtherElementType>& View)
{
	Reserve(View.Num());
	for (OtherElementType& Item : View)
	{
		Emplace(Item);
	}
}

template <typename InElementType, typename InAllocator>
template <typename OtherElementType>
void TArray<InElementType, InAllocator>::Append(const TArrayView<OtherElementType>& View)
{
	// Detects a view into this array's own allocation. Reserve may move that allocation, which
	// would leave the view dangling in the middle of the copy.
	if (View.Num() > 0 && static_cast<const void*>(View.GetData()) >= static_cast<const void*>(Data) &&
		static_cast<const void*>(View.GetData()) < static_cast<const void*>(Data + ArrayMax))
	{
		// The elements are copied out first, so the append reads from separate storage that growth
		// here can't touch.
		TArray Copy(View);
		Append(MoveTemp(Copy));
		return;
	}
	Reserve(ArrayNum + View.Num());
	for (OtherElementType& Item : View)
	{
		Emplace(Item);
	}
}
