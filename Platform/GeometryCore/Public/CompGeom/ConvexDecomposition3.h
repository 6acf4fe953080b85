#pragma once

// Approximate convex decomposition of a triangle mesh: the mesh starts as one part per solid (a
// cavity's walls stay with their shell), the worst part is split by a plane and both pieces are
// capped closed again (open sheets are not: they are peeled sheet by sheet into thin slabs behind each sheet), and
// parts are merged back pairwise by the cheapest growth of hull volume.
// Works on the triangles as given: open, self-intersecting and inconsistently wound input gives
// parts and volumes from those triangles, never a crash. Everything is deterministic: fixed
// candidate planes, ties broken by index.
//
// Facing is the engine's: the outward normal of triangle (A, B, C) is (C - A) x (B - A), so a
// closed outward surface has positive volume by that rule. Parts live in a normalised frame
// (centred on the source bounds, largest side 2); ResultTransform maps it back to the source.
//
// Long steps poll Progress when it is set: a cancelled initialisation keeps the parts built so
// far, a cancelled split changes nothing and returns 0, a cancelled merge stops with the merges
// made so far. Once Progress reports cancellation the decomposition is only fit to be discarded.

#include "BoxTypes.h"
#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "HAL/Platform.h"
#include "IndexTypes.h"
#include "Math/Plane.h"
#include "Math/Transform.h"
#include "Spatial/SphereCovering.h"
#include "Templates/Function.h"
#include "Templates/Tuple.h"
#include "Util/ProgressCancel.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	class GEOMETRYCORE_API FConvexDecomposition3
	{
	public:
		/**
		 * One convex part: its geometry (the triangles it was cut from, capped, or only points), the
		 * convex hull over the geometry's vertex ids with one outward plane per hull triangle (a zero
		 * plane for a degenerate one), the geometry's bounds, the hull and geometry volumes, the
		 * largest distance from the hull's surface to the geometry (-1 until measured), whether a
		 * split of it failed, and the negative-space spheres its hull overlaps.
		 */
		struct FConvexPart
		{
			FDynamicMesh3 InternalGeo;
			TArray<FIndex3i> HullTriangles;
			TArray<FPlane> HullPlanes;
			FAxisAlignedBox3d Bounds;
			double HullVolume = 0.0;
			double GeoVolume = 0.0;
			double HullDistance = -1.0;
			bool bFailedSplit = false;
			TArray<int32> OverlapsNegativeSpace;

			// Hull volume minus geometry volume.
			double GetVolumeError() const { return HullVolume - GeoVolume; }
			bool IsCoveringNegativeSpace() const { return !OverlapsNegativeSpace.IsEmpty(); }
			// Hull, planes and bounds from the geometry's vertices; false when the vertices span no
			// volume or Progress cancelled the hull.
			bool ComputeHull(FProgressCancel* Progress = nullptr);
		};

		/** Settings of one merge; see the positional MergeBest for the first eight. */
		struct FMergeSettings
		{
			int32 TargetNumParts = 1;
			double ErrorTolerance = 0.0;
			double MinThicknessTolerance = 0.0;
			bool bAllowCompact = true;
			bool bRequireHullTriangles = false;
			int32 ForceMergeAboveNumParts = -1;
			const FSphereCovering* OptionalNegativeSpace = nullptr;
			const FTransform* OptionalTransformIntoNegativeSpace = nullptr;
			// Told the starting indices (first, second) of every merge; the result sits in the first.
			TFunction<void(int32, int32)> MergeCallback;
			// Asked before every merge; false refuses it.
			TFunction<bool(const FConvexPart&, const FConvexPart&)> CustomAllowMergeParts;
		};

		TArray<FConvexPart> Decomposition;
		// Maps part coordinates to the source's: scale, then rotation, then translation.
		FTransform ResultTransform = FTransform::Identity;
		// Negative-space spheres in part coordinates.
		FSphereCovering NegativeSpace;
		// Unordered pairs (smaller index first) of parts that are near each other, sorted.
		TArray<FIndex2i> Proximity;
		// Polled by initialisation, splits, merges and their hull builds; null for never.
		FProgressCancel* Progress = nullptr;

		int32 NumHulls() const { return Decomposition.Num(); }

		/** One part per solid of the mesh; bMergeEdges also joins triangles that meet at equal positions. */
		void InitializeFromMesh(const FDynamicMesh3& SourceMesh, bool bMergeEdges);

		/** One part per hull, in the source frame; proximity taken from the pairs given. */
		void InitializeFromHulls(int32 NumHulls, TFunctionRef<double(int32)> GetHullVolume, TFunctionRef<int32(int32)> GetHullNumVertices,
			TFunctionRef<FVector3d(int32, int32)> GetHullVertex, TArrayView<const TPair<int32, int32>> HullProximity);

		/**
		 * Covers the space outside the source of InitializeFromMesh with spheres (settings in source
		 * units), the given source points kept as sphere centres, and records each part's overlaps.
		 * False when no sphere could be placed.
		 */
		bool InitializeNegativeSpace(const FNegativeSpaceSampleSettings& Settings, TArrayView<const FVector3d> RequiredSamples);

		/** Proximity from overlaps of part bounds widened by the largest of the three expansions. */
		void InitializeProximityFromDecompositionBoundingBoxOverlaps(double BoundsExpandByMinDimFactor, double BoundsExpandByMaxDimFactor, double MinBoundsExpand);

		/**
		 * Splits the worst part that qualifies by a plane: a part qualifies when its hull lies
		 * farther than ErrorTolerance (source units) from its geometry, or, with
		 * bOnlySplitIfNegativeSpaceCovered, when it overlaps negative space. Parts whose split failed
		 * are skipped unless bCanSplitFailedParts, and parts smaller than MinSplitSizeInWorldSpace
		 * (when above 0) are not split. A split that would take the parts past 16384 triangles plus
		 * 64 per source triangle in all is refused like a failed one. Returns the number of parts
		 * added; 0 when nothing qualifies or every qualifying split failed (each such part is marked
		 * bFailedSplit).
		 */
		int32 SplitWorst(bool bCanSplitFailedParts = false, double ErrorTolerance = 0.0, bool bOnlySplitIfNegativeSpaceCovered = false, double MinSplitSizeInWorldSpace = -1.0);

		/**
		 * Merges the cheapest pair (least growth of hull volume, ties to the lowest indices) while
		 * more than TargetNumParts remain, or while a pair costs at most ErrorTolerance when that is
		 * above 0. Candidates are the proximity pairs; when none is left and more than
		 * ForceMergeAboveNumParts remain, each part's nearest other part becomes a candidate. Growth
		 * below MinThicknessTolerance times the union's hull area counts as none. With
		 * bRequireHullTriangles a union without a 3-D hull is refused; a union overlapping the
		 * optional negative space is refused. Parts keep their addresses during the merge (a merged
		 * part takes the first slot, the second is emptied) and are compacted afterwards when
		 * bAllowCompact. Returns the number of merges.
		 */
		int32 MergeBest(int32 TargetNumParts, double ErrorTolerance = 0.0, double MinThicknessTolerance = 0.0, bool bAllowCompact = true,
			bool bRequireHullTriangles = false, int32 ForceMergeAboveNumParts = -1, const FSphereCovering* OptionalNegativeSpace = nullptr,
			const FTransform* OptionalTransformIntoNegativeSpace = nullptr);
		int32 MergeBest(const FMergeSettings& Settings);

		/**
		 * True when the part's hull overlaps the sphere (squared distance from the centre to the hull,
		 * 0 inside, at most Radius squared). A part without a 3-D hull is measured to the lower-
		 * dimensional hull of its vertices. The optional transform maps the sphere into part space.
		 */
		static bool ConvexPartVsSphereOverlap(const FConvexPart& Part, const FVector3d& Center, double Radius, const FTransform* OptionalTransformIntoPartSpace = nullptr,
			double* OutDistanceSq = nullptr);

		/** Squared distance from P to the part's hull; 0 inside. The largest double for a part without vertices. */
		static double ConvexPartDistanceSquared(const FConvexPart& Part, const FVector3d& P);

	private:
		// Normalised source for negative-space sampling.
		FDynamicMesh3 SourceGeometry;

		// A split of a part worked out ahead, while SplitWorst split another: the part's index and
		// what it looked like then, and the split's outcome. Used only while the part is unchanged.
		struct FSplitAhead
		{
			int32 PartIndex = -1;
			int32 MaxVertexID = 0;
			int32 MaxTriangleID = 0;
			int32 NumHullTriangles = 0;
			int32 NumSpheres = 0;
			double HullVolume = 0.0;
			double GeoVolume = 0.0;
			FAxisAlignedBox3d Bounds;
			TArray<int32> OverlapsNegativeSpace;
			bool bSplit = false;
			TArray<FConvexPart> Pieces;
		};
		TArray<FSplitAhead> SplitsAhead;
		void ForgetSplitsAhead() { SplitsAhead.Reset(); }
		static FSplitAhead DescribeForSplit(int32 PartIndex, const FConvexPart& Part, int32 NumSpheres);

		void UpdateNegativeSpaceOverlaps(FConvexPart& Part) const;
		bool SplitPart(int32 PartIndex, TArray<FConvexPart>& OutPieces) const;
		bool IsCancelled() const { return FProgressCancel::Cancelled(Progress); }
	};
}
