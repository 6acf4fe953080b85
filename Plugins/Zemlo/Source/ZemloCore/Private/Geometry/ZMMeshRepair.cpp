// The repair and caps stage of the mesh clean-up: the topology checks, the fan split and the
// capping of boundary loops, and the edge map they record edges in.

#include "Geometry/ZMMeshPreprocessorInternal.h"

#include "Geometry/ZMUnionFind.h"

#include <algorithm>

namespace
{
	using ZMMeshPreprocessorDetail::EdgeError;
	using ZMMeshPreprocessorDetail::FanError;
	using ZMMeshPreprocessorDetail::FIncidence;
	using ZMMeshPreprocessorDetail::ResizeZeroed;
	using ZMMeshPreprocessorDetail::SplitFans;

	// Each step can be undone (a shift-xor, or a product with an odd constant), so distinct inputs
	// give distinct 64-bit results. The last shift folds the high half into the low bits, the ones
	// the edge map's mask keeps.
	uint64 Mix64(uint64 H)
	{
		H ^= H >> 31;
		H *= 0xBF58476D1CE4E5B9ull;
		H ^= H >> 29;
		H *= 0x94D049BB133111EBull;
		H ^= H >> 32;
		return H;
	}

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

	// Twice the signed area of the triangle spanned by U and V: positive when V lies
	// counter-clockwise of U, zero when they are parallel.
	double Cross2(const FVector2D& U, const FVector2D& V)
	{
		return U.X * V.Y - U.Y * V.X;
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
}

namespace ZMMeshPreprocessorDetail
{
	using ZMUnionFind::FindRoot;
	// Looks at the mesh one vertex at a time: the edges at the vertex are sorted by their other
	// end, so the uses of one edge form a run, and union-find over those runs tells whether the
	// vertex's triangles form one fan. Pass bIncidenceCurrent only when Incidence already matches
	// Mesh. BoundaryEdges, if given, gets one flag per corner slot, and is complete unless an edge
	// error ends the walk early.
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
		// A fan fault is only remembered here, so an edge error at a later vertex still takes
		// precedence, as in InspectTopology, which tests all edges first.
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
				// For triangle 5 = (7, 9, 4) and V = 9, K is 1: the edge to 4 leaves V and has
				// slot 16, the edge from 7 arrives and has slot 15.
				Use[2 * L] = FEdgeUse{Tri[KNext], L, 3 * T + K, true};
				Use[2 * L + 1] = FEdgeUse{Tri[KPrev], L, 3 * T + KPrev, false};
			}
			const int32 UseCount = 2 * Count;
			// Insertion sort for up to 12 triangles around the vertex. Uses with equal Other may
			// land in any order, as the tests on a run do not depend on it.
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
				std::sort(Use, Use + UseCount, [](const FEdgeUse& A, const FEdgeUse& B)
					{ return A.Other < B.Other; });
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
				// Every edge shows up at both of its ends; judging it at the lower-numbered one
				// tests and flags it once.
				if (Use[First].Other > V)
				{
					const int32 RunLength = End - First;
					// An edge may have at most two triangles, and two must run along it in
					// opposite directions; both leaving V, or both arriving, means their windings
					// disagree.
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
				// Triangles sharing this edge are neighbours around V. This is done at both ends
				// of the edge, since each end has its own fans.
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
					// Unite keeps the lower root, so slot 0 is the root of its fan and any other
					// root betrays a second fan.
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

	// Gives each fan of a vertex beyond the first its own copy of the vertex and returns the
	// number of copies. Triangles that share an edge at V lie in one fan and move to the same
	// copy, so the edge stays shared and the fans at its other end are unchanged. Incidence is
	// built once, from the mesh as it comes in, and is not updated for the copies.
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
		// The copies need no visit: each belongs to a single fan. The lists of later vertices stay
		// right, because a split renames only corners equal to V.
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
						// Other corner in the high half, place in V's list in the low half:
						// sorting brings triangles with a common second corner together, in
						// ascending place.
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
				// A root is the lowest slot of its fan, so its label is already set when the other
				// members read it.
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
			// With labels 0, 1, 0, 1, 1 the counts 0, 2, 3 become the starts 0, 2, 5. Filling then
			// moves them to 2, 5, 5, so fan 1 is read from places 2 to 4.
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
				// Copied to a local first, because Add may reallocate the array that a reference
				// would point into.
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

// Emptying Slots as well matters: its entries index Pairs, and a size of zero tells Find and
// FindOrAdd that there is no table yet.
void FZMCleanupEdgeMap::Reset()
{
	Pairs.Reset();
	Slots.Reset();
}

// Sizes the table to a power of two with at least two slots per edge, so 1500 edges take 4096
// slots. It never shrinks the table.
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

// The order of the two ends counts, so callers must put them in a fixed order; InspectTopology
// puts the smaller first.
uint32 FZMCleanupEdgeMap::HashKey(const FIntPoint& Key)
{
	return uint32(Mix64((uint64(uint32(Key.X)) << 32) | uint64(uint32(Key.Y))));
}

// Linear probing: returns the slot holding Key, or the empty slot where it belongs. The table must
// not be empty, its size must be a power of two for the mask to work, and a free slot must exist
// or a missing key would be sought forever.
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
	// Pairs stay where they are and only their slots are worked out anew; the keys are distinct,
	// so each search ends at an empty slot.
	for (int32 I = 0; I < Pairs.Num(); ++I)
	{
		Slots[FindSlot(Pairs[I].Key)] = I;
	}
}

// The returned reference points into Pairs, so a later FindOrAdd that grows the array can
// invalidate it.
FZMCleanupEdge& FZMCleanupEdgeMap::FindOrAdd(const FIntPoint& Key)
{
	// Keeps the table at most half full: 1024 slots serve 512 pairs, and the next call doubles
	// them. This must come before FindSlot, since a rehash moves the slots.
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
	FIncidence Incidence;
	return SplitFans(Mesh, Incidence);
}

// Records every edge in EdgeMap while testing its uses, then floods the triangles around each
// vertex. After success an edge with Count 1 is a boundary edge, and From and To give the
// direction in which its first triangle runs along it.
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
			// The sorted key brings both directions to one record. After (0, 1, 2) stores edge 0-1
			// with From 0, triangle (1, 0, 3) is accepted because it starts at 1; another use
			// starting at 0, or any third use, is an error.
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
		// Queue grows during the walk and ends up holding each triangle reached from the first one
		// exactly once, so its length can be compared with Count.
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

// Fills a boundary loop with triangles by ear clipping in the loop's own plane. Loop is taken by
// value because it is reversed here. The size, area, flatness and crossing tests all come before
// the first change to Mesh. A loop of N vertices that is clipped to the end gives N - 2 triangles.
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
	// Sums the cross products of a fan from the first vertex, which also works for concave loops.
	// The length is twice the enclosed area, so the limit below rejects areas up to about 5e-5.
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

	// The cross product with the reference axis would vanish if Z were nearly parallel to it, so a
	// nearly vertical normal uses the X axis instead.
	const FVector Reference = FMath::Abs(Z.Z) < double(0.9999f) ? FVector(0.0, 0.0, 1.0) : FVector(1.0, 0.0, 0.0);
	const FVector X = (Reference ^ Z).GetSafeNormal();
	// X, Y and Z are right-handed, so the reversed loop runs counter-clockwise in the plane and
	// its convex corners have a positive Cross2, as the ear test expects.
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
			// The first and last edges meet at point 0, so they are neighbours like the pairs that
			// J = I + 2 leaves out.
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

	// Places in Loop and Points not yet clipped, kept in loop order so that neighbours in this
	// list are neighbours on the remaining outline.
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
			// Reflex and straight corners cannot be ears. The negated form also turns away a NaN.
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
				// A point inside the ear, or on its border to within 1e-12, blocks it; otherwise
				// the cut could pass through another part of the outline.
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
			// The per-triangle arrays must stay as long as Triangles. Cap triangles get the values
			// FilterTriangles uses for missing ids, and -1 as source because no input triangle
			// made them.
			Mesh.MaterialIds.Add(0);
			Mesh.GroupIds.Add(-1);
			Mesh.UVIslandIds.Add(-1);
			Mesh.SourceTriangleIds.Add(-1);
			++CapTriangles;
			Remaining.RemoveAt(J);
			bClipped = true;
			// M and J no longer fit the shortened list, so the search starts again from its front.
			break;
		}
		// A whole pass without an ear would repeat forever, so the loop is given up.
		if (!bClipped)
		{
			return false;
		}
	}
	return true;
}
