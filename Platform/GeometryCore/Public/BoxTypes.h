/*
 * Provides closed intervals and axis-aligned boxes in two and three dimensions, stored as a Min
 * and Max that callers may edit directly. An empty value is one whose Max is below its Min on some
 * axis; the default uses the extreme reals, so a bound can be grown from nothing by repeated
 * Contain calls. Comparisons are inclusive, so touching or flat shapes count as overlapping and
 * non-empty. Side lengths are clamped to 0 for empty shapes, while diagonals, extents and centres
 * are computed raw, so test IsEmpty before using those.
 */
#pragma once

#include "HAL/Platform.h"
#include "Math/Box.h"
#include "Math/Box2D.h"
#include "MathUtil.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	// Closed interval [Min, Max]; empty when Min > Max (the default).
	template <typename RealType>
	struct TInterval1
	{
		RealType Min;
		RealType Max;

		TInterval1() : Min(TMathUtil<RealType>::MaxReal), Max(-TMathUtil<RealType>::MaxReal) {}
		// The ends are stored as given: (5, 2) makes an empty interval, where MakeFromUnordered
		// makes [2, 5].
		TInterval1(RealType InMin, RealType InMax) : Min(InMin), Max(InMax) {}

		static TInterval1 Empty() { return TInterval1(); }
		static TInterval1 MakeFromUnordered(RealType A, RealType B) { return A <= B ? TInterval1(A, B) : TInterval1(B, A); }

		RealType Center() const { return (Min + Max) * RealType(0.5); }
		// Half the length, and unlike Length not clamped, so it is negative for an empty interval.
		RealType Extent() const { return (Max - Min) * RealType(0.5); }
		RealType Length() const { return TMathUtil<RealType>::Max(Max - Min, RealType(0)); }
		bool IsEmpty() const { return Max < Min; }
		void Contain(RealType V)
		{
			// Two separate tests rather than an else: the first value put into an empty interval
			// must set both ends.
			if (V < Min)
			{
				Min = V;
			}
			if (V > Max)
			{
				Max = V;
			}
		}
		void Contain(const TInterval1& O)
		{
			// A default empty interval changes nothing here, since its Min is the largest real and
			// its Max the lowest.
			Min = TMathUtil<RealType>::Min(Min, O.Min);
			Max = TMathUtil<RealType>::Max(Max, O.Max);
		}
		bool Contains(RealType D) const { return D >= Min && D <= Max; }
		bool Overlaps(const TInterval1& O) const { return !(O.Min > Max || O.Max < Min); }
		RealType Clamp(RealType F) const { return (F < Min) ? Min : (F > Max) ? Max
																			  : F; }
		void Expand(RealType Radius)
		{
			// A negative Radius shrinks the interval and can empty it: [0, 2] expanded by -1.5
			// becomes [1.5, 0.5].
			Max += Radius;
			Min -= Radius;
		}
	};

	using FInterval1f = TInterval1<float>;
	using FInterval1d = TInterval1<double>;

	// Axis-aligned 3-D box. Default-constructed it is empty (Min = +MaxReal,
	// Max = -MaxReal), so the first Contain makes it exactly that point.
	template <typename RealType>
	struct TAxisAlignedBox3
	{
		TVector<RealType> Min;
		TVector<RealType> Max;

		TAxisAlignedBox3()
			: Min(TMathUtil<RealType>::MaxReal, TMathUtil<RealType>::MaxReal, TMathUtil<RealType>::MaxReal), Max(-TMathUtil<RealType>::MaxReal, -TMathUtil<RealType>::MaxReal, -TMathUtil<RealType>::MaxReal)
		{
		}
		// The corners are not sorted; a swapped pair on one axis gives an empty box.
		TAxisAlignedBox3(const TVector<RealType>& InMin, const TVector<RealType>& InMax) : Min(InMin), Max(InMax) {}
		// Starts from the empty box so that the three points can come in any order.
		TAxisAlignedBox3(const TVector<RealType>& A, const TVector<RealType>& B, const TVector<RealType>& C) : TAxisAlignedBox3()
		{
			Contain(A);
			Contain(B);
			Contain(C);
		}
		// A HalfWidth of 0 gives a single-point box that is not empty; a negative one gives an
		// empty box.
		TAxisAlignedBox3(const TVector<RealType>& Center, RealType HalfWidth)
			: Min(Center.X - HalfWidth, Center.Y - HalfWidth, Center.Z - HalfWidth), Max(Center.X + HalfWidth, Center.Y + HalfWidth, Center.Z + HalfWidth)
		{
		}
		// An invalid engine box becomes an empty box.
		explicit TAxisAlignedBox3(const UE::Math::TBox<RealType>& Box) : TAxisAlignedBox3()
		{
			if (Box.IsValid)
			{
				Min = Box.Min;
				Max = Box.Max;
			}
		}

		// Explicit because precision can be lost: going from double to float rounds the corners,
		// so the new box may not quite enclose the old one.
		template <typename OtherType>
			requires(!std::is_same_v<OtherType, RealType>)
		explicit TAxisAlignedBox3(const TAxisAlignedBox3<OtherType>& Other) : Min(TVector<RealType>(Other.Min)), Max(TVector<RealType>(Other.Max))
		{
		}

		operator UE::Math::TBox<RealType>() const
		{
			// An empty box becomes an invalid engine box rather than one with inverted corners,
			// which mirrors the constructor from TBox.
			return IsEmpty() ? UE::Math::TBox<RealType>(ForceInit) : UE::Math::TBox<RealType>(Min, Max);
		}

		static TAxisAlignedBox3 Empty() { return TAxisAlignedBox3(); }
		// The bounds are finite extremes, not infinities, but a size computed from them can
		// overflow.
		static TAxisAlignedBox3 Infinite()
		{
			return TAxisAlignedBox3(TVector<RealType>(-TMathUtil<RealType>::MaxReal, -TMathUtil<RealType>::MaxReal, -TMathUtil<RealType>::MaxReal),
				TVector<RealType>(TMathUtil<RealType>::MaxReal, TMathUtil<RealType>::MaxReal, TMathUtil<RealType>::MaxReal));
		}

		// Compares the bounds exactly, so two empty boxes with different inverted bounds are not
		// equal.
		bool operator==(const TAxisAlignedBox3& Other) const { return Min == Other.Min && Max == Other.Max; }
		bool operator!=(const TAxisAlignedBox3& Other) const { return !(*this == Other); }

		// Corners 0..3 go round the bottom face counter-clockwise from Min, 4..7 the top face above them.
		TVector<RealType> GetCorner(int32 Index) const
		{
			check(Index >= 0 && Index <= 7);
			// X is Max when exactly one of the two low bits is set, so it runs Min, Max, Max, Min
			// over indices 0 to 3 and neighbouring indices share an edge. Index 6 has only the
			// second bit set, giving (Max.X, Max.Y, Max.Z).
			const RealType X = (((Index & 1) != 0) ^ ((Index & 2) != 0)) ? Max.X : Min.X;
			const RealType Y = ((Index / 2) % 2 == 0) ? Min.Y : Max.Y;
			const RealType Z = (Index < 4) ? Min.Z : Max.Z;
			return TVector<RealType>(X, Y, Z);
		}

		void Contain(const TVector<RealType>& V)
		{
			// Both sides of an axis are tested independently, because the first point put into an
			// empty box must replace Min and Max alike. A NaN coordinate fails both tests and
			// leaves that axis unchanged.
			if (V.X < Min.X)
			{
				Min.X = V.X;
			}
			if (V.X > Max.X)
			{
				Max.X = V.X;
			}
			if (V.Y < Min.Y)
			{
				Min.Y = V.Y;
			}
			if (V.Y > Max.Y)
			{
				Max.Y = V.Y;
			}
			if (V.Z < Min.Z)
			{
				Min.Z = V.Z;
			}
			if (V.Z > Max.Z)
			{
				Max.Z = V.Z;
			}
		}
		void Contain(const TAxisAlignedBox3& Other)
		{
			// Merging a default empty box leaves this one as it was. An empty box with other
			// inverted bounds can still move the result.
			Min.X = TMathUtil<RealType>::Min(Min.X, Other.Min.X);
			Min.Y = TMathUtil<RealType>::Min(Min.Y, Other.Min.Y);
			Min.Z = TMathUtil<RealType>::Min(Min.Z, Other.Min.Z);
			Max.X = TMathUtil<RealType>::Max(Max.X, Other.Max.X);
			Max.Y = TMathUtil<RealType>::Max(Max.Y, Other.Max.Y);
			Max.Z = TMathUtil<RealType>::Max(Max.Z, Other.Max.Z);
		}

		// One inverted axis is enough. A box with equal Min and Max on an axis is flat, not empty.
		bool IsEmpty() const { return Max.X < Min.X || Max.Y < Min.Y || Max.Z < Min.Z; }

		// Closed containment.
		bool Contains(const TVector<RealType>& V) const
		{
			return (Min.X <= V.X) && (Min.Y <= V.Y) && (Min.Z <= V.Z) && (Max.X >= V.X) && (Max.Y >= V.Y) && (Max.Z >= V.Z);
		}
		// Testing the two extreme corners is enough for a non-empty box, since its other points
		// lie between them on each axis.
		bool Contains(const TAxisAlignedBox3& Box) const { return Contains(Box.Min) && Contains(Box.Max); }
		bool Intersects(const TAxisAlignedBox3& Box) const
		{
			// Closed test: touching boxes and flat boxes still intersect.
			return !((Box.Max.X < Min.X) || (Box.Min.X > Max.X) || (Box.Max.Y < Min.Y) || (Box.Min.Y > Max.Y) || (Box.Max.Z < Min.Z) ||
				(Box.Min.Z > Max.Z));
		}
		TAxisAlignedBox3 Intersect(const TAxisAlignedBox3& Box) const
		{
			// Boxes that only touch give a flat, non-empty result.
			TAxisAlignedBox3 Result(Min.ComponentMax(Box.Min), Max.ComponentMin(Box.Max));
			if (Result.IsEmpty())
			{
				// Replaces inverted bounds with the default empty ones so that the result can be
				// grown again. Intersecting [0, 1] with [3, 4] leaves [3, 1] on that axis;
				// containing 5 would then give [3, 5] instead of just 5.
				return Empty();
			}
			return Result;
		}

		// Width, Height and Depth are the X, Y and Z sides, clamped so that an inverted axis
		// counts as 0.
		RealType Width() const { return TMathUtil<RealType>::Max(Max.X - Min.X, RealType(0)); }
		RealType Height() const { return TMathUtil<RealType>::Max(Max.Y - Min.Y, RealType(0)); }
		RealType Depth() const { return TMathUtil<RealType>::Max(Max.Z - Min.Z, RealType(0)); }
		RealType Volume() const { return Width() * Height() * Depth(); }
		// A flat box counts both of its faces: sides 2, 3 and 0 give 12.
		RealType SurfaceArea() const
		{
			const RealType W = Width(), H = Height(), D = Depth();
			return RealType(2) * (W * H + W * D + H * D);
		}
		RealType DiagonalLength() const
		{
			// Uses unclamped differences, and squaring hides their sign, so an empty box gives a
			// positive length instead of 0.
			return TMathUtil<RealType>::Sqrt((Max.X - Min.X) * (Max.X - Min.X) + (Max.Y - Min.Y) * (Max.Y - Min.Y) + (Max.Z - Min.Z) * (Max.Z - Min.Z));
		}
		RealType MaxDim() const { return TMathUtil<RealType>::Max(Width(), TMathUtil<RealType>::Max(Height(), Depth())); }
		RealType MinDim() const { return TMathUtil<RealType>::Min(Width(), TMathUtil<RealType>::Min(Height(), Depth())); }
		int32 MaxAxisIndex() const { return TMathUtil<RealType>::Max3Index(Width(), Height(), Depth()); }
		int32 MinAxisIndex() const { return TMathUtil<RealType>::Min3Index(Width(), Height(), Depth()); }
		// Components are negative on the inverted axes of an empty box.
		TVector<RealType> Diagonal() const { return Max - Min; }
		TVector<RealType> Extents() const { return (Max - Min) * RealType(0.5); }
		// The default empty box gives the origin, as its opposite bounds cancel out.
		TVector<RealType> Center() const { return (Min + Max) * RealType(0.5); }

		void Expand(RealType Radius)
		{
			// A negative Radius shrinks the box, and an axis shorter than twice that amount
			// inverts and makes the box empty.
			Min.X -= Radius;
			Min.Y -= Radius;
			Min.Z -= Radius;
			Max.X += Radius;
			Max.Y += Radius;
			Max.Z += Radius;
		}
		void Translate(const TVector<RealType>& Translation)
		{
			Min += Translation;
			Max += Translation;
		}

		// Squared distance from V to the box (0 inside).
		RealType DistanceSquared(const TVector<RealType>& V) const
		{
			// On each axis the gap is to the nearer side, or 0 between the sides. For a box from 0
			// to 1 on each axis and V at (3, -2, 0.5) the gaps are 2, 2 and 0, giving 8.
			const RealType DX = (V.X < Min.X) ? Min.X - V.X : ((V.X > Max.X) ? V.X - Max.X : RealType(0));
			const RealType DY = (V.Y < Min.Y) ? Min.Y - V.Y : ((V.Y > Max.Y) ? V.Y - Max.Y : RealType(0));
			const RealType DZ = (V.Z < Min.Z) ? Min.Z - V.Z : ((V.Z > Max.Z) ? V.Z - Max.Z : RealType(0));
			return DX * DX + DY * DY + DZ * DZ;
		}
		RealType DistanceSquared(const TAxisAlignedBox3& Box) const
		{
			if (Box.Max.X < Min.X || Box.Min.X > Max.X || Box.Max.Y < Min.Y || Box.Min.Y > Max.Y || Box.Max.Z < Min.Z || Box.Min.Z > Max.Z)
			{
				// For separated intervals one difference is the positive gap and the other is
				// negative; the outer Max with 0 drops axes that overlap. [0, 1] against [4, 6]
				// gives Max(3, -6) = 3.
				const RealType DX = TMathUtil<RealType>::Max(RealType(0), TMathUtil<RealType>::Max(Box.Min.X - Max.X, Min.X - Box.Max.X));
				const RealType DY = TMathUtil<RealType>::Max(RealType(0), TMathUtil<RealType>::Max(Box.Min.Y - Max.Y, Min.Y - Box.Max.Y));
				const RealType DZ = TMathUtil<RealType>::Max(RealType(0), TMathUtil<RealType>::Max(Box.Min.Z - Max.Z, Min.Z - Box.Max.Z));
				return DX * DX + DY * DY + DZ * DZ;
			}
			return RealType(0);
		}
		TVector<RealType> NearestPoint(const TVector<RealType>& V) const
		{
			// Clamping each axis on its own gives the closest point of a non-empty box; a point
			// already inside comes back unchanged.
			return TVector<RealType>(TMathUtil<RealType>::Clamp(V.X, Min.X, Max.X), TMathUtil<RealType>::Clamp(V.Y, Min.Y, Max.Y),
				TMathUtil<RealType>::Clamp(V.Z, Min.Z, Max.Z));
		}
	};

	// Axis-aligned 2-D box, empty by default.
	template <typename RealType>
	struct TAxisAlignedBox2
	{
		TVector2<RealType> Min;
		TVector2<RealType> Max;

		// Inverted extremes, as in the 3-D box, so the first Contain gives exactly that point.
		TAxisAlignedBox2() : Min(TMathUtil<RealType>::MaxReal, TMathUtil<RealType>::MaxReal), Max(-TMathUtil<RealType>::MaxReal, -TMathUtil<RealType>::MaxReal) {}
		TAxisAlignedBox2(const TVector2<RealType>& InMin, const TVector2<RealType>& InMax) : Min(InMin), Max(InMax) {}

		static TAxisAlignedBox2 Empty() { return TAxisAlignedBox2(); }

		void Contain(const TVector2<RealType>& V)
		{
			// Each bound is chosen separately, so a first point sets all four.
			Min.X = (V.X < Min.X) ? V.X : Min.X;
			Min.Y = (V.Y < Min.Y) ? V.Y : Min.Y;
			Max.X = (V.X > Max.X) ? V.X : Max.X;
			Max.Y = (V.Y > Max.Y) ? V.Y : Max.Y;
		}
		void Contain(const TAxisAlignedBox2& O)
		{
			Min = Min.ComponentMin(O.Min);
			Max = Max.ComponentMax(O.Max);
		}
		bool IsEmpty() const { return Max.X < Min.X || Max.Y < Min.Y; }
		bool Contains(const TVector2<RealType>& V) const { return (Min.X <= V.X) && (Min.Y <= V.Y) && (Max.X >= V.X) && (Max.Y >= V.Y); }
		bool Intersects(const TAxisAlignedBox2& Box) const
		{
			// The boxes are apart only if a strict gap exists on X or Y, so a shared edge or
			// corner counts as intersecting.
			return !((Box.Max.X < Min.X) || (Box.Min.X > Max.X) || (Box.Max.Y < Min.Y) || (Box.Min.Y > Max.Y));
		}
		RealType Width() const { return TMathUtil<RealType>::Max(Max.X - Min.X, RealType(0)); }
		RealType Height() const { return TMathUtil<RealType>::Max(Max.Y - Min.Y, RealType(0)); }
		// Built from the clamped sides, so an empty box has area 0 and two inverted axes cannot
		// multiply to a positive value.
		RealType Area() const { return Width() * Height(); }
		RealType MaxDim() const { return TMathUtil<RealType>::Max(Width(), Height()); }
		RealType MinDim() const { return TMathUtil<RealType>::Min(Width(), Height()); }
		TVector2<RealType> Diagonal() const { return Max - Min; }
		TVector2<RealType> Extents() const { return (Max - Min) * RealType(0.5); }
		TVector2<RealType> Center() const { return (Min + Max) * RealType(0.5); }
		void Expand(RealType Radius)
		{
			// As in the 3-D box, a negative Radius can invert an axis.
			Min.X -= Radius;
			Min.Y -= Radius;
			Max.X += Radius;
			Max.Y += Radius;
		}
		RealType DistanceSquared(const TVector2<RealType>& V) const
		{
			// Gives 0 on the border as well as inside; callers wanting the true distance must take
			// the root.
			const RealType DX = (V.X < Min.X) ? Min.X - V.X : ((V.X > Max.X) ? V.X - Max.X : RealType(0));
			const RealType DY = (V.Y < Min.Y) ? Min.Y - V.Y : ((V.Y > Max.Y) ? V.Y - Max.Y : RealType(0));
			return DX * DX + DY * DY;
		}
	};

	using FAxisAlignedBox3f = TAxisAlignedBox3<float>;
	using FAxisAlignedBox3d = TAxisAlignedBox3<double>;
	using FAxisAlignedBox2f = TAxisAlignedBox2<float>;
	using FAxisAlignedBox2d = TAxisAlignedBox2<double>;
}
