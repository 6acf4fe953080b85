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
			Corners.Reset();
			bBuilt = true;
			if (Tree == nullptr || Tree->GetMesh() == nullptr)
			{
				return;
			}
			const TArray<typename TMeshAABBTree3<TriangleMeshType>::FNode>& Nodes = Tree->GetNodes();
			if (Nodes.IsEmpty())
			{
				return;
			}
			// The corners in tree order, so a leaf reads its triangles from one run of memory.
			const TriangleMeshType* Mesh = Tree->GetMesh();
			const TArray<int32>& Order = Tree->GetTriangleOrder();
			Corners.SetNumUninitialized(Order.Num() * 3);
			for (int32 Index = 0; Index < Order.Num(); ++Index)
			{
				Mesh->GetTriVertices(Order[Index], Corners[Index * 3], Corners[Index * 3 + 1], Corners[Index * 3 + 2]);
			}
			TArray<FMoments> Moments;
			Moments.SetNum(Nodes.Num());
			Clusters.SetNum(Nodes.Num());
			BuildCluster(0, Moments);
		}

		bool IsValid() const { return bBuilt && Tree != nullptr; }

		const TMeshAABBTree3<TriangleMeshType>* GetTree() const { return Tree; }

		// 0 for an empty tree.
		double FastWindingNumber(const FVector3d& P, bool bCheckValidity = true) const
		{
			if (Clusters.IsEmpty() || Tree->GetNodes().Num() != Clusters.Num())
			{
				return 0.0;
			}
			const double Beta2 = FastWindingConstant * FastWindingConstant;

			double Far = 0.0;
			double Near = 0.0;
			int32 Stack[128];
			int32 Top = 0;
			Stack[Top++] = 0;
			while (Top > 0)
			{
				const FCluster& Cluster = Clusters[Stack[--Top]];
				const FVector3d R = Cluster.Center - P;
				const double DistSqr = R.SquaredLength();
				if (DistSqr > Beta2 * Cluster.RadiusSqr)
				{
					Far += EvaluateExpansion(Cluster, R, DistSqr);
					continue;
				}
				if (Cluster.Left < 0)
				{
					const FVector3d* Corner = Corners.GetData() + 3 * Cluster.First;
					for (int32 Index = 0; Index < Cluster.Count; ++Index, Corner += 3)
					{
						Near += MeshSpatial::TriangleWindingNumber(P, Corner[0], Corner[1], Corner[2]);
					}
					continue;
				}
				Stack[Top++] = Cluster.Right;
				Stack[Top++] = Cluster.Left;
			}
			return Far * (1.0 / (4.0 * UE_DOUBLE_PI)) + Near;
		}

		bool IsInside(const FVector3d& P, double WindingIsoThreshold = 0.5) const { return FastWindingNumber(P) > WindingIsoThreshold; }

	private:
		// A cluster's expansion, reduced to what a query reads, with the node's place in the tree.
		struct FCluster
		{
			// Area-weighted centroid of the cluster's triangles.
			FVector3d Center = FVector3d(0, 0, 0);
			double RadiusSqr = 0.0;
			// Sum of area vectors, facing the engine's outward side (C - A) x (B - A).
			FVector3d Normal = FVector3d(0, 0, 0);
			// Trace of the first moment.
			double Trace = 0.0;
			// The first moment's symmetric part: xx, yy, zz, xy, xz, yz.
			double Quadratic[6] = {};
			// From the second moment: the vector its traces give, and its coefficient per cubic monomial
			// (xxx, yyy, zzz, xxy, xxz, xyy, yyz, xzz, yzz, xyz).
			FVector3d Linear = FVector3d(0, 0, 0);
			double Cubic[10] = {};
			int32 First = 0;
			int32 Count = 0;
			// -1 for a leaf.
			int32 Left = -1;
			int32 Right = -1;
		};

		// What building needs of a cluster to merge it into its parent.
		struct FMoments
		{
			double Area = 0.0;
			// Sum over triangles of N_t[i] * mean over the triangle of (x - Center)[j].
			double Moment[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
			// Sum over triangles of N_t[i] * mean over the triangle of (x - Center)[j] (x - Center)[k].
			double Moment2[3][3][3] = {};
		};

		// The expansion times 4 pi: g(R).N + sum_ij J_ij M_ij + the Hessian term, g(r) = r/|r|^3, R = Center - P.
		static double EvaluateExpansion(const FCluster& Cluster, const FVector3d& R, double DistSqr)
		{
			const double Dist = FMath::Sqrt(DistSqr);
			const double InvDist3 = 1.0 / (DistSqr * Dist);
			const double InvDist5 = InvDist3 / DistSqr;
			const double X = R.X;
			const double Y = R.Y;
			const double Z = R.Z;
			const double First = (R | Cluster.Normal) * InvDist3;
			const double* Q = Cluster.Quadratic;
			const double RMR = Q[0] * X * X + Q[1] * Y * Y + Q[2] * Z * Z + 2.0 * (Q[3] * X * Y + Q[4] * X * Z + Q[5] * Y * Z);
			const double Second = Cluster.Trace * InvDist3 - 3.0 * RMR * InvDist5;
			const double* C = Cluster.Cubic;
			const double Cubic = X * (C[0] * X * X + C[3] * X * Y + C[4] * X * Z + C[5] * Y * Y + C[7] * Z * Z + C[9] * Y * Z) + Y * (C[1] * Y * Y + C[6] * Y * Z + C[8] * Z * Z) + C[2] * Z * Z * Z;
			const double Third = 0.5 * (-3.0 * (R | Cluster.Linear) * InvDist5 + 15.0 * Cubic * InvDist5 / DistSqr);
			return First + Second + Third;
		}

		void BuildCluster(int32 NodeIndex, TArray<FMoments>& Moments)
		{
			const auto& Node = Tree->GetNodes()[NodeIndex];
			FCluster& Out = Clusters[NodeIndex];
			FMoments& OutMoments = Moments[NodeIndex];
			Out.First = Node.First;
			Out.Count = Node.Count;
			Out.Left = Node.Left;
			Out.Right = Node.Right;
			if (Node.IsLeaf())
			{
				FVector3d AreaCentroid(0, 0, 0);
				FVector3d PlainCentroid(0, 0, 0);
				for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
				{
					const FVector3d& V0 = Corners[Index * 3];
					const FVector3d& V1 = Corners[Index * 3 + 1];
					const FVector3d& V2 = Corners[Index * 3 + 2];
					const FVector3d AreaVector = ((V2 - V0) ^ (V1 - V0)) * 0.5;
					const double Area = AreaVector.Length();
					const FVector3d Centroid = (V0 + V1 + V2) / 3.0;
					Out.Normal += AreaVector;
					OutMoments.Area += Area;
					AreaCentroid += Centroid * Area;
					PlainCentroid += Centroid;
				}
				Out.Center = OutMoments.Area > 0.0 ? AreaCentroid / OutMoments.Area : PlainCentroid / double(Node.Count);
				for (int32 Index = Node.First; Index < Node.First + Node.Count; ++Index)
				{
					const FVector3d& V0 = Corners[Index * 3];
					const FVector3d& V1 = Corners[Index * 3 + 1];
					const FVector3d& V2 = Corners[Index * 3 + 2];
					const FVector3d AreaVector = ((V2 - V0) ^ (V1 - V0)) * 0.5;
					AddOuter(OutMoments.Moment, AreaVector, (V0 + V1 + V2) / 3.0 - Out.Center);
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
								OutMoments.Moment2[I][J][K] += AreaVector[I] * Second;
							}
						}
					}
				}
			}
			else
			{
				BuildCluster(Node.Left, Moments);
				BuildCluster(Node.Right, Moments);
				const FCluster& L = Clusters[Node.Left];
				const FCluster& R = Clusters[Node.Right];
				const FMoments& LM = Moments[Node.Left];
				const FMoments& RM = Moments[Node.Right];
				OutMoments.Area = LM.Area + RM.Area;
				Out.Normal = L.Normal + R.Normal;
				Out.Center = OutMoments.Area > 0.0 ? (L.Center * LM.Area + R.Center * RM.Area) / OutMoments.Area
												   : (L.Center * double(L.Count) + R.Center * double(R.Count)) / double(Node.Count);
				for (int32 I = 0; I < 3; ++I)
				{
					for (int32 J = 0; J < 3; ++J)
					{
						OutMoments.Moment[I][J] = LM.Moment[I][J] + RM.Moment[I][J];
					}
				}
				// Shift each child's moments from its own centre to the merged one.
				for (const int32 ChildIndex : {Node.Left, Node.Right})
				{
					const FCluster& Child = Clusters[ChildIndex];
					const FMoments& ChildMoments = Moments[ChildIndex];
					const FVector3d E = Child.Center - Out.Center;
					for (int32 I = 0; I < 3; ++I)
					{
						for (int32 J = 0; J < 3; ++J)
						{
							for (int32 K = 0; K < 3; ++K)
							{
								OutMoments.Moment2[I][J][K] += ChildMoments.Moment2[I][J][K] + ChildMoments.Moment[I][J] * E[K] + ChildMoments.Moment[I][K] * E[J] + Child.Normal[I] * E[J] * E[K];
							}
						}
					}
					AddOuter(OutMoments.Moment, Child.Normal, E);
				}
			}

			// The radius bounds every corner of the cluster, so the far test is safe for the whole run.
			double RadiusSqr = 0.0;
			for (int32 Index = Node.First * 3; Index < (Node.First + Node.Count) * 3; ++Index)
			{
				RadiusSqr = FMath::Max(RadiusSqr, (Corners[Index] - Out.Center).SquaredLength());
			}
			Out.RadiusSqr = RadiusSqr;
			Reduce(OutMoments, Out);
		}

		// Folds the moments into the sums a query evaluates.
		static void Reduce(const FMoments& In, FCluster& Out)
		{
			const double(&M)[3][3] = In.Moment;
			Out.Trace = M[0][0] + M[1][1] + M[2][2];
			Out.Quadratic[0] = M[0][0];
			Out.Quadratic[1] = M[1][1];
			Out.Quadratic[2] = M[2][2];
			Out.Quadratic[3] = 0.5 * (M[0][1] + M[1][0]);
			Out.Quadratic[4] = 0.5 * (M[0][2] + M[2][0]);
			Out.Quadratic[5] = 0.5 * (M[1][2] + M[2][1]);
			const double(&T)[3][3][3] = In.Moment2;
			for (int32 J = 0; J < 3; ++J)
			{
				// 2 sum_i T[i][i][j] + sum_i T[j][i][i].
				Out.Linear[J] = 2.0 * (T[0][0][J] + T[1][1][J] + T[2][2][J]) + (T[J][0][0] + T[J][1][1] + T[J][2][2]);
			}
			// Each monomial gathers every index triple that forms it.
			auto Gather = [&T](int32 A, int32 B, int32 C)
			{
				const int32 Perm[6][3] = {{A, B, C}, {A, C, B}, {B, A, C}, {B, C, A}, {C, A, B}, {C, B, A}};
				double Sum = 0.0;
				int32 Seen[6][3];
				int32 SeenCount = 0;
				for (const auto& P : Perm)
				{
					bool bRepeat = false;
					for (int32 S = 0; S < SeenCount; ++S)
					{
						bRepeat = bRepeat || (Seen[S][0] == P[0] && Seen[S][1] == P[1] && Seen[S][2] == P[2]);
					}
					if (!bRepeat)
					{
						Seen[SeenCount][0] = P[0];
						Seen[SeenCount][1] = P[1];
						Seen[SeenCount][2] = P[2];
						++SeenCount;
						Sum += T[P[0]][P[1]][P[2]];
					}
				}
				return Sum;
			};
			const int32 Monomials[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2}, {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};
			for (int32 I = 0; I < 10; ++I)
			{
				Out.Cubic[I] = Gather(Monomials[I][0], Monomials[I][1], Monomials[I][2]);
			}
		}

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
		// Three per triangle, in the tree's triangle order.
		TArray<FVector3d> Corners;
		bool bBuilt = false;
	};
}
