#pragma once

// What makes the decomposition engine refuse a closed solid, found and mended on our side. The
// engine refuses a solid in which two triangles that are not neighbours cross: a marched solid can
// hold such a pair where one cell's surface loop is fanned across itself (its edge points sit far
// from the edge midpoints), and a diagonal flip inside the loop mends it without moving a vertex.
// The engine's single-precision test can also read two triangles in one plane as crossing when
// an edge of each lies on one line, as a march across a flat face leaves them; moving one end a
// hair off that line mends it.

#include "CoreMinimal.h"
#include "Geometry/ZMMeshData.h"

namespace ZMSolidCheck
{
	/** Whether two boxes overlap, touching included. */
	inline bool BoxesMeet(const FBox& L, const FBox& R)
	{
		return L.Max.X >= R.Min.X && L.Min.X <= R.Max.X && L.Max.Y >= R.Min.Y && L.Min.Y <= R.Max.Y && L.Max.Z >= R.Min.Z && L.Min.Z <= R.Max.Z;
	}

	/**
	 * A mesh's triangles filed by the cells of a uniform grid their boxes overlap (a triangle may be
	 * filed in extra cells, under a larger box), so that the ones near a box are found without a
	 * look at every triangle. The cells decide what is found; a finer index of the filed boxes finds
	 * it quickly, for which the grid takes, before its first query, the box of everything filed for a
	 * triangle, and after it each box filed. A caller that moves corners keeps each triangle's box
	 * within one of those, as moving back to where the corners were filed does.
	 */
	class ZEMLOCORE_API FTriangleGrid
	{
	public:
		/** Files every triangle under its box; the cell is twice the triangles' mean largest side. */
		explicit FTriangleGrid(const FZMMeshData& Mesh);

		/** Files Triangle under the cells of Box as well. */
		void Add(int32 Triangle, const FBox& Box);

		/**
		 * Each triangle filed in a cell that Box overlaps, once, leaving out those whose filed boxes
		 * all lie apart from Box (their box does, as the grid's callers test anyway).
		 */
		void Candidates(const FBox& Box, TArray<int32>& Out);

	private:
		/** The cells of a box, per axis from Low to High inclusive. */
		struct FCellRange
		{
			int64 Low[3];
			int64 High[3];
		};

		/** An open-addressing table from packed cell keys to slots. */
		struct FCellTable
		{
			TArray<uint64> Keys;
			TArray<int32> Slots;
			int32 Used = 0;

			void Reserve(int32 Count);
			int32 Find(uint64 Key) const;
			int32 FindOrAdd(uint64 Key);
		};

		FCellRange RangeOf(const FBox& Box, const FVector& At, double Size) const;
		bool IsFiledIn(int32 Triangle, const FCellRange& Query) const;
		void BuildIndex();
		void IndexLate(int32 Triangle, const FBox& Box);

		template <typename FunctionType>
		static void ForKeys(const FCellRange& Range, FunctionType&& Function);

		// The grid that decides.
		FVector Origin = FVector::ZeroVector;
		double Cell = 1.0;
		TArray<FCellRange> FirstRanges;
		TArray<FCellRange> MoreRanges;
		TArray<int32> MoreOf;
		TArray<int32> MoreNext;
		TArray<FBox> Spans;

		// The finer index: before the first query a flat list per cell, after it a list per added box.
		bool bIndexed = false;
		double Fine = 1.0;
		FCellTable Table;
		TArray<int32> Begin;
		TArray<int32> Entries;
		TMap<uint64, TArray<int32>> Late;

		TArray<int32> Stamps;
		int32 Stamp = 0;
	};

	/**
	 * Pairs of triangles that cross or touch each other, lower index first, ascending. Coplanar pairs
	 * are not reported, nor, as the engine skips them, pairs sharing a corner index or holding two
	 * corners within 1e-5 of half the solid's largest side on every axis.
	 */
	ZEMLOCORE_API TArray<FIntPoint> FindCrossingPairs(const FZMMeshData& Solid);

	/**
	 * Whether an edge of either triangle meets the other, touching included unless bClearOnly asks
	 * for a clear crossing alone; an edge in the other's plane does not.
	 */
	ZEMLOCORE_API bool TrianglesCross(const FVector (&L)[3], const FVector (&R)[3], bool bClearOnly = false);

	/**
	 * Flips, in place, edges of crossing triangles where a flip lowers the crossings of the two
	 * triangles it changes, for at most MaxRounds rounds; returns the crossing pairs left. Needs
	 * every directed edge once (a closed, consistently wound solid) and leaves it so, with the same
	 * vertices; a solid it cannot read that way is left unchanged and its crossings returned.
	 */
	ZEMLOCORE_API int32 RepairCrossings(FZMMeshData& Solid, int32 MaxRounds = 4);

	/**
	 * Pairs of triangles near each other (the first's box grown by its largest side meets the
	 * second's), neighbours left out as above, that lie in one plane and hold an edge each on one
	 * line not along a coordinate axis, within 2.5e-7 of half the solid's largest side. The engine
	 * tests such a pair in single precision, where the two edges' cross product is rounding noise,
	 * and can read two edges apart on one line as crossing.
	 */
	ZEMLOCORE_API TArray<FIntPoint> FindCollinearEdgePairs(const FZMMeshData& Solid);

	/**
	 * Moves, in place, for each such pair one end of the second triangle's edge by 1e-6 of half the
	 * largest side, in that triangle's plane and into it, so the two edges no longer lie on one line;
	 * at most MaxRounds rounds. Returns the pairs left.
	 */
	ZEMLOCORE_API int32 SeparateCollinearEdges(FZMMeshData& Solid, int32 MaxRounds = 1);
}
