#include "Geometry/ZMMeshPreprocessor.h"

#include "Geometry/ZMUnionFind.h"

#include <algorithm>
#include <cstring>

namespace
{
	const TCHAR* const GeometryError = TEXT("Mesh cleanup requires geometry and valid tolerances.");
	const TCHAR* const LengthError = TEXT("Mesh source-map or attribute length mismatch.");
	const TCHAR* const RangeError = TEXT("Mesh coordinate range is invalid for the requested weld tolerance.");
	const TCHAR* const IndexError = TEXT("Triangle has an invalid vertex index.");
	const TCHAR* const EmptyError = TEXT("Mesh cleanup removed every triangle.");
	const TCHAR* const BranchError = TEXT("Boundary branches at a non-manifold vertex.");
	const TCHAR* const LoopError = TEXT("Boundary is not a simple loop within the configured edge limit.");
	const TCHAR* const CapError = TEXT("Only simple planar boundary loops can be capped automatically.");
	const TCHAR* const EdgeError = TEXT("Mesh has a non-manifold edge or inconsistent triangle winding.");
	const TCHAR* const FanError = TEXT("Mesh has disconnected triangle fans at a non-manifold vertex.");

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

	uint64 Mix64(uint64 H)
	{
		H ^= H >> 31;
		H *= 0xBF58476D1CE4E5B9ull;
		H ^= H >> 29;
		H *= 0x94D049BB133111EBull;
		H ^= H >> 32;
		return H;
	}

	bool IsFiniteVector(const FVector& V)
	{
		return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
	}

	// Sizes an array without keeping its old content, reusing its allocation when it is big enough.
	template <typename T>
	void ResizeFor(TArray<T>& Array, int32 Num)
	{
		Array.Reset(Num);
		Array.SetNumUninitialized(Num);
	}

	template <typename T>
	void ResizeZeroed(TArray<T>& Array, int32 Num)
	{
		ResizeFor(Array, Num);
		if (Num > 0)
		{
			std::memset(Array.GetData(), 0, sizeof(T) * size_t(Num));
		}
	}

	// Triangles around each vertex, ascending, in one flat array: Offsets[v] .. Offsets[v + 1].
	// Kept between passes of one clean-up so that its buffers are allocated once.
	struct FIncidence
	{
		TArray<int32> Offsets;
		TArray<int32> Triangles;
		TArray<int32> Fill;

		void Build(const FZMMeshData& Mesh, int32 VertexCount)
		{
			const int32 TriangleCount = Mesh.Triangles.Num();
			const FIntVector* Tris = Mesh.Triangles.GetData();
			ResizeZeroed(Offsets, VertexCount + 1);
			int32* Off = Offsets.GetData();
			for (int32 T = 0; T < TriangleCount; ++T)
			{
				++Off[Tris[T].X + 1];
				++Off[Tris[T].Y + 1];
				++Off[Tris[T].Z + 1];
			}
			for (int32 V = 0; V < VertexCount; ++V)
			{
				Off[V + 1] += Off[V];
			}
			ResizeFor(Fill, VertexCount);
			std::memcpy(Fill.GetData(), Off, sizeof(int32) * size_t(VertexCount));
			ResizeFor(Triangles, Off[VertexCount]);
			int32* Cursor = Fill.GetData();
			int32* Out = Triangles.GetData();
			for (int32 T = 0; T < TriangleCount; ++T)
			{
				Out[Cursor[Tris[T].X]++] = T;
				Out[Cursor[Tris[T].Y]++] = T;
				Out[Cursor[Tris[T].Z]++] = T;
			}
		}

		int32 Num(int32 V) const { return Offsets.GetData()[V + 1] - Offsets.GetData()[V]; }
		const int32* Begin(int32 V) const { return Triangles.GetData() + Offsets.GetData()[V]; }
	};

	bool ShareCornerOtherThan(const FIntVector& A, const FIntVector& B, int32 V)
	{
		for (int32 I = 0; I < 3; ++I)
		{
			if (A[I] == V)
			{
				continue;
			}
			if (A[I] == B.X || A[I] == B.Y || A[I] == B.Z)
			{
				return true;
			}
		}
		return false;
	}

	double Cross2(const FVector2D& U, const FVector2D& V)
	{
		return U.X * V.Y - U.Y * V.X;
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

	// The weld. Every input vertex joins the output vertex of smallest index, among those listed in
	// the 27 cells around its own cell, whose first position lies within the tolerance, or creates a
	// new one. A vertex can only be joined to vertices of cells next to its own, so the occupied
	// cells fall into groups of touching cells that never influence each other; each group is
	// settled on its own in vertex order, with all its data close together in memory, and the
	// output is numbered in input order afterwards. Fills Work's vertices and source vertex ids and
	// Remap; returns false (with the weld count up to the failing vertex) on a coordinate out of range.
	bool WeldVertices(const FZMMeshData& InMesh, double Tolerance, FZMMeshData& Work, TArray<int32>& Remap, int32& OutWelded)
	{
		const int32 InVertexCount = InMesh.Vertices.Num();
		const FVector* In = InMesh.Vertices.GetData();
		const FVector Origin = In[0];
		const double CellSize = FMath::Max(Tolerance, 1e-12);
		const double InvCellSize = 1.0 / CellSize;
		const double ToleranceSquared = Tolerance * Tolerance;

		auto CellOf = [&](const FVector& P, FCell& OutCell)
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
		};

		// Vertices before the first one out of range are welded; the weld of a vertex depends only on
		// earlier vertices, so the count up to the failure is the same as in a vertex-by-vertex pass.
		int32 Count = InVertexCount;
		FCell Min{0, 0, 0};
		FCell Max{0, 0, 0};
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
					{
						return Cells[A] == Cells[B] ? A < B : Cells[A] < Cells[B];
					});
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
		}
		const int32 CellCount = CellStart.Num() - 1;
		const int32* Sorted = Order.GetData();
		const FCell* Coords = CellCoords.GetData();
		const int32* Start = CellStart.GetData();

		// Occupied cells among the 27 around each occupied cell (itself included). Translating all
		// cells by the same offset keeps their order, so one cursor per (dX, dY) walks the sorted
		// cells once.
		TArray<int32> NeighbourStart;
		TArray<int32> Neighbours;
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
		const int32* NbrStart = NeighbourStart.GetData();
		const int32* Nbr = Neighbours.GetData();

		// Remap holds, while the groups are settled, the input index of the vertex that a vertex
		// joins, or INDEX_NONE for a vertex that creates an output vertex.
		ResizeFor(Remap, InVertexCount);
		int32* Joined = Remap.GetData();
		// The creating vertices of each cell in ascending index, in the cell's own stretch of Creators.
		TArray<int32> Creators;
		TArray<int32> CreatorCount;
		ResizeFor(Creators, Count);
		ResizeZeroed(CreatorCount, CellCount);
		int32* Made = Creators.GetData();
		int32* MadeCount = CreatorCount.GetData();
		auto Settle = [&](int32 I, int32 C)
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
		};

		// A cell with no occupied neighbour is a group of its own, already in index order.
		TArray<int32> Parent;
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
				Settle(Sorted[N], C);
			}
		}
		if (bAnyGroup)
		{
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
				std::sort(Members.GetData(), Members.GetData() + Members.Num(), [](const FIntPoint& A, const FIntPoint& B) { return A.X < B.X; });
				for (const FIntPoint& Member : Members)
				{
					Settle(Member.X, Member.Y);
				}
			}
		}

		// Output vertices in order of their creating input vertex, as a vertex-by-vertex pass makes them.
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
		OutWelded = Welded;
		return Count == InVertexCount;
	}

	// Per kept candidate triangle: its sorted corners other than the smallest, and its index.
	struct FTripleRest
	{
		int32 S1;
		int32 S2;
		int32 T;
	};

	// Drops collapsed, too small and repeated triangles in input order and appends the others with
	// their attributes. Repeats share their smallest corner, so the candidates are grouped by it and
	// compared within the group; the first of equal triples (in input order) is kept. Returns false
	// at the first triangle with a corner outside the input, with the removals counted before it.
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
					{
						return A.S1 != B.S1 ? A.S1 < B.S1 : (A.S2 != B.S2 ? A.S2 < B.S2 : A.T < B.T);
					});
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

	// One use of an edge at a vertex v: the other end, the triangle's place in v's incidence list,
	// the corner slot 3 t + k of the edge's start (it runs from corner k to corner k + 1) and
	// whether it leaves v.
	struct FEdgeUse
	{
		int32 Other;
		int32 Local;
		int32 Slot;
		bool bOut;
	};

	// The verdict and message of InspectTopology, for meshes whose triangles have three distinct
	// corners (as the clean-up builds them), worked out vertex by vertex from the incidence lists
	// instead of a map of all edges: the uses of edge (v, w), v < w, are exactly v's triangles that
	// have w as a corner. A repeated direction or third use anywhere outranks a disconnected fan, as
	// in an edge scan followed by a fan scan. When BoundaryEdges is given, it gets one flag per
	// corner slot, set for each edge that only one triangle uses.
	// bIncidenceCurrent says that Incidence already lists this mesh's triangles, as after a fan
	// split that changed nothing.
	bool InspectForCleanup(const FZMMeshData& Mesh, FIncidence& Incidence, bool bIncidenceCurrent, TArray<uint8>* BoundaryEdges, FString& OutError)
	{
		const int32 VertexCount = Mesh.Vertices.Num();
		const FIntVector* Tris = Mesh.Triangles.GetData();
		if (!bIncidenceCurrent)
		{
			Incidence.Build(Mesh, VertexCount);
		}
		uint8* Boundary = nullptr;
		if (BoundaryEdges != nullptr)
		{
			ResizeZeroed(*BoundaryEdges, 3 * Mesh.Triangles.Num());
			Boundary = BoundaryEdges->GetData();
		}
		bool bFanFault = false;
		TArray<FEdgeUse> Uses;
		TArray<int32> Parent;
		for (int32 V = 0; V < VertexCount; ++V)
		{
			const int32 Count = Incidence.Num(V);
			if (Count == 0)
			{
				continue;
			}
			const int32* Incident = Incidence.Begin(V);
			ResizeFor(Uses, 2 * Count);
			FEdgeUse* Use = Uses.GetData();
			for (int32 L = 0; L < Count; ++L)
			{
				const int32 T = Incident[L];
				const FIntVector& Tri = Tris[T];
				const int32 K = Tri.X == V ? 0 : (Tri.Y == V ? 1 : 2);
				const int32 KNext = K == 2 ? 0 : K + 1;
				const int32 KPrev = K == 0 ? 2 : K - 1;
				Use[2 * L] = FEdgeUse{Tri[KNext], L, 3 * T + K, true};
				Use[2 * L + 1] = FEdgeUse{Tri[KPrev], L, 3 * T + KPrev, false};
			}
			const int32 UseCount = 2 * Count;
			if (UseCount <= 24)
			{
				for (int32 I = 1; I < UseCount; ++I)
				{
					const FEdgeUse Item = Use[I];
					int32 J = I;
					for (; J > 0 && Use[J - 1].Other > Item.Other; --J)
					{
						Use[J] = Use[J - 1];
					}
					Use[J] = Item;
				}
			}
			else
			{
				std::sort(Use, Use + UseCount, [](const FEdgeUse& A, const FEdgeUse& B) { return A.Other < B.Other; });
			}

			ResizeFor(Parent, Count);
			int32* Up = Parent.GetData();
			for (int32 L = 0; L < Count; ++L)
			{
				Up[L] = L;
			}
			auto Find = [Up](int32 L)
			{ return ZMUnionFind::FindRoot(Up, L); };
			for (int32 First = 0; First < UseCount;)
			{
				int32 End = First + 1;
				while (End < UseCount && Use[End].Other == Use[First].Other)
				{
					++End;
				}
				if (Use[First].Other > V)
				{
					const int32 RunLength = End - First;
					if (RunLength >= 3 || (RunLength == 2 && Use[First].bOut == Use[First + 1].bOut))
					{
						OutError = EdgeError;
						return false;
					}
					if (RunLength == 1 && Boundary != nullptr)
					{
						Boundary[Use[First].Slot] = 1;
					}
				}
				for (int32 I = First + 1; I < End; ++I)
				{
					ZMUnionFind::Unite(Up, Use[First].Local, Use[I].Local);
				}
				First = End;
			}
			if (Count >= 2 && !bFanFault)
			{
				for (int32 L = 1; L < Count; ++L)
				{
					if (Find(L) != 0)
					{
						bFanFault = true;
						break;
					}
				}
			}
		}
		if (bFanFault)
		{
			OutError = FanError;
			return false;
		}
		return true;
	}

	int32 SplitFans(FZMMeshData& Mesh, FIncidence& Incidence);
}

void FZMCleanupEdgeMap::Reset()
{
	Pairs.Reset();
	Slots.Reset();
}

void FZMCleanupEdgeMap::Reserve(int32 EdgeCount)
{
	Pairs.Reserve(EdgeCount);
	int32 SlotCount = 1024;
	while (SlotCount < 2 * EdgeCount)
	{
		SlotCount *= 2;
	}
	if (SlotCount > Slots.Num())
	{
		Rehash(SlotCount);
	}
}

uint32 FZMCleanupEdgeMap::HashKey(const FIntPoint& Key)
{
	return uint32(Mix64((uint64(uint32(Key.X)) << 32) | uint64(uint32(Key.Y))));
}

int32 FZMCleanupEdgeMap::FindSlot(const FIntPoint& Key) const
{
	const uint32 Mask = uint32(Slots.Num() - 1);
	uint32 Index = HashKey(Key) & Mask;
	while (Slots[int32(Index)] != INDEX_NONE && !(Pairs[Slots[int32(Index)]].Key == Key))
	{
		Index = (Index + 1) & Mask;
	}
	return int32(Index);
}

void FZMCleanupEdgeMap::Rehash(int32 SlotCount)
{
	Slots.Init(INDEX_NONE, SlotCount);
	for (int32 I = 0; I < Pairs.Num(); ++I)
	{
		Slots[FindSlot(Pairs[I].Key)] = I;
	}
}

FZMCleanupEdge& FZMCleanupEdgeMap::FindOrAdd(const FIntPoint& Key)
{
	if (Slots.Num() < 2 * (Pairs.Num() + 1))
	{
		Rehash(FMath::Max(1024, 2 * Slots.Num()));
	}
	const int32 Slot = FindSlot(Key);
	if (Slots[Slot] == INDEX_NONE)
	{
		Slots[Slot] = Pairs.Add(FPair{Key, FZMCleanupEdge()});
	}
	return Pairs[Slots[Slot]].Value;
}

const FZMCleanupEdge* FZMCleanupEdgeMap::Find(const FIntPoint& Key) const
{
	if (Slots.Num() == 0)
	{
		return nullptr;
	}
	const int32 Slot = FindSlot(Key);
	return Slots[Slot] == INDEX_NONE ? nullptr : &Pairs[Slots[Slot]].Value;
}

namespace
{
	using ZMUnionFind::FindRoot;

	// Gives every fan of triangles around a vertex after the first its own copy of the vertex. Two
	// triangles around v are in one fan when a chain of them shares corners other than v. Fans are
	// numbered by their lowest incidence slot; fan 0 keeps v, fan k gets the k-th new copy. Sorting
	// the other corners finds the shared ones, so a vertex of valence n costs n log n, not n^2.
	int32 SplitFans(FZMMeshData& Mesh, FIncidence& Incidence)
	{
		const int32 StartVertexCount = Mesh.Vertices.Num();
		Incidence.Build(Mesh, StartVertexCount);

		int32 Added = 0;
		TArray<int32> Labels;
		TArray<int32> Parent;
		TArray<uint64> CornerSlots;
		TArray<int32> FanStart;
		TArray<int32> FanMembers;
		for (int32 V = 0; V < StartVertexCount; ++V)
		{
			const int32 Count = Incidence.Num(V);
			if (Count < 2)
			{
				continue;
			}
			const int32* Incident = Incidence.Begin(V);
			ResizeFor(Parent, Count);
			CornerSlots.Reset();
			for (int32 L = 0; L < Count; ++L)
			{
				Parent[L] = L;
				const FIntVector& Tri = Mesh.Triangles[Incident[L]];
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					if (Tri[Corner] != V)
					{
						CornerSlots.Add((uint64(uint32(Tri[Corner])) << 32) | uint64(uint32(L)));
					}
				}
			}
			std::sort(CornerSlots.GetData(), CornerSlots.GetData() + CornerSlots.Num());
			for (int32 I = 1; I < CornerSlots.Num(); ++I)
			{
				if ((CornerSlots[I] >> 32) != (CornerSlots[I - 1] >> 32))
				{
					continue;
				}
				// The lower slot stays the root, so a fan's root is its first slot.
				ZMUnionFind::Unite(Parent, int32(uint32(CornerSlots[I - 1])), int32(uint32(CornerSlots[I])));
			}

			ResizeFor(Labels, Count);
			int32 FanCount = 0;
			for (int32 L = 0; L < Count; ++L)
			{
				const int32 Root = FindRoot(Parent, L);
				Labels[L] = Root == L ? FanCount++ : Labels[Root];
			}
			if (FanCount < 2)
			{
				continue;
			}
			Added += FanCount - 1;

			// Members of each fan in slot order, by counting.
			FanStart.Init(0, FanCount + 1);
			for (int32 L = 0; L < Count; ++L)
			{
				++FanStart[Labels[L] + 1];
			}
			for (int32 Fan = 0; Fan < FanCount; ++Fan)
			{
				FanStart[Fan + 1] += FanStart[Fan];
			}
			ResizeFor(FanMembers, Count);
			for (int32 L = 0; L < Count; ++L)
			{
				FanMembers[FanStart[Labels[L]]++] = L;
			}
			// FanStart[f] now ends fan f; fan f starts where fan f - 1 ends.

			// Fan 0 holds v's lowest-indexed triangle and keeps v.
			for (int32 Fan = 1; Fan < FanCount; ++Fan)
			{
				const FVector Position = Mesh.Vertices[V];
				const int32 Copy = Mesh.Vertices.Add(Position);
				if (Mesh.SourceVertexIds.Num() > 0)
				{
					const int32 SourceId = Mesh.SourceVertexIds[V];
					Mesh.SourceVertexIds.Add(SourceId);
				}
				for (int32 M = FanStart[Fan - 1]; M < FanStart[Fan]; ++M)
				{
					FIntVector& Tri = Mesh.Triangles[Incident[FanMembers[M]]];
					for (int32 Corner = 0; Corner < 3; ++Corner)
					{
						if (Tri[Corner] == V)
						{
							Tri[Corner] = Copy;
						}
					}
				}
			}
		}
		return Added;
	}
}

int32 ZMMeshRepair::SplitFanVertices(FZMMeshData& Mesh)
{
	FIncidence Incidence;
	return SplitFans(Mesh, Incidence);
}

bool ZMMeshRepair::InspectTopology(const FZMMeshData& Mesh, FZMCleanupEdgeMap& EdgeMap, FString& OutError)
{
	EdgeMap.Reset();
	// A closed surface has one and a half edges per triangle.
	EdgeMap.Reserve(Mesh.Triangles.Num() + Mesh.Triangles.Num() / 2 + 3);
	for (const FIntVector& Tri : Mesh.Triangles)
	{
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 A = Tri[Corner];
			const int32 B = Tri[(Corner + 1) % 3];
			FZMCleanupEdge& Edge = EdgeMap.FindOrAdd(FIntPoint(FMath::Min(A, B), FMath::Max(A, B)));
			if (Edge.Count == 0)
			{
				Edge.From = A;
				Edge.To = B;
			}
			else if (Edge.Count >= 2 || Edge.From == A)
			{
				OutError = EdgeError;
				return false;
			}
			++Edge.Count;
		}
	}

	// Fans: two triangles around a vertex are edge-adjacent exactly when they share a second
	// corner, so the flood over the triangle adjacency restricted to the vertex's triangles is
	// worked out from its incidence list alone, without building the adjacency of the whole mesh.
	const int32 VertexCount = Mesh.Vertices.Num();
	FIncidence Incidence;
	Incidence.Build(Mesh, VertexCount);
	TArray<uint8> Reached;
	TArray<int32> Queue;
	for (int32 V = 0; V < VertexCount; ++V)
	{
		const int32 Count = Incidence.Num(V);
		if (Count < 2)
		{
			continue;
		}
		const int32* Incident = Incidence.Begin(V);
		ResizeZeroed(Reached, Count);
		Reached[0] = 1;
		Queue.Reset();
		Queue.Add(0);
		for (int32 Head = 0; Head < Queue.Num(); ++Head)
		{
			const FIntVector& Current = Mesh.Triangles[Incident[Queue[Head]]];
			for (int32 Other = 0; Other < Count; ++Other)
			{
				if (Reached[Other] == 0 && ShareCornerOtherThan(Current, Mesh.Triangles[Incident[Other]], V))
				{
					Reached[Other] = 1;
					Queue.Add(Other);
				}
			}
		}
		if (Queue.Num() < Count)
		{
			OutError = FanError;
			return false;
		}
	}
	return true;
}

bool ZMMeshRepair::CapLoop(FZMMeshData& Mesh, TArray<int32> Loop, double PlaneTolerance, int32& CapTriangles)
{
	const int32 N = Loop.Num();
	if (N < 3)
	{
		return false;
	}
	// Cap triangles run along every boundary edge against the direction of the triangle beside it.
	for (int32 I = 0, J = N - 1; I < J; ++I, --J)
	{
		Loop.Swap(I, J);
	}

	const FVector Origin = Mesh.Vertices[Loop[0]];
	FVector Normal(0.0, 0.0, 0.0);
	for (int32 K = 1; K <= N; ++K)
	{
		Normal += (Mesh.Vertices[Loop[K - 1]] - Origin) ^ (Mesh.Vertices[Loop[K % N]] - Origin);
	}
	const double NormalLengthSquared = Normal.SizeSquared();
	if (NormalLengthSquared <= double(1e-8f))
	{
		return false;
	}
	const FVector Z = Normal / FMath::Sqrt(NormalLengthSquared);
	for (const int32 Vertex : Loop)
	{
		if (FMath::Abs((Mesh.Vertices[Vertex] - Origin) | Z) > PlaneTolerance)
		{
			return false;
		}
	}

	const FVector Reference = FMath::Abs(Z.Z) < double(0.9999f) ? FVector(0.0, 0.0, 1.0) : FVector(1.0, 0.0, 0.0);
	const FVector X = (Reference ^ Z).GetSafeNormal();
	const FVector Y = (Z ^ X).GetSafeNormal();
	TArray<FVector2D> Points;
	Points.Reserve(N);
	for (const int32 Vertex : Loop)
	{
		const FVector Offset = Mesh.Vertices[Vertex] - Origin;
		Points.Add(FVector2D(Offset | X, Offset | Y));
	}

	// Proper crossings only: touching and collinear overlap are left to the ear test.
	for (int32 I = 0; I <= N - 2; ++I)
	{
		const FVector2D& A = Points[I];
		const FVector2D& B = Points[I + 1];
		for (int32 J = I + 2; J <= N - 1; ++J)
		{
			if (I == 0 && J == N - 1)
			{
				continue;
			}
			const FVector2D& C = Points[J];
			const FVector2D& D = Points[(J + 1) % N];
			const double SideC = Cross2(B - A, C - A);
			const double SideD = Cross2(B - A, D - A);
			const double SideA = Cross2(D - C, A - C);
			const double SideB = Cross2(D - C, B - C);
			if (SideC * SideD < 0.0 && SideA * SideB < 0.0)
			{
				return false;
			}
		}
	}

	TArray<int32> Remaining;
	Remaining.Reserve(N);
	for (int32 I = 0; I < N; ++I)
	{
		Remaining.Add(I);
	}
	while (Remaining.Num() >= 3)
	{
		const int32 M = Remaining.Num();
		bool bClipped = false;
		for (int32 J = 0; J < M; ++J)
		{
			const int32 Prev = Remaining[(J + M - 1) % M];
			const int32 Cur = Remaining[J];
			const int32 Next = Remaining[(J + 1) % M];
			const FVector2D& A = Points[Prev];
			const FVector2D& B = Points[Cur];
			const FVector2D& C = Points[Next];
			if (!(Cross2(B - A, C - A) > 1e-16))
			{
				continue;
			}
			bool bBlocked = false;
			for (const int32 H : Remaining)
			{
				if (H == Prev || H == Cur || H == Next)
				{
					continue;
				}
				const FVector2D& P = Points[H];
				if (Cross2(B - A, P - A) >= -1e-12 && Cross2(C - B, P - B) >= -1e-12 && Cross2(A - C, P - C) >= -1e-12)
				{
					bBlocked = true;
					break;
				}
			}
			if (bBlocked)
			{
				continue;
			}
			Mesh.Triangles.Add(FIntVector(Loop[Prev], Loop[Cur], Loop[Next]));
			Mesh.MaterialIds.Add(0);
			Mesh.GroupIds.Add(-1);
			Mesh.UVIslandIds.Add(-1);
			Mesh.SourceTriangleIds.Add(-1);
			++CapTriangles;
			Remaining.RemoveAt(J);
			bClipped = true;
			break;
		}
		if (!bClipped)
		{
			return false;
		}
	}
	return true;
}

bool FZMMeshPreprocessor::Process(const FZMMeshData& InMesh, FZMMeshData& OutMesh, FZMMeshPreprocessReport& OutReport, const FZMMeshPreprocessSettings& Settings)
{
	OutReport.WeldedVertices = 0;
	OutReport.RemovedTriangles = 0;
	OutReport.CapTriangles = 0;
	OutReport.OpenBoundaryEdges = 0;
	OutReport.SplitVertices = 0;
	OutReport.Warnings.Reset();
	OutReport.Error.Reset();

	const int32 InVertexCount = InMesh.Vertices.Num();
	const int32 InTriangleCount = InMesh.Triangles.Num();
	const double Tolerance = Settings.WeldTolerance;
	if (InVertexCount == 0 || InTriangleCount == 0
		|| !FMath::IsFinite(Tolerance) || Tolerance < 0.0
		|| !FMath::IsFinite(Settings.MinTriangleArea) || Settings.MinTriangleArea < 0.0
		|| Settings.MaxCapLoopEdges < 3)
	{
		OutReport.Error = GeometryError;
		return false;
	}
	auto LengthOk = [](int32 Length, int32 Expected) { return Length == 0 || Length == Expected; };
	if (!LengthOk(InMesh.MaterialIds.Num(), InTriangleCount) || !LengthOk(InMesh.GroupIds.Num(), InTriangleCount)
		|| !LengthOk(InMesh.UVIslandIds.Num(), InTriangleCount) || !LengthOk(InMesh.SourceTriangleIds.Num(), InTriangleCount)
		|| !LengthOk(InMesh.SourceVertexIds.Num(), InVertexCount))
	{
		OutReport.Error = LengthError;
		return false;
	}

	FZMMeshData Work;
	{
		TArray<int32> Remap;
		if (!WeldVertices(InMesh, Tolerance, Work, Remap, OutReport.WeldedVertices))
		{
			OutReport.Error = RangeError;
			return false;
		}
		if (!FilterTriangles(InMesh, Remap, Settings.MinTriangleArea, Work, OutReport.RemovedTriangles))
		{
			OutReport.Error = IndexError;
			return false;
		}
	}

	if (Work.Triangles.Num() == 0)
	{
		OutReport.Error = EmptyError;
		return false;
	}

	if (Settings.bRepairTopology)
	{
		FIncidence Incidence;
		OutReport.SplitVertices = SplitFans(Work, Incidence);

		// One flag per corner slot 3 t + k, set where the edge from corner k to k + 1 is used once.
		TArray<uint8> BoundaryEdges;
		if (!InspectForCleanup(Work, Incidence, OutReport.SplitVertices == 0, &BoundaryEdges, OutReport.Error))
		{
			return false;
		}

		// Boundary successor of each vertex along the direction of the edge's only triangle;
		// indexed by vertex, INDEX_NONE where a vertex starts no boundary edge. Boundary edges are
		// taken in order of their use, which is the order in which a scan of all edges meets them.
		TArray<int32> Successor;
		Successor.Init(INDEX_NONE, Work.Vertices.Num());
		int32 SuccessorCount = 0;
		const uint8* Boundary = BoundaryEdges.GetData();
		for (int32 Slot = 0; Slot < BoundaryEdges.Num(); ++Slot)
		{
			if (!Boundary[Slot])
			{
				continue;
			}
			const FIntVector& Tri = Work.Triangles[Slot / 3];
			const int32 Corner = Slot % 3;
			const int32 From = Tri[Corner];
			const int32 To = Tri[Corner == 2 ? 0 : Corner + 1];
			++OutReport.OpenBoundaryEdges;
			if (Successor[From] != INDEX_NONE)
			{
				OutReport.Error = BranchError;
				return false;
			}
			Successor[From] = To;
			++SuccessorCount;
		}

		if (!Settings.bCapBoundaryLoops)
		{
			if (OutReport.OpenBoundaryEdges >= 1)
			{
				OutReport.Warnings.Add(FString::Printf(TEXT("Mesh has %d open boundary edges; closed-volume decomposition may require hole filling."), OutReport.OpenBoundaryEdges));
			}
		}
		else
		{
			const double PlaneTolerance = FMath::Max(4.0 * Tolerance, 1e-6);
			int32 NextKey = 0;
			TArray<int32> Loop;
			while (SuccessorCount > 0)
			{
				while (Successor[NextKey] == INDEX_NONE)
				{
					++NextKey;
				}
				const int32 Start = NextKey;
				int32 V = Start;
				Loop.Reset();
				for (;;)
				{
					if (Successor[V] == INDEX_NONE || Loop.Num() >= Settings.MaxCapLoopEdges)
					{
						OutReport.Error = LoopError;
						return false;
					}
					Loop.Add(V);
					const int32 Next = Successor[V];
					Successor[V] = INDEX_NONE;
					--SuccessorCount;
					V = Next;
					if (Next == Start)
					{
						break;
					}
				}
				if (Loop.Num() < 3 || !ZMMeshRepair::CapLoop(Work, Loop, PlaneTolerance, OutReport.CapTriangles))
				{
					OutReport.Error = CapError;
					return false;
				}
			}
			// Without boundary loops nothing was capped, and the mesh just passed the same inspection.
			if (OutReport.OpenBoundaryEdges > 0 && !InspectForCleanup(Work, Incidence, false, nullptr, OutReport.Error))
			{
				return false;
			}
		}
	}

	if (!Work.Validate(OutReport.Error))
	{
		return false;
	}
	OutMesh = MoveTemp(Work);
	return true;
}
