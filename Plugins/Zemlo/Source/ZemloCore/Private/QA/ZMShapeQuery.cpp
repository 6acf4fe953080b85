/*
 * Turns one collision shape into a world-space form and answers geometric questions about it.
 * Build checks the transform, folds the scale into the sizes and, for convex and cylinder shapes,
 * has BuildHull fill Points, Triangles and Planes. The const methods read what that leaves behind,
 * so Build has to come first. Box, sphere and capsule are worked out by formula, hull shapes from
 * their world-space faces and points. GetBounds and the curved part of SampleSurface build on
 * Support, and IsWithin falls back to SignedDistance where face planes cannot settle the answer.
 */
#include "QA/ZMShapeQuery.h"

#include "CompGeom/ConvexHull3.h"
#include "Geometry/ZMMeshQuery.h"

#include <algorithm>

using UE::Geometry::FIndex3i;

namespace
{
	constexpr double LargestFinite = 1.7976931348623157e308;
	constexpr double FourThirdsPi = 4.1887902047863905;
	// In world units, not relative to the shape's size. It absorbs rounding, so that a point on a
	// face still counts as inside.
	constexpr double InsidePlaneSlack = 1e-10;
	constexpr double GoldenFraction = 0.6180339887498948;
	constexpr double SilverFraction = 0.414213562373095;
	constexpr double R2First = 0.7548776662466927;
	constexpr double R2Second = 0.5698402909980532;
	constexpr int32 MaxSamples = 1000000;

	FORCEINLINE bool IsFiniteVector(const FVector& V)
	{
		return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
	}

	FORCEINLINE double Frac(double X)
	{
		return X - FMath::FloorToDouble(X);
	}

	const FVector WorldAxes[6] = {
		FVector(1.0, 0.0, 0.0),
		FVector(-1.0, 0.0, 0.0),
		FVector(0.0, 1.0, 0.0),
		FVector(0.0, -1.0, 0.0),
		FVector(0.0, 0.0, 1.0),
		FVector(0.0, 0.0, -1.0),
	};

	void AddSample(const FVector& Point, const FVector& Normal, TArray<FVector>& OutPoints, TArray<FVector>* OutNormals)
	{
		OutPoints.Add(Point);
		if (OutNormals)
		{
			OutNormals->Add(Normal);
		}
	}
}

bool FZMShapeQuery::IsHullType() const
{
	return Shape.Type == EZMHullType::Convex || Shape.Type == EZMHullType::Cylinder;
}

// Undoes the translation first and the rotation second, the reverse of ToWorld. Scale plays no
// part because Build has moved it into the sizes.
FVector FZMShapeQuery::ToLocal(const FVector& P) const
{
	return Shape.Transform.GetRotation().UnrotateVector(P - Shape.Transform.GetTranslation());
}

FVector FZMShapeQuery::ToWorld(const FVector& Local) const
{
	return Shape.Transform.GetRotation().RotateVector(Local) + Shape.Transform.GetTranslation();
}

bool FZMShapeQuery::Build(const FZMShape& InShape, FString& OutError)
{
	Points.Reset();
	Triangles.Reset();
	Planes.Reset();
	bValid = false;
	OutError.Empty();

	const FTransform& SourceTransform = InShape.Transform;
	const FQuat& Rotation = SourceTransform.GetRotation();
	const bool bFiniteRotation = FMath::IsFinite(Rotation.X) && FMath::IsFinite(Rotation.Y) && FMath::IsFinite(Rotation.Z) && FMath::IsFinite(Rotation.W);
	// Rotating a vector assumes a unit quaternion, so only a small drift is let through: a squared
	// length of 1.008 passes, 1.02 is refused.
	if (!bFiniteRotation || !IsFiniteVector(SourceTransform.GetTranslation()) || !IsFiniteVector(SourceTransform.GetScale3D()) || FMath::Abs(Rotation.SizeSquared() - 1.0) > double(0.01f))
	{
		OutError = TEXT("Invalid collision shape transform.");
		return false;
	}

	Shape = InShape;

	const FVector Scale = SourceTransform.GetScale3D().GetAbs();
	if (!(FMath::Min3(Scale.X, Scale.Y, Scale.Z) > 0.0))
	{
		OutError = TEXT("Collision shape scale cannot be zero.");
		return false;
	}

	Shape.Dimensions = Shape.Dimensions * Scale;
	// Uneven scale takes the largest factor so that the shape stays round. With scale (1, 3, 2), a
	// radius of 2 becomes 6 and a capsule length of 4 becomes 8.
	Shape.Radius = Shape.Radius * FMath::Max3(Scale.X, Scale.Y, Scale.Z);
	Shape.Length = Shape.Length * Scale.Z;
	Shape.Transform.SetScale3D(FVector(1.0, 1.0, 1.0));

	bool bAnalyticValid = false;
	switch (Shape.Type)
	{
	case EZMHullType::Box:
		bAnalyticValid = Shape.Dimensions.X > 0.0 && Shape.Dimensions.Y > 0.0 && Shape.Dimensions.Z > 0.0 && IsFiniteVector(Shape.Dimensions);
		break;
	case EZMHullType::Sphere:
		bAnalyticValid = Shape.Radius > 0.0 && FMath::IsFinite(Shape.Radius);
		break;
	case EZMHullType::Capsule:
		bAnalyticValid = Shape.Radius > 0.0 && FMath::IsFinite(Shape.Radius) && Shape.Length >= 0.0 && FMath::IsFinite(Shape.Length);
		break;
	case EZMHullType::Convex:
	case EZMHullType::Cylinder:
		// Passes InShape rather than Shape, whose scale has just been reset to one: the vertices
		// still need the scale, including any mirroring. BuildHull sets bValid itself.
		if (!BuildHull(InShape, OutError))
		{
			Points.Reset();
			Triangles.Reset();
			Planes.Reset();
			return false;
		}
		return true;
	// Types without a case, such as AutoDecompose, leave bAnalyticValid false and end in the error
	// below.
	default:
		break;
	}

	if (!bAnalyticValid)
	{
		OutError = TEXT("Unsupported or degenerate collision shape.");
		return false;
	}
	bValid = true;
	return true;
}

// Expects Build to have emptied the arrays, and leaves it to Build to clear partial results on
// failure.
bool FZMShapeQuery::BuildHull(const FZMShape& Source, FString& OutError)
{
	const int32 NumSource = Source.Vertices.Num();
	TArray<FVector> World;
	World.Reserve(NumSource);
	FBox Box(ForceInit);
	for (const FVector& Vertex : Source.Vertices)
	{
		const FVector P = Source.Transform.TransformPosition(Vertex);
		if (!IsFiniteVector(P))
		{
			OutError = TEXT("Convex contains a non-finite coordinate.");
			return false;
		}
		World.Add(P);
		Box += P;
	}

	// Exact duplicates are dropped, the first occurrence keeps its place. Sorting
	// indices groups equal positions (0 and -0 compare equal) without hashing.
	{
		TArray<int32> Order;
		Order.SetNumUninitialized(NumSource);
		for (int32 Index = 0; Index < NumSource; ++Index)
		{
			Order[Index] = Index;
		}
		std::sort(Order.GetData(), Order.GetData() + NumSource, [&World](int32 L, int32 R)
			{
				const FVector& A = World[L];
				const FVector& B = World[R];
				if (A.X != B.X)
				{
					return A.X < B.X;
				}
				if (A.Y != B.Y)
				{
					return A.Y < B.Y;
				}
				if (A.Z != B.Z)
				{
					return A.Z < B.Z;
				}
				return L < R; });
		TArray<bool> bKeep;
		bKeep.Init(false, NumSource);
		for (int32 Position = 0; Position < NumSource; ++Position)
		{
			// Ties sort by index, so the first entry of an equal run is the earliest in the
			// source. Vertices A, B, A with A < B sort to 0, 2, 1; indices 0 and 1 are kept and
			// Points becomes A, B.
			bKeep[Order[Position]] = Position == 0 || World[Order[Position]] != World[Order[Position - 1]];
		}
		Points.Reserve(NumSource);
		for (int32 Index = 0; Index < NumSource; ++Index)
		{
			if (bKeep[Index])
			{
				Points.Add(World[Index]);
			}
		}
	}

	const FVector Center = Box.GetCenter();
	const double HalfExtent = Box.GetExtent().GetMax();
	// Catches an empty list, vertices that all coincide (half extent 0) and extents that overflow.
	// A flat set passes here and is refused by the hull's dimension.
	if (NumSource == 0 || !(HalfExtent > 0.0) || !FMath::IsFinite(HalfExtent) || !IsFiniteVector(Center))
	{
		OutError = TEXT("Convex surface requires finite non-coplanar vertices.");
		return false;
	}

	// The hull is solved in a frame centred on the box with unit largest half extent,
	// so its tolerances do not depend on the shape's size or position.
	const int32 NumPoints = Points.Num();
	TArray<FVector> Normalised;
	Normalised.Reserve(NumPoints);
	FVector Centroid(0.0, 0.0, 0.0);
	for (const FVector& P : Points)
	{
		// Keeps the order of Points, so hull indices fit both arrays. A 200 x 100 x 50 box has
		// half extent 100 and spans 1, 0.5 and 0.25 to either side here.
		const FVector Q = (P - Center) / HalfExtent;
		Normalised.Add(Q);
		Centroid += Q;
	}
	Centroid = Centroid / double(FMath::Max(NumPoints, 1));

	UE::Geometry::TConvexHull3<double> Hull;
	const bool bSolved = NumPoints >= 4 && Hull.Solve(NumPoints, [&Normalised](int32 Index)
											   { return Normalised[Index]; });
	if (!bSolved || Hull.GetDimension() != 3)
	{
		OutError = TEXT("Convex surface requires non-coplanar vertices.");
		return false;
	}

	for (const FIndex3i& Face : Hull.GetTriangles())
	{
		const FVector& QA = Normalised[Face.A];
		FVector Normal = (Normalised[Face.B] - QA) ^ (Normalised[Face.C] - QA);
		const double Largest = Normal.GetAbsMax();
		if (!IsFiniteVector(Normal))
		{
			OutError = TEXT("Convex surface has non-finite geometry.");
			return false;
		}
		// A face without area has no direction. Skipping it before either Add keeps Triangles and
		// Planes parallel.
		if (Largest == 0.0)
		{
			continue;
		}
		// GetSafeNormal returns zero for very short vectors, which a thin face can produce.
		// Dividing by the largest component first brings the length to between 1 and the square
		// root of 3.
		Normal = (Normal / Largest).GetSafeNormal();
		FIndex3i Stored(Face.A, Face.B, Face.C);
		// The average of the points lies inside the hull, so a normal facing it points inward. Two
		// indices are swapped along with the sign to keep the winding in step.
		if (((Centroid - QA) | Normal) > 0.0)
		{
			Normal = -Normal;
			Stored = FIndex3i(Face.A, Face.C, Face.B);
		}
		Triangles.Add(Stored);
		FFacePlane Plane;
		Plane.Normal = Normal;
		// Even scaling and shifting leave directions unchanged, so the normal also holds in world
		// space; only the offset needs the world point.
		Plane.W = Normal | Points[Face.A];
		Planes.Add(Plane);
	}

	// Four faces, a tetrahedron, are the fewest that can enclose a volume.
	bValid = Triangles.Num() >= 4;
	if (!bValid)
	{
		OutError = TEXT("Unsupported or degenerate collision shape.");
		return false;
	}
	return true;
}

double FZMShapeQuery::SignedDistance(const FVector& P) const
{
	if (!bValid || !IsFiniteVector(P))
	{
		return LargestFinite;
	}

	switch (Shape.Type)
	{
	case EZMHullType::Box:
	{
		// Q holds the signed gap per axis. Outside, its positive parts form the distance; inside,
		// the largest gap counts. For a cube of edge 2, local (3, 0, 0) gives Q = (2, -1, -1) and
		// distance 2, while the centre gives -1.
		const FVector Q = ToLocal(P).GetAbs() - Shape.Dimensions * 0.5;
		const FVector Outside(FMath::Max(Q.X, 0.0), FMath::Max(Q.Y, 0.0), FMath::Max(Q.Z, 0.0));
		return FMath::Min(FMath::Max3(Q.X, Q.Y, Q.Z), 0.0) + Outside.Size();
	}
	case EZMHullType::Sphere:
		return ToLocal(P).Size() - Shape.Radius;
	case EZMHullType::Capsule:
	{
		const FVector L = ToLocal(P);
		const double HalfLength = Shape.Length * 0.5;
		// The part of Z beyond the core segment, 0 alongside it. With Length 4 and Radius 1, local
		// (0, 0, 5) leaves 3 and a distance of 2.
		const double AxisOffset = L.Z - FMath::Clamp(L.Z, -HalfLength, HalfLength);
		return FMath::Sqrt(L.X * L.X + L.Y * L.Y + AxisOffset * AxisOffset) - Shape.Radius;
	}
	default:
		break;
	}

	double BestSquared = LargestFinite;
	for (const FIndex3i& Tri : Triangles)
	{
		const FVector Closest = FZMMeshQuery::ClosestPointOnTriangle(P, Points[Tri.A], Points[Tri.B], Points[Tri.C]);
		BestSquared = FMath::Min(BestSquared, FVector::DistSquared(P, Closest));
	}
	const double Distance = FMath::Sqrt(BestSquared);
	// The triangle search yields no sign. Lying in front of a single plane is enough to be outside
	// a convex hull.
	for (const FFacePlane& Plane : Planes)
	{
		if ((Plane.Normal | P) - Plane.W > InsidePlaneSlack)
		{
			return Distance;
		}
	}
	return -Distance;
}

bool FZMShapeQuery::IsWithin(const FVector& P, double Margin) const
{
	if (!bValid || !IsFiniteVector(P))
	{
		return false;
	}
	if (IsHullType())
	{
		bool bInsideAll = true;
		for (const FFacePlane& Plane : Planes)
		{
			const double Gap = (Plane.Normal | P) - Plane.W;
			// The hull is at least as far away as any of its planes, so one gap above Margin
			// settles the answer without a triangle search.
			if (Gap > Margin + InsidePlaneSlack)
			{
				return false;
			}
			bInsideAll = bInsideAll && Gap <= InsidePlaneSlack;
		}
		if (bInsideAll)
		{
			return true;
		}
	}
	// Near edges and corners small gaps prove nothing. For a hull cube of edge 2 centred on the
	// origin and Margin 0.5, (1.4, 1.4, 1.4) has gaps of 0.4 but lies about 0.69 away.
	return Margin >= SignedDistance(P);
}

// Sphere and capsule need the unit direction to step out by the radius; box and hull compare signs
// or dot products, so the length of Direction does not matter there.
FVector FZMShapeQuery::Support(const FVector& Direction) const
{
	const FVector Unit = Direction.GetSafeNormal();
	const FVector& Translation = Shape.Transform.GetTranslation();
	switch (Shape.Type)
	{
	case EZMHullType::Sphere:
		return Translation + Unit * Shape.Radius;
	case EZMHullType::Capsule:
	{
		const FVector Axis = Shape.Transform.GetRotation().RotateVector(FVector(0.0, 0.0, 1.0));
		const double HalfLength = Shape.Length * 0.5;
		const FVector Centre = Translation + Axis * ((Direction | Axis) >= 0.0 ? HalfLength : -HalfLength);
		return Centre + Unit * Shape.Radius;
	}
	case EZMHullType::Box:
	{
		const FVector Local = Shape.Transform.GetRotation().UnrotateVector(Direction);
		const FVector Half = Shape.Dimensions * 0.5;
		const FVector Corner(Local.X >= 0.0 ? Half.X : -Half.X, Local.Y >= 0.0 ? Half.Y : -Half.Y, Local.Z >= 0.0 ? Half.Z : -Half.Z);
		return ToWorld(Corner);
	}
	default:
		break;
	}

	if (Points.IsEmpty())
	{
		return FVector(0.0, 0.0, 0.0);
	}
	int32 Best = 0;
	double BestDot = Direction | Points[0];
	for (int32 Index = 1; Index < Points.Num(); ++Index)
	{
		const double Dot = Direction | Points[Index];
		// Strictly greater, so the lowest index wins among equally far points.
		if (Dot > BestDot)
		{
			BestDot = Dot;
			Best = Index;
		}
	}
	return Points[Best];
}

FBox FZMShapeQuery::GetBounds() const
{
	if (!bValid)
	{
		return FBox(ForceInit);
	}
	// The support points belong to the shape, so merging all their components cannot push the box
	// past it.
	FVector Min = Support(WorldAxes[0]);
	FVector Max = Min;
	for (int32 Axis = 1; Axis < 6; ++Axis)
	{
		const FVector P = Support(WorldAxes[Axis]);
		Min = Min.ComponentMin(P);
		Max = Max.ComponentMax(P);
	}
	return FBox(Min, Max);
}

double FZMShapeQuery::Volume() const
{
	if (!bValid)
	{
		return 0.0;
	}
	const double R = Shape.Radius;
	switch (Shape.Type)
	{
	case EZMHullType::Capsule:
		// Length covers only the straight part; the two caps make one full sphere. Radius 1 and
		// Length 2 give about 4.19 + 6.28 = 10.47.
		return FourThirdsPi * R * R * R + UE_DOUBLE_PI * R * R * Shape.Length;
	case EZMHullType::Sphere:
		return FourThirdsPi * R * R * R;
	case EZMHullType::Box:
		return Shape.Dimensions.X * Shape.Dimensions.Y * Shape.Dimensions.Z;
	default:
		break;
	}
	if (Triangles.IsEmpty())
	{
		return 0.0;
	}
	const FVector& P0 = Points[0];
	double Sum = 0.0;
	for (const FIndex3i& Tri : Triangles)
	{
		// Six times the signed volume of the tetrahedron from P0 to the face. In a unit cube with
		// P0 at a corner, the six triangles on the far faces add 1 each and the others 0, so the
		// result is 6 / 6 = 1.
		Sum += (Points[Tri.A] - P0) | ((Points[Tri.B] - P0) ^ (Points[Tri.C] - P0));
	}
	return FMath::Abs(Sum) / 6.0;
}

// Count is a target, not the exact output size, since fixed points come on top. A box asked for 64
// gets 10 per face plus 8 corners, 68 in all.
void FZMShapeQuery::SampleSurface(int32 Count, TArray<FVector>& OutPoints, TArray<FVector>* OutNormals) const
{
	OutPoints.Reset();
	if (OutNormals)
	{
		OutNormals->Reset();
	}
	if (Count <= 0 || !bValid)
	{
		return;
	}
	int32 N = FMath::Min(Count, MaxSamples);
	// The minimum of 6 gives each box face at least one sample.
	if (N < 7)
	{
		N = 6;
	}
	const FQuat& Rotation = Shape.Transform.GetRotation();
	const FVector Zero(0.0, 0.0, 0.0);

	if (IsHullType())
	{
		const int32 NumTriangles = Triangles.Num();
		TArray<double> Cumulative;
		Cumulative.SetNumUninitialized(NumTriangles);
		double Total = 0.0;
		for (int32 T = 0; T < NumTriangles; ++T)
		{
			const FIndex3i& Tri = Triangles[T];
			Total += ((Points[Tri.B] - Points[Tri.A]) ^ (Points[Tri.C] - Points[Tri.A])).Size();
			Cumulative[T] = Total;
		}

		OutPoints.Reserve(Points.Num() + N);
		if (OutNormals)
		{
			OutNormals->Reserve(Points.Num() + N);
		}
		// A corner has no single face direction, so these points carry a zero normal.
		for (const FVector& P : Points)
		{
			AddSample(P, Zero, OutPoints, OutNormals);
		}
		for (int32 I = 0; I < N; ++I)
		{
			const double Step = double(I) + 0.5;
			// Picks triangles in proportion to area. With running sums 1 and 4 and N = 4, the
			// targets 0.5, 1.5, 2.5 and 3.5 choose triangle 0 once and triangle 1 three times.
			const double Target = Step / double(N) * Total;
			int32 T = int32(std::lower_bound(Cumulative.GetData(), Cumulative.GetData() + NumTriangles, Target) - Cumulative.GetData());
			if (T >= NumTriangles)
			{
				T = NumTriangles - 1;
			}
			// The square root evens out the density; without it samples would crowd around corner
			// A. The three weights add up to 1, so the point stays on the triangle.
			const double S = FMath::Sqrt(Frac(Step * R2First));
			const double R = Frac(Step * R2Second);
			const FIndex3i& Tri = Triangles[T];
			const FVector P = Points[Tri.A] * (1.0 - S) + Points[Tri.B] * ((1.0 - R) * S) + Points[Tri.C] * (R * S);
			AddSample(P, Planes[T].Normal, OutPoints, OutNormals);
		}
		return;
	}

	if (Shape.Type == EZMHullType::Box)
	{
		const FVector Half = Shape.Dimensions * 0.5;
		const int32 PerFace = N / 6;
		OutPoints.Reserve(PerFace * 6 + 8);
		if (OutNormals)
		{
			OutNormals->Reserve(PerFace * 6 + 8);
		}
		for (int32 Face = 0; Face < 6; ++Face)
		{
			const int32 Axis = Face / 2;
			const double Sign = (Face % 2 == 0) ? 1.0 : -1.0;
			const int32 AxisU = (Axis + 1) % 3;
			const int32 AxisV = (Axis + 2) % 3;
			FVector LocalNormal(0.0, 0.0, 0.0);
			LocalNormal[Axis] = Sign;
			const FVector Normal = Rotation.RotateVector(LocalNormal);
			for (int32 K = 0; K < PerFace; ++K)
			{
				const double Step = double(K) + 0.5;
				FVector Local;
				Local[Axis] = Sign * Half[Axis];
				Local[AxisU] = (2.0 * Frac(Step * GoldenFraction) - 1.0) * Half[AxisU];
				Local[AxisV] = (2.0 * Frac(Step * SilverFraction) - 1.0) * Half[AxisV];
				AddSample(ToWorld(Local), Normal, OutPoints, OutNormals);
			}
		}
		for (const double SignX : {-1.0, 1.0})
		{
			for (const double SignY : {-1.0, 1.0})
			{
				AddSample(ToWorld(FVector(SignX * Half.X, SignY * Half.Y, -Half.Z)), Zero, OutPoints, OutNormals);
				AddSample(ToWorld(FVector(SignX * Half.X, SignY * Half.Y, Half.Z)), Zero, OutPoints, OutNormals);
			}
		}
		return;
	}

	// Sphere and capsule: the cylindrical side takes its share of samples by area, the
	// caps (or the whole sphere) a golden-angle spiral.
	const double Radius = Shape.Radius;
	const double Length = Shape.Type == EZMHullType::Capsule ? Shape.Length : 0.0;
	const double SideArea = Shape.Type == EZMHullType::Capsule ? 2.0 * UE_DOUBLE_PI * Radius * Length : 0.0;
	// Truncated, with the remainder going to the caps. Radius 1, Length 1 and N = 64 give 21 side
	// and 43 cap samples. A sphere has no side area and gets 0, so the loop dividing by SideCount
	// does not run.
	const int32 SideCount = int32(double(N) * SideArea / (4.0 * UE_DOUBLE_PI * Radius * Radius + SideArea));
	const int32 CapCount = N - SideCount;
	OutPoints.Reserve(N + 6);
	if (OutNormals)
	{
		OutNormals->Reserve(N + 6);
	}
	for (int32 K = 0; K < SideCount; ++K)
	{
		const double Theta = 2.0 * UE_DOUBLE_PI * Frac(double(K) * GoldenFraction);
		const double CosTheta = FMath::Cos(Theta);
		const double SinTheta = FMath::Sin(Theta);
		const FVector Local(Radius * CosTheta, Radius * SinTheta, ((double(K) + 0.5) / double(SideCount) - 0.5) * Length);
		AddSample(ToWorld(Local), Rotation.RotateVector(FVector(CosTheta, SinTheta, 0.0)), OutPoints, OutNormals);
	}
	for (int32 K = 0; K < CapCount; ++K)
	{
		const double Theta = 2.0 * UE_DOUBLE_PI * Frac(double(K) * GoldenFraction);
		const double CosTheta = FMath::Cos(Theta);
		const double SinTheta = FMath::Sin(Theta);
		// Equal steps in Z cut a sphere into bands of equal area, which keeps the density even. A
		// CapCount of 4 gives 0.75, 0.25, -0.25 and -0.75.
		const double Z = 1.0 - 2.0 * (double(K) + 0.5) / double(CapCount);
		const double Rho = FMath::Sqrt(FMath::Max(0.0, 1.0 - Z * Z));
		FVector Local(Radius * Rho * CosTheta, Radius * Rho * SinTheta, Radius * Z);
		if (Shape.Type == EZMHullType::Capsule)
		{
			// Moves each half of the sphere out to its end of the segment; the normals stay those
			// of the sphere.
			Local.Z += Z >= 0.0 ? Length * 0.5 : -Length * 0.5;
		}
		AddSample(ToWorld(Local), Rotation.RotateVector(FVector(Rho * CosTheta, Rho * SinTheta, Z)), OutPoints, OutNormals);
	}
	for (const FVector& Axis : WorldAxes)
	{
		// Adds the extreme points the spiral can miss, so the samples reach the full bounds. On
		// these round shapes the normal at a support point is the direction itself.
		AddSample(Support(Axis), Axis, OutPoints, OutNormals);
	}
}
