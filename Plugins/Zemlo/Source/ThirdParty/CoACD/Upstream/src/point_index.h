#pragma once

// Lookup tables of the plane clipping: an open-addressing table keyed by a
// 64-bit pair key, and an index that finds the first point of a growing
// list within a tolerance of a given point without scanning the list.

#include "shape.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace coacd
{
// Open-addressing table from a pair key to a value. The cut and the cap
// look up edges many times per triangle; tree maps spent most of the cut's
// time allocating and chasing nodes. Nothing iterates the table, so its
// order cannot reach a result. Each slot holds its key, value and use
// together, so a probe reads one place.
template <typename FValue>
class FPairTable
{
public:
	explicit FPairTable(const size_t Expected) { Allocate(CapacityFor(Expected)); }

	bool IsEmpty() const { return Count == 0; }

	// Empties the table for use again. It keeps its room while that is at
	// most four times what its last use needed: clearing a table many times
	// too large for the next, small uses would cost more than they do.
	void Clear()
	{
		if (Count == 0)
		{
			return;
		}
		const size_t Needed = CapacityFor(Count);
		if (Slots.size() > 4 * Needed)
		{
			Allocate(Needed);
			return;
		}
		for (FSlot& S : Slots)
		{
			S.bUsed = false;
		}
		Count = 0;
	}

	FValue* Find(const uint64_t Key)
	{
		for (size_t Slot = Hash(Key) & Mask;; Slot = (Slot + 1) & Mask)
		{
			FSlot& S = Slots[Slot];
			if (!S.bUsed)
			{
				return nullptr;
			}
			if (S.Key == Key)
			{
				return &S.Value;
			}
		}
	}

	bool Contains(const uint64_t Key) { return Find(Key) != nullptr; }

	// The value under the key, value-initialised when the key is new.
	FValue& FindOrAdd(const uint64_t Key)
	{
		if (2 * (Count + 1) > Slots.size())
		{
			Grow();
		}
		size_t Slot = Hash(Key) & Mask;
		for (; Slots[Slot].bUsed; Slot = (Slot + 1) & Mask)
		{
			if (Slots[Slot].Key == Key)
			{
				return Slots[Slot].Value;
			}
		}
		FSlot& S = Slots[Slot];
		S.bUsed = true;
		S.Key = Key;
		S.Value = FValue();
		++Count;
		return S.Value;
	}

private:
	struct FSlot
	{
		uint64_t Key = 0;
		FValue Value = FValue();
		bool bUsed = false;
	};
	std::vector<FSlot> Slots;
	size_t Mask = 0;
	size_t Count = 0;

	static size_t CapacityFor(const size_t Expected)
	{
		size_t Capacity = 16;
		while (Capacity < 2 * Expected)
		{
			Capacity <<= 1;
		}
		return Capacity;
	}

	static size_t Hash(uint64_t Key)
	{
		Key ^= Key >> 33;
		Key *= 0xff51afd7ed558ccdull;
		Key ^= Key >> 33;
		return static_cast<size_t>(Key);
	}

	void Allocate(const size_t Capacity)
	{
		Slots.assign(Capacity, FSlot());
		Mask = Capacity - 1;
		Count = 0;
	}

	void Grow()
	{
		std::vector<FSlot> Old = std::move(Slots);
		Allocate(2 * Old.size());
		for (const FSlot& S : Old)
		{
			if (S.bUsed)
			{
				FindOrAdd(S.Key) = S.Value;
			}
		}
	}
};

// The lowest-numbered point of a growing list within a tolerance of a given
// point on every axis: the answer of a scan of the whole list in order,
// from the cells around the point. Cells are four times the tolerance
// wide, so on each axis a match lies in the cells that the point's
// tolerance window, widened by a margin far beyond rounding, reaches: one
// cell, or two when the window crosses a cell border. Points too far out
// for the cell key (or not finite) sit in a list that every query scans,
// and a query too far out scans everything.
class FNearPointIndex
{
public:
	FNearPointIndex(const double InTolerance, const size_t Expected)
		: Tolerance(InTolerance), PerCell(1.0 / (4.0 * InTolerance)), Limit(4.0 * InTolerance * static_cast<double>(CellRange - 4)), Heads(Expected)
	{
		Next.reserve(Expected);
	}

	// Forgets every point and keeps the room, for an index used again and again.
	void Reset()
	{
		Heads.Clear();
		Next.clear();
		Loose.clear();
	}

	// Point number Index must be the next one of Points.
	void Add(const vec3d& P, const int Index)
	{
		Next.push_back(-1);
		if (!InRange(P))
		{
			Loose.push_back(Index);
			return;
		}
		int& Head = Heads.FindOrAdd(CellKey(CellOf(P[0]), CellOf(P[1]), CellOf(P[2])));
		Next[static_cast<size_t>(Index)] = Head - 1;
		Head = Index + 1;
	}

	// -1 when no point of Points is near Q.
	int FindFirst(const std::vector<vec3d>& Points, const vec3d& Q)
	{
		if (!InRange(Q))
		{
			for (size_t k = 0; k < Points.size(); ++k)
			{
				if (Near(Points[k], Q))
				{
					return static_cast<int>(k);
				}
			}
			return -1;
		}
		int Best = -1;
		const auto Offer = [&](const int k)
		{
			if ((Best < 0 || k < Best) && Near(Points[static_cast<size_t>(k)], Q))
			{
				Best = k;
			}
		};
		for (const int k : Loose)
		{
			Offer(k);
		}
		if (Heads.IsEmpty())
		{
			return Best;
		}
		// The window is half a cell wide (the tolerance on either side) plus
		// the margin, so it reaches at most two cells on an axis.
		constexpr double Reach = 0.25 + 1.0 / 64.0;
		int64_t From[3];
		int64_t To[3];
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			const double X = Q[Axis] * PerCell;
			From[Axis] = static_cast<int64_t>(std::floor(X - Reach));
			To[Axis] = static_cast<int64_t>(std::floor(X + Reach));
		}
		for (int64_t X = From[0]; X <= To[0]; ++X)
		{
			for (int64_t Y = From[1]; Y <= To[1]; ++Y)
			{
				for (int64_t Z = From[2]; Z <= To[2]; ++Z)
				{
					const int* Head = Heads.Find(CellKey(X, Y, Z));
					for (int k = Head != nullptr ? *Head - 1 : -1; k >= 0; k = Next[static_cast<size_t>(k)])
					{
						Offer(k);
					}
				}
			}
		}
		return Best;
	}

private:
	static constexpr int64_t CellRange = int64_t(1) << 20;
	double Tolerance;
	// Cells per unit length; points and queries are placed by the same product.
	double PerCell;
	double Limit;
	// Cell key to the last point number + 1 of the cell's chain (0: none).
	FPairTable<int> Heads;
	std::vector<int> Next;
	std::vector<int> Loose;

	bool Near(const vec3d& P, const vec3d& Q) const
	{
		return std::fabs(P[0] - Q[0]) < Tolerance && std::fabs(P[1] - Q[1]) < Tolerance && std::fabs(P[2] - Q[2]) < Tolerance;
	}
	bool InRange(const vec3d& P) const { return std::fabs(P[0]) <= Limit && std::fabs(P[1]) <= Limit && std::fabs(P[2]) <= Limit; }
	int64_t CellOf(const double V) const { return static_cast<int64_t>(std::floor(V * PerCell)); }
	static uint64_t CellKey(const int64_t X, const int64_t Y, const int64_t Z)
	{
		return (static_cast<uint64_t>(X + CellRange) << 42) | (static_cast<uint64_t>(Y + CellRange) << 21) | static_cast<uint64_t>(Z + CellRange);
	}
};

}
