// The weld stage of the mesh clean-up: vertices joined within the tolerance, then the collapsed,
// too small and repeated triangles dropped.

#include "Geometry/ZMMeshPreprocessorInternal.h"

#include "Geometry/ZMUnionFind.h"

#include <algorithm>

namespace
{
	using ZMMeshPreprocessorDetail::ResizeFor;
	using ZMMeshPreprocessorDetail::ResizeZeroed;

	// Integer cell of a point in the weld grid.
	struct FCell
	{
		int64 X = 0;
		int64 Y = 0;
		int64 Z = 0;

		bool operator==(const FCell& Other) const { return X == Other.X && Y == Other.Y && Z == Other.Z; }
		bool operator<(const FCell& Other) const
		{
			return X != Other.X ? X < Other.X : (Y != Other.Y ? Y < Other.Y : Z < Other.Z);
		}
	};

	bool IsFiniteVector(const FVector& V)
	{
		return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
	}

	// Sorts the indices 0 .. Count - 1 by KeyOf, a key of KeyBits bits, into Order (equal keys keep
	// ascending index), with the sorted keys in Keys. One pass deals the indices into buckets by the
	// top bits of their keys; each bucket, small enough to stay in cache, is then sorted on the
	// remaining bits by a least-significant-digit radix sort that skips digits its keys share.
	template <typename KeyFn>
	void SortIndicesByKey(int32 Count, int32 KeyBits, KeyFn&& KeyOf, TArray<uint64>& Keys, TArray<int32>& Order)
	{
		ResizeFor(Keys, Count);
		ResizeFor(Order, Count);
		const int32 TopBits = FMath::Min(KeyBits, 12);
		const int32 LowBits = KeyBits - TopBits;
		const int32 Buckets = 1 << TopBits;
		TArray<int32> BucketStart;
		ResizeZeroed(BucketStart, Buckets + 1);
		int32* Bucket = BucketStart.GetData();
		for (int32 I = 0; I < Count; ++I)
		{
			++Bucket[int32(KeyOf(I) >> LowBits) + 1];
		}
		int32 Largest = 0;
		for (int32 B = 0; B < Buckets; ++B)
		{
			Largest = FMath::Max(Largest, Bucket[B + 1]);
			Bucket[B + 1] += Bucket[B];
		}
		{
			TArray<int32> Cursor;
			ResizeFor(Cursor, Buckets);
			std::memcpy(Cursor.GetData(), Bucket, sizeof(int32) * size_t(Buckets));
			int32* Next = Cursor.GetData();
			uint64* KeyData = Keys.GetData();
			int32* OrderData = Order.GetData();
			for (int32 I = 0; I < Count; ++I)
			{
				const uint64 Key = KeyOf(I);
				const int32 Place = Next[int32(Key >> LowBits)]++;
				KeyData[Place] = Key;
				OrderData[Place] = I;
			}
		}
		if (LowBits == 0)
		{
			return;
		}

		constexpr int32 DigitBits = 8;
		constexpr int32 Digits = 1 << DigitBits;
		const int32 Passes = (LowBits + DigitBits - 1) / DigitBits;
		TArray<uint64> KeyScratch;
		TArray<int32> OrderScratch;
		ResizeFor(KeyScratch, Largest);
		ResizeFor(OrderScratch, Largest);
		TArray<int32> Histograms;
		ResizeFor(Histograms, Passes * Digits);
		int32* Hist = Histograms.GetData();
		for (int32 B = 0; B < Buckets; ++B)
		{
			const int32 First = Bucket[B];
			const int32 Size = Bucket[B + 1] - First;
			uint64* K = Keys.GetData() + First;
			int32* O = Order.GetData() + First;
			if (Size < 2)
			{
				continue;
			}
			if (Size <= 32)
			{
				for (int32 I = 1; I < Size; ++I)
				{
					const uint64 Key = K[I];
					const int32 Index = O[I];
					int32 J = I;
					for (; J > 0 && K[J - 1] > Key; --J)
					{
						K[J] = K[J - 1];
						O[J] = O[J - 1];
					}
					K[J] = Key;
					O[J] = Index;
				}
				continue;
			}
			std::memset(Hist, 0, sizeof(int32) * size_t(Passes * Digits));
			for (int32 I = 0; I < Size; ++I)
			{
				for (int32 P = 0; P < Passes; ++P)
				{
					++Hist[P * Digits + int32((K[I] >> (P * DigitBits)) & (Digits - 1))];
				}
			}
			uint64* SrcKey = K;
			int32* SrcOrder = O;
			uint64* DstKey = KeyScratch.GetData();
			int32* DstOrder = OrderScratch.GetData();
			for (int32 P = 0; P < Passes; ++P)
			{
				int32* Offset = Hist + P * Digits;
				const int32 Shift = P * DigitBits;
				if (Offset[int32((SrcKey[0] >> Shift) & (Digits - 1))] == Size)
				{
					continue;
				}
				int32 Sum = 0;
				for (int32 D = 0; D < Digits; ++D)
				{
					const int32 Here = Offset[D];
					Offset[D] = Sum;
					Sum += Here;
				}
				for (int32 I = 0; I < Size; ++I)
				{
					const int32 Place = Offset[int32((SrcKey[I] >> Shift) & (Digits - 1))]++;
					DstKey[Place] = SrcKey[I];
					DstOrder[Place] = SrcOrder[I];
				}
				Swap(SrcKey, DstKey);
				Swap(SrcOrder, DstOrder);
			}
			if (SrcKey != K)
			{
				std::memcpy(K, SrcKey, sizeof(uint64) * size_t(Size));
				std::memcpy(O, SrcOrder, sizeof(int32) * size_t(Size));
			}
		}
	}

	// Floor of a value of magnitude at most 9e18 as an integer, without a library call: truncation
	// is exact there, and a double of magnitude 2^52 or more is already an integer.
	int64 FloorToInt64(double Value)
	{
		const int64 Truncated = int64(Value);
		return double(Truncated) > Value ? Truncated - 1 : Truncated;
	}

	int32 BitsFor(uint64 Value)
	{
		int32 Bits = 0;
		while (Bits < 64 && (Value >> Bits) != 0)
		{
			++Bits;
		}
		return Bits;
	}

	// The steps of one weld (see WeldVertices) and the state each hands to the next: the cells of
	// the vertices in range, the vertices sorted by cell, the occupied neighbours of each cell, the
	// vertex each one joins, and last the output numbering.
	class FWeldRun
	{
	public:
		FWeldRun(const FZMMeshData& Source, double Tolerance)
			: InMesh(Source), InVertexCount(Source.Vertices.Num()), In(Source.Vertices.GetData()), Origin(In[0]), InvCellSize(1.0 / FMath::Max(Tolerance, 1e-12)), ToleranceSquared(Tolerance * Tolerance)
		{
		}

		bool Weld(FZMMeshData& Work, TArray<int32>& Remap, int32& OutWelded)
		{
			MeasureCells();
			SortIntoCells();
			ListNeighbours();
			SettleCells(Remap);
			OutWelded = NumberOutput(Work);
			return Count == InVertexCount;
		}

	private:
		const FZMMeshData& InMesh;
		const int32 InVertexCount;
		const FVector* const In;
		const FVector Origin;
		const double InvCellSize;
		const double ToleranceSquared;

		// The vertices before the first one out of range, and the box of their cells.
		int32 Count = 0;
		FCell Min{0, 0, 0};
		FCell Max{0, 0, 0};

		// Input vertices sorted by cell (X, then Y, then Z), ascending index within a cell, and the
		// occupied cells in that order with the first sorted place of each.
		TArray<int32> Order;
		TArray<FCell> CellCoords;
		TArray<int32> CellStart;
		// Packed cell keys, when the three fields leave two bits spare: then the occupied cells are
		// kept as their keys (in the first places of Keys) instead of as coordinates.
		TArray<uint64> Keys;
		bool bPackedCells = false;
		int32 PackBitsY = 0;
		int32 PackBitsZ = 0;
		uint64 PackMaxX = 0;
		int32 CellCount = 0;

		// Occupied cells among the 27 around each occupied cell, itself included.
		TArray<int32> NeighbourStart;
		TArray<int32> Neighbours;

		// Remap's data while the groups are settled: the input index of the vertex that a vertex
		// joins, or INDEX_NONE for a vertex that creates an output vertex.
		int32* Joined = nullptr;
		// The creating vertices of each cell in ascending index, in the cell's own stretch of Creators.
		TArray<int32> Creators;
		TArray<int32> CreatorCount;
		int32* Made = nullptr;
		int32* MadeCount = nullptr;
		const int32* Sorted = nullptr;
		const int32* Start = nullptr;
		const int32* NbrStart = nullptr;
		const int32* Nbr = nullptr;

		bool CellOf(const FVector& P, FCell& OutCell) const
		{
			if (!IsFiniteVector(P))
			{
				return false;
			}
			const FVector Q = (P - Origin) * InvCellSize;
			if (!IsFiniteVector(Q) || FMath::Max3(FMath::Abs(Q.X), FMath::Abs(Q.Y), FMath::Abs(Q.Z)) > 9e18)
			{
				return false;
			}
			OutCell = FCell{FloorToInt64(Q.X), FloorToInt64(Q.Y), FloorToInt64(Q.Z)};
			return true;
		}

		// Vertices before the first one out of range are welded; the weld of a vertex depends only on
		// earlier vertices, so the count up to the failure is the same as in a vertex-by-vertex pass.
		void MeasureCells()
		{
			Count = InVertexCount;
			for (int32 I = 0; I < InVertexCount; ++I)
			{
				FCell Cell;
				if (!CellOf(In[I], Cell))
				{
					Count = I;
					break;
				}
				Min = FCell{FMath::Min(Min.X, Cell.X), FMath::Min(Min.Y, Cell.Y), FMath::Min(Min.Z, Cell.Z)};
				Max = FCell{FMath::Max(Max.X, Cell.X), FMath::Max(Max.Y, Cell.Y), FMath::Max(Max.Z, Cell.Z)};
			}
		}

		void SortIntoCells()
		{
			const int32 BitsX = BitsFor(uint64(Max.X) - uint64(Min.X));
			const int32 BitsY = BitsFor(uint64(Max.Y) - uint64(Min.Y));
			const int32 BitsZ = BitsFor(uint64(Max.Z) - uint64(Min.Z));
			if (BitsX + BitsY + BitsZ <= 64)
			{
				// The cell as one key whose order is that of (X, Y, Z).
				auto KeyOf = [&](int32 I)
				{
					FCell Cell;
					CellOf(In[I], Cell);
					const uint64 Z = uint64(Cell.Z) - uint64(Min.Z);
					const uint64 Y = BitsZ >= 64 ? 0 : (uint64(Cell.Y) - uint64(Min.Y)) << BitsZ;
					const uint64 X = BitsY + BitsZ >= 64 ? 0 : (uint64(Cell.X) - uint64(Min.X)) << (BitsY + BitsZ);
					return X | Y | Z;
				};
				SortIndicesByKey(Count, BitsX + BitsY + BitsZ, KeyOf, Keys, Order);
				uint64* KeyData = Keys.GetData();
				if (BitsX + BitsY + BitsZ <= 62)
				{
					bPackedCells = true;
					PackBitsY = BitsY;
					PackBitsZ = BitsZ;
					PackMaxX = uint64(Max.X) - uint64(Min.X);
					int32 Unique = 0;
					CellStart.Reserve(Count / 4 + 1);
					for (int32 N = 0; N < Count; ++N)
					{
						if (N == 0 || KeyData[N] != KeyData[Unique - 1])
						{
							KeyData[Unique++] = KeyData[N];
							CellStart.Add(N);
						}
					}
				}
				else
				{
					int32 Unique = 0;
					for (int32 N = 0; N < Count; ++N)
					{
						Unique += (N == 0 || KeyData[N] != KeyData[N - 1]) ? 1 : 0;
					}
					CellCoords.Reserve(Unique);
					CellStart.Reserve(Unique + 1);
					for (int32 N = 0; N < Count; ++N)
					{
						if (N == 0 || KeyData[N] != KeyData[N - 1])
						{
							const uint64 Key = KeyData[N];
							const uint64 X = BitsY + BitsZ >= 64 ? 0 : Key >> (BitsY + BitsZ);
							const uint64 Y = BitsZ >= 64 ? 0 : (Key >> BitsZ) & ((uint64(1) << BitsY) - 1);
							const uint64 Z = BitsZ >= 64 ? Key : Key & ((uint64(1) << BitsZ) - 1);
							CellCoords.Add(FCell{int64(uint64(Min.X) + X), int64(uint64(Min.Y) + Y), int64(uint64(Min.Z) + Z)});
							CellStart.Add(N);
						}
					}
				}
			}
			else
			{
				// Cells too far apart to pack into one key: compare them whole.
				TArray<FCell> Cells;
				ResizeFor(Cells, Count);
				ResizeFor(Order, Count);
				for (int32 I = 0; I < Count; ++I)
				{
					CellOf(In[I], Cells[I]);
					Order[I] = I;
				}
				std::sort(Order.GetData(), Order.GetData() + Count, [&Cells](int32 A, int32 B)
					{ return Cells[A] == Cells[B] ? A < B : Cells[A] < Cells[B]; });
				for (int32 N = 0; N < Count; ++N)
				{
					if (N == 0 || !(Cells[Order[N]] == Cells[Order[N - 1]]))
					{
						CellCoords.Add(Cells[Order[N]]);
						CellStart.Add(N);
					}
				}
			}
			CellStart.Add(Count);
			CellCount = CellStart.Num() - 1;
		}

		// Translating all cells by the same offset keeps their order, so one cursor per (dX, dY)
		// walks the sorted cells once.
		void ListNeighbours()
		{
			const FCell* Coords = CellCoords.GetData();
			ResizeFor(NeighbourStart, CellCount + 1);
			Neighbours.Reserve(CellCount + CellCount / 2);
			if (bPackedCells)
			{
				// The same walk on the keys: the fields of a key compare as the cell does.
				const uint64* CellKeys = Keys.GetData();
				const uint64 MaskY = (uint64(1) << PackBitsY) - 1;
				const uint64 MaskZ = (uint64(1) << PackBitsZ) - 1;
				const int32 ShiftX = PackBitsY + PackBitsZ;
				int32 Cursor[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
				for (int32 C = 0; C < CellCount; ++C)
				{
					NeighbourStart[C] = Neighbours.Num();
					const uint64 Key = CellKeys[C];
					const uint64 X = Key >> ShiftX;
					const uint64 Y = (Key >> PackBitsZ) & MaskY;
					const uint64 Z = Key & MaskZ;
					const uint64 ZLow = Z == 0 ? 0 : Z - 1;
					const uint64 ZHigh = Z == MaskZ ? Z : Z + 1;
					for (int32 D = 0; D < 9; ++D)
					{
						// Offsets below zero wrap to huge values and fall out of range with the others.
						const uint64 NX = X + uint64(int64(D / 3 - 1));
						const uint64 NY = Y + uint64(int64(D % 3 - 1));
						if (NX > PackMaxX || NY > MaskY)
						{
							continue;
						}
						const uint64 Base = (NX << ShiftX) | (NY << PackBitsZ);
						const uint64 Low = Base | ZLow;
						const uint64 High = Base | ZHigh;
						int32& P = Cursor[D];
						while (P < CellCount && CellKeys[P] < Low)
						{
							++P;
						}
						for (int32 Q = P; Q < CellCount && CellKeys[Q] <= High; ++Q)
						{
							Neighbours.Add(Q);
						}
					}
				}
				NeighbourStart[CellCount] = Neighbours.Num();
			}
			else
			{
				int32 Cursor[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
				for (int32 C = 0; C < CellCount; ++C)
				{
					NeighbourStart[C] = Neighbours.Num();
					const FCell& Cell = Coords[C];
					for (int32 D = 0; D < 9; ++D)
					{
						const FCell Low{Cell.X + (D / 3 - 1), Cell.Y + (D % 3 - 1), Cell.Z - 1};
						int32& P = Cursor[D];
						while (P < CellCount && Coords[P] < Low)
						{
							++P;
						}
						for (int32 Q = P; Q < CellCount && Coords[Q].X == Low.X && Coords[Q].Y == Low.Y && Coords[Q].Z <= Cell.Z + 1; ++Q)
						{
							Neighbours.Add(Q);
						}
					}
				}
				NeighbourStart[CellCount] = Neighbours.Num();
			}
		}

		void SettleVertex(int32 I, int32 C)
		{
			const FVector P = In[I];
			int32 Winner = MAX_int32;
			for (int32 N = NbrStart[C]; N < NbrStart[C + 1]; ++N)
			{
				const int32 D = Nbr[N];
				const int32* List = Made + Start[D];
				const int32 ListNum = MadeCount[D];
				for (int32 K = 0; K < ListNum && List[K] < Winner; ++K)
				{
					if (FVector::DistSquared(In[List[K]], P) <= ToleranceSquared)
					{
						Winner = List[K];
						break;
					}
				}
			}
			if (Winner != MAX_int32)
			{
				Joined[I] = Winner;
				return;
			}
			Joined[I] = INDEX_NONE;
			Made[Start[C] + MadeCount[C]++] = I;
		}

		// A cell with no occupied neighbour is a group of its own, already in index order.
		void SettleCells(TArray<int32>& Remap)
		{
			ResizeFor(Remap, InVertexCount);
			Joined = Remap.GetData();
			ResizeFor(Creators, Count);
			ResizeZeroed(CreatorCount, CellCount);
			Made = Creators.GetData();
			MadeCount = CreatorCount.GetData();
			Sorted = Order.GetData();
			Start = CellStart.GetData();
			NbrStart = NeighbourStart.GetData();
			Nbr = Neighbours.GetData();

			bool bAnyGroup = false;
			for (int32 C = 0; C < CellCount; ++C)
			{
				if (NbrStart[C + 1] - NbrStart[C] > 1)
				{
					bAnyGroup = true;
					continue;
				}
				for (int32 N = Start[C]; N < Start[C + 1]; ++N)
				{
					SettleVertex(Sorted[N], C);
				}
			}
			if (bAnyGroup)
			{
				SettleGroups();
			}
		}

		// The groups of touching cells, each settled in vertex order.
		void SettleGroups()
		{
			TArray<int32> Parent;
			ResizeFor(Parent, CellCount);
			int32* Up = Parent.GetData();
			for (int32 C = 0; C < CellCount; ++C)
			{
				Up[C] = C;
			}
			auto Find = [Up](int32 C)
			{ return ZMUnionFind::FindRoot(Up, C); };
			for (int32 C = 0; C < CellCount; ++C)
			{
				for (int32 N = NbrStart[C]; N < NbrStart[C + 1]; ++N)
				{
					ZMUnionFind::Unite(Up, C, Nbr[N]);
				}
			}
			// Cells of each group chained from its root.
			TArray<int32> NextCell;
			TArray<int32> LastCell;
			ResizeFor(NextCell, CellCount);
			ResizeFor(LastCell, CellCount);
			for (int32 C = 0; C < CellCount; ++C)
			{
				NextCell[C] = INDEX_NONE;
				if (NbrStart[C + 1] - NbrStart[C] <= 1)
				{
					continue;
				}
				const int32 Root = Find(C);
				if (Root == C)
				{
					LastCell[C] = C;
				}
				else
				{
					NextCell[LastCell[Root]] = C;
					LastCell[Root] = C;
				}
			}
			TArray<FIntPoint> Members;
			for (int32 Root = 0; Root < CellCount; ++Root)
			{
				if (NbrStart[Root + 1] - NbrStart[Root] <= 1 || Up[Root] != Root)
				{
					continue;
				}
				Members.Reset();
				for (int32 C = Root; C != INDEX_NONE; C = NextCell[C])
				{
					for (int32 N = Start[C]; N < Start[C + 1]; ++N)
					{
						Members.Add(FIntPoint(Sorted[N], C));
					}
				}
				std::sort(Members.GetData(), Members.GetData() + Members.Num(), [](const FIntPoint& A, const FIntPoint& B)
					{ return A.X < B.X; });
				for (const FIntPoint& Member : Members)
				{
					SettleVertex(Member.X, Member.Y);
				}
			}
		}

		// Output vertices in order of their creating input vertex, as a vertex-by-vertex pass makes
		// them; returns the count of vertices welded to an earlier one.
		int32 NumberOutput(FZMMeshData& Work)
		{
			const bool bHasSourceVertexIds = InMesh.SourceVertexIds.Num() > 0;
			const int32* SourceIds = InMesh.SourceVertexIds.GetData();
			int32 Created = 0;
			for (int32 I = 0; I < Count; ++I)
			{
				Created += Joined[I] == INDEX_NONE ? 1 : 0;
			}
			Work.Vertices.Reserve(Created);
			Work.SourceVertexIds.Reserve(Created);
			int32 Welded = 0;
			for (int32 I = 0; I < Count; ++I)
			{
				if (Joined[I] == INDEX_NONE)
				{
					Joined[I] = Work.Vertices.Add(In[I]);
					Work.SourceVertexIds.Add(bHasSourceVertexIds ? SourceIds[I] : I);
				}
				else
				{
					Joined[I] = Joined[Joined[I]];
					++Welded;
				}
			}
			return Welded;
		}
	};

	// Per kept candidate triangle: its sorted corners other than the smallest, and its index.
	struct FTripleRest
	{
		int32 S1;
		int32 S2;
		int32 T;
	};
}

namespace ZMMeshPreprocessorDetail
{
	bool WeldVertices(const FZMMeshData& InMesh, double Tolerance, FZMMeshData& Work, TArray<int32>& Remap, int32& OutWelded)
	{
		FWeldRun Run(InMesh, Tolerance);
		return Run.Weld(Work, Remap, OutWelded);
	}

	bool FilterTriangles(const FZMMeshData& InMesh, const TArray<int32>& Remap, double MinTriangleArea, FZMMeshData& Work, int32& OutRemoved)
	{
		const int32 InVertexCount = InMesh.Vertices.Num();
		const int32 InTriangleCount = InMesh.Triangles.Num();
		const FIntVector* Source = InMesh.Triangles.GetData();
		int32 Count = InTriangleCount;
		for (int32 T = 0; T < InTriangleCount; ++T)
		{
			const FIntVector& Tri = Source[T];
			if (Tri.X < 0 || Tri.X >= InVertexCount || Tri.Y < 0 || Tri.Y >= InVertexCount || Tri.Z < 0 || Tri.Z >= InVertexCount)
			{
				Count = T;
				break;
			}
		}

		const int32 OutVertexCount = Work.Vertices.Num();
		const int32* Map = Remap.GetData();
		const FVector* Positions = Work.Vertices.GetData();
		// 1 for a triangle that is kept, 0 for one that is dropped.
		TArray<uint8> Keep;
		ResizeFor(Keep, Count);
		uint8* KeepData = Keep.GetData();
		TArray<FIntVector> Triples;
		ResizeFor(Triples, Count);
		FIntVector* TripleData = Triples.GetData();
		TArray<int32> GroupStart;
		ResizeZeroed(GroupStart, OutVertexCount + 1);
		int32* Group = GroupStart.GetData();
		int32 Removed = 0;
		int32 Candidates = 0;
		for (int32 T = 0; T < Count; ++T)
		{
			const int32 A = Map[Source[T].X];
			const int32 B = Map[Source[T].Y];
			const int32 C = Map[Source[T].Z];
			const int32 S0 = FMath::Min3(A, B, C);
			const int32 S2 = FMath::Max3(A, B, C);
			const int32 S1 = A + B + C - S0 - S2;
			KeepData[T] = 0;
			if (S0 == S1 || S1 == S2)
			{
				++Removed;
				continue;
			}
			const FVector& PA = Positions[A];
			const double Area = 0.5 * ((Positions[B] - PA) ^ (Positions[C] - PA)).Size();
			if (Area <= MinTriangleArea)
			{
				++Removed;
				continue;
			}
			KeepData[T] = 1;
			TripleData[T] = FIntVector(S0, S1, S2);
			++Group[S0 + 1];
			++Candidates;
		}
		for (int32 V = 0; V < OutVertexCount; ++V)
		{
			Group[V + 1] += Group[V];
		}
		{
			TArray<int32> Cursor;
			ResizeFor(Cursor, OutVertexCount);
			std::memcpy(Cursor.GetData(), Group, sizeof(int32) * size_t(OutVertexCount));
			int32* Next = Cursor.GetData();
			TArray<FTripleRest> Rest;
			ResizeFor(Rest, Candidates);
			FTripleRest* RestData = Rest.GetData();
			for (int32 T = 0; T < Count; ++T)
			{
				if (KeepData[T])
				{
					const FIntVector& Triple = TripleData[T];
					RestData[Next[Triple.X]++] = FTripleRest{Triple.Y, Triple.Z, T};
				}
			}
			// Each group is in ascending triangle order.
			TArray<FTripleRest> Large;
			for (int32 V = 0; V < OutVertexCount; ++V)
			{
				const int32 First = Group[V];
				const int32 Size = Group[V + 1] - First;
				if (Size < 2)
				{
					continue;
				}
				const FTripleRest* Entries = RestData + First;
				if (Size <= 16)
				{
					for (int32 J = 1; J < Size; ++J)
					{
						for (int32 K = 0; K < J; ++K)
						{
							if (Entries[K].S1 == Entries[J].S1 && Entries[K].S2 == Entries[J].S2)
							{
								KeepData[Entries[J].T] = 0;
								++Removed;
								break;
							}
						}
					}
					continue;
				}
				Large.Reset();
				Large.Append(Entries, Size);
				std::sort(Large.GetData(), Large.GetData() + Size, [](const FTripleRest& A, const FTripleRest& B)
					{ return A.S1 != B.S1 ? A.S1 < B.S1 : (A.S2 != B.S2 ? A.S2 < B.S2 : A.T < B.T); });
				for (int32 J = 1; J < Size; ++J)
				{
					if (Large[J].S1 == Large[J - 1].S1 && Large[J].S2 == Large[J - 1].S2)
					{
						KeepData[Large[J].T] = 0;
						++Removed;
					}
				}
			}
		}
		OutRemoved = Removed;
		if (Count < InTriangleCount)
		{
			return false;
		}

		const int32 Kept = Count - Removed;
		const bool bHasSourceTriangleIds = InMesh.SourceTriangleIds.Num() > 0;
		const bool bHasMaterialIds = InMesh.MaterialIds.Num() > 0;
		const bool bHasGroupIds = InMesh.GroupIds.Num() > 0;
		const bool bHasUVIslandIds = InMesh.UVIslandIds.Num() > 0;
		ResizeFor(Work.Triangles, Kept);
		ResizeFor(Work.SourceTriangleIds, Kept);
		ResizeFor(Work.MaterialIds, Kept);
		ResizeFor(Work.GroupIds, Kept);
		ResizeFor(Work.UVIslandIds, Kept);
		int32 Out = 0;
		for (int32 T = 0; T < Count; ++T)
		{
			if (!KeepData[T])
			{
				continue;
			}
			Work.Triangles.GetData()[Out] = FIntVector(Map[Source[T].X], Map[Source[T].Y], Map[Source[T].Z]);
			Work.SourceTriangleIds.GetData()[Out] = bHasSourceTriangleIds ? InMesh.SourceTriangleIds.GetData()[T] : T;
			Work.MaterialIds.GetData()[Out] = bHasMaterialIds ? InMesh.MaterialIds.GetData()[T] : 0;
			Work.GroupIds.GetData()[Out] = bHasGroupIds ? InMesh.GroupIds.GetData()[T] : -1;
			Work.UVIslandIds.GetData()[Out] = bHasUVIslandIds ? InMesh.UVIslandIds.GetData()[T] : -1;
			++Out;
		}
		return true;
	}
}
