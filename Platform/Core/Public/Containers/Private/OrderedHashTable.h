#pragma once

#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace UE::Core::Private
{
	/**
	 * Hash table whose elements iterate in insertion order: elements live in a dense
	 * array (removal leaves a hole that iteration skips; holes are squeezed out when
	 * the table grows), and chained buckets index them by GetTypeHash of the key.
	 * KeyOf(Element) gives the key; keys compare with ==.
	 */
	template <typename ElementType, typename KeyOfType>
	class TOrderedHashTable
	{
	public:
		struct FSlot
		{
			std::optional<ElementType> Element;
			uint32 Hash = 0;
			int32 Next = -1;
		};

		int32 Num() const { return LiveCount; }
		int32 SlotCount() const { return static_cast<int32>(Slots.size()); }
		bool IsSlotLive(int32 Index) const { return Slots[Index].Element.has_value(); }
		ElementType& SlotElement(int32 Index) { return *Slots[Index].Element; }
		const ElementType& SlotElement(int32 Index) const { return *Slots[Index].Element; }

		template <typename KeyType>
		int32 FindIndex(const KeyType& Key) const
		{
			if (Buckets.empty())
			{
				return -1;
			}
			const uint32 Hash = GetTypeHash(Key);
			for (int32 Index = Buckets[Hash & (Buckets.size() - 1)]; Index != -1; Index = Slots[Index].Next)
			{
				const FSlot& Slot = Slots[Index];
				if (Slot.Hash == Hash && KeyOfType::Get(*Slot.Element) == Key)
				{
					return Index;
				}
			}
			return -1;
		}

		/** Appends an element whose key is known to be absent; returns its slot. */
		template <typename... ArgTypes>
		int32 AddNew(uint32 Hash, ArgTypes&&... Args)
		{
			if (static_cast<SIZE_T>(Slots.size()) + 1 > Buckets.size())
			{
				Compact();
				Rehash(std::max<SIZE_T>(Buckets.size() * 2, 8));
			}
			const int32 Index = static_cast<int32>(Slots.size());
			FSlot& Slot = Slots.emplace_back();
			Slot.Element.emplace(Forward<ArgTypes>(Args)...);
			Slot.Hash = Hash;
			Link(Index);
			++LiveCount;
			return Index;
		}

		void RemoveIndex(int32 Index)
		{
			FSlot& Slot = Slots[Index];
			check(Slot.Element.has_value());
			int32* Link = &Buckets[Slot.Hash & (Buckets.size() - 1)];
			while (*Link != Index)
			{
				Link = &Slots[*Link].Next;
			}
			*Link = Slot.Next;
			Slot.Next = -1;
			Slot.Element.reset();
			--LiveCount;
			if (LiveCount == 0)
			{
				// Nothing left to keep in order: start over so the table stays small.
				Slots.clear();
				std::fill(Buckets.begin(), Buckets.end(), -1);
			}
		}

		void Empty(int32 Slack = 0)
		{
			Slots.clear();
			Slots.shrink_to_fit();
			Buckets.clear();
			LiveCount = 0;
			if (Slack > 0)
			{
				Reserve(Slack);
			}
		}

		void Reset()
		{
			Slots.clear();
			std::fill(Buckets.begin(), Buckets.end(), -1);
			LiveCount = 0;
		}

		void Reserve(int32 Number)
		{
			if (Number <= 0)
			{
				return;
			}
			Slots.reserve(static_cast<SIZE_T>(Number));
			SIZE_T BucketCount = 8;
			while (BucketCount < static_cast<SIZE_T>(Number))
			{
				BucketCount *= 2;
			}
			if (BucketCount > Buckets.size())
			{
				Rehash(BucketCount);
			}
		}

		/** Squeezes out holes, keeping the order of the live elements. */
		void Compact()
		{
			if (static_cast<int32>(Slots.size()) == LiveCount)
			{
				return;
			}
			std::vector<FSlot> Live;
			Live.reserve(static_cast<SIZE_T>(LiveCount));
			for (FSlot& Slot : Slots)
			{
				if (Slot.Element.has_value())
				{
					Live.push_back(MoveTemp(Slot));
				}
			}
			Slots = MoveTemp(Live);
			Rehash(Buckets.size());
		}

		/** Reorders the live elements with a predicate over elements and rebuilds the index. */
		template <typename PredicateType>
		void SortElements(const PredicateType& Predicate, bool bStable)
		{
			Compact();
			auto Less = [&Predicate](const FSlot& A, const FSlot& B)
			{ return Predicate(*A.Element, *B.Element); };
			if (bStable)
			{
				std::stable_sort(Slots.begin(), Slots.end(), Less);
			}
			else
			{
				std::sort(Slots.begin(), Slots.end(), Less);
			}
			Rehash(Buckets.size());
		}

	private:
		void Link(int32 Index)
		{
			FSlot& Slot = Slots[Index];
			int32& Head = Buckets[Slot.Hash & (Buckets.size() - 1)];
			Slot.Next = Head;
			Head = Index;
		}

		void Rehash(SIZE_T BucketCount)
		{
			Buckets.assign(std::max<SIZE_T>(BucketCount, 8), -1);
			for (int32 Index = 0; Index < static_cast<int32>(Slots.size()); ++Index)
			{
				if (Slots[Index].Element.has_value())
				{
					Link(Index);
				}
				else
				{
					Slots[Index].Next = -1;
				}
			}
		}

		std::vector<FSlot> Slots;
		std::vector<int32> Buckets;
		int32 LiveCount = 0;
	};
}
