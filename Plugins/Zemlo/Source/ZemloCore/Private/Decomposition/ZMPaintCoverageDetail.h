#pragma once

// The tools of the paint coverage pass: whether the current shapes cover a painted triangle,
// whether a candidate hull keeps to the source mesh, and the growth of one convex element over
// painted triangles by refitting, halving the candidate set on refusal. World space, calling
// thread, no state kept between calls of the pass.

#include "CoreMinimal.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Geometry/ZMMeshData.h"
#include "QA/ZMShapeQuery.h"
#include "ZMTypes.h"

class FZMCancelToken;
struct FZMNavigationClearance;

namespace ZMPaintCoverageDetail
{
	/**
	 * One prepared query per shape, in shape order, for one coverage test. A shape that cannot be
	 * prepared leaves an invalid query, which covers nothing. LastHit remembers the element that
	 * covered the latest point, tried first for the next one.
	 *
	 * With a Split length above zero a triangle is also followed between its corners: every shape is
	 * convex, so a part of the triangle whose three corners lie within the tolerance of one element
	 * lies within it everywhere; a part whose corners need different elements is halved across its
	 * longest edge, its midpoint tested, until the part is no longer than Split. A large triangle
	 * whose middle falls in a gap between elements is then found, at the cost of a few midpoints
	 * along the seams between elements.
	 */
	struct ZEMLOCORE_API FElements
	{
		TArray<FZMShapeQuery> Queries;
		double CoverTolerance = 0.0;
		double Split = 0.0;
		int32 LastHit = INDEX_NONE;

		FElements(const TArray<FZMShape>& Shapes, double Tolerance, double InSplit = 0.0);

		/** CoversCorners and, with a Split length, CoversBetween. */
		bool Covers(const FZMMeshData& Mesh, const FIntVector& Triangle);

		/** The centroid and the three corners each lie within the tolerance of some element. */
		bool CoversCorners(const FZMMeshData& Mesh, const FIntVector& Triangle);

		/** With the triangle's corners covered, so are the parts between them, down to the Split length. */
		bool CoversBetween(const FZMMeshData& Mesh, const FIntVector& Triangle);

		/** One element holds all three points within the tolerance; it becomes LastHit. */
		bool OneElementCovers(const FVector& A, const FVector& B, const FVector& C);

	private:
		/** Each element's box grown by the tolerance; invalid for an element that could not be prepared. */
		TArray<FBox> Reach;

		/** Element I holds P within the tolerance. */
		bool Holds(int32 I, const FVector& P) const;
		/** Some element holds P within the tolerance; it becomes LastHit. */
		bool CoversPoint(const FVector& P);
	};

	/**
	 * The corners of triangle ABC turned so that its longest edge comes first: 0 when it is AB, 1
	 * for BC, 2 for CA (ties go to the earlier edge). Corner (E + k) mod 3 is the k-th of the turn.
	 */
	ZEMLOCORE_API int32 LongestEdge(const FVector& A, const FVector& B, const FVector& C);

	/**
	 * Every probe point of the shape (192 surface samples, then its vertices in world space) lies in
	 * the skip element, within Reach of the source surface, or inside the source (|w| > 0.5).
	 */
	ZEMLOCORE_API bool StaysOnMesh(
		const FZMShape& Shape, const FZMShapeQuery* Skip, const ZMPaintMesh::FTrees& Source, double Tolerance, double Reach);

	/**
	 * Growth of one existing convex element: Points start as its world-space vertices and take the
	 * corners of every accepted triangle; Shape is the last accepted refit. The references are not owned.
	 */
	struct ZEMLOCORE_API FGrowth
	{
		const FZMMeshData& Mesh;
		const FZMFitSettings& FitSettings;
		const FZMCancelToken& Cancel;
		const FZMNavigationClearance* Clearance;
		const FZMShapeQuery& Query;
		const ZMPaintMesh::FTrees& Source;
		double CoverTolerance = 0.0;
		double Reach = 0.0;
		TArray<FVector> Points;
		FZMShape Shape;
		bool bAccepted = false;

		/** Refits with all the triangles at once; on refusal tries each half in turn, dropping single refused triangles. */
		void Absorb(TConstArrayView<int32> Triangles);
	};
}
