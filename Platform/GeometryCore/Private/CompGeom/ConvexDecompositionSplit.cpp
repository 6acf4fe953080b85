// Worst-first splitting: choose the part, choose the plane (fixed candidates along the three
// axes, and for a part over negative space along directions turned about its largest covered
// sphere; scored on the task workers by the negative space the pieces would still cover, then
// by their summed hull volume, grown by a skin for thin parts, the best again one cut ahead;
// refined around the best), clip, cap each cut closed and regroup into solids. A part of open
// sheets is cut without caps, and first has its largest flat sheet at an extreme peeled off.
// The next worst parts are split alongside the worst and kept for their turn.
// The scores themselves live in ConvexDecompositionScore.cpp.

#include "CompGeom/ConvexDecomposition3.h"

#include "Async/ParallelFor.h"
#include "CompGeom/ConvexDecompositionInternal.h"
#include "CompGeom/ConvexHull3.h"
#include "Containers/Map.h"
#include "Math/NumericLimits.h"

#include <algorithm>
#include <cmath>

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
		// The best candidates by their own pieces are judged again by what one more split of each
		// piece could reach (BestNextVolume): a single cut of a ring leaves hulls as large as the
		// ring's, so only the second cut shows which first cut opens the hole.
		constexpr int32 LookAheadPlanes = 8;
		// Open boundary beyond this share of a part's size makes it a part of open sheets.
		constexpr double OpenBoundaryFraction = 0.5;
		// A flat sheet peeled off an open part holds at least this share of its area.
		constexpr double PeelAreaFraction = 0.05;
		// A flat piece of open sheets is given this share of its parent's size as thickness.
		constexpr double SheetThickness = 0.005;
		// Every cut adds its caps, and a later cut crosses every cap triangle it meets, so a part
		// split again and again (one that keeps covering negative space) can grow its geometry
		// without end. A split that would take the parts past this many triangles in all (per
		// source triangle, plus a floor) is refused like a failed one; ordinary decompositions
		// stay far below it.
		constexpr int32 TrianglesPerSourceTriangle = 64;
		constexpr int32 MinTriangleBudget = 16384;
		// Parts split on the workers at once by SplitWorst: the worst and the next worst ones.
		constexpr int32 SplitsAheadAtOnce = 4;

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
				auto Key = [](int32 A, int32 B)
				{ return (uint64(uint32(A)) << 32) | uint64(uint32(B)); };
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

		// Clips the soup by the plane into the side above it and the side below, both capped when
		// bCap. A vertex in the plane belongs to both; a triangle in the plane goes to the side it closes.
		void Clip(const FSoup& Soup, const FVector3d& Normal, double Offset, bool bCap, FSide& Above, FSide& Below)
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
			if (bCap)
			{
				// Each side's cap touches only that side.
				ParallelFor(2, [&](int32 K)
					{
						if (K == 0)
						{
							Above.Cap(-Normal);
						}
						else
						{
							Below.Cap(Normal);
						} });
			}
		}

		// A flat piece of open sheets (a wall peeled off a bin) has no hull to collide with: its
		// vertices are repeated Thickness away from ParentCenter, behind the sheet as seen from the
		// space the sheets enclose, as points of its geometry, so its hull is a slab that keeps out
		// of that space. The slab is the sheet's chosen thickness, no concavity to split away.
		void GiveFlatPieceThickness(FConvexDecomposition3::FConvexPart& Piece, const FVector3d& ParentCenter, double Thickness, FProgressCancel* Progress)
		{
			FDynamicMesh3& Geo = Piece.InternalGeo;
			FVector3d Normal(0, 0, 0);
			double Largest = 0.0;
			FVector3d OnPlane(0, 0, 0);
			for (int32 Tid = 0; Tid < Geo.MaxTriangleID(); ++Tid)
			{
				if (Geo.IsTriangle(Tid))
				{
					const FIndex3i T = Geo.GetTriangle(Tid);
					const FVector3d A = Geo.GetVertex(T.A);
					const FVector3d N = (Geo.GetVertex(T.B) - A) ^ (Geo.GetVertex(T.C) - A);
					if (N.SquaredLength() > Largest)
					{
						Largest = N.SquaredLength();
						Normal = N;
						OnPlane = A;
					}
				}
			}
			if (!(Largest > 0.0) || !(Thickness > 0.0))
			{
				return;
			}
			Normal = Normalized(Normal);
			const FVector3d Step = Normal * (((ParentCenter - OnPlane) | Normal) > 0.0 ? -Thickness : Thickness);
			const int32 MaxVid = Geo.MaxVertexID();
			for (int32 Vid = 0; Vid < MaxVid; ++Vid)
			{
				if (Geo.IsVertex(Vid))
				{
					Geo.AppendVertex(Geo.GetVertex(Vid) + Step);
				}
			}
			Piece.ComputeHull(Progress);
			Piece.HullVolume = HullVolumeOf(Piece);
			Piece.HullDistance = 0.0;
		}

		// Each solid of the soup's triangles as a piece; a flat piece without caps gets FlatThickness
		// away from ParentCenter. False when Progress cancelled.
		bool AddPieces(const FSoup& Soup, bool bCap, const FVector3d& ParentCenter, double FlatThickness, FProgressCancel* Progress, TArray<FConvexDecomposition3::FConvexPart>& OutPieces)
		{
			for (const TArray<int32>& Solid : GroupSolids(Soup, false))
			{
				if (FProgressCancel::Cancelled(Progress))
				{
					return false;
				}
				FConvexDecomposition3::FConvexPart Piece = BuildPart(Soup, Solid, Progress);
				if (!bCap && Piece.HullTriangles.IsEmpty() && !FProgressCancel::Cancelled(Progress))
				{
					GiveFlatPieceThickness(Piece, ParentCenter, FlatThickness, Progress);
				}
				if (Piece.InternalGeo.VertexCount() > 0)
				{
					OutPieces.Add(MoveTemp(Piece));
				}
			}
			return !FProgressCancel::Cancelled(Progress);
		}

		// Clips the soup by the plane and regroups each side into solids, one piece each; false unless
		// two pieces came out (or when Progress cancelled). Without caps (open sheets), a flat piece
		// gets FlatThickness away from ParentCenter.
		bool ClipIntoPieces(const FSoup& Soup, const FVector3d& Normal, double Offset, bool bCap, const FVector3d& ParentCenter, double FlatThickness, FProgressCancel* Progress,
			TArray<FConvexDecomposition3::FConvexPart>& OutPieces)
		{
			if (FProgressCancel::Cancelled(Progress))
			{
				return false;
			}
			FSide Above, Below;
			Clip(Soup, Normal, Offset, bCap, Above, Below);
			if (Above.Soup.Triangles.IsEmpty() || Below.Soup.Triangles.IsEmpty())
			{
				return false;
			}
			// The two sides' pieces are built at once and kept in order, above first.
			const FSide* Sides[2] = {&Above, &Below};
			TArray<FConvexDecomposition3::FConvexPart> SidePieces[2];
			bool bBuilt[2] = {false, false};
			ParallelFor(2, [&](int32 K)
				{ bBuilt[K] = AddPieces(Sides[K]->Soup, bCap, ParentCenter, FlatThickness, Progress, SidePieces[K]); });
			for (int32 K = 0; K < 2; ++K)
			{
				if (!bBuilt[K])
				{
					return false;
				}
				for (FConvexDecomposition3::FConvexPart& Piece : SidePieces[K])
				{
					OutPieces.Add(MoveTemp(Piece));
				}
			}
			return OutPieces.Num() >= 2;
		}

		// Open when the edges no triangle runs back along add up to more than OpenBoundaryFraction
		// of the part's size: sheets (a bin, a shelter) rather than a solid with a stray hole. A cap
		// across such a part's cut would be a wall the source does not have, and the pieces' hulls
		// would then be judged against it, so open parts are cut without caps.
		bool IsOpenSheets(const FSoup& Soup, double Size)
		{
			double Open = 0.0;
			for (const FIndex2i& Edge : OpenEdges(Soup))
			{
				Open += Distance(Soup.Positions[Edge.A], Soup.Positions[Edge.B]);
			}
			return Open > OpenBoundaryFraction * Size;
		}

		// The largest flat sheet of an open part lying in the part's extreme plane along an axis (a
		// wall of a bin, the floor of a shelter): its triangles are flagged in OutInSheet. Taking it
		// off whole leaves no wedge across the corner where it meets the next sheet; volume scores
		// cannot find such a cut, since every axis cut of a box-shaped shell leaves the same summed
		// hull volume. False when no such sheet holds PeelAreaFraction of the area.
		bool FindPeelSheet(const FSoup& Soup, TArray<uint8>& OutInSheet)
		{
			double TotalArea = 0.0;
			for (const FIndex3i& T : Soup.Triangles)
			{
				const FVector3d A = Soup.Positions[T.A];
				TotalArea += 0.5 * ((Soup.Positions[T.B] - A) ^ (Soup.Positions[T.C] - A)).Length();
			}
			double BestArea = PeelAreaFraction * TotalArea;
			bool bFound = false;
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				double Lo = TNumericLimits<double>::Max();
				double Hi = -TNumericLimits<double>::Max();
				for (const FVector3d& P : Soup.Positions)
				{
					Lo = FMath::Min(Lo, P[Axis]);
					Hi = FMath::Max(Hi, P[Axis]);
				}
				const double Extent = Hi - Lo;
				if (!(Extent > 0.0))
				{
					continue;
				}
				const double InPlane = 1e-9 * Extent;
				for (const double Extreme : {Lo, Hi})
				{
					auto InSheet = [&](const FIndex3i& T)
					{
						return FMath::Abs(Soup.Positions[T.A][Axis] - Extreme) <= InPlane && FMath::Abs(Soup.Positions[T.B][Axis] - Extreme) <= InPlane && FMath::Abs(Soup.Positions[T.C][Axis] - Extreme) <= InPlane;
					};
					double Area = 0.0;
					for (const FIndex3i& T : Soup.Triangles)
					{
						if (InSheet(T))
						{
							const FVector3d& A = Soup.Positions[T.A];
							Area += 0.5 * ((Soup.Positions[T.B] - A) ^ (Soup.Positions[T.C] - A)).Length();
						}
					}
					if (Area > BestArea)
					{
						BestArea = Area;
						bFound = true;
						OutInSheet.Init(0, Soup.Triangles.Num());
						for (int32 Tid = 0; Tid < Soup.Triangles.Num(); ++Tid)
						{
							OutInSheet[Tid] = InSheet(Soup.Triangles[Tid]) ? 1 : 0;
						}
					}
				}
			}
			return bFound;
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

		const bool bOpen = IsOpenSheets(Soup, Part.Bounds.MaxDim());
		const double FlatThickness = SheetThickness * Part.Bounds.MaxDim();
		TArray<uint8> InSheet;
		if (bOpen && FindPeelSheet(Soup, InSheet))
		{
			// The sheet and the rest, each over the part's positions.
			FSoup Sides[2];
			for (FSoup& Side : Sides)
			{
				Side.Positions = Soup.Positions;
			}
			for (int32 Tid = 0; Tid < Soup.Triangles.Num(); ++Tid)
			{
				Sides[InSheet[Tid]].Triangles.Add(Soup.Triangles[Tid]);
			}
			if (!Sides[0].Triangles.IsEmpty())
			{
				for (const FSoup& Side : Sides)
				{
					if (!AddPieces(Side, false, Part.Bounds.Center(), FlatThickness, Progress, OutPieces))
					{
						return false;
					}
				}
				return OutPieces.Num() >= 2;
			}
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
			Set.Triangles.Add(T);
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

		struct FCandidate
		{
			FCandidateScore Score;
			FVector3d Normal;
			double Offset = 0.0;
			double Step = 0.0;
			// How far the offset lies from the middle of the part, in steps.
			int32 FromMiddle = 0;
		};
		TArray<FCandidate> Candidates;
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
		// Every trial plane is scored on its own (in parallel, each into its slot) and the
		// choice then walks them in order, so the thread count never changes it.
		TArray<FCandidate> Trials;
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
				Trials.Add(FCandidate{FCandidateScore(), Normal, Lo + Step * double(J), Step, FMath::Abs(2 * J - (CandidatesPerAxis + 1))});
			}
		}
		// Each side of each plane is one item, so the hull builds spread evenly over the workers.
		{
			TArray<FSideScore> Sides;
			Sides.SetNum(2 * Trials.Num());
			ParallelFor(Sides.Num(), [&](int32 I)
				{
					if (!IsCancelled())
					{
						const FCandidate& Trial = Trials[I / 2];
						Sides[I] = ScorePlaneSide(Set, Trial.Normal, Trial.Offset, uint8(1 + I % 2), NegativeSpace, Part.OverlapsNegativeSpace, Progress);
					} });
			if (IsCancelled())
			{
				return false;
			}
			for (int32 I = 0; I < Trials.Num(); ++I)
			{
				Trials[I].Score = CombineSides(Sides[2 * I], Sides[2 * I + 1], Skin);
			}
		}
		for (const FCandidate& Trial : Trials)
		{
			if (Trial.Score.bValid)
			{
				Candidates.Add(Trial);
			}
			if (Trial.Score.BetterThan(Best))
			{
				Best = Trial.Score;
				BestNormal = Trial.Normal;
				BestOffset = Trial.Offset;
				BestStep = Trial.Step;
			}
		}
		if (!Best.bValid)
		{
			return false;
		}
		// Look ahead among the best candidates, for a part over no negative space: over negative
		// space the spheres the pieces still cover decide, and their planes already turn about
		// the largest one.
		if (Part.OverlapsNegativeSpace.IsEmpty())
		{
			TArray<int32> Order;
			for (int32 I = 0; I < Candidates.Num(); ++I)
			{
				if (Candidates[I].Score.Covered == Best.Covered)
				{
					Order.Add(I);
				}
			}
			// Equal volumes (single cuts of a ring all leave the ring's hull) go to the middle cuts first.
			// Volumes are compared in steps of a millionth of the best, so rounding makes no difference.
			const double Quantum = FMath::Max(Best.Volume, TNumericLimits<double>::Min()) * 1e-6;
			std::stable_sort(Order.GetData(), Order.GetData() + Order.Num(), [&Candidates, Quantum](int32 L, int32 R)
				{
					const FCandidate& A = Candidates[L];
					const FCandidate& B = Candidates[R];
					const double QA = std::floor(A.Score.Volume / Quantum);
					const double QB = std::floor(B.Score.Volume / Quantum);
					return QA != QB ? QA < QB : A.FromMiddle < B.FromMiddle; });
			// The best few overall and the best of each direction: a cut across a ring gains nothing
			// by itself, so its direction may have no place among the best few.
			{
				TArray<int32> Chosen;
				TArray<FVector3d> Directions;
				for (int32 K = 0; K < Order.Num(); ++K)
				{
					const FCandidate& C = Candidates[Order[K]];
					const bool bNewDirection = !Directions.Contains(C.Normal);
					if (bNewDirection)
					{
						Directions.Add(C.Normal);
					}
					if (K < LookAheadPlanes || bNewDirection)
					{
						Chosen.Add(Order[K]);
					}
				}
				Order = MoveTemp(Chosen);
			}
			if (Order.Num() > 1)
			{
				// Each side of each candidate is one item; a candidate's sum is taken above, then below.
				TArray<double> SideAheads;
				SideAheads.Init(0.0, 2 * Order.Num());
				ParallelFor(SideAheads.Num(), [&](int32 I)
					{
						if (IsCancelled())
						{
							return;
						}
						const FCandidate& C = Candidates[Order[I / 2]];
						FSideSet Side;
						MakeSideSet(Set, C.Normal, C.Offset, I % 2 == 0 ? 1.0 : -1.0, Side);
						SideAheads[I] = BestNextVolume(Side.Set, Skin, NegativeSpace, Progress); });
				if (IsCancelled())
				{
					return false;
				}
				double BestAhead = TNumericLimits<double>::Max();
				for (int32 K = 0; K < Order.Num(); ++K)
				{
					const FCandidate& C = Candidates[Order[K]];
					const double Ahead = (0.0 + SideAheads[2 * K]) + SideAheads[2 * K + 1];
					// Another cut must reach clearly less than the best one's: ties keep the cut that is best now.
					if (K == 0 || Ahead < BestAhead * (1.0 - 1e-6))
					{
						BestAhead = Ahead;
						Best = C.Score;
						BestNormal = C.Normal;
						BestOffset = C.Offset;
						BestStep = C.Step;
					}
				}
			}
		}
		// Two rounds of refinement about the best candidate, at half and quarter steps, each round's
		// two offsets taken in order. The second round's offsets depend on the first's outcome, so
		// all three possible pairs are scored with the first round at once (every side one item)
		// and the rounds then replay in order.
		{
			const double Half = BestStep * 0.5;
			const double Quarter = Half * 0.5;
			const double First[2] = {BestOffset - Half, BestOffset + Half};
			// Slot 0 and 1: the first round; then the second round's pair about BestOffset, First[0] and First[1].
			const double Centres[3] = {BestOffset, First[0], First[1]};
			double Offsets[8] = {First[0], First[1]};
			for (int32 C = 0; C < 3; ++C)
			{
				Offsets[2 + 2 * C] = Centres[C] - Quarter;
				Offsets[3 + 2 * C] = Centres[C] + Quarter;
			}
			FSideScore Sides[16];
			ParallelFor(16, [&](int32 I)
				{
					if (!IsCancelled())
					{
						Sides[I] = ScorePlaneSide(Set, BestNormal, Offsets[I / 2], uint8(1 + I % 2), NegativeSpace, Part.OverlapsNegativeSpace, Progress);
					} });
			if (IsCancelled())
			{
				return false;
			}
			int32 Centre = 0;
			for (int32 I = 0; I < 2; ++I)
			{
				const FCandidateScore Score = CombineSides(Sides[2 * I], Sides[2 * I + 1], Skin);
				if (Score.BetterThan(Best))
				{
					Best = Score;
					BestOffset = Offsets[I];
					Centre = 1 + I;
				}
			}
			for (int32 I = 2 + 2 * Centre; I < 4 + 2 * Centre; ++I)
			{
				const FCandidateScore Score = CombineSides(Sides[2 * I], Sides[2 * I + 1], Skin);
				if (Score.BetterThan(Best))
				{
					Best = Score;
					BestOffset = Offsets[I];
				}
			}
		}

		if (IsCancelled())
		{
			return false;
		}
		return ClipIntoPieces(Soup, BestNormal, BestOffset, !bOpen, Part.Bounds.Center(), FlatThickness, Progress, OutPieces);
	}

	FConvexDecomposition3::FSplitAhead FConvexDecomposition3::DescribeForSplit(int32 PartIndex, const FConvexPart& Part, int32 NumSpheres)
	{
		FSplitAhead Ahead;
		Ahead.PartIndex = PartIndex;
		Ahead.MaxVertexID = Part.InternalGeo.MaxVertexID();
		Ahead.MaxTriangleID = Part.InternalGeo.MaxTriangleID();
		Ahead.NumHullTriangles = Part.HullTriangles.Num();
		Ahead.NumSpheres = NumSpheres;
		Ahead.HullVolume = Part.HullVolume;
		Ahead.GeoVolume = Part.GeoVolume;
		Ahead.Bounds = Part.Bounds;
		Ahead.OverlapsNegativeSpace = Part.OverlapsNegativeSpace;
		return Ahead;
	}

	int32 FConvexDecomposition3::SplitWorst(bool bCanSplitFailedParts, double ErrorTolerance, bool bOnlySplitIfNegativeSpaceCovered, double MinSplitSizeInWorldSpace)
	{
		const double Scale = ResultTransform.GetMaximumAxisScale();
		for (FConvexPart& Part : Decomposition)
		{
			if (IsCancelled())
			{
				return 0;
			}
			if (Part.HullDistance < 0.0)
			{
				Part.HullDistance = MeasureHullDistance(Part);
			}
		}
		auto Splittable = [&](const FConvexPart& Part)
		{
			return (bCanSplitFailedParts || !Part.bFailedSplit) && Part.InternalGeo.TriangleCount() > 0 && !(MinSplitSizeInWorldSpace > 0.0 && Part.Bounds.MaxDim() * Scale < MinSplitSizeInWorldSpace);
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
		auto Qualifies = [&](const FConvexPart& Part)
		{
			return Splittable(Part) && (bCoveredOnly ? Part.IsCoveringNegativeSpace() : 2.0 * Part.HullDistance * Scale > ErrorTolerance);
		};
		auto Worse = [](const FConvexPart& Part, const FConvexPart& Current)
		{
			return Part.HullDistance > Current.HullDistance || (Part.HullDistance == Current.HullDistance && Part.GetVolumeError() > Current.GetVolumeError());
		};
		for (;;)
		{
			int32 Worst = -1;
			for (int32 I = 0; I < Decomposition.Num(); ++I)
			{
				const FConvexPart& Part = Decomposition[I];
				if (!Qualifies(Part))
				{
					continue;
				}
				if (Worst < 0 || Worse(Part, Decomposition[Worst]))
				{
					Worst = I;
				}
			}
			if (Worst < 0)
			{
				return 0;
			}
			// A split reads only its part (and the spheres), so the next worst parts are split on the
			// workers together with this one and kept until their turn comes, as long as each part
			// stays as it was; which part is split next, and how, is the same as one at a time.
			const FSplitAhead Now = DescribeForSplit(Worst, Decomposition[Worst], NegativeSpace.Num());
			auto Matches = [](const FSplitAhead& Ahead, const FSplitAhead& Part)
			{
				return Ahead.PartIndex == Part.PartIndex && Ahead.MaxVertexID == Part.MaxVertexID && Ahead.MaxTriangleID == Part.MaxTriangleID && Ahead.NumHullTriangles == Part.NumHullTriangles &&
					Ahead.NumSpheres == Part.NumSpheres && Ahead.HullVolume == Part.HullVolume && Ahead.GeoVolume == Part.GeoVolume && Ahead.Bounds.Min == Part.Bounds.Min &&
					Ahead.Bounds.Max == Part.Bounds.Max && Ahead.OverlapsNegativeSpace == Part.OverlapsNegativeSpace;
			};
			int32 Found = SplitsAhead.IndexOfByPredicate([&](const FSplitAhead& Ahead)
				{ return Matches(Ahead, Now); });
			if (Found == INDEX_NONE)
			{
				// Stale entries (parts changed since) are dropped; this part and the next worst ones are split.
				SplitsAhead.RemoveAll([&](const FSplitAhead& Ahead)
					{ return !Decomposition.IsValidIndex(Ahead.PartIndex) || !Matches(Ahead, DescribeForSplit(Ahead.PartIndex, Decomposition[Ahead.PartIndex], NegativeSpace.Num())); });
				TArray<int32> Batch = {Worst};
				TArray<uint8> Taken;
				Taken.Init(0, Decomposition.Num());
				Taken[Worst] = 1;
				for (const FSplitAhead& Ahead : SplitsAhead)
				{
					Taken[Ahead.PartIndex] = 1;
				}
				while (Batch.Num() < SplitsAheadAtOnce)
				{
					int32 Next = -1;
					for (int32 I = 0; I < Decomposition.Num(); ++I)
					{
						if (Taken[I] == 0 && Qualifies(Decomposition[I]) && (Next < 0 || Worse(Decomposition[I], Decomposition[Next])))
						{
							Next = I;
						}
					}
					if (Next < 0)
					{
						break;
					}
					Taken[Next] = 1;
					Batch.Add(Next);
				}
				TArray<FSplitAhead> Done;
				for (const int32 Index : Batch)
				{
					Done.Add(DescribeForSplit(Index, Decomposition[Index], NegativeSpace.Num()));
				}
				ParallelFor(Batch.Num(), [&](int32 K)
					{ Done[K].bSplit = SplitPart(Batch[K], Done[K].Pieces); });
				// A cancelled split is no failed one: nothing is kept and the parts stay as they were.
				if (IsCancelled())
				{
					SplitsAhead.Reset();
					return 0;
				}
				Found = SplitsAhead.Num();
				SplitsAhead.Append(MoveTemp(Done));
			}
			TArray<FConvexPart> Pieces = MoveTemp(SplitsAhead[Found].Pieces);
			const bool bSplit = SplitsAhead[Found].bSplit;
			SplitsAhead.RemoveAt(Found);
			if (!bSplit)
			{
				// A cancelled split is no failed one: the part stays as it was.
				if (IsCancelled())
				{
					return 0;
				}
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
