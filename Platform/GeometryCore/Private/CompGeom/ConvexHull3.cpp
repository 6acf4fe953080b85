#include "CompGeom/ConvexHull3.h"

#include "HullPredicates.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

namespace UE::Geometry
{
	namespace ConvexHull3Private
	{
		using namespace HullPredicates;

		struct FPoint
		{
			double V[3];
		};

		// An outside point carries its coordinates, so that walking a face's outside
		// set reads memory in order instead of jumping through the point array.
		struct FOutside
		{
			double V[3];
			int32 Index;
		};

		// Triangle with right-handed outward normal (B - A) x (C - A). Neighbour K
		// lies across the edge from corner K to corner K + 1.
		struct FFace
		{
			int32 Corner[3];
			int32 Neighbour[3];
			double Normal[3];
			double Offset = 0.0;
			// (B - A) x (C - A) as rounded, and per component the sum of its two products' sizes:
			// the orientation filter against this face then costs one dot product.
			double Cross[3];
			double CrossSize[3];
			int32 Farthest = -1;
			double FarthestDistance = 0.0;
			bool bAlive = true;
			std::vector<FOutside> Outside;
		};

		struct FQueueEntry
		{
			double Distance;
			int32 Point;
			int32 Face;
		};

		// Farthest first; ties go to the lower point index, then the lower face index.
		struct FQueueOrder
		{
			bool operator()(const FQueueEntry& A, const FQueueEntry& B) const
			{
				if (A.Distance != B.Distance)
				{
					return A.Distance < B.Distance;
				}
				if (A.Point != B.Point)
				{
					return A.Point > B.Point;
				}
				return A.Face > B.Face;
			}
		};

		// Faces waiting for their farthest outside point to be added. A limited hull
		// must grow farthest-first; a full hull is the same whatever the order, and
		// last-in-first-out keeps the work near recently touched memory.
		class FWorkList
		{
		public:
			explicit FWorkList(bool bInFarthestFirst) : bFarthestFirst(bInFarthestFirst) {}

			void Push(const FQueueEntry& Entry)
			{
				if (bFarthestFirst)
				{
					Queue.push(Entry);
				}
				else
				{
					Stack.push_back(Entry);
				}
			}
			bool IsEmpty() const { return bFarthestFirst ? Queue.empty() : Stack.empty(); }
			FQueueEntry Pop()
			{
				FQueueEntry Entry;
				if (bFarthestFirst)
				{
					Entry = Queue.top();
					Queue.pop();
				}
				else
				{
					Entry = Stack.back();
					Stack.pop_back();
				}
				return Entry;
			}

		private:
			bool bFarthestFirst;
			std::priority_queue<FQueueEntry, std::vector<FQueueEntry>, FQueueOrder> Queue;
			std::vector<FQueueEntry> Stack;
		};

		class FSolver
		{
		public:
			std::vector<FPoint> Points;
			std::vector<FFace> Faces;
			int32 AliveFaces = 0;

			// Dimension of the set, and the four corners of the starting tetrahedron when it is 3.
			int32 FindSimplex(int32 Simplex[4]) const
			{
				const int32 Num = int32(Points.size());
				if (Num == 0)
				{
					return 0;
				}
				// The two extreme points along the axis of largest spread.
				int32 MinIdx[3] = {0, 0, 0}, MaxIdx[3] = {0, 0, 0};
				for (int32 Index = 1; Index < Num; ++Index)
				{
					for (int32 Axis = 0; Axis < 3; ++Axis)
					{
						if (Points[Index].V[Axis] < Points[MinIdx[Axis]].V[Axis])
						{
							MinIdx[Axis] = Index;
						}
						if (Points[Index].V[Axis] > Points[MaxIdx[Axis]].V[Axis])
						{
							MaxIdx[Axis] = Index;
						}
					}
				}
				int32 BestAxis = -1;
				double BestSpread = 0.0;
				for (int32 Axis = 0; Axis < 3; ++Axis)
				{
					const double Spread = Points[MaxIdx[Axis]].V[Axis] - Points[MinIdx[Axis]].V[Axis];
					if (Spread > BestSpread)
					{
						BestSpread = Spread;
						BestAxis = Axis;
					}
				}
				if (BestAxis < 0)
				{
					return 0; // every point is the same point
				}
				const int32 I0 = MinIdx[BestAxis];
				const int32 I1 = MaxIdx[BestAxis];
				const double* A = Points[I0].V;
				const double* B = Points[I1].V;

				// Third corner: farthest from the line, confirmed exactly.
				const double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
				int32 I2 = -1;
				double BestLine = -1.0;
				for (int32 Index = 0; Index < Num; ++Index)
				{
					const double* P = Points[Index].V;
					const double E[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
					const double CX = E[1] * D[2] - E[2] * D[1], CY = E[2] * D[0] - E[0] * D[2], CZ = E[0] * D[1] - E[1] * D[0];
					const double Dist = CX * CX + CY * CY + CZ * CZ;
					if (Dist > BestLine)
					{
						BestLine = Dist;
						I2 = Index;
					}
				}
				if (AreCollinear(A, B, Points[I2].V))
				{
					I2 = -1;
					for (int32 Index = 0; Index < Num; ++Index)
					{
						if (!AreCollinear(A, B, Points[Index].V))
						{
							I2 = Index;
							break;
						}
					}
					if (I2 < 0)
					{
						return 1;
					}
				}
				const double* C = Points[I2].V;

				// Fourth corner: farthest from the plane, confirmed exactly.
				const double U[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
				const double V[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
				const double N[3] = {U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0]};
				int32 I3 = -1;
				double BestPlane = -1.0;
				for (int32 Index = 0; Index < Num; ++Index)
				{
					const double* P = Points[Index].V;
					const double Dist = std::fabs(N[0] * (P[0] - A[0]) + N[1] * (P[1] - A[1]) + N[2] * (P[2] - A[2]));
					if (Dist > BestPlane)
					{
						BestPlane = Dist;
						I3 = Index;
					}
				}
				if (Orient3D(A, B, C, Points[I3].V) == 0.0)
				{
					I3 = -1;
					for (int32 Index = 0; Index < Num; ++Index)
					{
						if (Orient3D(A, B, C, Points[Index].V) != 0.0)
						{
							I3 = Index;
							break;
						}
					}
					if (I3 < 0)
					{
						return 2;
					}
				}
				Simplex[0] = I0;
				Simplex[1] = I1;
				Simplex[2] = I2;
				Simplex[3] = I3;
				return 3;
			}

			// The filter of Orient3D with the face's cross product made once: the same eight
			// roundings per term, so the same certified bound; what it cannot decide goes to Orient3D.
			FORCEINLINE bool IsAbove(const FFace& Face, const double* P) const
			{
				const double* A = Points[Face.Corner[0]].V;
				const double WX = P[0] - A[0], WY = P[1] - A[1], WZ = P[2] - A[2];
				const double Det = WX * Face.Cross[0] + WY * Face.Cross[1] + WZ * Face.Cross[2];
				const double Permanent = std::fabs(WX) * Face.CrossSize[0] + std::fabs(WY) * Face.CrossSize[1] + std::fabs(WZ) * Face.CrossSize[2];
				const double ErrBound = 1.3322676295501878e-15 * Permanent;
				if ((Det > ErrBound || -Det > ErrBound) && Permanent > 1e-280)
				{
					return Det > 0.0;
				}
				return Orient3D(A, Points[Face.Corner[1]].V, Points[Face.Corner[2]].V, P) > 0.0;
			}

			int32 AddFace(int32 A, int32 B, int32 C)
			{
				FFace Face;
				Face.Corner[0] = A;
				Face.Corner[1] = B;
				Face.Corner[2] = C;
				Face.Neighbour[0] = Face.Neighbour[1] = Face.Neighbour[2] = -1;
				const double* PA = Points[A].V;
				const double* PB = Points[B].V;
				const double* PC = Points[C].V;
				const double U[3] = {PB[0] - PA[0], PB[1] - PA[1], PB[2] - PA[2]};
				const double V[3] = {PC[0] - PA[0], PC[1] - PA[1], PC[2] - PA[2]};
				double N[3] = {U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0]};
				Face.Cross[0] = N[0];
				Face.Cross[1] = N[1];
				Face.Cross[2] = N[2];
				Face.CrossSize[0] = std::fabs(U[1] * V[2]) + std::fabs(U[2] * V[1]);
				Face.CrossSize[1] = std::fabs(U[2] * V[0]) + std::fabs(U[0] * V[2]);
				Face.CrossSize[2] = std::fabs(U[0] * V[1]) + std::fabs(U[1] * V[0]);
				const double Len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
				// Only used to rank outside points; the exact tests decide visibility.
				const double Inv = Len > 0.0 ? 1.0 / Len : 0.0;
				for (int32 Axis = 0; Axis < 3; ++Axis)
				{
					Face.Normal[Axis] = N[Axis] * Inv;
				}
				Face.Offset = Face.Normal[0] * PA[0] + Face.Normal[1] * PA[1] + Face.Normal[2] * PA[2];
				Faces.push_back(std::move(Face));
				++AliveFaces;
				return int32(Faces.size()) - 1;
			}

			FORCEINLINE double Height(const FFace& Face, const double* P) const
			{
				return Face.Normal[0] * P[0] + Face.Normal[1] * P[1] + Face.Normal[2] * P[2] - Face.Offset;
			}

			void FinishFace(int32 FaceIndex, FWorkList& Queue)
			{
				FFace& Face = Faces[FaceIndex];
				Face.Farthest = -1;
				for (const FOutside& Entry : Face.Outside)
				{
					const int32 PointIndex = Entry.Index;
					const double H = Height(Face, Entry.V);
					if (Face.Farthest < 0 || H > Face.FarthestDistance || (H == Face.FarthestDistance && PointIndex < Face.Farthest))
					{
						Face.Farthest = PointIndex;
						Face.FarthestDistance = H;
					}
				}
				if (Face.Farthest >= 0)
				{
					Queue.Push(FQueueEntry{Face.FarthestDistance, Face.Farthest, FaceIndex});
				}
			}

			static int32 EdgeIndex(const FFace& Face, int32 From, int32 To)
			{
				for (int32 K = 0; K < 3; ++K)
				{
					if (Face.Corner[K] == From && Face.Corner[(K + 1) % 3] == To)
					{
						return K;
					}
				}
				return -1;
			}

			// Runs quickhull; returns false only if the topology became inconsistent,
			// which exact predicates rule out (kept as a guard rather than a crash).
			bool Build(const int32 Simplex[4], int32 VertexLimit, FProgressCancel* Progress)
			{
				int32 A = Simplex[0], B = Simplex[1], C = Simplex[2];
				const int32 D = Simplex[3];
				// D must lie below (A, B, C).
				if (Orient3D(Points[A].V, Points[B].V, Points[C].V, Points[D].V) > 0.0)
				{
					std::swap(B, C);
				}
				const int32 F0 = AddFace(A, B, C);
				const int32 F1 = AddFace(A, D, B);
				const int32 F2 = AddFace(B, D, C);
				const int32 F3 = AddFace(C, D, A);
				const int32 Initial[4] = {F0, F1, F2, F3};
				for (int32 I = 0; I < 4; ++I)
				{
					FFace& Face = Faces[Initial[I]];
					for (int32 K = 0; K < 3; ++K)
					{
						const int32 From = Face.Corner[K];
						const int32 To = Face.Corner[(K + 1) % 3];
						for (int32 J = 0; J < 4; ++J)
						{
							if (J != I && EdgeIndex(Faces[Initial[J]], To, From) >= 0)
							{
								Face.Neighbour[K] = Initial[J];
							}
						}
					}
				}

				const int32 Num = int32(Points.size());
				for (int32 Index = 0; Index < Num; ++Index)
				{
					if (Index == A || Index == B || Index == C || Index == D)
					{
						continue;
					}
					for (int32 I = 0; I < 4; ++I)
					{
						if (IsAbove(Faces[Initial[I]], Points[Index].V))
						{
							const FPoint& P = Points[Index];
							Faces[Initial[I]].Outside.push_back(FOutside{{P.V[0], P.V[1], P.V[2]}, Index});
							break;
						}
					}
				}

				FWorkList Queue(VertexLimit > 0);
				for (int32 I = 0; I < 4; ++I)
				{
					FinishFace(Initial[I], Queue);
				}

				std::vector<int32> Visited(Faces.size(), 0); // 0 unknown, +stamp visible, -stamp hidden
				std::vector<int32> StartAt(Num, -1);
				std::vector<int32> Visible, Stack, NewFaces;
				std::vector<FOutside> Orphans;
				std::vector<std::pair<int32, int32>> Horizon;
				int32 Stamp = 0;

				while (!Queue.IsEmpty())
				{
					// One step costs at most a pass over the outside points of the faces it removes.
					if ((Stamp & 31) == 31 && FProgressCancel::Cancelled(Progress))
					{
						return false;
					}
					const FQueueEntry Entry = Queue.Pop();
					if (!Faces[Entry.Face].bAlive)
					{
						continue;
					}
					// A closed triangulated sphere has F = 2V - 4.
					const int32 VertexCount = (AliveFaces + 4) / 2;
					if (VertexLimit > 0 && VertexCount >= VertexLimit)
					{
						break;
					}
					const int32 Eye = Entry.Point;

					// Faces that see the eye point strictly form a disc; collect it and its rim.
					++Stamp;
					Visited.resize(Faces.size(), 0);
					Visible.clear();
					Horizon.clear();
					Stack.clear();
					Stack.push_back(Entry.Face);
					Visited[Entry.Face] = Stamp;
					while (!Stack.empty())
					{
						const int32 FaceIndex = Stack.back();
						Stack.pop_back();
						Visible.push_back(FaceIndex);
						for (int32 K = 0; K < 3; ++K)
						{
							const int32 Other = Faces[FaceIndex].Neighbour[K];
							if (Other < 0)
							{
								return false;
							}
							if (Visited[Other] == Stamp)
							{
								continue;
							}
							if (Visited[Other] != -Stamp && IsAbove(Faces[Other], Points[Eye].V))
							{
								Visited[Other] = Stamp;
								Stack.push_back(Other);
							}
							else
							{
								Visited[Other] = -Stamp;
								Horizon.emplace_back(FaceIndex, K);
							}
						}
					}

					// Cone from the rim to the eye point.
					NewFaces.clear();
					for (const std::pair<int32, int32>& Edge : Horizon)
					{
						const FFace& Old = Faces[Edge.first];
						const int32 From = Old.Corner[Edge.second];
						const int32 To = Old.Corner[(Edge.second + 1) % 3];
						const int32 Across = Old.Neighbour[Edge.second];
						if (StartAt[From] >= 0)
						{
							return false; // a pinched rim cannot happen with exact tests
						}
						const int32 NewIndex = AddFace(From, To, Eye);
						Faces[NewIndex].Neighbour[0] = Across;
						const int32 Back = EdgeIndex(Faces[Across], To, From);
						if (Back < 0)
						{
							return false;
						}
						Faces[Across].Neighbour[Back] = NewIndex;
						StartAt[From] = NewIndex;
						NewFaces.push_back(NewIndex);
					}
					for (const int32 NewIndex : NewFaces)
					{
						const int32 To = Faces[NewIndex].Corner[1];
						const int32 Next = StartAt[To];
						if (Next < 0)
						{
							return false;
						}
						Faces[NewIndex].Neighbour[1] = Next;
						Faces[Next].Neighbour[2] = NewIndex;
					}
					for (const int32 NewIndex : NewFaces)
					{
						StartAt[Faces[NewIndex].Corner[0]] = -1;
					}

					// Hand the outside points of the removed faces to the new ones; points
					// above none of them are inside the grown hull.
					Orphans.clear();
					for (const int32 FaceIndex : Visible)
					{
						FFace& Old = Faces[FaceIndex];
						for (const FOutside& Entry : Old.Outside)
						{
							if (Entry.Index != Eye)
							{
								Orphans.push_back(Entry);
							}
						}
						std::vector<FOutside>().swap(Old.Outside);
						Old.bAlive = false;
						--AliveFaces;
					}
					for (const FOutside& Entry : Orphans)
					{
						for (const int32 NewIndex : NewFaces)
						{
							if (IsAbove(Faces[NewIndex], Entry.V))
							{
								Faces[NewIndex].Outside.push_back(Entry);
								break;
							}
						}
					}
					for (const int32 NewIndex : NewFaces)
					{
						FinishFace(NewIndex, Queue);
					}
				}
				return true;
			}
		};
	}

	template <typename RealType>
	bool TConvexHull3<RealType>::Solve(int32 NumPoints, TFunctionRef<TVector<RealType>(int32)> GetPointFunc, TFunctionRef<bool(int32)> Filter)
	{
		using namespace ConvexHull3Private;
		Hull.Reset();
		Dimension = 0;

		FSolver Solver;
		std::vector<int32> SourceIndex;
		Solver.Points.reserve(size_t(NumPoints > 0 ? NumPoints : 0));
		SourceIndex.reserve(size_t(NumPoints > 0 ? NumPoints : 0));
		double MaxAbs = 0.0;
		for (int32 Index = 0; Index < NumPoints; ++Index)
		{
			if (!Filter(Index))
			{
				continue;
			}
			const TVector<RealType> P = GetPointFunc(Index);
			FPoint Point{{double(P.X), double(P.Y), double(P.Z)}};
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				if (!std::isfinite(Point.V[Axis]))
				{
					// A non-finite point has no place in a hull: refuse the whole set.
					return false;
				}
				MaxAbs = std::max(MaxAbs, std::fabs(Point.V[Axis]));
			}
			Solver.Points.push_back(Point);
			SourceIndex.push_back(Index);
		}

		// Rescale by a power of two (exact) so that the largest coordinate is about 1:
		// the predicates then neither overflow on huge coordinates nor underflow on tiny ones.
		if (MaxAbs > 0.0)
		{
			int32 Exponent = 0;
			std::frexp(MaxAbs, &Exponent);
			if (Exponent != 0)
			{
				for (FPoint& Point : Solver.Points)
				{
					for (int32 Axis = 0; Axis < 3; ++Axis)
					{
						Point.V[Axis] = std::ldexp(Point.V[Axis], -Exponent);
					}
				}
			}
		}

		int32 Simplex[4];
		Dimension = Solver.FindSimplex(Simplex);
		if (Dimension < 3)
		{
			return false;
		}
		const int32 Limit = NumHullPointsLimit > 0 ? std::max(NumHullPointsLimit, 4) : -1;
		if (!Solver.Build(Simplex, Limit, Progress))
		{
			Dimension = 0;
			return false;
		}

		Hull.Reserve(Solver.AliveFaces);
		for (const FFace& Face : Solver.Faces)
		{
			if (Face.bAlive)
			{
				// Reverse to the engine facing: outward normal (C - A) x (B - A).
				Hull.Add(FIndex3i(SourceIndex[Face.Corner[0]], SourceIndex[Face.Corner[2]], SourceIndex[Face.Corner[1]]));
			}
		}
		return true;
	}

	template <typename RealType>
	RealType TConvexHull3<RealType>::ComputeVolume(TArrayView<const TVector<RealType>> Points)
	{
		TConvexHull3<RealType> HullSolver;
		if (!HullSolver.Solve(Points))
		{
			return RealType(0);
		}
		// Signed tetrahedra against the first hull corner; with the engine facing,
		// (C - A) x (B - A) is outward, so each term is ((C - O) x (B - O)) . (A - O).
		const FIndex3i& First = HullSolver.Hull[0];
		const TVector<double> Origin(Points[First.A]);
		double Volume6 = 0.0;
		for (const FIndex3i& Tri : HullSolver.Hull)
		{
			const TVector<double> A = TVector<double>(Points[Tri.A]) - Origin;
			const TVector<double> B = TVector<double>(Points[Tri.B]) - Origin;
			const TVector<double> C = TVector<double>(Points[Tri.C]) - Origin;
			Volume6 += (C ^ B) | A;
		}
		return RealType(std::max(0.0, Volume6 / 6.0));
	}

	template class TConvexHull3<float>;
	template class TConvexHull3<double>;
}
