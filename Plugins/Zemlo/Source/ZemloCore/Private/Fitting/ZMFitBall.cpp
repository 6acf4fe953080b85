/*
 * Finds the smallest ball around a point set by incremental construction. MinimumBall shuffles the
 * points with a fixed seed and then adds them one at a time. A point outside the current ball must
 * lie on the boundary of the new one, so nested loops rebuild the ball from one, two, three and
 * finally four boundary points. The helpers build those balls and fall back to smaller supports
 * when the points are nearly collinear or coplanar. A last pass grows the radius to cover what the
 * containment tolerance let through.
 */
#include "Fitting/ZMFitInternal.h"

namespace ZemloFit
{
namespace
{
FORCEINLINE bool Contains(const FZMBall& Ball, const FVector& P)
{
	// A negative squared radius marks a ball that contains nothing. The slack is absolute up to a
	// squared radius of 1 and relative above it, so boundary points do not trigger rebuilds
	// through rounding.
	return Ball.RadiusSquared >= 0.0 && (P - Ball.Center).SizeSquared() <= Ball.RadiusSquared + 1e-12 * FMath::Max(1.0, Ball.RadiusSquared);
}

FZMBall MakeBall(const FVector& Center, double RadiusSquared)
{
	FZMBall Ball;
	Ball.Center = Center;
	Ball.RadiusSquared = RadiusSquared;
	return Ball;
}

FZMBall DiameterBall(const FVector& A, const FVector& B)
{
	// A quarter of the squared distance is the squared radius: points 2 apart give 4 * 0.25 = 1.
	return MakeBall((A + B) * 0.5, (A - B).SizeSquared() * 0.25);
}

FZMBall FourPointBall(const FVector& A, const FVector& B, const FVector& C, const FVector& D)
{
	const FVector U = B - A;
	const FVector V = C - A;
	const FVector W = D - A;
	// Six times the signed volume of the tetrahedron. Near zero it would blow up the circumcentre
	// division below.
	const double Det = U | (V ^ W);
	if (FMath::Abs(Det) > 1e-14)
	{
		const FVector Center = A + (U.SizeSquared() * (V ^ W) + V.SizeSquared() * (W ^ U) + W.SizeSquared() * (U ^ V)) / (2.0 * Det);
		return MakeBall(Center, (A - Center).SizeSquared());
	}

	// Nearly coplanar: the smallest of the two- and three-point balls that holds all four.
	const FVector P[4] = {A, B, C, D};
	const FVector Centroid = (A + B + C + D) * 0.25;
	double Far = 0.0;
	for (const FVector& Point : P)
	{
		Far = FMath::Max(Far, (Point - Centroid).SizeSquared());
	}
	// The centroid ball holds all four points by construction, so there is a valid result even if
	// every candidate is rejected.
	FZMBall Best = MakeBall(Centroid, Far);
	auto Consider = [&Best, &P](const FZMBall& Candidate)
	{
		if (Candidate.RadiusSquared < Best.RadiusSquared && Candidate.RadiusSquared >= 0.0)
		{
			for (const FVector& Point : P)
			{
				if (!Contains(Candidate, Point))
				{
					return;
				}
			}
			Best = Candidate;
		}
	};
	for (int32 First = 0; First < 4; ++First)
	{
		for (int32 Second = First + 1; Second < 4; ++Second)
		{
			Consider(DiameterBall(P[First], P[Second]));
			for (int32 Third = Second + 1; Third < 4; ++Third)
			{
				Consider(CircleBall(P[First], P[Second], P[Third]));
			}
		}
	}
	return Best;
}
}

bool BallContains(const FZMBall& Ball, const FVector& P)
{
	return Contains(Ball, P);
}

FZMBall CircleBall(const FVector& A, const FVector& B, const FVector& C)
{
	const FVector U = B - A;
	const FVector V = C - A;
	const FVector N = U ^ V;
	const double N2 = N.SizeSquared();
	// N2 is the squared length of the cross product, which vanishes for collinear points and is
	// the divisor of the circumcentre formula.
	if (2.0 * N2 > 1e-28)
	{
		const FVector Center = A + (U.SizeSquared() * (V ^ N) + V.SizeSquared() * (N ^ U)) / (2.0 * N2);
		return MakeBall(Center, (A - Center).SizeSquared());
	}

	// Collinear or coincident: the widest two-point ball.
	FZMBall Best = DiameterBall(A, B);
	const FZMBall AC = DiameterBall(A, C);
	if (AC.RadiusSquared > Best.RadiusSquared)
	{
		Best = AC;
	}
	const FZMBall BC = DiameterBall(B, C);
	if (BC.RadiusSquared > Best.RadiusSquared)
	{
		Best = BC;
	}
	return Best;
}

FZMBall MinimumBall(TConstArrayView<FVector> Points)
{
	const int32 Num = Points.Num();
	FZMBall Ball;
	if (Num == 0)
	{
		return Ball;
	}

	// Fisher-Yates with a fixed-seed LCG; the draw is done in single precision
	// so that every platform with IEEE floats shuffles alike.
	TArray<int32> Order;
	Order.SetNumUninitialized(Num);
	for (int32 Index = 0; Index < Num; ++Index)
	{
		Order[Index] = Index;
	}
	uint32 State = 192837u;
	for (int32 M = Num; M >= 2; --M)
	{
		State = State * 196314165u + 907633515u;
		// Dropping 9 bits leaves 23, which a float holds exactly, so the fraction lies in [0, 1).
		const float Fraction = static_cast<float>(State >> 9) / 8388608.0f;
		const float Product = static_cast<float>(M) * Fraction;
		int32 Pick = static_cast<int32>(Product);
		// Rounding the product can reach M itself, which would index past the unshuffled part.
		if (Pick > M - 1)
		{
			Pick = M - 1;
		}
		if (Pick != M - 1)
		{
			Swap(Order[M - 1], Order[Pick]);
		}
	}

	// Visiting a shuffled copy keeps the restarts' prefix scans sequential in memory.
	TArray<FVector> Shuffled;
	Shuffled.SetNumUninitialized(Num);
	for (int32 Index = 0; Index < Num; ++Index)
	{
		Shuffled[Index] = Points[Order[Index]];
	}

	// After each pass the ball holds Shuffled[0..I] within the tolerance. Each inner loop rescans
	// only points before its outer index, with the outer points fixed on the boundary.
	for (int32 I = 0; I < Num; ++I)
	{
		const FVector& PointI = Shuffled[I];
		if (Contains(Ball, PointI))
		{
			continue;
		}
		Ball = MakeBall(PointI, 0.0);
		for (int32 J = 0; J < I; ++J)
		{
			const FVector& PointJ = Shuffled[J];
			if (Contains(Ball, PointJ))
			{
				continue;
			}
			Ball = DiameterBall(PointI, PointJ);
			for (int32 K = 0; K < J; ++K)
			{
				const FVector& PointK = Shuffled[K];
				if (Contains(Ball, PointK))
				{
					continue;
				}
				Ball = CircleBall(PointI, PointJ, PointK);
				for (int32 L = 0; L < K; ++L)
				{
					const FVector& PointL = Shuffled[L];
					if (!Contains(Ball, PointL))
					{
						Ball = FourPointBall(PointI, PointJ, PointK, PointL);
					}
				}
			}
		}
	}

	// The tolerance above may leave points a hair outside; grow to hold every point exactly.
	for (const FVector& Point : Points)
	{
		Ball.RadiusSquared = FMath::Max(Ball.RadiusSquared, (Point - Ball.Center).SizeSquared());
	}
	return Ball;
}
}
