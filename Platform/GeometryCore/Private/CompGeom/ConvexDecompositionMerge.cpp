// Greedy pairwise merge: candidate pairs ordered by the growth of hull volume a union would
// cause (ties to the lowest indices), the caller's predicate asked before each merge, parts
// kept in their slots until the merge ends.

#include "CompGeom/ConvexDecomposition3.h"

#include "CompGeom/ConvexDecompositionInternal.h"
#include "CompGeom/ConvexHull3.h"
#include "Containers/Map.h"
#include "Math/NumericLimits.h"

#include <algorithm>
#include <queue>
#include <vector>

namespace UE::Geometry
{
	using namespace ConvexDecompositionInternal;

	namespace
	{
		// A possible merge of slots A and B, with A below B, stamped with both slots' versions
		// when it was priced. Entries are not removed from the queue when a part changes; a
		// version mismatch exposes them as stale once they reach the top.
		struct FCandidate
		{
			double Cost = 0.0;
			int32 A = 0;
			int32 B = 0;
			uint32 VersionA = 0;
			uint32 VersionB = 0;
		};

		struct FCandidateOrder
		{
			// std::priority_queue keeps the largest on top, so "less" means "worse".
			bool operator()(const FCandidate& L, const FCandidate& R) const
			{
				if (L.Cost != R.Cost)
				{
					return L.Cost > R.Cost;
				}
				// Ties need a full order because std::priority_queue promises none for equal
				// elements: at equal cost (0, 5) comes out before (1, 2), whatever the push order.
				if (L.A != R.A)
				{
					return L.A > R.A;
				}
				return L.B > R.B;
			}
		};

		// The points a part's hull is made of: its hull corners, or every vertex without a hull.
		void HullCorners(const FConvexDecomposition3::FConvexPart& Part, TArray<FVector3d>& Out)
		{
			const FDynamicMesh3& Geo = Part.InternalGeo;
			if (Part.HullTriangles.IsEmpty())
			{
				for (int32 Vid = 0; Vid < Geo.MaxVertexID(); ++Vid)
				{
					if (Geo.IsVertex(Vid))
					{
						Out.Add(Geo.GetVertex(Vid));
					}
				}
				return;
			}
			// Flags by vertex id, so a corner shared by several hull triangles is added once.
			TArray<uint8> Used;
			Used.Init(0, Geo.MaxVertexID());
			for (const FIndex3i& T : Part.HullTriangles)
			{
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					if (Used[T[Corner]] == 0)
					{
						Used[T[Corner]] = 1;
						Out.Add(Geo.GetVertex(T[Corner]));
					}
				}
			}
		}

		// Volume and area of the union's hull; false when the union spans no volume.
		bool UnionHull(const FConvexDecomposition3::FConvexPart& A, const FConvexDecomposition3::FConvexPart& B, FProgressCancel* Progress, double& OutVolume, double& OutArea)
		{
			// Interior vertices cannot change the union's hull, so the corners of the two hulls
			// are enough to solve it.
			TArray<FVector3d> Points;
			HullCorners(A, Points);
			HullCorners(B, Points);
			OutVolume = 0.0;
			OutArea = 0.0;
			TConvexHull3<double> Solver;
			Solver.Progress = Progress;
			if (Points.Num() < 4 || !Solver.Solve(Points))
			{
				return false;
			}
			const FVector3d Origin = Points[Solver.GetTriangles()[0].A];
			double Volume6 = 0.0;
			for (const FIndex3i& T : Solver.GetTriangles())
			{
				// Twice the triangle's area, pointing outward by the engine's facing. Its dot
				// product below is six times the signed volume of the tetrahedron from Origin. For
				// a corner tetrahedron with unit legs and Origin at the right angle, only the
				// slanted face counts, giving 1 and a volume of 1/6.
				const FVector3d N = (Points[T.C] - Points[T.A]) ^ (Points[T.B] - Points[T.A]);
				Volume6 += N | (Points[T.A] - Origin);
				OutArea += 0.5 * N.Length();
			}
			OutVolume = FMath::Max(0.0, Volume6 / 6.0);
			return true;
		}

		// Copies From in under new vertex ids, skipping gaps in its id range. Nothing is welded:
		// positions present in both meshes stay as separate vertices.
		void AppendGeometry(FDynamicMesh3& Into, const FDynamicMesh3& From)
		{
			TArray<int32> Map;
			Map.Init(-1, From.MaxVertexID());
			for (int32 Vid = 0; Vid < From.MaxVertexID(); ++Vid)
			{
				if (From.IsVertex(Vid))
				{
					Map[Vid] = Into.AppendVertex(From.GetVertex(Vid));
				}
			}
			for (int32 Tid = 0; Tid < From.MaxTriangleID(); ++Tid)
			{
				if (From.IsTriangle(Tid))
				{
					const FIndex3i T = From.GetTriangle(Tid);
					Into.AppendTriangle(Map[T.A], Map[T.B], Map[T.C]);
				}
			}
		}
	}

	// Offers no way to pass CustomAllowMergeParts or MergeCallback, so both keep their
	// FMergeSettings defaults.
	int32 FConvexDecomposition3::MergeBest(int32 TargetNumParts, double ErrorTolerance, double MinThicknessTolerance, bool bAllowCompact, bool bRequireHullTriangles,
		int32 ForceMergeAboveNumParts, const FSphereCovering* OptionalNegativeSpace, const FTransform* OptionalTransformIntoNegativeSpace)
	{
		FMergeSettings Settings;
		Settings.TargetNumParts = TargetNumParts;
		Settings.ErrorTolerance = ErrorTolerance;
		Settings.MinThicknessTolerance = MinThicknessTolerance;
		Settings.bAllowCompact = bAllowCompact;
		Settings.bRequireHullTriangles = bRequireHullTriangles;
		Settings.ForceMergeAboveNumParts = ForceMergeAboveNumParts;
		Settings.OptionalNegativeSpace = OptionalNegativeSpace;
		Settings.OptionalTransformIntoNegativeSpace = OptionalTransformIntoNegativeSpace;
		return MergeBest(Settings);
	}

	int32 FConvexDecomposition3::MergeBest(const FMergeSettings& Settings)
	{
		// Splits kept ahead by SplitWorst describe the parts as they were before merging.
		ForgetSplitsAhead();
		const int32 Num = Decomposition.Num();
		TArray<uint8> Alive;
		Alive.Init(1, Num);
		TArray<uint32> Version;
		Version.Init(0, Num);
		TArray<TArray<int32>> Neighbours;
		Neighbours.SetNum(Num);
		for (const FIndex2i& Pair : Proximity)
		{
			if (Pair.A >= 0 && Pair.B < Num && Pair.A != Pair.B)
			{
				Neighbours[Pair.A].AddUnique(Pair.B);
				Neighbours[Pair.B].AddUnique(Pair.A);
			}
		}
		int32 Count = Num;
		int32 Merges = 0;
		std::priority_queue<FCandidate, std::vector<FCandidate>, FCandidateOrder> Queue;
		// Pairs refused, with the part versions they were refused at.
		TMap<uint64, uint64> Refused;
		auto PairKey = [](int32 A, int32 B)
		{ return (uint64(uint32(A)) << 32) | uint64(uint32(B)); };
		// A refusal holds only while both versions match. Refused at versions 0 and 0, a pair may
		// be tried again once either part has merged and moved to version 1. Callers pass the
		// lower index first, as the key is directional.
		auto IsRefused = [&](int32 A, int32 B)
		{
			const uint64* Found = Refused.Find(PairKey(A, B));
			return Found != nullptr && *Found == ((uint64(Version[A]) << 32) | uint64(Version[B]));
		};
		auto Refuse = [&](int32 A, int32 B)
		{ Refused.Add(PairKey(A, B), (uint64(Version[A]) << 32) | uint64(Version[B])); };

		auto Push = [&](int32 I, int32 J)
		{
			const int32 A = FMath::Min(I, J);
			const int32 B = FMath::Max(I, J);
			if (A == B || !Alive[A] || !Alive[B] || IsRefused(A, B))
			{
				return;
			}
			double UnionVolume = 0.0, UnionArea = 0.0;
			// When no hull is required, a union without one goes on with zero volume and area, so
			// it costs 0 and is tried early.
			if (!UnionHull(Decomposition[A], Decomposition[B], Progress, UnionVolume, UnionArea) && Settings.bRequireHullTriangles)
			{
				Refuse(A, B);
				return;
			}
			double Cost = FMath::Max(0.0, UnionVolume - Decomposition[A].HullVolume - Decomposition[B].HullVolume);
			// Growth that is only a thin layer over the union's surface counts as free. Two unit
			// cubes 0.01 apart grow by 0.01 over an area of 10.04; with a tolerance of 0.001 the
			// limit is 0.01004, so the cost becomes 0.
			if (Cost <= Settings.MinThicknessTolerance * UnionArea)
			{
				Cost = 0.0;
			}
			Queue.push(FCandidate{Cost, A, B, Version[A], Version[B]});
		};

		for (int32 I = 0; I < Num; ++I)
		{
			if (IsCancelled())
			{
				break;
			}
			for (const int32 J : Neighbours[I])
			{
				// Neighbour lists are symmetric, so this queues each pair once.
				if (J > I)
				{
					Push(I, J);
				}
			}
		}

		// When proximity has nothing left, each part's nearest few others (by bounds) become candidates.
		auto SeedNearest = [&]()
		{
			constexpr int32 PerPart = 4;
			for (int32 I = 0; I < Num; ++I)
			{
				if (!Alive[I] || IsCancelled())
				{
					continue;
				}
				TArray<TPair<double, int32>> Near;
				for (int32 J = 0; J < Num; ++J)
				{
					if (J != I && Alive[J])
					{
						const FAxisAlignedBox3d& BI = Decomposition[I].Bounds;
						const FAxisAlignedBox3d& BJ = Decomposition[J].Bounds;
						// A part with empty bounds has no centre and counts as distance 0, ahead
						// of parts further off.
						const double Dist = (BI.IsEmpty() || BJ.IsEmpty()) ? 0.0 : (BI.Center() - BJ.Center()).SquaredLength();
						Near.Add(TPair<double, int32>(Dist, J));
					}
				}
				std::sort(Near.GetData(), Near.GetData() + Near.Num(), [](const TPair<double, int32>& L, const TPair<double, int32>& R)
					{ return L.Key < R.Key || (L.Key == R.Key && L.Value < R.Value); });
				for (int32 K = 0, Taken = 0; K < Near.Num() && Taken < PerPart; ++K)
				{
					const int32 A = FMath::Min(I, Near[K].Value);
					const int32 B = FMath::Max(I, Near[K].Value);
					// Refused pairs use up none of the PerPart places, so the next nearest part
					// gets a turn.
					if (!IsRefused(A, B))
					{
						Push(A, B);
						++Taken;
					}
				}
			}
		};

		bool bSeeded = false;
		for (;;)
		{
			// Stopping keeps every merge made so far; the parts stay consistent for compaction.
			if (IsCancelled())
			{
				break;
			}
			if (Queue.empty())
			{
				// ForceMergeAboveNumParts limits only the seeding, and a negative value turns it
				// off; pairs already seeded may still take the count down to TargetNumParts.
				// bSeeded stops a fruitless seeding from repeating forever, and a merge clears it.
				if (Count > Settings.TargetNumParts && Count > Settings.ForceMergeAboveNumParts && Settings.ForceMergeAboveNumParts >= 0 && !bSeeded)
				{
					SeedNearest();
					bSeeded = true;
					continue;
				}
				break;
			}
			// A copy, since the entry is used long after it is popped.
			const FCandidate Top = Queue.top();
			if (!Alive[Top.A] || !Alive[Top.B] || Version[Top.A] != Top.VersionA || Version[Top.B] != Top.VersionB)
			{
				Queue.pop();
				continue;
			}
			const bool bOverTarget = Count > Settings.TargetNumParts;
			// At or below the target, only merges within a positive ErrorTolerance go on. The
			// cheapest pair is on top, so once it is too costly the rest are too.
			if (!bOverTarget && !(Settings.ErrorTolerance > 0.0 && Top.Cost <= Settings.ErrorTolerance))
			{
				break;
			}
			Queue.pop();
			FConvexPart& PartA = Decomposition[Top.A];
			FConvexPart& PartB = Decomposition[Top.B];
			bool bAllowed = !Settings.CustomAllowMergeParts || Settings.CustomAllowMergeParts(PartA, PartB);
			// Built apart from the slots, so a refusal leaves both parts untouched.
			FConvexPart Merged;
			if (bAllowed)
			{
				Merged.InternalGeo = PartA.InternalGeo;
				AppendGeometry(Merged.InternalGeo, PartB.InternalGeo);
				const bool bHull = Merged.ComputeHull(Progress);
				bAllowed = bHull || !Settings.bRequireHullTriangles;
				if (bAllowed && Settings.OptionalNegativeSpace != nullptr)
				{
					for (int32 S = 0; S < Settings.OptionalNegativeSpace->Num() && bAllowed; ++S)
					{
						bAllowed = !ConvexPartVsSphereOverlap(Merged, Settings.OptionalNegativeSpace->GetCenter(S), Settings.OptionalNegativeSpace->GetRadius(S),
							Settings.OptionalTransformIntoNegativeSpace);
					}
				}
			}
			if (!bAllowed)
			{
				Refuse(Top.A, Top.B);
				continue;
			}
			Merged.HullVolume = HullVolumeOf(Merged);
			Merged.GeoVolume = PartA.GeoVolume + PartB.GeoVolume;
			// Negative means not measured; SplitWorst measures it when needed.
			Merged.HullDistance = -1.0;
			PartA = MoveTemp(Merged);
			// The slot is emptied but not removed, which keeps the indices in the queue, the
			// neighbour lists and the callback valid.
			PartB = FConvexPart();
			if (NegativeSpace.Num() > 0)
			{
				UpdateNegativeSpaceOverlaps(PartA);
			}
			Alive[Top.B] = 0;
			// Outdates the queued entries and refusals that involve either part.
			++Version[Top.A];
			++Version[Top.B];
			--Count;
			++Merges;
			bSeeded = false;
			if (Settings.MergeCallback)
			{
				Settings.MergeCallback(Top.A, Top.B);
			}

			// With A = 1 next to {2, 3} and B = 2 next to {1, 4}, Joined becomes {3, 4}, and part
			// 4 then lists 1 in place of 2.
			TArray<int32> Joined = Neighbours[Top.A];
			for (const int32 N : Neighbours[Top.B])
			{
				Joined.AddUnique(N);
			}
			Joined.Remove(Top.A);
			Joined.Remove(Top.B);
			std::sort(Joined.GetData(), Joined.GetData() + Joined.Num());
			for (const int32 N : Neighbours[Top.B])
			{
				Neighbours[N].Remove(Top.B);
				Neighbours[N].AddUnique(Top.A);
			}
			Neighbours[Top.B].Reset();
			// Must follow the loop above, which can add Top.A to its own list when the two were
			// neighbours; this overwrites it.
			Neighbours[Top.A] = Joined;
			for (const int32 N : Joined)
			{
				if (Alive[N] && !IsCancelled())
				{
					Push(Top.A, N);
				}
			}
		}

		if (Settings.bAllowCompact)
		{
			// Old slot to new index, -1 for absorbed parts: with slot 1 of four absorbed, the map
			// is 0, -1, 1, 2. Order is kept, so remapped pairs still have the lower index first.
			TArray<int32> NewIndex;
			NewIndex.Init(-1, Num);
			TArray<FConvexPart> Kept;
			for (int32 I = 0; I < Num; ++I)
			{
				if (Alive[I])
				{
					NewIndex[I] = Kept.Num();
					Kept.Add(MoveTemp(Decomposition[I]));
				}
			}
			Decomposition = MoveTemp(Kept);
			TArray<FIndex2i> Remapped;
			for (int32 I = 0; I < Num; ++I)
			{
				for (const int32 J : Neighbours[I])
				{
					if (J > I && NewIndex[I] >= 0 && NewIndex[J] >= 0)
					{
						Remapped.Add(FIndex2i(NewIndex[I], NewIndex[J]));
					}
				}
			}
			std::sort(Remapped.GetData(), Remapped.GetData() + Remapped.Num());
			Proximity = MoveTemp(Remapped);
		}
		return Merges;
	}
}
