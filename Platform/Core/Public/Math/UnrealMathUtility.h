/*
 * Gathers stateless numeric helpers as static functions, together with constants as macros whose
 * suffix sets their precision. Most of the floating-point functions are float and double overloads
 * over the standard library, so the argument type picks the precision of the result. The larger
 * helpers build on the smaller ones: range mapping goes through GetRangePct and Lerp, and rounding
 * up to a power of two through the integer logarithms.
 */
#pragma once

// FMath and the engine's numeric constants. Like the engine, the "plain"
// constants (UE_PI, UE_SMALL_NUMBER, ...) are single precision and the
// UE_DOUBLE_ ones double precision: code that compares against
// UE_SMALL_NUMBER in double sees 9.99999993922529e-9, as in the engine.

#include "HAL/Platform.h"
#include "Math/NumericLimits.h"

#include <cmath>
#include <cstdlib>
#include <type_traits>

#define UE_PI (3.1415926535897932f)
#define UE_SMALL_NUMBER (1.e-8f)
#define UE_KINDA_SMALL_NUMBER (1.e-4f)
#define UE_BIG_NUMBER (3.4e+38f)
#define UE_EULERS_NUMBER (2.71828182845904523536f)
#define UE_GOLDEN_RATIO (1.6180339887498948482045868343656381f)
// This is 2 to the power 23: from here up a float has no bits left for a fraction. The double
// counterpart is 2 to the power 52.
#define UE_FLOAT_NON_FRACTIONAL (8388608.f)

#define UE_DOUBLE_PI (3.141592653589793238462643383279502884197169399)
#define UE_DOUBLE_SMALL_NUMBER (1.e-8)
#define UE_DOUBLE_KINDA_SMALL_NUMBER (1.e-4)
#define UE_DOUBLE_BIG_NUMBER (3.4e+38)
#define UE_DOUBLE_EULERS_NUMBER (2.7182818284590452353602874713526624977572)
#define UE_DOUBLE_NON_FRACTIONAL (4503599627370496.0)

#define UE_MAX_FLT (3.402823466e+38F)

#define UE_INV_PI (0.31830988618f)
#define UE_HALF_PI (1.57079632679f)
#define UE_TWO_PI (6.28318530717f)
#define UE_PI_SQUARED (9.86960440108f)
#define UE_DOUBLE_INV_PI (0.31830988618379067154)
#define UE_DOUBLE_HALF_PI (1.57079632679489661923)
#define UE_DOUBLE_TWO_PI (6.28318530717958647692)
#define UE_DOUBLE_PI_SQUARED (9.86960440108935861883)

#define UE_SQRT_2 (1.4142135623730950488016887242097f)
#define UE_SQRT_3 (1.7320508075688772935274463415059f)
#define UE_INV_SQRT_2 (0.70710678118654752440084436210485f)
#define UE_DOUBLE_SQRT_2 (1.4142135623730950488016887242097)
#define UE_DOUBLE_SQRT_3 (1.7320508075688772935274463415059)
#define UE_DOUBLE_INV_SQRT_2 (0.70710678118654752440084436210485)

#define UE_DELTA (0.00001f)
#define UE_DOUBLE_DELTA (0.00001)
#define UE_THRESH_POINT_ON_PLANE (0.10f)
#define UE_THRESH_POINTS_ARE_SAME (0.00002f)
// As a cosine this allows unit vectors about one degree apart; the orthogonal threshold allows
// about one degree away from a right angle.
#define UE_THRESH_NORMALS_ARE_PARALLEL (0.999845f)
#define UE_THRESH_NORMALS_ARE_ORTHOGONAL (0.017455f)
#define UE_THRESH_VECTOR_NORMALIZED (0.01f)
#define UE_THRESH_QUAT_NORMALIZED (0.01f)

struct FMath
{
	// Engine argument order: on ties, NaN or signed zeros the result is fixed by
	// which operand comes first.
	template <typename T>
	static constexpr FORCEINLINE T Max(const T A, const T B)
	{
		// A comparison with NaN is false, so if either operand is NaN, B is returned: a NaN in A
		// is dropped and a NaN in B comes through. Ties return A, so Max(-0.0, 0.0) is -0.0.
		return (A >= B) ? A : B;
	}

	template <typename T>
	static constexpr FORCEINLINE T Min(const T A, const T B)
	{
		return (A <= B) ? A : B;
	}

	template <typename T, typename U>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static constexpr FORCEINLINE std::common_type_t<T, U> Max(const T A, const U B)
	{
		using R = std::common_type_t<T, U>;
		// Both operands are converted before comparing. Mixing signed and unsigned follows the
		// usual conversions: Max(-1, 1u) turns -1 into 4294967295 and returns that.
		return Max<R>(R(A), R(B));
	}

	template <typename T, typename U>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static constexpr FORCEINLINE std::common_type_t<T, U> Min(const T A, const U B)
	{
		using R = std::common_type_t<T, U>;
		return Min<R>(R(A), R(B));
	}

	template <typename T>
	static constexpr FORCEINLINE T Max3(const T A, const T B, const T C)
	{
		return Max(Max(A, B), C);
	}

	template <typename T>
	static constexpr FORCEINLINE T Min3(const T A, const T B, const T C)
	{
		return Min(Min(A, B), C);
	}

	template <typename T>
	static constexpr FORCEINLINE int32 Max3Index(const T A, const T B, const T C)
	{
		// Ties go to the later index: (5, 5, 1) gives 1 and (5, 5, 5) gives 2. Min3Index breaks
		// ties the same way.
		return (A > B) ? ((A > C) ? 0 : 2) : ((B > C) ? 1 : 2);
	}

	template <typename T>
	static constexpr FORCEINLINE int32 Min3Index(const T A, const T B, const T C)
	{
		return (A < B) ? ((A < C) ? 0 : 2) : ((B < C) ? 1 : 2);
	}

	// A NaN X yields MaxValue, as in the engine.
	template <typename T>
	static constexpr FORCEINLINE T Clamp(const T X, const T MinValue, const T MaxValue)
	{
		// The bounds must be in order; with them swapped, the result is one of the bounds whatever
		// X is.
		return (X < MinValue) ? MinValue : (X < MaxValue) ? X
														  : MaxValue;
	}

	template <typename T, typename U, typename V>
		requires(!(std::is_same_v<T, U> && std::is_same_v<T, V>)&&std::is_arithmetic_v<T> && std::is_arithmetic_v<U> && std::is_arithmetic_v<V>)
	static constexpr FORCEINLINE T Clamp(const T X, const U MinValue, const V MaxValue)
	{
		// The result keeps the type of X, and the bounds are cut to it first: an int 5 clamped to
		// 0.5 and 2.5 uses bounds 0 and 2 and gives 2.
		return Clamp<T>(X, T(MinValue), T(MaxValue));
	}

	template <typename T>
	static constexpr FORCEINLINE T Abs(const T A)
	{
		// Serves the types without an overload below, such as integers. The lowest value of a
		// signed integer has no positive counterpart, so it must not be passed.
		return (A < T(0)) ? -A : A;
	}

	// Non-template overloads win for double and float, and fabs also clears the sign of -0.0,
	// which the comparison above would leave.
	static FORCEINLINE double Abs(const double A) { return std::fabs(A); }
	static FORCEINLINE float Abs(const float A) { return std::fabs(A); }

	template <typename T>
	static constexpr FORCEINLINE T Sign(const T A)
	{
		// Zero gives 0, and so does NaN, since both comparisons fail.
		return (A > T(0)) ? T(1) : ((A < T(0)) ? T(-1) : T(0));
	}

	template <typename T>
	static constexpr FORCEINLINE T Square(const T A)
	{
		return A * A;
	}

	template <typename T>
	static constexpr FORCEINLINE T Cube(const T A)
	{
		return A * A * A;
	}

	static FORCEINLINE float Sqrt(float Value) { return std::sqrt(Value); }
	static FORCEINLINE double Sqrt(double Value) { return std::sqrt(Value); }
	// Without this overload an int32 argument would be ambiguous between float and double.
	static FORCEINLINE double Sqrt(int32 Value) { return std::sqrt(double(Value)); }
	// Nothing guards the division: zero gives infinity and a negative value gives NaN.
	static FORCEINLINE float InvSqrt(float Value) { return 1.0f / std::sqrt(Value); }
	static FORCEINLINE double InvSqrt(double Value) { return 1.0 / std::sqrt(Value); }

	static FORCEINLINE bool IsNaN(float A) { return std::isnan(A); }
	static FORCEINLINE bool IsNaN(double A) { return std::isnan(A); }
	static FORCEINLINE bool IsFinite(float A) { return std::isfinite(A); }
	static FORCEINLINE bool IsFinite(double A) { return std::isfinite(A); }

	static FORCEINLINE bool IsNearlyEqual(float A, float B, float ErrorTolerance = UE_SMALL_NUMBER)
	{
		// The tolerance is absolute, not relative. Neighbouring floats near 1 are about 6e-8 or
		// more apart, so at that size the default amounts to exact equality. NaN compares as not
		// equal.
		return Abs(A - B) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyEqual(double A, double B, double ErrorTolerance = UE_DOUBLE_SMALL_NUMBER)
	{
		return Abs(A - B) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyZero(float Value, float ErrorTolerance = UE_SMALL_NUMBER)
	{
		return Abs(Value) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyZero(double Value, double ErrorTolerance = UE_DOUBLE_SMALL_NUMBER)
	{
		return Abs(Value) <= ErrorTolerance;
	}

	template <typename T>
	static constexpr FORCEINLINE bool IsPowerOfTwo(T Value)
	{
		// Subtracting 1 flips the lowest set bit and those beneath it: 8 & 7 is 0, but 6 & 5 is 4.
		// Zero also returns true.
		return (Value & (Value - 1)) == T(0);
	}

	template <typename T, typename U>
	static constexpr FORCEINLINE T Lerp(const T& A, const T& B, const U& Alpha)
	{
		// Alpha is not clamped, so values outside 0 to 1 extrapolate. The cast truncates for
		// integer types: from 0 to 10 at 0.25 gives 2.
		return (T)(A + Alpha * (B - A));
	}

	static FORCEINLINE float Floor(float F) { return std::floor(F); }
	static FORCEINLINE double Floor(double F) { return std::floor(F); }
	static FORCEINLINE float Ceil(float F) { return std::ceil(F); }
	static FORCEINLINE double Ceil(double F) { return std::ceil(F); }
	static FORCEINLINE float FloorToFloat(float F) { return std::floor(F); }
	static FORCEINLINE double FloorToDouble(double F) { return std::floor(F); }
	static FORCEINLINE float CeilToFloat(float F) { return std::ceil(F); }
	static FORCEINLINE double CeilToDouble(double F) { return std::ceil(F); }
	// Rounds towards negative infinity, so -1.5 gives -2 where TruncToInt gives -1. A value
	// outside the int32 range is undefined behaviour in this cast, as in the other conversions to
	// integers.
	static FORCEINLINE int32 FloorToInt(float F) { return int32(std::floor(F)); }
	static FORCEINLINE int32 FloorToInt(double F) { return int32(std::floor(F)); }
	static FORCEINLINE int32 FloorToInt32(double F) { return int32(std::floor(F)); }
	static FORCEINLINE int64 FloorToInt64(double F) { return int64(std::floor(F)); }
	static FORCEINLINE int32 CeilToInt(float F) { return int32(std::ceil(F)); }
	static FORCEINLINE int32 CeilToInt(double F) { return int32(std::ceil(F)); }
	static FORCEINLINE int32 CeilToInt32(double F) { return int32(std::ceil(F)); }
	static FORCEINLINE int64 CeilToInt64(double F) { return int64(std::ceil(F)); }
	static FORCEINLINE int32 TruncToInt(float F) { return int32(F); }
	static FORCEINLINE int32 TruncToInt(double F) { return int32(F); }
	static FORCEINLINE int32 TruncToInt32(double F) { return int32(F); }
	static FORCEINLINE int64 TruncToInt64(double F) { return int64(F); }
	static FORCEINLINE float TruncToFloat(float F) { return std::trunc(F); }
	static FORCEINLINE double TruncToDouble(double F) { return std::trunc(F); }
	// Rounding is half-up (floor of x + 0.5), the engine's rule.
	static FORCEINLINE int32 RoundToInt(float F) { return FloorToInt(F + 0.5f); }
	// So 2.5 gives 3 and -2.5 gives -2, whereas std::round would take the latter to -3.
	static FORCEINLINE int32 RoundToInt(double F) { return FloorToInt(F + 0.5); }
	static FORCEINLINE int32 RoundToInt32(double F) { return FloorToInt(F + 0.5); }
	static FORCEINLINE int64 RoundToInt64(double F) { return FloorToInt64(F + 0.5); }
	static FORCEINLINE float RoundToFloat(float F) { return std::floor(F + 0.5f); }
	static FORCEINLINE double RoundToDouble(double F) { return std::floor(F + 0.5); }
	// Measures from the floor, so Frac(-1.25) is 0.75; Fractional keeps the sign and gives -0.25.
	static FORCEINLINE float Frac(float F) { return F - std::floor(F); }
	static FORCEINLINE double Frac(double F) { return F - std::floor(F); }
	static FORCEINLINE float Fractional(float F) { return F - std::trunc(F); }
	static FORCEINLINE double Fractional(double F) { return F - std::trunc(F); }

	static FORCEINLINE float Sin(float V) { return std::sin(V); }
	static FORCEINLINE double Sin(double V) { return std::sin(V); }
	static FORCEINLINE float Cos(float V) { return std::cos(V); }
	static FORCEINLINE double Cos(double V) { return std::cos(V); }
	static FORCEINLINE float Tan(float V) { return std::tan(V); }
	static FORCEINLINE double Tan(double V) { return std::tan(V); }
	static FORCEINLINE float Asin(float V) { return std::asin(V); }
	static FORCEINLINE double Asin(double V) { return std::asin(V); }
	// Inputs outside -1 to 1 give NaN, so clamp a cosine that rounding may have pushed past 1.
	static FORCEINLINE float Acos(float V) { return std::acos(V); }
	static FORCEINLINE double Acos(double V) { return std::acos(V); }
	static FORCEINLINE float Atan(float V) { return std::atan(V); }
	static FORCEINLINE double Atan(double V) { return std::atan(V); }
	// Y comes first. The signs of both arguments choose the quadrant, and X may be zero.
	static FORCEINLINE float Atan2(float Y, float X) { return std::atan2(Y, X); }
	static FORCEINLINE double Atan2(double Y, double X) { return std::atan2(Y, X); }
	static FORCEINLINE float Exp(float V) { return std::exp(V); }
	static FORCEINLINE double Exp(double V) { return std::exp(V); }
	static FORCEINLINE float Exp2(float V) { return std::exp2(V); }
	static FORCEINLINE double Exp2(double V) { return std::exp2(V); }
	static FORCEINLINE float Loge(float V) { return std::log(V); }
	static FORCEINLINE double Loge(double V) { return std::log(V); }
	static FORCEINLINE float LogX(float Base, float V) { return std::log(V) / std::log(Base); }
	static FORCEINLINE double LogX(double Base, double V) { return std::log(V) / std::log(Base); }
	static FORCEINLINE float Log2(float V) { return std::log2(V); }
	static FORCEINLINE double Log2(double V) { return std::log2(V); }
	static FORCEINLINE float Pow(float A, float B) { return std::pow(A, B); }
	static FORCEINLINE double Pow(double A, double B) { return std::pow(A, B); }

	// Both pointers are written without a check, so neither may be null.
	template <typename T>
	static FORCEINLINE void SinCos(T* ScalarSin, T* ScalarCos, T Value)
	{
		*ScalarSin = std::sin(Value);
		*ScalarCos = std::cos(Value);
	}

	// A divisor this small yields 0 rather than a huge or undefined remainder.
	static FORCEINLINE float Fmod(float X, float Y)
	{
		// The remainder takes the sign of X: Fmod(-90, 360) is -90, which is why
		// TRotator::ClampAxis adds a turn afterwards.
		return (std::fabs(Y) <= 1.e-8f) ? 0.f : std::fmod(X, Y);
	}
	static FORCEINLINE double Fmod(double X, double Y)
	{
		return (std::fabs(Y) <= 1.e-8) ? 0.0 : std::fmod(X, Y);
	}

	template <typename T>
	static constexpr FORCEINLINE auto DegreesToRadians(T const& DegVal)
	{
		// Float stays float; other types, integers included, are computed and returned as double,
		// so callers that want T cast the result.
		if constexpr (std::is_same_v<T, float>)
		{
			return DegVal * (UE_PI / 180.f);
		}
		else
		{
			return double(DegVal) * (UE_DOUBLE_PI / 180.0);
		}
	}

	template <typename T>
	static constexpr FORCEINLINE auto RadiansToDegrees(T const& RadVal)
	{
		if constexpr (std::is_same_v<T, float>)
		{
			return RadVal * (180.f / UE_PI);
		}
		else
		{
			return double(RadVal) * (180.0 / UE_DOUBLE_PI);
		}
	}

	// Angle into (-180, 180].
	template <typename T>
	static FORCEINLINE T UnwindDegrees(T A)
	{
		// Takes one step per turn, so A must be finite and not huge: subtracting 360 from infinity
		// changes nothing and the loop would not end. The ends stay put: 540 becomes 180 and -180
		// stays -180, where TRotator::NormalizeAxis gives 180.
		while (A > T(180))
		{
			A -= T(360);
		}
		while (A < T(-180))
		{
			A += T(360);
		}
		return A;
	}

	template <typename T>
	static FORCEINLINE T UnwindRadians(T A)
	{
		while (A > T(UE_DOUBLE_PI))
		{
			A -= T(UE_DOUBLE_TWO_PI);
		}
		while (A < T(-UE_DOUBLE_PI))
		{
			A += T(UE_DOUBLE_TWO_PI);
		}
		return A;
	}

	template <typename T>
	static constexpr FORCEINLINE T DivideAndRoundUp(T Dividend, T Divisor)
	{
		// For integers with Dividend >= 0 and Divisor > 0: 7 by 3 gives 9 / 3 = 3, and 6 by 3
		// gives 8 / 3 = 2. The sum must fit in T.
		return (Dividend + Divisor - 1) / Divisor;
	}

	template <typename T>
	static constexpr FORCEINLINE T DivideAndRoundDown(T Dividend, T Divisor)
	{
		return Dividend / Divisor;
	}

	static constexpr FORCEINLINE uint32 FloorLog2(uint32 Value)
	{
		uint32 Result = 0;
		// Counts shifts until nothing is left: 10 goes to 5, 2, 1, 0 and gives 3. An input of 0
		// gives 0.
		while (Value >>= 1)
		{
			++Result;
		}
		return Result;
	}

	static constexpr FORCEINLINE uint32 CeilLogTwo(uint32 Arg)
	{
		// Subtracting 1 first keeps exact powers in place: 8 gives FloorLog2(7) + 1 = 3, and 9
		// gives 4. The guard stops 0 - 1 from wrapping round.
		return (Arg <= 1) ? 0 : FloorLog2(Arg - 1) + 1;
	}

	static constexpr FORCEINLINE uint32 RoundUpToPowerOfTwo(uint32 Arg)
	{
		// Turns 5 into 8, keeps 8, and gives 1 for 0. Arg must not exceed 2 to the power 31, or
		// the shift would be by the full 32 bits.
		return uint32(1) << CeilLogTwo(Arg);
	}

	template <typename T>
	static constexpr FORCEINLINE T GridSnap(T Location, T Grid)
	{
		// Adding half a cell before the floor rounds to the nearest multiple, midpoints upwards:
		// on a grid of 5, 7 goes to 5, 7.5 to 10 and -7.5 to -5. A zero grid means no snapping.
		return (Grid == T(0)) ? Location : (std::floor((Location + Grid / T(2)) / Grid) * Grid);
	}

	template <typename T>
	static FORCEINLINE T GetRangePct(T MinValue, T MaxValue, T Value)
	{
		const T Divisor = MaxValue - MinValue;
		// A range with no width would divide by zero, so it acts as a step: 0 below MaxValue and 1
		// from there on. Reversed ranges work normally: 2.5 between 10 and 0 is 0.75.
		if (IsNearlyZero(Divisor))
		{
			return (Value >= MaxValue) ? T(1) : T(0);
		}
		return (Value - MinValue) / Divisor;
	}

	template <typename T>
	static FORCEINLINE T GetMappedRangeValueClamped(T InMin, T InMax, T OutMin, T OutMax, T Value)
	{
		// The fraction is clamped, not the output, so OutMin may exceed OutMax. Mapping 15 from
		// 0..10 to 100..200 gives 1.5, clamped to 1, hence 200; the unclamped version gives 250.
		const T ClampedPct = Clamp<T>(GetRangePct(InMin, InMax, Value), T(0), T(1));
		return Lerp(OutMin, OutMax, ClampedPct);
	}

	template <typename T>
	static FORCEINLINE T GetMappedRangeValueUnclamped(T InMin, T InMax, T OutMin, T OutMax, T Value)
	{
		return Lerp(OutMin, OutMax, GetRangePct(InMin, InMax, Value));
	}
};
