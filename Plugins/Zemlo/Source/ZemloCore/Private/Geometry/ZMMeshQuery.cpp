/*
 * Finds the first triangle a ray hits and the surface point nearest to a position, using a tree of
 * bounding boxes. Build validates and copies the mesh, then BuildNode halves TriangleOrder
 * recursively, so that each node owns one contiguous run of it. Both queries walk down from node 0
 * with an explicit stack and skip boxes that cannot improve on the best result so far. They report
 * original triangle indices, and find nothing when no Build has succeeded.
 */
#include "Geometry/ZMMeshQuery.h"

#include <algorithm>

namespace
{
	// Walk stack that lives on the call stack for ordinary tree depths and only
	// spills to the heap for deeper trees.
	template <typename ElementType>
	class TZMWalkStack
	{
	public:
		void Push(const ElementType& Element)
		{
			if (Size < InlineCapacity)
			{
				Inline[Size] = Element;
			}
			else
			{
				const int32 SpillIndex = Size - InlineCapacity;
				// Pop never shrinks Spill, so a slot left from an earlier push is overwritten, and
				// Add runs only when the stack is deeper than ever before. The 65th element goes
				// to Spill[0].
				if (SpillIndex < Spill.Num())
				{
					Spill[SpillIndex] = Element;
				}
				else
				{
					Spill.Add(Element);
				}
			}
			++Size;
		}

		ElementType Pop()
		{
			// The caller must check IsEmpty first; popping an empty stack would make Size
			// negative.
			--Size;
			return Size < InlineCapacity ? Inline[Size] : Spill[Size - InlineCapacity];
		}

		bool IsEmpty() const { return Size == 0; }

	private:
		// The walks replace a node by its two children, so the stack grows by at most one entry
		// per tree level.
		static constexpr int32 InlineCapacity = 64;
		ElementType Inline[InlineCapacity];
		TArray<ElementType> Spill;
		int32 Size = 0;
	};

	struct FZMNearestEntry
	{
		int32 Node;
		// Squared distance to the node's box, kept from the push so that a stale entry can be
		// dropped without reading the node.
		double DistanceSquared;
	};

	constexpr double LargestFinite = 1.7976931348623157e308;

	FORCEINLINE bool IsFiniteVector(const FVector& V)
	{
		return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
	}

	FORCEINLINE double AxisGap(double Min, double Max, double P)
	{
		// Zero inside the interval, otherwise the distance to its nearer end. For the interval 2
		// to 5, P = 1 gives 1, P = 3 gives 0 and P = 7 gives 2.
		return FMath::Max(FMath::Max(Min - P, 0.0), P - Max);
	}

	FORCEINLINE double BoxDistanceSquared(const FBox& Box, const FVector& P)
	{
		const double GapX = AxisGap(Box.Min.X, Box.Max.X, P.X);
		const double GapY = AxisGap(Box.Min.Y, Box.Max.Y, P.Y);
		const double GapZ = AxisGap(Box.Min.Z, Box.Max.Z, P.Z);
		return (GapX * GapX + GapY * GapY) + GapZ * GapZ;
	}

	// One slab of the ray-box test; false when the ray misses the slab within [Low, High].
	FORCEINLINE bool ClipSlab(double Direction, double Origin, double Min, double Max, double& Low, double& High)
	{
		// A ray almost parallel to the slab would divide by nearly zero, so it passes or fails on
		// its origin alone and leaves Low and High as they are.
		if (FMath::Abs(Direction) < 1e-15)
		{
			return !(Origin < Min || Origin > Max);
		}
		const double T0 = (Min - Origin) / Direction;
		const double T1 = (Max - Origin) / Direction;
		// A negative direction swaps T0 and T1, hence the inner Min and Max. For the slab 2 to 4,
		// origin 10 and direction -1 they are 8 and 6, so the ray is inside from 6 to 8. Low and
		// High carry over to the next axis, which narrows them further.
		Low = FMath::Max(FMath::Min(T0, T1), Low);
		High = FMath::Min(FMath::Max(T0, T1), High);
		return !(Low > High);
	}

	FORCEINLINE FVector ClosestPointOnSegment(const FVector& P, const FVector& S, const FVector& E)
	{
		const FVector SE = E - S;
		const double LengthSquared = SE | SE;
		double Param = 0.0;
		// A segment of almost no length keeps Param at 0 and yields its start point.
		if (LengthSquared > 1e-30)
		{
			Param = FMath::Clamp(((P - S) | SE) / LengthSquared, 0.0, 1.0);
		}
		return S + SE * Param;
	}

	struct FZMSplitKey
	{
		double Key;
		int32 Triangle;
	};
}

// Per-triangle values gathered once per build, so that each node reads three plain
// vectors instead of chasing corner indices, plus one key buffer shared by all nodes.
struct FZMMeshQuery::FBuildScratch
{
	TArray<FVector> TriangleMin;
	TArray<FVector> TriangleMax;
	// (A + B) + C on each axis: the split key, and three times the centroid.
	TArray<FVector> CornerSum;
	// Each node uses only the slots of its own run and copies the result to TriangleOrder before
	// recursing, so its children may overwrite them.
	TArray<FZMSplitKey> Keys;
};

bool FZMMeshQuery::Build(const FZMMeshData& Mesh, FString& OutError)
{
	// Cleared before validation, so that a failed build leaves an empty tree and not the previous
	// mesh; both queries test for empty Nodes.
	Vertices.Empty();
	Triangles.Empty();
	TriangleOrder.Empty();
	Nodes.Empty();

	if (!Mesh.Validate(OutError))
	{
		return false;
	}

	Vertices = Mesh.Vertices;
	Triangles = Mesh.Triangles;
	const int32 NumTriangles = Triangles.Num();
	TriangleOrder.SetNumUninitialized(NumTriangles);

	FBuildScratch Scratch;
	Scratch.TriangleMin.SetNumUninitialized(NumTriangles);
	Scratch.TriangleMax.SetNumUninitialized(NumTriangles);
	Scratch.CornerSum.SetNumUninitialized(NumTriangles);
	Scratch.Keys.SetNumUninitialized(NumTriangles);
	for (int32 Index = 0; Index < NumTriangles; ++Index)
	{
		TriangleOrder[Index] = Index;
		const FIntVector& Tri = Triangles[Index];
		const FVector& A = Vertices[Tri.X];
		const FVector& B = Vertices[Tri.Y];
		const FVector& C = Vertices[Tri.Z];
		Scratch.TriangleMin[Index] = A.ComponentMin(B).ComponentMin(C);
		Scratch.TriangleMax[Index] = A.ComponentMax(B).ComponentMax(C);
		Scratch.CornerSum[Index] = A + B + C;
	}
	Nodes.Reserve(NumTriangles / 2 + 1);
	// Nodes is empty at this point, so the root becomes node 0, where both queries start.
	BuildNode(0, NumTriangles, Scratch);
	return true;
}

int32 FZMMeshQuery::BuildNode(int32 First, int32 Count, FBuildScratch& Scratch)
{
	// Starting inverted, with the minimum at the largest value and the maximum at the smallest,
	// lets the first triangle set both.
	FVector BoundsMin(LargestFinite);
	FVector BoundsMax(-LargestFinite);
	FVector CentroidMin(LargestFinite);
	FVector CentroidMax(-LargestFinite);
	for (int32 Position = First; Position < First + Count; ++Position)
	{
		const int32 Triangle = TriangleOrder[Position];
		BoundsMin = BoundsMin.ComponentMin(Scratch.TriangleMin[Triangle]);
		BoundsMax = BoundsMax.ComponentMax(Scratch.TriangleMax[Triangle]);
		const FVector Centroid = Scratch.CornerSum[Triangle] * (1.0 / 3.0);
		CentroidMin = CentroidMin.ComponentMin(Centroid);
		CentroidMax = CentroidMax.ComponentMax(Centroid);
	}

	const int32 NodeIndex = Nodes.AddDefaulted();
	{
		// The reference must not outlive this block: the recursive calls append to Nodes and can
		// move its storage. That is why the child links are written through the index at the end.
		FNode& Node = Nodes[NodeIndex];
		if (Count > 0)
		{
			Node.Bounds = FBox(BoundsMin, BoundsMax);
		}
		Node.First = First;
		Node.Count = Count;
	}
	// A leaf returns before Left and Right are set; the queries recognise it by a negative Left.
	if (Count <= MaxLeafTriangles)
	{
		return NodeIndex;
	}

	// The split axis is the one along which the centroids spread most, with ties going to X before
	// Y before Z: an extent of (3, 5, 5) picks Y.
	const FVector Extent = CentroidMax - CentroidMin;
	int32 Axis = 2;
	if (Extent.X >= Extent.Y && Extent.X >= Extent.Z)
	{
		Axis = 0;
	}
	else if (Extent.Y >= Extent.Z)
	{
		Axis = 1;
	}

	// The run is ordered by key, equal keys by triangle index: a total order. Only the
	// split position and the order inside leaves are ever observable (an inner child
	// re-orders its own run), so the run is partitioned at the median and only halves
	// that become leaves are sorted; the result equals a full sort of the run.
	FZMSplitKey* Keys = Scratch.Keys.GetData() + First;
	for (int32 Offset = 0; Offset < Count; ++Offset)
	{
		const int32 Triangle = TriangleOrder[First + Offset];
		Keys[Offset].Key = Scratch.CornerSum[Triangle][Axis];
		Keys[Offset].Triangle = Triangle;
	}
	auto Less = [](const FZMSplitKey& L, const FZMSplitKey& R)
	{ return L.Key < R.Key || (L.Key == R.Key && L.Triangle < R.Triangle); };
	// Halving by count, not by position, keeps the tree balanced and the recursion finite even if
	// all centroids coincide. A run of 9 splits into 4 and 5.
	const int32 LeftCount = Count / 2;
	const int32 RightCount = Count - LeftCount;
	std::nth_element(Keys, Keys + LeftCount, Keys + Count, Less);
	if (LeftCount <= MaxLeafTriangles)
	{
		std::sort(Keys, Keys + LeftCount, Less);
	}
	if (RightCount <= MaxLeafTriangles)
	{
		std::sort(Keys + LeftCount, Keys + Count, Less);
	}
	// The new order must be written back before the recursion, since the children read their runs
	// from TriangleOrder.
	for (int32 Offset = 0; Offset < Count; ++Offset)
	{
		TriangleOrder[First + Offset] = Keys[Offset].Triangle;
	}

	const int32 Left = BuildNode(First, LeftCount, Scratch);
	const int32 Right = BuildNode(First + LeftCount, RightCount, Scratch);
	Nodes[NodeIndex].Left = Left;
	Nodes[NodeIndex].Right = Right;
	return NodeIndex;
}

FVector FZMMeshQuery::ClosestPointOnTriangle(const FVector& P, const FVector& A, const FVector& B, const FVector& C)
{
	const FVector AB = B - A;
	const FVector AC = C - A;
	const FVector Normal = AB ^ AC;
	// The normal's length is twice the area. For a sliver or collapsed triangle the divisions
	// further down would be by nearly zero, so the nearest point is taken from the three edges
	// instead, the earlier edge winning a tie.
	if ((Normal | Normal) <= 1e-28)
	{
		const FVector OnAB = ClosestPointOnSegment(P, A, B);
		const FVector OnBC = ClosestPointOnSegment(P, B, C);
		const FVector OnCA = ClosestPointOnSegment(P, C, A);
		FVector Best = OnAB;
		double BestDistance = FVector::DistSquared(P, OnAB);
		const double DistanceBC = FVector::DistSquared(P, OnBC);
		if (DistanceBC < BestDistance)
		{
			Best = OnBC;
			BestDistance = DistanceBC;
		}
		if (FVector::DistSquared(P, OnCA) < BestDistance)
		{
			Best = OnCA;
		}
		return Best;
	}

	const FVector AP = P - A;
	const double D1 = AB | AP;
	const double D2 = AC | AP;
	// From here on the regions are ruled out in turn: corners, edges, then the face. P lies behind
	// A along both edges, so A itself is nearest.
	if (D1 <= 0.0 && D2 <= 0.0)
	{
		return A;
	}

	const FVector BP = P - B;
	const double D3 = AB | BP;
	const double D4 = AC | BP;
	if (D3 >= 0.0 && D4 <= D3)
	{
		return B;
	}

	const double VC = D1 * D4 - D3 * D2;
	if (VC <= 0.0 && D1 >= 0.0 && D3 <= 0.0)
	{
		// D1 - D3 equals the squared length of AB, so the quotient is how far along AB the
		// projection falls. With A at the origin, B = (4, 0, 0), C = (0, 4, 0) and P = (1, -2, 0),
		// D1 is 4 and D3 is -12, which gives 4 / 16 and the point (1, 0, 0).
		return A + AB * (D1 / (D1 - D3));
	}

	const FVector CP = P - C;
	const double D5 = AB | CP;
	const double D6 = AC | CP;
	if (D6 >= 0.0 && D5 <= D6)
	{
		return C;
	}

	const double VB = D5 * D2 - D1 * D6;
	if (VB <= 0.0 && D2 >= 0.0 && D6 <= 0.0)
	{
		return A + AC * (D2 / (D2 - D6));
	}

	const double VA = D3 * D6 - D5 * D4;
	if (VA <= 0.0 && (D4 - D3) >= 0.0 && (D5 - D6) >= 0.0)
	{
		// The two differences add up to the squared length of BC, so this is the same projection,
		// measured from B.
		return B + (C - B) * ((D4 - D3) / ((D4 - D3) + (D5 - D6)));
	}

	// P projects inside the face. VA, VB and VC are unscaled corner weights; dividing by their sum
	// makes them add up to 1, and A's share is implied by starting at A.
	const double Denominator = 1.0 / (VA + VB + VC);
	return A + AB * (VB * Denominator) + AC * (VC * Denominator);
}

bool FZMMeshQuery::Raycast(const FVector& Origin, const FVector& Direction, FVector& OutHit, int32& OutTriangle, double MaxDistance) const
{
	OutTriangle = -1;
	if (!IsFiniteVector(Direction) || !FMath::IsFinite(MaxDistance))
	{
		return false;
	}
	// With a unit direction, T and MaxDistance are true distances, whatever the length of the
	// vector passed in. A direction too short to normalise comes back as zero and is refused next.
	const FVector Dir = Direction.GetSafeNormal();
	if (Nodes.IsEmpty() || Dir.IsNearlyZero() || !IsFiniteVector(Origin) || MaxDistance < 0.0)
	{
		return false;
	}

	double Best = MaxDistance;
	int32 BestTriangle = -1;
	// Raw pointers keep the container range checks out of the inner loop.
	const FNode* NodeData = Nodes.GetData();
	const FVector* VertexData = Vertices.GetData();
	const FIntVector* TriangleData = Triangles.GetData();
	const int32* OrderData = TriangleOrder.GetData();
	TZMWalkStack<int32> Stack;
	Stack.Push(0);
	while (!Stack.IsEmpty())
	{
		const FNode& Node = NodeData[Stack.Pop()];

		double Low = 0.0;
		// Each hit shortens the interval, which prunes boxes farther away. A box starting exactly
		// at Best is still entered, as the tie rule below needs.
		double High = Best;
		if (!ClipSlab(Dir.X, Origin.X, Node.Bounds.Min.X, Node.Bounds.Max.X, Low, High) || !ClipSlab(Dir.Y, Origin.Y, Node.Bounds.Min.Y, Node.Bounds.Max.Y, Low, High) || !ClipSlab(Dir.Z, Origin.Z, Node.Bounds.Min.Z, Node.Bounds.Max.Z, Low, High))
		{
			continue;
		}

		if (Node.Left >= 0)
		{
			Stack.Push(Node.Left);
			Stack.Push(Node.Right);
			continue;
		}

		for (int32 Position = Node.First; Position < Node.First + Node.Count; ++Position)
		{
			const int32 Triangle = OrderData[Position];
			const FIntVector& Tri = TriangleData[Triangle];
			const FVector& A = VertexData[Tri.X];
			const FVector E1 = VertexData[Tri.Y] - A;
			const FVector E2 = VertexData[Tri.Z] - A;
			const FVector PVec = Dir ^ E2;
			const double Det = E1 | PVec;
			// The determinant is near zero when the ray runs parallel to the triangle's plane or
			// the triangle has no area. Testing its absolute value lets the ray hit from both
			// sides.
			if (FMath::Abs(Det) <= 1e-14)
			{
				continue;
			}
			const FVector TVec = Origin - A;
			const double U = (TVec | PVec) / Det;
			if (U < 0.0 || U > 1.0)
			{
				continue;
			}
			const FVector QVec = TVec ^ E1;
			const double V = (Dir | QVec) / Det;
			// U and V are the weights of the second and third corner; a sum above 1 puts the point
			// beyond the edge opposite the first.
			if (V < 0.0 || U + V > 1.0)
			{
				continue;
			}
			const double T = (E2 | QVec) / Det;
			if (T < 0.0)
			{
				continue;
			}
			// Among equal distances the lowest triangle index wins, so the answer does not depend
			// on the order of the walk. While BestTriangle is still -1, equality accepts a hit at
			// exactly MaxDistance.
			if (T < Best || (T == Best && (BestTriangle < 0 || Triangle < BestTriangle)))
			{
				Best = T;
				BestTriangle = Triangle;
			}
		}
	}

	if (BestTriangle < 0)
	{
		return false;
	}
	OutTriangle = BestTriangle;
	OutHit = Origin + Dir * Best;
	return true;
}

double FZMMeshQuery::NearestPoint(const FVector& Point, FVector& OutPoint, int32& OutTriangle) const
{
	OutTriangle = -1;
	if (Nodes.IsEmpty() || !IsFiniteVector(Point))
	{
		// The largest finite value with OutTriangle at -1 means there is no answer; OutPoint is
		// not written.
		return LargestFinite;
	}

	double Best = LargestFinite;
	const FNode* NodeData = Nodes.GetData();
	const FVector* VertexData = Vertices.GetData();
	const FIntVector* TriangleData = Triangles.GetData();
	const int32* OrderData = TriangleOrder.GetData();
	TZMWalkStack<FZMNearestEntry> Stack;
	Stack.Push({0, BoxDistanceSquared(NodeData[0].Bounds, Point)});
	while (!Stack.IsEmpty())
	{
		const FZMNearestEntry Entry = Stack.Pop();
		// Best may have shrunk since this entry was pushed, so its stored distance is compared
		// again.
		if (Entry.DistanceSquared > Best)
		{
			continue;
		}
		const FNode& Node = NodeData[Entry.Node];
		if (Node.Left < 0)
		{
			for (int32 Position = Node.First; Position < Node.First + Node.Count; ++Position)
			{
				const int32 Triangle = OrderData[Position];
				const FIntVector& Tri = TriangleData[Triangle];
				const FVector Candidate = ClosestPointOnTriangle(Point, VertexData[Tri.X], VertexData[Tri.Y], VertexData[Tri.Z]);
				const double DistanceSquared = FVector::DistSquared(Point, Candidate);
				// Strictly smaller, so among equally near triangles the first one examined is
				// kept, which need not be the lowest index as in Raycast.
				if (DistanceSquared < Best)
				{
					Best = DistanceSquared;
					OutPoint = Candidate;
					OutTriangle = Triangle;
				}
			}
			continue;
		}

		const double LeftDistance = BoxDistanceSquared(NodeData[Node.Left].Bounds, Point);
		const double RightDistance = BoxDistanceSquared(NodeData[Node.Right].Bounds, Point);
		// The nearer child goes on top so it is examined first; the right child wins a tie.
		if (RightDistance <= LeftDistance)
		{
			Stack.Push({Node.Left, LeftDistance});
			Stack.Push({Node.Right, RightDistance});
		}
		else
		{
			Stack.Push({Node.Right, RightDistance});
			Stack.Push({Node.Left, LeftDistance});
		}
	}
	// The search compares squared distances throughout; the root is taken once, for the result.
	return FMath::Sqrt(Best);
}
