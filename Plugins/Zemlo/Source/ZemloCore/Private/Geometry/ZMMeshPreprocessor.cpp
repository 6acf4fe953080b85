#include "Geometry/ZMMeshPreprocessor.h"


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

	// Cells are grouped in blocks of 4 x 4 x 4; a cell's hash is its block's hash followed by its
	// 6-bit place in the block, so the cells around a vertex hash to few runs of nearby values.
	uint32 GetBlockHash(int64 BX, int64 BY, int64 BZ)
	{
		return uint32(Mix64(uint64(BX) * 0x9E3779B97F4A7C15ull ^ uint64(BY) * 0xC2B2AE3D27D4EB4Full ^ uint64(BZ) * 0x165667B19E3779F9ull));
	}

	uint32 GetCellInBlock(int64 X, int64 Y, int64 Z)
	{
		return uint32(X & 3) | (uint32(Y & 3) << 2) | (uint32(Z & 3) << 4);
	}

	uint32 GetTypeHash(const FCell& Cell)
	{
		return (GetBlockHash(Cell.X >> 2, Cell.Y >> 2, Cell.Z >> 2) << 6) | GetCellInBlock(Cell.X, Cell.Y, Cell.Z);
	}

	// The grid and the triangle set are only looked up, never iterated, so they live in flat
	// open-addressing tables of entry indices (linear probing from the key's hash) instead of
	// one allocation per key. HashOf gives the hash of a stored entry when the table grows.
	template <typename HashOfFn>
	class TSlotTable
	{
	public:
		explicit TSlotTable(HashOfFn InHashOf)
			: HashOf(InHashOf)
		{
			Slots.Init(INDEX_NONE, 1024);
			Mask = 1023u;
		}

		// The slot that holds the entry for which Matches is true, or the empty slot where it belongs.
		template <typename MatchFn>
		int32& Find(uint32 Hash, MatchFn&& Matches)
		{
			uint32 Index = Hash & Mask;
			for (;;)
			{
				int32& Slot = Slots[int32(Index)];
				if (Slot == INDEX_NONE || Matches(Slot))
				{
					return Slot;
				}
				Index = (Index + 1) & Mask;
			}
		}

		// Call before filling an empty slot found by Find; grows at half load, so slot references
		// taken before the call become stale.
		void ReserveOne()
		{
			if (2 * (Count + 1) <= Slots.Num())
			{
				++Count;
				return;
			}
			TArray<int32> Old = MoveTemp(Slots);
			Slots.Init(INDEX_NONE, 2 * Old.Num());
			Mask = uint32(Slots.Num() - 1);
			for (const int32 Entry : Old)
			{
				if (Entry != INDEX_NONE)
				{
					uint32 Index = HashOf(Entry) & Mask;
					while (Slots[int32(Index)] != INDEX_NONE)
					{
						Index = (Index + 1) & Mask;
					}
					Slots[int32(Index)] = Entry;
				}
			}
			++Count;
		}

	private:
		HashOfFn HashOf;
		TArray<int32> Slots;
		uint32 Mask = 0;
		int32 Count = 0;
	};

	// One 64-bit word per block hash with a bit per occupied cell of the block: most blocks around
	// a vertex on a surface are empty, and one word settles a whole block without touching the
	// grid. Blocks whose hashes share a word only cost a grid lookup that finds nothing.
	class FBlockFilter
	{
	public:
		explicit FBlockFilter(int32 MaxCells)
		{
			int32 Words = 64;
			while (Words < MaxCells / 4 && Words < (1 << 24))
			{
				Words *= 2;
			}
			Words_.Init(0, Words);
			Mask = uint32(Words - 1);
		}
		void Add(uint32 BlockHash, uint32 CellInBlock) { Words_[int32(BlockHash & Mask)] |= uint64(1) << CellInBlock; }
		uint64 Get(uint32 BlockHash) const { return Words_[int32(BlockHash & Mask)]; }

	private:
		TArray<uint64> Words_;
		uint32 Mask = 0;
	};

	uint32 HashTriple(const FIntVector& Sorted)
	{
		return uint32(Mix64((uint64(uint32(Sorted.X)) << 32 | uint64(uint32(Sorted.Y))) ^ (uint64(uint32(Sorted.Z)) * 0x9E3779B97F4A7C15ull)));
	}

	bool IsFiniteVector(const FVector& V)
	{
		return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
	}

	// Triangles around each vertex, ascending, in one flat array: Offsets[v] .. Offsets[v + 1].
	struct FIncidence
	{
		TArray<int32> Offsets;
		TArray<int32> Triangles;

		void Build(const FZMMeshData& Mesh, int32 VertexCount)
		{
			Offsets.Init(0, VertexCount + 1);
			for (const FIntVector& Tri : Mesh.Triangles)
			{
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					++Offsets[Tri[Corner] + 1];
				}
			}
			for (int32 V = 0; V < VertexCount; ++V)
			{
				Offsets[V + 1] += Offsets[V];
			}
			TArray<int32> Fill;
			Fill.SetNumUninitialized(VertexCount);
			for (int32 V = 0; V < VertexCount; ++V)
			{
				Fill[V] = Offsets[V];
			}
			Triangles.SetNumUninitialized(Offsets[VertexCount]);
			for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
			{
				const FIntVector& Tri = Mesh.Triangles[T];
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					Triangles[Fill[Tri[Corner]]++] = T;
				}
			}
		}

		int32 Num(int32 V) const { return Offsets[V + 1] - Offsets[V]; }
		const int32* Begin(int32 V) const { return Triangles.GetData() + Offsets[V]; }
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

int32 ZMMeshRepair::SplitFanVertices(FZMMeshData& Mesh)
{
	const int32 StartVertexCount = Mesh.Vertices.Num();
	FIncidence Incidence;
	Incidence.Build(Mesh, StartVertexCount);

	int32 Added = 0;
	TArray<int32> Labels;
	TArray<int32> Queue;
	for (int32 V = 0; V < StartVertexCount; ++V)
	{
		const int32 Count = Incidence.Num(V);
		if (Count < 2)
		{
			continue;
		}
		const int32* Incident = Incidence.Begin(V);
		Labels.Init(INDEX_NONE, Count);
		int32 FanCount = 0;
		for (int32 Seed = 0; Seed < Count; ++Seed)
		{
			if (Labels[Seed] != INDEX_NONE)
			{
				continue;
			}
			Labels[Seed] = FanCount;
			Queue.Reset();
			Queue.Add(Seed);
			for (int32 Head = 0; Head < Queue.Num(); ++Head)
			{
				const FIntVector Current = Mesh.Triangles[Incident[Queue[Head]]];
				for (int32 Other = 0; Other < Count; ++Other)
				{
					if (Labels[Other] == INDEX_NONE && ShareCornerOtherThan(Current, Mesh.Triangles[Incident[Other]], V))
					{
						Labels[Other] = FanCount;
						Queue.Add(Other);
					}
				}
			}
			++FanCount;
		}
		if (FanCount < 2)
		{
			continue;
		}
		Added += FanCount - 1;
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
			for (int32 I = 0; I < Count; ++I)
			{
				if (Labels[I] != Fan)
				{
					continue;
				}
				FIntVector& Tri = Mesh.Triangles[Incident[I]];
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
		Reached.Init(0, Count);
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
	Work.Vertices.Reserve(InVertexCount);
	Work.SourceVertexIds.Reserve(InVertexCount);

	// Weld. Distances are always measured to the first position of an output vertex, so joining
	// is not transitive, and the smallest output index within the tolerance wins.
	{
		const FVector Origin = InMesh.Vertices[0];
		const double CellSize = FMath::Max(Tolerance, 1e-12);
		const double InvCellSize = 1.0 / CellSize;
		const double ToleranceSquared = Tolerance * Tolerance;
		const bool bHasSourceVertexIds = InMesh.SourceVertexIds.Num() > 0;

		TArray<FCell> CellKeys;
		TArray<int32> CellHead;
		TArray<int32> NextInCell;
		NextInCell.Reserve(InVertexCount);
		auto CellHashOf = [&CellKeys](int32 Entry) { return GetTypeHash(CellKeys[Entry]); };
		TSlotTable<decltype(CellHashOf)> Grid(CellHashOf);
		FBlockFilter Filter(InVertexCount);
		TArray<int32> Remap;
		Remap.SetNumUninitialized(InVertexCount);

		for (int32 I = 0; I < InVertexCount; ++I)
		{
			const FVector P = InMesh.Vertices[I];
			if (!IsFiniteVector(P))
			{
				OutReport.Error = RangeError;
				return false;
			}
			const FVector Q = (P - Origin) * InvCellSize;
			if (!IsFiniteVector(Q) || FMath::Max3(FMath::Abs(Q.X), FMath::Abs(Q.Y), FMath::Abs(Q.Z)) > 9e18)
			{
				OutReport.Error = RangeError;
				return false;
			}
			const FCell Cell{int64(FMath::FloorToDouble(Q.X)), int64(FMath::FloorToDouble(Q.Y)), int64(FMath::FloorToDouble(Q.Z))};

			// The 27 cells around the vertex's cell, visited block by block.
			int32 Winner = INDEX_NONE;
			for (int64 BX = (Cell.X - 1) >> 2; BX <= (Cell.X + 1) >> 2; ++BX)
			{
				for (int64 BY = (Cell.Y - 1) >> 2; BY <= (Cell.Y + 1) >> 2; ++BY)
				{
					for (int64 BZ = (Cell.Z - 1) >> 2; BZ <= (Cell.Z + 1) >> 2; ++BZ)
					{
						const uint32 BlockHash = GetBlockHash(BX, BY, BZ);
						const uint64 Occupied = Filter.Get(BlockHash);
						if (Occupied == 0)
						{
							continue;
						}
						for (int64 X = FMath::Max(Cell.X - 1, BX * 4); X <= FMath::Min(Cell.X + 1, BX * 4 + 3); ++X)
						{
							for (int64 Y = FMath::Max(Cell.Y - 1, BY * 4); Y <= FMath::Min(Cell.Y + 1, BY * 4 + 3); ++Y)
							{
								for (int64 Z = FMath::Max(Cell.Z - 1, BZ * 4); Z <= FMath::Min(Cell.Z + 1, BZ * 4 + 3); ++Z)
								{
									const uint32 CellInBlock = GetCellInBlock(X, Y, Z);
									if (((Occupied >> CellInBlock) & 1) == 0)
									{
										continue;
									}
									const FCell Near{X, Y, Z};
									const int32 Slot = Grid.Find((BlockHash << 6) | CellInBlock, [&](int32 Entry) { return CellKeys[Entry] == Near; });
									if (Slot == INDEX_NONE)
									{
										continue;
									}
									for (int32 K = CellHead[Slot]; K != INDEX_NONE; K = NextInCell[K])
									{
										if ((Winner == INDEX_NONE || K < Winner) && FVector::DistSquared(Work.Vertices[K], P) <= ToleranceSquared)
										{
											Winner = K;
										}
									}
								}
							}
						}
					}
				}
			}

			if (Winner != INDEX_NONE)
			{
				Remap[I] = Winner;
				++OutReport.WeldedVertices;
				continue;
			}
			const int32 K = Work.Vertices.Add(P);
			Work.SourceVertexIds.Add(bHasSourceVertexIds ? InMesh.SourceVertexIds[I] : I);
			const uint32 CellHash = GetTypeHash(Cell);
			auto IsCell = [&](int32 Entry) { return CellKeys[Entry] == Cell; };
			int32 Entry = Grid.Find(CellHash, IsCell);
			if (Entry == INDEX_NONE)
			{
				Entry = CellKeys.Add(Cell);
				CellHead.Add(INDEX_NONE);
				Grid.ReserveOne();
				Grid.Find(CellHash, IsCell) = Entry;
				Filter.Add(GetBlockHash(Cell.X >> 2, Cell.Y >> 2, Cell.Z >> 2), GetCellInBlock(Cell.X, Cell.Y, Cell.Z));
			}
			NextInCell.Add(CellHead[Entry]);
			CellHead[Entry] = K;
			Remap[I] = K;
		}

		// Filter the triangles: collapsed, too small or repeating an earlier vertex set.
		const bool bHasSourceTriangleIds = InMesh.SourceTriangleIds.Num() > 0;
		const bool bHasMaterialIds = InMesh.MaterialIds.Num() > 0;
		const bool bHasGroupIds = InMesh.GroupIds.Num() > 0;
		const bool bHasUVIslandIds = InMesh.UVIslandIds.Num() > 0;
		Work.Triangles.Reserve(InTriangleCount);
		Work.SourceTriangleIds.Reserve(InTriangleCount);
		Work.MaterialIds.Reserve(InTriangleCount);
		Work.GroupIds.Reserve(InTriangleCount);
		Work.UVIslandIds.Reserve(InTriangleCount);
		TArray<FIntVector> Kept;
		Kept.Reserve(InTriangleCount);
		auto TripleHashOf = [&Kept](int32 Entry) { return HashTriple(Kept[Entry]); };
		TSlotTable<decltype(TripleHashOf)> TriangleSet(TripleHashOf);
		for (int32 T = 0; T < InTriangleCount; ++T)
		{
			const FIntVector& Source = InMesh.Triangles[T];
			if (Source.X < 0 || Source.X >= InVertexCount || Source.Y < 0 || Source.Y >= InVertexCount || Source.Z < 0 || Source.Z >= InVertexCount)
			{
				OutReport.Error = IndexError;
				return false;
			}
			const int32 A = Remap[Source.X];
			const int32 B = Remap[Source.Y];
			const int32 C = Remap[Source.Z];
			const int32 S0 = FMath::Min3(A, B, C);
			const int32 S2 = FMath::Max3(A, B, C);
			const int32 S1 = A + B + C - S0 - S2;
			if (S0 == S1 || S1 == S2)
			{
				++OutReport.RemovedTriangles;
				continue;
			}
			const FVector& PA = Work.Vertices[A];
			const double Area = 0.5 * ((Work.Vertices[B] - PA) ^ (Work.Vertices[C] - PA)).Size();
			if (Area <= Settings.MinTriangleArea)
			{
				++OutReport.RemovedTriangles;
				continue;
			}
			const FIntVector Sorted(S0, S1, S2);
			const uint32 TripleHash = HashTriple(Sorted);
			auto IsTriple = [&](int32 Entry) { return Kept[Entry] == Sorted; };
			if (TriangleSet.Find(TripleHash, IsTriple) != INDEX_NONE)
			{
				++OutReport.RemovedTriangles;
				continue;
			}
			const int32 Entry = Kept.Add(Sorted);
			TriangleSet.ReserveOne();
			TriangleSet.Find(TripleHash, IsTriple) = Entry;
			Work.Triangles.Add(FIntVector(A, B, C));
			Work.SourceTriangleIds.Add(bHasSourceTriangleIds ? InMesh.SourceTriangleIds[T] : T);
			Work.MaterialIds.Add(bHasMaterialIds ? InMesh.MaterialIds[T] : 0);
			Work.GroupIds.Add(bHasGroupIds ? InMesh.GroupIds[T] : -1);
			Work.UVIslandIds.Add(bHasUVIslandIds ? InMesh.UVIslandIds[T] : -1);
		}
	}

	if (Work.Triangles.Num() == 0)
	{
		OutReport.Error = EmptyError;
		return false;
	}

	if (Settings.bRepairTopology)
	{
		OutReport.SplitVertices = ZMMeshRepair::SplitFanVertices(Work);

		FZMCleanupEdgeMap EdgeMap;
		if (!ZMMeshRepair::InspectTopology(Work, EdgeMap, OutReport.Error))
		{
			return false;
		}

		// Boundary successor of each vertex along the direction of the edge's only triangle;
		// indexed by vertex, INDEX_NONE where a vertex starts no boundary edge.
		TArray<int32> Successor;
		Successor.Init(INDEX_NONE, Work.Vertices.Num());
		int32 SuccessorCount = 0;
		for (const auto& Pair : EdgeMap)
		{
			const FZMCleanupEdge& Edge = Pair.Value;
			if (Edge.Count != 1)
			{
				continue;
			}
			++OutReport.OpenBoundaryEdges;
			if (Successor[Edge.From] != INDEX_NONE)
			{
				OutReport.Error = BranchError;
				return false;
			}
			Successor[Edge.From] = Edge.To;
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
			if (!ZMMeshRepair::InspectTopology(Work, EdgeMap, OutReport.Error))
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
