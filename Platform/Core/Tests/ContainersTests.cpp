/*
 * Fixes the behaviour of arrays, views, maps, sets and bit arrays that calling code depends on.
 * Most tests apply a chain of edits to one container and compare its whole contents or the
 * returned index, so each step relies on the ones before it. The map and set tests also fix
 * insertion order, including after removals.
 */
#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(CoreArray, MoveLeavesSourceEmptyAndSelfMoveKeeps)
{
	TArray<std::string> Source = {"a", "b", "c"};
	TArray<std::string> Target = MoveTemp(Source);
	EXPECT_EQ(Target.Num(), 3);
	EXPECT_TRUE(Source.IsEmpty());

	TArray<std::string> Assigned;
	Assigned = MoveTemp(Target);
	EXPECT_EQ(Assigned.Num(), 3);
	EXPECT_TRUE(Target.IsEmpty());

	// Alias names the same array, so the next line is a self-move, which must keep the three
	// elements and not release them. The copy from Alias checks the same for self-assignment.
	TArray<std::string>& Alias = Assigned;
	Assigned = MoveTemp(Alias);
	ASSERT_EQ(Assigned.Num(), 3);
	EXPECT_EQ(Assigned[2], "c");
	Assigned = Alias;
	EXPECT_EQ(Assigned.Num(), 3);
}

TEST(CoreArray, EditingOperations)
{
	TArray<int32> A = {5, 1, 4};
	EXPECT_EQ(A.Add(7), 3);
	// The value 1 already sits at index 1, so that index is returned and nothing is added.
	EXPECT_EQ(A.AddUnique(1), 1);
	A.Insert(9, 0);
	EXPECT_EQ(A, (TArray<int32>{9, 5, 1, 4, 7}));
	// The arguments are start and count: 5 and 1 go, and the rest keep their order.
	A.RemoveAt(1, 2);
	EXPECT_EQ(A, (TArray<int32>{9, 4, 7}));
	// The last element, 7, fills the hole, which is cheaper than shifting but changes the order.
	A.RemoveAtSwap(0);
	EXPECT_EQ(A, (TArray<int32>{7, 4}));
	A.Append({4, 3, 4});
	// Remove deletes every match and returns how many: 7 4 4 3 4 loses three.
	EXPECT_EQ(A.Remove(4), 3);
	EXPECT_EQ(A, (TArray<int32>{7, 3}));
	EXPECT_EQ(A.Find(3), 1);
	EXPECT_EQ(A.Find(42), INDEX_NONE);
	EXPECT_EQ(A.Pop(), 3);
	// Returns the index of the first new element, not the new length.
	EXPECT_EQ(A.AddZeroed(2), 1);
	EXPECT_EQ(A, (TArray<int32>{7, 0, 0}));
	A.SetNum(1);
	// Arguments are value, then count; the earlier contents are discarded.
	A.Init(2, 3);
	EXPECT_EQ(A, (TArray<int32>{2, 2, 2}));
	EXPECT_EQ(A.RemoveAll([](int32 V)
				  { return V == 2; }),
		3);
	EXPECT_TRUE(A.IsEmpty());

	// Appending an array to itself and adding an element of itself are safe.
	TArray<std::string> S = {"x", "y"};
	// The source is the array being grown, so its elements must survive a move of the buffer
	// during the append.
	S.Append(S);
	S.Add(S[0]);
	EXPECT_EQ(S, (TArray<std::string>{"x", "y", "x", "y", "x"}));
}

TEST(CoreArray, GetRefAddsReturnTheNewElementAcrossGrowth)
{
	// Every add past the capacity moves the buffer: the reference must point into the new one.
	TArray<FString> Strings;
	for (int32 I = 0; I < 40; ++I)
	{
		// Alternates between the two calls so that both meet growth. Writing through the reference
		// afterwards shows that it refers to the stored element.
		FString& Added = I % 2 ? Strings.Add_GetRef(FString::FromInt(I)) : Strings.Emplace_GetRef(FString::FromInt(I));
		EXPECT_EQ(&Added, &Strings.Last());
		Added += TEXT("!");
	}
	EXPECT_EQ(Strings[39], TEXT("39!"));
	EXPECT_EQ(Strings[0], TEXT("0!"));
}

TEST(CoreArray, SortingAndSearch)
{
	TArray<int32> A = {3, 1, 2};
	A.Sort();
	EXPECT_EQ(A, (TArray<int32>{1, 2, 3}));
	A.Sort([](int32 L, int32 R)
		{ return L > R; });
	EXPECT_EQ(A, (TArray<int32>{3, 2, 1}));

	TArray<std::pair<int32, int32>> Pairs = {{1, 0}, {0, 1}, {1, 2}, {0, 3}};
	// Only first is compared, so second reveals the original order: 1 and 3 for key 0, then 0 and
	// 2 for key 1.
	Pairs.StableSort([](const auto& L, const auto& R)
		{ return L.first < R.first; });
	EXPECT_EQ(Pairs[0].second, 1);
	EXPECT_EQ(Pairs[1].second, 3);
	EXPECT_EQ(Pairs[2].second, 0);
	EXPECT_EQ(Pairs[3].second, 2);

	// A is 3 2 1 at this point, so the first element below 3 is 2.
	EXPECT_EQ(*A.FindByPredicate([](int32 V)
				  { return V < 3; }),
		2);
	EXPECT_EQ(A.FindByPredicate([](int32 V)
				  { return V > 3; }),
		nullptr);
	EXPECT_EQ(A.IndexOfByPredicate([](int32 V)
				  { return V == 1; }),
		2);
	EXPECT_EQ(A.FilterByPredicate([](int32 V)
				  { return V != 2; }),
		(TArray<int32>{3, 1}));

	// The engine's heap keeps the smallest element on top.
	TArray<int32> Heap;
	for (int32 V : {5, 2, 8, 1})
	{
		Heap.HeapPush(V);
	}
	int32 Top = 0;
	Heap.HeapPop(Top);
	EXPECT_EQ(Top, 1);
	EXPECT_EQ(Heap.HeapTop(), 2);
}

TEST(CoreArray, ViewsAndMoveOnlyElements)
{
	// unique_ptr cannot be copied, so this compiles only if adding, inserting and removing move
	// their elements. The values go 1 2, then 0 1 2, then 0 2.
	TArray<std::unique_ptr<int>> Owned;
	Owned.Add(std::make_unique<int>(1));
	Owned.Emplace(std::make_unique<int>(2));
	Owned.Insert(std::make_unique<int>(0), 0);
	Owned.RemoveAt(1);
	EXPECT_EQ(*Owned[1], 2);

	TArray<int32> Data = {1, 2, 3, 4};
	TArrayView<int32> View = Data;
	View[0] = 10;
	EXPECT_EQ(Data[0], 10);
	// Start and count again: elements 1 and 2 of the data, which are 2 and 3. The slice shares
	// Data's memory and must not outlive it.
	TConstArrayView<int32> Slice = View.Slice(1, 2);
	EXPECT_EQ(Slice.Num(), 2);
	EXPECT_EQ(Slice[1], 3);
	auto Sum = [](TConstArrayView<int32> Values)
	{
		int32 Total = 0;
		for (int32 Value : Values)
		{
			Total += Value;
		}
		return Total;
	};
	// The braced list lives until the call ends, long enough for the view that Sum receives.
	EXPECT_EQ(Sum({1, 2, 3}), 6);
	// The write through View is included: 10 + 2 + 3 + 4 = 19.
	EXPECT_EQ(Sum(Data), 19);
	EXPECT_EQ(Sum({}), 0);
}

TEST(CoreMap, IteratesInInsertionOrder)
{
	TMap<int32, FString> Map;
	const int32 Keys[] = {50, 3, 917, -4, 12, 8};
	for (int32 Key : Keys)
	{
		Map.Add(Key, FString::FromInt(Key));
	}
	Map.Add(3, TEXT("three")); // an existing key keeps its place
	Map.Remove(917);
	// The new key must go to the end and not into the place freed by 917.
	Map.Add(1000, TEXT("last"));
	TArray<int32> Order;
	for (const TPair<int32, FString>& Pair : Map)
	{
		Order.Add(Pair.Key);
	}
	EXPECT_EQ(Order, (TArray<int32>{50, 3, -4, 12, 8, 1000}));
	EXPECT_EQ(Map.FindRef(3), TEXT("three"));
	EXPECT_EQ(Map.Find(917), nullptr);
	EXPECT_EQ(Map.Num(), 6);

	// Many insertions and removals keep the order and the lookups right.
	TMap<int32, int32> Big;
	for (int32 I = 0; I < 2000; ++I)
	{
		// 2003 is prime and does not divide 7919, so the 2000 keys are distinct but scattered; I =
		// 1 gives 1910. The value records the insertion order.
		Big.Add((I * 7919) % 2003, I);
	}
	for (int32 I = 0; I < 2000; I += 2)
	{
		Big.Remove((I * 7919) % 2003);
	}
	// Removing the even steps leaves the values 1, 3, 5 up to 1999, so counting up by two checks
	// order and completeness together.
	int32 Expected = 1;
	for (const auto& Pair : Big)
	{
		EXPECT_EQ(Pair.Value, Expected);
		EXPECT_EQ(*Big.Find(Pair.Key), Expected);
		Expected += 2;
	}
	EXPECT_EQ(Big.Num(), 1000);

	FString& Added = Map.FindOrAdd(77);
	EXPECT_TRUE(Added.IsEmpty()) << "FindOrAdd adds a default value";
	TArray<int32> KeyArray;
	Map.GenerateKeyArray(KeyArray);
	EXPECT_EQ(KeyArray.Last(), 77);
}

TEST(CoreSet, InsertionOrderAndRemovalDuringIteration)
{
	TSet<int32> Set;
	// The second 2 is a duplicate and is not stored, which leaves four elements with 2 in its
	// first position.
	for (int32 V : {9, 2, 7, 2, 5})
	{
		Set.Add(V);
	}
	EXPECT_EQ(Set.Num(), 4);
	EXPECT_EQ(Set.Array(), (TArray<int32>{9, 2, 7, 5}));
	for (auto It = Set.CreateIterator(); It; ++It)
	{
		if (*It % 2 == 1)
		{
			// Removing the current element must leave the iterator able to advance. 9, 7 and 5 go
			// while 2 stays.
			It.RemoveCurrent();
		}
	}
	EXPECT_EQ(Set.Array(), (TArray<int32>{2}));
	EXPECT_TRUE(Set.Contains(2));
	EXPECT_FALSE(Set.Contains(9));
}

TEST(CoreBitArray, BitsAndRanges)
{
	// 70 bits do not fit in one 64-bit word, so bit 69 exercises storage beyond the first.
	TBitArray<> Bits(false, 70);
	EXPECT_EQ(Bits.Num(), 70);
	EXPECT_FALSE(Bits.Contains(true));
	Bits[69] = true;
	// Start 3 and count 4 set bits 3 to 6 and leave 7 clear. With bit 69 that makes five set bits.
	Bits.SetRange(3, 4, true);
	EXPECT_TRUE(Bits[69]);
	EXPECT_TRUE(Bits[5]);
	EXPECT_FALSE(Bits[7]);
	EXPECT_EQ(Bits.Find(true), 3);
	EXPECT_EQ(Bits.CountSetBits(), 5);
	EXPECT_EQ(Bits.Add(true), 70);
	TArray<int32> Set;
	// The iterator visits only set bits, in rising order, and must cross the long gap from 6 to
	// 69.
	for (TConstSetBitIterator<> It(Bits); It; ++It)
	{
		Set.Add(It.GetIndex());
	}
	EXPECT_EQ(Set, (TArray<int32>{3, 4, 5, 6, 69, 70}));
	// 33 is one more than a 32-bit word holds. Spare bits in the storage must neither be counted
	// nor be mistaken for a false bit.
	TBitArray<> Ones(true, 33);
	EXPECT_EQ(Ones.CountSetBits(), 33);
	EXPECT_FALSE(Ones.Contains(false));
}
