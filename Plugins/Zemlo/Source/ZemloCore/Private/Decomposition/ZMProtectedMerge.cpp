// The protected merge test. The sphere search is one binary search in the X-sorted index; the
// union's test part is built only when some sphere is near enough to matter.

#include "Decomposition/ZMProtectedMerge.h"

#include "CompGeom/ConvexHull3.h"
#include "Decomposition/ZMDecomposition.h"

#include <algorithm>
#include <cmath>

using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FIndex3i;
using UE::Geometry::TConvexHull3;

// Rebuilds the index from Centers and Radii, so spheres added later are not found until it runs
// again.
void FZMSphereSet::Finalize()
{
	const int32 Num = Centers.Num();
	Order.SetNum(Num);
	for (int32 I = 0; I < Num; ++I)
	{
		Order[I] = I;
	}
	// std::sort is not stable; the index tie-break makes the order of equal X values repeatable.
	std::sort(Order.GetData(), Order.GetData() + Num, [this](int32 L, int32 R)
		{ return Centers[L].X < Centers[R].X || (Centers[L].X == Centers[R].X && L < R); });
	SortedX.SetNum(Num);
	for (int32 I = 0; I < Num; ++I)
	{
		SortedX[I] = Centers[Order[I]].X;
	}
	MaxRadius = 0.0;
	for (const double R : Radii)
	{
		MaxRadius = FMath::Max(MaxRadius, R);
	}
}

// Rounds down rather than towards zero, so cells do not double up around the origin: with cell
// size 2, -0.5 gives cell -1 and 3.0 gives cell 1. CellSize must not be 0.
FZMCellKey FZMCellKey::FromPoint(const FVector3d& P, double CellSize)
{
	// 2^62 cells either way: far beyond any real scene, and safe to convert and offset.
	constexpr double Limit = 4611686018427387904.0;
	auto Cell = [CellSize, Limit](double Coordinate)
	{
		const double Floored = std::floor(Coordinate / CellSize);
		// The negated comparison also catches NaN, which lands in the lowest cell.
		if (!(Floored >= -Limit))
		{
			return -int64(4611686018427387904LL);
		}
		if (Floored > Limit)
		{
			return int64(4611686018427387904LL);
		}
		return int64(Floored);
	};
	return FZMCellKey{Cell(P.X), Cell(P.Y), Cell(P.Z)};
}

uint32 GetTypeHash(const FZMCellKey& Key)
{
	return HashCombine(HashCombine(GetTypeHash(Key.X), GetTypeHash(Key.Y)), GetTypeHash(Key.Z));
}

void ZMProtectedMerge::CompleteTestPart(FConvexPart& Part)
{
	Part.ComputeHull();
}

// Narrows the spheres by X, then by distance to the joint box, and builds a hull only for those
// left. It relies on both parts' Bounds covering their vertices.
bool ZMProtectedMerge::MergeCoversProtected(const FConvexPart& A, const FConvexPart& B, const FZMSphereSet& Spheres)
{
	UE::Geometry::FAxisAlignedBox3d U = A.Bounds;
	U.Contain(B.Bounds);
	if (U.IsEmpty() || Spheres.Order.IsEmpty())
	{
		return false;
	}
	const double D = U.DiagonalLength();
	// A sphere touching the hull has its centre within its radius of U, so the added diagonal only
	// widens the search. With U from 0 to 10 in X, D 15 and MaxRadius 2, centres from -17 to 27
	// are scanned.
	const double Reach = D + Spheres.MaxRadius;
	const double* Begin = Spheres.SortedX.GetData();
	const double* End = Begin + Spheres.SortedX.Num();
	TArray<int32, TInlineAllocator<64>> Candidates;
	for (const double* It = std::lower_bound(Begin, End, U.Min.X - Reach); It != End && *It <= U.Max.X + Reach; ++It)
	{
		const int32 S = Spheres.Order[int32(It - Begin)];
		const double Limit = Spheres.Radii[S] + D;
		if (U.DistanceSquared(Spheres.Centers[S]) <= Limit * Limit)
		{
			Candidates.Add(S);
		}
	}
	if (Candidates.IsEmpty())
	{
		return false;
	}
	FConvexPart Test;
	for (const FConvexPart* Part : {&A, &B})
	{
		const UE::Geometry::FDynamicMesh3& Geo = Part->InternalGeo;
		for (int32 Vid = 0; Vid < Geo.MaxVertexID(); ++Vid)
		{
			// Vertex ids can have gaps, so the loop runs to MaxVertexID and skips the unused ones.
			if (Geo.IsVertex(Vid))
			{
				Test.InternalGeo.AppendVertex(Geo.GetVertex(Vid));
			}
		}
	}
	CompleteTestPart(Test);
	for (const int32 S : Candidates)
	{
		if (FConvexDecomposition3::ConvexPartVsSphereOverlap(Test, Spheres.Centers[S], Spheres.Radii[S], nullptr, nullptr))
		{
			return true;
		}
	}
	return false;
}

// Keeps addresses of the spheres, the token and the parts, so these must stay in place while the
// merge runs.
void FZMProtectedMergeState::Begin(const FConvexDecomposition3& Decomposition, const FZMSphereSet& InSpheres, const FZMCancelToken& InCancel)
{
	Spheres = &InSpheres;
	Cancel = &InCancel;
	bMergeCancelled = false;
	PartIndex.Reset();
	PairCache.Reset();
	TestsRun = 0;
	Revisions.Init(0, Decomposition.NumHulls());
	for (int32 I = 0; I < Decomposition.NumHulls(); ++I)
	{
		PartIndex.Add(&Decomposition.Decomposition[I], I);
	}
}

bool FZMProtectedMergeState::AllowMerge(const FConvexDecomposition3::FConvexPart& P, const FConvexDecomposition3::FConvexPart& Q)
{
	if (bMergeCancelled)
	{
		return false;
	}
	if (Cancel != nullptr && Cancel->IsCancelled())
	{
		bMergeCancelled = true;
		return false;
	}
	const int32* IndexP = PartIndex.Find(&P);
	const int32* IndexQ = PartIndex.Find(&Q);
	// Without a starting index there is no revision to key an answer by, so the test runs
	// uncached.
	if (IndexP == nullptr || IndexQ == nullptr)
	{
		++TestsRun;
		return !ZMProtectedMerge::MergeCoversProtected(P, Q, *Spheres);
	}
	// Index in the high half, revision in the low half: part 3 at revision 2 becomes (3 << 32) |
	// 2. Ordering the two ids lets (P, Q) and (Q, P) share one answer.
	const uint64 IdP = (uint64(uint32(*IndexP)) << 32) | uint64(Revisions[*IndexP]);
	const uint64 IdQ = (uint64(uint32(*IndexQ)) << 32) | uint64(Revisions[*IndexQ]);
	const TPair<uint64, uint64> Key(FMath::Min(IdP, IdQ), FMath::Max(IdP, IdQ));
	if (const bool* Cached = PairCache.Find(Key))
	{
		return *Cached;
	}
	++TestsRun;
	const bool bAllowed = !ZMProtectedMerge::MergeCoversProtected(P, Q, *Spheres);
	PairCache.Add(Key, bAllowed);
	return bAllowed;
}

// The merge changed the geometry of First, so the new revision gives it new keys. Older answers
// stay in the cache but no longer match.
void FZMProtectedMergeState::OnMerged(int32 First, int32 Second)
{
	if (First >= 0 && First < Revisions.Num())
	{
		++Revisions[First];
	}
}
