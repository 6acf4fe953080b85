/*
 * Fits a small oriented box around filtered points by descending over rotations, starting from a
 * given box's rotation. Each step projects the points along one box axis, tries the directions of
 * the projection's hull edges, and refits the box in the best turned frame. A turn is kept only if
 * the refit scores strictly lower, so the result can be a local minimum. The work runs in double
 * whatever the caller's real type.
 */
#include "CompGeom/FitOrientedBox3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace UE::Geometry
{
	namespace FitOrientedBox3Private
	{
		using FQuatD = UE::Math::TQuat<double>;
		using FVecD = UE::Math::TVector<double>;

		struct FFit
		{
			FQuatD Rotation;
			// Expressed in the rotated frame, so it must be rotated before it can serve as the box
			// origin.
			FVecD LocalCenter;
			FVecD Extents;
			double Score = 0.0;
		};

		// E holds half-lengths, hence the factor 8 in both cases: extents 1, 2, 3 score 48 by
		// volume and 88 by surface area.
		double Criterion(const FVecD& E, EBox3FitCriteria Method)
		{
			const double EX = std::max(0.0, E.X), EY = std::max(0.0, E.Y), EZ = std::max(0.0, E.Z);
			if (Method == EBox3FitCriteria::SurfaceArea)
			{
				return 8.0 * (EX * EY + EY * EZ + EX * EZ);
			}
			return 8.0 * EX * EY * EZ;
		}

		// Tight box of the points in the frame of Rotation.
		FFit FitInRotation(const std::vector<FVecD>& Points, const FQuatD& Rotation, EBox3FitCriteria Method)
		{
			// Seeding from the first point requires Points to be non-empty; the caller returns
			// early otherwise.
			FVecD Min = Rotation.UnrotateVector(Points[0]);
			FVecD Max = Min;
			for (size_t Index = 1; Index < Points.size(); ++Index)
			{
				const FVecD Local = Rotation.UnrotateVector(Points[Index]);
				Min = Min.ComponentMin(Local);
				Max = Max.ComponentMax(Local);
			}
			FFit Fit;
			Fit.Rotation = Rotation;
			Fit.LocalCenter = (Min + Max) * 0.5;
			Fit.Extents = (Max - Min) * 0.5;
			Fit.Score = Criterion(Fit.Extents, Method);
			return Fit;
		}

		struct F2D
		{
			double X, Y;
		};

		// Convex hull (counter-clockwise, no collinear points) by the monotone chain.
		std::vector<F2D> Hull2D(std::vector<F2D> Points)
		{
			std::sort(Points.begin(), Points.end(), [](const F2D& A, const F2D& B)
				{ return A.X != B.X ? A.X < B.X : A.Y < B.Y; });
			Points.erase(std::unique(Points.begin(), Points.end(), [](const F2D& A, const F2D& B)
							 { return A.X == B.X && A.Y == B.Y; }),
				Points.end());
			if (Points.size() < 3)
			{
				return Points;
			}
			auto Cross = [](const F2D& O, const F2D& A, const F2D& B)
			{ return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X); };
			std::vector<F2D> Hull(2 * Points.size());
			size_t K = 0;
			for (size_t I = 0; I < Points.size(); ++I)
			{
				// A zero cross product pops too, which removes the middle of a straight run:
				// (0,0), (1,0), (2,0) end as just the two end points.
				while (K >= 2 && Cross(Hull[K - 2], Hull[K - 1], Points[I]) <= 0.0)
				{
					--K;
				}
				Hull[K++] = Points[I];
			}
			// T keeps the upper chain from popping points of the finished lower one.
			for (size_t I = Points.size() - 1, T = K + 1; I > 0; --I)
			{
				while (K >= T && Cross(Hull[K - 2], Hull[K - 1], Points[I - 1]) <= 0.0)
				{
					--K;
				}
				Hull[K++] = Points[I - 1];
			}
			// The upper chain ends on the starting point again, so the last entry is dropped.
			Hull.resize(K - 1);
			return Hull;
		}

		// Best turn about local axis Axis among the hull-edge orientations of the
		// projection, judged in 2-D; returns false when the projection has no edge.
		bool BestTurn(const std::vector<FVecD>& Points, const FFit& Current, int32 Axis, EBox3FitCriteria Method, double& OutAngle)
		{
			const int32 I = (Axis + 1) % 3;
			const int32 J = (Axis + 2) % 3;
			std::vector<F2D> Projected;
			Projected.reserve(Points.size());
			for (const FVecD& P : Points)
			{
				const FVecD Local = Current.Rotation.UnrotateVector(P);
				Projected.push_back(F2D{Local[I], Local[J]});
			}
			const std::vector<F2D> Hull = Hull2D(MoveTemp(Projected));
			if (Hull.size() < 2)
			{
				return false;
			}
			const double AxisExtent = Current.Extents[Axis];
			bool bFound = false;
			double BestScore = 0.0;
			// A smallest enclosing rectangle has a side along some hull edge, so testing the edge
			// directions is enough. A two-point hull gives its one segment in both directions.
			for (size_t E = 0; E < Hull.size(); ++E)
			{
				const F2D& A = Hull[E];
				const F2D& B = Hull[(E + 1) % Hull.size()];
				double DX = B.X - A.X, DY = B.Y - A.Y;
				const double Len = std::sqrt(DX * DX + DY * DY);
				// Written as a negation so that a NaN length is skipped as well as a zero one.
				if (!(Len > 0.0))
				{
					continue;
				}
				DX /= Len;
				DY /= Len;
				double MinU = 0.0, MaxU = 0.0, MinV = 0.0, MaxV = 0.0;
				for (size_t K = 0; K < Hull.size(); ++K)
				{
					const double U = Hull[K].X * DX + Hull[K].Y * DY;
					const double V = -Hull[K].X * DY + Hull[K].Y * DX;
					if (K == 0 || U < MinU)
					{
						MinU = U;
					}
					if (K == 0 || U > MaxU)
					{
						MaxU = U;
					}
					if (K == 0 || V < MinV)
					{
						MinV = V;
					}
					if (K == 0 || V > MaxV)
					{
						MaxV = V;
					}
				}
				FVecD Extents;
				Extents[Axis] = AxisExtent;
				Extents[I] = (MaxU - MinU) * 0.5;
				Extents[J] = (MaxV - MinV) * 0.5;
				const double Score = Criterion(Extents, Method);
				if (!bFound || Score < BestScore)
				{
					bFound = true;
					BestScore = Score;
					// A rectangle is the same after a quarter turn: keep the smallest turn.
					double Angle = std::atan2(DY, DX);
					const double Quarter = 0.5 * UE_DOUBLE_PI;
					Angle = Angle - Quarter * std::round(Angle / Quarter);
					OutAngle = Angle;
				}
			}
			return bFound;
		}
	}

	template <typename RealType>
	TOrientedBox3<RealType> OptimizeOrientedBox3Points(const TOrientedBox3<RealType>& InitialBox, int32 NumIterations, int32 NumPoints,
		TFunctionRef<TVector<RealType>(int32)> GetPointFunc, TFunctionRef<bool(int32)> Filter, EBox3FitCriteria FitMethod,
		FProgressCancel* ProgressCancel)
	{
		using namespace FitOrientedBox3Private;
		std::vector<FVecD> Points;
		for (int32 Index = 0; Index < NumPoints; ++Index)
		{
			if (Filter(Index))
			{
				const TVector<RealType> P = GetPointFunc(Index);
				Points.emplace_back(double(P.X), double(P.Y), double(P.Z));
			}
		}
		if (Points.empty())
		{
			return InitialBox;
		}

		FQuatD Start(double(InitialBox.Frame.Rotation.X), double(InitialBox.Frame.Rotation.Y), double(InitialBox.Frame.Rotation.Z),
			double(InitialBox.Frame.Rotation.W));
		Start.Normalize();
		if (Start.ContainsNaN())
		{
			Start = FQuatD::Identity;
		}
		// Only the rotation of InitialBox matters from here; its center and extents are replaced
		// even with zero iterations.
		FFit Best = FitInRotation(Points, Start, FitMethod);

		int32 AxesWithoutGain = 0;
		// Three axes in a row without gain means Best was tried about each of its axes, so further
		// passes would repeat the same work.
		for (int32 Iteration = 0; Iteration < NumIterations && AxesWithoutGain < 3; ++Iteration)
		{
			if (FProgressCancel::Cancelled(ProgressCancel))
			{
				break;
			}
			const int32 Axis = Iteration % 3;
			double Angle = 0.0;
			bool bGain = false;
			if (BestTurn(Points, Best, Axis, FitMethod, Angle) && Angle != 0.0)
			{
				FVecD LocalAxis(0.0, 0.0, 0.0);
				LocalAxis[Axis] = 1.0;
				// Multiplying on the right applies the turn first, about the box's own axis
				// instead of a world axis.
				FQuatD Turned = Best.Rotation * FQuatD(LocalAxis, Angle);
				Turned.Normalize();
				const FFit Candidate = FitInRotation(Points, Turned, FitMethod);
				if (Candidate.Score < Best.Score)
				{
					Best = Candidate;
					bGain = true;
				}
			}
			AxesWithoutGain = bGain ? 0 : AxesWithoutGain + 1;
		}

		const FVecD Center = Best.Rotation.RotateVector(Best.LocalCenter);
		const UE::Math::TQuat<RealType> Rotation(RealType(Best.Rotation.X), RealType(Best.Rotation.Y), RealType(Best.Rotation.Z), RealType(Best.Rotation.W));
		return TOrientedBox3<RealType>(TFrame3<RealType>(TVector<RealType>(RealType(Center.X), RealType(Center.Y), RealType(Center.Z)), Rotation),
			TVector<RealType>(RealType(Best.Extents.X), RealType(Best.Extents.Y), RealType(Best.Extents.Z)));
	}

	// The template body is defined in this source file, so a real type needs an instantiation here
	// to be linkable from elsewhere.
	template TOrientedBox3<float> OptimizeOrientedBox3Points<float>(const TOrientedBox3<float>&, int32, int32, TFunctionRef<TVector<float>(int32)>,
		TFunctionRef<bool(int32)>, EBox3FitCriteria, FProgressCancel*);
	template TOrientedBox3<double> OptimizeOrientedBox3Points<double>(const TOrientedBox3<double>&, int32, int32, TFunctionRef<TVector<double>(int32)>,
		TFunctionRef<bool(int32)>, EBox3FitCriteria, FProgressCancel*);
}
