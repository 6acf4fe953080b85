/*
 * Keeps an axis-aligned 3-D box as two corners plus a flag that tells an empty box from a real
 * one. Boxes are usually grown by adding points or other boxes with +=, and the array constructor
 * and both transform paths are built on that operator. Queries such as overlap, containment and
 * distance then work axis by axis on the corners. Most operations return a new box; +=, Init and
 * writes through operator[] change it in place.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"
#include "Math/Matrix.h"
#include "Math/Transform.h"

namespace UE::Math
{
	// Axis-aligned box. A default or ForceInit box is empty (IsValid false);
	// adding a point to an empty box makes the box that point.
	template <typename T>
	struct TBox
	{
		using FReal = T;

		TVector<T> Min;
		TVector<T> Max;
		// Needed because zero corners alone could also mean a real box holding just the origin.
		bool IsValid;

		constexpr TBox() : Min(0, 0, 0), Max(0, 0, 0), IsValid(false) {}
		explicit constexpr TBox(EForceInit) : Min(0, 0, 0), Max(0, 0, 0), IsValid(false) {}
		// The corners are taken as given and not sorted, so the caller must pass InMin no greater
		// than InMax on each axis.
		constexpr TBox(const TVector<T>& InMin, const TVector<T>& InMax) : Min(InMin), Max(InMax), IsValid(true) {}
		// A Count of zero or less reads no points and leaves the box empty.
		TBox(const TVector<T>* Points, int32 Count) : Min(0, 0, 0), Max(0, 0, 0), IsValid(false)
		{
			for (int32 Index = 0; Index < Count; ++Index)
			{
				*this += Points[Index];
			}
		}
		template <typename Container>
			requires requires(const Container& C)
			{
				C.Num();
				C.GetData();
			}
		// Accepts whatever offers Num and GetData; the elements must be contiguous TVector<T>
		// values.
		explicit TBox(const Container& Points) : TBox(Points.GetData(), int32(Points.Num()))
		{
		}

		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit TBox(const TBox<FArg>& From) : Min(TVector<T>(From.Min)), Max(TVector<T>(From.Max)), IsValid(From.IsValid)
		{
		}

		// Extent is the half size: origin (10,0,0) with extent (2,3,4) gives Min (8,-3,-4) and Max
		// (12,3,4).
		static TBox BuildAABB(const TVector<T>& Origin, const TVector<T>& Extent) { return TBox(Origin - Extent, Origin + Extent); }

		FORCEINLINE void Init()
		{
			// The corners are zeroed too, so that a reset box compares equal to a default one,
			// since operator== looks at corners and flag.
			Min = Max = TVector<T>::ZeroVector;
			IsValid = false;
		}

		FORCEINLINE bool operator==(const TBox& Other) const { return Min == Other.Min && Max == Other.Max && IsValid == Other.IsValid; }
		FORCEINLINE bool operator!=(const TBox& Other) const { return !(*this == Other); }
		FORCEINLINE bool Equals(const TBox& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return Min.Equals(Other.Min, Tolerance) && Max.Equals(Other.Max, Tolerance);
		}

		FORCEINLINE TBox& operator+=(const TVector<T>& Other)
		{
			if (IsValid)
			{
				Min = TVector<T>(FMath::Min(Min.X, Other.X), FMath::Min(Min.Y, Other.Y), FMath::Min(Min.Z, Other.Z));
				Max = TVector<T>(FMath::Max(Max.X, Other.X), FMath::Max(Max.Y, Other.Y), FMath::Max(Max.Z, Other.Z));
			}
			else
			{
				// The first point replaces the placeholder zeros. Taking the minimum and maximum
				// with them would wrongly pull the origin into the box.
				Min = Max = Other;
				IsValid = true;
			}
			return *this;
		}
		FORCEINLINE TBox operator+(const TVector<T>& Other) const { return TBox(*this) += Other; }
		FORCEINLINE TBox& operator+=(const TBox& Other)
		{
			// An empty box on either side adds nothing: an empty Other leaves this box alone, and
			// an empty receiver becomes a copy of Other.
			if (IsValid && Other.IsValid)
			{
				Min = TVector<T>(FMath::Min(Min.X, Other.Min.X), FMath::Min(Min.Y, Other.Min.Y), FMath::Min(Min.Z, Other.Min.Z));
				Max = TVector<T>(FMath::Max(Max.X, Other.Max.X), FMath::Max(Max.Y, Other.Max.Y), FMath::Max(Max.Z, Other.Max.Z));
			}
			else if (Other.IsValid)
			{
				*this = Other;
			}
			return *this;
		}
		FORCEINLINE TBox operator+(const TBox& Other) const { return TBox(*this) += Other; }

		FORCEINLINE TVector<T>& operator[](int32 Index)
		{
			check(Index == 0 || Index == 1);
			return Index == 0 ? Min : Max;
		}

		// A negative W shrinks the box; beyond half the size on some axis, Min would pass Max.
		FORCEINLINE TBox ExpandBy(T W) const { return TBox(Min - TVector<T>(W, W, W), Max + TVector<T>(W, W, W)); }
		FORCEINLINE TBox ExpandBy(const TVector<T>& V) const { return TBox(Min - V, Max + V); }
		FORCEINLINE TBox ExpandBy(const TVector<T>& Neg, const TVector<T>& Pos) const { return TBox(Min - Neg, Max + Pos); }
		FORCEINLINE TBox ShiftBy(const TVector<T>& Offset) const { return TBox(Min + Offset, Max + Offset); }
		FORCEINLINE TBox MoveTo(const TVector<T>& Destination) const
		{
			// Moves the centre to Destination and keeps the size. A box from 0 to 4 on X sent to
			// 10 shifts by 8 and spans 8 to 12.
			const TVector<T> Offset = Destination - GetCenter();
			return TBox(Min + Offset, Max + Offset);
		}

		FORCEINLINE TVector<T> GetCenter() const { return TVector<T>((Min + Max) * T(0.5)); }
		// Half the size, matching what BuildAABB expects as Extent.
		FORCEINLINE TVector<T> GetExtent() const { return (Max - Min) * T(0.5); }
		FORCEINLINE TVector<T> GetSize() const { return Max - Min; }
		FORCEINLINE void GetCenterAndExtents(TVector<T>& Center, TVector<T>& Extents) const
		{
			Extents = GetExtent();
			Center = Min + Extents;
		}
		FORCEINLINE T GetVolume() const { return (Max.X - Min.X) * (Max.Y - Min.Y) * (Max.Z - Min.Z); }

		// Closed-interval overlap test.
		FORCEINLINE bool Intersect(const TBox& Other) const
		{
			// Boxes are apart as soon as one axis separates them. Touching faces count as overlap:
			// with Max.X 5 and Other.Min.X 5, neither test is true.
			if ((Min.X > Other.Max.X) || (Other.Min.X > Max.X))
			{
				return false;
			}
			if ((Min.Y > Other.Max.Y) || (Other.Min.Y > Max.Y))
			{
				return false;
			}
			if ((Min.Z > Other.Max.Z) || (Other.Min.Z > Max.Z))
			{
				return false;
			}
			return true;
		}
		FORCEINLINE bool IntersectXY(const TBox& Other) const
		{
			return !((Min.X > Other.Max.X) || (Other.Min.X > Max.X) || (Min.Y > Other.Max.Y) || (Other.Min.Y > Max.Y));
		}
		// The common part of two boxes; an empty box when they do not overlap.
		TBox Overlap(const TBox& Other) const
		{
			// Without this exit, X ranges 0 to 2 and 5 to 6 would give Min 5 and Max 2 in a box
			// marked valid. Boxes that merely touch give a valid box of zero thickness.
			if (!Intersect(Other))
			{
				return TBox(ForceInit);
			}
			return TBox(Min.ComponentMax(Other.Min), Max.ComponentMin(Other.Max));
		}

		// Strictly inside.
		FORCEINLINE bool IsInside(const TVector<T>& In) const
		{
			return (In.X > Min.X) && (In.X < Max.X) && (In.Y > Min.Y) && (In.Y < Max.Y) && (In.Z > Min.Z) && (In.Z < Max.Z);
		}
		// Faces count as inside, so a box made from a single point contains that point here but
		// not in IsInside.
		FORCEINLINE bool IsInsideOrOn(const TVector<T>& In) const
		{
			return (In.X >= Min.X) && (In.X <= Max.X) && (In.Y >= Min.Y) && (In.Y <= Max.Y) && (In.Z >= Min.Z) && (In.Z <= Max.Z);
		}
		// Testing two corners is enough because both boxes share the same axes. A box is not
		// strictly inside itself.
		FORCEINLINE bool IsInside(const TBox& Other) const { return IsInside(Other.Min) && IsInside(Other.Max); }
		FORCEINLINE bool IsInsideOrOn(const TBox& Other) const { return IsInsideOrOn(Other.Min) && IsInsideOrOn(Other.Max); }
		FORCEINLINE bool IsInsideXY(const TVector<T>& In) const { return (In.X > Min.X) && (In.X < Max.X) && (In.Y > Min.Y) && (In.Y < Max.Y); }

		TVector<T> GetClosestPointTo(const TVector<T>& Point) const
		{
			// A point already within the box comes back unchanged, which makes its squared
			// distance zero.
			return TVector<T>(FMath::Clamp(Point.X, Min.X, Max.X), FMath::Clamp(Point.Y, Min.Y, Max.Y), FMath::Clamp(Point.Z, Min.Z, Max.Z));
		}
		T ComputeSquaredDistanceToPoint(const TVector<T>& Point) const { return TVector<T>::DistSquared(GetClosestPointTo(Point), Point); }
		T ComputeSquaredDistanceToBox(const TBox& Box) const
		{
			// The gap on each axis is the centre distance minus both half sizes, with negative
			// gaps, meaning overlap, raised to zero. X ranges 0 to 2 and 5 to 7 give 5 - (1 + 1) =
			// 3, adding 9 to the squared result.
			TVector<T> AxisDistances = ((GetCenter() - Box.GetCenter()).GetAbs() - (GetExtent() + Box.GetExtent())).ComponentMax(TVector<T>::ZeroVector);
			return AxisDistances | AxisDistances;
		}

		// Box around the eight transformed corners.
		TBox TransformBy(const TMatrix<T>& M) const
		{
			// An empty box must stay empty; otherwise its zero corners would be transformed into a
			// real point.
			if (!IsValid)
			{
				return TBox(ForceInit);
			}
			TBox Result(ForceInit);
			for (int32 Corner = 0; Corner < 8; ++Corner)
			{
				// Bits 0, 1 and 2 of Corner pick Max over Min for X, Y and Z. Corner 5 is binary
				// 101, giving Max.X, Min.Y, Max.Z.
				const TVector<T> P((Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z);
				Result += M.TransformPosition(P);
			}
			// The result may be larger than the turned shape: a cube of half size 1 turned 45
			// degrees about Z needs about 1.414 on X and Y.
			return Result;
		}
		TBox TransformBy(const TTransform<T>& M) const { return TransformBy(M.ToMatrixWithScale()); }
		TBox InverseTransformBy(const TTransform<T>& M) const
		{
			if (!IsValid)
			{
				return TBox(ForceInit);
			}
			TBox Result(ForceInit);
			for (int32 Corner = 0; Corner < 8; ++Corner)
			{
				const TVector<T> P((Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z);
				// Each corner goes through the transform's own inverse, so no inverse matrix is
				// built. All eight are needed because rotation can make any of them extreme.
				Result += M.InverseTransformPosition(P);
			}
			return Result;
		}
	};
}
