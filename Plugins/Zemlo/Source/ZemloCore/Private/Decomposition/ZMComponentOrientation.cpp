#include "Decomposition/ZMDecomposition.h"

#include "Geometry/ZMMeshData.h"
#include "Geometry/ZMUnionFind.h"

#include <algorithm>

// Outward orientation in stages: label the vertex-connected components, measure each (signed
// volume, box, closedness, solidity), find the tightest closed solid around each, settle the
// winding of every nest from its outermost solid, and only then flip triangles, so a cancelled
// run leaves them as they were.

namespace
{
	using ZMUnionFind::FindRoot;
	using ZMUnionFind::Unite;

	bool IsPolledCancelled(const FZMCancelToken* CancelToken)
	{
		return CancelToken != nullptr && CancelToken->IsCancelled();
	}

	struct FComponentBox
	{
		FVector Min = FVector(0.0, 0.0, 0.0);
		FVector Max = FVector(0.0, 0.0, 0.0);
		bool bEmpty = true;

		void Extend(const FVector& P)
		{
			if (bEmpty)
			{
				Min = P;
				Max = P;
				bEmpty = false;
				return;
			}
			Min = FVector(FMath::Min(Min.X, P.X), FMath::Min(Min.Y, P.Y), FMath::Min(Min.Z, P.Z));
			Max = FVector(FMath::Max(Max.X, P.X), FMath::Max(Max.Y, P.Y), FMath::Max(Max.Z, P.Z));
		}

		double Volume() const
		{
			const FVector Size = Max - Min;
			return Size.X * Size.Y * Size.Z;
		}

		// Faces included.
		bool Contains(const FComponentBox& Inner) const
		{
			return Min.X <= Inner.Min.X && Inner.Min.X <= Max.X && Min.X <= Inner.Max.X && Inner.Max.X <= Max.X && Min.Y <= Inner.Min.Y && Inner.Min.Y <= Max.Y && Min.Y <= Inner.Max.Y && Inner.Max.Y <= Max.Y && Min.Z <= Inner.Min.Z && Inner.Min.Z <= Max.Z && Min.Z <= Inner.Max.Z && Inner.Max.Z <= Max.Z;
		}
	};

	// Generalised winding number of a closed triangle set at Q (solid angle over 4 pi).
	double WindingNumber(const FZMMeshData& Mesh, const int32* Triangles, int32 TriangleCount, const FVector& Q)
	{
		double Sum = 0.0;
		for (int32 I = 0; I < TriangleCount; ++I)
		{
			const FIntVector& Tri = Mesh.Triangles[Triangles[I]];
			const FVector A = Mesh.Vertices[Tri.X] - Q;
			const FVector B = Mesh.Vertices[Tri.Y] - Q;
			const FVector C = Mesh.Vertices[Tri.Z] - Q;
			const double LA = A.Size();
			const double LB = B.Size();
			const double LC = C.Size();
			const double Numerator = A | (B ^ C);
			const double Denominator = LA * LB * LC + (A | B) * LC + (A | C) * LB + (B | C) * LA;
			Sum += 2.0 * FMath::Atan2(Numerator, Denominator);
		}
		return Sum / (4.0 * UE_DOUBLE_PI);
	}

	enum class EEnclosure : uint8
	{
		Inside,
		Outside,
		Cancelled,
	};

	/** The locals of one OrientComponentsOutward call and the stages that work on them. */
	class FOrientationRun
	{
	public:
		FOrientationRun(FZMMeshData& InMesh, FZMMeshComponents& InComponents, const FZMCancelToken* InCancelToken)
			: Mesh(InMesh), Components(InComponents), CancelToken(InCancelToken), VertexCount(InMesh.Vertices.Num()), TriangleCount(InMesh.Triangles.Num())
		{
		}

		/** False when cancelled, with the triangles untouched. */
		bool Run();

	private:
		bool IsValidTriangle(const FIntVector& Tri) const
		{
			return Tri.X >= 0 && Tri.X < VertexCount && Tri.Y >= 0 && Tri.Y < VertexCount && Tri.Z >= 0 && Tri.Z < VertexCount;
		}

		/** Numbers the vertex-connected components in the order of their first triangle and lists each one's triangles, ascending. */
		void LabelComponents();

		/** Signed volume, box, vertices, closedness and solidity of every component; false when cancelled. */
		bool MeasureComponents();

		/** One component's measures; EdgeUses and Seen are scratch shared across components. */
		void MeasureComponent(int32 C, TArray<uint64>& EdgeUses, TBitArray<>& Seen);

		/** The tightest closed solid around each component, by box volume, box containment and winding number; false when cancelled. */
		bool FindContainers();

		/** Whether the closed solid J winds around every sampled vertex of K. */
		EEnclosure Encloses(int32 J, int32 K) const;

		/** Containers before what they contain: box volumes grow strictly along a chain. */
		TArray<int32> OrderByDepth() const;

		/** Flipped and SolidRoot of every component, containers first. */
		void AssignWinding(const TArray<int32>& Order);

		void FlipTriangles();

		FZMMeshData& Mesh;
		FZMMeshComponents& Components;
		const FZMCancelToken* CancelToken;
		const int32 VertexCount;
		const int32 TriangleCount;

		int32 ComponentCount = 0;
		// Component C's triangles are ComponentTriangles[TriangleOffsets[C] .. TriangleOffsets[C + 1]).
		TArray<int32> TriangleOffsets;
		TArray<int32> ComponentTriangles;
		TArray<double> SignedVolume6;
		TArray<FComponentBox> Boxes;
		TArray<double> BoxVolumes;
		// Each component's vertices in order of first appearance, delimited by VertexOffsets.
		TArray<int32> ComponentVertices;
		TArray<int32> VertexOffsets;
	};

	bool FOrientationRun::Run()
	{
		LabelComponents();
		if (!MeasureComponents() || !FindContainers())
		{
			return false;
		}
		AssignWinding(OrderByDepth());
		FlipTriangles();
		return true;
	}

	void FOrientationRun::LabelComponents()
	{
		TArray<int32> Parent;
		Parent.SetNumUninitialized(VertexCount);
		for (int32 V = 0; V < VertexCount; ++V)
		{
			Parent[V] = V;
		}
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			if (IsValidTriangle(Tri))
			{
				Unite(Parent, Tri.X, Tri.Y);
				Unite(Parent, Tri.X, Tri.Z);
			}
		}

		Components.TriangleComponent.Init(INDEX_NONE, TriangleCount);
		TArray<int32> RootComponent;
		RootComponent.Init(INDEX_NONE, VertexCount);
		TriangleOffsets.Add(0);
		for (int32 T = 0; T < TriangleCount; ++T)
		{
			const FIntVector& Tri = Mesh.Triangles[T];
			if (!IsValidTriangle(Tri))
			{
				continue;
			}
			int32& Component = RootComponent[FindRoot(Parent, Tri.X)];
			if (Component == INDEX_NONE)
			{
				Component = ComponentCount++;
				TriangleOffsets.Add(0);
			}
			Components.TriangleComponent[T] = Component;
			++TriangleOffsets[Component + 1];
		}
		for (int32 C = 0; C < ComponentCount; ++C)
		{
			TriangleOffsets[C + 1] += TriangleOffsets[C];
		}

		ComponentTriangles.SetNumUninitialized(TriangleOffsets[ComponentCount]);
		TArray<int32> Fill;
		Fill.SetNumUninitialized(ComponentCount);
		for (int32 C = 0; C < ComponentCount; ++C)
		{
			Fill[C] = TriangleOffsets[C];
		}
		for (int32 T = 0; T < TriangleCount; ++T)
		{
			const int32 Component = Components.TriangleComponent[T];
			if (Component != INDEX_NONE)
			{
				ComponentTriangles[Fill[Component]++] = T;
			}
		}
	}

	bool FOrientationRun::MeasureComponents()
	{
		Components.Closed.Init(1, ComponentCount);
		Components.Solid.Init(0, ComponentCount);
		Components.Container.Init(INDEX_NONE, ComponentCount);
		Components.Flipped.Init(0, ComponentCount);
		Components.SolidRoot.Init(INDEX_NONE, ComponentCount);

		SignedVolume6.Init(0.0, ComponentCount);
		Boxes.SetNum(ComponentCount);
		VertexOffsets.Add(0);
		TBitArray<> Seen(false, VertexCount);
		TArray<uint64> EdgeUses;
		for (int32 C = 0; C < ComponentCount; ++C)
		{
			if (C % 64 == 0 && IsPolledCancelled(CancelToken))
			{
				return false;
			}
			MeasureComponent(C, EdgeUses, Seen);
		}
		return true;
	}

	void FOrientationRun::MeasureComponent(int32 C, TArray<uint64>& EdgeUses, TBitArray<>& Seen)
	{
		const int32 First = TriangleOffsets[C];
		const int32 Count = TriangleOffsets[C + 1] - First;
		const FVector Reference = Mesh.Vertices[Mesh.Triangles[ComponentTriangles[First]].X];
		double Volume6 = 0.0;
		FComponentBox& Box = Boxes[C];
		// Directed edge uses: the undirected key shifted up one bit, the low bit set for a use that
		// runs from the higher to the lower vertex. Sorting groups the uses of each edge.
		EdgeUses.Reset();
		for (int32 I = 0; I < Count; ++I)
		{
			const FIntVector& Tri = Mesh.Triangles[ComponentTriangles[First + I]];
			const FVector A = Mesh.Vertices[Tri.X] - Reference;
			const FVector B = Mesh.Vertices[Tri.Y] - Reference;
			const FVector CC = Mesh.Vertices[Tri.Z] - Reference;
			Volume6 += A | (B ^ CC);
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const int32 P = Tri[Corner];
				const int32 Q = Tri[(Corner + 1) % 3];
				Box.Extend(Mesh.Vertices[P]);
				if (!Seen[P])
				{
					Seen[P] = true;
					ComponentVertices.Add(P);
				}
				const uint64 Key = (uint64(uint32(FMath::Min(P, Q))) << 32) | uint64(uint32(FMath::Max(P, Q)));
				EdgeUses.Add((Key << 1) | (P < Q ? 0u : 1u));
			}
		}
		VertexOffsets.Add(ComponentVertices.Num());
		SignedVolume6[C] = Volume6;

		// Closed when every edge is used as often in one direction as in the other.
		std::sort(EdgeUses.GetData(), EdgeUses.GetData() + EdgeUses.Num());
		for (int32 I = 0; I < EdgeUses.Num();)
		{
			const uint64 Key = EdgeUses[I] >> 1;
			int32 Balance = 0;
			while (I < EdgeUses.Num() && (EdgeUses[I] >> 1) == Key)
			{
				Balance += (EdgeUses[I] & 1u) != 0 ? -1 : 1;
				++I;
			}
			if (Balance != 0)
			{
				Components.Closed[C] = 0;
				break;
			}
		}

		const double Diagonal = (Box.Max - Box.Min).Size();
		if (FMath::Abs(Volume6) / 6.0 > 1e-6 * Diagonal * Diagonal * Diagonal)
		{
			Components.Solid[C] = 1;
		}
	}

	bool FOrientationRun::FindContainers()
	{
		BoxVolumes.SetNumUninitialized(ComponentCount);
		for (int32 C = 0; C < ComponentCount; ++C)
		{
			BoxVolumes[C] = Boxes[C].Volume();
		}
		for (int32 K = 0; K < ComponentCount; ++K)
		{
			if (IsPolledCancelled(CancelToken))
			{
				return false;
			}
			int32 Best = INDEX_NONE;
			for (int32 J = 0; J < ComponentCount; ++J)
			{
				if (J == K || Components.Closed[J] == 0 || Components.Solid[J] == 0)
				{
					continue;
				}
				if (!(BoxVolumes[J] > BoxVolumes[K]) || (Best != INDEX_NONE && !(BoxVolumes[J] < BoxVolumes[Best])))
				{
					continue;
				}
				if (!Boxes[J].Contains(Boxes[K]))
				{
					continue;
				}
				const EEnclosure Enclosure = Encloses(J, K);
				if (Enclosure == EEnclosure::Cancelled)
				{
					return false;
				}
				if (Enclosure == EEnclosure::Inside)
				{
					Best = J;
				}
			}
			Components.Container[K] = Best;
		}
		return true;
	}

	EEnclosure FOrientationRun::Encloses(int32 J, int32 K) const
	{
		const int32 VertexFirst = VertexOffsets[K];
		const int32 VertexNum = VertexOffsets[K + 1] - VertexFirst;
		const int32 Stride = FMath::Max(1, VertexNum / 256);
		const int32* JTriangles = ComponentTriangles.GetData() + TriangleOffsets[J];
		const int32 JCount = TriangleOffsets[J + 1] - TriangleOffsets[J];
		for (int32 S = 0; S < VertexNum; S += Stride)
		{
			if (IsPolledCancelled(CancelToken))
			{
				return EEnclosure::Cancelled;
			}
			const FVector& Q = Mesh.Vertices[ComponentVertices[VertexFirst + S]];
			if (FMath::Abs(WindingNumber(Mesh, JTriangles, JCount, Q)) <= 0.5)
			{
				return EEnclosure::Outside;
			}
		}
		return EEnclosure::Inside;
	}

	TArray<int32> FOrientationRun::OrderByDepth() const
	{
		TArray<int32> Depth;
		Depth.Init(INDEX_NONE, ComponentCount);
		for (int32 C = 0; C < ComponentCount; ++C)
		{
			int32 Steps = 0;
			for (int32 Up = Components.Container[C]; Up != INDEX_NONE; Up = Components.Container[Up])
			{
				++Steps;
			}
			Depth[C] = Steps;
		}
		TArray<int32> Order;
		Order.SetNumUninitialized(ComponentCount);
		for (int32 C = 0; C < ComponentCount; ++C)
		{
			Order[C] = C;
		}
		std::stable_sort(Order.GetData(), Order.GetData() + ComponentCount, [&Depth](int32 A, int32 B)
			{ return Depth[A] < Depth[B]; });
		return Order;
	}

	void FOrientationRun::AssignWinding(const TArray<int32>& Order)
	{
		// The outermost closed solid of a nest decides the winding of the whole nest. Roles alternate
		// with nesting: a shell wound against a solid around it is that solid's cavity, and anything
		// inside a cavity is a solid of its own again, so a solid floating in a hollow keeps its root.
		for (const int32 K : Order)
		{
			const int32 Container = Components.Container[K];
			if (Components.Closed[K] == 0 || Components.Solid[K] == 0)
			{
				Components.Flipped[K] = 0;
				Components.SolidRoot[K] = K;
			}
			else if (Container == INDEX_NONE)
			{
				Components.Flipped[K] = SignedVolume6[K] < 0.0 ? 1 : 0;
				Components.SolidRoot[K] = K;
			}
			else
			{
				Components.Flipped[K] = Components.Flipped[Container];
				const bool bOppositeSign = (SignedVolume6[K] < 0.0) != (SignedVolume6[Container] < 0.0);
				const bool bContainerIsSolid = Components.SolidRoot[Container] == Container;
				Components.SolidRoot[K] = (bOppositeSign && bContainerIsSolid) ? Container : K;
			}
		}
	}

	void FOrientationRun::FlipTriangles()
	{
		for (int32 T = 0; T < TriangleCount; ++T)
		{
			const int32 Component = Components.TriangleComponent[T];
			if (Component != INDEX_NONE && Components.Flipped[Component] != 0)
			{
				FIntVector& Tri = Mesh.Triangles[T];
				const int32 Swap = Tri.Y;
				Tri.Y = Tri.Z;
				Tri.Z = Swap;
			}
		}
	}
}

bool FZMDecomposition::OrientComponentsOutward(FZMMeshData& Mesh, FZMMeshComponents* OutComponents, const FZMCancelToken* CancelToken)
{
	FZMMeshComponents LocalComponents;
	FZMMeshComponents& Components = OutComponents != nullptr ? *OutComponents : LocalComponents;
	Components = FZMMeshComponents();
	return FOrientationRun(Mesh, Components, CancelToken).Run();
}
