/*
 * Provides a set of unique elements in which each element serves as its own key in the ordered
 * hash table. Adding looks the element up first and then either overwrites the slot found or
 * appends a new one. FSetElementId wraps a slot index, so an id gives direct access without
 * hashing, but it loses its meaning once slots are compacted, sorted or cleared. The set
 * operations are written in terms of Contains and Add, so their results keep insertion order too.
 */
#pragma once

#include "Containers/Array.h"
#include "Containers/ContainersFwd.h"
#include "Containers/Private/OrderedHashTable.h"
#include "HAL/Platform.h"
#include "Templates/TypeHash.h"

#include <initializer_list>

// The engine's hash set. Iteration follows insertion order, so output built from
// a set never depends on hash values.

class FSetElementId
{
public:
	FSetElementId() = default;
	// Accepts the table's -1 for "not found" as it is, since that equals INDEX_NONE and gives an
	// invalid id.
	static FSetElementId FromInteger(int32 Integer)
	{
		FSetElementId Id;
		Id.Index = Integer;
		return Id;
	}
	// Tells only that an index was assigned; whether the slot still holds an element is answered
	// by the set's own IsValidId.
	bool IsValidId() const { return Index != INDEX_NONE; }
	int32 AsInteger() const { return Index; }
	bool operator==(const FSetElementId& Other) const { return Index == Other.Index; }
	bool operator!=(const FSetElementId& Other) const { return Index != Other.Index; }

private:
	int32 Index = INDEX_NONE;
};

template <typename InElementType, typename KeyFuncs, typename Allocator>
class TSet
{
	// The whole element is the key, so ElementType needs a GetTypeHash and an == that agree with
	// each other.
	struct FKeyOf
	{
		static const InElementType& Get(const InElementType& Element) { return Element; }
	};
	using FTable = UE::Core::Private::TOrderedHashTable<InElementType, FKeyOf>;

public:
	using ElementType = InElementType;

	TSet() = default;
	TSet(std::initializer_list<ElementType> InitList)
	{
		Append(InitList);
	}
	template <typename OtherAllocator>
	explicit TSet(const TArray<ElementType, OtherAllocator>& Array)
	{
		Append(Array);
	}
	TSet(const TSet&) = default;
	TSet& operator=(const TSet&) = default;
	// Other receives a fresh table because a plain move would leave its old live count behind.
	TSet(TSet&& Other) noexcept : Table(MoveTemp(Other.Table))
	{
		Other.Table = FTable();
	}
	TSet& operator=(TSet&& Other) noexcept
	{
		if (this != &Other)
		{
			Table = MoveTemp(Other.Table);
			Other.Table = FTable();
		}
		return *this;
	}

	int32 Num() const { return Table.Num(); }
	bool IsEmpty() const { return Table.Num() == 0; }
	void Empty(int32 ExpectedNumElements = 0) { Table.Empty(ExpectedNumElements); }
	void Reset() { Table.Reset(); }
	void Reserve(int32 Number) { Table.Reserve(Number); }
	// Closing holes renumbers slots, so ids and iterators taken earlier no longer name the same
	// elements.
	void Shrink() { Table.Compact(); }
	void Compact() { Table.Compact(); }
	void CompactStable() { Table.Compact(); }

	FSetElementId Add(const ElementType& InElement, bool* bIsAlreadyInSetPtr = nullptr) { return Emplace(InElement, bIsAlreadyInSetPtr); }
	FSetElementId Add(ElementType&& InElement, bool* bIsAlreadyInSetPtr = nullptr) { return Emplace(MoveTemp(InElement), bIsAlreadyInSetPtr); }

	/** An element equal to an existing one replaces it in place, as in the engine. */
	template <typename ArgType>
	FSetElementId Emplace(ArgType&& Arg, bool* bIsAlreadyInSetPtr = nullptr)
	{
		// Built before the lookup so that the same object can be hashed, compared and finally
		// moved into the slot.
		ElementType Element(Forward<ArgType>(Arg));
		const int32 Existing = Table.FindIndex(Element);
		if (bIsAlreadyInSetPtr)
		{
			*bIsAlreadyInSetPtr = Existing != -1;
		}
		if (Existing != -1)
		{
			// Equal need not mean identical: adding "ABC" to a set of FString that holds "abc"
			// leaves "ABC" in the old place. A TMap key would stay "abc".
			Table.SlotElement(Existing) = MoveTemp(Element);
			return FSetElementId::FromInteger(Existing);
		}
		const uint32 Hash = GetTypeHash(Element);
		return FSetElementId::FromInteger(Table.AddNew(Hash, MoveTemp(Element)));
	}

	// Keeps the existing element as it is, where Add would overwrite it. Edits made through the
	// reference must not change its hash or equality.
	ElementType& FindOrAdd(const ElementType& InElement)
	{
		const int32 Existing = Table.FindIndex(InElement);
		if (Existing != -1)
		{
			return Table.SlotElement(Existing);
		}
		return Table.SlotElement(Table.AddNew(GetTypeHash(InElement), InElement));
	}

	template <typename OtherAllocator>
	void Append(const TArray<ElementType, OtherAllocator>& Array)
	{
		// Reserves for the case that nothing is a duplicate, which avoids repeated rehashing while
		// adding.
		Reserve(Num() + Array.Num());
		for (const ElementType& Element : Array)
		{
			Add(Element);
		}
	}
	void Append(TConstArrayView<ElementType> View)
	{
		for (const ElementType& Element : View)
		{
			Add(Element);
		}
	}
	void Append(std::initializer_list<ElementType> InitList)
	{
		for (const ElementType& Element : InitList)
		{
			Add(Element);
		}
	}
	// Where both sets hold an equal element, the copy from Other replaces this one but takes over
	// its place.
	void Append(const TSet& Other)
	{
		if (&Other == this)
		{
			return;
		}
		for (const ElementType& Element : Other)
		{
			Add(Element);
		}
	}

	template <typename KeyType>
	bool Contains(const KeyType& Key) const
	{
		return Table.FindIndex(Key) != -1;
	}
	template <typename KeyType>
	ElementType* Find(const KeyType& Key)
	{
		const int32 Index = Table.FindIndex(Key);
		return Index != -1 ? &Table.SlotElement(Index) : nullptr;
	}
	template <typename KeyType>
	const ElementType* Find(const KeyType& Key) const
	{
		const int32 Index = Table.FindIndex(Key);
		return Index != -1 ? &Table.SlotElement(Index) : nullptr;
	}
	// A missing key gives an id for which IsValidId() is false.
	template <typename KeyType>
	FSetElementId FindId(const KeyType& Key) const
	{
		return FSetElementId::FromInteger(Table.FindIndex(Key));
	}
	bool IsValidId(FSetElementId Id) const
	{
		// The order matters: the slot is examined only after the index is known to be assigned and
		// below the slot count, because IsSlotLive does not check its range.
		return Id.IsValidId() && Id.AsInteger() < Table.SlotCount() && Table.IsSlotLive(Id.AsInteger());
	}
	ElementType& operator[](FSetElementId Id)
	{
		check(IsValidId(Id));
		return Table.SlotElement(Id.AsInteger());
	}
	const ElementType& operator[](FSetElementId Id) const
	{
		check(IsValidId(Id));
		return Table.SlotElement(Id.AsInteger());
	}

	template <typename KeyType>
	int32 Remove(const KeyType& Key)
	{
		const int32 Index = Table.FindIndex(Key);
		if (Index == -1)
		{
			return 0;
		}
		Table.RemoveIndex(Index);
		return 1;
	}
	// Chosen over the template above when the argument is an id. A stale or invalid id is ignored
	// here, while operator[] checks for it.
	void Remove(FSetElementId Id)
	{
		if (IsValidId(Id))
		{
			Table.RemoveIndex(Id.AsInteger());
		}
	}

	TArray<ElementType> Array() const
	{
		TArray<ElementType> Result;
		Result.Reserve(Num());
		for (const ElementType& Element : *this)
		{
			Result.Add(Element);
		}
		return Result;
	}

	// Elements and their order come from this set; Other is only asked for membership.
	TSet Intersect(const TSet& Other) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (Other.Contains(Element))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}
	TSet Union(const TSet& Other) const
	{
		// Starts from a copy, so this set's order comes first and the new elements of Other
		// follow. For equal elements the result holds Other's copy.
		TSet Result(*this);
		Result.Append(Other);
		return Result;
	}
	TSet Difference(const TSet& Other) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (!Other.Contains(Element))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}
	// An empty Other is included in any set, since the loop finds nothing missing.
	bool Includes(const TSet& Other) const
	{
		for (const ElementType& Element : Other)
		{
			if (!Contains(Element))
			{
				return false;
			}
		}
		return true;
	}

	// Rearranges the slots themselves, so ids taken before the sort are stale, and elements added
	// later go to the end unsorted.
	template <typename PredicateType>
	void Sort(const PredicateType& Predicate)
	{
		Table.SortElements(Predicate, false);
	}
	template <typename PredicateType>
	void StableSort(const PredicateType& Predicate)
	{
		Table.SortElements(Predicate, true);
	}

	// Walks slot indices over the live elements. Through the mutable form, an element must not be
	// changed in a way that affects its hash or equality, or lookups would search the wrong
	// bucket.
	template <bool bConst>
	class TBaseIterator
	{
		using SetType = std::conditional_t<bConst, const TSet, TSet>;
		using ItElementType = std::conditional_t<bConst, const ElementType, ElementType>;

	public:
		TBaseIterator(SetType& InSet, int32 StartIndex) : Set(&InSet), Index(StartIndex)
		{
			Skip();
		}
		TBaseIterator& operator++()
		{
			++Index;
			Skip();
			return *this;
		}
		ItElementType& operator*() const { return Set->Table.SlotElement(Index); }
		ItElementType* operator->() const { return &Set->Table.SlotElement(Index); }
		// Checks against the current slot count, which makes it the right loop test when elements
		// are removed on the way.
		explicit operator bool() const { return Index < Set->Table.SlotCount(); }
		bool operator!=(const TBaseIterator& Other) const { return Index != Other.Index; }
		bool operator==(const TBaseIterator& Other) const { return Index == Other.Index; }
		FSetElementId GetId() const { return FSetElementId::FromInteger(Index); }
		// Leaves the iterator on the emptied slot; advance it before reading again.
		void RemoveCurrent() requires(!bConst)
		{
			Set->Table.RemoveIndex(Index);
		}

	private:
		void Skip()
		{
			// Holes hold no element to dereference, so they are passed over here, with the range
			// tested first.
			while (Index < Set->Table.SlotCount() && !Set->Table.IsSlotLive(Index))
			{
				++Index;
			}
		}
		SetType* Set;
		int32 Index;
	};
	using TIterator = TBaseIterator<false>;
	using TConstIterator = TBaseIterator<true>;

	TIterator CreateIterator() { return TIterator(*this, 0); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this, 0); }
	TIterator begin() { return TIterator(*this, 0); }
	TIterator end() { return TIterator(*this, Table.SlotCount()); }
	TConstIterator begin() const { return TConstIterator(*this, 0); }
	TConstIterator end() const { return TConstIterator(*this, Table.SlotCount()); }

	/** Equal when both hold the same elements, whatever their order. */
	bool operator==(const TSet& Other) const { return Num() == Other.Num() && Includes(Other); }
	bool operator!=(const TSet& Other) const { return !(*this == Other); }

private:
	FTable Table;
};
