#pragma once

// Orientation tests for the hull solvers: a floating-point filter with a
// certified error bound, and an exact fallback on floating-point expansions
// (sums of non-overlapping doubles) when the filter cannot decide the sign.
// Inputs should be of moderate magnitude (the hull solver rescales its copy of
// the points by a power of two), so that products neither overflow nor
// underflow.

#include "HAL/Platform.h"

#include <cmath>

namespace UE::Geometry::HullPredicates
{
	// a + b = Hi + Lo exactly.
	FORCEINLINE void TwoSum(double A, double B, double& Hi, double& Lo)
	{
		Hi = A + B;
		const double BVirtual = Hi - A;
		const double AVirtual = Hi - BVirtual;
		Lo = (A - AVirtual) + (B - BVirtual);
	}

	// a * b = Hi + Lo exactly (fma computes the rounding error without loss).
	FORCEINLINE void TwoProduct(double A, double B, double& Hi, double& Lo)
	{
		Hi = A * B;
		Lo = std::fma(A, B, -Hi);
	}

	// H = E + B, where E has ECount non-overlapping terms in increasing magnitude.
	// H (room for ECount + 1) keeps that property; zero terms are dropped.
	// H may alias E.
	inline int32 GrowExpansion(int32 ECount, const double* E, double B, double* H)
	{
		double Q = B;
		int32 HCount = 0;
		for (int32 Index = 0; Index < ECount; ++Index)
		{
			double Sum, Err;
			TwoSum(Q, E[Index], Sum, Err);
			Q = Sum;
			if (Err != 0.0)
			{
				H[HCount++] = Err;
			}
		}
		if (Q != 0.0 || HCount == 0)
		{
			H[HCount++] = Q;
		}
		return HCount;
	}

	// H = E + F; H needs room for ECount + FCount terms and may alias E.
	inline int32 ExpansionSum(int32 ECount, const double* E, int32 FCount, const double* F, double* H)
	{
		int32 HCount = ECount;
		if (H != E)
		{
			for (int32 Index = 0; Index < ECount; ++Index)
			{
				H[Index] = E[Index];
			}
		}
		for (int32 Index = 0; Index < FCount; ++Index)
		{
			HCount = GrowExpansion(HCount, H, F[Index], H);
		}
		return HCount;
	}

	// a + b = Hi + Lo exactly, for |a| >= |b|.
	FORCEINLINE void FastTwoSum(double A, double B, double& Hi, double& Lo)
	{
		Hi = A + B;
		Lo = B - (Hi - A);
	}

	// H = E + F in linear time: the terms of both are merged by magnitude and summed in that
	// order (Shewchuk's fast expansion sum with zero elimination; round-to-even arithmetic and
	// the expansions these predicates build). H needs room for ECount + FCount terms and must
	// alias neither. The same value as ExpansionSum, so the same sign, in fewer and shorter terms.
	inline int32 FastExpansionSum(int32 ECount, const double* E, int32 FCount, const double* F, double* H)
	{
		// |e| < |f|, ties to f: the next term taken is e's.
		auto ETakenFirst = [](double ENow, double FNow)
		{ return (FNow > ENow) == (FNow > -ENow); };
		int32 EIndex = 0;
		int32 FIndex = 0;
		int32 HCount = 0;
		double Q;
		if (ETakenFirst(E[0], F[0]))
		{
			Q = E[EIndex++];
		}
		else
		{
			Q = F[FIndex++];
		}
		double Sum, Err;
		if (EIndex < ECount && FIndex < FCount)
		{
			if (ETakenFirst(E[EIndex], F[FIndex]))
			{
				FastTwoSum(E[EIndex++], Q, Sum, Err);
			}
			else
			{
				FastTwoSum(F[FIndex++], Q, Sum, Err);
			}
			Q = Sum;
			if (Err != 0.0)
			{
				H[HCount++] = Err;
			}
			while (EIndex < ECount && FIndex < FCount)
			{
				if (ETakenFirst(E[EIndex], F[FIndex]))
				{
					TwoSum(Q, E[EIndex++], Sum, Err);
				}
				else
				{
					TwoSum(Q, F[FIndex++], Sum, Err);
				}
				Q = Sum;
				if (Err != 0.0)
				{
					H[HCount++] = Err;
				}
			}
		}
		// What is left of one of them is grown onto the running sum.
		if (EIndex < ECount)
		{
			return HCount + GrowExpansion(ECount - EIndex, E + EIndex, Q, H + HCount);
		}
		if (FIndex < FCount)
		{
			return HCount + GrowExpansion(FCount - FIndex, F + FIndex, Q, H + HCount);
		}
		if (Q != 0.0 || HCount == 0)
		{
			H[HCount++] = Q;
		}
		return HCount;
	}

	// a * b = Hi + Lo exactly by Dekker's splitting: inline, with no call into the maths library,
	// for operands whose product neither overflows nor underflows.
	FORCEINLINE void SplitProduct(double A, double B, double& Hi, double& Lo)
	{
		constexpr double Splitter = 134217729.0; // 2^27 + 1
		Hi = A * B;
		const double CA = Splitter * A;
		const double AHi = CA - (CA - A);
		const double ALo = A - AHi;
		const double CB = Splitter * B;
		const double BHi = CB - (CB - B);
		const double BLo = B - BHi;
		const double Err1 = Hi - AHi * BHi;
		const double Err2 = Err1 - ALo * BHi;
		const double Err3 = Err2 - AHi * BLo;
		Lo = ALo * BLo - Err3;
	}

	// det[P; Q; R] within 1e-30 times its permanent (about 81 eps^2, eps = 2^-53; the sum of the
	// rounding errors of the small parts stays under 40 eps^2) plus 2.3e-16 times the result: the
	// products and the high sum are error-free, only the small parts are rounded. Branch-free, for
	// entries whose products of three neither overflow nor underflow.
	FORCEINLINE double Det3Compensated(const double* P, const double* Q, const double* R)
	{
		auto Minor = [](double A, double B, double C, double D, double& OutLo)
		{
			double PHi, PLo, QHi, QLo, S, SErr;
			SplitProduct(A, B, PHi, PLo);
			SplitProduct(C, D, QHi, QLo);
			TwoSum(PHi, -QHi, S, SErr);
			OutLo = SErr + (PLo - QLo);
			return S;
		};
		double L0, L1, L2;
		const double M0 = Minor(Q[1], R[2], Q[2], R[1], L0);
		const double M1 = Minor(Q[0], R[2], Q[2], R[0], L1);
		const double M2 = Minor(Q[0], R[1], Q[1], R[0], L2);
		const double C0 = P[0];
		const double C1 = -P[1];
		const double C2 = P[2];
		double T0, E0, T1, E1, T2, E2, H1, H1Err, H2, H2Err;
		SplitProduct(C0, M0, T0, E0);
		SplitProduct(C1, M1, T1, E1);
		SplitProduct(C2, M2, T2, E2);
		TwoSum(T0, T1, H1, H1Err);
		TwoSum(H1, T2, H2, H2Err);
		const double Low = ((H1Err + H2Err) + ((E0 + E1) + E2)) + ((C0 * L0 + C1 * L1) + C2 * L2);
		return H2 + Low;
	}

	// How two expansions are summed exactly: ExpansionSum (the plain reference) or FastExpansionSum.
	using FExpansionSumFn = int32 (*)(int32, const double*, int32, const double*, double*);

	// H = E * B; H needs room for 2 * ECount terms and must not alias E.
	inline int32 ScaleExpansion(int32 ECount, const double* E, double B, double* H)
	{
		int32 HCount = 0;
		for (int32 Index = 0; Index < ECount; ++Index)
		{
			double Hi, Lo;
			TwoProduct(E[Index], B, Hi, Lo);
			HCount = GrowExpansion(HCount, H, Lo, H);
			HCount = GrowExpansion(HCount, H, Hi, H);
		}
		if (HCount == 0)
		{
			H[HCount++] = 0.0;
		}
		return HCount;
	}

	// The largest term of a non-overlapping expansion decides its sign.
	FORCEINLINE double ExpansionSign(int32 Count, const double* E)
	{
		for (int32 Index = Count - 1; Index >= 0; --Index)
		{
			if (E[Index] != 0.0)
			{
				return E[Index];
			}
		}
		return 0.0;
	}

	// P * Q - R * S exactly, as up to four terms.
	FORCEINLINE int32 TwoByTwo(double P, double Q, double R, double S, double* H)
	{
		double AHi, ALo, BHi, BLo;
		TwoProduct(P, Q, AHi, ALo);
		TwoProduct(R, S, BHi, BLo);
		double E[2] = {ALo, AHi};
		int32 Count = 2;
		if (ALo == 0.0)
		{
			E[0] = AHi;
			Count = 1;
		}
		Count = GrowExpansion(Count, E, -BLo, H);
		return GrowExpansion(Count, H, -BHi, H);
	}

	// det[P; Q; R] of three rows, exactly (up to 24 terms).
	inline int32 Det3Exact(const double* P, const double* Q, const double* R, double* H, FExpansionSumFn Sum = ExpansionSum)
	{
		double Myz[4], Mxz[4], Mxy[4];
		const int32 Nyz = TwoByTwo(Q[1], R[2], Q[2], R[1], Myz);
		const int32 Nxz = TwoByTwo(Q[0], R[2], Q[2], R[0], Mxz);
		const int32 Nxy = TwoByTwo(Q[0], R[1], Q[1], R[0], Mxy);
		double T1[8], T2[8], T3[8];
		const int32 N1 = ScaleExpansion(Nyz, Myz, P[0], T1);
		const int32 N2 = ScaleExpansion(Nxz, Mxz, -P[1], T2);
		const int32 N3 = ScaleExpansion(Nxy, Mxy, P[2], T3);
		double T12[16];
		const int32 Count = Sum(N1, T1, N2, T2, T12);
		return Sum(Count, T12, N3, T3, H);
	}

	// Exact sign of det[B - A; C - A; D - A], through the homogeneous 4x4
	// determinant so that no difference is ever rounded.
	inline double Orient3DExact(const double* A, const double* B, const double* C, const double* D, FExpansionSumFn Sum = ExpansionSum)
	{
		double Dbcd[24], Dacd[24], Dabd[24], Dabc[24];
		const int32 N1 = Det3Exact(B, C, D, Dbcd, Sum);
		int32 N2 = Det3Exact(A, C, D, Dacd, Sum);
		const int32 N3 = Det3Exact(A, B, D, Dabd, Sum);
		int32 N4 = Det3Exact(A, B, C, Dabc, Sum);
		for (int32 Index = 0; Index < N2; ++Index)
		{
			Dacd[Index] = -Dacd[Index];
		}
		for (int32 Index = 0; Index < N4; ++Index)
		{
			Dabc[Index] = -Dabc[Index];
		}
		double First[48], Second[72], All[96];
		const int32 NFirst = Sum(N1, Dbcd, N2, Dacd, First);
		const int32 NSecond = Sum(NFirst, First, N3, Dabd, Second);
		const int32 Count = Sum(NSecond, Second, N4, Dabc, All);
		return ExpansionSign(Count, All);
	}

	// The first-order effect on det[U; V; W] (rows Hi, Hi + 3, Hi + 6) of the rows' rounding errors
	// (Lo, Lo + 3, Lo + 6), in floating point, as Shewchuk's third stage adds it.
	FORCEINLINE double TailCorrection(const double* Hi, const double* Lo)
	{
		const double* U = Hi;
		const double* V = Hi + 3;
		const double* W = Hi + 6;
		const double* Ut = Lo;
		const double* Vt = Lo + 3;
		const double* Wt = Lo + 6;
		return (U[2] * ((V[0] * Wt[1] + W[1] * Vt[0]) - (V[1] * Wt[0] + W[0] * Vt[1])) + Ut[2] * (V[0] * W[1] - V[1] * W[0])) +
			(V[2] * ((W[0] * Ut[1] + U[1] * Wt[0]) - (W[1] * Ut[0] + U[0] * Wt[1])) + Vt[2] * (W[0] * U[1] - W[1] * U[0])) +
			(W[2] * ((U[0] * Vt[1] + V[1] * Ut[0]) - (U[1] * Vt[0] + V[0] * Ut[1])) + Wt[2] * (U[0] * V[1] - U[1] * V[0]));
	}

	// Sign of det[B - A; C - A; D - A]: positive when D lies on the side that
	// (B - A) x (C - A) points to. The returned value only carries the sign.
	inline double Orient3D(const double* A, const double* B, const double* C, const double* D)
	{
		const double UX = B[0] - A[0], UY = B[1] - A[1], UZ = B[2] - A[2];
		const double VX = C[0] - A[0], VY = C[1] - A[1], VZ = C[2] - A[2];
		const double WX = D[0] - A[0], WY = D[1] - A[1], WZ = D[2] - A[2];
		const double VyWz = VY * WZ, VzWy = VZ * WY;
		const double VzWx = VZ * WX, VxWz = VX * WZ;
		const double VxWy = VX * WY, VyWx = VY * WX;
		const double Det = UX * (VyWz - VzWy) + UY * (VzWx - VxWz) + UZ * (VxWy - VyWx);
		const double Permanent = std::fabs(UX) * (std::fabs(VyWz) + std::fabs(VzWy)) + std::fabs(UY) * (std::fabs(VzWx) + std::fabs(VxWz)) +
			std::fabs(UZ) * (std::fabs(VxWy) + std::fabs(VyWx));
		// Eight roundings (three differences, two products, one difference, two sums)
		// bound the relative error of each term by about 8 ulp-halves; 12 leaves margin
		// for the rounding of the bound itself. Tiny permanents go exact to stay clear
		// of underflow.
		const double ErrBound = 1.3322676295501878e-15 * Permanent;
		if ((Det > ErrBound || -Det > ErrBound) && Permanent > 1e-280)
		{
			return Det;
		}
		if (Permanent == 0.0)
		{
			return 0.0;
		}
		// The exact determinant of the rounded differences decides when the differences were exact,
		// or when it is farther from zero than their rounding can move it (Shewchuk's second
		// stage, bound (3 + 28 eps) eps times the permanent); only what is left needs the full
		// expansion, at four times the cost.
		double Lo[9];
		double Hi[9];
		TwoSum(B[0], -A[0], Hi[0], Lo[0]);
		TwoSum(B[1], -A[1], Hi[1], Lo[1]);
		TwoSum(B[2], -A[2], Hi[2], Lo[2]);
		TwoSum(C[0], -A[0], Hi[3], Lo[3]);
		TwoSum(C[1], -A[1], Hi[4], Lo[4]);
		TwoSum(C[2], -A[2], Hi[5], Lo[5]);
		TwoSum(D[0], -A[0], Hi[6], Lo[6]);
		TwoSum(D[1], -A[1], Hi[7], Lo[7]);
		TwoSum(D[2], -A[2], Hi[8], Lo[8]);
		// Differences that are not tiny keep every product of three far from underflow.
		bool bExactDifferences = true;
		bool bFarFromUnderflow = true;
		for (int32 Index = 0; Index < 9; ++Index)
		{
			bExactDifferences = bExactDifferences && Lo[Index] == 0.0;
			bFarFromUnderflow = bFarFromUnderflow && (Hi[Index] == 0.0 || std::fabs(Hi[Index]) >= 1e-90);
		}
		// The determinant of the rounded differences, compensated, decides most of what the filter
		// left (near-coplanar and sliver configurations) at a fraction of the expansions' cost: alone
		// when the differences were exact, else through the second and third stages' bounds widened
		// by its own error. What it leaves goes on to the expansions below.
		if (bFarFromUnderflow && Permanent > 1e-200)
		{
			const double Compensated = Det3Compensated(Hi, Hi + 3, Hi + 6);
			const double ErrCompensated = 1.0e-30 * Permanent + 2.3e-16 * std::fabs(Compensated);
			if (bExactDifferences)
			{
				if (Compensated > ErrCompensated || -Compensated > ErrCompensated)
				{
					return Compensated;
				}
			}
			else
			{
				const double ErrB = 3.3306690738754736e-16 * Permanent + ErrCompensated;
				if (Compensated > ErrB || -Compensated > ErrB)
				{
					return Compensated;
				}
				const double ErrC = 3.2047474274603644e-31 * Permanent + 3.3306690738754706e-16 * std::fabs(Compensated) + ErrCompensated;
				const double Corrected = Compensated + TailCorrection(Hi, Lo);
				if (Corrected > ErrC || -Corrected > ErrC)
				{
					return Corrected;
				}
			}
		}
		if (bFarFromUnderflow)
		{
			double Det3[24];
			const int32 Count = Det3Exact(Hi, Hi + 3, Hi + 6, Det3, FastExpansionSum);
			if (bExactDifferences)
			{
				return ExpansionSign(Count, Det3);
			}
			double Estimate = 0.0;
			for (int32 Index = 0; Index < Count; ++Index)
			{
				Estimate += Det3[Index];
			}
			const double ErrBoundB = 3.3306690738754736e-16 * Permanent;
			if (Estimate >= ErrBoundB || -Estimate >= ErrBoundB)
			{
				return Estimate;
			}
			// Shewchuk's third stage: the first-order terms of the differences' rounding errors,
			// added in floating point to the estimate, decide unless the determinant is zero or
			// within (26 + 288 eps) eps^2 of the permanent. Near-coplanar points (the crossings of a
			// cut, all in one plane but for rounding) end here instead of in the full expansion.
			// Away from underflow only, where the bound holds.
			if (Permanent > 1e-200)
			{
				const double ErrBoundC = 3.2047474274603644e-31 * Permanent + 3.3306690738754706e-16 * std::fabs(Estimate);
				const double Corrected = Estimate + TailCorrection(Hi, Lo);
				if (Corrected >= ErrBoundC || -Corrected >= ErrBoundC)
				{
					return Corrected;
				}
			}
		}
		return Orient3DExact(A, B, C, D, FastExpansionSum);
	}

	// Exact sign of (B - A) x (C - A) in the plane of coordinates I and J.
	inline double Orient2DExact(const double* A, const double* B, const double* C, int32 I, int32 J)
	{
		// Sum of the three 2x2 minors of the homogeneous 3x3 determinant.
		double M1[4], M2[4], M3[4];
		const int32 N1 = TwoByTwo(A[I], B[J], A[J], B[I], M1);
		const int32 N2 = TwoByTwo(B[I], C[J], B[J], C[I], M2);
		const int32 N3 = TwoByTwo(C[I], A[J], C[J], A[I], M3);
		double Sum[12];
		int32 Count = ExpansionSum(N1, M1, N2, M2, Sum);
		Count = ExpansionSum(Count, Sum, N3, M3, Sum);
		return ExpansionSign(Count, Sum);
	}

	// Whether three points are exactly collinear (including coincident).
	inline bool AreCollinear(const double* A, const double* B, const double* C)
	{
		return Orient2DExact(A, B, C, 0, 1) == 0.0 && Orient2DExact(A, B, C, 1, 2) == 0.0 && Orient2DExact(A, B, C, 2, 0) == 0.0;
	}
}
