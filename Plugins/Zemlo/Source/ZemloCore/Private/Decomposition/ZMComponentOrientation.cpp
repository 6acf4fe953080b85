#include "Decomposition/ZMDecomposition.h"

#include "Geometry/ZMMeshData.h"
#include "Geometry/ZMUnionFind.h"

#include <algorithm>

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
}

bool FZMDecomposition::OrientComponentsOutward(FZMMeshData& Mesh, FZMMeshComponents* OutComponents, const FZMCancelToken* CancelToken)
{
	FZMMeshComponents LocalComponents;
	FZMMeshComponents& Components = OutComponents != nullptr ? *OutComponents : LocalComponents;
	Components = FZMMeshComponents();

	const int32 VertexCount = Mesh.Vertices.Num();
	const int32 TriangleCount = Mesh.Triangles.Num();
	auto IsValidTriangle = [VertexCount](const FIntVector& Tri)
	{
		return Tri.X >= 0 && Tri.X < VertexCount && Tri.Y >= 0 && Tri.Y < VertexCount && Tri.Z >= 0 && Tri.Z < VertexCount;
	};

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

	// Components are numbered in the order of their first triangle.
	Components.TriangleComponent.Init(INDEX_NONE, TriangleCount);
	TArray<int32> RootComponent;
	RootComponent.Init(INDEX_NONE, VertexCount);
	int32 ComponentCount = 0;
	TArray<int32> TriangleOffsets;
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
	// Each component's triangles, ascending.
	TArray<int32> ComponentTriangles;
	ComponentTriangles.SetNumUninitialized(TriangleOffsets[ComponentCount]);
	{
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

	Components.Closed.Init(1, ComponentCount);
	Components.Solid.Init(0, ComponentCount);
	Components.Container.Init(INDEX_NONE, ComponentCount);
	Components.Flipped.Init(0, ComponentCount);
	Components.SolidRoot.Init(INDEX_NONE, ComponentCount);

	TArray<double> SignedVolume6;
	SignedVolume6.Init(0.0, ComponentCount);
	TArray<FComponentBox> Boxes;
	Boxes.SetNum(ComponentCount);
	// Each component's vertices in order of first appearance.
	TArray<int32> ComponentVertices;
	TArray<int32> VertexOffsets;
	VertexOffsets.Add(0);
	TBitArray<> Seen(false, VertexCount);
	// Directed edge uses of one component: the undirected key shifted up one bit, the low bit set
	// for a use that runs from the higher to the lower vertex. Sorting groups the uses of each edge.
	TArray<uint64> EdgeUses;

	for (int32 C = 0; C < ComponentCount; ++C)
	{
		if (C % 64 == 0 && IsPolledCancelled(CancelToken))
		{
			return false;
		}
		const int32 First = TriangleOffsets[C];
		const int32 Count = TriangleOffsets[C + 1] - First;
		const FVector Reference = Mesh.Vertices[Mesh.Triangles[ComponentTriangles[First]].X];
		double Volume6 = 0.0;
		FComponentBox& Box = Boxes[C];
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

	// The tightest closed solid around each component, by box volume, box containment and winding number.
	TArray<double> BoxVolumes;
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
		const int32 VertexFirst = VertexOffsets[K];
		const int32 VertexNum = VertexOffsets[K + 1] - VertexFirst;
		const int32 Stride = FMath::Max(1, VertexNum / 256);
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
			const int32* JTriangles = ComponentTriangles.GetData() + TriangleOffsets[J];
			const int32 JCount = TriangleOffsets[J + 1] - TriangleOffsets[J];
			bool bInside = true;
			for (int32 S = 0; S < VertexNum; S += Stride)
			{
				if (IsPolledCancelled(CancelToken))
				{
					return false;
				}
				const FVector& Q = Mesh.Vertices[ComponentVertices[VertexFirst + S]];
				if (FMath::Abs(WindingNumber(Mesh, JTriangles, JCount, Q)) <= 0.5)
				{
					bInside = false;
					break;
				}
			}
			if (bInside)
			{
				Best = J;
			}
		}
		Components.Container[K] = Best;
	}

	// Containers are handled before what they contain: box volumes grow strictly along a chain.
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
	return true;
}
