// Scoring a cutting plane of a part: the hulls of the points each side would keep (its own
// vertices, the crossings, and the vertices in the plane its edges lead to), their summed volume
// grown by a skin, the negative-space spheres they still cover, and what one more axis cut of
// each side could reach. Every function here reads only its arguments, so planes may be scored
// on several threads at once.

#include "CompGeom/ConvexDecompositionInternal.h"
#include "CompGeom/ConvexHull3.h"
#include "Containers/Map.h"
#include "Math/NumericLimits.h"

namespace UE::Geometry::ConvexDecompositionInternal
{
	namespace
	{
		// One more split of a side is tried at this many offsets per axis.
		constexpr int32 LookAheadCandidates = 3;
		// A sphere whose centre lies this much beyond its radius from the side's box is not
		// measured: far above the rounding of a distance in the parts' frame (size 2).
		constexpr double BoxSlack = 1e-9;

		// Hull of one side's points: its volume, and how many of the spheres it still overlaps.
		void ScoreSide(const TArray<FVector3d>& Side, const FSphereCovering& Spheres, TArrayView<const int32> Watched, FProgressCancel* Progress, double& OutVolume, double& OutArea,
			int32& OutCovered)
		{
			OutVolume = 0.0;
			OutArea = 0.0;
			OutCovered = 0;
			if (Side.Num() < 4)
			{
				return;
			}
			TConvexHull3<double> Solver;
			Solver.Progress = Progress;
			if (!Solver.Solve(Side))
			{
				return;
			}
			const TArray<FIndex3i>& Tris = Solver.GetTriangles();
			const FVector3d Origin = Side[Tris[0].A];
			double Volume6 = 0.0;
			for (const FIndex3i& T : Tris)
			{
				const FVector3d N = (Side[T.C] - Side[T.A]) ^ (Side[T.B] - Side[T.A]);
				Volume6 += N | (Side[T.A] - Origin);
				OutArea += 0.5 * N.Length();
			}
			OutVolume = FMath::Max(0.0, Volume6 / 6.0);
			if (Watched.IsEmpty())
			{
				return;
			}
			TArray<FPlane> Planes;
			auto Position = [&Side](int32 I)
			{ return Side[I]; };
			HullPlanes(Position, Tris, Planes);
			// The side's points bound its hull, so a sphere clear of their box is clear of the hull.
			FAxisAlignedBox3d Box;
			for (const FVector3d& P : Side)
			{
				Box.Contain(P);
			}
			for (const int32 S : Watched)
			{
				const double R = Spheres.GetRadius(S);
				const FVector3d& C = Spheres.GetCenter(S);
				if (R >= 0.0 && Box.DistanceSquared(C) > (R + BoxSlack) * (R + BoxSlack))
				{
					continue;
				}
				if (SolidHullWithin(Position, Tris, Planes, C, R))
				{
					++OutCovered;
				}
			}
		}

		// One side's points: its own vertices, the crossings, and the vertices in the plane that an
		// edge ties to that side (a vertex in the plane joins the side its edges lead to), in the
		// order the edges give them; OutKept counts its own vertices off the plane. Bit is 1 for the
		// side above, 2 for the side below.
		void CollectSide(const FScoringSet& Set, const FVector3d& Normal, double Offset, uint8 Bit, TArray<FVector3d>& OutPoints, int32& OutKept)
		{
			const TArray<FVector3d>& Pos = *Set.Positions;
			const int32 Want = Bit == 1 ? 1 : -1;
			TArray<uint8> Taken;
			Taken.Init(0, Pos.Num());
			OutPoints.Reset();
			OutKept = 0;
			auto Take = [&](int32 V)
			{
				if (Taken[V] == 0)
				{
					Taken[V] = 1;
					OutPoints.Add(Pos[V]);
				}
			};
			for (const FIndex2i& E : Set.Edges)
			{
				const double DA = (Pos[E.A] | Normal) - Offset;
				const double DB = (Pos[E.B] | Normal) - Offset;
				const int32 SA = DA > 0.0 ? 1 : (DA < 0.0 ? -1 : 0);
				const int32 SB = DB > 0.0 ? 1 : (DB < 0.0 ? -1 : 0);
				for (const TPair<int32, int32>& End : {TPair<int32, int32>(E.A, SA), TPair<int32, int32>(E.B, SB)})
				{
					if (End.Value == Want)
					{
						OutKept += Taken[End.Key] == 0 ? 1 : 0;
						Take(End.Key);
					}
				}
				if (SA * SB < 0)
				{
					OutPoints.Add(Crossing(Pos[E.A], Pos[E.B], DA, DB));
				}
				else if (SA == 0 && SB == Want)
				{
					Take(E.A);
				}
				else if (SB == 0 && SA == Want)
				{
					Take(E.B);
				}
			}
		}
	}

	FSideScore ScorePlaneSide(const FScoringSet& Set, const FVector3d& Normal, double Offset, uint8 Bit, const FSphereCovering& Spheres, TArrayView<const int32> Watched,
		FProgressCancel* Progress)
	{
		FSideScore Out;
		TArray<FVector3d> Points;
		CollectSide(Set, Normal, Offset, Bit, Points, Out.Kept);
		if (Out.Kept > 0)
		{
			ScoreSide(Points, Spheres, Watched, Progress, Out.Volume, Out.Area, Out.Covered);
		}
		return Out;
	}

	FCandidateScore CombineSides(const FSideScore& Above, const FSideScore& Below, double Skin)
	{
		FCandidateScore Score;
		if (Above.Kept == 0 || Below.Kept == 0)
		{
			return Score;
		}
		Score.bValid = true;
		// A thin part (plate, blade) is judged by its hulls grown by a skin, so their area counts.
		Score.Volume = Above.Volume + Below.Volume + Skin * (Above.Area + Below.Area);
		Score.Covered = Above.Covered + Below.Covered;
		return Score;
	}

	FCandidateScore ScorePlane(const FScoringSet& Set, const FVector3d& Normal, double Offset, double Skin, const FSphereCovering& Spheres, TArrayView<const int32> Watched,
		FProgressCancel* Progress)
	{
		FSideScore Sides[2];
		TArray<FVector3d> Points[2];
		for (int32 K = 0; K < 2; ++K)
		{
			CollectSide(Set, Normal, Offset, uint8(K + 1), Points[K], Sides[K].Kept);
		}
		if (Sides[0].Kept == 0 || Sides[1].Kept == 0)
		{
			return FCandidateScore();
		}
		for (int32 K = 0; K < 2; ++K)
		{
			ScoreSide(Points[K], Spheres, Watched, Progress, Sides[K].Volume, Sides[K].Area, Sides[K].Covered);
		}
		return CombineSides(Sides[0], Sides[1], Skin);
	}

	void MakeSideSet(const FScoringSet& From, const FVector3d& Normal, double Offset, double Sign, FSideSet& Out)
	{
		const TArray<FVector3d>& Pos = *From.Positions;
		Out.Positions.Reset();
		Out.Set.Edges.Reset();
		Out.Set.Positions = &Out.Positions;
		TArray<int32> Map;
		Map.Init(-1, Pos.Num());
		auto Index = [&](int32 V)
		{
			if (Map[V] < 0)
			{
				Map[V] = Out.Positions.Add(Pos[V]);
			}
			return Map[V];
		};
		TMap<uint64, int32> CutOf;
		for (const FIndex2i& E : From.Edges)
		{
			const double DA = (Pos[E.A] | Normal) - Offset;
			const double DB = (Pos[E.B] | Normal) - Offset;
			const double SA = DA * Sign;
			const double SB = DB * Sign;
			if (SA >= 0.0 && SB >= 0.0)
			{
				Out.Set.Edges.Add(FIndex2i(Index(E.A), Index(E.B)));
			}
			else if (SA > 0.0 || SB > 0.0)
			{
				const int32 Kept = SA > 0.0 ? E.A : E.B;
				const int32 Cut = Out.Positions.Add(Crossing(Pos[E.A], Pos[E.B], DA, DB));
				Out.Set.Edges.Add(FIndex2i(Index(Kept), Cut));
				CutOf.Add(EdgeKey(E.A, E.B), Cut);
			}
		}
		// The rim: where a triangle meets the plane, its crossings (or corners in the plane) are joined.
		for (const FIndex3i& T : From.Triangles)
		{
			int32 Ends[3];
			int32 NumEnds = 0;
			for (int32 K = 0; K < 3 && NumEnds < 3; ++K)
			{
				const int32 A = T[K];
				if ((Pos[A] | Normal) - Offset == 0.0 && Map[A] >= 0)
				{
					Ends[NumEnds++] = Map[A];
				}
				if (const int32* Cut = CutOf.Find(EdgeKey(A, T[(K + 1) % 3])))
				{
					Ends[NumEnds++] = *Cut;
				}
			}
			if (NumEnds == 2)
			{
				Out.Set.Edges.Add(FIndex2i(Ends[0], Ends[1]));
			}
		}
	}

	// Hull volume (grown by the skin) of a side, or of its two halves after the best of a few
	// axis cuts when that is smaller: what one more split of that side could reach.
	double BestNextVolume(const FScoringSet& Side, double Skin, const FSphereCovering& Spheres, FProgressCancel* Progress)
	{
		TArray<FVector3d> Points;
		Points.Reserve(Side.Positions->Num());
		Points.Append(*Side.Positions);
		double Volume = 0.0, Area = 0.0;
		int32 Covered = 0;
		ScoreSide(Points, Spheres, TArrayView<const int32>(), Progress, Volume, Area, Covered);
		double Best = Volume + Skin * Area;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			double Lo = TNumericLimits<double>::Max();
			double Hi = -TNumericLimits<double>::Max();
			for (const FVector3d& P : Points)
			{
				Lo = FMath::Min(Lo, P[Axis]);
				Hi = FMath::Max(Hi, P[Axis]);
			}
			if (!(Hi > Lo))
			{
				continue;
			}
			for (int32 J = 1; J <= LookAheadCandidates; ++J)
			{
				const double Offset = Lo + (Hi - Lo) * double(J) / double(LookAheadCandidates + 1);
				const FCandidateScore Score = ScorePlane(Side, AxisNormal(Axis), Offset, Skin, Spheres, TArrayView<const int32>(), Progress);
				if (Score.bValid)
				{
					Best = FMath::Min(Best, Score.Volume);
				}
			}
		}
		return Best;
	}
}
