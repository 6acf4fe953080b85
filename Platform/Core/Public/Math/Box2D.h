/*
 * Keeps an axis-aligned rectangle as two corners and a validity flag, the planar counterpart of
 * TBox. Adding points or boxes with += grows it, and the array constructor uses the same path. The
 * overlap, containment and closest-point queries compare the corners per axis. Shifting, moving
 * and expanding return new rectangles, while += and Init change the object itself.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector2D.h"

namespace UE::Math
{
	// Axis-aligned 2-D box; empty (bIsValid false) until a point is added.
	template <typename T>
	struct TBox2
	{
		using FReal = T;

		TVector2<T> Min;
		TVector2<T> Max;
		bool bIsValid;

		constexpr TBox2() : Min(0, 0), Max(0, 0), bIsValid(false) {}
		explicit constexpr TBox2(EForceInit) : Min(0, 0), Max(0, 0), bIsValid(false) {}
		// Marks the box valid without ordering the corners, so InMin must not exceed InMax on
		// either axis.
		constexpr TBox2(const TVector2<T>& InMin, const TVector2<T>& InMax) : Min(InMin), Max(InMax), bIsValid(true) {}
		// With a Count of zero or less, Points is not read and the box stays empty.
		TBox2(const TVector2<T>* Points, int32 Count) : Min(0, 0), Max(0, 0), bIsValid(false)
		{
			for (int32 Index = 0; Index < Count; ++Index)
			{
				*this += Points[Index];
			}
		}

		// Converts between precisions and carries the flag over, so an empty box stays empty.
		// Going from double to float can round the corners.
		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit TBox2(const TBox2<FArg>& From) : Min(TVector2<T>(From.Min)), Max(TVector2<T>(From.Max)), bIsValid(From.bIsValid)
		{
		}

		FORCEINLINE void Init()
		{
			Min = Max = TVector2<T>::ZeroVector;
			bIsValid = false;
		}

		FORCEINLINE bool operator==(const TBox2& Other) const { return Min == Other.Min && Max == Other.Max; }
		FORCEINLINE bool operator!=(const TBox2& Other) const { return !(*this == Other); }
		FORCEINLINE bool Equals(const TBox2& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return Min.Equals(Other.Min, Tolerance) && Max.Equals(Other.Max, Tolerance);
		}

		FORCEINLINE TBox2& operator+=(const TVector2<T>& Other)
		{
			if (bIsValid)
			{
				Min = TVector2<T>(FMath::Min(Min.X, Other.X), FMath::Min(Min.Y, Other.Y));
				Max = TVector2<T>(FMath::Max(Max.X, Other.X), FMath::Max(Max.Y, Other.Y));
			}
			else
			{
				// The first point sets both corners. Adding (3,4) to an empty box gives a
				// zero-area box at (3,4), not one stretching from the origin.
				Min = Max = Other;
				bIsValid = true;
			}
			return *this;
		}
		FORCEINLINE TBox2 operator+(const TVector2<T>& Other) const { return TBox2(*this) += Other; }
		FORCEINLINE TBox2& operator+=(const TBox2& Other)
		{
			// Corners are merged only when both boxes hold something, because the zeros in an
			// empty box are not a real position.
			if (bIsValid && Other.bIsValid)
			{
				Min = TVector2<T>(FMath::Min(Min.X, Other.Min.X), FMath::Min(Min.Y, Other.Min.Y));
				Max = TVector2<T>(FMath::Max(Max.X, Other.Max.X), FMath::Max(Max.Y, Other.Max.Y));
			}
			else if (Other.bIsValid)
			{
				*this = Other;
			}
			return *this;
		}
		FORCEINLINE TBox2 operator+(const TBox2& Other) const { return TBox2(*this) += Other; }

		FORCEINLINE T GetArea() const { return (Max.X - Min.X) * (Max.Y - Min.Y); }
		FORCEINLINE TVector2<T> GetCenter() const { return TVector2<T>((Min + Max) * T(0.5)); }
		FORCEINLINE TVector2<T> GetExtent() const { return (Max - Min) * T(0.5); }
		FORCEINLINE TVector2<T> GetSize() const { return Max - Min; }
		FORCEINLINE void GetCenterAndExtents(TVector2<T>& Center, TVector2<T>& Extents) const
		{
			Extents = GetExtent();
			// Adding the half size to Min gives the centre: Min 2 and Max 8 give an extent of 3
			// and a centre of 5.
			Center = Min + Extents;
		}
		FORCEINLINE TVector2<T> GetClosestPointTo(const TVector2<T>& Point) const
		{
			// Points inside are returned as they are; points outside land on the nearest edge or
			// corner. Clamping needs Min no greater than Max.
			return TVector2<T>(FMath::Clamp(Point.X, Min.X, Max.X), FMath::Clamp(Point.Y, Min.Y, Max.Y));
		}

		FORCEINLINE bool Intersect(const TBox2& Other) const
		{
			// True unless one axis separates the boxes, so shared edges count as intersecting.
			return !((Min.X > Other.Max.X) || (Other.Min.X > Max.X) || (Min.Y > Other.Max.Y) || (Other.Min.Y > Max.Y));
		}
		TBox2 Overlap(const TBox2& Other) const
		{
			// Checked first because the larger Min and smaller Max of separate boxes would cross
			// over, yet the constructor would mark them valid.
			if (!Intersect(Other))
			{
				return TBox2(ForceInit);
			}
			return TBox2(Min.ComponentMax(Other.Min), Max.ComponentMin(Other.Max));
		}
		// Strictly inside.
		FORCEINLINE bool IsInside(const TVector2<T>& P) const { return (P.X > Min.X) && (P.X < Max.X) && (P.Y > Min.Y) && (P.Y < Max.Y); }
		FORCEINLINE bool IsInsideOrOn(const TVector2<T>& P) const
		{
			return (P.X >= Min.X) && (P.X <= Max.X) && (P.Y >= Min.Y) && (P.Y <= Max.Y);
		}
		// Strict on all edges, so a box sharing an edge with this one is not inside it.
		FORCEINLINE bool IsInside(const TBox2& Other) const { return IsInside(Other.Min) && IsInside(Other.Max); }

		// W is added on every side, so width and height each grow by twice W.
		FORCEINLINE TBox2 ExpandBy(T W) const { return TBox2(Min - TVector2<T>(W, W), Max + TVector2<T>(W, W)); }
		FORCEINLINE TBox2 ExpandBy(const TVector2<T>& V) const { return TBox2(Min - V, Max + V); }
		FORCEINLINE TBox2 ShiftBy(const TVector2<T>& Offset) const { return TBox2(Min + Offset, Max + Offset); }
		FORCEINLINE TBox2 MoveTo(const TVector2<T>& Destination) const
		{
			// Offset is measured from the centre, so Destination becomes the new centre rather
			// than the new Min.
			const TVector2<T> Offset = Destination - GetCenter();
			return TBox2(Min + Offset, Max + Offset);
		}
	};
}
