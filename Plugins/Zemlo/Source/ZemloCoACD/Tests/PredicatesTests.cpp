// The exact predicates against rational arithmetic (GMP) on inputs built to
// sit on or a few units in the last place off lines and circles.

#include "cdt/predicates.h"

#include <gmpxx.h>
#include "ZMCoACDTestKit.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using zm_coacd_test::FTestRandom;

namespace
{

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t DefaultOracleCases = 100000;
#else
constexpr uint64_t DefaultOracleCases = 1000000;
#endif

// ZM_PREDICATE_CASES in the environment overrides the case count.
uint64_t OracleCases()
{
	if (const char* Env = std::getenv("ZM_PREDICATE_CASES"))
	{
		return std::strtoull(Env, nullptr, 10);
	}
	return DefaultOracleCases;
}

int Sign(const double V) { return (V > 0.0) - (V < 0.0); }
int Sign(const mpq_class& V) { return sgn(V); }

mpq_class OracleOrient(const double ax, const double ay, const double bx, const double by, const double cx, const double cy)
{
	const mpq_class acx = mpq_class(ax) - mpq_class(cx);
	const mpq_class bcx = mpq_class(bx) - mpq_class(cx);
	const mpq_class acy = mpq_class(ay) - mpq_class(cy);
	const mpq_class bcy = mpq_class(by) - mpq_class(cy);
	return acx * bcy - acy * bcx;
}

mpq_class OracleIncircle(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double dx, const double dy)
{
	const mpq_class adx = mpq_class(ax) - mpq_class(dx), ady = mpq_class(ay) - mpq_class(dy);
	const mpq_class bdx = mpq_class(bx) - mpq_class(dx), bdy = mpq_class(by) - mpq_class(dy);
	const mpq_class cdx = mpq_class(cx) - mpq_class(dx), cdy = mpq_class(cy) - mpq_class(dy);
	const mpq_class alift = adx * adx + ady * ady;
	const mpq_class blift = bdx * bdx + bdy * bdy;
	const mpq_class clift = cdx * cdx + cdy * cdy;
	return alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady);
}

// The same determinants in integers: all coordinates scaled by one power of
// two so that each is an exact integer. Several times faster than rationals,
// which matters for a million cases.
struct FIntegerPoints
{
	mpz_class V[8];

	explicit FIntegerPoints(const double* P)
	{
		int64_t Mantissa[8];
		int Exponent[8];
		int MinExponent = 0;
		bool bAny = false;
		for (int i = 0; i < 8; ++i)
		{
			int E = 0;
			const double F = std::frexp(P[i], &E);
			Mantissa[i] = static_cast<int64_t>(std::ldexp(F, 53));
			Exponent[i] = E - 53;
			if (Mantissa[i] != 0 && (!bAny || Exponent[i] < MinExponent))
			{
				MinExponent = Exponent[i];
				bAny = true;
			}
		}
		for (int i = 0; i < 8; ++i)
		{
			V[i] = static_cast<long>(Mantissa[i]);
			if (Mantissa[i] != 0)
			{
				mpz_mul_2exp(V[i].get_mpz_t(), V[i].get_mpz_t(), static_cast<mp_bitcnt_t>(Exponent[i] - MinExponent));
			}
		}
	}
};

int IntegerOrientSign(const FIntegerPoints& Q)
{
	const mpz_class acx = Q.V[0] - Q.V[4], bcx = Q.V[2] - Q.V[4], acy = Q.V[1] - Q.V[5], bcy = Q.V[3] - Q.V[5];
	return sgn(mpz_class(acx * bcy - acy * bcx));
}

int IntegerIncircleSign(const FIntegerPoints& Q)
{
	const mpz_class adx = Q.V[0] - Q.V[6], ady = Q.V[1] - Q.V[7];
	const mpz_class bdx = Q.V[2] - Q.V[6], bdy = Q.V[3] - Q.V[7];
	const mpz_class cdx = Q.V[4] - Q.V[6], cdy = Q.V[5] - Q.V[7];
	const mpz_class alift = adx * adx + ady * ady;
	const mpz_class blift = bdx * bdx + bdy * bdy;
	const mpz_class clift = cdx * cdx + cdy * cdy;
	return sgn(mpz_class(alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady)));
}

double Ulps(double V, int Steps)
{
	while (Steps > 0)
	{
		V = std::nextafter(V, INFINITY);
		--Steps;
	}
	while (Steps < 0)
	{
		V = std::nextafter(V, -INFINITY);
		++Steps;
	}
	return V;
}

struct FPts
{
	double P[8];
};

// One near-degenerate configuration of four points; the first three serve
// the orientation test, all four the incircle test.
FPts MakeCase(FTestRandom& Rng, const uint64_t Index)
{
	FPts Out{};
	double* P = Out.P;
	switch (Index % 6)
	{
	case 0:
	{
		// c on the line through a and b, then nudged by a few ulps; d near
		// the same line, where the circle through the others is huge.
		const double Scale = std::ldexp(1.0, Rng.Int(-20, 20));
		const double Ox = Rng.Uniform(-1, 1) * Scale * Rng.Int(0, 1000), Oy = Rng.Uniform(-1, 1) * Scale * Rng.Int(0, 1000);
		P[0] = Ox + Rng.Uniform(-1, 1) * Scale;
		P[1] = Oy + Rng.Uniform(-1, 1) * Scale;
		P[2] = Ox + Rng.Uniform(-1, 1) * Scale;
		P[3] = Oy + Rng.Uniform(-1, 1) * Scale;
		const double T = Rng.Uniform(-2, 3);
		P[4] = Ulps(P[0] + T * (P[2] - P[0]), Rng.Int(-3, 3));
		P[5] = Ulps(P[1] + T * (P[3] - P[1]), Rng.Int(-3, 3));
		const double U = Rng.Uniform(-2, 3);
		P[6] = Ulps(P[0] + U * (P[2] - P[0]), Rng.Int(-2, 2));
		P[7] = Ulps(P[1] + U * (P[3] - P[1]), Rng.Int(-2, 2));
		break;
	}
	case 1:
	{
		// Four points rounded from one circle, the last nudged.
		const double Cx = Rng.Uniform(-100, 100), Cy = Rng.Uniform(-100, 100);
		const double R = std::ldexp(Rng.Uniform(0.5, 1.0), Rng.Int(-10, 10));
		for (int k = 0; k < 4; ++k)
		{
			const double A = Rng.Uniform(0, 6.283185307179586);
			P[2 * k] = Cx + R * std::cos(A);
			P[2 * k + 1] = Cy + R * std::sin(A);
		}
		P[6] = Ulps(P[6], Rng.Int(-4, 4));
		P[7] = Ulps(P[7], Rng.Int(-4, 4));
		break;
	}
	case 2:
	{
		// Small integers on a grid, scaled and shifted exactly: many exact
		// collinear and co-circular sets.
		const double Scale = std::ldexp(1.0, Rng.Int(-30, 30));
		const double Shift = std::ldexp(static_cast<double>(Rng.Int(-8, 8)), Rng.Int(-4, 4));
		for (double& V : Out.P)
		{
			V = (static_cast<double>(Rng.Int(-3, 3)) + Shift) * Scale;
		}
		break;
	}
	case 3:
	{
		// Tiny differences on a large base: every difference has a tail.
		const double Base = Rng.Uniform(1e3, 1e6);
		for (double& V : Out.P)
		{
			V = Ulps(Base, Rng.Int(-6, 6));
		}
		break;
	}
	case 4:
	{
		// Exactly collinear points of very different magnitudes on a line
		// of slope 3 or 5 through a small offset: the differences round, so
		// only the last exact stage can see the zero (or the nudge).
		const double Slope = Rng.Int(0, 1) == 0 ? 3.0 : 5.0;
		const double Ox = std::ldexp(static_cast<double>(Rng.Int(-1000, 1000)), -70);
		const double Oy = Slope * std::ldexp(static_cast<double>(Rng.Int(-1000, 1000)), -70);
		const int Exps[3] = {Rng.Int(-10, 10), Rng.Int(-75, -60), Rng.Int(-40, 0)};
		for (int k = 0; k < 3; ++k)
		{
			const double T = std::ldexp(static_cast<double>(Rng.Int(-(1 << 20), 1 << 20)), Exps[k]);
			P[2 * k] = Ox + T;
			P[2 * k + 1] = Oy + Slope * T;
			if (P[2 * k] - Ox != T || P[2 * k + 1] - Oy != Slope * T)
			{
				// Not representable after all: keep the exact points on the line.
				P[2 * k] = T;
				P[2 * k + 1] = Slope * T;
			}
		}
		if (Rng.Int(0, 2) == 0)
		{
			P[5] = Ulps(P[5], Rng.Int(-1, 1));
		}
		P[6] = Ulps(P[0], 1);
		P[7] = P[3];
		break;
	}
	default:
	{
		// Integer Pythagorean circle points, shifted by a non-representable
		// offset so the differences round.
		static const int Triples[][2] = {{5, 0}, {4, 3}, {3, 4}, {0, 5}, {-3, 4}, {-4, 3}, {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
		const double Ox = Rng.Uniform(-10, 10), Oy = Rng.Uniform(-10, 10);
		const double S = Rng.Uniform(0.01, 2.0);
		for (int k = 0; k < 4; ++k)
		{
			const int* T = Triples[Rng.Int(0, 11)];
			P[2 * k] = Ox + T[0] * S;
			P[2 * k + 1] = Oy + T[1] * S;
		}
		if (Rng.Int(0, 1) == 0)
		{
			P[7] = Ulps(P[7], Rng.Int(-2, 2));
		}
		break;
	}
	}
	return Out;
}

}

TEST(PredicatesTest, ConstantsAreThePublishedBounds)
{
	const double E = std::ldexp(1.0, -53);
	EXPECT_EQ(predicates::Epsilon, 1.1102230246251565e-16);
	EXPECT_EQ(predicates::detail::ExpansionBase::Splitter, 134217728.0);
	EXPECT_EQ(predicates::Constants::ccwerrboundA, (3.0 + 16.0 * E) * E);
	EXPECT_EQ(predicates::Constants::ccwerrboundB, (2.0 + 12.0 * E) * E);
	EXPECT_EQ(predicates::Constants::ccwerrboundC, (9.0 + 64.0 * E) * E * E);
	EXPECT_EQ(predicates::Constants::resulterrbound, (3.0 + 8.0 * E) * E);
	EXPECT_EQ(predicates::Constants::iccerrboundA, (10.0 + 96.0 * E) * E);
	EXPECT_EQ(predicates::Constants::iccerrboundB, (4.0 + 48.0 * E) * E);
	EXPECT_EQ(predicates::Constants::iccerrboundC, (44.0 + 576.0 * E) * E * E);
}

// The expansion primitives are exact and keep their components ordered and
// non-overlapping (checked loosely: strictly increasing magnitude, no zeros).
TEST(PredicatesTest, ExpansionArithmeticIsExact)
{
	using namespace predicates::detail;
	FTestRandom Rng(7);
	const auto Value = [](const double* E, const std::size_t N)
	{
		mpq_class Sum = 0;
		for (std::size_t i = 0; i < N; ++i)
		{
			Sum += mpq_class(E[i]);
		}
		return Sum;
	};
	const auto WellFormed = [](const double* E, const std::size_t N)
	{
		for (std::size_t i = 0; i < N; ++i)
		{
			if (E[i] == 0.0 || (i > 0 && !(std::fabs(E[i - 1]) < std::fabs(E[i]))))
			{
				return false;
			}
		}
		return true;
	};
	for (int Case = 0; Case < 20000; ++Case)
	{
		const auto Draw = [&]()
		{
			const double M = Rng.Uniform(-1, 1);
			return Rng.Int(0, 9) == 0 ? 0.0 : std::ldexp(M, Rng.Int(-40, 40));
		};
		const double a = Draw(), b = Draw(), c = Draw(), d = Draw();

		double x, y;
		ExpansionBase::TwoProduct(a, b, x, y);
		ASSERT_EQ(mpq_class(x) + mpq_class(y), mpq_class(a) * mpq_class(b)) << a << " * " << b;

		const auto E1 = Expansion<double, 4>::TwoTwoDiffOf(a, b, c, d);
		ASSERT_LE(E1.size(), 4u);
		ASSERT_TRUE(WellFormed(E1.data(), E1.size()));
		ASSERT_EQ(Value(E1.data(), E1.size()), mpq_class(a) * mpq_class(b) - mpq_class(c) * mpq_class(d));

		const auto E2 = Expansion<double, 4>::TwoTwoDiffOf(c, a, d, b);
		const auto S = E1 + E2;
		const auto D = E1 - E2;
		ASSERT_TRUE(WellFormed(S.data(), S.size()));
		ASSERT_TRUE(WellFormed(D.data(), D.size()));
		ASSERT_EQ(Value(S.data(), S.size()), Value(E1.data(), E1.size()) + Value(E2.data(), E2.size()));
		ASSERT_EQ(Value(D.data(), D.size()), Value(E1.data(), E1.size()) - Value(E2.data(), E2.size()));

		const double k = Draw();
		const auto P = S.Scaled(k);
		ASSERT_TRUE(WellFormed(P.data(), P.size()));
		ASSERT_EQ(Value(P.data(), P.size()), Value(S.data(), S.size()) * mpq_class(k));
		if (k == 0.0 || S.size() == 0)
		{
			ASSERT_EQ(P.size(), 0u);
		}
	}
	// An expansion minus itself is the empty expansion.
	const auto E = Expansion<double, 4>::TwoTwoDiffOf(0.1, 0.3, 0.7, 0.2);
	EXPECT_EQ((E - E).size(), 0u);
	EXPECT_EQ((E - E).MostSignificant(), 0.0);
}

TEST(PredicatesTest, SignsMatchRationalOracleOnNearDegenerateInput)
{
	const uint64_t Cases = OracleCases();
	FTestRandom Rng(12345);
	uint64_t ZeroOrient = 0;
	uint64_t ZeroIncircle = 0;
	for (uint64_t i = 0; i < Cases; ++i)
	{
		const FPts C = MakeCase(Rng, i);
		const double* P = C.P;
		const int Orient = Sign(predicates::adaptive::orient2d(P[0], P[1], P[2], P[3], P[4], P[5]));
		const FIntegerPoints Q(P);
		const int OrientRef = IntegerOrientSign(Q);
		ASSERT_EQ(Orient, OrientRef) << "orient2d case " << i;
		ZeroOrient += OrientRef == 0;

		const int InCircle = Sign(predicates::adaptive::incircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7]));
		const int InCircleRef = IntegerIncircleSign(Q);
		ASSERT_EQ(InCircle, InCircleRef) << "incircle case " << i;
		ZeroIncircle += InCircleRef == 0;

		if (i % 16 == 0)
		{
			// The integer oracle itself, against rationals.
			ASSERT_EQ(InCircleRef, Sign(OracleIncircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7])));
			ASSERT_EQ(Sign(predicates::exact::incircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7])), InCircleRef) << "exact incircle case " << i;
		}
	}
	// The generators must really hit the degenerate cases.
	EXPECT_GT(ZeroOrient, Cases / 50);
	EXPECT_GT(ZeroIncircle, Cases / 50);
}

// The bound of a box over the points' spans, as the triangulation keeps it.
struct FSpans
{
	explicit FSpans(const double* P, const int Count)
	{
		double MinX = P[0], MaxX = P[0], MinY = P[1], MaxY = P[1];
		for (int k = 1; k < Count; ++k)
		{
			MinX = std::min(MinX, P[2 * k]);
			MaxX = std::max(MaxX, P[2 * k]);
			MinY = std::min(MinY, P[2 * k + 1]);
			MaxY = std::max(MaxY, P[2 * k + 1]);
		}
		X = MaxX - MinX;
		Y = MaxY - MinY;
	}
	double X;
	double Y;
};

// The bounded entries must return the very value of the plain ones: the
// shortcut when the first stage would return the determinant as well, every
// stage otherwise. The near-degenerate cases need the later stages, so a bound
// below the first stage's error shows as a different value or sign there.
TEST(PredicatesTest, BoundedEntriesReturnThePlainValue)
{
	FTestRandom Rng(777);
	uint64_t Shortcuts[2] = {0, 0};
	uint64_t FallThroughs[2] = {0, 0};
	for (uint64_t i = 0; i < 200000; ++i)
	{
		const FPts C = MakeCase(Rng, i);
		const double* P = C.P;
		const FSpans Orient(P, 3);
		const double OrientBound = predicates::adaptive::orient2dBoundOfSpans(Orient.X, Orient.Y);
		const double O = predicates::adaptive::orient2d(P[0], P[1], P[2], P[3], P[4], P[5]);
		const double OBounded = predicates::adaptive::orient2d(P[0], P[1], P[2], P[3], P[4], P[5], OrientBound);
		ASSERT_EQ(std::memcmp(&O, &OBounded, sizeof(double)), 0) << "orient2d case " << i;
		const double ODet = predicates::adaptive::stages::FOrientTerms(P[0], P[1], P[2], P[3], P[4], P[5]).Determinant();
		++(std::fabs(ODet) >= OrientBound ? Shortcuts : FallThroughs)[0];

		const FSpans Circle(P, 4);
		const double CircleBound = predicates::adaptive::incircleBoundOfSpans(Circle.X, Circle.Y);
		const double I = predicates::adaptive::incircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7]);
		const double IBounded = predicates::adaptive::incircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], CircleBound);
		ASSERT_EQ(std::memcmp(&I, &IBounded, sizeof(double)), 0) << "incircle case " << i;
		// A bound of a wider box holds as well.
		const double IWide = predicates::adaptive::incircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], predicates::adaptive::incircleBoundOfSpans(4.0 * Circle.X, Circle.Y));
		ASSERT_EQ(std::memcmp(&I, &IWide, sizeof(double)), 0) << "incircle case " << i;
		const double IDet = predicates::adaptive::stages::FIncircleTerms(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7]).Determinant();
		++(std::fabs(IDet) >= CircleBound ? Shortcuts : FallThroughs)[1];
	}
	// Both ways are taken, for both predicates.
	for (int k = 0; k < 2; ++k)
	{
		EXPECT_GT(Shortcuts[k], 1000u) << k;
		EXPECT_GT(FallThroughs[k], 1000u) << k;
	}
}

TEST(PredicatesTest, BoundsThatOverflowLetNothingThrough)
{
	const struct
	{
		double SpanX;
		double SpanY;
	} Spans[] = {{1e300, 1.0}, {1.0, 1e300}, {1e160, 1e160}, {INFINITY, 0.0}, {NAN, 1.0}};
	for (const auto& S : Spans)
	{
		EXPECT_TRUE(std::isnan(predicates::adaptive::incircleBoundOfSpans(S.SpanX, S.SpanY))) << S.SpanX << " " << S.SpanY;
	}
	EXPECT_TRUE(std::isnan(predicates::adaptive::orient2dBoundOfSpans(1e300, 1e300)));
	EXPECT_TRUE(std::isnan(predicates::adaptive::orient2dBoundOfSpans(INFINITY, 1.0)));
	// With no bound the plain stages decide, the exact one included.
	const double B = 1e6 + 0.1;
	EXPECT_EQ(Sign(predicates::adaptive::incircle(B, B, B + 1, B, B + 1, B + 1, B, B + 1, NAN)), Sign(OracleIncircle(B, B, B + 1, B, B + 1, B + 1, B, B + 1)));
	EXPECT_EQ(predicates::adaptive::incircle(0, 0, 1, 0, 1, 1, 0, 1, NAN), 0.0);
	EXPECT_EQ(predicates::adaptive::orient2d(0.5, 0.5, 1.5, 1.5, 3.0, 3.0, NAN), 0.0);
	// The finite bounds grow with the spans.
	EXPECT_LT(predicates::adaptive::incircleBoundOfSpans(1.0, 1.0), predicates::adaptive::incircleBoundOfSpans(2.0, 1.0));
	EXPECT_LT(predicates::adaptive::orient2dBoundOfSpans(1.0, 1.0), predicates::adaptive::orient2dBoundOfSpans(1.0, 2.0));
}

TEST(PredicatesTest, CollinearDecimalsGetTheSignOfTheStoredDoubles)
{
	// Decimal points on a line are rarely collinear once stored as doubles;
	// the sign must be that of the stored values, whatever it is.
	const double Sets[][6] = {
		{0.1, 0.1, 0.2, 0.2, 0.3, 0.3},
		{0.1, 0.2, 0.2, 0.4, 0.3, 0.6},
		{0.1, 0.3, 0.7, 2.1, 1.3, 3.9},
		{-0.3, 0.1, 0.9, -0.3, 2.1, -0.7},
		{0.5, 0.5, 1.5, 1.5, 3.0, 3.0},
	};
	int NonZero = 0;
	for (const auto& S : Sets)
	{
		const mpq_class Ref = OracleOrient(S[0], S[1], S[2], S[3], S[4], S[5]);
		EXPECT_EQ(Sign(predicates::adaptive::orient2d(S[0], S[1], S[2], S[3], S[4], S[5])), Sign(Ref));
		EXPECT_EQ(Sign(predicates::adaptive::orient2d(S[4], S[5], S[0], S[1], S[2], S[3])), Sign(Ref));
		NonZero += Sign(Ref) != 0;
	}
	EXPECT_GT(NonZero, 0);
	EXPECT_EQ(predicates::adaptive::orient2d(0.5, 0.5, 1.5, 1.5, 3.0, 3.0), 0.0);
}

TEST(PredicatesTest, SquareCornersAreExactlyCocircular)
{
	EXPECT_EQ(predicates::adaptive::incircle(0, 0, 1, 0, 1, 1, 0, 1), 0.0);
	EXPECT_EQ(predicates::exact::incircle(0, 0, 1, 0, 1, 1, 0, 1), 0.0);
	EXPECT_EQ(predicates::adaptive::incircle(-3.5, 2.25, 4.5, 2.25, 4.5, 7.75, -3.5, 7.75), 0.0);
	// Far from the origin the filter cannot decide; the exact stage must.
	const double B = 1e6 + 0.1;
	EXPECT_EQ(Sign(predicates::adaptive::incircle(B, B, B + 1, B, B + 1, B + 1, B, B + 1)), Sign(OracleIncircle(B, B, B + 1, B, B + 1, B + 1, B, B + 1)));
}

TEST(PredicatesTest, OneUlpOffALineOrCircleGivesTheRightSign)
{
	// (0,0), (1,1) and (x, x) with x nudged up in y: strictly left.
	const double X = 0.7;
	EXPECT_GT(predicates::adaptive::orient2d(0, 0, 1, 1, X, std::nextafter(X, 1.0)), 0.0);
	EXPECT_LT(predicates::adaptive::orient2d(0, 0, 1, 1, X, std::nextafter(X, 0.0)), 0.0);
	EXPECT_EQ(predicates::adaptive::orient2d(0, 0, 1, 1, X, X), 0.0);
	// The fourth square corner nudged inwards and outwards.
	EXPECT_GT(predicates::adaptive::incircle(0, 0, 1, 0, 1, 1, std::nextafter(0.0, 1.0), std::nextafter(1.0, 0.0)), 0.0);
	EXPECT_LT(predicates::adaptive::incircle(0, 0, 1, 0, 1, 1, 0, std::nextafter(1.0, 2.0)), 0.0);
	const double B = 4096.0 + 0.3;
	const double Ay = std::nextafter(B + 1, 0.0);
	EXPECT_EQ(Sign(predicates::adaptive::incircle(B, B, B + 1, B, B + 1, B + 1, B, Ay)), Sign(OracleIncircle(B, B, B + 1, B, B + 1, B + 1, B, Ay)));
}

TEST(PredicatesTest, SwappingTwoPointsFlipsTheSign)
{
	FTestRandom Rng(99);
	for (int i = 0; i < 2000; ++i)
	{
		const FPts C = MakeCase(Rng, static_cast<uint64_t>(i));
		const double* P = C.P;
		const double O = predicates::adaptive::orient2d(P[0], P[1], P[2], P[3], P[4], P[5]);
		const double OSwap = predicates::adaptive::orient2d(P[2], P[3], P[0], P[1], P[4], P[5]);
		ASSERT_EQ(Sign(O), -Sign(OSwap));
		const double I = predicates::adaptive::incircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7]);
		const double ISwap = predicates::adaptive::incircle(P[0], P[1], P[4], P[5], P[2], P[3], P[6], P[7]);
		ASSERT_EQ(Sign(I), -Sign(ISwap));
	}
}

TEST(PredicatesTest, ExactDifferencesAcrossWideBitSpansGetTheSignOfTheOracle)
{
	// Four points of one circle on a grid of step U (through the origin,
	// (10, 0), (8, 4) and (1, 3)), one coordinate moved by a tiny power of
	// two and the whole set shifted: every difference stays exact while the
	// bits between the largest and the smallest difference run from well
	// inside 62 to far beyond it.
	int Checked = 0;
	for (const int UExp : {-30, 0, 20, 38})
	{
		const double U = std::ldexp(1.0, UExp);
		for (int Tiny = UExp - 60; Tiny >= UExp - 76; --Tiny)
		{
			for (const int Nudge : {-1, 0, 1})
			{
				for (const double Shift : {0.0, std::ldexp(3.0, UExp + 2)})
				{
					double P[8] = {10 * U, 0, 8 * U, 4 * U, 1 * U, 3 * U + Nudge * std::ldexp(1.0, UExp - 10), 0, 0};
					// A lone tiny coordinate: exact on its own, it stretches the span.
					P[1] = std::ldexp(1.0, Tiny);
					bool bExact = true;
					for (double& V : P)
					{
						const double Moved = V + Shift;
						bExact = bExact && Moved - Shift == V;
						V = Moved;
					}
					if (!bExact)
					{
						continue;
					}
					const int Ref = Sign(OracleIncircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7]));
					ASSERT_EQ(Sign(predicates::adaptive::incircle(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7])), Ref) << UExp << " " << Tiny << " " << Nudge << " " << Shift;
					// The same circle with the points in the other turn.
					ASSERT_EQ(Sign(predicates::adaptive::incircle(P[0], P[1], P[4], P[5], P[2], P[3], P[6], P[7])), -Ref);
					++Checked;
				}
			}
		}
	}
	EXPECT_GT(Checked, 100);
}
