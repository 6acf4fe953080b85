/*
 * Represents a plane as a normal inherited from the vector type plus an offset W along it.
 * Distance queries and GetOrigin take the stored normal as unit length, so planes built from raw
 * coefficients should go through Normalize first.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"

namespace UE::Math
{
	// Plane X*x + Y*y + Z*z = W: the normal is the vector part.
	template <typename T>
	struct alignas(16) TPlane : public TVector<T>
	{
		using FReal = T;
		using TVector<T>::X;
		using TVector<T>::Y;
		using TVector<T>::Z;

		T W;

		constexpr TPlane() : TVector<T>(0, 0, 0), W(0) {}
		explicit constexpr TPlane(EForceInit) : TVector<T>(0, 0, 0), W(0) {}
		constexpr TPlane(T InX, T InY, T InZ, T InW) : TVector<T>(InX, InY, InZ), W(InW) {}
		TPlane(const TVector<T>& InNormal, T InW) : TVector<T>(InNormal), W(InW) {}
		// The offset is the base point projected on the normal, which is stored without being
		// normalised.
		TPlane(const TVector<T>& InBase, const TVector<T>& InNormal) : TVector<T>(InNormal), W(InBase | InNormal) {}
		// Plane through three points; its normal is (B - A) x (C - A), normalised.
		TPlane(const TVector<T>& A, const TVector<T>& B, const TVector<T>& C)
			: TVector<T>(((B - A) ^ (C - A)).GetSafeNormal()), W(A | TVector<T>(((B - A) ^ (C - A)).GetSafeNormal()))
		{
		}

		FORCEINLINE TVector<T> GetNormal() const { return TVector<T>(X, Y, Z); }
		// Point of the plane nearest the coordinate origin, given a unit normal. Normal (0, 0, 1)
		// with W = 5 gives (0, 0, 5), and PlaneDot of (0, 0, 8) is 3.
		FORCEINLINE TVector<T> GetOrigin() const { return GetNormal() * W; }
		// Signed distance of P (for a unit normal).
		FORCEINLINE T PlaneDot(const TVector<T>& P) const { return X * P.X + Y * P.Y + Z * P.Z - W; }
		FORCEINLINE bool Normalize(T Tolerance = T(UE_SMALL_NUMBER))
		{
			const T SquareSum = X * X + Y * Y + Z * Z;
			if (SquareSum > Tolerance)
			{
				const T Len = FMath::Sqrt(SquareSum);
				X /= Len;
				Y /= Len;
				Z /= Len;
				// W must shrink with the normal or the plane would move: (0, 0, 2) with W = 10
				// becomes (0, 0, 1) with W = 5.
				W /= Len;
				return true;
			}
			return false;
		}
		// Contains the same points but swaps the sign of PlaneDot, so the two sides trade places.
		FORCEINLINE TPlane Flip() const { return TPlane(-X, -Y, -Z, -W); }
		FORCEINLINE bool operator==(const TPlane& V) const { return X == V.X && Y == V.Y && Z == V.Z && W == V.W; }
		FORCEINLINE bool operator!=(const TPlane& V) const { return !(*this == V); }
		FORCEINLINE bool Equals(const TPlane& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance && FMath::Abs(Z - V.Z) <= Tolerance &&
				FMath::Abs(W - V.W) <= Tolerance;
		}
	};
}
