#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"
#include "Math/Quat.h"

namespace UE::Math
{
	// 4x4 matrix in the engine's row-vector convention: a point p maps to p * M,
	// the rows 0..2 are the images of the X, Y, Z axes and row 3 the origin.
	// A * B therefore applies A first, then B.
	template <typename T>
	struct alignas(16) TMatrix
	{
		static_assert(std::is_floating_point_v<T>, "TMatrix is for floating-point types");

		using FReal = T;

		// Row-major storage: element [Row][Col] sits at flat index Row * 4 + Col. The loops that
		// index from &M[0][0], and InverseFast, depend on this layout.
		alignas(16) T M[4][4];

		static const TMatrix Identity;

		// Default construction gives all zeros, not the identity; use Identity or SetIdentity for
		// a neutral transform.
		constexpr TMatrix() : M{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}} {}
		explicit constexpr TMatrix(EForceInit) : M{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}} {}
		// Fills the last column with 0, 0, 0, 1, so the result is affine and TransformPosition
		// loses nothing by ignoring that column.
		constexpr TMatrix(const TVector<T>& InX, const TVector<T>& InY, const TVector<T>& InZ, const TVector<T>& InW)
			: M{{InX.X, InX.Y, InX.Z, T(0)}, {InY.X, InY.Y, InY.Z, T(0)}, {InZ.X, InZ.Y, InZ.Z, T(0)}, {InW.X, InW.Y, InW.Z, T(1)}}
		{
		}
		// Takes the last column from each plane's W, so it can express projective matrices that
		// the vector constructor cannot. The body reads TPlane members and is therefore defined
		// after Plane.h is included below.
		TMatrix(const TPlane<T>& InX, const TPlane<T>& InY, const TPlane<T>& InZ, const TPlane<T>& InW);

		// Converts between element types, for example double to float. It is explicit because that
		// direction loses precision.
		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit TMatrix(const TMatrix<FArg>& From)
		{
			for (int32 Row = 0; Row < 4; ++Row)
			{
				for (int32 Col = 0; Col < 4; ++Col)
				{
					M[Row][Col] = T(From.M[Row][Col]);
				}
			}
		}

		FORCEINLINE void SetIdentity() { *this = Identity; }

		// Entry [Row][Col] is row Row of this matrix dotted with column Col of Other. With a
		// translation by 10 on the left and a scale by 2 on the right, a point at x = 1 maps to (1
		// + 10) * 2 = 22; swapping the operands gives 1 * 2 + 10 = 12.
		FORCEINLINE TMatrix operator*(const TMatrix& Other) const
		{
			TMatrix Result;
			for (int32 Row = 0; Row < 4; ++Row)
			{
				for (int32 Col = 0; Col < 4; ++Col)
				{
					Result.M[Row][Col] = M[Row][0] * Other.M[0][Col] + M[Row][1] * Other.M[1][Col] + M[Row][2] * Other.M[2][Col] +
						M[Row][3] * Other.M[3][Col];
				}
			}
			return Result;
		}
		// The product is built in a separate matrix before assignment, so multiplying a matrix by
		// itself does not read entries already overwritten.
		FORCEINLINE TMatrix& operator*=(const TMatrix& Other)
		{
			*this = *this * Other;
			return *this;
		}
		FORCEINLINE TMatrix operator+(const TMatrix& Other) const
		{
			TMatrix Result;
			for (int32 I = 0; I < 16; ++I)
			{
				(&Result.M[0][0])[I] = (&M[0][0])[I] + (&Other.M[0][0])[I];
			}
			return Result;
		}
		FORCEINLINE TMatrix operator*(T Other) const
		{
			TMatrix Result;
			for (int32 I = 0; I < 16; ++I)
			{
				(&Result.M[0][0])[I] = (&M[0][0])[I] * Other;
			}
			return Result;
		}
		// Exact comparison element by element. Results that reached the same transform through
		// different arithmetic should be compared with Equals.
		FORCEINLINE bool operator==(const TMatrix& Other) const
		{
			for (int32 I = 0; I < 16; ++I)
			{
				if ((&M[0][0])[I] != (&Other.M[0][0])[I])
				{
					return false;
				}
			}
			return true;
		}
		FORCEINLINE bool operator!=(const TMatrix& Other) const { return !(*this == Other); }
		// The tolerance is absolute and applies to each element separately, so large translations
		// are held to the same margin as unit axes.
		FORCEINLINE bool Equals(const TMatrix& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			for (int32 I = 0; I < 16; ++I)
			{
				if (FMath::Abs((&M[0][0])[I] - (&Other.M[0][0])[I]) > Tolerance)
				{
					return false;
				}
			}
			return true;
		}

		// Full product including W, with no divide by the resulting W; a caller using a projective
		// matrix must do that divide itself.
		FORCEINLINE TVector4<T> TransformFVector4(const TVector4<T>& P) const
		{
			return TVector4<T>(P.X * M[0][0] + P.Y * M[1][0] + P.Z * M[2][0] + P.W * M[3][0],
				P.X * M[0][1] + P.Y * M[1][1] + P.Z * M[2][1] + P.W * M[3][1],
				P.X * M[0][2] + P.Y * M[1][2] + P.Z * M[2][2] + P.W * M[3][2],
				P.X * M[0][3] + P.Y * M[1][3] + P.Z * M[2][3] + P.W * M[3][3]);
		}
		// Affine transform of a point (the projective row is ignored).
		FORCEINLINE TVector<T> TransformPosition(const TVector<T>& V) const
		{
			return TVector<T>(V.X * M[0][0] + V.Y * M[1][0] + V.Z * M[2][0] + M[3][0],
				V.X * M[0][1] + V.Y * M[1][1] + V.Z * M[2][1] + M[3][1], V.X * M[0][2] + V.Y * M[1][2] + V.Z * M[2][2] + M[3][2]);
		}
		// Treats V as having W = 0, so row 3 drops out and translation has no effect. Scale still
		// applies, so a unit direction may come back with another length.
		FORCEINLINE TVector<T> TransformVector(const TVector<T>& V) const
		{
			return TVector<T>(V.X * M[0][0] + V.Y * M[1][0] + V.Z * M[2][0], V.X * M[0][1] + V.Y * M[1][1] + V.Z * M[2][1],
				V.X * M[0][2] + V.Y * M[1][2] + V.Z * M[2][2]);
		}
		// Computes a full inverse on each call, so for many points it is cheaper to invert once
		// and reuse the result. The matrix must be non-singular, because InverseFast divides by
		// the determinant.
		FORCEINLINE TVector<T> InverseTransformPosition(const TVector<T>& V) const { return InverseFast().TransformPosition(V); }
		FORCEINLINE TVector<T> InverseTransformVector(const TVector<T>& V) const { return InverseFast().TransformVector(V); }

		FORCEINLINE TMatrix GetTransposed() const
		{
			TMatrix Result;
			for (int32 Row = 0; Row < 4; ++Row)
			{
				for (int32 Col = 0; Col < 4; ++Col)
				{
					Result.M[Row][Col] = M[Col][Row];
				}
			}
			return Result;
		}

		// Expands along column 0: each M[Row][0] multiplies the 3x3 determinant left after
		// removing its row and column, with alternating signs.
		T Determinant() const
		{
			return M[0][0] * (M[1][1] * (M[2][2] * M[3][3] - M[2][3] * M[3][2]) - M[2][1] * (M[1][2] * M[3][3] - M[1][3] * M[3][2]) + M[3][1] * (M[1][2] * M[2][3] - M[1][3] * M[2][2])) -
				M[1][0] * (M[0][1] * (M[2][2] * M[3][3] - M[2][3] * M[3][2]) - M[2][1] * (M[0][2] * M[3][3] - M[0][3] * M[3][2]) + M[3][1] * (M[0][2] * M[2][3] - M[0][3] * M[2][2])) +
				M[2][0] * (M[0][1] * (M[1][2] * M[3][3] - M[1][3] * M[3][2]) - M[1][1] * (M[0][2] * M[3][3] - M[0][3] * M[3][2]) + M[3][1] * (M[0][2] * M[1][3] - M[0][3] * M[1][2])) -
				M[3][0] * (M[0][1] * (M[1][2] * M[2][3] - M[1][3] * M[2][2]) - M[1][1] * (M[0][2] * M[2][3] - M[0][3] * M[2][2]) + M[2][1] * (M[0][2] * M[1][3] - M[0][3] * M[1][2]));
		}

		// Determinant of the 3x3 rotation/scale part.
		T RotDeterminant() const
		{
			return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[1][0] * (M[0][1] * M[2][2] - M[0][2] * M[2][1]) +
				M[2][0] * (M[0][1] * M[1][2] - M[0][2] * M[1][1]);
		}

		// General inverse without a singularity check.
		TMatrix InverseFast() const
		{
			// Cofactor expansion over 2x2 sub-determinants.
			const T* A = &M[0][0];
			// Inv receives the transposed cofactors, still undivided. For a uniform scale of 2
			// with origin x = 10, Inv[0] = 2 * 2 * 1 = 4 and Inv[12] = -10 * 2 * 2 = -40. The
			// determinant is 2 * 4 = 8, so the results are 0.5 and -5, and the point 12 maps back
			// to 12 * 0.5 - 5 = 1.
			T Inv[16];
			Inv[0] = A[5] * A[10] * A[15] - A[5] * A[11] * A[14] - A[9] * A[6] * A[15] + A[9] * A[7] * A[14] + A[13] * A[6] * A[11] -
				A[13] * A[7] * A[10];
			Inv[4] = -A[4] * A[10] * A[15] + A[4] * A[11] * A[14] + A[8] * A[6] * A[15] - A[8] * A[7] * A[14] - A[12] * A[6] * A[11] +
				A[12] * A[7] * A[10];
			Inv[8] = A[4] * A[9] * A[15] - A[4] * A[11] * A[13] - A[8] * A[5] * A[15] + A[8] * A[7] * A[13] + A[12] * A[5] * A[11] -
				A[12] * A[7] * A[9];
			Inv[12] = -A[4] * A[9] * A[14] + A[4] * A[10] * A[13] + A[8] * A[5] * A[14] - A[8] * A[6] * A[13] - A[12] * A[5] * A[10] +
				A[12] * A[6] * A[9];
			Inv[1] = -A[1] * A[10] * A[15] + A[1] * A[11] * A[14] + A[9] * A[2] * A[15] - A[9] * A[3] * A[14] - A[13] * A[2] * A[11] +
				A[13] * A[3] * A[10];
			Inv[5] = A[0] * A[10] * A[15] - A[0] * A[11] * A[14] - A[8] * A[2] * A[15] + A[8] * A[3] * A[14] + A[12] * A[2] * A[11] -
				A[12] * A[3] * A[10];
			Inv[9] = -A[0] * A[9] * A[15] + A[0] * A[11] * A[13] + A[8] * A[1] * A[15] - A[8] * A[3] * A[13] - A[12] * A[1] * A[11] +
				A[12] * A[3] * A[9];
			Inv[13] = A[0] * A[9] * A[14] - A[0] * A[10] * A[13] - A[8] * A[1] * A[14] + A[8] * A[2] * A[13] + A[12] * A[1] * A[10] -
				A[12] * A[2] * A[9];
			Inv[2] = A[1] * A[6] * A[15] - A[1] * A[7] * A[14] - A[5] * A[2] * A[15] + A[5] * A[3] * A[14] + A[13] * A[2] * A[7] -
				A[13] * A[3] * A[6];
			Inv[6] = -A[0] * A[6] * A[15] + A[0] * A[7] * A[14] + A[4] * A[2] * A[15] - A[4] * A[3] * A[14] - A[12] * A[2] * A[7] +
				A[12] * A[3] * A[6];
			Inv[10] = A[0] * A[5] * A[15] - A[0] * A[7] * A[13] - A[4] * A[1] * A[15] + A[4] * A[3] * A[13] + A[12] * A[1] * A[7] -
				A[12] * A[3] * A[5];
			Inv[14] = -A[0] * A[5] * A[14] + A[0] * A[6] * A[13] + A[4] * A[1] * A[14] - A[4] * A[2] * A[13] - A[12] * A[1] * A[6] +
				A[12] * A[2] * A[5];
			Inv[3] = -A[1] * A[6] * A[11] + A[1] * A[7] * A[10] + A[5] * A[2] * A[11] - A[5] * A[3] * A[10] - A[9] * A[2] * A[7] +
				A[9] * A[3] * A[6];
			Inv[7] = A[0] * A[6] * A[11] - A[0] * A[7] * A[10] - A[4] * A[2] * A[11] + A[4] * A[3] * A[10] + A[8] * A[2] * A[7] -
				A[8] * A[3] * A[6];
			Inv[11] = -A[0] * A[5] * A[11] + A[0] * A[7] * A[9] + A[4] * A[1] * A[11] - A[4] * A[3] * A[9] - A[8] * A[1] * A[7] +
				A[8] * A[3] * A[5];
			Inv[15] = A[0] * A[5] * A[10] - A[0] * A[6] * A[9] - A[4] * A[1] * A[10] + A[4] * A[2] * A[9] + A[8] * A[1] * A[6] -
				A[8] * A[2] * A[5];
			// Inv[0], Inv[4], Inv[8] and Inv[12] are the cofactors of row 0, so this dot product
			// gives the determinant without a separate expansion. It must not be zero.
			const T Det = A[0] * Inv[0] + A[1] * Inv[4] + A[2] * Inv[8] + A[3] * Inv[12];
			TMatrix Result;
			for (int32 I = 0; I < 16; ++I)
			{
				(&Result.M[0][0])[I] = Inv[I] / Det;
			}
			return Result;
		}

		// A singular matrix (or one with a zero axis) inverts to the identity, as in the engine.
		TMatrix Inverse() const
		{
			// This early exit needs all three axes to be near zero. A single zero axis gets past
			// it and is caught by the determinant test.
			if (GetScaledAxis(EAxis::X).IsNearlyZero(T(UE_SMALL_NUMBER)) && GetScaledAxis(EAxis::Y).IsNearlyZero(T(UE_SMALL_NUMBER)) &&
				GetScaledAxis(EAxis::Z).IsNearlyZero(T(UE_SMALL_NUMBER)))
			{
				return Identity;
			}
			// The test is exact, so a tiny but nonzero determinant still reaches InverseFast and
			// can yield very large entries.
			if (Determinant() == T(0))
			{
				return Identity;
			}
			return InverseFast();
		}

		// Returns the axis row with its scale included; a value other than X, Y or Z gives the
		// zero vector.
		FORCEINLINE TVector<T> GetScaledAxis(EAxis::Type Axis) const
		{
			switch (Axis)
			{
			case EAxis::X:
				return TVector<T>(M[0][0], M[0][1], M[0][2]);
			case EAxis::Y:
				return TVector<T>(M[1][0], M[1][1], M[1][2]);
			case EAxis::Z:
				return TVector<T>(M[2][0], M[2][1], M[2][2]);
			default:
				return TVector<T>::ZeroVector;
			}
		}
		FORCEINLINE void GetScaledAxes(TVector<T>& OutX, TVector<T>& OutY, TVector<T>& OutZ) const
		{
			OutX = GetScaledAxis(EAxis::X);
			OutY = GetScaledAxis(EAxis::Y);
			OutZ = GetScaledAxis(EAxis::Z);
		}
		FORCEINLINE TVector<T> GetUnitAxis(EAxis::Type Axis) const { return GetScaledAxis(Axis).GetSafeNormal(); }
		FORCEINLINE void GetUnitAxes(TVector<T>& OutX, TVector<T>& OutY, TVector<T>& OutZ) const
		{
			OutX = GetUnitAxis(EAxis::X);
			OutY = GetUnitAxis(EAxis::Y);
			OutZ = GetUnitAxis(EAxis::Z);
		}
		// Row 3 is excluded because the origin has its own setter. Column 3 of the row keeps its
		// value.
		FORCEINLINE void SetAxis(int32 Row, const TVector<T>& Axis)
		{
			check(Row >= 0 && Row <= 2);
			M[Row][0] = Axis.X;
			M[Row][1] = Axis.Y;
			M[Row][2] = Axis.Z;
		}
		// A null pointer leaves the corresponding row as it was, so callers can replace a subset
		// of the axes.
		FORCEINLINE void SetAxes(const TVector<T>* Axis0, const TVector<T>* Axis1 = nullptr, const TVector<T>* Axis2 = nullptr,
			const TVector<T>* Origin = nullptr)
		{
			if (Axis0)
			{
				SetAxis(0, *Axis0);
			}
			if (Axis1)
			{
				SetAxis(1, *Axis1);
			}
			if (Axis2)
			{
				SetAxis(2, *Axis2);
			}
			if (Origin)
			{
				SetOrigin(*Origin);
			}
		}
		// Returns the top three entries of a column. Col may be 3, which reads the projective
		// terms of the axis rows; the entry in row 3 is not returned.
		FORCEINLINE TVector<T> GetColumn(int32 Col) const
		{
			check(Col >= 0 && Col <= 3);
			return TVector<T>(M[0][Col], M[1][Col], M[2][Col]);
		}
		FORCEINLINE void SetColumn(int32 Col, const TVector<T>& Value)
		{
			check(Col >= 0 && Col <= 3);
			M[0][Col] = Value.X;
			M[1][Col] = Value.Y;
			M[2][Col] = Value.Z;
		}
		FORCEINLINE TVector<T> GetOrigin() const { return TVector<T>(M[3][0], M[3][1], M[3][2]); }
		FORCEINLINE void SetOrigin(const TVector<T>& Origin)
		{
			M[3][0] = Origin.X;
			M[3][1] = Origin.Y;
			M[3][2] = Origin.Z;
		}

		// Length of each axis row; rows below Tolerance (squared) report 0.
		TVector<T> GetScaleVector(T Tolerance = T(UE_SMALL_NUMBER)) const
		{
			TVector<T> Scale(1, 1, 1);
			for (int32 Row = 0; Row < 3; ++Row)
			{
				// The comparison uses the squared length, so Tolerance is a squared quantity too.
				// A row (0, 3, 4) sums to 25 and reports 5.
				const T SquareSum = M[Row][0] * M[Row][0] + M[Row][1] * M[Row][1] + M[Row][2] * M[Row][2];
				Scale[Row] = (SquareSum > Tolerance) ? FMath::Sqrt(SquareSum) : T(0);
			}
			return Scale;
		}
		// Divides each axis row by its length and returns the lengths.
		TVector<T> ExtractScaling(T Tolerance = T(UE_SMALL_NUMBER))
		{
			TVector<T> Scale(0, 0, 0);
			for (int32 Row = 0; Row < 3; ++Row)
			{
				const T SquareSum = M[Row][0] * M[Row][0] + M[Row][1] * M[Row][1] + M[Row][2] * M[Row][2];
				// A row at or below the tolerance keeps its entries and reports 0, which avoids
				// dividing by a length near zero. A row (0, 3, 4) becomes (0, 0.6, 0.8) and
				// reports 5.
				if (SquareSum > Tolerance)
				{
					const T Len = FMath::Sqrt(SquareSum);
					Scale[Row] = Len;
					M[Row][0] /= Len;
					M[Row][1] /= Len;
					M[Row][2] /= Len;
				}
			}
			return Scale;
		}
		void RemoveScaling(T Tolerance = T(UE_SMALL_NUMBER)) { ExtractScaling(Tolerance); }
		TMatrix GetMatrixWithoutScale(T Tolerance = T(UE_SMALL_NUMBER)) const
		{
			TMatrix Result(*this);
			Result.RemoveScaling(Tolerance);
			return Result;
		}
		// Compares squared lengths so that only one square root is needed.
		T GetMaximumAxisScale() const
		{
			const T MaxRowScaleSquared = FMath::Max(GetScaledAxis(EAxis::X).SizeSquared(),
				FMath::Max(GetScaledAxis(EAxis::Y).SizeSquared(), GetScaledAxis(EAxis::Z).SizeSquared()));
			return FMath::Sqrt(MaxRowScaleSquared);
		}
		// The scale is the left factor and so acts before this matrix: the axis rows grow but the
		// origin stays. With Scale 2, an M[0][0] of 3 becomes 6 while an origin x of 10 remains
		// 10.
		TMatrix ApplyScale(T Scale) const
		{
			TMatrix ScaleMatrix = Identity;
			ScaleMatrix.M[0][0] = Scale;
			ScaleMatrix.M[1][1] = Scale;
			ScaleMatrix.M[2][2] = Scale;
			return ScaleMatrix * (*this);
		}
		// Moves the result after this transform, so Translation is in the destination space and is
		// not rotated or scaled by the axes.
		TMatrix ConcatTranslation(const TVector<T>& Translation) const
		{
			TMatrix Result(*this);
			Result.M[3][0] += Translation.X;
			Result.M[3][1] += Translation.Y;
			Result.M[3][2] += Translation.Z;
			return Result;
		}
		TMatrix RemoveTranslation() const
		{
			TMatrix Result(*this);
			Result.M[3][0] = T(0);
			Result.M[3][1] = T(0);
			Result.M[3][2] = T(0);
			return Result;
		}
		// Infinities count as well as NaN, because the test is for finite values.
		bool ContainsNaN() const
		{
			for (int32 I = 0; I < 16; ++I)
			{
				if (!FMath::IsFinite((&M[0][0])[I]))
				{
					return true;
				}
			}
			return false;
		}

		// The conversion does not divide out scale, so the axes must be unit length; call
		// GetMatrixWithoutScale first if they may not be. An axis near zero gives the identity
		// rotation.
		TQuat<T> ToQuat() const { return TQuat<T>(*this); }
		TRotator<T> Rotator() const { return TQuat<T>(*this).Rotator(); }
	};

	template <typename T> const TMatrix<T> TMatrix<T>::Identity(TVector<T>(1, 0, 0), TVector<T>(0, 1, 0), TVector<T>(0, 0, 1), TVector<T>(0, 0, 0));
}

#include "Math/Plane.h"

namespace UE::Math
{
	template <typename T>
	TMatrix<T>::TMatrix(const TPlane<T>& InX, const TPlane<T>& InY, const TPlane<T>& InZ, const TPlane<T>& InW)
	{
		const TPlane<T>* Rows[4] = {&InX, &InY, &InZ, &InW};
		for (int32 Row = 0; Row < 4; ++Row)
		{
			M[Row][0] = Rows[Row]->X;
			M[Row][1] = Rows[Row]->Y;
			M[Row][2] = Rows[Row]->Z;
			M[Row][3] = Rows[Row]->W;
		}
	}
}
