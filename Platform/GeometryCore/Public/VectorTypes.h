/*
 * Gives geometry code short vector names and a set of free functions over them, so 3-D and many
 * 2-D operations read the same for float and double. Most functions forward to a member or
 * operator of the vector types, where | is the dot product and ^ the cross product. Normalising is
 * worked out here, and a vector too short to normalise becomes the zero vector instead of being
 * divided by its length. The in-place Normalize changes its argument; the other functions return
 * their result and leave their inputs alone.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"
#include "Math/Vector4.h"
#include "MathUtil.h"

namespace UE::Geometry
{
	using namespace UE::Math;

	using FVector2f = UE::Math::TVector2<float>;
	using FVector2d = UE::Math::TVector2<double>;
	using FVector3f = UE::Math::TVector<float>;
	using FVector3d = UE::Math::TVector<double>;

	// Normalises in place; returns the previous length, or 0 (and a zero vector)
	// when the length does not exceed Epsilon.
	template <typename T>
	FORCEINLINE T Normalize(TVector<T>& V, const T Epsilon = T(0))
	{
		const T Len = V.Length();
		// Strict comparison: with the default Epsilon of 0 an exactly zero vector skips the
		// division, and so does a NaN length, which fails every comparison.
		if (Len > Epsilon)
		{
			const T InvLen = T(1) / Len;
			V.X *= InvLen;
			V.Y *= InvLen;
			V.Z *= InvLen;
			return Len;
		}
		// A short but non-zero V loses its direction here, so a caller that still needs it must
		// keep a copy.
		V = TVector<T>(0, 0, 0);
		return T(0);
	}

	// Gives no length back, so a zero result is the sign that V was too short. (3, 0, 4) has
	// length 5 and gives (0.6, 0, 0.8).
	template <typename T>
	FORCEINLINE TVector<T> Normalized(const TVector<T>& V, const T Epsilon = T(0))
	{
		const T Len = V.Length();
		if (Len > Epsilon)
		{
			const T InvLen = T(1) / Len;
			return TVector<T>(V.X * InvLen, V.Y * InvLen, V.Z * InvLen);
		}
		return TVector<T>(0, 0, 0);
	}

	template <typename T>
	FORCEINLINE T Length(const TVector<T>& V)
	{
		return V.Length();
	}

	template <typename T>
	FORCEINLINE T SquaredLength(const TVector<T>& V)
	{
		return V.SquaredLength();
	}

	// Tolerance applies to the squared length, which drifts about twice as far from 1 as the
	// length does: length 1.01 is off by 0.0201.
	template <typename T>
	FORCEINLINE bool IsNormalized(const TVector<T>& V, const T Tolerance = TMathUtil<T>::ZeroTolerance)
	{
		return TMathUtil<T>::Abs(V.SquaredLength() - T(1)) < Tolerance;
	}

	template <typename T>
	FORCEINLINE T Distance(const TVector<T>& A, const TVector<T>& B)
	{
		return TVector<T>::Distance(A, B);
	}

	template <typename T>
	FORCEINLINE T DistanceSquared(const TVector<T>& A, const TVector<T>& B)
	{
		return TVector<T>::DistSquared(A, B);
	}

	// | binds looser than + and ==, so A | B + C means A | (B + C); the named call avoids that
	// trap.
	template <typename T>
	FORCEINLINE T Dot(const TVector<T>& A, const TVector<T>& B)
	{
		return A | B;
	}

	template <typename T>
	FORCEINLINE TVector<T> Cross(const TVector<T>& A, const TVector<T>& B)
	{
		return A ^ B;
	}

	// Epsilon stays 0, so exactly parallel inputs with a zero cross product give the zero vector,
	// while nearly parallel ones still give a unit vector.
	template <typename T>
	FORCEINLINE TVector<T> UnitCross(const TVector<T>& A, const TVector<T>& B)
	{
		return Normalized(A ^ B);
	}

	// Angle between two unit vectors, in radians and in degrees.
	template <typename T>
	FORCEINLINE T AngleR(const TVector<T>& A, const TVector<T>& B)
	{
		// Swapping A and B gives the same angle, so the result holds no turning direction.
		return TMathUtil<T>::ACos(A | B);
	}

	template <typename T>
	FORCEINLINE T AngleD(const TVector<T>& A, const TVector<T>& B)
	{
		return AngleR(A, B) * TMathUtil<T>::RadToDeg;
	}

	template <typename T>
	FORCEINLINE TVector<T> Lerp(const TVector<T>& A, const TVector<T>& B, T Alpha)
	{
		// Weighting both ends returns finite A and B exactly at Alpha 0 and 1. Alpha is not
		// clamped: from 2 to 4, Alpha 1.5 gives 5.
		const T OneMinusAlpha = T(1) - Alpha;
		return TVector<T>(OneMinusAlpha * A.X + Alpha * B.X, OneMinusAlpha * A.Y + Alpha * B.Y, OneMinusAlpha * A.Z + Alpha * B.Z);
	}

	// Works per component, so the result may equal neither input: (1, 5, 0) and (3, 2, 4) give (3,
	// 5, 4).
	template <typename T>
	FORCEINLINE TVector<T> Max(const TVector<T>& A, const TVector<T>& B)
	{
		return A.ComponentMax(B);
	}

	template <typename T>
	FORCEINLINE TVector<T> Min(const TVector<T>& A, const TVector<T>& B)
	{
		return A.ComponentMin(B);
	}

	template <typename T>
	FORCEINLINE T MaxAbsElement(const TVector<T>& V)
	{
		return V.GetAbsMax();
	}

	// Signs are dropped before comparing, so (-7, 2, 3) gives index 0.
	template <typename T>
	FORCEINLINE int32 MaxAbsElementIndex(const TVector<T>& V)
	{
		return TMathUtil<T>::Max3Index(TMathUtil<T>::Abs(V.X), TMathUtil<T>::Abs(V.Y), TMathUtil<T>::Abs(V.Z));
	}

	// 2-D versions.
	template <typename T>
	FORCEINLINE T Normalize(TVector2<T>& V, const T Epsilon = T(0))
	{
		const T Len = V.Length();
		if (Len > Epsilon)
		{
			const T InvLen = T(1) / Len;
			V.X *= InvLen;
			V.Y *= InvLen;
			return Len;
		}
		// As in 3-D, V is overwritten even when it was short but not zero.
		V = TVector2<T>(0, 0);
		return T(0);
	}

	template <typename T>
	FORCEINLINE TVector2<T> Normalized(const TVector2<T>& V, const T Epsilon = T(0))
	{
		const T Len = V.Length();
		if (Len > Epsilon)
		{
			const T InvLen = T(1) / Len;
			return TVector2<T>(V.X * InvLen, V.Y * InvLen);
		}
		return TVector2<T>(0, 0);
	}

	template <typename T>
	FORCEINLINE T Length(const TVector2<T>& V)
	{
		return V.Length();
	}

	template <typename T>
	FORCEINLINE T Distance(const TVector2<T>& A, const TVector2<T>& B)
	{
		return TVector2<T>::Distance(A, B);
	}

	template <typename T>
	FORCEINLINE T DistanceSquared(const TVector2<T>& A, const TVector2<T>& B)
	{
		return TVector2<T>::DistSquared(A, B);
	}

	template <typename T>
	FORCEINLINE T Dot(const TVector2<T>& A, const TVector2<T>& B)
	{
		return A | B;
	}

	// Z of the 3-D cross product of (A, 0) and (B, 0).
	template <typename T>
	FORCEINLINE T DotPerp(const TVector2<T>& A, const TVector2<T>& B)
	{
		// Swapping the inputs flips the sign: (1, 0) with (0, 1) gives 1, the reverse -1. Parallel
		// vectors give 0.
		return A.X * B.Y - A.Y * B.X;
	}

	// Keeps the length of V: (2, 0) becomes (0, -2), clockwise with Y pointing up.
	template <typename T>
	FORCEINLINE TVector2<T> PerpCW(const TVector2<T>& V)
	{
		return TVector2<T>(V.Y, -V.X);
	}

	// Twice the signed area of triangle (A, B, C): positive when counter-clockwise.
	template <typename T>
	FORCEINLINE T Orient(const TVector2<T>& A, const TVector2<T>& B, const TVector2<T>& C)
	{
		// Both edges start at A, so (0, 0), (2, 0), (0, 3) gives 2 * 3 - 0 * 0 = 6 for an area of
		// 3. Collinear corners give 0, up to rounding.
		return DotPerp(B - A, C - A);
	}
}
