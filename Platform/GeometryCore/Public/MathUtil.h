/*
 * Gives templated geometry code one place to get tolerances, angle constants and scalar functions
 * for its number type. TMathUtil inherits the limits from the specialisation for that type, so
 * using it with a type that has none fails to compile. The functions keep no state, and most wrap
 * the standard library with a cast back to RealType so that float code stays in float. NaN is not
 * filtered out, and the comparison helpers treat it according to argument order.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/UnrealMathUtility.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

// Per-precision constants and scalar helpers used throughout GeometryCore.
template <typename RealType>
class TMathUtilConstants;

template <>
class TMathUtilConstants<float>
{
public:
	// The relative spacing of values near 1, whereas ZeroTolerance is an absolute threshold;
	// neither scales with the size of the operands.
	static constexpr float Epsilon = FLT_EPSILON;
	static constexpr float ZeroTolerance = 1e-06f;
	static constexpr float MaxReal = FLT_MAX;
};

template <>
class TMathUtilConstants<double>
{
public:
	static constexpr double Epsilon = DBL_EPSILON;
	static constexpr double ZeroTolerance = 1e-08;
	static constexpr double MaxReal = DBL_MAX;
};

// Integer arithmetic is exact, so both tolerances are 0 and a comparison against them becomes a
// test for equality.
template <>
class TMathUtilConstants<int32>
{
public:
	static constexpr int32 Epsilon = 0;
	static constexpr int32 ZeroTolerance = 0;
	static constexpr int32 MaxReal = 2147483647;
};

template <>
class TMathUtilConstants<int64>
{
public:
	static constexpr int64 Epsilon = 0;
	static constexpr int64 ZeroTolerance = 0;
	static constexpr int64 MaxReal = 9223372036854775807LL;
};

template <typename RealType>
class TMathUtil : public TMathUtilConstants<RealType>
{
public:
	using TMathUtilConstants<RealType>::Epsilon;
	using TMathUtilConstants<RealType>::ZeroTolerance;
	using TMathUtilConstants<RealType>::MaxReal;

	// The constants are computed in double and converted once at the end. An integer RealType
	// would truncate them: Pi becomes 3 and InvPi 0.
	static constexpr RealType Pi = RealType(3.1415926535897932384626433832795);
	static constexpr RealType FourPi = RealType(4.0 * 3.1415926535897932384626433832795);
	static constexpr RealType TwoPi = RealType(2.0 * 3.1415926535897932384626433832795);
	static constexpr RealType HalfPi = RealType(0.5 * 3.1415926535897932384626433832795);
	static constexpr RealType InvPi = RealType(1.0 / 3.1415926535897932384626433832795);
	static constexpr RealType InvTwoPi = RealType(1.0 / (2.0 * 3.1415926535897932384626433832795));
	static constexpr RealType DegToRad = RealType(3.1415926535897932384626433832795 / 180.0);
	static constexpr RealType RadToDeg = RealType(180.0 / 3.1415926535897932384626433832795);
	static constexpr RealType Sqrt2 = RealType(1.4142135623730950488016887242097);
	static constexpr RealType Sqrt3 = RealType(1.7320508075688772935274463415059);
	static constexpr RealType InvSqrt2 = RealType(0.70710678118654752440084436210485);

	static FORCEINLINE bool IsNaN(const RealType Value) { return std::isnan(Value); }
	static FORCEINLINE bool IsFinite(const RealType Value) { return std::isfinite(Value); }
	// For integers, the lowest value has no positive counterpart and must not be passed.
	static FORCEINLINE RealType Abs(const RealType Value) { return (Value >= RealType(0)) ? Value : -Value; }
	// Expects ClampMin <= ClampMax; with swapped limits the lower test wins first. A NaN fails
	// both comparisons and is returned unchanged.
	static FORCEINLINE RealType Clamp(const RealType Value, const RealType ClampMin, const RealType ClampMax)
	{
		return (Value < ClampMin) ? ClampMin : ((Value > ClampMax) ? ClampMax : Value);
	}
	static FORCEINLINE RealType Sign(const RealType Value)
	{
		return (Value > RealType(0)) ? RealType(1) : ((Value < RealType(0)) ? RealType(-1) : RealType(0));
	}
	static FORCEINLINE int32 SignAsInt(const RealType Value) { return (Value > RealType(0)) ? 1 : ((Value < RealType(0)) ? -1 : 0); }
	// Zero counts as positive, so the result can be used as a factor without wiping out the other
	// operand; Sign gives 0 there.
	static FORCEINLINE RealType SignNonZero(const RealType Value) { return (Value < RealType(0)) ? RealType(-1) : RealType(1); }
	// A comparison with NaN is false, so B is returned: Max(NaN, 1) is 1 but Max(1, NaN) is NaN.
	// Min behaves the same way.
	static FORCEINLINE RealType Max(const RealType A, const RealType B) { return (A >= B) ? A : B; }
	static FORCEINLINE RealType Min(const RealType A, const RealType B) { return (A <= B) ? A : B; }
	static FORCEINLINE RealType Max3(const RealType A, const RealType B, const RealType C) { return Max(Max(A, B), C); }
	static FORCEINLINE RealType Min3(const RealType A, const RealType B, const RealType C) { return Min(Min(A, B), C); }
	// Returns the position of the largest value, not the value. Ties go to the earliest position:
	// (2, 5, 5) gives 1 and (5, 2, 5) gives 0.
	static FORCEINLINE int32 Max3Index(const RealType A, const RealType B, const RealType C)
	{
		if (A >= B)
		{
			return (A >= C) ? 0 : 2;
		}
		return (B >= C) ? 1 : 2;
	}
	// Mirrors Max3Index, with ties again going to the earliest position: (3, 1, 1) gives 1.
	static FORCEINLINE int32 Min3Index(const RealType A, const RealType B, const RealType C)
	{
		if (A <= B)
		{
			return (A <= C) ? 0 : 2;
		}
		return (B <= C) ? 1 : 2;
	}
	static FORCEINLINE RealType Sqrt(const RealType Value) { return RealType(std::sqrt(Value)); }
	static FORCEINLINE RealType Cbrt(const RealType Value) { return RealType(std::cbrt(Value)); }
	static FORCEINLINE RealType Pow(const RealType Value, const RealType Power) { return RealType(std::pow(Value, Power)); }
	static FORCEINLINE RealType Exp(const RealType Power) { return RealType(std::exp(Power)); }
	static FORCEINLINE RealType Log(const RealType Value) { return RealType(std::log(Value)); }
	// Y comes first, as in std::atan2; the signs of both arguments select the quadrant, giving an
	// angle from -Pi to Pi.
	static FORCEINLINE RealType Atan2(const RealType ValueY, const RealType ValueX) { return RealType(std::atan2(ValueY, ValueX)); }
	static FORCEINLINE RealType Sin(const RealType Value) { return RealType(std::sin(Value)); }
	static FORCEINLINE RealType Cos(const RealType Value) { return RealType(std::cos(Value)); }
	static FORCEINLINE RealType Tan(const RealType Value) { return RealType(std::tan(Value)); }
	// Inverse trigonometry clamps its argument, so rounding just past +-1 is harmless.
	static FORCEINLINE RealType ACos(const RealType Value) { return RealType(std::acos(Clamp(Value, RealType(-1), RealType(1)))); }
	static FORCEINLINE RealType ASin(const RealType Value) { return RealType(std::asin(Clamp(Value, RealType(-1), RealType(1)))); }
	static FORCEINLINE RealType ATan(const RealType Value) { return RealType(std::atan(Value)); }
	static FORCEINLINE RealType Floor(const RealType Value) { return RealType(std::floor(Value)); }
	static FORCEINLINE RealType Ceil(const RealType Value) { return RealType(std::ceil(Value)); }
	// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
	static FORCEINLINE RealType Round(const RealType Value) { return RealType(std::round(Value)); }
	// Alpha is not clamped, so values outside 0 to 1 extrapolate: Lerp(10, 20, 2) is -10 + 40 =
	// 30. With finite inputs, this form returns exactly B at Alpha 1, which A + (B - A) * Alpha
	// may miss through rounding.
	static FORCEINLINE RealType Lerp(const RealType A, const RealType B, const RealType Alpha) { return A * (RealType(1) - Alpha) + B * Alpha; }
	static FORCEINLINE RealType WrapAngleRad(RealType Angle)
	{
		static constexpr RealType TwoPiLocal = RealType(2.0 * 3.1415926535897932384626433832795);
		// The remainder keeps the sign of Angle and lies within one turn of zero, so a single
		// correction below is enough. For example, 3.5 Pi leaves 1.5 Pi, which then becomes -0.5
		// Pi.
		Angle = RealType(std::fmod(Angle, TwoPiLocal));
		// The comparisons are strict, so Pi and -Pi both stay as they are, although they are the
		// same direction.
		if (Angle > Pi)
		{
			Angle -= TwoPiLocal;
		}
		else if (Angle < -Pi)
		{
			Angle += TwoPiLocal;
		}
		return Angle;
	}
};

using FMathf = TMathUtil<float>;
using FMathd = TMathUtil<double>;
