#pragma once

// Hierarchical fast winding number over a TMeshAABBTree3: clusters far from the query point
// answer through a dipole expansion about their area-weighted centre, carried to its second
// and third Taylor terms (a plain dipole is too coarse at the default accuracy factor on curved
// surfaces); near clusters sum the exact solid angles of their triangles.
//
// Sign follows the engine: the winding number is about +1 inside a closed surface whose
// (B - A) x (C - A) triangle normals point inward, -1 inside one whose normals point outward.

#include "Containers/Array.h"
#include "HAL/Platform.h"
#include "Spatial/MeshAABBTree3.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	namespace MeshSpatial
	{
		// Exact winding number of one triangle about P (its signed solid angle over 4 pi), in the sign above.
		GEOMETRYCORE_API double TriangleWindingNumber(const FVector3d& P, const FVector3d& A, const FVector3d& B, const FVector3d& C);
	}

	template <typename TriangleMeshType>
	class TFastWindingTree
	{
	public:
		// A cluster is expanded when the query lies farther than this many cluster radii from its centre.
		double FastWindingConstant = 2.0;

		explicit TFastWindingTree(const TMeshAABBTree3<TriangleMeshType>* TreeIn, bool bAutoBuild = true) : Tree(TreeIn)
		{
			if (bAutoBuild)
			{
				Build();
			}
		}

		void Build(bool bAlwaysBuildRegardlessOfTimestamp = true)
		{
			Clusters.Reset();
			bBuilt = true;
			if (Tree == nullptr || Tree->GetMesh() == nullptr)
			{
				return;
			}
			const TArray<typename TMeshAABBTree3<TriangleMeshType>::FNode>& Nodes = Tree->GetNodes();
			Clusters.SetNum(Nodes.Num());
			if (!Nodes.IsEmpty())
			{
				BuildCluster(0);
			}
		}

		bool IsValid() const { return bBuilt && Tree != nullptr; }

		const TMeshAABBTree3<TriangleMeshType>* GetTree() const { return Tree; }

		// 0 for an empty tree.
		double FastWindingNumber(const FVector3d& P, bool bCheckValidity = true) const
		{
			const TArray<typename TMeshAABBTree3<TriangleMeshType>::FNode>& Nodes = Tree->GetNodes();
			if (Clusters.IsEmpty() || Nodes.Num() != Clusters.Num())
			{
				return 0.0;
			}
			const TriangleMeshType* Mesh = Tree->GetMesh();
			const TArray<int32>& Order = Tree->GetTriangleOrder();
			const double Beta2 = FastWindingConstant * FastWindingConstant;

			double Sum = 0.0;
			int32 Stack[128];
			int32 Top = 0;
			Stack[Top++] = 0;
			while (Top > 0)
			{
				const int32 NodeIndex = Stack[--Top];
				const FCluster& Cluster = Clusters[NodeIndex];
				const FVector3d R = Cluster.Center - P;
				const double DistSqr = R.SquaredLength();
				if (DistSqr > Beta2 * Cluster.RadiusSqr)
				{
					Sum += EvaluateExpansion(Cluster, R, DistSqr);
					continue;
				}
				const auto& Node = Nodes[NodeIndex];
				if (Node.IsLeaf())
				{
					for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
					{
						FVector3d V0, V1, V2;
						Mesh->GetTriVertices(Order[Index], V0, V1, V2);
						Sum += MeshSpatial::TriangleWindingNumber(P, V0, V1, V2);
					}
					continue;
				}
				Stack[Top++] = Node.Right;
				Stack[Top++] = Node.Left;
			}
			return Sum;
		}

		bool IsInside(const FVector3d& P, double WindingIsoThreshold = 0.5) const { return FastWindingNumber(P) > WindingIsoThreshold; }

	private:
		struct FCluster
		{
			// Area-weighted centroid of the cluster's triangles.
			FVector3d Center = FVector3d(0, 0, 0);
			double Area = 0.0;
			double RadiusSqr = 0.0;
			// Sum of area vectors, facing the engine's outward side (C - A) x (B - A).
			FVector3d Normal = FVector3d(0, 0, 0);
			// Sum over triangles of N_t[i] * mean over the triangle of (x - Center)[j].
			double Moment[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
			// Sum over triangles of N_t[i] * mean over the triangle of (x - Center)[j] (x - Center)[k].
			double Moment2[3][3][3] = {};
		};

		static double EvaluateExpansion(const FCluster& Cluster, const FVector3d& R, double DistSqr)
		{
			// w ~ (1/4pi) [ g(R).N + sum_ij J_ij M_ij ], g(r) = r/|r|^3, J its Jacobian, R = Center - P.
			const double Dist = FMath::Sqrt(DistSqr);
			const double InvDist3 = 1.0 / (DistSqr * Dist);
			const double InvDist5 = InvDist3 / DistSqr;
			const double First = (R | Cluster.Normal) * InvDist3;
			const double Trace = Cluster.Moment[0][0] + Cluster.Moment[1][1] + Cluster.Moment[2][2];
			double RMR = 0.0;
			for (int32 I = 0; I < 3; ++I)
			{
				for (int32 J = 0; J < 3; ++J)
				{
					RMR += R[I] * Cluster.Moment[I][J] * R[J];
				}
			}
			const double Second = Trace * InvDist3 - 3.0 * RMR * InvDist5;

			// Hessian of g: -3 (d_ij r_k + d_ik r_j + d_jk r_i) / |r|^5 + 15 r_i r_j r_k / |r|^7; Moment2 is symmetric in j, k.
			double Contracted = 0.0;
			double Cubic = 0.0;
			for (int32 I = 0; I < 3; ++I)
			{
				for (int32 J = 0; J < 3; ++J)
				{
					Contracted += 2.0 * R[J] * Cluster.Moment2[I][I][J] + R[I] * Cluster.Moment2[I][J][J];
					for (int32 K = 0; K < 3; ++K)
					{
						Cubic += R[I] * R[J] * R[K] * Cluster.Moment2[I][J][K];
					}
				}
			}
			const double Third = 0.5 * (-3.0 * Contracted * InvDist5 + 15.0 * Cubic * InvDist5 / DistSqr);
			return (First + Second + Third) * (1.0 / (4.0 * UE_DOUBLE_PI));
		}

		void BuildCluster(int32 NodeIndex)
		{
			const auto& Node = Tree->GetNodes()[NodeIndex];
			const TriangleMeshType* Mesh = Tree->GetMesh();
			const TArray<int32>& Order = Tree->GetTriangleOrder();
			FCluster& Out = Clusters[NodeIndex];
			if (Node.IsLeaf())
			{
				FVector3d AreaCentroid(0, 0, 0);
				FVector3d PlainCentroid(0, 0, 0);
				for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
				{
					FVector3d V0, V1, V2;
					Mesh->GetTriVertices(Order[Index], V0, V1, V2);
					const FVector3d AreaVector = ((V2 - V0) ^ (V1 - V0)) * 0.5;
					const double Area = AreaVector.Length();
					const FVector3d Centroid = (V0 + V1 + V2) / 3.0;
					Out.Normal += AreaVector;
					Out.Area += Area;
					AreaCentroid += Centroid * Area;
					PlainCentroid += Centroid;
				}
				Out.Center = Out.Area > 0.0 ? AreaCentroid / Out.Area : PlainCentroid / double(Node.Count);
				for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
				{
					FVector3d V0, V1, V2;
					Mesh->GetTriVertices(Order[Index], V0, V1, V2);
					const FVector3d AreaVector = ((V2 - V0) ^ (V1 - V0)) * 0.5;
					AddOuter(Out.Moment, AreaVector, (V0 + V1 + V2) / 3.0 - Out.Center);
					// Mean of d d^T over a triangle with corners d0, d1, d2: (sum d_i d_i^T + s s^T) / 12, s = d0 + d1 + d2.
					const FVector3d D0 = V0 - Out.Center;
					const FVector3d D1 = V1 - Out.Center;
					const FVector3d D2 = V2 - Out.Center;
					const FVector3d Sum = D0 + D1 + D2;
					for (int32 J = 0; J < 3; ++J)
					{
						for (int32 K = 0; K < 3; ++K)
						{
							const double Second = (D0[J] * D0[K] + D1[J] * D1[K] + D2[J] * D2[K] + Sum[J] * Sum[K]) / 12.0;
							for (int32 I = 0; I < 3; ++I)
							{
								Out.Moment2[I][J][K] += AreaVector[I] * Second;
							}
						}
					}
				}
			}
			else
			{
				BuildCluster(Node.Left);
				BuildCluster(Node.Right);
				const FCluster& L = Clusters[Node.Left];
				const FCluster& R = Clusters[Node.Right];
				FCluster Merged;
				Merged.Area = L.Area + R.Area;
				Merged.Normal = L.Normal + R.Normal;
				Merged.Center = Merged.Area > 0.0 ? (L.Center * L.Area + R.Center * R.Area) / Merged.Area
												  : (L.Center * double(Nodes(Node.Left).Count) + R.Center * double(Nodes(Node.Right).Count)) / double(Node.Count);
				for (int32 I = 0; I < 3; ++I)
				{
					for (int32 J = 0; J < 3; ++J)
					{
						Merged.Moment[I][J] = L.Moment[I][J] + R.Moment[I][J];
					}
				}
				// Shift each child's moments from its own centre to the merged one.
				for (const FCluster* Child : {&L, &R})
				{
					const FVector3d E = Child->Center - Merged.Center;
					for (int32 I = 0; I < 3; ++I)
					{
						for (int32 J = 0; J < 3; ++J)
						{
							for (int32 K = 0; K < 3; ++K)
							{
								Merged.Moment2[I][J][K] += Child->Moment2[I][J][K] + Child->Moment[I][J] * E[K] + Child->Moment[I][K] * E[J] + Child->Normal[I] * E[J] * E[K];
							}
						}
					}
					AddOuter(Merged.Moment, Child->Normal, E);
				}
				Clusters[NodeIndex] = Merged;
			}

			// The radius bounds every corner of the cluster, so the far test is safe for the whole run.
			FCluster& Final = Clusters[NodeIndex];
			double RadiusSqr = 0.0;
			for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
			{
				FVector3d V[3];
				Mesh->GetTriVertices(Order[Index], V[0], V[1], V[2]);
				for (const FVector3d& Corner : V)
				{
					RadiusSqr = FMath::Max(RadiusSqr, (Corner - Final.Center).SquaredLength());
				}
			}
			Final.RadiusSqr = RadiusSqr;
		}

		const typename TMeshAABBTree3<TriangleMeshType>::FNode& Nodes(int32 Index) const { return Tree->GetNodes()[Index]; }

		static void AddOuter(double (&Moment)[3][3], const FVector3d& Row, const FVector3d& Column)
		{
			for (int32 I = 0; I < 3; ++I)
			{
				for (int32 J = 0; J < 3; ++J)
				{
					Moment[I][J] += Row[I] * Column[J];
				}
			}
		}

		const TMeshAABBTree3<TriangleMeshType>* Tree = nullptr;
		TArray<FCluster> Clusters;
		bool bBuilt = false;
	};
}
