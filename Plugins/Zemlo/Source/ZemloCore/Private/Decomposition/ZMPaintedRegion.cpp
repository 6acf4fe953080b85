/*
 * Turns a painted patch of a source mesh into a closed solid. BuildSolid cleans the patch, turns
 * its pieces to face into the source, caps the open boundary loops and marches the closed result
 * at up to three cell sizes, stopping at the first solid that leaves at most 2 percent uncovered.
 * If none does, a second round marches again with a band made from the triangles each plain solid
 * left uncovered. The best solid so far is kept in OutSolid throughout, and Finish repairs and
 * refines it before returning.
 */
#include "Decomposition/ZMPaintedRegion.h"

#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Decomposition/ZMPaintedRegionMarching.h"
#include "Decomposition/ZMSolidCheck.h"
#include "Geometry/ZMUnionFind.h"

#include <algorithm>
#include <queue>
#include <vector>

namespace ZMPaintedRegionDetail
{
	namespace
	{
		using ZMUnionFind::FindRoot;

		// Equal keys fall back to the smaller Cur, so the cutting order does not hang on how the
		// heap stores ties.
		struct FEarOrder
		{
			// The heap's top is the greatest element, so "greater" puts the smallest key on top.
			bool operator()(const FZMEar& L, const FZMEar& R) const { return L.Key > R.Key || (L.Key == R.Key && L.Cur > R.Cur); }
		};
	}

	// Flips whole pieces, so that their normals point towards the source's inside. A cancel
	// returns false with earlier pieces already flipped.
	bool OrientPieces(FZMMeshData& Patch, const ZMPaintMesh::FTrees& Source, const FZMCancelToken& Cancel)
	{
		const FBox Bounds = ZMPaintMesh::VertexBounds(Patch);
		const double Epsilon = 1e-4 * (Bounds.IsValid ? (Bounds.Max - Bounds.Min).Size() : 0.0);
		for (const TArray<int32>& Piece : FindPieces(Patch))
		{
			if (Cancel.IsCancelled())
			{
				return false;
			}
			auto Corners = [&Patch](int32 T, FVector& A, FVector& B, FVector& C)
			{
				const FIntVector& Tri = Patch.Triangles[T];
				A = Patch.Vertices[Tri.X];
				B = Patch.Vertices[Tri.Y];
				C = Patch.Vertices[Tri.Z];
			};
			// Limits the winding queries on large pieces: 100 triangles give a stride of 3 and 34
			// samples, and no piece takes more than 63.
			const int32 Stride = FMath::Max(1, Piece.Num() / 32);
			double Vote = 0.0;
			double Weight = 0.0;
			for (int32 I = 0; I < Piece.Num(); I += Stride)
			{
				FVector A, B, C;
				Corners(Piece[I], A, B, C);
				const double Area = ZMPaintMesh::TriangleArea(A, B, C);
				const FVector N = ZMPaintMesh::UnitNormal(A, B, C);
				const FVector Centroid = (A + B + C) / 3.0;
				// Compares the winding just in front of and just behind the triangle. The absolute
				// values make the vote independent of which way the source itself faces. A
				// positive vote means the normal already points inside.
				Vote += (FMath::Abs(Source.WindingNumber(Centroid + N * Epsilon)) - FMath::Abs(Source.WindingNumber(Centroid - N * Epsilon))) * Area;
				Weight += Area;
			}
			bool bFlip = false;
			// A clear inside and outside gives a vote near the full weight. Below a quarter of it
			// the samples disagree or see no difference, and the piece's own shape decides
			// instead.
			if (FMath::Abs(Vote) >= 0.25 * Weight)
			{
				bFlip = Vote < 0.0;
			}
			else
			{
				FVector Weighted(0.0, 0.0, 0.0);
				double AreaSum = 0.0;
				for (const int32 T : Piece)
				{
					FVector A, B, C;
					Corners(T, A, B, C);
					const double Area = ZMPaintMesh::TriangleArea(A, B, C);
					Weighted += (A + B + C) / 3.0 * Area;
					AreaSum += Area;
				}
				const FVector Centre = Weighted / FMath::Max(AreaSum, 1e-8);
				double Facing = 0.0;
				for (const int32 T : Piece)
				{
					FVector A, B, C;
					Corners(T, A, B, C);
					// Positive terms face away from the centre, so a positive sum flips the piece
					// to face inwards. A flat piece sums to about zero, where only rounding sets
					// the sign. The area vector is used unnormalised, so triangles too small for a
					// unit normal still count.
					Facing += ZMPaintMesh::AreaVector(A, B, C) | ((A + B + C) / 3.0 - Centre);
				}
				bFlip = Facing > 0.0;
			}
			if (bFlip)
			{
				for (const int32 T : Piece)
				{
					Swap(Patch.Triangles[T].Y, Patch.Triangles[T].Z);
				}
			}
		}
		return true;
	}

	// Joins triangles through shared vertices, not edges, so two that touch at one corner form one
	// piece. Pieces are listed in the order of their first triangle.
	TArray<TArray<int32>> FindPieces(const FZMMeshData& Mesh)
	{
		TArray<int32> Parent;
		Parent.SetNumUninitialized(Mesh.Vertices.Num());
		for (int32 V = 0; V < Parent.Num(); ++V)
		{
			Parent[V] = V;
		}
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			for (const int32 Other : {Tri.Y, Tri.Z})
			{
				ZMUnionFind::Unite(Parent, Tri.X, Other);
			}
		}
		TArray<TArray<int32>> Pieces;
		TArray<int32> PieceOfRoot;
		PieceOfRoot.Init(INDEX_NONE, Mesh.Vertices.Num());
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			int32& Piece = PieceOfRoot[FindRoot(Parent, Mesh.Triangles[T].X)];
			if (Piece == INDEX_NONE)
			{
				Piece = Pieces.AddDefaulted();
			}
			Pieces[Piece].Add(T);
		}
		return Pieces;
	}

	TArray<TArray<int32>> FindBoundaryLoops(const FZMMeshData& Mesh)
	{
		// Every directed use of an undirected edge, +1 from the smaller to the larger index; sorting groups an edge's uses.
		TArray<uint64> Uses;
		Uses.Reserve(Mesh.Triangles.Num() * 3);
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			const int32 V[3] = {Tri.X, Tri.Y, Tri.Z};
			for (int32 K = 0; K < 3; ++K)
			{
				const int32 From = V[K];
				const int32 To = V[(K + 1) % 3];
				// Packs the smaller index high and the larger low, so both directions of an edge
				// share a key. Going from 7 to 3 gives the key of (3, 7) with the low bit set.
				// Indices are non-negative int32 values, so the shift by one loses nothing.
				const uint64 Key = (uint64(uint32(FMath::Min(From, To))) << 32) | uint64(uint32(FMath::Max(From, To)));
				Uses.Add((Key << 1) | (From < To ? 0u : 1u));
			}
		}
		std::sort(Uses.GetData(), Uses.GetData() + Uses.Num());
		TArray<TArray<int32>> Targets;
		Targets.SetNum(Mesh.Vertices.Num());
		for (int32 I = 0; I < Uses.Num();)
		{
			const uint64 Key = Uses[I] >> 1;
			int32 Net = 0;
			for (; I < Uses.Num() && (Uses[I] >> 1) == Key; ++I)
			{
				// Opposite uses cancel. In triangles (0,1,2) and (0,2,3) the edge 0-2 is used once
				// each way and nets 0, while the four outer edges net 1 or -1 and form the
				// boundary.
				Net += (Uses[I] & 1u) != 0 ? -1 : 1;
			}
			const int32 Smaller = int32(Key >> 32);
			const int32 Larger = int32(Key & 0xffffffffu);
			// Boundary half-edges run against the patch's own direction along the edge.
			for (int32 K = 0; K < FMath::Abs(Net); ++K)
			{
				if (Net > 0)
				{
					Targets[Larger].Add(Smaller);
				}
				else
				{
					Targets[Smaller].Add(Larger);
				}
			}
		}
		for (TArray<int32>& List : Targets)
		{
			// Sorting makes the walk below independent of triangle order; Pop then takes the
			// largest target first.
			std::sort(List.GetData(), List.GetData() + List.Num());
		}

		TArray<TArray<int32>> Loops;
		TArray<int32> Position;
		Position.Init(INDEX_NONE, Mesh.Vertices.Num());
		TArray<int32> Path;
		for (int32 Start = 0; Start < Mesh.Vertices.Num(); ++Start)
		{
			Path.Reset();
			Path.Add(Start);
			// Position holds a vertex's index on Path, or INDEX_NONE when it is off the path. Each
			// triangle enters and leaves its vertices equally often, so a walk can run out of
			// edges only back at Start.
			Position[Start] = 0;
			while (true)
			{
				const int32 U = Path.Last();
				if (Targets[U].IsEmpty())
				{
					break;
				}
				const int32 V = Targets[U].Pop();
				const int32 At = Position[V];
				if (At == INDEX_NONE)
				{
					Position[V] = Path.Num();
					Path.Add(V);
					continue;
				}
				// Meeting a vertex already on the path closes a loop, which is cut out while the
				// walk goes on from that vertex. Loops therefore never repeat a vertex, and a
				// figure of eight comes out as two. For the two triangles above, the walk from 0
				// gives 0, 3, 2, 1.
				if (Path.Num() - At >= 3)
				{
					TArray<int32>& Loop = Loops.AddDefaulted_GetRef();
					Loop.Append(Path.GetData() + At, Path.Num() - At);
				}
				for (int32 I = At + 1; I < Path.Num(); ++I)
				{
					Position[Path[I]] = INDEX_NONE;
				}
				Path.SetNum(At + 1);
			}
			for (const int32 V : Path)
			{
				Position[V] = INDEX_NONE;
			}
		}
		return Loops;
	}

	// Fills a loop by cutting off the corner whose two neighbours are closest, again and again. It
	// adds no vertices, and N corners give N - 2 triangles. The loop already runs against the
	// patch's edges, so the caps face consistently with the patch.
	void CapLoop(const FZMMeshData& Mesh, const TArray<int32>& Loop, TArray<FIntVector>& OutTriangles)
	{
		const int32 N = Loop.Num();
		if (N < 3)
		{
			return;
		}
		TArray<int32> Prev;
		TArray<int32> Next;
		TArray<uint8> Removed;
		Prev.SetNumUninitialized(N);
		Next.SetNumUninitialized(N);
		Removed.Init(0, N);
		for (int32 I = 0; I < N; ++I)
		{
			Prev[I] = (I + N - 1) % N;
			Next[I] = (I + 1) % N;
		}
		std::priority_queue<FZMEar, std::vector<FZMEar>, FEarOrder> Heap;
		auto PushEar = [&](int32 I)
		{
			const double Key = (Mesh.Vertices[Loop[Next[I]]] - Mesh.Vertices[Loop[Prev[I]]]).SizeSquared();
			Heap.push(FZMEar{Key, Prev[I], I, Next[I]});
		};
		for (int32 I = 0; I < N; ++I)
		{
			PushEar(I);
		}
		int32 Remaining = N;
		while (!Heap.empty() && Remaining > 2)
		{
			const FZMEar Ear = Heap.top();
			Heap.pop();
			// Cutting an ear changes its neighbours' links but leaves their old heap entries
			// behind. An entry whose links no longer match is skipped, since PushEar has queued a
			// fresh one.
			if (Removed[Ear.Cur] != 0 || Prev[Ear.Cur] != Ear.Prev || Next[Ear.Cur] != Ear.Next)
			{
				continue;
			}
			OutTriangles.Add(FIntVector(Loop[Ear.Prev], Loop[Ear.Cur], Loop[Ear.Next]));
			Removed[Ear.Cur] = 1;
			Next[Ear.Prev] = Ear.Next;
			Prev[Ear.Next] = Ear.Prev;
			if (Remaining-- == 3)
			{
				break;
			}
			PushEar(Ear.Prev);
			PushEar(Ear.Next);
		}
	}
}

// OutError is set only by a failed clean-up; a cancel, a patch without area or a failure of every
// march returns false with it empty. OutSolid may already hold a candidate when false is returned.
bool FZMPaintedRegion::BuildSolid(const FZMMeshData& Source, const FZMMeshData& Patch, const FZMCancelToken& Cancel, FZMMeshData& OutSolid,
	double& OutUncovered, FString& OutError, double FollowTolerance, FZMMeshData* OutMarched)
{
	using namespace ZMPaintedRegionDetail;
	OutError.Empty();
	OutUncovered = 1.0;

	FZMMeshData Cleaned;
	if (!ZMPaintMesh::CleanPainted(Patch, Cleaned, OutError))
	{
		return false;
	}

	ZMPaintMesh::FTrees SourceTrees(Source);
	if (Cancel.IsCancelled())
	{
		return false;
	}
	SourceTrees.BuildWinding();

	// Later steps see the flipped triangles.
	if (!OrientPieces(Cleaned, SourceTrees, Cancel))
	{
		return false;
	}

	const double Area = ZMPaintMesh::TotalArea(Cleaned);
	const FBox Bounds = ZMPaintMesh::VertexBounds(Cleaned);
	const double Extent = Bounds.IsValid ? (Bounds.Max - Bounds.Min).GetMax() : 0.0;
	// Written as negated comparisons so that a NaN is refused too.
	if (!(Area > 0.0) || !(Extent > 0.0))
	{
		return false;
	}

	// Caps go only into Closed. Cleaned stays without them, because coverage is rated on the
	// painted triangles alone.
	FZMMeshData Closed;
	Closed.Vertices = Cleaned.Vertices;
	Closed.Triangles = Cleaned.Triangles;
	for (const TArray<int32>& Loop : FindBoundaryLoops(Cleaned))
	{
		CapLoop(Cleaned, Loop, Closed.Triangles);
	}
	ZMPaintMesh::FTrees ClosedTrees(Closed);
	ClosedTrees.BuildWinding();

	// Area 10000 and extent 100 give max(2, 0.39) = 2. For a long thin patch the second term takes
	// over and limits the cells along the longest side to 256 at full scale, or about 483 at 0.53.
	const double BaseCell = FMath::Max(FMath::Sqrt(Area / 2500.0), Extent / 256.0);
	const double Scales[3] = {1.0, 0.71, 0.53};
	FZMMeshData PlainSolids[3];
	FZMWindingMemo Memos[3];
	bool bAnySucceeded = false;
	double BestUncovered = 1.0;
	double BestCell = 0.0;
	bool bBestPlain = false;

	// True when the solid is good enough to stop at.
	auto Rate = [&](const FZMMeshData& Solid, double Cell, bool bPlain)
	{
		const double Uncovered = UncoveredFraction(Cleaned, Solid, Cell, nullptr);
		// The first solid is taken whatever its rating; later ones must be strictly better, so a
		// tie keeps the earlier solid.
		if (!bAnySucceeded || Uncovered < BestUncovered)
		{
			BestUncovered = Uncovered;
			BestCell = Cell;
			bBestPlain = bPlain;
			OutUncovered = Uncovered;
			OutSolid = Solid;
		}
		bAnySucceeded = true;
		return Uncovered <= 0.02;
	};

	FZMPaintField Field;
	Field.ClosedWinding = &ClosedTrees;
	Field.SourceWinding = &SourceTrees;

	// A march cuts edges and corners back by up to one cell, so where the closed patch's own inside
	// won, the solid is refined towards that surface; a band's solid follows the source instead.
	auto Finish = [&]()
	{
		// A surface loop fanned across itself leaves two triangles of one cell crossing, which the
		// backend refuses; flips inside the loop mend that without moving a vertex.
		if (bAnySucceeded && !Cancel.IsCancelled())
		{
			ZMSolidCheck::RepairCrossings(OutSolid);
		}
		if (bAnySucceeded && bBestPlain && FollowTolerance > 0.0)
		{
			// The copy is taken before FollowClosedSurface receives OutSolid, and emptied again if
			// that returns 0. When no plain solid won, OutMarched keeps what the caller passed in.
			if (OutMarched != nullptr)
			{
				*OutMarched = OutSolid;
			}
			// A march cuts off at most about a cell.
			if (FollowClosedSurface(OutSolid, Closed, ClosedTrees, FollowTolerance, 1.5 * BestCell, Cancel) == 0 && OutMarched != nullptr)
			{
				*OutMarched = FZMMeshData();
			}
		}
		return bAnySucceeded && !Cancel.IsCancelled();
	};
	for (int32 Pass = 0; Pass < 3; ++Pass)
	{
		if (Cancel.IsCancelled())
		{
			return false;
		}
		const double Cell = Scales[Pass] * BaseCell;
		FZMMeshData Solid;
		FZMPaintField PassField = Field;
		// The plain and band marches of one Pass use the same memo, as they share Closed and the
		// cell size. Another cell size needs its own.
		PassField.Memo = &Memos[Pass];
		if (MarchSolid(Closed, PassField, Cell, Cancel, Solid))
		{
			PlainSolids[Pass] = Solid;
			if (Rate(Solid, Cell, true))
			{
				return Finish();
			}
		}
	}
	for (int32 Pass = 0; Pass < 3; ++Pass)
	{
		if (Cancel.IsCancelled())
		{
			return false;
		}
		const double Cell = Scales[Pass] * BaseCell;
		TArray<int32> BandTriangles;
		UncoveredFraction(Cleaned, PlainSolids[Pass], 0.5 * Cell, &BandTriangles);
		if (BandTriangles.IsEmpty())
		{
			continue;
		}
		FZMMeshData Band;
		FString BandError;
		if (!Cleaned.ExtractSubset(BandTriangles, Band, BandError))
		{
			continue;
		}
		// BandField only points to Band and BandTrees, so both must live until MarchSolid returns.
		// No winding tree is built here, so BandTrees can answer distance queries only.
		ZMPaintMesh::FTrees BandTrees(Band);
		FZMPaintField BandField = Field;
		BandField.BandMesh = &Band;
		BandField.BandTrees = &BandTrees;
		BandField.Memo = &Memos[Pass];
		FZMMeshData Solid;
		// A band that thickened nothing marched the plain pass's solid again, already rated.
		if (MarchSolid(Closed, BandField, Cell, Cancel, Solid) && Memos[Pass].Thickened > 0 && Rate(Solid, Cell, false))
		{
			return Finish();
		}
	}
	// No solid met the 2 percent limit, yet the best one is still returned as success, so the
	// caller has to read OutUncovered to judge it.
	return Finish();
}
