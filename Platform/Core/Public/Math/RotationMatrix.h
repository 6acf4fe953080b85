/*
 * Builds rotation matrices from rotators, quaternions or one or two direction vectors, all with a
 * zero origin. The axis-based builders normalise the main direction, pick a helper vector that is
 * not parallel to it, and obtain the other axes from two cross products in cyclic order, which
 * keeps the frame right-handed.
 */
#pragma once

#include "Math/Matrix.h"
#include "Math/Rotator.h"

namespace UE::Math
{
	// Rotation matrix of a rotator (row-vector convention), and frames built from axes.
	template <typename T>
	struct TRotationMatrix : public TMatrix<T>
	{
		using TMatrix<T>::M;

		explicit TRotationMatrix(const TRotator<T>& Rot) : TMatrix<T>(Rot.Quaternion().ToMatrix())
		{
		}

		// The derived type adds no data, so returning it as a plain matrix loses nothing.
		static TMatrix<T> Make(const TRotator<T>& Rot) { return TRotationMatrix(Rot); }
		static TMatrix<T> Make(const TQuat<T>& Rot) { return Rot.ToMatrix(); }

		// Frame whose X axis is XAxis; the other two are chosen to be stable.
		static TMatrix<T> MakeFromX(const TVector<T>& XAxis)
		{
			const TVector<T> NewX = XAxis.GetSafeNormal();
			// World Z is the helper unless NewX is almost parallel to it, where the cross product
			// would vanish; world X then takes over. XAxis (1, 0, 0) gives the identity, while (0,
			// 0, 1) gives Y = (0, -1, 0) and Z = (1, 0, 0).
			const TVector<T> UpVector = (FMath::Abs(NewX.Z) < T(1.f - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
			const TVector<T> NewY = (UpVector ^ NewX).GetSafeNormal();
			const TVector<T> NewZ = NewX ^ NewY;
			return TMatrix<T>(NewX, NewY, NewZ, TVector<T>::ZeroVector);
		}
		// Only the Y row is prescribed, so the input (0, 1, 0) does not give the identity: X
		// becomes (0, 0, 1) and Z becomes (-1, 0, 0).
		static TMatrix<T> MakeFromY(const TVector<T>& YAxis)
		{
			const TVector<T> NewY = YAxis.GetSafeNormal();
			const TVector<T> UpVector = (FMath::Abs(NewY.Z) < T(1.f - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
			const TVector<T> NewZ = (UpVector ^ NewY).GetSafeNormal();
			const TVector<T> NewX = NewY ^ NewZ;
			return TMatrix<T>(NewX, NewY, NewZ, TVector<T>::ZeroVector);
		}
		// For (0, 0, 1) the helper is world X, giving X = (0, -1, 0) and Y = (1, 0, 0), again not
		// the identity.
		static TMatrix<T> MakeFromZ(const TVector<T>& ZAxis)
		{
			const TVector<T> NewZ = ZAxis.GetSafeNormal();
			const TVector<T> UpVector = (FMath::Abs(NewZ.Z) < T(1.f - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
			const TVector<T> NewX = (UpVector ^ NewZ).GetSafeNormal();
			const TVector<T> NewY = NewZ ^ NewX;
			return TMatrix<T>(NewX, NewY, NewZ, TVector<T>::ZeroVector);
		}
		// X exactly along XAxis, Z as close to ZAxis as orthogonality allows.
		static TMatrix<T> MakeFromXZ(const TVector<T>& XAxis, const TVector<T>& ZAxis)
		{
			const TVector<T> NewX = XAxis.GetSafeNormal();
			TVector<T> Norm = ZAxis.GetSafeNormal();
			// Parallel or opposite inputs span no plane, so the second direction is dropped and a
			// world axis replaces it.
			if (FMath::IsNearlyEqual(FMath::Abs(NewX | Norm), T(1)))
			{
				Norm = (FMath::Abs(NewX.Z) < T(1.f - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
			}
			const TVector<T> NewY = (Norm ^ NewX).GetSafeNormal();
			const TVector<T> NewZ = NewX ^ NewY;
			return TMatrix<T>(NewX, NewY, NewZ, TVector<T>::ZeroVector);
		}
		// X is kept exactly and Y is only a hint: X (1, 0, 0) with Y (1, 1, 0) gives Z = (0, 0, 1)
		// and a corrected Y of (0, 1, 0).
		static TMatrix<T> MakeFromXY(const TVector<T>& XAxis, const TVector<T>& YAxis)
		{
			const TVector<T> NewX = XAxis.GetSafeNormal();
			TVector<T> Norm = YAxis.GetSafeNormal();
			if (FMath::IsNearlyEqual(FMath::Abs(NewX | Norm), T(1)))
			{
				Norm = (FMath::Abs(NewX.Z) < T(1.f - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
			}
			const TVector<T> NewZ = (NewX ^ Norm).GetSafeNormal();
			const TVector<T> NewY = NewZ ^ NewX;
			return TMatrix<T>(NewX, NewY, NewZ, TVector<T>::ZeroVector);
		}
		// Z is kept exactly, and X is recomputed from Y and Z so that it is perpendicular to Z.
		static TMatrix<T> MakeFromZX(const TVector<T>& ZAxis, const TVector<T>& XAxis)
		{
			const TVector<T> NewZ = ZAxis.GetSafeNormal();
			TVector<T> Norm = XAxis.GetSafeNormal();
			if (FMath::IsNearlyEqual(FMath::Abs(NewZ | Norm), T(1)))
			{
				Norm = (FMath::Abs(NewZ.Z) < T(1.f - UE_KINDA_SMALL_NUMBER)) ? TVector<T>(0, 0, 1) : TVector<T>(1, 0, 0);
			}
			const TVector<T> NewY = (NewZ ^ Norm).GetSafeNormal();
			const TVector<T> NewX = NewY ^ NewZ;
			return TMatrix<T>(NewX, NewY, NewZ, TVector<T>::ZeroVector);
		}
	};
}

using FRotationMatrix = UE::Math::TRotationMatrix<double>;
using FRotationMatrix44d = UE::Math::TRotationMatrix<double>;
using FRotationMatrix44f = UE::Math::TRotationMatrix<float>;
