/*
 * Holds an orientation as three angles in degrees and adds, scales and compares them axis by axis,
 * without wrapping the stored values. Work that needs a true rotation converts to a quaternion
 * first, while the forward vector comes straight from pitch and yaw by trigonometry. Tolerant
 * comparisons wrap angles before judging them, but == looks at the raw values. The quaternion
 * header is included after the struct because the two types refer to each other, and the bodies
 * that need it follow that include.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"

namespace UE::Math
{
	// Euler rotation in degrees: Pitch about Y (nose up), Yaw about Z, Roll about X.
	template <typename T>
	struct TRotator
	{
		static_assert(std::is_floating_point_v<T>, "TRotator is for floating-point types");

		using FReal = T;

		T Pitch;
		T Yaw;
		T Roll;

		static const TRotator ZeroRotator;

		constexpr TRotator() : Pitch(0), Yaw(0), Roll(0) {}
		explicit constexpr TRotator(T InF) : Pitch(InF), Yaw(InF), Roll(InF) {}
		constexpr TRotator(T InPitch, T InYaw, T InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll) {}
		explicit constexpr TRotator(EForceInit) : Pitch(0), Yaw(0), Roll(0) {}
		explicit TRotator(const TQuat<T>& Quat);

		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit constexpr TRotator(const TRotator<FArg>& From) : Pitch(T(From.Pitch)), Yaw(T(From.Yaw)), Roll(T(From.Roll))
		{
		}

		// Adds angles, not rotations: yaw 350 plus yaw 20 stays 370 until Normalize, and the sum
		// is in general not one turn followed by the other.
		FORCEINLINE TRotator operator+(const TRotator& R) const { return TRotator(Pitch + R.Pitch, Yaw + R.Yaw, Roll + R.Roll); }
		FORCEINLINE TRotator operator-(const TRotator& R) const { return TRotator(Pitch - R.Pitch, Yaw - R.Yaw, Roll - R.Roll); }
		// Scales the raw angles, so equivalent inputs give different results: half of 270 is 135,
		// but half of -90 is -45.
		FORCEINLINE TRotator operator*(T Scale) const { return TRotator(Pitch * Scale, Yaw * Scale, Roll * Scale); }
		FORCEINLINE TRotator& operator+=(const TRotator& R)
		{
			Pitch += R.Pitch;
			Yaw += R.Yaw;
			Roll += R.Roll;
			return *this;
		}
		FORCEINLINE TRotator& operator-=(const TRotator& R)
		{
			Pitch -= R.Pitch;
			Yaw -= R.Yaw;
			Roll -= R.Roll;
			return *this;
		}
		FORCEINLINE TRotator& operator*=(T Scale)
		{
			Pitch *= Scale;
			Yaw *= Scale;
			Roll *= Scale;
			return *this;
		}
		// Exact and unwrapped: yaw 0 and yaw 360 are unequal here, though Equals accepts them.
		FORCEINLINE bool operator==(const TRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
		FORCEINLINE bool operator!=(const TRotator& R) const { return !(*this == R); }

		FORCEINLINE bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(NormalizeAxis(Pitch)) <= Tolerance && FMath::Abs(NormalizeAxis(Yaw)) <= Tolerance &&
				FMath::Abs(NormalizeAxis(Roll)) <= Tolerance;
		}
		FORCEINLINE bool IsZero() const { return ClampAxis(Pitch) == T(0) && ClampAxis(Yaw) == T(0) && ClampAxis(Roll) == T(0); }
		FORCEINLINE bool Equals(const TRotator& R, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			// The difference is wrapped, so 359 and 1 are 2 apart: 358 becomes -2. Axes are judged
			// separately, so two triples for one orientation, such as (180, 180, 180) and zero, do
			// not match.
			return FMath::Abs(NormalizeAxis(Pitch - R.Pitch)) <= Tolerance && FMath::Abs(NormalizeAxis(Yaw - R.Yaw)) <= Tolerance &&
				FMath::Abs(NormalizeAxis(Roll - R.Roll)) <= Tolerance;
		}
		FORCEINLINE bool ContainsNaN() const
		{
			return !FMath::IsFinite(Pitch) || !FMath::IsFinite(Yaw) || !FMath::IsFinite(Roll);
		}

		// Angle into [0, 360).
		static FORCEINLINE T ClampAxis(T Angle)
		{
			// Fmod keeps the sign, so -90 stays -90 here and needs the extra turn below to become
			// 270.
			Angle = FMath::Fmod(Angle, T(360));
			if (Angle < T(0))
			{
				Angle += T(360);
			}
			return Angle;
		}
		// Angle into (-180, 180].
		static FORCEINLINE T NormalizeAxis(T Angle)
		{
			Angle = ClampAxis(Angle);
			// The strict comparison keeps 180 as it is; -180 has already become 180 in ClampAxis,
			// and 190 becomes -170.
			if (Angle > T(180))
			{
				Angle -= T(360);
			}
			return Angle;
		}

		FORCEINLINE void Normalize()
		{
			Pitch = NormalizeAxis(Pitch);
			Yaw = NormalizeAxis(Yaw);
			Roll = NormalizeAxis(Roll);
		}
		FORCEINLINE TRotator GetNormalized() const
		{
			TRotator R(*this);
			R.Normalize();
			return R;
		}
		FORCEINLINE TRotator GetDenormalized() const
		{
			return TRotator(ClampAxis(Pitch), ClampAxis(Yaw), ClampAxis(Roll));
		}

		TQuat<T> Quaternion() const;
		// Forward (X) axis of this rotation.
		TVector<T> Vector() const;
		TVector<T> Euler() const { return TVector<T>(Roll, Pitch, Yaw); }
		static TRotator MakeFromEuler(const TVector<T>& Euler) { return TRotator(Euler.Y, Euler.Z, Euler.X); }
		TVector<T> RotateVector(const TVector<T>& V) const;
		TVector<T> UnrotateVector(const TVector<T>& V) const;
		// Goes through the quaternion because negating the three angles would undo the turns in
		// the wrong order.
		TRotator GetInverse() const;
	};

	template <typename T> const TRotator<T> TRotator<T>::ZeroRotator(0, 0, 0);
}

#include "Math/Quat.h"

namespace UE::Math
{
	template <typename T>
	TRotator<T>::TRotator(const TQuat<T>& Quat)
	{
		*this = Quat.Rotator();
	}

	// Yaw, then pitch, then roll, applied intrinsically: the engine's order.
	template <typename T>
	TQuat<T> TRotator<T>::Quaternion() const
	{
		const T HalfDegToRad = T(UE_DOUBLE_PI / 360.0);
		// Whole turns go first: the angle minus 360 times its quotient by 360, truncated toward zero.
		auto Unwind = [](T Angle)
		{ return T(Angle - T(360) * T(FMath::TruncToDouble(double(Angle / T(360))))); };
		// A quaternion changes sign with each whole turn, so 360 degrees would give W = -1.
		// Unwinding first gives W = 1, and takes 450 to 90 and -450 to -90.
		const T PitchNoWinding = Unwind(Pitch);
		const T YawNoWinding = Unwind(Yaw);
		const T RollNoWinding = Unwind(Roll);
		const T SP = FMath::Sin(PitchNoWinding * HalfDegToRad), CP = FMath::Cos(PitchNoWinding * HalfDegToRad);
		const T SY = FMath::Sin(YawNoWinding * HalfDegToRad), CY = FMath::Cos(YawNoWinding * HalfDegToRad);
		const T SR = FMath::Sin(RollNoWinding * HalfDegToRad), CR = FMath::Cos(RollNoWinding * HalfDegToRad);
		TQuat<T> Q;
		// Yaw 90 alone gives SY = CY = 0.7071, hence Q = (0, 0, 0.7071, 0.7071).
		Q.X = CR * SP * SY - SR * CP * CY;
		Q.Y = -CR * SP * CY - SR * CP * SY;
		Q.Z = CR * CP * SY - SR * SP * CY;
		Q.W = CR * CP * CY + SR * SP * SY;
		return Q;
	}

	template <typename T>
	TVector<T> TRotator<T>::Vector() const
	{
		// Roll is left out because turning about X does not move the X axis. Pitch 0 with yaw 90
		// gives about (0, 1, 0).
		const T PitchRad = T(FMath::DegreesToRadians(FMath::Fmod(Pitch, T(360))));
		const T YawRad = T(FMath::DegreesToRadians(FMath::Fmod(Yaw, T(360))));
		const T CP = FMath::Cos(PitchRad), SP = FMath::Sin(PitchRad);
		const T CY = FMath::Cos(YawRad), SY = FMath::Sin(YawRad);
		return TVector<T>(CP * CY, CP * SY, SP);
	}

	template <typename T>
	TVector<T> TRotator<T>::RotateVector(const TVector<T>& V) const
	{
		// Builds the quaternion on each call; to rotate many vectors, take Quaternion() once and
		// reuse it.
		return Quaternion().RotateVector(V);
	}

	template <typename T>
	TVector<T> TRotator<T>::UnrotateVector(const TVector<T>& V) const
	{
		return Quaternion().UnrotateVector(V);
	}

	template <typename T>
	TRotator<T> TRotator<T>::GetInverse() const
	{
		return Quaternion().Inverse().Rotator();
	}
}
