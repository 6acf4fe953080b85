/*
 * Fits one collision shape to a point set by working in a normalised frame. FitPoints checks the
 * settings, scans the points for bounds and finite values, then shifts and scales them so the
 * largest half extent is about 1. The assembler for the requested type solves in that frame and
 * writes world-unit results into a local shape. That shape reaches the caller only after a last
 * cancel poll and a finiteness check, so a failed call leaves OutShape untouched. Lengths taken
 * from the frame are normalised, while those in the caller's settings are in world units, and the
 * two must not be mixed.
 */
#include "Fitting/ZMFit.h"

#include "Fitting/ZMFitInternal.h"

#include <cmath>

namespace
{
using namespace ZemloFit;

// The input scan polls at index 0 and then once per this many points, which keeps callback cost
// small on large sets.
constexpr int32 ScanPollInterval = 4096;

const TCHAR* const CancelledMessage = TEXT("Cancelled");
const TCHAR* const InstabilityMessage = TEXT("Fitting failed due to numerical instability.");
const TCHAR* const RangeMessage = TEXT("Mesh coordinate range is too large for reliable fitting.");

bool IsValidRequest(const FZMFitSettings& Settings)
{
	// The finite tests on Inflate and Tolerance matter because both are later divided by the scale
	// and added to fitted sizes. Inflate may be negative; each assembler decides whether it
	// collapses the shape.
	return Settings.MaxVertices >= 4 && Settings.MaxVertices <= 65536 && Settings.CylinderSides >= 3 && Settings.CylinderSides <= 128 && FMath::IsFinite(Settings.Inflate) && FMath::IsFinite(Settings.Tolerance) && Settings.Tolerance > 0.0;
}

bool IsFiniteVector(const FVector& V)
{
	return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
}

bool IsFiniteTransform(const FTransform& Transform)
{
	const FQuat Rotation = Transform.GetRotation();
	return FMath::IsFinite(Rotation.X) && FMath::IsFinite(Rotation.Y) && FMath::IsFinite(Rotation.Z) && FMath::IsFinite(Rotation.W) && IsFiniteVector(Transform.GetTranslation()) && IsFiniteVector(Transform.GetScale3D());
}

// Every number the caller may read back must be finite; a huge inflate can overflow
// after normalisation, and that must not pass as a successful fit.
bool IsFiniteShape(const FZMShape& Shape)
{
	if (!IsFiniteTransform(Shape.Transform) || !FMath::IsFinite(Shape.Radius) || !FMath::IsFinite(Shape.Length) || !IsFiniteVector(Shape.Dimensions))
	{
		return false;
	}
	for (const FVector& Vertex : Shape.Vertices)
	{
		if (!IsFiniteVector(Vertex))
		{
			return false;
		}
	}
	return true;
}

// Normalisation frame of one call: points map to (p - Centre) * (1 / Scale).
struct FFitFrame
{
	FVector Centre;
	double Scale;
	// Smallest half size a box, capsule or cylinder may have, in normalised units. It keeps flat
	// or single-point input from giving a shape without thickness.
	double MinHalfSize;
	double Inflate;

	FVector ToWorld(const FVector& Local) const
	{
		return Local * Scale + Centre;
	}
};

bool AssembleSphere(TConstArrayView<FVector> Points, const FFitFrame& Frame, const FZMFitSettings& Settings, FZMShape& Shape, FString& OutError)
{
	const FZMBall Ball = MinimumBall(Points);
	double RadiusSquared = Ball.RadiusSquared;
	for (const FVector& Point : Points)
	{
		RadiusSquared = FMath::Max(RadiusSquared, (Point - Ball.Center).SizeSquared());
	}
	// Points spanning less than about 1e-170 have normalised squared
	// distances that underflow: a ball that would miss them is refused.
	const double LocalRadius = FMath::Sqrt(RadiusSquared);
	for (const FVector& Point : Points)
	{
		const FVector D = Point - Ball.Center;
		// The nested hypot avoids squaring small offsets: 1e-170 squared is 1e-340, which a double
		// stores as 0, yet hypot still returns a nonzero length to compare.
		if (std::hypot(std::hypot(D.X, D.Y), D.Z) > LocalRadius * (1.0 + 1e-9))
		{
			OutError = RangeMessage;
			return false;
		}
	}
	// Inflate is normalised, so it is added before the multiplication by Scale. The result is in
	// world units, which is why the floor below uses the world Tolerance rather than MinHalfSize.
	const double Radius = (LocalRadius + Frame.Inflate) * Frame.Scale;
	if (Radius < 0.0)
	{
		OutError = TEXT("Negative inflate collapses the fitted sphere.");
		return false;
	}
	Shape.Radius = FMath::Max(Radius, Settings.Tolerance);
	Shape.Transform = FTransform(FQuat::Identity, Frame.ToWorld(Ball.Center), FVector(1.0, 1.0, 1.0));
	return true;
}

bool AssembleBox(TConstArrayView<FVector> Points, const FFitFrame& Frame, const FZMFitSettings& Settings, FZMShape& Shape, FString& OutError, TFunctionRef<bool()> Poll)
{
	FQuat Rotation = FQuat::Identity;
	// One or two points do not define a plane, so they keep the identity rotation, as an
	// axis-aligned request does.
	if (!Settings.bUseAxisAlignedBox && Points.Num() >= 3)
	{
		// FindBoxRotation returns false only when Poll reports a cancel, and Poll has then already
		// set OutError.
		if (!FindBoxRotation(Points, Poll, Rotation))
		{
			return false;
		}
	}

	FVector Min = Rotation.UnrotateVector(Points[0]);
	FVector Max = Min;
	for (int32 Index = 1; Index < Points.Num(); ++Index)
	{
		const FVector Local = Rotation.UnrotateVector(Points[Index]);
		Min = Min.ComponentMin(Local);
		Max = Max.ComponentMax(Local);
	}
	// Inflate moves every face outwards, so it is added once per half extent. Points spanning 0 to
	// 10 on X as the widest axis give Scale 5; an inflate of 1 becomes 0.2, the half extent 1.2
	// and the final size 1.2 * 2 * 5 = 12.
	const FVector Half = (Max - Min) * 0.5 + FVector(Frame.Inflate);
	if (FMath::Min3(Half.X, Half.Y, Half.Z) < 0.0)
	{
		OutError = TEXT("Negative inflate collapses the fitted box.");
		return false;
	}
	const FVector Kept = Half.ComponentMax(FVector(Frame.MinHalfSize));
	Shape.Dimensions = Kept * (2.0 * Frame.Scale);
	// The midpoint was measured in the box's own axes, so it must be rotated back before the
	// frame's scale and centre apply.
	const FVector LocalCentre = Rotation.RotateVector((Min + Max) * 0.5);
	Shape.Transform = FTransform(Rotation, LocalCentre * Frame.Scale + Frame.Centre, FVector(1.0, 1.0, 1.0));
	return true;
}

bool AssembleAxial(TConstArrayView<FVector> Points, const FFitFrame& Frame, const FZMFitSettings& Settings, bool bCapsule, FZMShape& Shape, FString& OutError)
{
	const FZMAxialFit Fit = FitAxial(Points, bCapsule);
	double Radius = Fit.Radius + Frame.Inflate;
	// A capsule's caps already carry the larger radius past both ends, so its segment length stays
	// as fitted. A cylinder has flat ends and needs the inflate added at each.
	const double Length = Fit.Length + (bCapsule ? 0.0 : 2.0 * Frame.Inflate);
	if (Radius < 0.0 || Length < 0.0)
	{
		OutError = TEXT("Negative inflate collapses the axial shape.");
		return false;
	}
	Radius = FMath::Max(Radius, Frame.MinHalfSize);
	Shape.Radius = Frame.Scale * Radius;
	Shape.Length = Frame.Scale * Length;

	FVector AxisX;
	FVector AxisY;
	const FQuat Rotation = RotationFromZ(Fit.Axis, &AxisX, &AxisY);
	const FVector AxisZ = Fit.Axis.GetSafeNormal();
	if (bCapsule)
	{
		Shape.Transform = FTransform(Rotation, Frame.ToWorld(Fit.Centre), FVector(1.0, 1.0, 1.0));
		return true;
	}

	// Two rings share the vertex budget. With MaxVertices 10 and 16 requested sides, this gives 5
	// sides and 10 vertices.
	const int32 Sides = FMath::Min(Settings.CylinderSides, Settings.MaxVertices / 2);
	if (Sides <= 2)
	{
		OutError = TEXT("Cylinder fitting needs a vertex cap of at least six.");
		return false;
	}
	// The prism's ring circumscribes the fitted circle, so the prism holds the cylinder.
	const double RingRadius = Radius / FMath::Cos(UE_DOUBLE_PI / static_cast<double>(Sides));
	// Flat input can have zero length, so the prism gets a minimum height, and Shape.Length is
	// rewritten to match the vertices.
	const double Height = FMath::Max(Length, 2.0 * Frame.MinHalfSize);
	Shape.Length = Frame.Scale * Height;
	Shape.Vertices.Reset();
	Shape.Vertices.Reserve(2 * Sides);
	// The lower ring is written first, then the upper, so matching corners lie Sides entries
	// apart.
	for (const double Z : {-0.5 * Height, 0.5 * Height})
	{
		for (int32 Side = 0; Side < Sides; ++Side)
		{
			const double Angle = 2.0 * UE_DOUBLE_PI * static_cast<double>(Side) / static_cast<double>(Sides);
			const FVector Local = Fit.Centre + AxisX * (RingRadius * FMath::Cos(Angle)) + AxisY * (RingRadius * FMath::Sin(Angle)) + AxisZ * Z;
			Shape.Vertices.Add(Frame.ToWorld(Local));
		}
	}
	return true;
}
}

bool FZMFit::FitPoints(
	TArrayView<const FVector> Points,
	EZMHullType HullType,
	const FZMFitSettings& Settings,
	FZMShape& OutShape,
	FString& OutError,
	const TFunction<bool()>& ShouldCancel)
{
	OutError.Empty();
	// Sets the error text itself, so code that sees true only has to return false.
	auto Poll = [&ShouldCancel, &OutError]() -> bool
	{
		if (ShouldCancel && ShouldCancel())
		{
			OutError = CancelledMessage;
			return true;
		}
		return false;
	};

	if (Poll())
	{
		return false;
	}
	if (Points.Num() == 0 || !IsValidRequest(Settings))
	{
		OutError = TEXT("Fitting requires points and valid finite settings.");
		return false;
	}

	const int32 Num = Points.Num();
	FVector Min = Points[0];
	FVector Max = Points[0];
	for (int32 Index = 0; Index < Num; ++Index)
	{
		if (Index % ScanPollInterval == 0 && Poll())
		{
			return false;
		}
		const FVector& Point = Points[Index];
		if (!IsFiniteVector(Point))
		{
			OutError = TEXT("Point set contains non-finite coordinates.");
			return false;
		}
		Min = Min.ComponentMin(Point);
		Max = Max.ComponentMax(Point);
	}

	const FVector Centre = (Min + Max) * 0.5;
	const FVector HalfExtent = (Max - Min) * 0.5;
	// The floor keeps the division below finite when all points coincide.
	const double Scale = FMath::Max(FMath::Max3(HalfExtent.X, HalfExtent.Y, HalfExtent.Z), 1e-12);
	// Finite points can still overflow here: -1e308 and 1e308 differ by 2e308, beyond the range of
	// a double.
	if (!IsFiniteVector(Centre) || !FMath::IsFinite(Scale))
	{
		OutError = RangeMessage;
		return false;
	}

	const double InvScale = 1.0 / Scale;
	TArray<FVector> Local;
	Local.SetNumUninitialized(Num);
	for (int32 Index = 0; Index < Num; ++Index)
	{
		Local[Index] = (Points[Index] - Centre) * InvScale;
	}

	FZMFitSettings LocalSettings = Settings;
	// Inflate and Tolerance are lengths, so they shrink by the same factor as the points. The
	// convex fitter receives these scaled settings because its input is normalised too.
	LocalSettings.Inflate = Settings.Inflate / Scale;
	LocalSettings.Tolerance = Settings.Tolerance / Scale;

	FFitFrame Frame;
	Frame.Centre = Centre;
	Frame.Scale = Scale;
	Frame.MinHalfSize = FMath::Max(1e-8, LocalSettings.Tolerance);
	Frame.Inflate = LocalSettings.Inflate;

	FZMShape Work;
	Work.Type = HullType;

	bool bAssembled = false;
	switch (HullType)
	{
	case EZMHullType::Sphere:
		bAssembled = AssembleSphere(Local, Frame, Settings, Work, OutError);
		break;
	case EZMHullType::Box:
		bAssembled = AssembleBox(Local, Frame, Settings, Work, OutError, Poll);
		break;
	case EZMHullType::Convex:
		bAssembled = FitConvex(Local, LocalSettings, Work, OutError);
		if (bAssembled)
		{
			// The convex fitter's vertices are still normalised at this point; the other
			// assemblers have already converted theirs.
			for (FVector& Vertex : Work.Vertices)
			{
				Vertex = Frame.ToWorld(Vertex);
			}
		}
		break;
	case EZMHullType::Capsule:
		bAssembled = AssembleAxial(Local, Frame, Settings, true, Work, OutError);
		break;
	case EZMHullType::Cylinder:
		bAssembled = AssembleAxial(Local, Frame, Settings, false, Work, OutError);
		break;
	default:
		OutError = TEXT("Auto Decompose requires a decomposition backend, not a single-shape fitter.");
		return false;
	}
	if (!bAssembled)
	{
		return false;
	}

	if (Poll())
	{
		return false;
	}
	if (!IsFiniteShape(Work))
	{
		OutError = InstabilityMessage;
		return false;
	}

	// The only write to OutShape, reached once every check has passed.
	OutShape = MoveTemp(Work);
	return true;
}
