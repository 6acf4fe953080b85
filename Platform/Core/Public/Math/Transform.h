/*
 * Keeps a placement as separate rotation, translation and per-axis scale, and carries points,
 * directions and rotations through it and back. The inverse methods undo the steps in reverse
 * order, with a reciprocal that turns a near-zero scale into 0. Composition multiplies the parts
 * directly unless a scale is negative, when it goes through matrices and splits the product again.
 * Setters and most constructors store the quaternion as given, so callers must supply one of unit
 * length or call NormalizeRotation.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Matrix.h"

namespace UE::Math
{
	// Scale, then rotation, then translation: P' = Rotation * (Scale3D * P) + Translation.
	// A * B is the transform that applies A first and then B.
	template <typename T>
	struct alignas(16) TTransform
	{
		static_assert(std::is_floating_point_v<T>, "TTransform is for floating-point types");

		using FReal = T;

	protected:
		// The transform methods use this without normalising it, so a quaternion that is not unit
		// length gives wrong results.
		TQuat<T> Rotation;
		TVector<T> Translation;
		// Applied along the local axes, before the rotation. Negative values mirror, and zero
		// flattens an axis.
		TVector<T> Scale3D;

	public:
		static const TTransform Identity;

		constexpr TTransform() : Rotation(0, 0, 0, 1), Translation(0, 0, 0), Scale3D(1, 1, 1) {}
		explicit constexpr TTransform(const TVector<T>& InTranslation) : Rotation(0, 0, 0, 1), Translation(InTranslation), Scale3D(1, 1, 1) {}
		explicit constexpr TTransform(const TQuat<T>& InRotation) : Rotation(InRotation), Translation(0, 0, 0), Scale3D(1, 1, 1) {}
		explicit TTransform(const TRotator<T>& InRotation) : Rotation(InRotation.Quaternion()), Translation(0, 0, 0), Scale3D(1, 1, 1) {}
		constexpr TTransform(const TQuat<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D = TVector<T>(1, 1, 1))
			: Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
		{
		}
		TTransform(const TRotator<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D = TVector<T>(1, 1, 1))
			: Rotation(InRotation.Quaternion()), Translation(InTranslation), Scale3D(InScale3D)
		{
		}
		explicit TTransform(const TMatrix<T>& InMatrix) { SetFromMatrix(InMatrix); }
		TTransform(const TVector<T>& InX, const TVector<T>& InY, const TVector<T>& InZ, const TVector<T>& InTranslation)
		{
			// The lengths of the three axis vectors end up in Scale3D and their directions in
			// Rotation.
			SetFromMatrix(TMatrix<T>(InX, InY, InZ, InTranslation));
		}

		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit TTransform(const TTransform<FArg>& From)
			: Rotation(TQuat<T>(From.GetRotation())), Translation(TVector<T>(From.GetTranslation())), Scale3D(TVector<T>(From.GetScale3D()))
		{
		}

		// Decomposes an affine matrix; a mirroring matrix puts the sign on X scale.
		void SetFromMatrix(const TMatrix<T>& InMatrix)
		{
			// Works on a copy because ExtractScaling strips the scale from the matrix it is called
			// on, while the determinant and origin below are read from the input.
			TMatrix<T> M = InMatrix;
			Scale3D = M.ExtractScaling();
			// A quaternion cannot hold a mirror, so a negative determinant is paid for with one
			// negative scale. Axes scaled (1, -2, 1) become scale (-1, 2, 1) with a half turn
			// about Z, which rebuilds the same matrix. Two mirrored axes have a positive
			// determinant and come out as pure rotation.
			if (InMatrix.Determinant() < T(0))
			{
				Scale3D.X = -Scale3D.X;
				M.SetAxis(0, -M.GetScaledAxis(EAxis::X));
			}
			Rotation = TQuat<T>(M);
			// Removes the rounding error left by the matrix conversion.
			Rotation.Normalize();
			Translation = InMatrix.GetOrigin();
		}

		FORCEINLINE const TQuat<T>& GetRotation() const { return Rotation; }
		FORCEINLINE void SetRotation(const TQuat<T>& NewRotation) { Rotation = NewRotation; }
		FORCEINLINE const TVector<T>& GetTranslation() const { return Translation; }
		FORCEINLINE void SetTranslation(const TVector<T>& NewTranslation) { Translation = NewTranslation; }
		FORCEINLINE TVector<T> GetLocation() const { return Translation; }
		FORCEINLINE void SetLocation(const TVector<T>& Origin) { Translation = Origin; }
		FORCEINLINE const TVector<T>& GetScale3D() const { return Scale3D; }
		FORCEINLINE void SetScale3D(const TVector<T>& NewScale3D) { Scale3D = NewScale3D; }
		FORCEINLINE void SetComponents(const TQuat<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D)
		{
			Rotation = InRotation;
			Translation = InTranslation;
			Scale3D = InScale3D;
		}
		FORCEINLINE void SetIdentity() { *this = TTransform(); }
		FORCEINLINE void AddToTranslation(const TVector<T>& Delta) { Translation += Delta; }
		FORCEINLINE TRotator<T> Rotator() const { return Rotation.Rotator(); }
		// A rotation has determinant 1, so the product of the scales is enough; it is negative
		// when an odd number of axes is mirrored.
		FORCEINLINE T GetDeterminant() const { return Scale3D.X * Scale3D.Y * Scale3D.Z; }
		// Takes magnitudes, so a mirrored scale of -3 counts as 3.
		FORCEINLINE T GetMaximumAxisScale() const { return Scale3D.GetAbsMax(); }
		FORCEINLINE T GetMinimumAxisScale() const { return Scale3D.GetAbsMin(); }

		// With scale 2, yaw 90 and translation (10, 0, 0), the point (1, 0, 0) goes to (2, 0, 0),
		// then (0, 2, 0), then (10, 2, 0).
		FORCEINLINE TVector<T> TransformPosition(const TVector<T>& V) const { return Rotation.RotateVector(Scale3D * V) + Translation; }
		FORCEINLINE TVector<T> TransformPositionNoScale(const TVector<T>& V) const { return Rotation.RotateVector(V) + Translation; }
		// Leaves the translation out because a direction has no position. Under non-uniform scale
		// a surface normal sent through here does not stay perpendicular to its surface.
		FORCEINLINE TVector<T> TransformVector(const TVector<T>& V) const { return Rotation.RotateVector(Scale3D * V); }
		FORCEINLINE TVector<T> TransformVectorNoScale(const TVector<T>& V) const { return Rotation.RotateVector(V); }
		FORCEINLINE TVector<T> InverseTransformPosition(const TVector<T>& V) const
		{
			// Reverses TransformPosition: (10, 2, 0) loses the translation, turns back to (2, 0,
			// 0) and is unscaled to (1, 0, 0). An axis with near-zero scale comes back as 0, since
			// its coordinate was lost.
			return Rotation.UnrotateVector(V - Translation) * GetSafeScaleReciprocal(Scale3D);
		}
		FORCEINLINE TVector<T> InverseTransformPositionNoScale(const TVector<T>& V) const { return Rotation.UnrotateVector(V - Translation); }
		FORCEINLINE TVector<T> InverseTransformVector(const TVector<T>& V) const
		{
			return Rotation.UnrotateVector(V) * GetSafeScaleReciprocal(Scale3D);
		}
		FORCEINLINE TVector<T> InverseTransformVectorNoScale(const TVector<T>& V) const { return Rotation.UnrotateVector(V); }
		// Scale plays no part: Q is applied first, then this rotation.
		FORCEINLINE TQuat<T> TransformRotation(const TQuat<T>& Q) const { return Rotation * Q; }
		FORCEINLINE TQuat<T> InverseTransformRotation(const TQuat<T>& Q) const { return Rotation.Inverse() * Q; }

		// The result has the length of that axis's scale and points backwards when the scale is
		// negative. Values other than X, Y and Z give the zero vector.
		FORCEINLINE TVector<T> GetScaledAxis(EAxis::Type Axis) const
		{
			switch (Axis)
			{
			case EAxis::X:
				return TransformVector(TVector<T>(1, 0, 0));
			case EAxis::Y:
				return TransformVector(TVector<T>(0, 1, 0));
			case EAxis::Z:
				return TransformVector(TVector<T>(0, 0, 1));
			default:
				return TVector<T>::ZeroVector;
			}
		}
		// Ignores scale altogether, including its sign, so a mirrored axis is returned unmirrored.
		FORCEINLINE TVector<T> GetUnitAxis(EAxis::Type Axis) const
		{
			switch (Axis)
			{
			case EAxis::X:
				return TransformVectorNoScale(TVector<T>(1, 0, 0));
			case EAxis::Y:
				return TransformVectorNoScale(TVector<T>(0, 1, 0));
			case EAxis::Z:
				return TransformVectorNoScale(TVector<T>(0, 0, 1));
			default:
				return TVector<T>::ZeroVector;
			}
		}

		TMatrix<T> ToMatrixWithScale() const
		{
			TMatrix<T> M = Rotation.ToMatrix();
			for (int32 Row = 0; Row < 3; ++Row)
			{
				for (int32 Col = 0; Col < 3; ++Col)
				{
					// The rows hold the axes, so scaling whole rows scales along the local axes
					// before rotation.
					M.M[Row][Col] *= Scale3D[Row];
				}
			}
			M.SetOrigin(Translation);
			return M;
		}
		TMatrix<T> ToMatrixNoScale() const
		{
			TMatrix<T> M = Rotation.ToMatrix();
			M.SetOrigin(Translation);
			return M;
		}
		// Returns a matrix because the inverse of a rotated, non-uniformly scaled transform cannot
		// in general be held as scale, rotation and translation.
		TMatrix<T> ToInverseMatrixWithScale() const { return ToMatrixWithScale().Inverse(); }

		TTransform operator*(const TTransform& Other) const
		{
			TTransform Result;
			Multiply(&Result, this, &Other);
			return Result;
		}
		TTransform& operator*=(const TTransform& Other)
		{
			TTransform Result;
			// A temporary receives the product because Multiply writes its output field by field
			// while still reading B; with t *= t the rotation would change before the translation
			// used it.
			Multiply(&Result, this, &Other);
			*this = Result;
			return *this;
		}
		TTransform operator*(const TQuat<T>& Other) const
		{
			return *this * TTransform(Other);
		}

		// A then B. Negative scales go through matrices so mirroring composes correctly.
		static void Multiply(TTransform* OutTransform, const TTransform* A, const TTransform* B)
		{
			const bool bNegative = A->Scale3D.GetMin() < T(0) || B->Scale3D.GetMin() < T(0);
			if (bNegative)
			{
				// The composed scale is the product of the scales; the rotation is what remains of
				// the matrix product once the axes are normalised and the mirrored ones flipped back.
				const TVector<T> DesiredScale = A->Scale3D * B->Scale3D;
				// Matrices here multiply in application order, A then B, the reverse of the
				// quaternion product used further down.
				TMatrix<T> M = A->ToMatrixWithScale() * B->ToMatrixWithScale();
				const TVector<T> Origin = M.GetOrigin();
				M.RemoveScaling();
				// With scales (-1, 1, 1) and (1, 1, 1) the X row comes out reversed, and the sign
				// vector (-1, 1, 1) turns it back. A zero scale counts as positive, so that row is
				// left alone.
				const TVector<T> SignedScale = DesiredScale.GetSignVector();
				M.SetAxis(0, M.GetScaledAxis(EAxis::X) * SignedScale.X);
				M.SetAxis(1, M.GetScaledAxis(EAxis::Y) * SignedScale.Y);
				M.SetAxis(2, M.GetScaledAxis(EAxis::Z) * SignedScale.Z);
				TQuat<T> Rot(M);
				Rot.Normalize();
				OutTransform->Rotation = Rot;
				OutTransform->Scale3D = DesiredScale;
				OutTransform->Translation = Origin;
				return;
			}
			// The quaternion on the right acts first. When A rotates and B scales unevenly the
			// exact product contains shear, which these three parts cannot hold, so the scales are
			// simply multiplied.
			OutTransform->Rotation = B->Rotation * A->Rotation;
			OutTransform->Scale3D = A->Scale3D * B->Scale3D;
			// Where A puts the origin, B then moves like any other point.
			OutTransform->Translation = B->Rotation.RotateVector(B->Scale3D * A->Translation) + B->Translation;
		}

		TTransform Inverse() const
		{
			const TQuat<T> InvRotation = Rotation.Inverse();
			const TVector<T> InvScale3D = GetSafeScaleReciprocal(Scale3D);
			// Scale 2, yaw 90 and translation (10, 0, 0) give the inverse translation (0, 5, 0);
			// applied to (10, 2, 0), the inverse returns (1, 0, 0).
			const TVector<T> InvTranslation = InvRotation.RotateVector(InvScale3D * -Translation);
			return TTransform(InvRotation, InvTranslation, InvScale3D);
		}

		// This transform relative to Other: the X with X * Other == *this.
		TTransform GetRelativeTransform(const TTransform& Other) const { return *this * Other.Inverse(); }

		FORCEINLINE bool Equals(const TTransform& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance) &&
				Scale3D.Equals(Other.Scale3D, Tolerance);
		}
		FORCEINLINE bool EqualsNoScale(const TTransform& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance);
		}
		FORCEINLINE bool ContainsNaN() const { return Rotation.ContainsNaN() || Translation.ContainsNaN() || Scale3D.ContainsNaN(); }
		FORCEINLINE bool IsRotationNormalized() const { return Rotation.IsNormalized(); }
		// A zero scale still counts as valid; the scale has to pass just the NaN test.
		FORCEINLINE bool IsValid() const { return !ContainsNaN() && Rotation.IsNormalized(); }
		FORCEINLINE void NormalizeRotation() { Rotation.Normalize(); }

		// The test uses the magnitude and the division keeps the sign: (2, 0, -4) gives (0.5, 0,
		// -0.25). Returning 0 keeps infinities out of the inverse methods when an axis is
		// flattened.
		static FORCEINLINE TVector<T> GetSafeScaleReciprocal(const TVector<T>& InScale, T Tolerance = T(UE_SMALL_NUMBER))
		{
			TVector<T> SafeReciprocal;
			SafeReciprocal.X = (FMath::Abs(InScale.X) <= Tolerance) ? T(0) : T(1) / InScale.X;
			SafeReciprocal.Y = (FMath::Abs(InScale.Y) <= Tolerance) ? T(0) : T(1) / InScale.Y;
			SafeReciprocal.Z = (FMath::Abs(InScale.Z) <= Tolerance) ? T(0) : T(1) / InScale.Z;
			return SafeReciprocal;
		}
	};

	template <typename T> const TTransform<T> TTransform<T>::Identity(TQuat<T>(0, 0, 0, 1), TVector<T>(0, 0, 0), TVector<T>(1, 1, 1));
}
