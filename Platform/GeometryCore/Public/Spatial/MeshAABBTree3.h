#pragma once

// Bounding-box tree over the triangles of a mesh type (FDynamicMesh3, TIndexMeshArrayAdapter, or
// anything with MaxTriangleID, IsTriangle, IsVertex, GetTriangle and GetTriVertices).

#include "BoxTypes.h"
#include "Containers/Array.h"
#include "HAL/Platform.h"
#include "IndexTypes.h"
#include "Math/NumericLimits.h"
#include "Spatial/SpatialInterfaces.h"
#include "VectorTypes.h"

#include <algorithm>

namespace UE::Geometry
{
	namespace MeshSpatial
	{
		// Squared distance from P to the closed triangle (A, B, C); degenerate triangles are measured to their edges.
		GEOMETRYCORE_API double PointTriangleDistanceSquared(const FVector3d& P, const FVector3d& A, const FVector3d& B, const FVector3d& C);
	}

	/**
	 * Built once over the mesh as it is (construction builds it unless told not to); rebuild
	 * after the mesh changes. Same mesh, same tree, same answers: splits and ties are decided
	 * by triangle id.
	 */
	template <typename TriangleMeshType>
	class TMeshAABBTree3 : public IMeshSpatial
	{
	public:
		using MeshType = TriangleMeshType;

		static constexpr int32 InvalidID = -1;
		// Leaves hold at most this many triangles.
		static constexpr int32 LeafMaxTriCount = 8;

		struct FNode
		{
			FAxisAlignedBox3d Box;
			// Run of GetTriangleOrder() the node covers; children split it in two.
			int32 First = 0;
			int32 Count = 0;
			// -1 for a leaf.
			int32 Left = -1;
			int32 Right = -1;

			bool IsLeaf() const { return Left < 0; }
		};

		TMeshAABBTree3() = default;
		explicit TMeshAABBTree3(const TriangleMeshType* SourceMesh, bool bAutoBuild = true) { SetMesh(SourceMesh, bAutoBuild); }

		void SetMesh(const TriangleMeshType* SourceMesh, bool bAutoBuild = true)
		{
			Mesh = SourceMesh;
			Nodes.Reset();
			TriangleOrder.Reset();
			bBuilt = false;
			if (bAutoBuild)
			{
				Build();
			}
		}

		const TriangleMeshType* GetMesh() const { return Mesh; }

		void Build()
		{
			Nodes.Reset();
			TriangleOrder.Reset();
			Centroids.Reset();
			TriangleBoxes.Reset();
			OrderedBoxes.Reset();
			bBuilt = true;
			if (Mesh == nullptr)
			{
				return;
			}
			const int32 MaxTriangle = Mesh->MaxTriangleID();
			Centroids.SetNum(MaxTriangle);
			TriangleBoxes.SetNum(MaxTriangle);
			for (int32 Tid = 0; Tid < MaxTriangle; ++Tid)
			{
				if (!Mesh->IsTriangle(Tid))
				{
					continue;
				}
				const FIndex3i Tri = Mesh->GetTriangle(Tid);
				if (!Mesh->IsVertex(Tri.A) || !Mesh->IsVertex(Tri.B) || !Mesh->IsVertex(Tri.C))
				{
					continue;
				}
				FVector3d V0, V1, V2;
				Mesh->GetTriVertices(Tid, V0, V1, V2);
				// A non-finite corner would leave the split order undefined; such a triangle is never found.
				if (!IsFinitePoint(V0) || !IsFinitePoint(V1) || !IsFinitePoint(V2))
				{
					continue;
				}
				TriangleBoxes[Tid] = FAxisAlignedBox3d(V0, V1, V2);
				Centroids[Tid] = (V0 + V1 + V2) / 3.0;
				TriangleOrder.Add(Tid);
			}
			if (!TriangleOrder.IsEmpty())
			{
				Nodes.Reserve(2 * (TriangleOrder.Num() / LeafMaxTriCount + 1));
				BuildNode(0, TriangleOrder.Num());
			}
			Centroids.Empty();
			// Queries read a leaf's boxes in tree order, from one run of memory.
			OrderedBoxes.SetNumUninitialized(TriangleOrder.Num());
			for (int32 Index = 0; Index < TriangleOrder.Num(); ++Index)
			{
				OrderedBoxes[Index] = TriangleBoxes[TriangleOrder[Index]];
			}
			TriangleBoxes.Empty();
		}

		// Built (possibly over an empty mesh).
		bool IsValid(bool bAllowUnsafeModifiedMeshQueries = false) const { return bBuilt && Mesh != nullptr; }

		FAxisAlignedBox3d GetBoundingBox() const { return Nodes.IsEmpty() ? FAxisAlignedBox3d::Empty() : Nodes[0].Box; }

		/**
		 * Nearest triangle to P within Options.MaxDistance (inclusive), with its squared distance.
		 * Equally near triangles go to the lowest id. -1 (and the largest double) when none.
		 */
		virtual int32 FindNearestTriangle(const FVector3d& P, double& NearestDistSqr, const FQueryOptions& Options = FQueryOptions()) const override
		{
			NearestDistSqr = TNumericLimits<double>::Max();
			if (Nodes.IsEmpty() || !FMath::IsFinite(P.X) || !FMath::IsFinite(P.Y) || !FMath::IsFinite(P.Z))
			{
				return InvalidID;
			}
			double Limit = TNumericLimits<double>::Max();
			if (Options.MaxDistance < TNumericLimits<double>::Max())
			{
				if (!(Options.MaxDistance >= 0.0))
				{
					return InvalidID;
				}
				Limit = Options.MaxDistance * Options.MaxDistance;
			}

			double Best = Limit;
			int32 BestTid = InvalidID;
			// Median splits keep the depth below 32 for any triangle count, and the stack holds at
			// most one node per level plus one: no allocation per query. Each entry carries its box's
			// distance, measured once when its parent was opened.
			int32 Stack[64];
			double StackDist[64];
			int32 Top = 0;
			Stack[Top] = 0;
			StackDist[Top++] = Nodes[0].Box.DistanceSquared(P);
			while (Top > 0)
			{
				--Top;
				// Equal distance must still be explored: a lower id may tie.
				if (StackDist[Top] > Best)
				{
					continue;
				}
				const FNode& Node = Nodes[Stack[Top]];
				if (Node.IsLeaf())
				{
					for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
					{
						if (OrderedBoxes[Index].DistanceSquared(P) > Best)
						{
							continue;
						}
						const int32 Tid = TriangleOrder[Index];
						FVector3d V0, V1, V2;
						Mesh->GetTriVertices(Tid, V0, V1, V2);
						const double DistSqr = MeshSpatial::PointTriangleDistanceSquared(P, V0, V1, V2);
						if (DistSqr < Best || (DistSqr == Best && (BestTid == InvalidID || Tid < BestTid)))
						{
							Best = DistSqr;
							BestTid = Tid;
						}
					}
					continue;
				}
				// Nearer child on top of the stack, so it is examined first.
				const double LeftDist = Nodes[Node.Left].Box.DistanceSquared(P);
				const double RightDist = Nodes[Node.Right].Box.DistanceSquared(P);
				const bool bLeftFirst = LeftDist <= RightDist;
				Stack[Top] = bLeftFirst ? Node.Right : Node.Left;
				StackDist[Top++] = bLeftFirst ? RightDist : LeftDist;
				Stack[Top] = bLeftFirst ? Node.Left : Node.Right;
				StackDist[Top++] = bLeftFirst ? LeftDist : RightDist;
			}
			if (BestTid != InvalidID)
			{
				NearestDistSqr = Best;
			}
			return BestTid;
		}

		// Root is node 0 when the tree has any triangle.
		const TArray<FNode>& GetNodes() const { return Nodes; }
		const TArray<int32>& GetTriangleOrder() const { return TriangleOrder; }

	private:
		static bool IsFinitePoint(const FVector3d& V) { return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z); }

		int32 BuildNode(int32 First, int32 Count)
		{
			const int32 NodeIndex = Nodes.AddDefaulted();
			FAxisAlignedBox3d Box;
			FAxisAlignedBox3d CentroidBox;
			for (int32 Index = First; Index < First + Count; ++Index)
			{
				Box.Contain(TriangleBoxes[TriangleOrder[Index]]);
				CentroidBox.Contain(Centroids[TriangleOrder[Index]]);
			}
			Nodes[NodeIndex].Box = Box;
			Nodes[NodeIndex].First = First;
			Nodes[NodeIndex].Count = Count;
			int32* Begin = TriangleOrder.GetData() + First;
			if (Count <= LeafMaxTriCount)
			{
				std::sort(Begin, Begin + Count);
				return NodeIndex;
			}

			const FVector3d Extent = CentroidBox.Diagonal();
			const int32 Axis = (Extent.X >= Extent.Y && Extent.X >= Extent.Z) ? 0 : (Extent.Y >= Extent.Z ? 1 : 2);
			const TArray<FVector3d>& Centers = Centroids;
			// A total order (coordinate, then id) keeps the split independent of the input order.
			auto Less = [&Centers, Axis](int32 L, int32 R)
			{
				const double CL = Centers[L][Axis];
				const double CR = Centers[R][Axis];
				return CL < CR || (CL == CR && L < R);
			};
			const int32 Half = Count / 2;
			std::nth_element(Begin, Begin + Half, Begin + Count, Less);

			const int32 Left = BuildNode(First, Half);
			const int32 Right = BuildNode(First + Half, Count - Half);
			Nodes[NodeIndex].Left = Left;
			Nodes[NodeIndex].Right = Right;
			return NodeIndex;
		}

		const TriangleMeshType* Mesh = nullptr;
		TArray<FNode> Nodes;
		TArray<int32> TriangleOrder;
		// Per triangle id, only while building.
		TArray<FAxisAlignedBox3d> TriangleBoxes;
		TArray<FVector3d> Centroids;
		// Per entry of TriangleOrder.
		TArray<FAxisAlignedBox3d> OrderedBoxes;
		bool bBuilt = false;
	};
}
