#include "Decomposition/ZMSolidCheck.h"

#include "Decomposition/ZMPaintMeshTrees.h"

#include <algorithm>

namespace ZMSolidCheck
{
	namespace
	{
		FBox BoxOf(const FZMMeshData& Mesh, const FIntVector& Tri)
		{
			const FVector& A = Mesh.Vertices[Tri.X];
			const FVector& B = Mesh.Vertices[Tri.Y];
			const FVector& C = Mesh.Vertices[Tri.Z];
			return {A.ComponentMin(B).ComponentMin(C), A.ComponentMax(B).ComponentMax(C)};
		}
	}

	namespace
	{
		// Cell indices wrap at 21 bits per axis in a packed key.
		constexpr int64 KeyWrap = int64(1) << 21;

		uint64 PackKey(int64 X, int64 Y, int64 Z) { return (uint64(X & 0x1FFFFF) << 42) | (uint64(Y & 0x1FFFFF) << 21) | uint64(Z & 0x1FFFFF); }

		// Whether two runs of cell indices share a packed key (indices equal modulo the wrap).
		bool RunsMeet(int64 L0, int64 L1, int64 R0, int64 R1)
		{
			if (L1 - L0 + 1 >= KeyWrap || R1 - R0 + 1 >= KeyWrap)
			{
				return true;
			}
			const int64 Shift = ((R0 - L0) % KeyWrap + KeyWrap) % KeyWrap;
			return Shift <= L1 - L0 || Shift + (R1 - R0) >= KeyWrap;
		}

		// No packed key has its top bit set.
		constexpr uint64 NoKey = ~uint64(0);

		uint64 Scramble(uint64 Key)
		{
			Key ^= Key >> 31;
			Key *= 0x9E3779B97F4A7C15ull;
			return Key ^ (Key >> 29);
		}
	}

	void FTriangleGrid::FCellTable::Reserve(int32 Count)
	{
		int32 Capacity = 16;
		while (Capacity < 2 * Count)
		{
			Capacity *= 2;
		}
		Keys.Init(NoKey, Capacity);
		Slots.Init(INDEX_NONE, Capacity);
		Used = 0;
	}

	int32 FTriangleGrid::FCellTable::Find(uint64 Key) const
	{
		if (Keys.IsEmpty())
		{
			return INDEX_NONE;
		}
		const uint64 Mask = uint64(Keys.Num() - 1);
		for (uint64 I = Scramble(Key) & Mask;; I = (I + 1) & Mask)
		{
			if (Keys[I] == Key)
			{
				return Slots[I];
			}
			if (Keys[I] == NoKey)
			{
				return INDEX_NONE;
			}
		}
	}

	int32 FTriangleGrid::FCellTable::FindOrAdd(uint64 Key)
	{
		// At most half full, so probes stay short.
		if (2 * (Used + 1) > Keys.Num())
		{
			const TArray<uint64> OldKeys = MoveTemp(Keys);
			const TArray<int32> OldSlots = MoveTemp(Slots);
			const int32 Count = Used;
			Reserve(2 * (Count + 1));
			for (int32 I = 0; I < OldKeys.Num(); ++I)
			{
				if (OldKeys[I] != NoKey)
				{
					const uint64 Mask = uint64(Keys.Num() - 1);
					uint64 At = Scramble(OldKeys[I]) & Mask;
					while (Keys[At] != NoKey)
					{
						At = (At + 1) & Mask;
					}
					Keys[At] = OldKeys[I];
					Slots[At] = OldSlots[I];
				}
			}
			Used = Count;
		}
		const uint64 Mask = uint64(Keys.Num() - 1);
		for (uint64 I = Scramble(Key) & Mask;; I = (I + 1) & Mask)
		{
			if (Keys[I] == Key)
			{
				return Slots[I];
			}
			if (Keys[I] == NoKey)
			{
				Keys[I] = Key;
				Slots[I] = Used;
				return Used++;
			}
		}
	}

	FTriangleGrid::FCellRange FTriangleGrid::RangeOf(const FBox& Box, const FVector& At, double Size) const
	{
		const FVector Low = (Box.Min - At) / Size;
		const FVector High = (Box.Max - At) / Size;
		return {{FMath::FloorToInt64(Low.X), FMath::FloorToInt64(Low.Y), FMath::FloorToInt64(Low.Z)},
			{FMath::FloorToInt64(High.X), FMath::FloorToInt64(High.Y), FMath::FloorToInt64(High.Z)}};
	}

	template <typename FunctionType>
	void FTriangleGrid::ForKeys(const FCellRange& Range, FunctionType&& Function)
	{
		for (int64 X = Range.Low[0]; X <= Range.High[0]; ++X)
		{
			for (int64 Y = Range.Low[1]; Y <= Range.High[1]; ++Y)
			{
				for (int64 Z = Range.Low[2]; Z <= Range.High[2]; ++Z)
				{
					Function(PackKey(X, Y, Z));
				}
			}
		}
	}

	FTriangleGrid::FTriangleGrid(const FZMMeshData& Mesh)
	{
		FBox Bounds(ForceInit);
		double SideSum = 0.0;
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			const FBox Box = BoxOf(Mesh, Tri);
			Bounds += Box.Min;
			Bounds += Box.Max;
			SideSum += (Box.Max - Box.Min).GetMax();
		}
		Origin = Bounds.IsValid ? Bounds.Min : FVector::ZeroVector;
		const double Extent = Bounds.IsValid ? (Bounds.Max - Bounds.Min).GetMax() : 0.0;
		// Twice the mean side keeps most triangles in a few cells; the floor bounds the cell count.
		const double Mean = Mesh.Triangles.IsEmpty() ? 0.0 : SideSum / Mesh.Triangles.Num();
		Cell = FMath::Max3(2.0 * Mean, Extent / 1024.0, 1e-8);
		FirstRanges.Reserve(Mesh.Triangles.Num());
		Spans.Reserve(Mesh.Triangles.Num());
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			const FBox Box = BoxOf(Mesh, Tri);
			FirstRanges.Add(RangeOf(Box, Origin, Cell));
			Spans.Add(Box);
		}
		MoreOf.Init(INDEX_NONE, Mesh.Triangles.Num());
		Stamps.Init(0, Mesh.Triangles.Num());
	}

	void FTriangleGrid::Add(int32 Triangle, const FBox& Box)
	{
		MoreRanges.Add(RangeOf(Box, Origin, Cell));
		MoreNext.Add(MoreOf[Triangle]);
		MoreOf[Triangle] = MoreRanges.Num() - 1;
		Spans[Triangle] += Box;
		if (bIndexed)
		{
			IndexLate(Triangle, Box);
		}
	}

	bool FTriangleGrid::IsFiledIn(int32 Triangle, const FCellRange& Query) const
	{
		auto Meets = [&Query](const FCellRange& Range)
		{
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				if (!RunsMeet(Range.Low[Axis], Range.High[Axis], Query.Low[Axis], Query.High[Axis]))
				{
					return false;
				}
			}
			return true;
		};
		if (Meets(FirstRanges[Triangle]))
		{
			return true;
		}
		for (int32 More = MoreOf[Triangle]; More != INDEX_NONE; More = MoreNext[More])
		{
			if (Meets(MoreRanges[More]))
			{
				return true;
			}
		}
		return false;
	}

	void FTriangleGrid::BuildIndex()
	{
		bIndexed = true;
		// The spans' mean side: most spans then take a cell or two, and a query box few more.
		FBox Bounds(ForceInit);
		double SideSum = 0.0;
		for (const FBox& Span : Spans)
		{
			Bounds += Span.Min;
			Bounds += Span.Max;
			SideSum += (Span.Max - Span.Min).GetMax();
		}
		const double Extent = Bounds.IsValid ? (Bounds.Max - Bounds.Min).GetMax() : 0.0;
		Fine = FMath::Max3(Spans.IsEmpty() ? 0.0 : SideSum / Spans.Num(), Extent / 1024.0, 1e-8);
		TArray<int32> SlotOfEntry;
		TArray<int32> TriangleOfEntry;
		Table.Reserve(2 * Spans.Num());
		for (int32 T = 0; T < Spans.Num(); ++T)
		{
			ForKeys(RangeOf(Spans[T], Origin, Fine),
				[&](uint64 Key)
				{
					SlotOfEntry.Add(Table.FindOrAdd(Key));
					TriangleOfEntry.Add(T);
				});
		}
		Begin.Init(0, Table.Used + 1);
		for (const int32 Slot : SlotOfEntry)
		{
			++Begin[Slot + 1];
		}
		for (int32 Slot = 0; Slot < Table.Used; ++Slot)
		{
			Begin[Slot + 1] += Begin[Slot];
		}
		Entries.SetNumUninitialized(SlotOfEntry.Num());
		TArray<int32> Fill(Begin);
		for (int32 I = 0; I < SlotOfEntry.Num(); ++I)
		{
			Entries[Fill[SlotOfEntry[I]]++] = TriangleOfEntry[I];
		}
	}

	void FTriangleGrid::IndexLate(int32 Triangle, const FBox& Box)
	{
		ForKeys(RangeOf(Box, Origin, Fine), [this, Triangle](uint64 Key)
			{ Late.FindOrAdd(Key).Add(Triangle); });
	}

	void FTriangleGrid::Candidates(const FBox& Box, TArray<int32>& Out)
	{
		if (!bIndexed)
		{
			BuildIndex();
		}
		Out.Reset();
		++Stamp;
		const FCellRange Query = RangeOf(Box, Origin, Cell);
		auto Consider = [this, &Box, &Query, &Out](int32 T)
		{
			if (Stamps[T] != Stamp)
			{
				Stamps[T] = Stamp;
				if (BoxesMeet(Spans[T], Box) && IsFiledIn(T, Query))
				{
					Out.Add(T);
				}
			}
		};
		ForKeys(RangeOf(Box, Origin, Fine),
			[&](uint64 Key)
			{
				const int32 Slot = Table.Find(Key);
				if (Slot != INDEX_NONE)
				{
					for (int32 I = Begin[Slot]; I < Begin[Slot + 1]; ++I)
					{
						Consider(Entries[I]);
					}
				}
				if (!Late.IsEmpty())
				{
					if (const TArray<int32>* Listed = Late.Find(Key))
					{
						for (const int32 T : *Listed)
						{
							Consider(T);
						}
					}
				}
			});
	}

	namespace
	{
		// The engine's rule: triangles sharing a corner index, or holding corners within Tolerance on
		// every axis, are neighbours and never cross.
		bool AreNeighbours(const FZMMeshData& Mesh, const FIntVector& L, const FIntVector& R, double Tolerance)
		{
			for (int32 I = 0; I < 3; ++I)
			{
				if (L[I] == R.X || L[I] == R.Y || L[I] == R.Z)
				{
					return true;
				}
			}
			for (int32 I = 0; I < 3; ++I)
			{
				for (int32 J = 0; J < 3; ++J)
				{
					const FVector Gap = (Mesh.Vertices[L[I]] - Mesh.Vertices[R[J]]).GetAbs();
					if (Gap.X < Tolerance && Gap.Y < Tolerance && Gap.Z < Tolerance)
					{
						return true;
					}
				}
			}
			return false;
		}

		// The engine compares corners at 1e-5 of half the largest side of the normalised component.
		double NeighbourTolerance(const FZMMeshData& Mesh)
		{
			const FBox Bounds(Mesh.Vertices);
			return Bounds.IsValid ? 0.5e-5 * (Bounds.Max - Bounds.Min).GetMax() : 0.0;
		}

		double Orient(const FVector& A, const FVector& B, const FVector& C, const FVector& D)
		{
			return ((B - A) ^ (C - A)) | (D - A);
		}

		// Whether segment P-Q meets triangle A, B, C (touching counts unless only a clear crossing
		// is asked for); a segment in the triangle's plane does not.
		bool SegmentMeetsTriangle(const FVector& P, const FVector& Q, const FVector& A, const FVector& B, const FVector& C, bool bClearOnly)
		{
			const double OP = Orient(A, B, C, P);
			const double OQ = Orient(A, B, C, Q);
			if (bClearOnly)
			{
				// Faces laid onto one plane touch there in rounding noise.
				const double Clear = 1e-9 * ((B - A) ^ (C - A)).Size() * (Q - P).Size();
				if (!((OP > Clear && OQ < -Clear) || (OP < -Clear && OQ > Clear)))
				{
					return false;
				}
			}
			else if ((OP > 0.0 && OQ > 0.0) || (OP < 0.0 && OQ < 0.0) || (OP == 0.0 && OQ == 0.0))
			{
				return false;
			}
			const double S1 = Orient(P, Q, A, B);
			const double S2 = Orient(P, Q, B, C);
			const double S3 = Orient(P, Q, C, A);
			if (bClearOnly)
			{
				return (S1 > 0.0 && S2 > 0.0 && S3 > 0.0) || (S1 < 0.0 && S2 < 0.0 && S3 < 0.0);
			}
			return (S1 >= 0.0 && S2 >= 0.0 && S3 >= 0.0) || (S1 <= 0.0 && S2 <= 0.0 && S3 <= 0.0);
		}

		bool TrianglesCross(const FZMMeshData& Mesh, const FIntVector& L, const FIntVector& R)
		{
			const FVector LeftCorners[3] = {Mesh.Vertices[L.X], Mesh.Vertices[L.Y], Mesh.Vertices[L.Z]};
			const FVector RightCorners[3] = {Mesh.Vertices[R.X], Mesh.Vertices[R.Y], Mesh.Vertices[R.Z]};
			return ZMSolidCheck::TrianglesCross(LeftCorners, RightCorners);
		}

		uint64 EdgeKey(int32 From, int32 To)
		{
			return (uint64(uint32(From)) << 32) | uint32(To);
		}

		// The engine's safe normal gives up below a squared length of 1e-8, which small solids go below.
		FVector Unit(const FVector& V)
		{
			const double Length = V.Size();
			return Length > 0.0 ? V / Length : FVector::ZeroVector;
		}

		FVector AreaVector(const FZMMeshData& Mesh, const FIntVector& Tri)
		{
			return ZMPaintMesh::AreaVector(Mesh.Vertices[Tri.X], Mesh.Vertices[Tri.Y], Mesh.Vertices[Tri.Z]);
		}

		/** The flip of a triangle's edge: both triangles, their replacements and the edges involved. */
		struct FFlip
		{
			int32 T = INDEX_NONE;
			int32 U = INDEX_NONE;
			FIntVector NewT;
			FIntVector NewU;
			int32 A = 0;
			int32 B = 0;
			int32 C = 0;
			int32 D = 0;
		};

		class FRepair
		{
		public:
			FRepair(FZMMeshData& InMesh, FTriangleGrid& InGrid, TMap<uint64, int32>& InEdges)
				: Mesh(InMesh), Grid(InGrid), Edges(InEdges), Tolerance(NeighbourTolerance(InMesh))
			{
			}

			/** Crossings of Tri (standing at index Self) with every triangle but Self and Other. */
			int32 CrossingsOf(int32 Self, int32 Other, const FIntVector& Tri)
			{
				Grid.Candidates(BoxOf(Mesh, Tri), Scratch);
				int32 Count = 0;
				for (const int32 J : Scratch)
				{
					const FIntVector& R = Mesh.Triangles[J];
					// The crossing test rejects apart boxes itself.
					if (J != Self && J != Other && !AreNeighbours(Mesh, Tri, R, Tolerance) && TrianglesCross(Mesh, Tri, R))
					{
						++Count;
					}
				}
				return Count;
			}

			/** The flip of the edge leaving corner Corner of triangle T, when the mesh allows one. */
			bool MakeFlip(int32 T, int32 Corner, FFlip& Out) const
			{
				const FIntVector& Tri = Mesh.Triangles[T];
				const int32 A = Tri[Corner];
				const int32 B = Tri[(Corner + 1) % 3];
				const int32 C = Tri[(Corner + 2) % 3];
				const int32* U = Edges.Find(EdgeKey(B, A));
				if (U == nullptr || *U == T)
				{
					return false;
				}
				const FIntVector& Opposite = Mesh.Triangles[*U];
				const int32 D = Opposite.X + Opposite.Y + Opposite.Z - A - B;
				if (D == C || Edges.Contains(EdgeKey(C, D)) || Edges.Contains(EdgeKey(D, C)))
				{
					return false;
				}
				Out = {T, *U, FIntVector(A, D, C), FIntVector(D, B, C), A, B, C, D};
				// No sliver and no fold: both new triangles keep facing the way the old pair faced.
				const FVector Old = AreaVector(Mesh, Tri) + AreaVector(Mesh, Opposite);
				const FVector NT = AreaVector(Mesh, Out.NewT);
				const FVector NU = AreaVector(Mesh, Out.NewU);
				const double Floor = 1e-6 * Old.Size();
				return NT.Size() > Floor && NU.Size() > Floor && (NT | Old) > 0.0 && (NU | Old) > 0.0 && (NT | NU) > 0.0;
			}

			/** Applies the best flip of an edge of T that lowers the crossings of the two triangles it changes. */
			bool FlipBest(int32 T)
			{
				FFlip Best;
				int32 BestGain = 0;
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					FFlip Flip;
					if (!MakeFlip(T, Corner, Flip))
					{
						continue;
					}
					const FIntVector OldT = Mesh.Triangles[Flip.T];
					const FIntVector OldU = Mesh.Triangles[Flip.U];
					const int32 Before = CrossingsOf(Flip.T, Flip.U, OldT) + CrossingsOf(Flip.U, Flip.T, OldU);
					Mesh.Triangles[Flip.T] = Flip.NewT;
					Mesh.Triangles[Flip.U] = Flip.NewU;
					const int32 After = CrossingsOf(Flip.T, Flip.U, Flip.NewT) + CrossingsOf(Flip.U, Flip.T, Flip.NewU);
					Mesh.Triangles[Flip.T] = OldT;
					Mesh.Triangles[Flip.U] = OldU;
					if (Before - After > BestGain)
					{
						BestGain = Before - After;
						Best = Flip;
					}
				}
				if (BestGain <= 0)
				{
					return false;
				}
				Mesh.Triangles[Best.T] = Best.NewT;
				Mesh.Triangles[Best.U] = Best.NewU;
				Edges.Remove(EdgeKey(Best.A, Best.B));
				Edges.Remove(EdgeKey(Best.B, Best.A));
				Edges.Add(EdgeKey(Best.B, Best.C), Best.U);
				Edges.Add(EdgeKey(Best.A, Best.D), Best.T);
				Edges.Add(EdgeKey(Best.D, Best.C), Best.T);
				Edges.Add(EdgeKey(Best.C, Best.D), Best.U);
				// The new triangles lie in the old pair's boxes, so listing both in them keeps the grid complete.
				const FBox BoxT = BoxOf(Mesh, Best.NewT);
				const FBox BoxU = BoxOf(Mesh, Best.NewU);
				const FBox Both = {BoxT.Min.ComponentMin(BoxU.Min), BoxT.Max.ComponentMax(BoxU.Max)};
				Grid.Add(Best.T, Both);
				Grid.Add(Best.U, Both);
				return true;
			}

		private:
			FZMMeshData& Mesh;
			FTriangleGrid& Grid;
			TMap<uint64, int32>& Edges;
			const double Tolerance;
			TArray<int32> Scratch;
		};

		/**
		 * Calls Visit(I, J), I < J ascending, for every pair of triangles that are not neighbours and
		 * whose boxes meet, with the first box grown by its largest side when bNear: the engine tests a
		 * triangle against every triangle of a leaf whose box meets its own, not only those whose boxes do.
		 */
		template <typename FunctionType>
		void ForEachCandidatePair(const FZMMeshData& Solid, bool bNear, FunctionType&& Visit)
		{
			const double Tolerance = NeighbourTolerance(Solid);
			// Takes in boxes that meet only once the engine has normalised them.
			const double Slack = 1e-4 * Tolerance;
			FTriangleGrid Grid(Solid);
			TArray<int32> Candidates;
			for (int32 I = 0; I < Solid.Triangles.Num(); ++I)
			{
				const FIntVector& L = Solid.Triangles[I];
				FBox Box = BoxOf(Solid, L);
				const FVector Reach(bNear ? Slack + (Box.Max - Box.Min).GetMax() : Slack);
				Box = {Box.Min - Reach, Box.Max + Reach};
				Grid.Candidates(Box, Candidates);
				Candidates.Sort();
				for (const int32 J : Candidates)
				{
					const FIntVector& R = Solid.Triangles[J];
					if (J > I && BoxesMeet(Box, BoxOf(Solid, R)) && !AreNeighbours(Solid, L, R, Tolerance))
					{
						Visit(I, J);
					}
				}
			}
		}

		/** An end of one triangle's edge to move off the line it shares with the other's edge, and the move. */
		struct FCollinearEdges
		{
			int32 Vertex = INDEX_NONE;
			FVector Step = FVector::ZeroVector;
		};

		/**
		 * Edges of two triangles in one plane that lie on one line. Lengths are in the engine's frame, half
		 * the largest side being 1: the engine's test of such a pair in single precision decides on rounding
		 * noise, while a line offset of 2.5e-7 already makes its edge directions differ far beyond that noise.
		 */
		class FCollinearity
		{
		public:
			explicit FCollinearity(const FZMMeshData& InMesh) : Mesh(InMesh)
			{
				const FBox Bounds(Mesh.Vertices);
				const double Half = Bounds.IsValid ? 0.5 * (Bounds.Max - Bounds.Min).GetMax() : 0.0;
				LineTolerance = 2.5e-7 * Half;
				PlaneTolerance = 1e-5 * Half;
				Move = 1e-6 * Half;
				// Moves of Move leave every normal within the plane tolerance, so they are worked out once.
				Normals.Reserve(Mesh.Triangles.Num());
				for (const FIntVector& Tri : Mesh.Triangles)
				{
					Normals.Add(Unit(AreaVector(Mesh, Tri)));
				}
			}

			/** True when L and R lie in one plane and hold an edge each on one line; Out then moves the end of R's edge nearest L's edge, in R's plane, into R. */
			bool Find(int32 LI, int32 RI, FCollinearEdges& Out) const
			{
				const FIntVector& L = Mesh.Triangles[LI];
				const FIntVector& R = Mesh.Triangles[RI];
				if (!InPlaneOf(LI, R) || !InPlaneOf(RI, L))
				{
					return false;
				}
				for (int32 I = 0; I < 3; ++I)
				{
					const FVector& P = Mesh.Vertices[L[I]];
					const FVector& Q = Mesh.Vertices[L[(I + 1) % 3]];
					if (IsAlongAnAxis(Q - P))
					{
						continue;
					}
					for (int32 J = 0; J < 3; ++J)
					{
						const int32 S = R[J];
						const int32 T = R[(J + 1) % 3];
						if (DistanceToLine(Mesh.Vertices[S], P, Q) > LineTolerance || DistanceToLine(Mesh.Vertices[T], P, Q) > LineTolerance)
						{
							continue;
						}
						const FVector Mid = (P + Q) * 0.5;
						Out.Vertex = FVector::DistSquared(Mesh.Vertices[S], Mid) <= FVector::DistSquared(Mesh.Vertices[T], Mid) ? S : T;
						const FVector& Apex = Mesh.Vertices[R[(J + 2) % 3]];
						const FVector Along = Unit(Mesh.Vertices[T] - Mesh.Vertices[S]);
						const FVector Across = (Apex - Mesh.Vertices[S]) - Along * ((Apex - Mesh.Vertices[S]) | Along);
						Out.Step = Unit(Across) * Move;
						return !Out.Step.IsZero();
					}
				}
				return false;
			}

		private:
			// Ends on one grid line share two coordinates exactly, so the engine's cross products of such edges are exact.
			static bool IsAlongAnAxis(const FVector& Direction)
			{
				return (Direction.X == 0.0 ? 1 : 0) + (Direction.Y == 0.0 ? 1 : 0) + (Direction.Z == 0.0 ? 1 : 0) >= 2;
			}

			static double DistanceToLine(const FVector& X, const FVector& P, const FVector& Q)
			{
				const double Length = (Q - P).Size();
				return Length > 0.0 ? ((X - P) ^ (Q - P)).Size() / Length : (X - P).Size();
			}

			// Every corner of R within the plane tolerance of triangle LI's plane.
			bool InPlaneOf(int32 LI, const FIntVector& R) const
			{
				const FVector& Normal = Normals[LI];
				const FVector& Base = Mesh.Vertices[Mesh.Triangles[LI].X];
				if (Normal.IsZero())
				{
					return false;
				}
				for (int32 K = 0; K < 3; ++K)
				{
					if (FMath::Abs((Mesh.Vertices[R[K]] - Base) | Normal) > PlaneTolerance)
					{
						return false;
					}
				}
				return true;
			}

			const FZMMeshData& Mesh;
			TArray<FVector> Normals;
			double LineTolerance = 0.0;
			double PlaneTolerance = 0.0;
			double Move = 0.0;
		};
	}

	bool TrianglesCross(const FVector (&L)[3], const FVector (&R)[3], bool bClearOnly)
	{
		// Most candidates from a grid cell lie apart.
		const FBox LeftBox(L[0].ComponentMin(L[1]).ComponentMin(L[2]), L[0].ComponentMax(L[1]).ComponentMax(L[2]));
		const FBox RightBox(R[0].ComponentMin(R[1]).ComponentMin(R[2]), R[0].ComponentMax(R[1]).ComponentMax(R[2]));
		if (!BoxesMeet(LeftBox, RightBox))
		{
			return false;
		}
		// Two triangles without a shared corner cross when an edge of one meets the other.
		for (int32 Pass = 0; Pass < 2; ++Pass)
		{
			const FVector(&E)[3] = Pass == 0 ? L : R;
			const FVector(&F)[3] = Pass == 0 ? R : L;
			for (int32 I = 0; I < 3; ++I)
			{
				if (SegmentMeetsTriangle(E[I], E[(I + 1) % 3], F[0], F[1], F[2], bClearOnly))
				{
					return true;
				}
			}
		}
		return false;
	}

	TArray<FIntPoint> FindCrossingPairs(const FZMMeshData& Solid)
	{
		TArray<FIntPoint> Pairs;
		ForEachCandidatePair(Solid, false,
			[&Solid, &Pairs](int32 I, int32 J)
			{
				if (TrianglesCross(Solid, Solid.Triangles[I], Solid.Triangles[J]))
				{
					Pairs.Add(FIntPoint(I, J));
				}
			});
		return Pairs;
	}

	TArray<FIntPoint> FindCollinearEdgePairs(const FZMMeshData& Solid)
	{
		TArray<FIntPoint> Pairs;
		const FCollinearity Collinearity(Solid);
		ForEachCandidatePair(Solid, true,
			[&Pairs, &Collinearity](int32 I, int32 J)
			{
				FCollinearEdges Edges;
				if (Collinearity.Find(I, J, Edges))
				{
					Pairs.Add(FIntPoint(I, J));
				}
			});
		return Pairs;
	}

	int32 SeparateCollinearEdges(FZMMeshData& Solid, int32 MaxRounds)
	{
		TArray<FIntPoint> Pairs = FindCollinearEdgePairs(Solid);
		const FCollinearity Collinearity(Solid);
		TSet<int32> Moved;
		for (int32 Round = 0; Round < MaxRounds && !Pairs.IsEmpty(); ++Round)
		{
			Moved.Reset();
			for (const FIntPoint& Pair : Pairs)
			{
				FCollinearEdges Edges;
				if (Collinearity.Find(Pair.X, Pair.Y, Edges) && !Moved.Contains(Edges.Vertex))
				{
					Solid.Vertices[Edges.Vertex] += Edges.Step;
					Moved.Add(Edges.Vertex);
				}
			}
			Pairs = FindCollinearEdgePairs(Solid);
		}
		return Pairs.Num();
	}

	int32 RepairCrossings(FZMMeshData& Solid, int32 MaxRounds)
	{
		TArray<FIntPoint> Pairs = FindCrossingPairs(Solid);
		TMap<uint64, int32> Edges;
		Edges.Reserve(3 * Solid.Triangles.Num());
		for (int32 T = 0; T < Solid.Triangles.Num() && !Pairs.IsEmpty(); ++T)
		{
			const FIntVector& Tri = Solid.Triangles[T];
			for (int32 K = 0; K < 3; ++K)
			{
				const uint64 Key = EdgeKey(Tri[K], Tri[(K + 1) % 3]);
				if (Edges.Contains(Key))
				{
					return Pairs.Num();
				}
				Edges.Add(Key, T);
			}
		}
		for (const TPair<uint64, int32>& Edge : Edges)
		{
			if (!Edges.Contains((Edge.Key << 32) | (Edge.Key >> 32)))
			{
				return Pairs.Num();
			}
		}

		FTriangleGrid Grid(Solid);
		FRepair Repair(Solid, Grid, Edges);
		for (int32 Round = 0; Round < MaxRounds && !Pairs.IsEmpty(); ++Round)
		{
			bool bFlipped = false;
			for (const FIntPoint& Pair : Pairs)
			{
				bFlipped |= Repair.FlipBest(Pair.X) || Repair.FlipBest(Pair.Y);
			}
			if (!bFlipped)
			{
				break;
			}
			Pairs = FindCrossingPairs(Solid);
		}
		return Pairs.Num();
	}
}
