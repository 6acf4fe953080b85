// Capping a cut: the rim loops a plane leaves on one side of a clip are triangulated in the
// plane (holes bridged into the loop around them, then ear clipping), so each cap lies inside the
// cross-section. Rims that are not simple closed loops are handed back for the fan.

#include "CompGeom/ConvexDecompositionInternal.h"
#include "Containers/Map.h"
#include "Math/NumericLimits.h"

#include <algorithm>

namespace UE::Geometry::ConvexDecompositionInternal
{
	namespace
	{
		struct FLoop
		{
			TArray<int32> Vertices;
			double Area = 0.0;
			double MaxU = 0.0;
		};

		double Cross2(const FVector2d& O, const FVector2d& A, const FVector2d& B)
		{
			return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
		}

		bool SegmentsCross(const FVector2d& A, const FVector2d& B, const FVector2d& C, const FVector2d& D)
		{
			const double D1 = Cross2(A, B, C);
			const double D2 = Cross2(A, B, D);
			const double D3 = Cross2(C, D, A);
			const double D4 = Cross2(C, D, B);
			return ((D1 > 0.0 && D2 < 0.0) || (D1 < 0.0 && D2 > 0.0)) && ((D3 > 0.0 && D4 < 0.0) || (D3 < 0.0 && D4 > 0.0));
		}

		bool InsideLoop(const TArray<FVector2d>& Flat, const FLoop& Loop, const FVector2d& P)
		{
			bool bInside = false;
			const int32 N = Loop.Vertices.Num();
			for (int32 I = 0, J = N - 1; I < N; J = I++)
			{
				const FVector2d& A = Flat[Loop.Vertices[I]];
				const FVector2d& B = Flat[Loop.Vertices[J]];
				if ((A.Y > P.Y) != (B.Y > P.Y) && P.X < (B.X - A.X) * (P.Y - A.Y) / (B.Y - A.Y) + A.X)
				{
					bInside = !bInside;
				}
			}
			return bInside;
		}

		// Ear clipping of one simple polygon (bridges may repeat vertices); false when it gets stuck.
		bool EarClip(const TArray<FVector2d>& Flat, TArray<int32> Polygon, TArray<FIndex3i>& OutTriangles)
		{
			TArray<FIndex3i> Made;
			int32 Guard = 0;
			while (Polygon.Num() > 3)
			{
				const int32 N = Polygon.Num();
				bool bClipped = false;
				for (int32 I = 0; I < N && !bClipped; ++I)
				{
					const int32 A = Polygon[(I + N - 1) % N];
					const int32 B = Polygon[I];
					const int32 C = Polygon[(I + 1) % N];
					const double Turn = Cross2(Flat[A], Flat[B], Flat[C]);
					if (Turn < 0.0)
					{
						continue;
					}
					bool bEmpty = true;
					for (int32 K = 0; K < N && bEmpty && Turn > 0.0; ++K)
					{
						const FVector2d& P = Flat[Polygon[K]];
						if (P == Flat[A] || P == Flat[B] || P == Flat[C])
						{
							continue;
						}
						bEmpty = !(Cross2(Flat[A], Flat[B], P) >= 0.0 && Cross2(Flat[B], Flat[C], P) >= 0.0 && Cross2(Flat[C], Flat[A], P) >= 0.0);
					}
					if (bEmpty)
					{
						Made.Add(FIndex3i(A, B, C));
						Polygon.RemoveAt(I);
						bClipped = true;
					}
				}
				if (!bClipped || ++Guard > 100000)
				{
					return false;
				}
			}
			if (Polygon.Num() == 3)
			{
				Made.Add(FIndex3i(Polygon[0], Polygon[1], Polygon[2]));
			}
			OutTriangles.Append(Made);
			return true;
		}
	}

	// Triangulates the closed rim loops (holes bridged into the loop around them) so the cap
	// faces Outward by the engine's rule; rim edges it cannot place are left for the fan.
	void EarClipRims(const TArray<FVector3d>& Positions, const TArray<FIndex2i>& Rim, const FVector3d& Outward, TArray<FIndex3i>& OutTriangles, TArray<FIndex2i>& OutLeft)
	{
		TMap<int32, int32> Next;
		for (const FIndex2i& E : Rim)
		{
			if (Next.Contains(E.A))
			{
				// A vertex the rim leaves twice: not a set of simple loops.
				OutLeft = Rim;
				return;
			}
			Next.Add(E.A, E.B);
		}
		// Counter-clockwise loops in (U, V) are outer boundaries, clockwise ones holes.
		const FVector3d W = -Outward;
		const FVector3d Seed = FMath::Abs(W.X) < 0.9 ? FVector3d(1, 0, 0) : FVector3d(0, 1, 0);
		const FVector3d U = Normalized(Seed ^ W);
		const FVector3d V = W ^ U;
		TArray<FVector2d> Flat;
		Flat.SetNum(Positions.Num());
		TMap<int32, uint8> Visited;
		TArray<FLoop> Loops;
		for (const FIndex2i& E : Rim)
		{
			if (Visited.Contains(E.A))
			{
				continue;
			}
			FLoop Loop;
			int32 At = E.A;
			bool bClosed = false;
			while (!Visited.Contains(At))
			{
				Visited.Add(At, 1);
				Loop.Vertices.Add(At);
				Flat[At] = FVector2d(Positions[At] | U, Positions[At] | V);
				const int32* To = Next.Find(At);
				if (To == nullptr)
				{
					break;
				}
				At = *To;
				bClosed = At == E.A;
			}
			if (!bClosed || Loop.Vertices.Num() < 3)
			{
				OutLeft = Rim;
				return;
			}
			Loops.Add(MoveTemp(Loop));
		}
		for (FLoop& Loop : Loops)
		{
			const int32 N = Loop.Vertices.Num();
			Loop.MaxU = -TNumericLimits<double>::Max();
			for (int32 I = 0; I < N; ++I)
			{
				const FVector2d& A = Flat[Loop.Vertices[I]];
				const FVector2d& B = Flat[Loop.Vertices[(I + 1) % N]];
				Loop.Area += 0.5 * (A.X * B.Y - A.Y * B.X);
				Loop.MaxU = FMath::Max(Loop.MaxU, A.X);
			}
		}

		auto LeaveForFan = [&OutLeft, &Next](const FLoop& Loop)
		{
			for (const int32 Vid : Loop.Vertices)
			{
				OutLeft.Add(FIndex2i(Vid, Next[Vid]));
			}
		};
		// Each hole goes to the smallest outer loop around it.
		TArray<TArray<int32>> HolesOf;
		HolesOf.SetNum(Loops.Num());
		for (int32 H = 0; H < Loops.Num(); ++H)
		{
			if (!(Loops[H].Area < 0.0))
			{
				continue;
			}
			int32 Owner = -1;
			for (int32 O = 0; O < Loops.Num(); ++O)
			{
				if (Loops[O].Area > 0.0 && InsideLoop(Flat, Loops[O], Flat[Loops[H].Vertices[0]]) && (Owner < 0 || Loops[O].Area < Loops[Owner].Area))
				{
					Owner = O;
				}
			}
			if (Owner < 0)
			{
				LeaveForFan(Loops[H]);
				continue;
			}
			HolesOf[Owner].Add(H);
		}
		for (int32 O = 0; O < Loops.Num(); ++O)
		{
			if (!(Loops[O].Area > 0.0))
			{
				if (Loops[O].Area == 0.0)
				{
					LeaveForFan(Loops[O]);
				}
				continue;
			}
			// Bridge holes from the one reaching farthest along U, each to the nearest vertex it can see.
			TArray<int32> Holes = HolesOf[O];
			std::sort(Holes.GetData(), Holes.GetData() + Holes.Num(), [&Loops](int32 L, int32 R)
				{ return Loops[L].MaxU > Loops[R].MaxU || (Loops[L].MaxU == Loops[R].MaxU && L < R); });
			TArray<int32> Polygon = Loops[O].Vertices;
			bool bBridged = true;
			for (const int32 H : Holes)
			{
				const FLoop& Hole = Loops[H];
				int32 Start = 0;
				for (int32 I = 1; I < Hole.Vertices.Num(); ++I)
				{
					if (Flat[Hole.Vertices[I]].X > Flat[Hole.Vertices[Start]].X)
					{
						Start = I;
					}
				}
				const FVector2d M = Flat[Hole.Vertices[Start]];
				int32 Best = -1;
				double BestDist = TNumericLimits<double>::Max();
				for (int32 I = 0; I < Polygon.Num(); ++I)
				{
					const FVector2d P = Flat[Polygon[I]];
					const double Dist = (P - M).SquaredLength();
					if (Dist >= BestDist)
					{
						continue;
					}
					bool bClear = true;
					auto Check = [&](const TArray<int32>& Ring)
					{
						for (int32 K = 0; K < Ring.Num() && bClear; ++K)
						{
							bClear = !SegmentsCross(M, P, Flat[Ring[K]], Flat[Ring[(K + 1) % Ring.Num()]]);
						}
					};
					Check(Polygon);
					for (const int32 Other : Holes)
					{
						Check(Loops[Other].Vertices);
					}
					if (bClear)
					{
						Best = I;
						BestDist = Dist;
					}
				}
				if (Best < 0)
				{
					bBridged = false;
					break;
				}
				TArray<int32> Merged;
				for (int32 I = 0; I <= Best; ++I)
				{
					Merged.Add(Polygon[I]);
				}
				for (int32 K = 0; K <= Hole.Vertices.Num(); ++K)
				{
					Merged.Add(Hole.Vertices[(Start + K) % Hole.Vertices.Num()]);
				}
				for (int32 I = Best; I < Polygon.Num(); ++I)
				{
					Merged.Add(Polygon[I]);
				}
				Polygon = MoveTemp(Merged);
			}
			if (!bBridged || !EarClip(Flat, Polygon, OutTriangles))
			{
				LeaveForFan(Loops[O]);
				for (const int32 H : Holes)
				{
					LeaveForFan(Loops[H]);
				}
			}
		}
	}
}
