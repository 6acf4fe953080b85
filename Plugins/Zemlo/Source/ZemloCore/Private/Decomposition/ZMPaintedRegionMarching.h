#pragma once

// Extraction of a closed solid from the implicit field of a closed painted patch: the field, one
// marching pass at one cell size with clean-up and selection of the solid parts kept, and the
// share of a patch's area a solid leaves uncovered. All of it runs on the calling thread.

#include "CoreMinimal.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Geometry/ZMMeshData.h"

class FZMCancelToken;

namespace ZMPaintedRegionDetail
{
	/**
	 * The closed patch's winding numbers one pass read, by exact point. A band pass at the same cell
	 * reads the same grid corners, and the same root steps wherever the band changed nothing, so it
	 * takes them from here instead of the winding tree.
	 */
	struct ZEMLOCORE_API FZMWindingMemo
	{
		/** The value read at exactly P, or null. */
		const double* Find(const FVector& P) const;
		/** Files the value read at P, which Find has not found. */
		void Add(const FVector& P, double Value);
		/** The points filed. */
		int32 Num() const { return Count; }

		/** Points the band read as inside the source that the closed patch alone leaves outside. */
		int64 Thickened = 0;

	private:
		// Open addressing over a power-of-two table: one pass files about a hundred thousand points,
		// and a node per point cost the march more than the look-ups saved.
		struct FSlot
		{
			FVector P;
			double Value = 0.0;
			bool bUsed = false;
		};
		static uint64 Hash(const FVector& P);
		TArray<FSlot> Slots;
		int32 Count = 0;
	};

	/**
	 * What the field reads, owned by the caller for one pass. Without a band the field is the closed
	 * patch's winding number; with one, points in front of a band triangle (within its 0.9 cone and
	 * the band width) that lie inside the source read 1.0 as well, thickening the solid into the source.
	 */
	struct FZMPaintField
	{
		const FZMMeshData* BandMesh = nullptr;
		const ZMPaintMesh::FTrees* BandTrees = nullptr;
		const ZMPaintMesh::FTrees* ClosedWinding = nullptr;
		const ZMPaintMesh::FTrees* SourceWinding = nullptr;
		/** Filled with the winding numbers read, and read first; may be null. */
		FZMWindingMemo* Memo = nullptr;
	};

	/** The field at P: -1 outside the padded box, else as FZMPaintField says, with band width Band. */
	ZEMLOCORE_API double PaintFieldValue(const FZMPaintField& Field, const FBox& PaddedBox, double Band, const FVector& P);

	/**
	 * One extraction at cell size Cell: marches the field from seeds on the closed patch, cleans and
	 * orients the result and keeps its closed outer shells of at least (2 Cell)^3. False when cancelled
	 * or when nothing is kept; OutSolid is written only on success.
	 */
	ZEMLOCORE_API bool MarchSolid(const FZMMeshData& ClosedPatch, const FZMPaintField& Field, double Cell, const FZMCancelToken& Cancel, FZMMeshData& OutSolid);

	/**
	 * Area share of the patch's triangles whose centroid is farther than Tolerance from the solid and
	 * outside it; 1.0 for a solid without triangles. Appends the uncovered triangles to OutList when given.
	 */
	ZEMLOCORE_API double UncoveredFraction(const FZMMeshData& Patch, const FZMMeshData& Solid, double Tolerance, TArray<int32>* OutList);
}
