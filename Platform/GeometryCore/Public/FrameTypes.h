/*
 * Converts points and directions between world space and a local space given by an origin and a
 * rotation. The To methods go from world to local and the From methods go back; each pair is
 * inverse as long as Rotation is a unit quaternion, which nothing here enforces.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	// GeometryCore's quaternion is the engine quaternion here.
	template <typename RealType>
	using TQuaternion = UE::Math::TQuat<RealType>;
	using FQuaterniond = TQuaternion<double>;
	using FQuaternionf = TQuaternion<float>;

	// Position and orientation: local point L maps to world Rotation * L + Origin.
	template <typename RealType>
	struct TFrame3
	{
		TVector<RealType> Origin;
		UE::Math::TQuat<RealType> Rotation;

		TFrame3() : Origin(0, 0, 0), Rotation(0, 0, 0, 1) {}
		explicit TFrame3(const TVector<RealType>& OriginIn) : Origin(OriginIn), Rotation(0, 0, 0, 1) {}
		TFrame3(const TVector<RealType>& OriginIn, const UE::Math::TQuat<RealType>& RotationIn) : Origin(OriginIn), Rotation(RotationIn) {}
		// Only translation and rotation are taken; a scale in the transform is dropped, so
		// ToFTransform does not bring it back.
		explicit TFrame3(const UE::Math::TTransform<RealType>& Transform) : Origin(Transform.GetTranslation()), Rotation(Transform.GetRotation()) {}

		TVector<RealType> GetAxis(int32 AxisIndex) const
		{
			switch (AxisIndex)
			{
			case 0:
				return Rotation.GetAxisX();
			case 1:
				return Rotation.GetAxisY();
			// Any index other than 0 or 1 gives Z, out-of-range ones included.
			default:
				return Rotation.GetAxisZ();
			}
		}
		TVector<RealType> X() const { return Rotation.GetAxisX(); }
		TVector<RealType> Y() const { return Rotation.GetAxisY(); }
		TVector<RealType> Z() const { return Rotation.GetAxisZ(); }
		void GetAxes(TVector<RealType>& XOut, TVector<RealType>& YOut, TVector<RealType>& ZOut) const
		{
			XOut = X();
			YOut = Y();
			ZOut = Z();
		}

		// Undoes FromFramePoint in reverse order: the origin is subtracted before unrotating,
		// because the offset was added in world space.
		TVector<RealType> ToFramePoint(const TVector<RealType>& Point) const { return Rotation.UnrotateVector(Point - Origin); }
		TVector<RealType> FromFramePoint(const TVector<RealType>& Point) const { return Rotation.RotateVector(Point) + Origin; }
		// Directions ignore Origin, so moving the frame does not change them.
		TVector<RealType> ToFrameVector(const TVector<RealType>& Vector) const { return Rotation.UnrotateVector(Vector); }
		TVector<RealType> FromFrameVector(const TVector<RealType>& Vector) const { return Rotation.RotateVector(Vector); }

		UE::Math::TTransform<RealType> ToFTransform() const { return UE::Math::TTransform<RealType>(Rotation, Origin); }
	};

	using FFrame3f = TFrame3<float>;
	using FFrame3d = TFrame3<double>;
}
