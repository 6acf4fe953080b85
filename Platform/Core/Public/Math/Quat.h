/*
 * Implements rotations as quaternions, with conversions to and from axis and angle, rotators and
 * matrices, plus interpolation between them. Rotation, inversion and matrix conversion assume unit
 * length and do not check it, so call Normalize after sums or scaling. Q and -Q describe one
 * rotation, which is why Equals, AngularDistance and Slerp allow for either sign. The matrix
 * conversions are defined after the class, once Matrix.h has been included.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"
#include "Math/Rotator.h"

namespace UE::Math
{
	// Rotation quaternion (X, Y, Z vector part, W scalar part). A * B rotates by B
	// first, then by A. A positive angle about an axis turns right-handed about it.
	template <typename T>
	struct alignas(16) TQuat
	{
		static_assert(std::is_floating_point_v<T>, "TQuat is for floating-point types");

		using FReal = T;

		T X;
		T Y;
		T Z;
		T W;

		static const TQuat Identity;

		constexpr TQuat() : X(0), Y(0), Z(0), W(1) {}
		// ForceInitToZero gives four zeros, which is not a rotation but suits an accumulator.
		// Other values give the identity, as the default constructor does.
		explicit constexpr TQuat(EForceInit ZeroOrNot) : X(0), Y(0), Z(0), W(ZeroOrNot == ForceInitToZero ? T(0) : T(1)) {}
		constexpr TQuat(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
		// Axis must be unit length; the angle is in radians.
		TQuat(const TVector<T>& Axis, T AngleRad)
		{
			const T HalfA = T(0.5) * AngleRad;
			const T S = FMath::Sin(HalfA);
			const T C = FMath::Cos(HalfA);
			X = S * Axis.X;
			Y = S * Axis.Y;
			Z = S * Axis.Z;
			W = C;
		}
		explicit TQuat(const TRotator<T>& R) { *this = R.Quaternion(); }
		explicit TQuat(const TMatrix<T>& M);

		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit constexpr TQuat(const TQuat<FArg>& From) : X(T(From.X)), Y(T(From.Y)), Z(T(From.Z)), W(T(From.W))
		{
		}

		static FORCEINLINE TQuat MakeFromEuler(const TVector<T>& Euler) { return TRotator<T>::MakeFromEuler(Euler).Quaternion(); }
		static FORCEINLINE TQuat MakeFromRotator(const TRotator<T>& R) { return R.Quaternion(); }

		// The order is the reverse of the matrix product: (A * B).ToMatrix() corresponds to
		// B.ToMatrix() * A.ToMatrix().
		FORCEINLINE TQuat operator*(const TQuat& Q) const
		{
			return TQuat(W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y, W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
				W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W, W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z);
		}
		FORCEINLINE TQuat& operator*=(const TQuat& Q)
		{
			*this = *this * Q;
			return *this;
		}
		FORCEINLINE TVector<T> operator*(const TVector<T>& V) const { return RotateVector(V); }
		FORCEINLINE TQuat operator*(T Scale) const { return TQuat(X * Scale, Y * Scale, Z * Scale, W * Scale); }
		FORCEINLINE TQuat operator/(T Scale) const { return TQuat(X / Scale, Y / Scale, Z / Scale, W / Scale); }
		FORCEINLINE TQuat operator+(const TQuat& Q) const { return TQuat(X + Q.X, Y + Q.Y, Z + Q.Z, W + Q.W); }
		FORCEINLINE TQuat operator-(const TQuat& Q) const { return TQuat(X - Q.X, Y - Q.Y, Z - Q.Z, W - Q.W); }
		FORCEINLINE TQuat operator-() const { return TQuat(-X, -Y, -Z, -W); }
		FORCEINLINE T operator|(const TQuat& Q) const { return X * Q.X + Y * Q.Y + Z * Q.Z + W * Q.W; }
		// Compares the stored components exactly, so Q and -Q differ here although Equals accepts
		// them as the same rotation.
		FORCEINLINE bool operator==(const TQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
		FORCEINLINE bool operator!=(const TQuat& Q) const { return !(*this == Q); }

		// Q and -Q are the same rotation, so both count as equal.
		FORCEINLINE bool Equals(const TQuat& Q, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return (FMath::Abs(X - Q.X) <= Tolerance && FMath::Abs(Y - Q.Y) <= Tolerance && FMath::Abs(Z - Q.Z) <= Tolerance &&
					   FMath::Abs(W - Q.W) <= Tolerance) ||
				(FMath::Abs(X + Q.X) <= Tolerance && FMath::Abs(Y + Q.Y) <= Tolerance && FMath::Abs(Z + Q.Z) <= Tolerance &&
					FMath::Abs(W + Q.W) <= Tolerance);
		}
		FORCEINLINE bool IsIdentity(T Tolerance = T(UE_SMALL_NUMBER)) const { return Equals(Identity, Tolerance); }

		FORCEINLINE T Size() const { return FMath::Sqrt(X * X + Y * Y + Z * Z + W * W); }
		FORCEINLINE T SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
		// Tests the squared length, which avoids a square root.
		FORCEINLINE bool IsNormalized() const { return FMath::Abs(T(1) - SizeSquared()) < T(UE_THRESH_QUAT_NORMALIZED); }

		// A quaternion too small to normalise becomes the identity.
		FORCEINLINE void Normalize(T Tolerance = T(UE_SMALL_NUMBER))
		{
			const T SquareSum = X * X + Y * Y + Z * Z + W * W;
			if (SquareSum >= Tolerance)
			{
				const T Len = FMath::Sqrt(SquareSum);
				X /= Len;
				Y /= Len;
				Z /= Len;
				W /= Len;
			}
			else
			{
				*this = Identity;
			}
		}
		FORCEINLINE TQuat GetNormalized(T Tolerance = T(UE_SMALL_NUMBER)) const
		{
			TQuat Result(*this);
			Result.Normalize(Tolerance);
			return Result;
		}

		FORCEINLINE bool ContainsNaN() const
		{
			return !FMath::IsFinite(X) || !FMath::IsFinite(Y) || !FMath::IsFinite(Z) || !FMath::IsFinite(W);
		}

		// Inverse of a unit quaternion (its conjugate).
		FORCEINLINE TQuat Inverse() const { return TQuat(-X, -Y, -Z, W); }

		// Expands the product Q * V * Inverse(Q) into two cross products. For 90 degrees about Z,
		// Z and W are both 0.7071; rotating (1, 0, 0) gives TT = (0, 1.4142, 0), then (1, 0, 0) +
		// (0, 1, 0) + (-1, 0, 0) = (0, 1, 0).
		FORCEINLINE TVector<T> RotateVector(const TVector<T>& V) const
		{
			const TVector<T> Q(X, Y, Z);
			const TVector<T> TT = (Q ^ V) * T(2);
			return V + (TT * W) + (Q ^ TT);
		}
		// Same formula with the vector part negated, so it matches Inverse().RotateVector(V) for a
		// unit quaternion.
		FORCEINLINE TVector<T> UnrotateVector(const TVector<T>& V) const
		{
			const TVector<T> Q(-X, -Y, -Z);
			const TVector<T> TT = (Q ^ V) * T(2);
			return V + (TT * W) + (Q ^ TT);
		}

		// Ranges from 0 to 2 pi, and a negative W gives more than pi. The clamp keeps rounding
		// slightly beyond 1 from making Acos return NaN.
		FORCEINLINE T GetAngle() const { return T(2) * FMath::Acos(FMath::Clamp(W, T(-1), T(1))); }
		FORCEINLINE TVector<T> GetRotationAxis() const
		{
			// For a unit quaternion this is the sine of half the angle. The Max keeps rounding
			// from putting a negative number under the root.
			const T S = FMath::Sqrt(FMath::Max(T(1) - (W * W), T(0)));
			if (S >= T(0.0001))
			{
				return TVector<T>(X / S, Y / S, Z / S);
			}
			// With almost no rotation the axis is undefined, so a fixed unit vector is returned
			// instead of dividing by a value near zero.
			return TVector<T>(1, 0, 0);
		}
		FORCEINLINE void ToAxisAndAngle(TVector<T>& Axis, T& Angle) const
		{
			Angle = GetAngle();
			Axis = GetRotationAxis();
		}

		FORCEINLINE TVector<T> GetAxisX() const { return RotateVector(TVector<T>(1, 0, 0)); }
		FORCEINLINE TVector<T> GetAxisY() const { return RotateVector(TVector<T>(0, 1, 0)); }
		FORCEINLINE TVector<T> GetAxisZ() const { return RotateVector(TVector<T>(0, 0, 1)); }
		FORCEINLINE TVector<T> GetForwardVector() const { return GetAxisX(); }
		FORCEINLINE TVector<T> GetRightVector() const { return GetAxisY(); }
		FORCEINLINE TVector<T> GetUpVector() const { return GetAxisZ(); }
		FORCEINLINE TVector<T> Vector() const { return GetAxisX(); }

		// Angle in radians between the two rotations.
		FORCEINLINE T AngularDistance(const TQuat& Q) const
		{
			// The dot product is the cosine of half the angle, and 2 * c * c - 1 doubles that
			// angle. Squaring also removes the sign difference between Q and -Q. Identity against
			// 90 degrees about Z gives 0.7071, then 0, hence pi / 2.
			const T InnerProd = X * Q.X + Y * Q.Y + Z * Q.Z + W * Q.W;
			return FMath::Acos(FMath::Clamp((T(2) * InnerProd * InnerProd) - T(1), T(-1), T(1)));
		}

		TRotator<T> Rotator() const;
		TVector<T> Euler() const { return Rotator().Euler(); }
		TMatrix<T> ToMatrix() const;

		// Shortest rotation taking unit vector A onto unit vector B.
		static FORCEINLINE TQuat FindBetweenNormals(const TVector<T>& A, const TVector<T>& B) { return FindBetweenHelper(A, B, T(1)); }
		// Neither vector needs to be unit length: the product of their lengths is passed on and
		// cancels when the helper normalises.
		static FORCEINLINE TQuat FindBetweenVectors(const TVector<T>& A, const TVector<T>& B)
		{
			return FindBetweenHelper(A, B, FMath::Sqrt(A.SizeSquared() * B.SizeSquared()));
		}
		static FORCEINLINE TQuat FindBetween(const TVector<T>& A, const TVector<T>& B) { return FindBetweenVectors(A, B); }

		// Interpolates at constant angular speed along the shorter arc. From the identity to 90
		// degrees about Z at Alpha 0.5, Omega is pi / 4 and both scales are 0.5412, giving Z =
		// 0.3827 and W = 0.9239, which is 45 degrees.
		static TQuat Slerp(const TQuat& Quat1, const TQuat& Quat2, T Alpha)
		{
			const T RawCosom = Quat1 | Quat2;
			const T Cosom = FMath::Abs(RawCosom);
			T Scale0, Scale1;
			if (Cosom < T(0.9999))
			{
				const T Omega = FMath::Acos(Cosom);
				const T InvSin = T(1) / FMath::Sin(Omega);
				Scale0 = FMath::Sin((T(1) - Alpha) * Omega) * InvSin;
				Scale1 = FMath::Sin(Alpha * Omega) * InvSin;
			}
			else
			{
				// Sin(Omega) approaches zero for nearly equal rotations, so a linear blend
				// replaces the division; the final normalisation restores unit length.
				Scale0 = T(1) - Alpha;
				Scale1 = Alpha;
			}
			// A negative dot product means the inputs lie in opposite hemispheres. Negating the
			// second one keeps its rotation but avoids the long way round.
			Scale1 = RawCosom >= T(0) ? Scale1 : -Scale1;
			return (Quat1 * Scale0 + Quat2 * Scale1).GetNormalized();
		}

	private:
		// The cross product and |A||B| + A.B are in the ratio of sine to cosine of half the angle,
		// so normalising yields the rotation without trigonometry. (1, 0, 0) to (0, 1, 0) gives
		// (0, 0, 1, 1), then Z = W = 0.7071. A zero vector produces four zeros, which Normalize
		// turns into the identity.
		static TQuat FindBetweenHelper(const TVector<T>& A, const TVector<T>& B, T NormAB)
		{
			T QW = NormAB + (A | B);
			TQuat Result;
			if (QW >= T(1e-6) * NormAB)
			{
				Result = TQuat(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X, QW);
			}
			else
			{
				// Opposite vectors: any axis perpendicular to A gives a half turn.
				QW = T(0);
				// Choosing by the larger of X and Y keeps the axis from vanishing. For A = (0, 0,
				// 1) the second form gives (0, -1, 0).
				Result = FMath::Abs(A.X) > FMath::Abs(A.Y) ? TQuat(-A.Z, T(0), A.X, QW) : TQuat(T(0), -A.Z, A.Y, QW);
			}
			Result.Normalize();
			return Result;
		}
	};

	template <typename T> const TQuat<T> TQuat<T>::Identity(0, 0, 0, 1);

	template <typename T>
	TRotator<T> TQuat<T>::Rotator() const
	{
		// Twice this value is the Z component of the rotated X axis, the sine of the pitch, so it
		// nears 0.5 at +90 degrees and -0.5 at -90.
		const T SingularityTest = Z * X - W * Y;
		const T YawY = T(2) * (W * Z + X * Y);
		const T YawX = T(1) - T(2) * (Y * Y + Z * Z);
		// Near gimbal lock the pitch is pinned to +-90 and the roll absorbs the rest.
		const T SingularityThreshold = T(0.4999995);
		const T RadToDeg = T(180.0 / UE_DOUBLE_PI);
		TRotator<T> R;
		if (SingularityTest < -SingularityThreshold)
		{
			R.Pitch = T(-90);
			R.Yaw = FMath::Atan2(YawY, YawX) * RadToDeg;
			// The roll combines two angles and can leave the usual range, so it is wrapped by
			// NormalizeAxis.
			R.Roll = TRotator<T>::NormalizeAxis(-R.Yaw - (T(2) * FMath::Atan2(X, W) * RadToDeg));
		}
		else if (SingularityTest > SingularityThreshold)
		{
			R.Pitch = T(90);
			R.Yaw = FMath::Atan2(YawY, YawX) * RadToDeg;
			R.Roll = TRotator<T>::NormalizeAxis(R.Yaw - (T(2) * FMath::Atan2(X, W) * RadToDeg));
		}
		else
		{
			R.Pitch = FMath::Asin(T(2) * SingularityTest) * RadToDeg;
			R.Yaw = FMath::Atan2(YawY, YawX) * RadToDeg;
			R.Roll = FMath::Atan2(T(-2) * (W * X + Y * Z), T(1) - T(2) * (X * X + Y * Y)) * RadToDeg;
		}
		return R;
	}
}

#include "Math/Matrix.h"

namespace UE::Math
{
	template <typename T>
	TQuat<T>::TQuat(const TMatrix<T>& M)
	{
		// A matrix with a zero axis has no rotation to recover.
		if (M.GetScaledAxis(EAxis::X).IsNearlyZero() || M.GetScaledAxis(EAxis::Y).IsNearlyZero() || M.GetScaledAxis(EAxis::Z).IsNearlyZero())
		{
			*this = TQuat::Identity;
			return;
		}
		const T Trace = M.M[0][0] + M.M[1][1] + M.M[2][2];
		if (Trace > T(0))
		{
			// For a unit rotation matrix the trace plus 1 equals 4 * W * W, so Root is 2 * W. With
			// 90 degrees about Z the trace is 1, Root is 1.4142, S is 0.3536 and Z = (1 - -1) *
			// 0.3536 = 0.7071.
			const T Root = FMath::Sqrt(Trace + T(1));
			W = T(0.5) * Root;
			const T S = T(0.5) / Root;
			X = (M.M[1][2] - M.M[2][1]) * S;
			Y = (M.M[2][0] - M.M[0][2]) * S;
			Z = (M.M[0][1] - M.M[1][0]) * S;
		}
		else
		{
			// W may be near zero here, so the largest diagonal entry selects the component to
			// solve first, which keeps the divisor away from zero. A half turn about X has
			// diagonal (1, -1, -1), so I = 0, Root = 2 and X = 1.
			int32 I = 0;
			if (M.M[1][1] > M.M[0][0])
			{
				I = 1;
			}
			if (M.M[2][2] > M.M[I][I])
			{
				I = 2;
			}
			// Cyclic successor X, Y, Z, X; keeping that order gives the difference used for W the
			// right sign.
			static constexpr int32 Next[3] = {1, 2, 0};
			const int32 J = Next[I];
			const int32 K = Next[J];
			const T Root = FMath::Sqrt(M.M[I][I] - M.M[J][J] - M.M[K][K] + T(1));
			T Qt[4];
			Qt[I] = T(0.5) * Root;
			const T S = T(0.5) / Root;
			Qt[3] = (M.M[J][K] - M.M[K][J]) * S;
			Qt[J] = (M.M[I][J] + M.M[J][I]) * S;
			Qt[K] = (M.M[I][K] + M.M[K][I]) * S;
			X = Qt[0];
			Y = Qt[1];
			Z = Qt[2];
			W = Qt[3];
		}
	}

	template <typename T>
	TMatrix<T> TQuat<T>::ToMatrix() const
	{
		// Doubling the components first folds the factor 2 of the standard formula into each
		// product. The quaternion must be unit length, or the rows will not be unit axes.
		const T X2 = X + X, Y2 = Y + Y, Z2 = Z + Z;
		const T XX = X * X2, XY = X * Y2, XZ = X * Z2;
		const T YY = Y * Y2, YZ = Y * Z2, ZZ = Z * Z2;
		const T WX = W * X2, WY = W * Y2, WZ = W * Z2;
		TMatrix<T> R;
		R.M[0][0] = T(1) - (YY + ZZ);
		R.M[0][1] = XY + WZ;
		R.M[0][2] = XZ - WY;
		R.M[0][3] = T(0);
		R.M[1][0] = XY - WZ;
		R.M[1][1] = T(1) - (XX + ZZ);
		R.M[1][2] = YZ + WX;
		R.M[1][3] = T(0);
		R.M[2][0] = XZ + WY;
		R.M[2][1] = YZ - WX;
		R.M[2][2] = T(1) - (XX + YY);
		R.M[2][3] = T(0);
		R.M[3][0] = T(0);
		R.M[3][1] = T(0);
		R.M[3][2] = T(0);
		R.M[3][3] = T(1);
		return R;
	}
}
