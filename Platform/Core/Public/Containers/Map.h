/*
 * Provides a map with unique keys and a multimap, both built on the ordered hash table. TMap turns
 * a key into a slot index with FindIndex, then reads, overwrites or removes that slot, and calls
 * AddNew only after a failed lookup, because the table does not check for duplicates itself.
 * Iterators walk slot indices and step over the holes that removals leave. Adding, compacting and
 * sorting can move slots, so references, pointers and iterators should not be kept across them.
 * TMultiMap stores its pairs in an array and uses a TMap from key to array positions, and the two
 * must be kept in step.
 */
#pragma once

#include "Containers/Array.h"
#include "Containers/ContainersFwd.h"
#include "Containers/Private/OrderedHashTable.h"
#include "Containers/Set.h"
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/Tuple.h"
#include "Templates/TypeHash.h"

#include <initializer_list>

// The engine's hash map. Pairs iterate in insertion order (a key that is added
// again keeps its place), so nothing built from a map depends on hash values.

template <typename InKeyType, typename InValueType, typename SetAllocator, typename KeyFuncs>
class TMap
{
public:
	using KeyType = InKeyType;
	using ValueType = InValueType;
	using ElementType = TPair<KeyType, ValueType>;

private:
	// Tells the table to hash and compare the key alone, so the value type needs no hash and no
	// equality for lookups.
	struct FKeyOf
	{
		static const KeyType& Get(const ElementType& Element) { return Element.Key; }
	};
	using FTable = UE::Core::Private::TOrderedHashTable<ElementType, FKeyOf>;

public:
	TMap() = default;
	// A key listed twice keeps its first place and takes the last value: {1,a},{2,b},{1,c} gives
	// 1:c, then 2:b.
	TMap(std::initializer_list<ElementType> InitList)
	{
		for (const ElementType& Pair : InitList)
		{
			Add(Pair.Key, Pair.Value);
		}
	}
	TMap(const TMap&) = default;
	TMap& operator=(const TMap&) = default;
	// The table's default move would copy its live count while emptying its vectors, so Other gets
	// a fresh table to make its Num() zero again.
	TMap(TMap&& Other) noexcept : Table(MoveTemp(Other.Table))
	{
		Other.Table = FTable();
	}
	TMap& operator=(TMap&& Other) noexcept
	{
		// Without this test a self-move would end by replacing the map's own table with an empty
		// one.
		if (this != &Other)
		{
			Table = MoveTemp(Other.Table);
			Other.Table = FTable();
		}
		return *this;
	}

	int32 Num() const { return Table.Num(); }
	bool IsEmpty() const { return Table.Num() == 0; }
	// Drops the slots and buckets, then reserves again if a count is given; Reset keeps the
	// buckets and the slot capacity for refilling.
	void Empty(int32 ExpectedNumElements = 0) { Table.Empty(ExpectedNumElements); }
	void Reset() { Table.Reset(); }
	// Bucket counts are powers of two starting at 8, so Reserve(20) makes 32 buckets. Zero or a
	// negative number does nothing.
	void Reserve(int32 Number) { Table.Reserve(Number); }
	// Closes the holes left by removals, which renumbers slots; without holes it returns at once.
	// The bucket array keeps its size.
	void Shrink() { Table.Compact(); }
	void Compact() { Table.Compact(); }
	void CompactStable() { Table.Compact(); }

	/** Sets the value of a key; an existing key keeps its place and gets the new value. */
	template <typename K, typename V>
	ValueType& Emplace(K&& InKey, V&& InValue)
	{
		// The lookup uses the caller's own key type, so K must hash and compare consistently with
		// KeyType. No KeyType is built when the key is already there.
		const int32 Existing = Table.FindIndex(InKey);
		if (Existing != -1)
		{
			ElementType& Pair = Table.SlotElement(Existing);
			// The stored key object stays as it was: with FString keys, adding "ABC" over "abc"
			// changes the value but the key still reads "abc".
			Pair.Value = ValueType(Forward<V>(InValue));
			return Pair.Value;
		}
		KeyType Key(Forward<K>(InKey));
		// Hashed while Key still holds its contents, since AddNew moves them into the slot.
		const uint32 Hash = GetTypeHash(Key);
		// The value is built as a temporary before AddNew runs, so InValue may refer to a value in
		// this same map even if the slots are reallocated.
		const int32 Index = Table.AddNew(Hash, MoveTemp(Key), ValueType(Forward<V>(InValue)));
		return Table.SlotElement(Index).Value;
	}
	template <typename K>
	ValueType& Emplace(K&& InKey)
	{
		return Emplace(Forward<K>(InKey), ValueType());
	}

	// The returned reference points into the slot storage and lasts only until a later add, sort
	// or compaction moves it.
	ValueType& Add(const KeyType& InKey, const ValueType& InValue) { return Emplace(InKey, InValue); }
	ValueType& Add(const KeyType& InKey, ValueType&& InValue) { return Emplace(InKey, MoveTemp(InValue)); }
	ValueType& Add(KeyType&& InKey, const ValueType& InValue) { return Emplace(MoveTemp(InKey), InValue); }
	ValueType& Add(KeyType&& InKey, ValueType&& InValue) { return Emplace(MoveTemp(InKey), MoveTemp(InValue)); }
	ValueType& Add(const KeyType& InKey) { return Emplace(InKey, ValueType()); }
	ValueType& Add(KeyType&& InKey) { return Emplace(MoveTemp(InKey), ValueType()); }
	ValueType& Add(const ElementType& Pair) { return Emplace(Pair.Key, Pair.Value); }

	// An existing value is returned untouched, unlike Add, which overwrites it; a missing key gets
	// a default-constructed value.
	ValueType& FindOrAdd(const KeyType& InKey)
	{
		const int32 Existing = Table.FindIndex(InKey);
		if (Existing != -1)
		{
			return Table.SlotElement(Existing).Value;
		}
		return Table.SlotElement(Table.AddNew(GetTypeHash(InKey), InKey, ValueType())).Value;
	}
	ValueType& FindOrAdd(KeyType&& InKey)
	{
		const int32 Existing = Table.FindIndex(InKey);
		if (Existing != -1)
		{
			return Table.SlotElement(Existing).Value;
		}
		const uint32 Hash = GetTypeHash(InKey);
		return Table.SlotElement(Table.AddNew(Hash, MoveTemp(InKey), ValueType())).Value;
	}
	// InValue is converted and stored only when the key is missing; otherwise it is ignored and
	// stays unmoved.
	template <typename V>
	ValueType& FindOrAdd(const KeyType& InKey, V&& InValue)
	{
		const int32 Existing = Table.FindIndex(InKey);
		if (Existing != -1)
		{
			return Table.SlotElement(Existing).Value;
		}
		return Table.SlotElement(Table.AddNew(GetTypeHash(InKey), InKey, ValueType(Forward<V>(InValue)))).Value;
	}

	// The pointer leads into the slot, so the value can be edited in place, but it must not be
	// held while the map is added to, compacted or sorted.
	template <typename K>
	ValueType* Find(const K& Key)
	{
		const int32 Index = Table.FindIndex(Key);
		return Index != -1 ? &Table.SlotElement(Index).Value : nullptr;
	}
	template <typename K>
	const ValueType* Find(const K& Key) const
	{
		const int32 Index = Table.FindIndex(Key);
		return Index != -1 ? &Table.SlotElement(Index).Value : nullptr;
	}
	// Returns a copy, and a default value for a missing key, so callers who must tell "missing"
	// from "default" need Find.
	template <typename K>
	ValueType FindRef(const K& Key) const
	{
		const ValueType* Value = Find(Key);
		return Value ? *Value : ValueType();
	}
	template <typename K>
	ValueType& FindChecked(const K& Key)
	{
		ValueType* Value = Find(Key);
		check(Value != nullptr);
		return *Value;
	}
	template <typename K>
	const ValueType& FindChecked(const K& Key) const
	{
		const ValueType* Value = Find(Key);
		check(Value != nullptr);
		return *Value;
	}
	/** Returns the first key whose value equals Value, or null. */
	const KeyType* FindKey(const ValueType& Value) const
	{
		for (const ElementType& Pair : *this)
		{
			// Values are not indexed, so this is a linear scan in iteration order.
			if (Pair.Value == Value)
			{
				return &Pair.Key;
			}
		}
		return nullptr;
	}
	template <typename K>
	bool Contains(const K& Key) const
	{
		return Table.FindIndex(Key) != -1;
	}

	/** As in the engine, the key must be present. */
	template <typename K>
	ValueType& operator[](const K& Key)
	{
		return FindChecked(Key);
	}
	template <typename K>
	const ValueType& operator[](const K& Key) const
	{
		return FindChecked(Key);
	}

	template <typename K>
	int32 Remove(const K& Key)
	{
		const int32 Index = Table.FindIndex(Key);
		if (Index == -1)
		{
			return 0;
		}
		// Leaves a hole, so the other slots keep their indices, except that removing the last live
		// pair clears the whole slot array.
		Table.RemoveIndex(Index);
		return 1;
	}
	template <typename K>
	bool RemoveAndCopyValue(const K& Key, ValueType& OutRemovedValue)
	{
		const int32 Index = Table.FindIndex(Key);
		if (Index == -1)
		{
			return false;
		}
		// The value must be moved out first, because RemoveIndex destroys the pair.
		OutRemovedValue = MoveTemp(Table.SlotElement(Index).Value);
		Table.RemoveIndex(Index);
		return true;
	}
	template <typename K>
	ValueType FindAndRemoveChecked(const K& Key)
	{
		const int32 Index = Table.FindIndex(Key);
		check(Index != -1);
		ValueType Result = MoveTemp(Table.SlotElement(Index).Value);
		Table.RemoveIndex(Index);
		return Result;
	}

	// Earlier contents of OutArray are discarded. Keys and values are generated in the same order,
	// so position N in both arrays belongs to the same pair.
	template <typename Allocator>
	int32 GenerateKeyArray(TArray<KeyType, Allocator>& OutArray) const
	{
		OutArray.Reset(Num());
		for (const ElementType& Pair : *this)
		{
			OutArray.Add(Pair.Key);
		}
		return OutArray.Num();
	}
	template <typename Allocator>
	int32 GenerateValueArray(TArray<ValueType, Allocator>& OutArray) const
	{
		OutArray.Reset(Num());
		for (const ElementType& Pair : *this)
		{
			OutArray.Add(Pair.Value);
		}
		return OutArray.Num();
	}
	template <typename Allocator>
	int32 GetKeys(TArray<KeyType, Allocator>& OutKeys) const
	{
		return GenerateKeyArray(OutKeys);
	}
	int32 GetKeys(TSet<KeyType>& OutKeys) const
	{
		OutKeys.Reset();
		for (const ElementType& Pair : *this)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}
	TArray<KeyType> GetKeys() const
	{
		TArray<KeyType> Keys;
		GenerateKeyArray(Keys);
		return Keys;
	}

	// Values from Other win, while shared keys keep their place here: {a:1, b:2} with {c:3, a:9}
	// appended becomes a:9, b:2, c:3.
	void Append(const TMap& Other)
	{
		if (&Other == this)
		{
			return;
		}
		for (const ElementType& Pair : Other)
		{
			Add(Pair.Key, Pair.Value);
		}
	}

	// Sorts once by rearranging the slots, which changes the iteration order. The order is not
	// maintained: keys added later still go to the end. Pairs the predicate ranks equal may swap
	// places.
	template <typename PredicateType>
	void KeySort(const PredicateType& Predicate)
	{
		Table.SortElements([&Predicate](const ElementType& A, const ElementType& B)
			{ return Predicate(A.Key, B.Key); },
			false);
	}
	template <typename PredicateType>
	void KeyStableSort(const PredicateType& Predicate)
	{
		Table.SortElements([&Predicate](const ElementType& A, const ElementType& B)
			{ return Predicate(A.Key, B.Key); },
			true);
	}
	template <typename PredicateType>
	void ValueSort(const PredicateType& Predicate)
	{
		Table.SortElements([&Predicate](const ElementType& A, const ElementType& B)
			{ return Predicate(A.Value, B.Value); },
			false);
	}
	// Pairs with equally ranked values keep their current relative order, which ValueSort does not
	// promise.
	template <typename PredicateType>
	void ValueStableSort(const PredicateType& Predicate)
	{
		Table.SortElements([&Predicate](const ElementType& A, const ElementType& B)
			{ return Predicate(A.Value, B.Value); },
			true);
	}

	template <typename PredicateType>
	TMap FilterByPredicate(PredicateType Predicate) const
	{
		TMap Result;
		for (const ElementType& Pair : *this)
		{
			if (Predicate(Pair))
			{
				Result.Add(Pair.Key, Pair.Value);
			}
		}
		return Result;
	}

	// Holds a slot index, not a pointer, and reads the table afresh on each access. An index still
	// goes stale when slots are compacted or sorted.
	template <bool bConst>
	class TBaseIterator
	{
		using MapType = std::conditional_t<bConst, const TMap, TMap>;
		using ItElementType = std::conditional_t<bConst, const ElementType, ElementType>;

	public:
		TBaseIterator(MapType& InMap, int32 StartIndex) : Map(&InMap), Index(StartIndex)
		{
			// Slot 0 may be a hole, so the start has to move on to the first live slot. An end
			// iterator starts at SlotCount and stays there.
			Skip();
		}
		TBaseIterator& operator++()
		{
			++Index;
			Skip();
			return *this;
		}
		ItElementType& operator*() const { return Map->Table.SlotElement(Index); }
		ItElementType* operator->() const { return &Map->Table.SlotElement(Index); }
		// Rereads the slot count at each test. Loops that remove pairs should use this rather than
		// a stored end(), because removing the last live pair drops the count to zero.
		explicit operator bool() const { return Index < Map->Table.SlotCount(); }
		// Compares positions only, so both iterators must come from the same map.
		bool operator!=(const TBaseIterator& Other) const { return Index != Other.Index; }
		bool operator==(const TBaseIterator& Other) const { return Index == Other.Index; }
		const KeyType& Key() const { return Map->Table.SlotElement(Index).Key; }
		std::conditional_t<bConst, const ValueType&, ValueType&> Value() const { return Map->Table.SlotElement(Index).Value; }
		// The iterator is left on a hole and must be advanced before it is dereferenced again.
		// Advancing works as usual, since removal does not shift the later slots.
		void RemoveCurrent() requires(!bConst)
		{
			Map->Table.RemoveIndex(Index);
		}

	private:
		void Skip()
		{
			// The range test comes first because IsSlotLive does not check its index. With slot 1
			// removed out of three, stepping from 0 lands on 2.
			while (Index < Map->Table.SlotCount() && !Map->Table.IsSlotLive(Index))
			{
				++Index;
			}
		}
		MapType* Map;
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

	/** Equal when both hold the same pairs, whatever their order. */
	bool operator==(const TMap& Other) const
	{
		// With equal counts and unique keys, finding each of this map's pairs in Other is enough;
		// the reverse search is not needed.
		if (Num() != Other.Num())
		{
			return false;
		}
		for (const ElementType& Pair : *this)
		{
			const ValueType* OtherValue = Other.Find(Pair.Key);
			if (!OtherValue || !(*OtherValue == Pair.Value))
			{
				return false;
			}
		}
		return true;
	}
	bool operator!=(const TMap& Other) const { return !(*this == Other); }

private:
	FTable Table;
};

/** Map that keeps every value added under a key, in insertion order. */
template <typename InKeyType, typename InValueType, typename SetAllocator = FDefaultSetAllocator, typename KeyFuncs = void>
class TMultiMap
{
public:
	using KeyType = InKeyType;
	using ValueType = InValueType;
	using ElementType = TPair<KeyType, ValueType>;

	// Counts pairs, not distinct keys; the overload taking a key counts the values under that key.
	int32 Num() const { return Pairs.Num(); }
	bool IsEmpty() const { return Pairs.IsEmpty(); }
	void Empty()
	{
		Pairs.Empty();
		Index.Empty();
	}
	void Reset()
	{
		Pairs.Reset();
		Index.Reset();
	}

	ValueType& Add(const KeyType& Key, const ValueType& Value)
	{
		// Pairs.Num() is the position the new pair is about to take, so it must be read before the
		// append.
		Index.FindOrAdd(Key).Add(Pairs.Num());
		return Pairs.Emplace_GetRef(Key, Value).Value;
	}
	ValueType& AddUnique(const KeyType& Key, const ValueType& Value)
	{
		if (ValueType* Existing = FindPair(Key, Value))
		{
			return *Existing;
		}
		return Add(Key, Value);
	}
	// Adds to OutValues without clearing it. Positions under a key ascend, so values come out in
	// the order they were added with either setting of bMaintainOrder.
	template <typename Allocator>
	void MultiFind(const KeyType& Key, TArray<ValueType, Allocator>& OutValues, bool bMaintainOrder = false) const
	{
		if (const TArray<int32>* Slots = Index.Find(Key))
		{
			for (int32 Slot : *Slots)
			{
				OutValues.Add(Pairs[Slot].Value);
			}
		}
	}
	// Yields the earliest value still held under the key; use MultiFind for all of them.
	ValueType* Find(const KeyType& Key)
	{
		const TArray<int32>* Slots = Index.Find(Key);
		return Slots && !Slots->IsEmpty() ? &Pairs[(*Slots)[0]].Value : nullptr;
	}
	const ValueType* Find(const KeyType& Key) const
	{
		const TArray<int32>* Slots = Index.Find(Key);
		return Slots && !Slots->IsEmpty() ? &Pairs[(*Slots)[0]].Value : nullptr;
	}
	ValueType* FindPair(const KeyType& Key, const ValueType& Value)
	{
		if (const TArray<int32>* Slots = Index.Find(Key))
		{
			for (int32 Slot : *Slots)
			{
				if (Pairs[Slot].Value == Value)
				{
					return &Pairs[Slot].Value;
				}
			}
		}
		return nullptr;
	}
	bool Contains(const KeyType& Key) const { return Index.Contains(Key); }
	int32 Num(const KeyType& Key) const
	{
		const TArray<int32>* Slots = Index.Find(Key);
		return Slots ? Slots->Num() : 0;
	}
	int32 Remove(const KeyType& Key)
	{
		const int32 Before = Pairs.Num();
		Pairs.RemoveAll([&Key](const ElementType& Pair)
			{ return Pair.Key == Key; });
		// Removal shifts later pairs down, so the stored positions are stale until the index is
		// rebuilt. This makes a removal cost time in proportion to the whole map.
		Reindex();
		return Before - Pairs.Num();
	}
	// Removes one match at most, the earliest, even when the same pair was added several times.
	int32 RemoveSingle(const KeyType& Key, const ValueType& Value)
	{
		const int32 Slot = Pairs.IndexOfByPredicate([&](const ElementType& Pair)
			{ return Pair.Key == Key && Pair.Value == Value; });
		if (Slot == INDEX_NONE)
		{
			return 0;
		}
		Pairs.RemoveAt(Slot);
		Reindex();
		return 1;
	}
	// Each key appears once, however many values it has, ordered by its first remaining pair.
	int32 GetKeys(TArray<KeyType>& OutKeys) const
	{
		OutKeys.Reset();
		for (const auto& Pair : Index)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}

	// Values may be edited through this, but a changed Key would leave Index filed under the old
	// one.
	ElementType* begin() { return Pairs.begin(); }
	ElementType* end() { return Pairs.end(); }
	const ElementType* begin() const { return Pairs.begin(); }
	const ElementType* end() const { return Pairs.end(); }

private:
	// Pairs A, B, A index as A:[0,2], B:[1]; once B is removed, the rebuild gives A:[0,1].
	void Reindex()
	{
		Index.Reset();
		for (int32 Slot = 0; Slot < Pairs.Num(); ++Slot)
		{
			Index.FindOrAdd(Pairs[Slot].Key).Add(Slot);
		}
	}

	TArray<ElementType> Pairs;
	// Positions in Pairs for each key, in ascending order.
	TMap<KeyType, TArray<int32>> Index;
};
