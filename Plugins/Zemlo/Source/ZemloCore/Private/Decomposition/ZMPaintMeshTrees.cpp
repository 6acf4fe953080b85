#include "Decomposition/ZMPaintMeshTrees.h"

#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshPreprocessor.h"

namespace ZMPaintMesh
{
	TArray<int32> FlatIndices(const FZMMeshData& Mesh)
	{
		TArray<int32> Indices;
		Indices.SetNumUninitialized(Mesh.Triangles.Num() * 3);
		for (int32 T = 0; T < Mesh.Triangles.Num(); ++T)
		{
			Indices[T * 3 + 0] = Mesh.Triangles[T].X;
			Indices[T * 3 + 1] = Mesh.Triangles[T].Y;
			Indices[T * 3 + 2] = Mesh.Triangles[T].Z;
		}
		return Indices;
	}

	TArray<FVector> SampleTriangles(const FZMMeshData& Mesh, TConstArrayView<int32> Triangles, double Spacing)
	{
		TArray<FVector> Points;
		for (const int32 T : Triangles)
		{
			const FVector& A = Mesh.Vertices[Mesh.Triangles[T].X];
			const FVector& B = Mesh.Vertices[Mesh.Triangles[T].Y];
			const FVector& C = Mesh.Vertices[Mesh.Triangles[T].Z];
			const double Longest = FMath::Max((B - A).Size(), FMath::Max((C - B).Size(), (A - C).Size()));
			const int32 Steps = Spacing > 0.0 ? FMath::Clamp(int32(FMath::CeilToDouble(Longest / Spacing)), 1, 64) : 1;
			for (int32 I = 0; I <= Steps; ++I)
			{
				for (int32 J = 0; I + J <= Steps; ++J)
				{
					Points.Add(A + (B - A) * (double(I) / Steps) + (C - A) * (double(J) / Steps));
				}
			}
		}
		return Points;
	}

	double TotalArea(const FZMMeshData& Mesh)
	{
		double Area = 0.0;
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			Area += TriangleArea(Mesh.Vertices[Tri.X], Mesh.Vertices[Tri.Y], Mesh.Vertices[Tri.Z]);
		}
		return Area;
	}

	bool CleanPainted(const FZMMeshData& Painted, FZMMeshData& OutCleaned, FString& OutError)
	{
		const FZMMeshPreprocessSettings Settings = ZMDecomposition::MakeCleanupSettings(false, false);
		FZMMeshPreprocessReport Report;
		if (!FZMMeshPreprocessor::Process(Painted, OutCleaned, Report, Settings))
		{
			OutError = Report.Error;
			return false;
		}
		return true;
	}

	FTrees::FTrees(const FZMMeshData& Mesh) : Indices(FlatIndices(Mesh)), Adapter(&Mesh.Vertices, &Indices)
	{
		AABB = MakeUnique<FTree>(&Adapter);
	}

	void FTrees::BuildWinding()
	{
		WindingTree = MakeUnique<FWindingTree>(AABB.Get());
	}

	namespace
	{
		// Deep enough for any tree of up to 2^31 triangles split at the median.
		constexpr int32 MaxStack = 64;

		/** A node to open, with the squared distance of its box from the query point. */
		struct FPending
		{
			int32 Node = 0;
			double DistanceSquared = 0.0;
		};

		/**
		 * The engine tree's nearest search, step for step (nearer child first, the left one on a tie;
		 * a box at the bound still opened; the same triangle box test), so rounding cannot make an
		 * answer differ from the engine's. Visit(Tid, A, B, C) sees each triangle whose box lies
		 * within Bound, which it may lower, and returns true to stop; Leaf is the node holding it.
		 */
		template <typename FunctionType>
		void WalkNear(const FTree& Tree, const FArrayAdapter& Adapter, const FVector& P, const double& Bound, FunctionType&& Visit)
		{
			const TArray<FTree::FNode>& Nodes = Tree.GetNodes();
			if (Nodes.IsEmpty())
			{
				return;
			}
			const TArray<int32>& Order = Tree.GetTriangleOrder();
			FPending Stack[MaxStack];
			int32 Top = 0;
			Stack[Top++] = {0, Nodes[0].Box.DistanceSquared(P)};
			while (Top > 0)
			{
				const FPending Pending = Stack[--Top];
				if (Pending.DistanceSquared > Bound)
				{
					continue;
				}
				const FTree::FNode& Node = Nodes[Pending.Node];
				if (Node.IsLeaf())
				{
					for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
					{
						FVector A, B, C;
						Adapter.GetTriVertices(Order[Index], A, B, C);
						if (UE::Geometry::FAxisAlignedBox3d(A, B, C).DistanceSquared(P) <= Bound && Visit(Order[Index], A, B, C, Pending.Node))
						{
							return;
						}
					}
					continue;
				}
				const FPending Left{Node.Left, Nodes[Node.Left].Box.DistanceSquared(P)};
				const FPending Right{Node.Right, Nodes[Node.Right].Box.DistanceSquared(P)};
				const bool bLeftFirst = Left.DistanceSquared <= Right.DistanceSquared;
				Stack[Top++] = bLeftFirst ? Right : Left;
				Stack[Top++] = bLeftFirst ? Left : Right;
			}
		}

		bool IsFinitePoint(const FVector& P) { return FMath::IsFinite(P.X) && FMath::IsFinite(P.Y) && FMath::IsFinite(P.Z); }

		/** The engine's squared search limit for MaxDistance; false when the search finds nothing at all. */
		bool SquaredLimit(double MaxDistance, double& OutLimit)
		{
			OutLimit = TNumericLimits<double>::Max();
			if (MaxDistance < TNumericLimits<double>::Max())
			{
				if (!(MaxDistance >= 0.0))
				{
					return false;
				}
				OutLimit = MaxDistance * MaxDistance;
			}
			return true;
		}
	}

	int32 FTrees::FindNearestTriangle(const FVector& P, double& OutDistanceSquared, double MaxDistance) const
	{
		OutDistanceSquared = TNumericLimits<double>::Max();
		double Best = 0.0;
		if (!IsFinitePoint(P) || !SquaredLimit(MaxDistance, Best))
		{
			return INDEX_NONE;
		}
		int32 BestTid = INDEX_NONE;
		WalkNear(*AABB, Adapter, P, Best,
			[&](int32 Tid, const FVector& A, const FVector& B, const FVector& C, int32)
			{
				const double DistanceSquared = UE::Geometry::MeshSpatial::PointTriangleDistanceSquared(P, A, B, C);
				if (DistanceSquared < Best || (DistanceSquared == Best && (BestTid == INDEX_NONE || Tid < BestTid)))
				{
					Best = DistanceSquared;
					BestTid = Tid;
				}
				return false;
			});
		if (BestTid != INDEX_NONE)
		{
			OutDistanceSquared = Best;
		}
		return BestTid;
	}

	bool FTrees::IsFartherThan(const FVector& P, double Limit, int32* InOutHint) const
	{
		// Until the engine's search finds a triangle its bound stays the limit, so it prunes as this
		// walk does; any triangle within the limit settles the answer. That includes the hint: the
		// boxes above a triangle hold its box, so they lie no farther than it does.
		double LimitSquared = 0.0;
		if (!IsFinitePoint(P) || !SquaredLimit(Limit, LimitSquared))
		{
			return true;
		}
		auto IsWithin = [this, &P, LimitSquared](int32 Tid)
		{
			FVector A, B, C;
			Adapter.GetTriVertices(Tid, A, B, C);
			return UE::Geometry::FAxisAlignedBox3d(A, B, C).DistanceSquared(P) <= LimitSquared && UE::Geometry::MeshSpatial::PointTriangleDistanceSquared(P, A, B, C) <= LimitSquared;
		};
		if (InOutHint != nullptr && *InOutHint != INDEX_NONE)
		{
			const FTree::FNode& Leaf = AABB->GetNodes()[*InOutHint];
			const TArray<int32>& Order = AABB->GetTriangleOrder();
			for (int32 Index = Leaf.First; Index < Leaf.First + Leaf.Count; ++Index)
			{
				if (IsWithin(Order[Index]))
				{
					return false;
				}
			}
		}
		bool bFound = false;
		WalkNear(*AABB, Adapter, P, LimitSquared,
			[&](int32 Tid, const FVector& A, const FVector& B, const FVector& C, int32 Leaf)
			{
				bFound = UE::Geometry::MeshSpatial::PointTriangleDistanceSquared(P, A, B, C) <= LimitSquared;
				if (bFound && InOutHint != nullptr)
				{
					*InOutHint = Leaf;
				}
				return bFound;
			});
		return !bFound;
	}
}
