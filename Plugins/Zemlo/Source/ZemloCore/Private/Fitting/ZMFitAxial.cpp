#include "Fitting/ZMFitInternal.h"

namespace ZemloFit
{
namespace
{
constexpr double FourThirdsPi = 4.1887902047863905;
constexpr double AxisNearlyZ = static_cast<double>(1.0f - 1e-4f);
constexpr int32 RadiusSearchIterations = 28;

struct FAxialProfile
{
	double T = 0.0;
	double D2 = 0.0;
};

// Segment of a capsule of radius Rho that holds every profiled point. The start only
// depends on LowSide and the end on HighSide, which may be trimmed lists (below).
void CapsuleSegment(TConstArrayView<FAxialProfile> LowSide, TConstArrayView<FAxialProfile> HighSide, double Rho, double TMin, double TMax, double& OutS0, double& OutS1)
{
	const double Rho2 = Rho * Rho;
	double Start = TNumericLimits<double>::Max();
	// t + h is never below t (h >= 0), so a point with t at or above the running start
	// cannot lower it; likewise for the end. This skips the root for most points.
	for (const FAxialProfile& Entry : LowSide)
	{
		if (Entry.T < Start)
		{
			Start = FMath::Min(Start, Entry.T + FMath::Sqrt(FMath::Max(0.0, Rho2 - Entry.D2)));
		}
	}
	double End = TNumericLimits<double>::Lowest();
	for (const FAxialProfile& Entry : HighSide)
	{
		if (Entry.T > End)
		{
			End = FMath::Max(End, Entry.T - FMath::Sqrt(FMath::Max(0.0, Rho2 - Entry.D2)));
		}
	}
	OutS0 = FMath::Min(TMax, Start);
	OutS1 = FMath::Max(TMin, End);
}

// For radii up to Limit, a point with t above TMin + Limit has t + h above the start
// that the point at TMin gives, so it can never set the start (and likewise for the
// end). Dropping such points keeps every segment exact and makes the radius search
// cheap once its bracket has narrowed. Order is kept.
void TrimSides(TArray<FAxialProfile>& LowSide, TArray<FAxialProfile>& HighSide, double TMin, double TMax, double Limit)
{
	const double Margin = 1e-9 * (FMath::Abs(TMin) + FMath::Abs(TMax) + Limit) + 1e-300;
	const double LowLimit = TMin + Limit + Margin;
	const double HighLimit = TMax - Limit - Margin;
	int32 Kept = 0;
	for (int32 Index = 0; Index < LowSide.Num(); ++Index)
	{
		if (LowSide[Index].T <= LowLimit)
		{
			LowSide[Kept++] = LowSide[Index];
		}
	}
	LowSide.SetNum(Kept);
	Kept = 0;
	for (int32 Index = 0; Index < HighSide.Num(); ++Index)
	{
		if (HighSide[Index].T >= HighLimit)
		{
			HighSide[Kept++] = HighSide[Index];
		}
	}
	HighSide.SetNum(Kept);
}

double CapsuleVolume(double Rho, double Length)
{
	return UE_DOUBLE_PI * Rho * Rho * Length + FourThirdsPi * Rho * Rho * Rho;
}
}

FZMAxialFit FitAxis(TConstArrayView<FVector> Points, const FVector& Axis, bool bCapsule)
{
	const int32 Num = Points.Num();
	TArray<FVector> Projected;
	Projected.SetNumUninitialized(Num);
	for (int32 Index = 0; Index < Num; ++Index)
	{
		const FVector& P = Points[Index];
		Projected[Index] = P - Axis * (P | Axis);
	}

	const FZMBall Circle = MinimumBall(Projected);
	const FVector C = Circle.Center;
	const double R = FMath::Sqrt(FMath::Max(0.0, Circle.RadiusSquared));

	TArray<FAxialProfile> Profile;
	Profile.SetNumUninitialized(Num);
	double TMin = TNumericLimits<double>::Max();
	double TMax = TNumericLimits<double>::Lowest();
	for (int32 Index = 0; Index < Num; ++Index)
	{
		FAxialProfile& Entry = Profile[Index];
		Entry.T = Points[Index] | Axis;
		Entry.D2 = (C - Projected[Index]).SizeSquared();
		TMin = FMath::Min(TMin, Entry.T);
		TMax = FMath::Max(TMax, Entry.T);
	}

	double S0 = TMin;
	double S1 = TMax;
	if (bCapsule)
	{
		CapsuleSegment(Profile, Profile, R, TMin, TMax, S0, S1);
	}

	FZMAxialFit Result;
	Result.Axis = Axis;
	Result.Centre = C + Axis * ((S0 + S1) * 0.5);
	Result.Radius = R;
	Result.Length = FMath::Max(0.0, S1 - S0);
	Result.Score = UE_DOUBLE_PI * R * R * Result.Length;
	if (!bCapsule)
	{
		return Result;
	}
	Result.Score += FourThirdsPi * R * R * R;

	// A wider capsule may be shorter by more than it grows; search the radius
	// up to where the capsule turns into a sphere.
	const double HalfSpan = (TMax - TMin) * 0.5;
	const double SphereRadius = FMath::Sqrt(HalfSpan * HalfSpan + R * R);
	TArray<FAxialProfile> LowSide = Profile;
	TArray<FAxialProfile> HighSide = MoveTemp(Profile);
	TrimSides(LowSide, HighSide, TMin, TMax, SphereRadius);

	auto Evaluate = [&](double Rho) -> double
	{
		double Start = 0.0;
		double End = 0.0;
		CapsuleSegment(LowSide, HighSide, Rho, TMin, TMax, Start, End);
		const double Length = FMath::Max(0.0, End - Start);
		const double Volume = CapsuleVolume(Rho, Length);
		if (Volume < Result.Score)
		{
			Result.Centre = C + Axis * ((Start + End) * 0.5);
			Result.Radius = Rho;
			Result.Length = Length;
			Result.Score = Volume;
		}
		return Volume;
	};

	Evaluate(SphereRadius);
	double Lo = R;
	double Hi = SphereRadius;
	for (int32 Iteration = 0; Iteration < RadiusSearchIterations; ++Iteration)
	{
		const double Third = (Hi - Lo) / 3.0;
		const double M1 = Lo + Third;
		const double M2 = Hi - Third;
		const double V1 = Evaluate(M1);
		const double V2 = Evaluate(M2);
		if (V1 <= V2)
		{
			Hi = M2;
			TrimSides(LowSide, HighSide, TMin, TMax, Hi);
		}
		else
		{
			Lo = M1;
		}
	}
	return Result;
}

FZMAxialFit FitAxial(TConstArrayView<FVector> Points, bool bCapsule)
{
	FZMAxialFit Best;
	Best.Score = TNumericLimits<double>::Max();

	TArray<FVector> Axes;
	PrincipalAxes(Points, Axes);
	for (const FVector& Axis : Axes)
	{
		const FZMAxialFit Candidate = FitAxis(Points, Axis, bCapsule);
		if (Candidate.Score < Best.Score)
		{
			Best = Candidate;
		}
	}

	for (const double StepDegrees : {15.0, 5.0, 1.0})
	{
		const FVector A = Best.Axis.GetSafeNormal();
		const FVector Reference = FMath::Abs(A.Z) < AxisNearlyZ ? FVector(0.0, 0.0, 1.0) : FVector(1.0, 0.0, 0.0);
		const FVector U = (Reference ^ A).GetSafeNormal();
		const FVector V = (A ^ U).GetSafeNormal();
		const double Angle = FMath::DegreesToRadians(StepDegrees);
		const FVector Tilted[4] = {
			FQuat(U, -Angle).RotateVector(A),
			FQuat(U, Angle).RotateVector(A),
			FQuat(V, -Angle).RotateVector(A),
			FQuat(V, Angle).RotateVector(A),
		};
		for (const FVector& Axis : Tilted)
		{
			const FZMAxialFit Candidate = FitAxis(Points, Axis, bCapsule);
			if (Candidate.Score < Best.Score)
			{
				Best = Candidate;
			}
		}
	}
	return Best;
}
}
