#pragma once

// Orientation and incircle tests whose sign is always exact. A cheap
// floating-point estimate is returned whenever its proven error bound decides
// the sign; only the rare near-degenerate case falls through to exact
// expansion arithmetic. Everything lives on the stack: no call allocates.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace predicates
{

// Half the distance from 1 to the next larger double (2^-53).
inline constexpr double Epsilon = 0x1p-53;

// Error bounds of the filters, in units of the inputs' magnitude.
struct Constants
{
	static constexpr double ccwerrboundA = (3.0 + 16.0 * Epsilon) * Epsilon;
	static constexpr double ccwerrboundB = (2.0 + 12.0 * Epsilon) * Epsilon;
	static constexpr double ccwerrboundC = (9.0 + 64.0 * Epsilon) * Epsilon * Epsilon;
	static constexpr double resulterrbound = (3.0 + 8.0 * Epsilon) * Epsilon;
	static constexpr double iccerrboundA = (10.0 + 96.0 * Epsilon) * Epsilon;
	static constexpr double iccerrboundB = (4.0 + 48.0 * Epsilon) * Epsilon;
	static constexpr double iccerrboundC = (44.0 + 576.0 * Epsilon) * Epsilon * Epsilon;
};

namespace detail
{

struct ExpansionBase
{
	// A power of two: the product with it is exact, and the halves of the
	// split still have at most 26 significant bits each.
	static constexpr double Splitter = 0x1p27;

	// a + b = x + y exactly, for any a and b.
	static void TwoSum(const double a, const double b, double& x, double& y)
	{
		x = a + b;
		const double bVirtual = x - a;
		const double aVirtual = x - bVirtual;
		const double bRound = b - bVirtual;
		const double aRound = a - aVirtual;
		y = aRound + bRound;
	}

	// a + b = x + y exactly, when |a| >= |b| (or a is 0).
	static void FastTwoSum(const double a, const double b, double& x, double& y)
	{
		x = a + b;
		const double bVirtual = x - a;
		y = b - bVirtual;
	}

	// a - b = x + y exactly.
	static void TwoDiff(const double a, const double b, double& x, double& y)
	{
		x = a - b;
		const double bVirtual = a - x;
		const double aVirtual = x + bVirtual;
		const double bRound = bVirtual - b;
		const double aRound = a - aVirtual;
		y = aRound + bRound;
	}

	// The rounding error of x = a - b.
	static double TwoDiffTail(const double a, const double b, const double x)
	{
		const double bVirtual = a - x;
		const double aVirtual = x + bVirtual;
		const double bRound = bVirtual - b;
		const double aRound = a - aVirtual;
		return aRound + bRound;
	}

	// Dekker's split: a = hi + lo, each half short enough for exact products.
	static void Split(const double a, double& hi, double& lo)
	{
		const double c = Splitter * a;
		const double aBig = c - a;
		hi = c - aBig;
		lo = a - hi;
	}

	// a * b = x + y exactly.
	static void TwoProduct(const double a, const double b, double& x, double& y)
	{
		x = a * b;
		double aHi, aLo, bHi, bLo;
		Split(a, aHi, aLo);
		Split(b, bHi, bLo);
		y = TwoProductTail(x, aHi, aLo, bHi, bLo);
	}

	// The rounding error of x = a * b from the split halves of a and b.
	static double TwoProductTail(const double x, const double aHi, const double aLo, const double bHi, const double bLo)
	{
		const double err1 = x - (aHi * bHi);
		const double err2 = err1 - (aLo * bHi);
		const double err3 = err2 - (aHi * bLo);
		return (aLo * bLo) - err3;
	}

	// (a1 + a0) - b = x2 + x1 + x0 exactly.
	static void TwoOneDiff(const double a1, const double a0, const double b, double& x2, double& x1, double& x0)
	{
		double i;
		TwoDiff(a0, b, i, x0);
		TwoSum(a1, i, x2, x1);
	}

	// a*b - c*d exactly, as up to four non-overlapping components in order of
	// increasing magnitude, zeros dropped. Returns the count.
	static std::size_t TwoTwoDiff(const double a, const double b, const double c, const double d, double* out)
	{
		double ab1, ab0, cd1, cd0;
		TwoProduct(a, b, ab1, ab0);
		TwoProduct(c, d, cd1, cd0);
		// (ab1 + ab0) - (cd1 + cd0), one component of the subtrahend at a time.
		double j, k, x0, x1, x2, x3;
		TwoOneDiff(ab1, ab0, cd0, j, k, x0);
		TwoOneDiff(j, k, cd1, x3, x2, x1);
		const double parts[4] = {x0, x1, x2, x3};
		std::size_t n = 0;
		for (const double p : parts)
		{
			if (p != 0.0)
			{
				out[n++] = p;
			}
		}
		return n;
	}

	// e * b exactly, zeros dropped. Returns the count (0 for an empty e or b = 0).
	static std::size_t ScaleExpansion(const double* e, const std::size_t eCount, const double b, double* h)
	{
		if (eCount == 0)
		{
			return 0;
		}
		double bHi, bLo;
		Split(b, bHi, bLo);
		std::size_t n = 0;
		double q, hh;
		{
			const double e0 = e[0];
			q = e0 * b;
			double eHi, eLo;
			Split(e0, eHi, eLo);
			hh = TwoProductTail(q, eHi, eLo, bHi, bLo);
		}
		if (hh != 0.0)
		{
			h[n++] = hh;
		}
		for (std::size_t i = 1; i < eCount; ++i)
		{
			const double eNow = e[i];
			const double product1 = eNow * b;
			double eHi, eLo;
			Split(eNow, eHi, eLo);
			const double product0 = TwoProductTail(product1, eHi, eLo, bHi, bLo);
			double sum;
			TwoSum(q, product0, sum, hh);
			if (hh != 0.0)
			{
				h[n++] = hh;
			}
			FastTwoSum(product1, sum, q, hh);
			if (hh != 0.0)
			{
				h[n++] = hh;
			}
		}
		if (q != 0.0)
		{
			h[n++] = q;
		}
		return n;
	}

	// e + f exactly: merge by increasing magnitude (the left operand first on
	// equal magnitude), then one Fast-Two-Sum and a chain of Two-Sums, zeros
	// dropped. h needs room for eCount + fCount components.
	static std::size_t Sum(const double* e, const std::size_t eCount, const double* f, const std::size_t fCount, const bool bNegateF, double* h)
	{
		const std::size_t total = eCount + fCount;
		if (total == 0)
		{
			return 0;
		}
		// Merge into h first; the summation below reads each merged entry
		// before it writes the same or an earlier position.
		{
			std::size_t ie = 0;
			std::size_t jf = 0;
			std::size_t k = 0;
			while (ie < eCount && jf < fCount)
			{
				const double fv = bNegateF ? -f[jf] : f[jf];
				if (std::fabs(fv) < std::fabs(e[ie]))
				{
					h[k++] = fv;
					++jf;
				}
				else
				{
					h[k++] = e[ie++];
				}
			}
			while (ie < eCount)
			{
				h[k++] = e[ie++];
			}
			while (jf < fCount)
			{
				h[k++] = bNegateF ? -f[jf] : f[jf];
				++jf;
			}
		}
		if (total == 1)
		{
			return h[0] != 0.0 ? 1 : 0;
		}
		std::size_t n = 0;
		double q, hh;
		FastTwoSum(h[1], h[0], q, hh);
		if (hh != 0.0)
		{
			h[n++] = hh;
		}
		for (std::size_t i = 2; i < total; ++i)
		{
			const double g = h[i];
			double qNew;
			TwoSum(q, g, qNew, hh);
			q = qNew;
			if (hh != 0.0)
			{
				h[n++] = hh;
			}
		}
		if (q != 0.0)
		{
			h[n++] = q;
		}
		return n;
	}

	static double Estimate(const double* e, const std::size_t count)
	{
		double sum = 0.0;
		for (std::size_t i = 0; i < count; ++i)
		{
			sum += e[i];
		}
		return sum;
	}

	// The most significant component, or 0 for the empty expansion.
	static double MostSignificant(const double* e, const std::size_t count)
	{
		return count == 0 ? 0.0 : e[count - 1];
	}
};

// An exact value held as up to N non-overlapping doubles, smallest first.
// The sign of the incircle determinant by integer arithmetic. Values that
// span at most a given number of bits between the highest and the lowest bit
// set in any of them are m * 2^e with one common e: exact differences within
// 62 bits, or coordinates within 61 bits (their differences then need 62).
// With |m| < 2^62 per difference the determinant is an integer of at most
// 253 bits times 2^(4e): it is summed exactly in 256-bit two's complement,
// far cheaper than the expansion arithmetic. False (and no sign) when the
// values do not fit.
class FIncircleIntegers
{
public:
	// From the differences adx, ady, bdx, bdy, cdx, cdy.
	static bool SignOfDifferences(const double (&d)[6], int& sign)
	{
		int64_t m[6];
		if (!ToCommonScale(d, 62, m))
		{
			return false;
		}
		sign = DeterminantSign(m);
		return true;
	}

	// From the coordinates ax, ay, bx, by, cx, cy, dx, dy.
	static bool SignOfPoints(const double (&p)[8], int& sign)
	{
		int64_t q[8];
		if (!ToCommonScale(p, 61, q))
		{
			return false;
		}
		const int64_t m[6] = {q[0] - q[6], q[1] - q[7], q[2] - q[6], q[3] - q[7], q[4] - q[6], q[5] - q[7]};
		sign = DeterminantSign(m);
		return true;
	}

private:
	// |m| < 2^62 each.
	static int DeterminantSign(const int64_t (&m)[6])
	{
		using I128 = __int128;
		const I128 bc = static_cast<I128>(m[2]) * m[5] - static_cast<I128>(m[4]) * m[3];
		const I128 ca = static_cast<I128>(m[4]) * m[1] - static_cast<I128>(m[0]) * m[5];
		const I128 ab = static_cast<I128>(m[0]) * m[3] - static_cast<I128>(m[2]) * m[1];
		const I128 alift = static_cast<I128>(m[0]) * m[0] + static_cast<I128>(m[1]) * m[1];
		const I128 blift = static_cast<I128>(m[2]) * m[2] + static_cast<I128>(m[3]) * m[3];
		const I128 clift = static_cast<I128>(m[4]) * m[4] + static_cast<I128>(m[5]) * m[5];
		uint64_t sum[4] = {0, 0, 0, 0};
		AddProduct(sum, alift, bc);
		AddProduct(sum, blift, ca);
		AddProduct(sum, clift, ab);
		if (static_cast<int64_t>(sum[3]) < 0)
		{
			return -1;
		}
		return (sum[0] | sum[1] | sum[2] | sum[3]) != 0 ? 1 : 0;
	}

	// Every |m| < 2^maxBits when it succeeds.
	template <std::size_t N>
	static bool ToCommonScale(const double (&d)[N], const int maxBits, int64_t (&m)[N])
	{
		// Per value: its 53-bit significand, the exponent of its lowest bit
		// and of the bit above its highest.
		uint64_t mant[N];
		int low[N];
		int lowest = 1 << 20;
		int highest = -(1 << 20);
		for (std::size_t i = 0; i < N; ++i)
		{
			uint64_t bits;
			std::memcpy(&bits, &d[i], sizeof(bits));
			const int field = static_cast<int>((bits >> 52) & 0x7ff);
			const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
			if (field == 0 && fraction == 0)
			{
				mant[i] = 0;
				continue;
			}
			// Subnormal, infinite or not a number: left to the expansions.
			if (field == 0 || field == 0x7ff)
			{
				return false;
			}
			mant[i] = fraction | (uint64_t{1} << 52);
			low[i] = field - 1075;
			const int bottom = low[i] + __builtin_ctzll(mant[i]);
			lowest = bottom < lowest ? bottom : lowest;
			highest = low[i] + 53 > highest ? low[i] + 53 : highest;
		}
		if (highest - lowest > maxBits)
		{
			return false;
		}
		for (std::size_t i = 0; i < N; ++i)
		{
			if (mant[i] == 0)
			{
				m[i] = 0;
				continue;
			}
			// Dropped bits are zero: the lowest set bit is at or above lowest.
			const int shift = low[i] - lowest;
			const uint64_t magnitude = shift >= 0 ? mant[i] << shift : mant[i] >> -shift;
			m[i] = std::signbit(d[i]) ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
		}
		return true;
	}

	// sum += a * b in 256-bit two's complement; |a|, |b| < 2^126.
	static void AddProduct(uint64_t (&sum)[4], const __int128 a, const __int128 b)
	{
		using U128 = unsigned __int128;
		const bool bNegative = (a < 0) != (b < 0);
		const U128 ua = a < 0 ? -static_cast<U128>(a) : static_cast<U128>(a);
		const U128 ub = b < 0 ? -static_cast<U128>(b) : static_cast<U128>(b);
		const uint64_t a0 = static_cast<uint64_t>(ua);
		const uint64_t a1 = static_cast<uint64_t>(ua >> 64);
		const uint64_t b0 = static_cast<uint64_t>(ub);
		const uint64_t b1 = static_cast<uint64_t>(ub >> 64);
		const U128 p00 = static_cast<U128>(a0) * b0;
		const U128 p01 = static_cast<U128>(a0) * b1;
		const U128 p10 = static_cast<U128>(a1) * b0;
		const U128 p11 = static_cast<U128>(a1) * b1;
		// The 256-bit product, word by word.
		uint64_t w[4];
		w[0] = static_cast<uint64_t>(p00);
		const U128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
		w[1] = static_cast<uint64_t>(mid);
		const U128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
		w[2] = static_cast<uint64_t>(high);
		w[3] = static_cast<uint64_t>(high >> 64);
		if (bNegative)
		{
			// Two's complement negation: invert and add one.
			uint64_t carry = 1;
			for (uint64_t& word : w)
			{
				word = ~word + carry;
				carry = carry != 0 && word == 0 ? 1 : 0;
			}
		}
		uint64_t carry = 0;
		for (int k = 0; k < 4; ++k)
		{
			const U128 t = static_cast<U128>(sum[k]) + w[k] + carry;
			sum[k] = static_cast<uint64_t>(t);
			carry = static_cast<uint64_t>(t >> 64);
		}
	}
};

template <typename TScalar, std::size_t N>
struct Expansion : ExpansionBase
{
	TScalar m_data[N];
	uint64_t m_size = 0;

	Expansion() = default;

	static Expansion TwoTwoDiffOf(const TScalar a, const TScalar b, const TScalar c, const TScalar d)
	{
		static_assert(N >= 4);
		Expansion result;
		result.m_size = ExpansionBase::TwoTwoDiff(a, b, c, d, result.m_data);
		return result;
	}

	// this * b, twice the capacity.
	Expansion<TScalar, 2 * N> Scaled(const TScalar b) const
	{
		Expansion<TScalar, 2 * N> result;
		result.m_size = ExpansionBase::ScaleExpansion(m_data, static_cast<std::size_t>(m_size), b, result.m_data);
		return result;
	}

	TScalar Estimate() const { return ExpansionBase::Estimate(m_data, static_cast<std::size_t>(m_size)); }
	TScalar MostSignificant() const { return ExpansionBase::MostSignificant(m_data, static_cast<std::size_t>(m_size)); }
	std::size_t size() const { return static_cast<std::size_t>(m_size); }
	const TScalar* data() const { return m_data; }
};

template <typename TScalar, std::size_t N, std::size_t M>
Expansion<TScalar, N + M> operator+(const Expansion<TScalar, N>& e, const Expansion<TScalar, M>& f)
{
	Expansion<TScalar, N + M> result;
	result.m_size = ExpansionBase::Sum(e.m_data, static_cast<std::size_t>(e.m_size), f.m_data, static_cast<std::size_t>(f.m_size), false, result.m_data);
	return result;
}

template <typename TScalar, std::size_t N, std::size_t M>
Expansion<TScalar, N + M> operator-(const Expansion<TScalar, N>& e, const Expansion<TScalar, M>& f)
{
	Expansion<TScalar, N + M> result;
	result.m_size = ExpansionBase::Sum(e.m_data, static_cast<std::size_t>(e.m_size), f.m_data, static_cast<std::size_t>(f.m_size), true, result.m_data);
	return result;
}

}

namespace exact
{

// The incircle determinant evaluated exactly from the six 2x2 minors of the
// points; returns its most significant component (0 when it is zero).
inline double incircle(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double dx, const double dy)
{
	using E4 = detail::Expansion<double, 4>;
	const E4 ab = E4::TwoTwoDiffOf(ax, by, bx, ay);
	const E4 bc = E4::TwoTwoDiffOf(bx, cy, cx, by);
	const E4 cd = E4::TwoTwoDiffOf(cx, dy, dx, cy);
	const E4 da = E4::TwoTwoDiffOf(dx, ay, ax, dy);
	const E4 ac = E4::TwoTwoDiffOf(ax, cy, cx, ay);
	const E4 bd = E4::TwoTwoDiffOf(bx, dy, dx, by);

	// Cofactors of the lifted column, one per point.
	const auto cofA = (bc + cd) - bd;
	const auto cofB = (cd + da) + ac;
	const auto cofC = (da + ab) + bd;
	const auto cofD = (ab + bc) - ac;

	const auto detA = cofA.Scaled(ax).Scaled(ax) + cofA.Scaled(ay).Scaled(ay);
	const auto detB = cofB.Scaled(bx).Scaled(bx) + cofB.Scaled(by).Scaled(by);
	const auto detC = cofC.Scaled(cx).Scaled(cx) + cofC.Scaled(cy).Scaled(cy);
	const auto detD = cofD.Scaled(dx).Scaled(dx) + cofD.Scaled(dy).Scaled(dy);

	const auto result = (detA - detB) + (detC - detD);
	return result.MostSignificant();
}

}

namespace adaptive
{

namespace stages
{

// The orientation stages after the first: out of line, so that the first
// stage, which decides almost every call, is inlined at every use.
[[gnu::noinline]] inline double orient2dTail(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double detsum)
{
	using Base = detail::ExpansionBase;
	using E4 = detail::Expansion<double, 4>;

	const double acx = ax - cx;
	const double bcx = bx - cx;
	const double acy = ay - cy;
	const double bcy = by - cy;
	const E4 B = E4::TwoTwoDiffOf(acx, bcy, acy, bcx);
	double estimate = B.Estimate();
	if (std::fabs(estimate) >= std::fabs(Constants::ccwerrboundB * detsum))
	{
		return estimate;
	}

	const double acxtail = Base::TwoDiffTail(ax, cx, acx);
	const double bcxtail = Base::TwoDiffTail(bx, cx, bcx);
	const double acytail = Base::TwoDiffTail(ay, cy, acy);
	const double bcytail = Base::TwoDiffTail(by, cy, bcy);
	if (acxtail == 0.0 && acytail == 0.0 && bcxtail == 0.0 && bcytail == 0.0)
	{
		return estimate;
	}

	const double errbound = Constants::ccwerrboundC * detsum + Constants::resulterrbound * std::fabs(estimate);
	estimate += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
	if (std::fabs(estimate) >= std::fabs(errbound))
	{
		return estimate;
	}

	const E4 t1 = E4::TwoTwoDiffOf(acxtail, bcy, acytail, bcx);
	const detail::Expansion<double, 8> C1 = B + t1;
	const E4 t2 = E4::TwoTwoDiffOf(acx, bcytail, acy, bcxtail);
	const detail::Expansion<double, 12> C2 = C1 + t2;
	const E4 t3 = E4::TwoTwoDiffOf(acxtail, bcytail, acytail, bcxtail);
	const detail::Expansion<double, 16> D = C2 + t3;
	return D.MostSignificant();
}

// The incircle stages after the first, given the first stage's permanent.
[[gnu::noinline]] inline double incircleTail(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double dx, const double dy, const double permanent)
{
	using Base = detail::ExpansionBase;
	using E4 = detail::Expansion<double, 4>;

	const double adx = ax - dx;
	const double bdx = bx - dx;
	const double cdx = cx - dx;
	const double ady = ay - dy;
	const double bdy = by - dy;
	const double cdy = cy - dy;

	// Differences without rounding error that fit in 62 bits, or points
	// whose coordinates fit in 61 (points on a fine common grid, as
	// cocircular hole corners often are): the exact sign from integers. Only
	// the sign is returned there.
	const double adxtail = Base::TwoDiffTail(ax, dx, adx);
	const double adytail = Base::TwoDiffTail(ay, dy, ady);
	const double bdxtail = Base::TwoDiffTail(bx, dx, bdx);
	const double bdytail = Base::TwoDiffTail(by, dy, bdy);
	const double cdxtail = Base::TwoDiffTail(cx, dx, cdx);
	const double cdytail = Base::TwoDiffTail(cy, dy, cdy);
	const bool bExactDifferences = adxtail == 0.0 && bdxtail == 0.0 && cdxtail == 0.0 && adytail == 0.0 && bdytail == 0.0 && cdytail == 0.0;
	int sign = 0;
	if (bExactDifferences ? detail::FIncircleIntegers::SignOfDifferences({adx, ady, bdx, bdy, cdx, cdy}, sign) : detail::FIncircleIntegers::SignOfPoints({ax, ay, bx, by, cx, cy, dx, dy}, sign))
	{
		return static_cast<double>(sign);
	}

	// Exact determinant of the rounded differences.
	const E4 bc = E4::TwoTwoDiffOf(bdx, cdy, cdx, bdy);
	const E4 ca = E4::TwoTwoDiffOf(cdx, ady, adx, cdy);
	const E4 ab = E4::TwoTwoDiffOf(adx, bdy, bdx, ady);
	const auto adet = bc.Scaled(adx).Scaled(adx) + bc.Scaled(ady).Scaled(ady);
	const auto bdet = ca.Scaled(bdx).Scaled(bdx) + ca.Scaled(bdy).Scaled(bdy);
	const auto cdet = ab.Scaled(cdx).Scaled(cdx) + ab.Scaled(cdy).Scaled(cdy);
	const auto fin = (adet + bdet) + cdet;
	double estimate = fin.Estimate();
	if (std::fabs(estimate) >= std::fabs(Constants::iccerrboundB * permanent))
	{
		return estimate;
	}

	if (bExactDifferences)
	{
		return estimate;
	}

	// First-order corrections: the derivative of the determinant in each tail.
	const double errbound = Constants::iccerrboundC * permanent + Constants::resulterrbound * std::fabs(estimate);
	estimate += ((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) + 2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) + ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) + 2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) + ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) + 2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx));
	if (std::fabs(estimate) >= std::fabs(errbound))
	{
		return estimate;
	}

	return exact::incircle(ax, ay, bx, by, cx, cy, dx, dy);
}

}

namespace stages
{

// The first orientation stage's two products, shared by the filtered and the plain entry.
struct FOrientTerms
{
	[[gnu::always_inline]] FOrientTerms(const double ax, const double ay, const double bx, const double by, const double cx, const double cy)
		: detleft((ax - cx) * (by - cy)), detright((ay - cy) * (bx - cx))
	{
	}
	[[gnu::always_inline]] double Determinant() const { return detleft - detright; }

	double detleft;
	double detright;
};

// The first stage's own sign cases and test, then the later stages.
[[gnu::always_inline]] inline double orient2dFromTerms(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const FOrientTerms& terms, const double det)
{
	const double detleft = terms.detleft;
	const double detright = terms.detright;
	double detsum;
	if (detleft > 0.0)
	{
		if (detright <= 0.0)
		{
			return det;
		}
		detsum = detleft + detright;
	}
	else if (detleft < 0.0)
	{
		if (detright >= 0.0)
		{
			return det;
		}
		detsum = -detleft - detright;
	}
	else
	{
		return det;
	}
	if (std::fabs(det) >= std::fabs(Constants::ccwerrboundA * detsum))
	{
		return det;
	}
	return orient2dTail(ax, ay, bx, by, cx, cy, detsum);
}

}

// Positive when a, b, c run counter-clockwise, negative when clockwise, 0
// exactly when collinear; about twice the signed area of the triangle.
[[gnu::always_inline]] inline double orient2d(const double ax, const double ay, const double bx, const double by, const double cx, const double cy)
{
	const stages::FOrientTerms terms(ax, ay, bx, by, cx, cy);
	return stages::orient2dFromTerms(ax, ay, bx, by, cx, cy, terms, terms.Determinant());
}

namespace stages
{

// The first incircle stage's products, shared by the filtered and the plain entry.
struct FIncircleTerms
{
	[[gnu::always_inline]] FIncircleTerms(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double dx, const double dy)
	{
		const double adx = ax - dx;
		const double bdx = bx - dx;
		const double cdx = cx - dx;
		const double ady = ay - dy;
		const double bdy = by - dy;
		const double cdy = cy - dy;

		bdxcdy = bdx * cdy;
		cdxbdy = cdx * bdy;
		alift = adx * adx + ady * ady;

		cdxady = cdx * ady;
		adxcdy = adx * cdy;
		blift = bdx * bdx + bdy * bdy;

		adxbdy = adx * bdy;
		bdxady = bdx * ady;
		clift = cdx * cdx + cdy * cdy;
	}
	[[gnu::always_inline]] double Determinant() const { return alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady); }
	[[gnu::always_inline]] double Permanent() const { return (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift + (std::fabs(cdxady) + std::fabs(adxcdy)) * blift + (std::fabs(adxbdy) + std::fabs(bdxady)) * clift; }

	double bdxcdy;
	double cdxbdy;
	double alift;
	double cdxady;
	double adxcdy;
	double blift;
	double adxbdy;
	double bdxady;
	double clift;
};

// The first stage's own test and the later stages.
[[gnu::always_inline]] inline double incircleFromTerms(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double dx, const double dy, const FIncircleTerms& terms, const double det)
{
	const double permanent = terms.Permanent();
	if (std::fabs(det) >= std::fabs(Constants::iccerrboundA * permanent))
	{
		return det;
	}
	return incircleTail(ax, ay, bx, by, cx, cy, dx, dy, permanent);
}

}

// A bound on the first orientation stage's error for any three points whose
// coordinates differ by at most spanX and spanY (each the rounded difference
// of the largest and smallest coordinate): rounding is monotone, so the
// stage's sum of the two products never exceeds the one built here. NaN (no
// determinant passes) when the bound overflows.
inline double orient2dBoundOfSpans(const double spanX, const double spanY)
{
	const double product = spanX * spanY;
	const double bound = Constants::ccwerrboundA * (product + product);
	return std::isfinite(bound) ? bound : std::numeric_limits<double>::quiet_NaN();
}

// The orientation with such a bound in front: a determinant at least that
// large is what the first stage returns, found without its sign cases.
[[gnu::always_inline]] inline double orient2d(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double bound)
{
	const stages::FOrientTerms terms(ax, ay, bx, by, cx, cy);
	const double det = terms.Determinant();
	if (std::fabs(det) >= bound)
	{
		return det;
	}
	return stages::orient2dFromTerms(ax, ay, bx, by, cx, cy, terms, det);
}

// Positive when d lies strictly inside the circle through a, b, c (taken
// counter-clockwise), negative outside, 0 exactly on it.
[[gnu::always_inline]] inline double incircle(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double dx, const double dy)
{
	const stages::FIncircleTerms terms(ax, ay, bx, by, cx, cy, dx, dy);
	return stages::incircleFromTerms(ax, ay, bx, by, cx, cy, dx, dy, terms, terms.Determinant());
}

// A bound on the first incircle stage's error for any four points whose
// coordinates differ by at most spanX and spanY (each the rounded difference
// of the largest and smallest coordinate): every rounded step of the stage's
// permanent is monotone in the magnitudes it is given, so the permanent of
// such points never exceeds the one built here from the spans. NaN when the
// bound overflows.
inline double incircleBoundOfSpans(const double spanX, const double spanY)
{
	const double lift = spanX * spanX + spanY * spanY;
	const double cross = spanX * spanY;
	const double term = (cross + cross) * lift;
	const double permanent = (term + term) + term;
	const double bound = Constants::iccerrboundA * permanent;
	return std::isfinite(bound) ? bound : std::numeric_limits<double>::quiet_NaN();
}

// The incircle above with one bound for many calls in front: a determinant at
// least that large is what the first stage would return, without building
// the permanent of the call; smaller ones go through every stage as before.
[[gnu::always_inline]] inline double incircle(const double ax, const double ay, const double bx, const double by, const double cx, const double cy, const double dx, const double dy, const double bound)
{
	const stages::FIncircleTerms terms(ax, ay, bx, by, cx, cy, dx, dy);
	const double det = terms.Determinant();
	if (std::fabs(det) >= bound)
	{
		return det;
	}
	return stages::incircleFromTerms(ax, ay, bx, by, cx, cy, dx, dy, terms, det);
}

}

}
