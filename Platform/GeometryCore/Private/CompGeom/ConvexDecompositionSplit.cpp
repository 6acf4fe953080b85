// Worst-first splitting: choose the part, choose the plane (fixed candidates along the three
// axes, and for a part over negative space along directions turned about its largest covered
// sphere; refined around the best; scored by the negative space the pieces would still cover,
// then by their summed hull volume, grown by a skin for thin parts), clip, cap each cut closed
// and regroup into solids.

#include "CompGeom/ConvexDecomposition3.h"

#include "CompGeom/ConvexDecompositionInternal.h"
#include "CompGeom/ConvexHull3.h"
#include "Containers/Map.h"
#include "Math/NumericLimits.h"

#include <algorithm>

namespace UE::Geometry
{
	using namespace ConvexDecompositionInternal;

	namespace
	{
		// Plane scoring works on at most this many points and triangles of a part.
		constexpr int32 MaxScoringTriangles = 2000;
		constexpr int32 CandidatesPerAxis = 7;
		// Parts thinner than this share of their size are scored with a skin of that thickness.
		constexpr double ThinFraction = 0.04;
		// Every cut adds its caps, and a later cut crosses every cap triangle it meets, so a part
		// split again and again (one that keeps covering negative space) can grow its geometry
		// without end. A split that would take the parts past this many triangles in all (per
		// source triangle, plus a floor) is refused like a failed one; ordinary decompositions
		// stay far below it.
		constexpr int32 TrianglesPerSourceTriangle = 64;
		constexpr int32 MinTriangleBudget = 16384;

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

		struct FScoringSet
		{
			TArray<FIndex2i> Edges;
			const TArray<FVector3d>* Positions = nullptr;
		};

		FVector3d Crossing(const FVector3d& P, const FVector3d& Q, double DP, double DQ)
		{
			const double T = DP / (DP - DQ);
			return P + (Q - P) * T;
		}

		uint64 EdgeKey(int32 A, int32 B)
		{
			return (uint64(uint32(FMath::Min(A, B))) << 32) | uint64(uint32(FMath::Max(A, B)));
		}

		FVector3d AxisNormal(int32 Axis)
		{
			return FVector3d(Axis == 0 ? 1.0 : 0.0, Axis == 1 ? 1.0 : 0.0, Axis == 2 ? 1.0 : 0.0);
		}

		// Hull of one side's points: its volume, and how many of the spheres it still overlaps.
		void ScoreSide(const TArray<FVector3d>& Side, const FSphereCovering& Spheres, TArrayView<const int32> Watched, double& OutVolume, double& OutArea, int32& OutCovered)
		{
			OutVolume = 0.0;
			OutArea = 0.0;
			OutCovered = 0;
			if (Side.Num() < 4)
			{
				return;
			}
			TConvexHull3<double> Solver;
			if (!Solver.Solve(Side))
			{
				return;
			}
			const TArray<FIndex3i>& Tris = Solver.GetTriangles();
			const FVector3d Origin = Side[Tris[0].A];
			double Volume6 = 0.0;
			for (const FIndex3i& T : Tris)
			{
				const FVector3d N = (Side[T.C] - Side[T.A]) ^ (Side[T.B] - Side[T.A]);
				Volume6 += N | (Side[T.A] - Origin);
				OutArea += 0.5 * N.Length();
			}
			OutVolume = FMath::Max(0.0, Volume6 / 6.0);
			if (Watched.IsEmpty())
			{
				return;
			}
			TArray<FPlane> Planes;
			auto Position = [&Side](int32 I) { return Side[I]; };
			HullPlanes(Position, Tris, Planes);
			for (const int32 S : Watched)
			{
				const double R = Spheres.GetRadius(S);
				if (SolidHullDistanceSquared(Position, Tris, Planes, Spheres.GetCenter(S)) <= R * R)
				{
					++OutCovered;
				}
			}
		}

		// Each side's points: its own vertices, the crossings, and the vertices in the plane that
		// an edge ties to that side (a vertex in the plane joins the side its edges lead to).
		FCandidateScore ScorePlane(const FScoringSet& Set, const FVector3d& Normal, double Offset, double Skin, const FSphereCovering& Spheres, TArrayView<const int32> Watched)
		{
			FCandidateScore Score;
			const TArray<FVector3d>& Pos = *Set.Positions;
			TArray<uint8> Taken;
			Taken.Init(0, Pos.Num());
			TArray<FVector3d> Above;
			TArray<FVector3d> Below;
			auto Take = [&](int32 V, uint8 Bit)
			{
				if ((Taken[V] & Bit) == 0)
				{
					Taken[V] |= Bit;
					(Bit == 1 ? Above : Below).Add(Pos[V]);
				}
			};
			int32 NumAbove = 0;
			int32 NumBelow = 0;
			for (const FIndex2i& E : Set.Edges)
			{
				const double DA = (Pos[E.A] | Normal) - Offset;
				const double DB = (Pos[E.B] | Normal) - Offset;
				const int32 SA = DA > 0.0 ? 1 : (DA < 0.0 ? -1 : 0);
				const int32 SB = DB > 0.0 ? 1 : (DB < 0.0 ? -1 : 0);
				for (const TPair<int32, int32>& End : {TPair<int32, int32>(E.A, SA), TPair<int32, int32>(E.B, SB)})
				{
					if (End.Value != 0)
					{
						NumAbove += End.Value > 0 && (Taken[End.Key] & 1) == 0 ? 1 : 0;
						NumBelow += End.Value < 0 && (Taken[End.Key] & 2) == 0 ? 1 : 0;
						Take(End.Key, End.Value > 0 ? 1 : 2);
					}
				}
				if (SA * SB < 0)
				{
					const FVector3d X = Crossing(Pos[E.A], Pos[E.B], DA, DB);
					Above.Add(X);
					Below.Add(X);
				}
				else if (SA == 0 && SB != 0)
				{
					Take(E.A, SB > 0 ? 1 : 2);
				}
				else if (SB == 0 && SA != 0)
				{
					Take(E.B, SA > 0 ? 1 : 2);
				}
			}
			if (NumAbove == 0 || NumBelow == 0)
			{
				return Score;
			}
			double VA = 0.0, VB = 0.0, AA = 0.0, AB = 0.0;
			int32 CA = 0, CB = 0;
			ScoreSide(Above, Spheres, Watched, VA, AA, CA);
			ScoreSide(Below, Spheres, Watched, VB, AB, CB);
			Score.bValid = true;
			// A thin part (plate, blade) is judged by its hulls grown by a skin, so their area counts.
			Score.Volume = VA + VB + Skin * (AA + AB);
			Score.Covered = CA + CB;
			return Score;
		}

		// One side of a clip: its soup, and which of its vertices lie in the cutting plane.
		struct FSide
		{
			FSoup Soup;
			TArray<int32> VertexMap;
			TMap<uint64, int32> CrossingMap;
			TArray<uint8> OnPlane;

			int32 Vertex(const TArray<FVector3d>& Positions, int32 V, bool bOnPlane)
			{
				if (VertexMap[V] < 0)
				{
					VertexMap[V] = Soup.Positions.Add(Positions[V]);
					OnPlane.Add(bOnPlane ? 1 : 0);
				}
				return VertexMap[V];
			}

			int32 CrossingVertex(uint64 Key, const FVector3d& Position)
			{
				if (const int32* Found = CrossingMap.Find(Key))
				{
					return *Found;
				}
				const int32 Index = Soup.Positions.Add(Position);
				OnPlane.Add(1);
				CrossingMap.Add(Key, Index);
				return Index;
			}

			// Edges in the plane that no triangle of this side runs back along are the cut's rim. Its
			// loops are ear-clipped; what cannot be (open or tangled rims) gets a fan about each
			// connected run's centroid, which still gives the exact signed volume and winding.
			void Cap(const FVector3d& Outward)
			{
				TMap<uint64, int32> Directed;
				auto Key = [](int32 A, int32 B) { return (uint64(uint32(A)) << 32) | uint64(uint32(B)); };
				TArray<FIndex2i> InPlane;
				for (const FIndex3i& T : Soup.Triangles)
				{
					for (int32 K = 0; K < 3; ++K)
					{
						const int32 A = T[K];
						const int32 B = T[(K + 1) % 3];
						if (OnPlane[A] != 0 && OnPlane[B] != 0)
						{
							int32& Count = Directed.FindOrAdd(Key(A, B));
							if (Count++ == 0)
							{
								InPlane.Add(FIndex2i(A, B));
							}
						}
					}
				}
				TArray<FIndex2i> Rim;
				for (const FIndex2i& E : InPlane)
				{
					const int32* Back = Directed.Find(Key(E.B, E.A));
					const int32 Forward = Directed[Key(E.A, E.B)];
					for (int32 Extra = Forward - (Back != nullptr ? *Back : 0); Extra > 0; --Extra)
					{
						Rim.Add(FIndex2i(E.B, E.A));
					}
				}
				TArray<FIndex2i> Left;
				EarClipRims(Soup.Positions, Rim, Outward, Soup.Triangles, Left);
				Rim = MoveTemp(Left);
				if (Rim.IsEmpty())
				{
					return;
				}
				const int32 Base = Soup.Positions.Num();
				TArray<int32> Parent;
				Parent.SetNum(Base);
				for (int32 I = 0; I < Base; ++I)
				{
					Parent[I] = I;
				}
				auto Find = [&Parent](int32 V)
				{
					while (Parent[V] != V)
					{
						Parent[V] = Parent[Parent[V]];
						V = Parent[V];
					}
					return V;
				};
				for (const FIndex2i& E : Rim)
				{
					const int32 RA = Find(E.A);
					const int32 RB = Find(E.B);
					if (RA != RB)
					{
						Parent[FMath::Max(RA, RB)] = FMath::Min(RA, RB);
					}
				}
				TArray<int32> GroupOfRoot;
				GroupOfRoot.Init(-1, Base);
				TArray<FVector3d> Sums;
				TArray<int32> Counts;
				TArray<uint8> Seen;
				Seen.Init(0, Base);
				for (const FIndex2i& E : Rim)
				{
					const int32 Root = Find(E.A);
					if (GroupOfRoot[Root] < 0)
					{
						GroupOfRoot[Root] = Sums.Add(FVector3d(0, 0, 0));
						Counts.Add(0);
					}
					for (const int32 V : {E.A, E.B})
					{
						if (Seen[V] == 0)
						{
							Seen[V] = 1;
							Sums[GroupOfRoot[Root]] += Soup.Positions[V];
							++Counts[GroupOfRoot[Root]];
						}
					}
				}
				TArray<int32> CenterVertex;
				for (int32 G = 0; G < Sums.Num(); ++G)
				{
					CenterVertex.Add(Soup.Positions.Add(Sums[G] / double(Counts[G])));
					OnPlane.Add(1);
				}
				for (const FIndex2i& E : Rim)
				{
					Soup.Triangles.Add(FIndex3i(CenterVertex[GroupOfRoot[Find(E.A)]], E.A, E.B));
				}
			}
		};

		// Clips the soup by the plane into the side above it and the side below, both capped. A
		// vertex in the plane belongs to both; a triangle in the plane goes to the side it closes.
		void Clip(const FSoup& Soup, const FVector3d& Normal, double Offset, FSide& Above, FSide& Below)
		{
			const TArray<FVector3d>& P = Soup.Positions;
			TArray<int32> Sign;
			TArray<double> D;
			D.SetNum(P.Num());
			Sign.SetNum(P.Num());
			for (int32 V = 0; V < P.Num(); ++V)
			{
				D[V] = (P[V] | Normal) - Offset;
				Sign[V] = D[V] > 0.0 ? 1 : (D[V] < 0.0 ? -1 : 0);
			}
			Above.VertexMap.Init(-1, P.Num());
			Below.VertexMap.Init(-1, P.Num());
			auto CrossAt = [&P, &D](int32 U, int32 V)
			{
				// Computed from the lower id, so both triangles of an edge get the same point.
				const int32 Lo = FMath::Min(U, V);
				const int32 Hi = FMath::Max(U, V);
				return Crossing(P[Lo], P[Hi], D[Lo], D[Hi]);
			};
			auto Emit = [&P, &Sign](FSide& Side, int32 A, int32 B, int32 C)
			{
				Side.Soup.Triangles.Add(FIndex3i(Side.Vertex(P, A, Sign[A] == 0), Side.Vertex(P, B, Sign[B] == 0), Side.Vertex(P, C, Sign[C] == 0)));
			};
			for (const FIndex3i& T : Soup.Triangles)
			{
				const int32 S[3] = {Sign[T.A], Sign[T.B], Sign[T.C]};
				const bool bAnyUp = S[0] > 0 || S[1] > 0 || S[2] > 0;
				const bool bAnyDown = S[0] < 0 || S[1] < 0 || S[2] < 0;
				if (!bAnyUp && !bAnyDown)
				{
					// Outward along the normal: the solid is below, so the face closes the lower side.
					const FVector3d Facing = (P[T.C] - P[T.A]) ^ (P[T.B] - P[T.A]);
					Emit((Facing | Normal) > 0.0 ? Below : Above, T.A, T.B, T.C);
					continue;
				}
				if (!bAnyDown || !bAnyUp)
				{
					Emit(bAnyUp ? Above : Below, T.A, T.B, T.C);
					continue;
				}
				// Rotate so the corner alone on its side comes first (orientation kept); a corner
				// in the plane counts as its own crossing.
				int32 Lone = -1;
				for (int32 K = 0; K < 3 && Lone < 0; ++K)
				{
					const int32 Other1 = S[(K + 1) % 3];
					const int32 Other2 = S[(K + 2) % 3];
					if (S[K] != 0 && Other1 != S[K] && Other2 != S[K])
					{
						Lone = K;
					}
				}
				const int32 L = T[Lone];
				const int32 M = T[(Lone + 1) % 3];
				const int32 N = T[(Lone + 2) % 3];
				FSide& Alone = S[Lone] > 0 ? Above : Below;
				FSide& Pair = S[Lone] > 0 ? Below : Above;
				auto CutVertex = [&](FSide& Side, int32 Far) -> int32
				{
					if (Sign[Far] == 0)
					{
						return Side.Vertex(P, Far, true);
					}
					return Side.CrossingVertex(EdgeKey(L, Far), CrossAt(L, Far));
				};
				const int32 ALM = CutVertex(Alone, M);
				const int32 ANL = CutVertex(Alone, N);
				Alone.Soup.Triangles.Add(FIndex3i(Alone.Vertex(P, L, false), ALM, ANL));
				const int32 PLM = CutVertex(Pair, M);
				const int32 PNL = CutVertex(Pair, N);
				if (Sign[M] != 0)
				{
					Pair.Soup.Triangles.Add(FIndex3i(PLM, Pair.Vertex(P, M, false), Pair.Vertex(P, N, Sign[N] == 0)));
				}
				if (Sign[N] != 0)
				{
					Pair.Soup.Triangles.Add(FIndex3i(PLM, Pair.Vertex(P, N, false), PNL));
				}
			}
			Above.Cap(-Normal);
			Below.Cap(Normal);
		}
	}

	bool FConvexDecomposition3::SplitPart(int32 PartIndex, TArray<FConvexPart>& OutPieces) const
	{
		OutPieces.Reset();
		const FConvexPart& Part = Decomposition[PartIndex];
		const FSoup Soup = SoupFromMesh(Part.InternalGeo);
		if (Soup.Triangles.IsEmpty() || Part.Bounds.IsEmpty())
		{
			return false;
		}

		// Scoring runs over the unique edges of (at most MaxScoringTriangles of) the part's triangles.
		FScoringSet Set;
		Set.Positions = &Soup.Positions;
		const int32 TriStride = FMath::Max(1, (Soup.Triangles.Num() + MaxScoringTriangles - 1) / MaxScoringTriangles);
		TArray<uint64> EdgeKeys;
		for (int32 Tid = 0; Tid < Soup.Triangles.Num(); Tid += TriStride)
		{
			const FIndex3i& T = Soup.Triangles[Tid];
			for (int32 K = 0; K < 3; ++K)
			{
				EdgeKeys.Add(EdgeKey(T[K], T[(K + 1) % 3]));
			}
		}
		std::sort(EdgeKeys.GetData(), EdgeKeys.GetData() + EdgeKeys.Num());
		for (int32 I = 0; I < EdgeKeys.Num(); ++I)
		{
			if (I == 0 || EdgeKeys[I] != EdgeKeys[I - 1])
			{
				Set.Edges.Add(FIndex2i(int32(EdgeKeys[I] >> 32), int32(EdgeKeys[I] & 0xffffffffu)));
			}
		}

		// Candidate directions: the three axes; for a part over negative space also the directions
		// that turn about the line towards its largest covered sphere (for a ring: cuts across the
		// ring) and the direction towards the sphere itself.
		TArray<FVector3d> Normals = {AxisNormal(0), AxisNormal(1), AxisNormal(2)};
		if (!Part.OverlapsNegativeSpace.IsEmpty())
		{
			int32 Largest = Part.OverlapsNegativeSpace[0];
			for (const int32 S : Part.OverlapsNegativeSpace)
			{
				if (NegativeSpace.GetRadius(S) > NegativeSpace.GetRadius(Largest))
				{
					Largest = S;
				}
			}
			const FVector3d Toward = Part.Bounds.Center() - NegativeSpace.GetCenter(Largest);
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				const FVector3d N = Normalized(Toward ^ AxisNormal(Axis));
				if (N.SquaredLength() > 0.5)
				{
					Normals.Add(N);
				}
			}
			const FVector3d Radial = Normalized(Toward);
			if (Radial.SquaredLength() > 0.5)
			{
				Normals.Add(Radial);
			}
		}

		FCandidateScore Best;
		FVector3d BestNormal(1, 0, 0);
		double BestOffset = 0.0;
		double BestStep = 0.0;
		const double MinExtent = 1e-9 * FMath::Max(1.0, Part.Bounds.MaxDim());
		double HullArea = 0.0;
		for (const FIndex3i& T : Part.HullTriangles)
		{
			const FVector3d A = Part.InternalGeo.GetVertex(T.A);
			HullArea += 0.5 * ((Part.InternalGeo.GetVertex(T.C) - A) ^ (Part.InternalGeo.GetVertex(T.B) - A)).Length();
		}
		// Thin: the hull's volume over half its area (about its thickness) is under ThinFraction of its size.
		const double Size = Part.Bounds.MaxDim();
		const bool bThin = HullArea > 0.0 && Part.HullVolume < 0.5 * HullArea * ThinFraction * Size;
		const double Skin = bThin ? ThinFraction * Size : 0.0;
		for (const FVector3d& Normal : Normals)
		{
			double Lo = TNumericLimits<double>::Max();
			double Hi = -TNumericLimits<double>::Max();
			for (const FVector3d& P : Soup.Positions)
			{
				const double D = P | Normal;
				Lo = FMath::Min(Lo, D);
				Hi = FMath::Max(Hi, D);
			}
			const double Extent = Hi - Lo;
			if (!(Extent > MinExtent))
			{
				continue;
			}
			const double Step = Extent / double(CandidatesPerAxis + 1);
			for (int32 J = 1; J <= CandidatesPerAxis; ++J)
			{
				const double Offset = Lo + Step * double(J);
				const FCandidateScore Score = ScorePlane(Set, Normal, Offset, Skin, NegativeSpace, Part.OverlapsNegativeSpace);
				if (Score.BetterThan(Best))
				{
					Best = Score;
					BestNormal = Normal;
					BestOffset = Offset;
					BestStep = Step;
				}
			}
		}
		if (!Best.bValid)
		{
			return false;
		}
		// Two rounds of refinement about the best candidate, at half and quarter steps.
		for (double Step = BestStep * 0.5; Step >= BestStep * 0.25; Step *= 0.5)
		{
			const double Center = BestOffset;
			for (const double Offset : {Center - Step, Center + Step})
			{
				const FCandidateScore Score = ScorePlane(Set, BestNormal, Offset, Skin, NegativeSpace, Part.OverlapsNegativeSpace);
				if (Score.BetterThan(Best))
				{
					Best = Score;
					BestOffset = Offset;
				}
			}
		}

		FSide Above, Below;
		Clip(Soup, BestNormal, BestOffset, Above, Below);
		if (Above.Soup.Triangles.IsEmpty() || Below.Soup.Triangles.IsEmpty())
		{
			return false;
		}
		for (FSide* Side : {&Above, &Below})
		{
			for (const TArray<int32>& Solid : GroupSolids(Side->Soup, false))
			{
				FConvexPart Piece = BuildPart(Side->Soup, Solid);
				if (Piece.InternalGeo.VertexCount() > 0)
				{
					OutPieces.Add(MoveTemp(Piece));
				}
			}
		}
		return OutPieces.Num() >= 2;
	}

	int32 FConvexDecomposition3::SplitWorst(bool bCanSplitFailedParts, double ErrorTolerance, bool bOnlySplitIfNegativeSpaceCovered, double MinSplitSizeInWorldSpace)
	{
		const double Scale = ResultTransform.GetMaximumAxisScale();
		for (FConvexPart& Part : Decomposition)
		{
			if (Part.HullDistance < 0.0)
			{
				Part.HullDistance = MeasureHullDistance(Part);
			}
		}
		auto Splittable = [&](const FConvexPart& Part)
		{
			return (bCanSplitFailedParts || !Part.bFailedSplit) && Part.InternalGeo.TriangleCount() > 0
				&& !(MinSplitSizeInWorldSpace > 0.0 && Part.Bounds.MaxDim() * Scale < MinSplitSizeInWorldSpace);
		};
		// With negative space, parts that cover it go first whatever their error; then the rest by tolerance.
		bool bCoveredOnly = false;
		if (bOnlySplitIfNegativeSpaceCovered)
		{
			for (const FConvexPart& Part : Decomposition)
			{
				bCoveredOnly = bCoveredOnly || (Splittable(Part) && Part.IsCoveringNegativeSpace());
			}
		}
		for (;;)
		{
			int32 Worst = -1;
			for (int32 I = 0; I < Decomposition.Num(); ++I)
			{
				const FConvexPart& Part = Decomposition[I];
				if (!Splittable(Part))
				{
					continue;
				}
				if (bCoveredOnly ? !Part.IsCoveringNegativeSpace() : !(2.0 * Part.HullDistance * Scale > ErrorTolerance))
				{
					continue;
				}
				if (Worst < 0)
				{
					Worst = I;
					continue;
				}
				const FConvexPart& Current = Decomposition[Worst];
				if (Part.HullDistance > Current.HullDistance || (Part.HullDistance == Current.HullDistance && Part.GetVolumeError() > Current.GetVolumeError()))
				{
					Worst = I;
				}
			}
			if (Worst < 0)
			{
				return 0;
			}
			TArray<FConvexPart> Pieces;
			if (!SplitPart(Worst, Pieces))
			{
				Decomposition[Worst].bFailedSplit = true;
				continue;
			}
			int64 Triangles = -int64(Decomposition[Worst].InternalGeo.TriangleCount());
			for (const FConvexPart& Part : Decomposition)
			{
				Triangles += Part.InternalGeo.TriangleCount();
			}
			for (const FConvexPart& Piece : Pieces)
			{
				Triangles += Piece.InternalGeo.TriangleCount();
			}
			const int64 Budget = int64(MinTriangleBudget) + int64(TrianglesPerSourceTriangle) * SourceGeometry.TriangleCount();
			if (Triangles > Budget)
			{
				Decomposition[Worst].bFailedSplit = true;
				continue;
			}
			if (NegativeSpace.Num() > 0)
			{
				for (FConvexPart& Piece : Pieces)
				{
					// A piece lies within its parent's hull, so only the parent's spheres can touch it.
					for (const int32 S : Decomposition[Worst].OverlapsNegativeSpace)
					{
						if (ConvexPartVsSphereOverlap(Piece, NegativeSpace.GetCenter(S), NegativeSpace.GetRadius(S)))
						{
							Piece.OverlapsNegativeSpace.Add(S);
						}
					}
				}
			}
			const int32 Added = Pieces.Num() - 1;
			Decomposition[Worst] = MoveTemp(Pieces[0]);
			for (int32 K = 1; K < Pieces.Num(); ++K)
			{
				Decomposition.Add(MoveTemp(Pieces[K]));
			}
			return Added;
		}
	}
}
