/*
 * Stores booleans 32 to a word, with bit Index in word Index / 32 at position Index % 32. Resizing
 * keeps the word count matched to the bit count and the unused high bits of the last word at zero,
 * which whole-word searching, counting and comparing depend on. The proxy and the iterator both
 * refer to the array's storage rather than copying it, so neither may outlive it.
 */
#pragma once

#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"

#include <bit>
#include <vector>

// Packed array of bits. operator[] gives a proxy that reads and writes one bit.

class FBitReference
{
public:
	// Refers directly to a word of the array, so growth that reallocates the words invalidates it.
	FBitReference(uint32& InData, uint32 InMask) : Data(InData), Mask(InMask)
	{
	}
	operator bool() const { return (Data & Mask) != 0; }
	FBitReference& operator=(bool bValue)
	{
		Data = bValue ? (Data | Mask) : (Data & ~Mask);
		return *this;
	}
	// Copies the bit's value, so A[1] = A[2] works as it would with plain bools. The reference
	// member would otherwise leave copy assignment deleted.
	FBitReference& operator=(const FBitReference& Other)
	{
		return *this = static_cast<bool>(Other);
	}
	FBitReference& operator|=(bool bValue)
	{
		if (bValue)
		{
			Data |= Mask;
		}
		return *this;
	}
	FBitReference& operator&=(bool bValue)
	{
		if (!bValue)
		{
			Data &= ~Mask;
		}
		return *this;
	}

private:
	uint32& Data;
	uint32 Mask;
};

template <typename Allocator>
class TBitArray
{
public:
	TBitArray() = default;
	explicit TBitArray(bool bValue, int32 InNumBits)
	{
		Init(bValue, InNumBits);
	}

	void Init(bool bValue, int32 InNumBits)
	{
		check(InNumBits >= 0);
		NumBits = InNumBits;
		Words.assign(static_cast<SIZE_T>(WordCount(NumBits)), bValue ? ~0u : 0u);
		// Filling with ones also sets bits past the end: Init(true, 40) fills two words, and this
		// cuts the second down to its low 8 bits.
		ClearTail();
	}

	int32 Add(bool bValue)
	{
		const int32 Index = NumBits;
		++NumBits;
		// True only when a word boundary is crossed, as when going from 32 to 33 bits. The word
		// must exist before SetBit, which does no range check of its own.
		if (static_cast<SIZE_T>(WordCount(NumBits)) > Words.size())
		{
			Words.push_back(0u);
		}
		SetBit(Index, bValue);
		return Index;
	}
	// Returns the index of the first added bit; a count of zero adds nothing and returns the
	// current size.
	int32 Add(bool bValue, int32 NumToAdd)
	{
		const int32 Index = NumBits;
		for (int32 Count = 0; Count < NumToAdd; ++Count)
		{
			Add(bValue);
		}
		return Index;
	}

	void SetNum(int32 InNumBits, bool bValue)
	{
		check(InNumBits >= 0);
		if (InNumBits < NumBits)
		{
			NumBits = InNumBits;
			Words.resize(static_cast<SIZE_T>(WordCount(NumBits)));
			ClearTail();
		}
		else
		{
			Add(bValue, InNumBits - NumBits);
		}
	}
	void SetNumUninitialized(int32 InNumBits) { SetNum(InNumBits, false); }

	void Empty(int32 ExpectedNumBits = 0)
	{
		NumBits = 0;
		Words.clear();
		Words.reserve(static_cast<SIZE_T>(WordCount(ExpectedNumBits)));
	}
	void Reset()
	{
		NumBits = 0;
		Words.clear();
	}

	FORCEINLINE int32 Num() const { return NumBits; }
	FORCEINLINE bool IsEmpty() const { return NumBits == 0; }
	FORCEINLINE bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < NumBits; }

	FBitReference operator[](int32 Index)
	{
		check(IsValidIndex(Index));
		// Index 37, for example, selects word 1 and mask 1 << 5.
		return FBitReference(Words[static_cast<SIZE_T>(Index >> 5)], 1u << (Index & 31));
	}
	bool operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return (Words[static_cast<SIZE_T>(Index >> 5)] >> (Index & 31)) & 1u;
	}

	void SetRange(int32 Index, int32 NumBitsToSet, bool bValue)
	{
		check(Index >= 0 && NumBitsToSet >= 0 && Index + NumBitsToSet <= NumBits);
		for (int32 Bit = Index; Bit < Index + NumBitsToSet; ++Bit)
		{
			SetBit(Bit, bValue);
		}
	}

	void RemoveAt(int32 Index, int32 NumBitsToRemove = 1)
	{
		check(Index >= 0 && NumBitsToRemove >= 0 && Index + NumBitsToRemove <= NumBits);
		// Moves later bits down in ascending order, so each one is read before it is overwritten.
		// Removing two bits at index 1 from five moves bits 3 and 4 to 1 and 2, then shrinks to
		// three.
		for (int32 Bit = Index; Bit + NumBitsToRemove < NumBits; ++Bit)
		{
			SetBit(Bit, (*this)[Bit + NumBitsToRemove]);
		}
		SetNum(NumBits - NumBitsToRemove, false);
	}

	int32 Find(bool bValue) const
	{
		for (SIZE_T Word = 0; Word < Words.size(); ++Word)
		{
			// Inverting the word turns a search for a clear bit into one for a set bit, so a
			// single scan serves both.
			const uint32 Bits = bValue ? Words[Word] : ~Words[Word];
			if (Bits != 0)
			{
				const int32 Index = static_cast<int32>(Word * 32) + std::countr_zero(Bits);
				// Inversion also turns the zero tail into ones. With 40 set bits, Find(false)
				// lands on index 40, which is outside the array and means not found.
				return Index < NumBits ? Index : INDEX_NONE;
			}
		}
		return INDEX_NONE;
	}
	int32 FindLast(bool bValue) const
	{
		for (int32 Index = NumBits - 1; Index >= 0; --Index)
		{
			if ((*this)[Index] == bValue)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	bool Contains(bool bValue) const { return Find(bValue) != INDEX_NONE; }
	// Counts whole words, which is right only because the tail is zero.
	int32 CountSetBits() const
	{
		int32 Count = 0;
		for (uint32 Word : Words)
		{
			Count += std::popcount(Word);
		}
		return Count;
	}

	bool operator==(const TBitArray& Other) const { return NumBits == Other.NumBits && Words == Other.Words; }
	bool operator!=(const TBitArray& Other) const { return !(*this == Other); }

private:
	// Rounds up: 0 bits need no word, 32 need one and 33 need two.
	static int32 WordCount(int32 Bits) { return (Bits + 31) / 32; }
	void SetBit(int32 Index, bool bValue)
	{
		uint32& Word = Words[static_cast<SIZE_T>(Index >> 5)];
		const uint32 Mask = 1u << (Index & 31);
		Word = bValue ? (Word | Mask) : (Word & ~Mask);
	}
	// Bits past NumBits stay zero so that comparisons and searches can use whole words.
	void ClearTail()
	{
		// With a multiple of 32 bits the last word is fully used, and the mask would come out as
		// zero and wipe it.
		if ((NumBits & 31) != 0 && !Words.empty())
		{
			Words.back() &= (1u << (NumBits & 31)) - 1u;
		}
	}

	std::vector<uint32> Words;
	int32 NumBits = 0;
};

/** Iterates the indices of the set bits, ascending. */
template <typename Allocator = FDefaultBitArrayAllocator>
class TConstSetBitIterator
{
public:
	// Starts one before StartIndex because Advance steps first, so StartIndex itself is tested
	// too.
	explicit TConstSetBitIterator(const TBitArray<Allocator>& InArray, int32 StartIndex = 0) : Array(InArray), Index(StartIndex - 1)
	{
		Advance();
	}
	TConstSetBitIterator& operator++()
	{
		Advance();
		return *this;
	}
	explicit operator bool() const { return Index < Array.Num(); }
	int32 GetIndex() const { return Index; }

private:
	void Advance()
	{
		++Index;
		// The bound is tested first, so the array is never read at its end. When no set bit
		// remains, Index stops there and the iterator converts to false.
		while (Index < Array.Num() && !Array[Index])
		{
			++Index;
		}
	}
	const TBitArray<Allocator>& Array;
	int32 Index;
};
