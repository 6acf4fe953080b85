#pragma once

// Shared steps of the convex decomposition's units: triangle soups, grouping into solids,
// building a part from triangles, and distances to convex and flat point sets.

#include "CompGeom/ConvexDecomposition3.h"
#include "Containers/Map.h"
#include "Math/NumericLimits.h"

namespace UE::Geometry::ConvexDecompositionInternal
{
	/** Positions and triangles over them; nothing is validated beyond index range. */
	struct FSoup
	{
		TArray<FVector3d> Positions;
		TArray<FIndex3i> Triangles;
	};

	/** The soup of a part's geometry: every valid vertex (compacted) and triangle. */
	FSoup SoupFromMesh(const FDynamicMesh3& Mesh);

	/** A key for the directed edge from A to B. */
	inline uint64 DirectedEdgeKey(int32 A, int32 B) { return (uint64(uint32(A)) << 32) | uint64(uint32(B)); }

	/** How many of the soup's triangles run along each directed edge, by DirectedEdgeKey. */
	TMap<uint64, int32> CountDirectedEdges(const FSoup& Soup);

	/** Edges (A, B) of the soup's triangles along which no triangle runs back (B, A): an opening's rim, in triangle order. */
	TArray<FIndex2i> OpenEdges(const FSoup& Soup);

	/** Six times the signed volume by the engine's facing, measured about Origin. */
	double EngineVolume6(const FSoup& Soup, TArrayView<const int32> Triangles, const FVector3d& Origin);

	/**
	 * Triangle lists, one per solid, in order of each solid's first triangle. Triangles join when
	 * they share a vertex (or, with bMergeEdges, an equal position); an inside-out component held
	 * within the bounds of an outward one joins the tightest such one, so a cavity stays with its shell.
	 */
	TArray<TArray<int32>> GroupSolids(const FSoup& Soup, bool bMergeEdges);

	/** A part over the given triangles: geometry, hull, volumes and measured hull distance; its hull build polls Progress. */
	FConvexDecomposition3::FConvexPart BuildPart(const FSoup& Soup, TArrayView<const int32> Triangles, FProgressCancel* Progress = nullptr);

	/** Volume enclosed by a part's hull triangles (0 without them). */
	double HullVolumeOf(const FConvexDecomposition3::FConvexPart& Part);

	/** Largest distance from sample points of the hull's surface to the part's triangles; 0 without triangles. */
	double MeasureHullDistance(const FConvexDecomposition3::FConvexPart& Part);

	/** The point of the hull's surface nearest the centre of each opening's rim in the part's geometry. */
	TArray<FVector3d> OpeningSamples(const FConvexDecomposition3::FConvexPart& Part);

	/** Squared distance from P to the convex hull of points that span less than three dimensions. */
	double FlatHullDistanceSquared(TArrayView<const FVector3d> Points, const FVector3d& P);

	/**
	 * Squared distance from P to a solved hull (triangles over positions given by id, engine facing,
	 * one plane each); 0 inside. Without a usable plane the hull is treated as flat.
	 */
	double SolidHullDistanceSquared(TFunctionRef<FVector3d(int32)> Position, TArrayView<const FIndex3i> Triangles, TArrayView<const FPlane> Planes, const FVector3d& P);

	/**
	 * Whether P lies within Radius of a solved hull: the answer of SolidHullDistanceSquared(...) <=
	 * Radius squared, without measuring every triangle once a plane puts P clearly beyond reach or
	 * a triangle puts it within.
	 */
	bool SolidHullWithin(TFunctionRef<FVector3d(int32)> Position, TArrayView<const FIndex3i> Triangles, TArrayView<const FPlane> Planes, const FVector3d& P, double Radius);

	/**
	 * Triangulates closed rim loops (directed edges in a cutting plane) so the cap faces Outward by
	 * the engine's rule; rims that are not simple closed loops go to OutLeft untouched.
	 */
	void EarClipRims(const TArray<FVector3d>& Positions, const TArray<FIndex2i>& Rim, const FVector3d& Outward, TArray<FIndex3i>& OutTriangles, TArray<FIndex2i>& OutLeft);

	/** One outward plane per hull triangle; the zero plane for one whose area is below 1e-8. */
	void HullPlanes(TFunctionRef<FVector3d(int32)> Position, TArrayView<const FIndex3i> Triangles, TArray<FPlane>& OutPlanes);

	/** A trial plane's score: negative-space spheres the pieces still cover, then their summed hull volume. */
	struct FCandidateScore
	{
		int32 Covered = TNumericLimits<int32>::Max();
		double Volume = TNumericLimits<double>::Max();
		bool bValid = false;

		bool BetterThan(const FCandidateScore& Other) const
		{
			if (!bValid)
			{
				return false;
			}
			if (!Other.bValid)
			{
				return true;
			}
			return Covered != Other.Covered ? Covered < Other.Covered : Volume < Other.Volume;
		}
	};

	/** What planes are scored on: unique edges over positions, with the triangles they come from. */
	struct FScoringSet
	{
		TArray<FIndex2i> Edges;
		const TArray<FVector3d>* Positions = nullptr;
		// The triangles the edges come from; a side's cut is bounded by their crossings.
		TArray<FIndex3i> Triangles;
	};

	/** Where the plane crosses segment PQ, given the signed distances of P and Q. */
	inline FVector3d Crossing(const FVector3d& P, const FVector3d& Q, double DP, double DQ)
	{
		const double T = DP / (DP - DQ);
		return P + (Q - P) * T;
	}

	/** One key for both directions of an edge. */
	inline uint64 EdgeKey(int32 A, int32 B)
	{
		return (uint64(uint32(FMath::Min(A, B))) << 32) | uint64(uint32(FMath::Max(A, B)));
	}

	inline FVector3d AxisNormal(int32 Axis)
	{
		return FVector3d(Axis == 0 ? 1.0 : 0.0, Axis == 1 ? 1.0 : 0.0, Axis == 2 ? 1.0 : 0.0);
	}

	/**
	 * The scoring set of one side of a plane: the edges on that side, each crossing edge cut at
	 * the plane, and the rim where the triangles meet the plane, over positions of its own.
	 */
	struct FSideSet
	{
		TArray<FVector3d> Positions;
		FScoringSet Set;
	};

	/**
	 * Scores cutting a scoring set by the plane (Normal, Offset): invalid unless both sides keep a
	 * vertex; the Watched spheres the sides' hulls still overlap; their hull volumes plus Skin
	 * times their areas. Hull builds poll Progress.
	 */
	FCandidateScore ScorePlane(const FScoringSet& Set, const FVector3d& Normal, double Offset, double Skin, const FSphereCovering& Spheres, TArrayView<const int32> Watched,
		FProgressCancel* Progress);

	/** One side of a trial plane: its own vertices off the plane, its hull's volume and area, and the Watched spheres that hull overlaps. */
	struct FSideScore
	{
		int32 Kept = 0;
		double Volume = 0.0;
		double Area = 0.0;
		int32 Covered = 0;
	};

	/** One side of ScorePlane (Bit 1 above, 2 below), so the sides of many planes can be scored at once; no hull when the side keeps no vertex. */
	FSideScore ScorePlaneSide(const FScoringSet& Set, const FVector3d& Normal, double Offset, uint8 Bit, const FSphereCovering& Spheres, TArrayView<const int32> Watched,
		FProgressCancel* Progress);

	/** The score ScorePlane gives from its two sides. */
	FCandidateScore CombineSides(const FSideScore& Above, const FSideScore& Below, double Skin);

	/** The scoring set of one side (Sign +1 above, -1 below) of the plane. */
	void MakeSideSet(const FScoringSet& From, const FVector3d& Normal, double Offset, double Sign, FSideSet& Out);

	/** The side's hull volume (grown by the skin), or the best two halves of a few axis cuts when smaller. */
	double BestNextVolume(const FScoringSet& Side, double Skin, const FSphereCovering& Spheres, FProgressCancel* Progress);
}
