/*
 * Describes a box that may be rotated, as a frame at its centre plus half sizes along the frame's
 * axes. Point queries move the point into the frame, where the box is axis-aligned and symmetric
 * about zero, work there per axis, and move any resulting point back. The distances hold only
 * while the frame's rotation is a unit quaternion. Extents are expected to be non-negative; the
 * constructors store them as given.
 */
#pragma once

#include "BoxTypes.h"
#include "FrameTypes.h"
#include "HAL/Platform.h"
#include "MathUtil.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	// Box of half extents Extents about the origin of Frame, along the frame's axes.
	template <typename RealType>
	struct TOrientedBox3
	{
		TFrame3<RealType> Frame;
		TVector<RealType> Extents;

		// Extents are half sizes, so the default box is 2 on a side, unlike UnitZeroCentered,
		// whose sides are 1.
		TOrientedBox3() : Extents(1, 1, 1) {}
		TOrientedBox3(const TVector<RealType>& Origin, const TVector<RealType>& ExtentsIn) : Frame(Origin), Extents(ExtentsIn) {}
		TOrientedBox3(const TFrame3<RealType>& FrameIn, const TVector<RealType>& ExtentsIn) : Frame(FrameIn), Extents(ExtentsIn) {}
		explicit TOrientedBox3(const TAxisAlignedBox3<RealType>& Box) : Frame(Box.Center()), Extents(Box.Extents()) {}
		// A box given in the local coordinates of a frame.
		TOrientedBox3(const TAxisAlignedBox3<RealType>& LocalBox, const TFrame3<RealType>& FrameIn)
			: Frame(FrameIn.FromFramePoint(LocalBox.Center()), FrameIn.Rotation), Extents(LocalBox.Extents())
		{
		}

		static TOrientedBox3 UnitPositive() { return TOrientedBox3(TVector<RealType>(0.5, 0.5, 0.5), TVector<RealType>(0.5, 0.5, 0.5)); }
		static TOrientedBox3 UnitZeroCentered() { return TOrientedBox3(TVector<RealType>(0, 0, 0), TVector<RealType>(0.5, 0.5, 0.5)); }

		TVector<RealType> Center() const { return Frame.Origin; }
		TVector<RealType> AxisX() const { return Frame.X(); }
		TVector<RealType> AxisY() const { return Frame.Y(); }
		TVector<RealType> AxisZ() const { return Frame.Z(); }
		TVector<RealType> GetAxis(int32 AxisIndex) const { return Frame.GetAxis(AxisIndex); }
		// World-space vector from the corner with all local coordinates lowest to the one with all
		// highest.
		TVector<RealType> Diagonal() const { return Frame.FromFrameVector(Extents * RealType(2)); }

		RealType Volume() const
		{
			// Each side is twice its extent, hence the factor 8. Negative extents count as 0, so
			// that two of them cannot multiply into a positive volume.
			return RealType(8) * TMathUtil<RealType>::Max(RealType(0), Extents.X) * TMathUtil<RealType>::Max(RealType(0), Extents.Y) *
				TMathUtil<RealType>::Max(RealType(0), Extents.Z);
		}
		RealType SurfaceArea() const
		{
			const RealType EX = TMathUtil<RealType>::Max(RealType(0), Extents.X);
			const RealType EY = TMathUtil<RealType>::Max(RealType(0), Extents.Y);
			const RealType EZ = TMathUtil<RealType>::Max(RealType(0), Extents.Z);
			// Six faces in pairs, each of area 4 times a product of two extents. Extents (1, 2, 3)
			// give 8 * (2 + 6 + 3) = 88, matching sides 2, 4 and 6.
			return RealType(8) * (EX * EY + EY * EZ + EX * EZ);
		}
		RealType DiagonalLength() const { return RealType(2) * Extents.Length(); }
		RealType MaxDim() const { return RealType(2) * Extents.GetMax(); }
		RealType MinDim() const { return RealType(2) * Extents.GetMin(); }

		// Closed containment test.
		bool Contains(const TVector<RealType>& Point) const
		{
			const TVector<RealType> Local = Frame.ToFramePoint(Point);
			return TMathUtil<RealType>::Abs(Local.X) <= Extents.X && TMathUtil<RealType>::Abs(Local.Y) <= Extents.Y &&
				TMathUtil<RealType>::Abs(Local.Z) <= Extents.Z;
		}

		// Same corner order as TAxisAlignedBox3::GetCorner.
		TVector<RealType> GetCorner(int32 Index) const
		{
			check(Index >= 0 && Index <= 7);
			// The exclusive or makes indices 0 to 3 walk around the low Z face instead of crossing
			// its diagonal: (-, -), (+, -), (+, +), (-, +). Indices 4 to 7 repeat the loop at high
			// Z, so 6 is (+, +, +).
			const RealType X = (((Index & 1) != 0) ^ ((Index & 2) != 0)) ? Extents.X : -Extents.X;
			const RealType Y = ((Index / 2) % 2 == 0) ? -Extents.Y : Extents.Y;
			const RealType Z = (Index < 4) ? -Extents.Z : Extents.Z;
			return Frame.FromFramePoint(TVector<RealType>(X, Y, Z));
		}

		TVector<RealType> ClosestPoint(const TVector<RealType>& Point) const
		{
			const TVector<RealType> Local = Frame.ToFramePoint(Point);
			// Clamping each axis separately gives the nearest point because the local axes are
			// perpendicular. A point already inside is left where it is, so DistanceSquared is
			// zero there, up to rounding.
			const TVector<RealType> Clamped(TMathUtil<RealType>::Clamp(Local.X, -Extents.X, Extents.X),
				TMathUtil<RealType>::Clamp(Local.Y, -Extents.Y, Extents.Y), TMathUtil<RealType>::Clamp(Local.Z, -Extents.Z, Extents.Z));
			return Frame.FromFramePoint(Clamped);
		}

		RealType DistanceSquared(const TVector<RealType>& Point) const { return TVector<RealType>::DistSquared(ClosestPoint(Point), Point); }

		// Grows the box (keeping its axes) until it contains Point.
		void Contain(const TVector<RealType>& Point)
		{
			const TVector<RealType> Local = Frame.ToFramePoint(Point);
			// The old box is the starting range, so a contained point changes nothing beyond
			// rounding. With extent 1 and a local X of 3, the range becomes -1 to 3, giving a
			// centre shift of 1 and a new extent of 2.
			TVector<RealType> Min = -Extents, Max = Extents;
			Min = Min.ComponentMin(Local);
			Max = Max.ComponentMax(Local);
			const TVector<RealType> NewCenter = (Min + Max) * RealType(0.5);
			// NewCenter is relative to the old origin, so it has to be mapped through the frame
			// before Origin is replaced.
			Frame.Origin = Frame.FromFramePoint(NewCenter);
			Extents = (Max - Min) * RealType(0.5);
		}
	};

	using FOrientedBox3f = TOrientedBox3<float>;
	using FOrientedBox3d = TOrientedBox3<double>;
}
