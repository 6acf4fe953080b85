/*
 * Implements a growable array that owns one aligned heap block, with live elements at the front
 * and raw slack behind them. Adding and inserting first secure room through a few private helpers,
 * then construct elements in place; removing destroys elements, closes the gap and may give memory
 * back. Searching, sorting and heap operations work directly on the block. Anything that
 * reallocates or shifts elements invalidates pointers and references into the array, so methods
 * either copy an aliased argument first, check against it, or build the new element before the old
 * block goes.
 */
#pragma once

#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>

// The engine's dynamic array: int32 sizes, engine method names. Moving an array
// hands its buffer over and leaves the source empty.

namespace UE::Core::Private
{
	// Elements of such types are moved with a plain byte copy and their old slots are not
	// destroyed; other types go through move construction and destruction.
	template <typename T>
	inline constexpr bool TIsBitwiseRelocatable = std::is_trivially_copyable_v<T>;

	// Dereferences pointers so that sorting an array of pointers orders the pointees, as the engine does.
	template <typename PredicateType>
	struct TDereferenceWrapper
	{
		// Held by reference, so the wrapper must not outlive the sort call that was given the
		// predicate.
		const PredicateType& Predicate;
		template <typename A, typename B>
		bool operator()(A&& Left, B&& Right) const
		{
			// With pointer elements the predicate receives the pointees, so an array sorted this
			// way must not contain null pointers.
			if constexpr (std::is_pointer_v<std::decay_t<A>>)
			{
				return Predicate(*Left, *Right);
			}
			else
			{
				return Predicate(Left, Right);
			}
		}
	};

	struct FLessDefault
	{
		template <typename A, typename B>
		bool operator()(const A& Left, const B& Right) const
		{
			return Left < Right;
		}
	};
}

/** Default comparison of the engine's sort and heap operations. */
template <typename T = void>
struct TLess
{
	bool operator()(const T& A, const T& B) const { return A < B; }
};
// Takes two operands of possibly different types and compares them without converting either to a
// common element type first.
template <>
struct TLess<void>
{
	template <typename A, typename B>
	bool operator()(const A& Left, const B& Right) const
	{
		return Left < Right;
	}
};
template <typename T = void>
struct TGreater
{
	// Written with operator< and swapped operands, so an element type needs no operator> to be
	// sorted in descending order.
	bool operator()(const T& A, const T& B) const { return B < A; }
};
template <>
struct TGreater<void>
{
	template <typename A, typename B>
	bool operator()(const A& Left, const B& Right) const
	{
		return Right < Left;
	}
};

template <typename InElementType, typename InAllocator>
class TArray
{
	// Lets arrays with another allocator or element type reach the private fields, which StealFrom
	// and Append read and reset directly.
	template <typename, typename>
	friend class TArray;

public:
	using ElementType = InElementType;
	using SizeType = int32;
	using AllocatorType = InAllocator;
	using value_type = InElementType;

	TArray() = default;

	TArray(std::initializer_list<ElementType> InitList)
	{
		AppendCopies(InitList.begin(), static_cast<SizeType>(InitList.size()));
	}

	TArray(const ElementType* Ptr, SizeType Count)
	{
		// A null pointer is accepted only together with a zero count, which yields an empty array.
		check(Count >= 0 && (Ptr != nullptr || Count == 0));
		AppendCopies(Ptr, Count);
	}

	// Copies the elements but not the slack: the copy's capacity equals the source's element
	// count.
	TArray(const TArray& Other)
	{
		AppendCopies(Other.Data, Other.ArrayNum);
	}

	template <typename OtherElementType, typename OtherAllocator,
		typename = std::enable_if_t<std::is_constructible_v<ElementType, const OtherElementType&>>>
	explicit TArray(const TArray<OtherElementType, OtherAllocator>& Other)
	{
		// Reserving first means the loop below constructs every element without a further
		// reallocation.
		Reserve(Other.Num());
		for (const OtherElementType& Item : Other)
		{
			Emplace(Item);
		}
	}

	template <typename OtherAllocator>
	TArray(TArray<ElementType, OtherAllocator>&& Other) noexcept
	{
		StealFrom(Other);
	}

	// Needed beside the template above: a constructor template never counts as the move
	// constructor, and without this one a same-type move would fall back to copying.
	TArray(TArray&& Other) noexcept
	{
		StealFrom(Other);
	}

	template <typename OtherElementType, typename = std::enable_if_t<std::is_constructible_v<ElementType, OtherElementType&>>>
	explicit TArray(const TArrayView<OtherElementType>& View);

	~TArray()
	{
		// The elements have to be destroyed before Free, which releases raw memory and runs no
		// destructors.
		DestroyAll();
		Free();
	}

	TArray& operator=(const TArray& Other)
	{
		if (this != &Other)
		{
			DestroyAll();
			// Zeroed before the copy, since a reallocation in AppendCopies would otherwise try to
			// move elements that have just been destroyed. The old block is reused when it is
			// large enough.
			ArrayNum = 0;
			AppendCopies(Other.Data, Other.ArrayNum);
		}
		return *this;
	}

	TArray& operator=(TArray&& Other) noexcept
	{
		// Without this test a self-move would free the block and then take over its own emptied
		// fields.
		if (this != &Other)
		{
			DestroyAll();
			Free();
			StealFrom(Other);
		}
		return *this;
	}

	template <typename OtherAllocator>
	TArray& operator=(TArray<ElementType, OtherAllocator>&& Other) noexcept
	{
		// No self-test is needed: an array with a different allocator is a different type and so a
		// different object, and same-type moves pick the overload above.
		DestroyAll();
		Free();
		StealFrom(Other);
		return *this;
	}

	TArray& operator=(std::initializer_list<ElementType> InitList)
	{
		DestroyAll();
		ArrayNum = 0;
		AppendCopies(InitList.begin(), static_cast<SizeType>(InitList.size()));
		return *this;
	}

	// Size and access.
	FORCEINLINE SizeType Num() const { return ArrayNum; }
	FORCEINLINE SizeType Max() const { return ArrayMax; }
	FORCEINLINE bool IsEmpty() const { return ArrayNum == 0; }
	FORCEINLINE bool IsValidIndex(SizeType Index) const { return Index >= 0 && Index < ArrayNum; }
	FORCEINLINE ElementType* GetData() { return Data; }
	FORCEINLINE const ElementType* GetData() const { return Data; }
	FORCEINLINE static constexpr uint32 GetTypeSize() { return sizeof(ElementType); }
	// Counts the whole capacity, slack included, but not memory the elements own themselves.
	// Widening before the multiplication keeps large arrays from overflowing int32.
	SIZE_T GetAllocatedSize() const { return static_cast<SIZE_T>(ArrayMax) * sizeof(ElementType); }
	SizeType GetSlack() const { return ArrayMax - ArrayNum; }
	FORCEINLINE void RangeCheck(SizeType Index) const { check(Index >= 0 && Index < ArrayNum); }
	FORCEINLINE void CheckInvariants() const { check(ArrayNum >= 0 && ArrayMax >= ArrayNum); }

	FORCEINLINE ElementType& operator[](SizeType Index)
	{
		RangeCheck(Index);
		return Data[Index];
	}
	FORCEINLINE const ElementType& operator[](SizeType Index) const
	{
		RangeCheck(Index);
		return Data[Index];
	}

	// Counts back from the end: with three elements, Last() is slot 2 and Last(2) is slot 0. On an
	// empty array the index becomes -1 and the check fails.
	ElementType& Last(SizeType IndexFromTheEnd = 0)
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}
	const ElementType& Last(SizeType IndexFromTheEnd = 0) const
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}
	ElementType& Top() { return Last(); }
	const ElementType& Top() const { return Last(); }

	// Iteration.
	FORCEINLINE ElementType* begin() { return Data; }
	FORCEINLINE const ElementType* begin() const { return Data; }
	FORCEINLINE ElementType* end() { return Data + ArrayNum; }
	FORCEINLINE const ElementType* end() const { return Data + ArrayNum; }

	// Walks by index rather than by pointer, so it stays usable when the array reallocates or
	// loses elements during the loop.
	template <typename ArrayType, typename ItElementType>
	class TIndexedIterator
	{
	public:
		explicit TIndexedIterator(ArrayType& InArray, SizeType StartIndex = 0) : Array(InArray), Index(StartIndex)
		{
		}
		TIndexedIterator& operator++()
		{
			++Index;
			return *this;
		}
		TIndexedIterator& operator--()
		{
			--Index;
			return *this;
		}
		ItElementType& operator*() const { return Array[Index]; }
		ItElementType* operator->() const { return &Array[Index]; }
		explicit operator bool() const { return Array.IsValidIndex(Index); }
		SizeType GetIndex() const { return Index; }
		void Reset() { Index = 0; }
		void RemoveCurrent()
		{
			Array.RemoveAt(Index);
			// Steps back so that the loop's ++ lands on the element that moved into the freed
			// slot: removing at 2 leaves Index at 1, and ++ returns to 2. Until that ++, the
			// iterator must not be dereferenced as if it were on a new element, and after removing
			// slot 0 it holds -1.
			--Index;
		}
		void RemoveCurrentSwap()
		{
			Array.RemoveAtSwap(Index);
			// The element brought in from the end has not been visited yet, so the index steps
			// back here too.
			--Index;
		}

	private:
		ArrayType& Array;
		SizeType Index;
	};
	using TIterator = TIndexedIterator<TArray, ElementType>;
	using TConstIterator = TIndexedIterator<const TArray, const ElementType>;
	TIterator CreateIterator() { return TIterator(*this); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this); }

	// Comparison.
	bool operator==(const TArray& Other) const
	{
		// Capacity plays no part in equality; elements are compared in order with their own
		// operator==.
		if (ArrayNum != Other.ArrayNum)
		{
			return false;
		}
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (!(Data[Index] == Other.Data[Index]))
			{
				return false;
			}
		}
		return true;
	}
	bool operator!=(const TArray& Other) const { return !(*this == Other); }

	// Adding.
	/** Safe when the arguments refer to elements of this array. */
	template <typename... ArgsType>
	SizeType Emplace(ArgsType&&... Args)
	{
		// The new element's slot is the old count, noted before either branch increases it.
		const SizeType Index = ArrayNum;
		if (ArrayNum == ArrayMax)
		{
			EmplaceGrow(Forward<ArgsType>(Args)...);
		}
		else
		{
			// There is slack, so no existing element moves and arguments that refer to them stay
			// valid while the new one is built.
			new (Data + Index) ElementType(Forward<ArgsType>(Args)...);
			++ArrayNum;
		}
		return Index;
	}

	template <typename... ArgsType>
	ElementType& Emplace_GetRef(ArgsType&&... Args)
	{
		// Data is read only after Emplace, which may move the elements.
		const SizeType Index = Emplace(Forward<ArgsType>(Args)...);
		return Data[Index];
	}

	template <typename... ArgsType>
	void EmplaceAt(SizeType Index, ArgsType&&... Args)
	{
		// Built before anything shifts, so the arguments may refer to elements of this array, and
		// Insert's check passes because Temp lies outside the block.
		ElementType Temp(Forward<ArgsType>(Args)...);
		Insert(MoveTemp(Temp), Index);
	}

	SizeType Add(const ElementType& Item) { return Emplace(Item); }
	SizeType Add(ElementType&& Item) { return Emplace(MoveTemp(Item)); }
	ElementType& Add_GetRef(const ElementType& Item) { return Emplace_GetRef(Item); }
	ElementType& Add_GetRef(ElementType&& Item) { return Emplace_GetRef(MoveTemp(Item)); }
	void Push(const ElementType& Item) { Emplace(Item); }
	void Push(ElementType&& Item) { Emplace(MoveTemp(Item)); }

	// Searches linearly from the front, so each call costs time in proportion to the array's size.
	// An equal element already present is kept and its index returned.
	SizeType AddUnique(const ElementType& Item)
	{
		const SizeType Index = Find(Item);
		return Index != INDEX_NONE ? Index : Add(Item);
	}
	SizeType AddUnique(ElementType&& Item)
	{
		const SizeType Index = Find(Item);
		// The item is moved from only when it is really added; on a match the caller's object is
		// left untouched.
		return Index != INDEX_NONE ? Index : Add(MoveTemp(Item));
	}

	/** Adds Count value-initialised elements; returns the index of the first. */
	SizeType AddDefaulted(SizeType Count = 1)
	{
		const SizeType Index = AddUninitializedRaw(Count);
		// AddUninitializedRaw has already counted these slots as live, so they must be constructed
		// before anything else touches the array.
		ValueConstruct(Data + Index, Count);
		return Index;
	}
	ElementType& AddDefaulted_GetRef()
	{
		const SizeType Index = AddDefaulted(1);
		return Data[Index];
	}

	// Only trivially copyable types are filled with zero bytes; other types get their
	// value-initialised state instead, which need not be all zeros.
	SizeType AddZeroed(SizeType Count = 1)
	{
		const SizeType Index = AddUninitializedRaw(Count);
		ZeroConstruct(Data + Index, Count);
		return Index;
	}
	ElementType& AddZeroed_GetRef()
	{
		const SizeType Index = AddZeroed(1);
		return Data[Index];
	}

	/**
	 * Trivially copyable elements are left uninitialised, as in the engine; other
	 * types are value-initialised so that assigning to them afterwards is sound.
	 */
	SizeType AddUninitialized(SizeType Count = 1)
	{
		const SizeType Index = AddUninitializedRaw(Count);
		if constexpr (!std::is_trivially_copyable_v<ElementType>)
		{
			ValueConstruct(Data + Index, Count);
		}
		return Index;
	}

	template <typename OtherAllocator>
	void Append(const TArray<ElementType, OtherAllocator>& Source)
	{
		if (static_cast<const void*>(&Source) == static_cast<const void*>(this))
		{
			// Appending to itself goes through a copy, because growing would free the block that
			// is being read.
			TArray Copy(Source.GetData(), Source.Num());
			Append(MoveTemp(Copy));
			return;
		}
		AppendCopies(Source.Data, Source.ArrayNum);
	}
	template <typename OtherAllocator>
	void Append(TArray<ElementType, OtherAllocator>&& Source)
	{
		if (static_cast<const void*>(&Source) == static_cast<const void*>(this))
		{
			return Append(static_cast<const TArray&>(*this));
		}
		// An empty destination takes over the source's block instead of moving elements one by
		// one, and gives up its own reserved capacity in doing so.
		if (ArrayNum == 0)
		{
			*this = MoveTemp(Source);
			return;
		}
		Reserve(ArrayNum + Source.ArrayNum);
		for (SizeType Index = 0; Index < Source.ArrayNum; ++Index)
		{
			new (Data + ArrayNum + Index) ElementType(MoveTemp(Source.Data[Index]));
		}
		ArrayNum += Source.ArrayNum;
		// The moved-from elements still exist and need destroying; this also releases the source's
		// block, leaving it empty as after any other move.
		Source.Empty();
	}
	void Append(const ElementType* Ptr, SizeType Count)
	{
		check(Count >= 0 && (Ptr != nullptr || Count == 0));
		// The pointer may lead into this array's own block, which a reallocation would free, so
		// such a range is copied out first.
		if (Count > 0 && Ptr >= Data && Ptr < Data + ArrayMax)
		{
			TArray Copy(Ptr, Count);
			Append(MoveTemp(Copy));
			return;
		}
		AppendCopies(Ptr, Count);
	}
	void Append(std::initializer_list<ElementType> InitList)
	{
		AppendCopies(InitList.begin(), static_cast<SizeType>(InitList.size()));
	}
	template <typename OtherElementType>
	void Append(const TArrayView<OtherElementType>& View);

	TArray& operator+=(const TArray& Other)
	{
		Append(Other);
		return *this;
	}
	TArray& operator+=(TArray&& Other)
	{
		Append(MoveTemp(Other));
		return *this;
	}
	TArray& operator+=(std::initializer_list<ElementType> InitList)
	{
		Append(InitList);
		return *this;
	}

	SizeType Insert(const ElementType& Item, SizeType Index)
	{
		// An item inside the block would be shifted or freed before it is read. Callers must pass
		// an outside object, or use EmplaceAt, which makes a temporary first.
		check(&Item < Data || &Item >= Data + ArrayMax);
		InsertUninitializedRaw(Index, 1);
		new (Data + Index) ElementType(Item);
		return Index;
	}
	SizeType Insert(ElementType&& Item, SizeType Index)
	{
		check(&Item < Data || &Item >= Data + ArrayMax);
		InsertUninitializedRaw(Index, 1);
		new (Data + Index) ElementType(MoveTemp(Item));
		return Index;
	}
	SizeType Insert(const TArray& Items, SizeType Index)
	{
		// Inserting an array into itself is refused, since opening the gap moves the very elements
		// that would be copied.
		check(&Items != this);
		InsertUninitializedRaw(Index, Items.ArrayNum);
		for (SizeType Offset = 0; Offset < Items.ArrayNum; ++Offset)
		{
			new (Data + Index + Offset) ElementType(Items.Data[Offset]);
		}
		return Index;
	}
	SizeType Insert(std::initializer_list<ElementType> InitList, SizeType Index)
	{
		const SizeType Count = static_cast<SizeType>(InitList.size());
		InsertUninitializedRaw(Index, Count);
		SizeType Offset = 0;
		for (const ElementType& Item : InitList)
		{
			new (Data + Index + Offset++) ElementType(Item);
		}
		return Index;
	}
	void InsertDefaulted(SizeType Index, SizeType Count = 1)
	{
		InsertUninitializedRaw(Index, Count);
		ValueConstruct(Data + Index, Count);
	}
	ElementType& InsertDefaulted_GetRef(SizeType Index)
	{
		InsertDefaulted(Index, 1);
		return Data[Index];
	}
	void InsertZeroed(SizeType Index, SizeType Count = 1)
	{
		InsertUninitializedRaw(Index, Count);
		ZeroConstruct(Data + Index, Count);
	}
	void InsertUninitialized(SizeType Index, SizeType Count = 1)
	{
		InsertUninitializedRaw(Index, Count);
		if constexpr (!std::is_trivially_copyable_v<ElementType>)
		{
			ValueConstruct(Data + Index, Count);
		}
	}

	// Sizing.
	void Reserve(SizeType Number)
	{
		// Grows to exactly Number with no extra slack and never shrinks. The element count is
		// unchanged.
		check(Number >= 0);
		if (Number > ArrayMax)
		{
			Reallocate(Number);
		}
	}

	// Growing goes through Grow and may leave slack: going from an empty array to 5 gives capacity
	// 5, and then to 6 gives capacity 11 (5 + 2 + 4). Cutting down removes elements from the end.
	void SetNum(SizeType NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddDefaulted(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, AllowShrinking);
		}
	}
	void SetNum(SizeType NewNum, bool bAllowShrinking) { SetNum(NewNum, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No); }

	void SetNumZeroed(SizeType NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddZeroed(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, AllowShrinking);
		}
	}
	void SetNumZeroed(SizeType NewNum, bool bAllowShrinking) { SetNumZeroed(NewNum, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No); }

	void SetNumUninitialized(SizeType NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddUninitialized(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, AllowShrinking);
		}
	}
	void SetNumUninitialized(SizeType NewNum, bool bAllowShrinking) { SetNumUninitialized(NewNum, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No); }

	void Init(const ElementType& Element, SizeType Number)
	{
		check(Number >= 0);
		// Empty below would destroy an element passed from this array, so it is copied first. The
		// copy lies outside the block, so the nested call does not come here again.
		if (&Element >= Data && &Element < Data + ArrayNum)
		{
			ElementType Copy(Element);
			Init(Copy, Number);
			return;
		}
		Empty(Number);
		for (SizeType Index = 0; Index < Number; ++Index)
		{
			new (Data + Index) ElementType(Element);
		}
		// Set only after the loop, so the count covers constructed elements alone.
		ArrayNum = Number;
	}

	/** Destroys every element and keeps room for Slack elements. */
	void Empty(SizeType Slack = 0)
	{
		check(Slack >= 0);
		DestroyAll();
		// The count drops to zero before the reallocation so that it does not move destroyed
		// elements. Capacity ends at exactly Slack, whether that is smaller or larger than before.
		ArrayNum = 0;
		if (ArrayMax != Slack)
		{
			Reallocate(Slack);
		}
	}

	/** Destroys every element and keeps the allocation (growing it to NewSize when smaller). */
	void Reset(SizeType NewSize = 0)
	{
		check(NewSize >= 0);
		DestroyAll();
		ArrayNum = 0;
		if (NewSize > ArrayMax)
		{
			Reallocate(NewSize);
		}
	}

	// Drops all slack whatever the amount; an empty array gives its block back entirely.
	void Shrink()
	{
		if (ArrayMax != ArrayNum)
		{
			Reallocate(ArrayNum);
		}
	}

	// Removing.
	void RemoveAt(SizeType Index, SizeType Count = 1, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		if (Count <= 0)
		{
			// Removing nothing is allowed at any position up to and including the end, while a
			// negative count fails the check.
			check(Count == 0 && Index >= 0 && Index <= ArrayNum);
			return;
		}
		check(Index >= 0 && Count >= 0 && Index + Count <= ArrayNum);
		for (SizeType Offset = 0; Offset < Count; ++Offset)
		{
			Data[Index + Offset].~ElementType();
		}
		// Elements behind the gap move down and keep their order. RemoveAt(1, 2) on A B C D E
		// moves 5 - 1 - 2 = 2 elements, D and E, into slots 1 and 2, giving A D E.
		const SizeType NumToMove = ArrayNum - Index - Count;
		RelocateRange(Data + Index, Data + Index + Count, NumToMove);
		ArrayNum -= Count;
		MaybeShrink(AllowShrinking);
	}
	void RemoveAt(SizeType Index, SizeType Count, bool bAllowShrinking) { RemoveAt(Index, Count, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No); }
	void RemoveAt(SizeType Index, EAllowShrinking AllowShrinking) { RemoveAt(Index, 1, AllowShrinking); }

	// Avoids shifting the whole tail by filling the gap from the end, at the price of the original
	// order.
	void RemoveAtSwap(SizeType Index, SizeType Count = 1, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		if (Count <= 0)
		{
			check(Count == 0 && Index >= 0 && Index <= ArrayNum);
			return;
		}
		check(Index >= 0 && Count >= 0 && Index + Count <= ArrayNum);
		for (SizeType Offset = 0; Offset < Count; ++Offset)
		{
			Data[Index + Offset].~ElementType();
		}
		// Fill the hole from the end of the array.
		const SizeType NumElementsAfterHole = ArrayNum - (Index + Count);
		// At most Count elements move, fewer when the gap lies near the end. On A B C D E,
		// removing slot 1 moves E there and gives A E C D; removing two from slot 2 has only E
		// behind the gap and gives A B E.
		const SizeType NumToMove = std::min(Count, NumElementsAfterHole);
		RelocateRange(Data + Index, Data + ArrayNum - NumToMove, NumToMove);
		ArrayNum -= Count;
		MaybeShrink(AllowShrinking);
	}
	void RemoveAtSwap(SizeType Index, SizeType Count, bool bAllowShrinking) { RemoveAtSwap(Index, Count, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No); }
	void RemoveAtSwap(SizeType Index, EAllowShrinking AllowShrinking) { RemoveAtSwap(Index, 1, AllowShrinking); }

	// Compacts in one pass and keeps the survivors' order. Removing the even values from 1 2 3 4
	// keeps 1 in place, moves 3 into slot 1, destroys slots 2 and 3 and returns 2. Capacity does
	// not change.
	template <typename PredicateType>
	SizeType RemoveAll(const PredicateType& Predicate)
	{
		SizeType WriteIndex = 0;
		for (SizeType ReadIndex = 0; ReadIndex < ArrayNum; ++ReadIndex)
		{
			if (!Predicate(Data[ReadIndex]))
			{
				// Skips elements that are already in place, which also avoids move-assigning an
				// element to itself.
				if (WriteIndex != ReadIndex)
				{
					Data[WriteIndex] = MoveTemp(Data[ReadIndex]);
				}
				++WriteIndex;
			}
		}
		const SizeType NumRemoved = ArrayNum - WriteIndex;
		for (SizeType Index = WriteIndex; Index < ArrayNum; ++Index)
		{
			Data[Index].~ElementType();
		}
		ArrayNum = WriteIndex;
		return NumRemoved;
	}

	template <typename PredicateType>
	SizeType RemoveAllSwap(const PredicateType& Predicate, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		SizeType NumRemoved = 0;
		for (SizeType Index = 0; Index < ArrayNum;)
		{
			if (Predicate(Data[Index]))
			{
				// Index stays put because the element swapped in has not been tested yet.
				// Shrinking is held back until the loop is done, so the block is reallocated at
				// most once.
				RemoveAtSwap(Index, 1, EAllowShrinking::No);
				++NumRemoved;
			}
			else
			{
				++Index;
			}
		}
		MaybeShrink(AllowShrinking);
		return NumRemoved;
	}

	/** Removes every element equal to Item; returns how many went. */
	SizeType Remove(const ElementType& Item)
	{
		// Item may live inside this array: compare against a copy.
		const ElementType Copy(Item);
		return RemoveAll([&Copy](const ElementType& Element)
			{ return Element == Copy; });
	}

	SizeType RemoveSingle(const ElementType& Item)
	{
		// Item may refer to an element here, as it is not read again once its index is known. Only
		// the first match goes, and the rest keep their order.
		const SizeType Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAt(Index);
		return 1;
	}

	SizeType RemoveSingleSwap(const ElementType& Item, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		const SizeType Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAtSwap(Index, 1, AllowShrinking);
		return 1;
	}

	SizeType RemoveSwap(const ElementType& Item, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		// A match may be the element Item refers to, and removing it would change the value the
		// rest are compared with.
		const ElementType Copy(Item);
		return RemoveAllSwap([&Copy](const ElementType& Element)
			{ return Element == Copy; },
			AllowShrinking);
	}

	ElementType Pop(EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		// Index 0 is valid only when the array has an element, so this rejects popping from an
		// empty array.
		RangeCheck(0);
		// Moved out before RemoveAt destroys the slot and possibly reallocates the block.
		ElementType Result = MoveTemp(Data[ArrayNum - 1]);
		RemoveAt(ArrayNum - 1, 1, AllowShrinking);
		return Result;
	}
	ElementType Pop(bool bAllowShrinking) { return Pop(bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No); }

	// Searching.
	template <typename ComparisonType>
	SizeType Find(const ComparisonType& Item) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	bool Find(const ElementType& Item, SizeType& Index) const
	{
		// Index is written on failure too, where it becomes INDEX_NONE.
		Index = Find(Item);
		return Index != INDEX_NONE;
	}
	SizeType FindLast(const ElementType& Item) const
	{
		// Relies on SizeType being signed: an empty array starts at -1, and the loop ends when the
		// index drops below 0.
		for (SizeType Index = ArrayNum - 1; Index >= 0; --Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	bool FindLast(const ElementType& Item, SizeType& Index) const
	{
		Index = FindLast(Item);
		return Index != INDEX_NONE;
	}
	template <typename PredicateType>
	SizeType FindLastByPredicate(PredicateType Predicate) const
	{
		for (SizeType Index = ArrayNum - 1; Index >= 0; --Index)
		{
			if (Predicate(Data[Index]))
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
			if (Predicate(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	template <typename KeyType>
	ElementType* FindByKey(const KeyType& Key)
	{
		const SizeType Index = Find(Key);
		return Index != INDEX_NONE ? Data + Index : nullptr;
	}
	template <typename KeyType>
	const ElementType* FindByKey(const KeyType& Key) const
	{
		const SizeType Index = Find(Key);
		return Index != INDEX_NONE ? Data + Index : nullptr;
	}
	// The pointer leads into the block, so it is good only until the array next reallocates or
	// shifts its elements.
	template <typename PredicateType>
	ElementType* FindByPredicate(PredicateType Predicate)
	{
		const SizeType Index = IndexOfByPredicate(Predicate);
		return Index != INDEX_NONE ? Data + Index : nullptr;
	}
	template <typename PredicateType>
	const ElementType* FindByPredicate(PredicateType Predicate) const
	{
		const SizeType Index = IndexOfByPredicate(Predicate);
		return Index != INDEX_NONE ? Data + Index : nullptr;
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
	// Copies the matching elements in their original order and leaves this array unchanged.
	template <typename PredicateType>
	TArray FilterByPredicate(PredicateType Predicate) const
	{
		TArray Result;
		for (const ElementType& Item : *this)
		{
			if (Predicate(Item))
			{
				Result.Add(Item);
			}
		}
		return Result;
	}

	// Ordering.
	void Swap(SizeType FirstIndexToSwap, SizeType SecondIndexToSwap)
	{
		RangeCheck(FirstIndexToSwap);
		RangeCheck(SecondIndexToSwap);
		// Both indices are checked even when they are equal, but an element is never swapped with
		// itself.
		if (FirstIndexToSwap != SecondIndexToSwap)
		{
			::Swap(Data[FirstIndexToSwap], Data[SecondIndexToSwap]);
		}
	}
	// Goes through Swap and therefore the element type's own move or swap operations, not a raw
	// byte exchange.
	void SwapMemory(SizeType FirstIndexToSwap, SizeType SecondIndexToSwap) { Swap(FirstIndexToSwap, SecondIndexToSwap); }

	/** Unstable sort with operator<; pointers are ordered by their pointees, as in the engine. */
	void Sort() { Sort(TLess<>()); }
	template <typename PredicateType>
	void Sort(const PredicateType& Predicate)
	{
		std::sort(Data, Data + ArrayNum, UE::Core::Private::TDereferenceWrapper<PredicateType>{Predicate});
	}
	void StableSort() { StableSort(TLess<>()); }
	// Equal elements keep their relative order, which Sort does not promise.
	template <typename PredicateType>
	void StableSort(const PredicateType& Predicate)
	{
		std::stable_sort(Data, Data + ArrayNum, UE::Core::Private::TDereferenceWrapper<PredicateType>{Predicate});
	}

	// Binary heap with the smallest element (by the predicate) on top, as in the engine.
	template <typename PredicateType>
	void Heapify(const PredicateType& Predicate)
	{
		// The standard heap keeps its largest element on top; the swapped operands in FReverse
		// turn that into the smallest. Later pushes and pops must use the same predicate, or the
		// heap order is lost.
		std::make_heap(Data, Data + ArrayNum, FReverse<PredicateType>{Predicate});
	}
	void Heapify() { Heapify(TLess<>()); }
	template <typename PredicateType>
	SizeType HeapPush(const ElementType& Item, const PredicateType& Predicate)
	{
		// push_heap expects the new element in the last slot and a valid heap in the ones before
		// it. Only then does it sift the element up to its place.
		Add(Item);
		std::push_heap(Data, Data + ArrayNum, FReverse<PredicateType>{Predicate});
		return ArrayNum - 1;
	}
	template <typename PredicateType>
	SizeType HeapPush(ElementType&& Item, const PredicateType& Predicate)
	{
		Add(MoveTemp(Item));
		std::push_heap(Data, Data + ArrayNum, FReverse<PredicateType>{Predicate});
		return ArrayNum - 1;
	}
	SizeType HeapPush(const ElementType& Item) { return HeapPush(Item, TLess<>()); }
	SizeType HeapPush(ElementType&& Item) { return HeapPush(MoveTemp(Item), TLess<>()); }
	template <typename PredicateType>
	void HeapPop(ElementType& OutItem, const PredicateType& Predicate, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		RangeCheck(0);
		// Moves the top element to the last slot and restores the heap over the rest, so the
		// element can then be taken off the end without a shift.
		std::pop_heap(Data, Data + ArrayNum, FReverse<PredicateType>{Predicate});
		OutItem = MoveTemp(Data[ArrayNum - 1]);
		RemoveAt(ArrayNum - 1, 1, AllowShrinking);
	}
	void HeapPop(ElementType& OutItem, EAllowShrinking AllowShrinking = EAllowShrinking::Default) { HeapPop(OutItem, TLess<>(), AllowShrinking); }
	template <typename PredicateType>
	void HeapPopDiscard(const PredicateType& Predicate, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		RangeCheck(0);
		std::pop_heap(Data, Data + ArrayNum, FReverse<PredicateType>{Predicate});
		RemoveAt(ArrayNum - 1, 1, AllowShrinking);
	}
	void HeapPopDiscard(EAllowShrinking AllowShrinking = EAllowShrinking::Default) { HeapPopDiscard(TLess<>(), AllowShrinking); }
	// Reads slot 0 through operator[], so an empty array fails the range check.
	const ElementType& HeapTop() const { return (*this)[0]; }
	ElementType& HeapTop() { return (*this)[0]; }

private:
	template <typename PredicateType>
	struct FReverse
	{
		const PredicateType& Predicate;
		bool operator()(const ElementType& A, const ElementType& B) const { return Predicate(B, A); }
	};

	// Takes over the block without touching the elements. Any block this array owned must be freed
	// beforehand or it would leak. Arrays with different allocators can trade blocks because all
	// of them allocate with the same aligned operator new.
	template <typename OtherAllocator>
	void StealFrom(TArray<ElementType, OtherAllocator>& Other) noexcept
	{
		Data = Other.Data;
		ArrayNum = Other.ArrayNum;
		ArrayMax = Other.ArrayMax;
		Other.Data = nullptr;
		Other.ArrayNum = 0;
		Other.ArrayMax = 0;
	}

	// Leaves ArrayNum as it was; callers must reset or overwrite it before the array is used
	// again.
	void DestroyAll()
	{
		if constexpr (!std::is_trivially_destructible_v<ElementType>)
		{
			for (SizeType Index = 0; Index < ArrayNum; ++Index)
			{
				Data[Index].~ElementType();
			}
		}
	}

	// Releases memory only and does not reset ArrayNum, so it is followed by StealFrom or by the
	// end of the array's life.
	void Free()
	{
		if (Data)
		{
			::operator delete(static_cast<void*>(Data), std::align_val_t(alignof(ElementType)));
			Data = nullptr;
		}
		ArrayMax = 0;
	}

	static void ValueConstruct(ElementType* Dest, SizeType Count)
	{
		for (SizeType Index = 0; Index < Count; ++Index)
		{
			new (Dest + Index) ElementType();
		}
	}

	// Zero bytes are written only where the type is trivially copyable, as overwriting any other
	// object's representation could break it.
	static void ZeroConstruct(ElementType* Dest, SizeType Count)
	{
		if constexpr (std::is_trivially_copyable_v<ElementType>)
		{
			std::memset(static_cast<void*>(Dest), 0, sizeof(ElementType) * static_cast<SIZE_T>(Count));
		}
		else
		{
			ValueConstruct(Dest, Count);
		}
	}

	// Moves Count live elements from Source to Dest (ranges may overlap) and ends the source objects.
	static void RelocateRange(ElementType* Dest, ElementType* Source, SizeType Count)
	{
		if (Count <= 0 || Dest == Source)
		{
			return;
		}
		// memmove copes with overlapping ranges and leaves nothing to destroy in the source.
		if constexpr (UE::Core::Private::TIsBitwiseRelocatable<ElementType>)
		{
			std::memmove(static_cast<void*>(Dest), static_cast<const void*>(Source), sizeof(ElementType) * static_cast<SIZE_T>(Count));
		}
		else if (Dest < Source)
		{
			// Moving down goes from the front, so each destination slot is either outside the
			// source range or already vacated.
			for (SizeType Index = 0; Index < Count; ++Index)
			{
				new (Dest + Index) ElementType(MoveTemp(Source[Index]));
				Source[Index].~ElementType();
			}
		}
		else
		{
			// Moving up goes from the back for the same reason. Opening one slot at index 1 of
			// three elements moves slot 2 to 3 first, then 1 to 2.
			for (SizeType Index = Count - 1; Index >= 0; --Index)
			{
				new (Dest + Index) ElementType(MoveTemp(Source[Index]));
				Source[Index].~ElementType();
			}
		}
	}

	void Reallocate(SizeType NewMax)
	{
		// A smaller capacity is fine as long as all live elements fit. Zero is allowed and leaves
		// Data null with the old block freed.
		check(NewMax >= ArrayNum);
		ElementType* NewData = nullptr;
		if (NewMax > 0)
		{
			NewData = static_cast<ElementType*>(::operator new(sizeof(ElementType) * static_cast<SIZE_T>(NewMax), std::align_val_t(alignof(ElementType))));
		}
		if (Data)
		{
			if constexpr (UE::Core::Private::TIsBitwiseRelocatable<ElementType>)
			{
				if (ArrayNum > 0 && NewData != nullptr)
				{
					std::memcpy(static_cast<void*>(NewData), static_cast<const void*>(Data), sizeof(ElementType) * static_cast<SIZE_T>(ArrayNum));
				}
			}
			else
			{
				for (SizeType Index = 0; Index < ArrayNum; ++Index)
				{
					// Each element is moved and its old object ended at once, so the old block
					// holds no live objects when it is released.
					new (NewData + Index) ElementType(MoveTemp(Data[Index]));
					Data[Index].~ElementType();
				}
			}
			::operator delete(static_cast<void*>(Data), std::align_val_t(alignof(ElementType)));
		}
		Data = NewData;
		ArrayMax = NewMax;
	}

	// Builds the new element in the new buffer before the old one goes, so arguments may alias elements.
	template <typename... ArgsType>
	void EmplaceGrow(ArgsType&&... Args)
	{
		check(static_cast<int64>(ArrayNum) + 1 <= std::numeric_limits<int32>::max());
		// Grows by half plus four, so repeated adds take capacity from 0 to 4, 10, 19 and 32. The
		// sum is made in 64 bits and then capped at the int32 limit.
		int64 WideMax = static_cast<int64>(ArrayMax) + static_cast<int64>(ArrayMax) / 2 + 4;
		WideMax = std::min<int64>(WideMax, std::numeric_limits<int32>::max());
		const SizeType NewMax = static_cast<SizeType>(WideMax);
		ElementType* NewData = static_cast<ElementType*>(::operator new(sizeof(ElementType) * static_cast<SIZE_T>(NewMax), std::align_val_t(alignof(ElementType))));
		// Goes into its final slot while the old elements are still intact; moving them first
		// would leave an argument that refers to one of them reading a moved-from or freed object.
		new (NewData + ArrayNum) ElementType(Forward<ArgsType>(Args)...);
		if (Data)
		{
			if constexpr (UE::Core::Private::TIsBitwiseRelocatable<ElementType>)
			{
				if (ArrayNum > 0)
				{
					std::memcpy(static_cast<void*>(NewData), static_cast<const void*>(Data), sizeof(ElementType) * static_cast<SIZE_T>(ArrayNum));
				}
			}
			else
			{
				for (SizeType Index = 0; Index < ArrayNum; ++Index)
				{
					new (NewData + Index) ElementType(MoveTemp(Data[Index]));
					Data[Index].~ElementType();
				}
			}
			::operator delete(static_cast<void*>(Data), std::align_val_t(alignof(ElementType)));
		}
		Data = NewData;
		ArrayMax = NewMax;
		++ArrayNum;
	}

	void Grow(SizeType MinMax)
	{
		check(MinMax >= 0);
		if (MinMax <= ArrayMax)
		{
			return;
		}
		int64 NewMax = static_cast<int64>(ArrayMax) + static_cast<int64>(ArrayMax) / 2 + 4;
		// A large request beats the growth formula: from capacity 10 the formula gives 19, so a
		// need for 50 allocates 50 and a need for 12 allocates 19.
		NewMax = std::max<int64>(NewMax, MinMax);
		NewMax = std::min<int64>(NewMax, std::numeric_limits<int32>::max());
		Reallocate(static_cast<SizeType>(NewMax));
	}

	// Counts the new slots as live before they hold objects and returns the first one's index. The
	// caller must construct them straight away.
	SizeType AddUninitializedRaw(SizeType Count)
	{
		check(Count >= 0);
		// Added up in 64 bits so that the int32 sums below cannot overflow once the check has
		// passed.
		check(static_cast<int64>(ArrayNum) + Count <= std::numeric_limits<int32>::max());
		const SizeType OldNum = ArrayNum;
		if (ArrayNum + Count > ArrayMax)
		{
			Grow(ArrayNum + Count);
		}
		ArrayNum += Count;
		return OldNum;
	}

	void InsertUninitializedRaw(SizeType Index, SizeType Count)
	{
		check(Index >= 0 && Index <= ArrayNum && Count >= 0);
		// Noted before the count grows, as only the original tail has to move. Inserting 3 at
		// index 2 of five elements moves 5 - 2 = 3 elements from slot 2 to slot 5 and leaves slots
		// 2 to 4 raw.
		const SizeType OldNum = ArrayNum;
		AddUninitializedRaw(Count);
		// Data is read after the call above, which may have replaced the block. An index equal to
		// the old count moves nothing, so inserting there appends.
		RelocateRange(Data + Index + Count, Data + Index, OldNum - Index);
	}

	// Source must lie outside this array's block, since Reserve may free it before the copies are
	// made; the public Append overloads see to that.
	void AppendCopies(const ElementType* Source, SizeType Count)
	{
		if (Count <= 0)
		{
			return;
		}
		Reserve(ArrayNum + Count);
		for (SizeType Index = 0; Index < Count; ++Index)
		{
			new (Data + ArrayNum + Index) ElementType(Source[Index]);
		}
		ArrayNum += Count;
	}

	// Shrinks to the exact count, and only for capacities above 16 that are under a quarter full.
	// With capacity 40, ten elements keep the block and nine cut it to 9.
	void MaybeShrink(EAllowShrinking AllowShrinking)
	{
		// Keep the allocation unless most of it is unused.
		if (AllowShrinking == EAllowShrinking::Yes && ArrayMax > 16 && ArrayNum < ArrayMax / 4)
		{
			Reallocate(ArrayNum);
		}
	}

	// The block has room for ArrayMax elements, of which the first ArrayNum are live objects and
	// the rest raw memory. It is null while the capacity is 0.
	ElementType* Data = nullptr;
	SizeType ArrayNum = 0;
	SizeType ArrayMax = 0;
};

// Range-based for uses the member functions; this overload serves unqualified begin(Array) calls
// on a non-const array.
template <typename T, typename Allocator>
FORCEINLINE T* begin(TArray<T, Allocator>& Array)
{
	return Array.GetData();
}
template <typename T, typename Allocator>
FORCEINLINE T* end(TArray<T, Allocator>& Array)
{
	return Array.GetData() + Array.Num();
}

// An empty array hashes to 0. Arrays that compare equal hash alike as long as equal elements do,
// and slack has no influence.
template <typename T, typename Allocator>
uint32 GetTypeHash(const TArray<T, Allocator>& Array)
{
	uint32 Hash = 0;
	for (const T& Item : Array)
	{
		Hash = HashCombineFast(Hash, GetTypeHash(Item));
	}
	return Hash;
}

// Matches the bare array type with any element and allocator; a const-qualified or reference type
// falls to this false case unless the caller strips it first.
template <typename T>
struct TIsTArray : std::false_type
{
};
template <typename T, typename Allocator>
struct TIsTArray<TArray<T, Allocator>> : std::true_type
{
};

// The view's constructors are defined with TArrayView.
#include "Containers/ArrayView.h"
