/*
 * Converts fitted shape descriptions into the engine's aggregate collision geometry, and copies
 * such aggregates together with their per-element flags. Each shape's transform is checked before
 * its element is built, since the builders use its scale and rotation without testing them again.
 * Elements gather in a local aggregate that replaces the target only once every shape has
 * converted, so a failure leaves the target as it was. Converting and copying both end with a
 * clone, after which the collision and mass flags are set again element by element.
 */
#include "Bake/ZMShapeConversion.h"

#include "CompGeom/ConvexHull3.h"

#include <cfloat>

namespace
{
	// The engine keeps element sizes in single precision.
	constexpr double MaxFloat = double(FLT_MAX);

	bool IsFiniteVector(const FVector& V)
	{
		return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
	}

	bool IsFloatSize(double Size)
	{
		// NaN fails the first comparison and infinity the second, so no separate finiteness test
		// is needed.
		return Size > 0.0 && Size <= MaxFloat;
	}

	bool IsFloatCoordinate(double Value)
	{
		return FMath::IsFinite(Value) && FMath::Abs(Value) <= MaxFloat;
	}

	bool CheckTransform(const FTransform& Transform, FString& OutError)
	{
		const FQuat& Rotation = Transform.GetRotation();
		const bool bFinite = FMath::IsFinite(Rotation.X) && FMath::IsFinite(Rotation.Y) && FMath::IsFinite(Rotation.Z) && FMath::IsFinite(Rotation.W) && IsFiniteVector(Transform.GetTranslation()) && IsFiniteVector(Transform.GetScale3D());
		const double SizeSquared = Rotation.X * Rotation.X + Rotation.Y * Rotation.Y + Rotation.Z * Rotation.Z + Rotation.W * Rotation.W;
		// A squared length of 1 may be off by 0.01: a lone W of 1.004 gives about 1.008 and
		// passes, 1.01 gives 1.0201 and fails, as does an all-zero rotation.
		if (!bFinite || !(FMath::Abs(SizeSquared - 1.0) <= 0.01))
		{
			OutError = TEXT("Collision shape has an invalid transform.");
			return false;
		}
		const FVector Scale = Transform.GetScale3D().GetAbs();
		if (!(FMath::Min3(Scale.X, Scale.Y, Scale.Z) > double(UE_SMALL_NUMBER)))
		{
			OutError = TEXT("Collision shape scale must be nonzero on every axis.");
			return false;
		}
		return true;
	}

	// The whole transform is baked into the vertices, so the element's own transform is left at
	// its default.
	bool AppendConvex(const FZMShape& Shape, FKAggregateGeom& Geom, FString& OutError)
	{
		TArray<FVector> Points;
		Points.Reserve(Shape.Vertices.Num());
		for (const FVector& Vertex : Shape.Vertices)
		{
			const FVector Point = Shape.Transform.TransformPosition(Vertex);
			if (!IsFloatCoordinate(Point.X) || !IsFloatCoordinate(Point.Y) || !IsFloatCoordinate(Point.Z))
			{
				OutError = TEXT("Convex shape contains a non-finite vertex or exceeds Chaos float coordinate range.");
				return false;
			}
			Points.Add(Point);
		}

		UE::Geometry::TConvexHull3<double> Hull;
		// The count is tested first, so the solver never runs on fewer than four points; points in
		// one plane fail the dimension test instead.
		if (Points.Num() < 4 || !Hull.Solve(Points.Num(), [&Points](int32 Index)
									{ return Points[Index]; }) ||
			Hull.GetDimension() != 3)
		{
			OutError = TEXT("Convex shape requires at least four non-coplanar vertices.");
			return false;
		}

		FKConvexElem& Elem = Geom.ConvexElems.AddDefaulted_GetRef();
		// Interior points stay in the vertex data; only the hull's corners are indexed.
		Elem.VertexData = MoveTemp(Points);
		Elem.IndexData.Reserve(Hull.GetTriangles().Num() * 3);
		// Hull triangles index the points in the order given to Solve, so VertexData must keep
		// that order and the unused points.
		for (const UE::Geometry::FIndex3i& Triangle : Hull.GetTriangles())
		{
			Elem.IndexData.Append({Triangle.A, Triangle.B, Triangle.C});
		}
		Elem.UpdateElemBox();
		return true;
	}

	// Appends the shape's element and returns it, or nullptr with the failure in OutError.
	FKShapeElem* AppendElement(const FZMShape& Shape, FKAggregateGeom& Geom, FString& OutError)
	{
		const FTransform& Transform = Shape.Transform;
		const FVector Scale = Transform.GetScale3D().GetAbs();
		// Round shapes take the largest axis scale for their radius: scale (1, 2, 3) turns radius
		// 10 into 30, while a capsule's length follows Z alone.
		const double MaxScale = FMath::Max3(Scale.X, Scale.Y, Scale.Z);
		switch (Shape.Type)
		{
		case EZMHullType::Box:
		{
			const FVector Extents(Scale.X * Shape.Dimensions.X, Scale.Y * Shape.Dimensions.Y, Scale.Z * Shape.Dimensions.Z);
			if (!IsFloatSize(Extents.X) || !IsFloatSize(Extents.Y) || !IsFloatSize(Extents.Z))
			{
				OutError = TEXT("Box dimensions must be finite and positive.");
				return nullptr;
			}
			FKBoxElem& Elem = Geom.BoxElems.AddDefaulted_GetRef();
			Elem.Center = Transform.GetTranslation();
			Elem.Rotation = Transform.GetRotation().Rotator();
			Elem.X = float(Extents.X);
			Elem.Y = float(Extents.Y);
			Elem.Z = float(Extents.Z);
			return &Elem;
		}
		case EZMHullType::Sphere:
		{
			const double Radius = MaxScale * Shape.Radius;
			if (!IsFloatSize(Radius))
			{
				OutError = TEXT("Sphere radius must be finite and positive.");
				return nullptr;
			}
			FKSphereElem& Elem = Geom.SphereElems.AddDefaulted_GetRef();
			Elem.Center = Transform.GetTranslation();
			Elem.Radius = float(Radius);
			return &Elem;
		}
		case EZMHullType::Capsule:
		{
			const double Radius = MaxScale * Shape.Radius;
			const double Length = Scale.Z * Shape.Length;
			// A zero length is accepted, which leaves a capsule with the form of a sphere.
			if (!IsFloatSize(Radius) || !(Length >= 0.0 && Length <= MaxFloat))
			{
				OutError = TEXT("Capsule radius must be positive and its segment length nonnegative.");
				return nullptr;
			}
			FKSphylElem& Elem = Geom.SphylElems.AddDefaulted_GetRef();
			Elem.Center = Transform.GetTranslation();
			Elem.Rotation = Transform.GetRotation().Rotator();
			Elem.Radius = float(Radius);
			Elem.Length = float(Length);
			return &Elem;
		}
		// Cylinders are built from their vertices like any convex shape; their radius and length
		// are not read here.
		case EZMHullType::Convex:
		case EZMHullType::Cylinder:
			return AppendConvex(Shape, Geom, OutError) ? &Geom.ConvexElems.Last() : nullptr;
		default:
			OutError = TEXT("Only fitted collision shapes can be converted to native collision.");
			return nullptr;
		}
	}
}

bool FZMShapeConversion::ToAggregate(const TArray<FZMShape>& Shapes, FKAggregateGeom& OutGeom, FString& OutError)
{
	OutError.Empty();
	FKAggregateGeom Local;
	for (const FZMShape& Shape : Shapes)
	{
		if (!CheckTransform(Shape.Transform, OutError))
		{
			return false;
		}
		FKShapeElem* Elem = AppendElement(Shape, Local, OutError);
		if (Elem == nullptr)
		{
			return false;
		}
		// Elem points into one of Local's arrays, which a later append may reallocate, so it is
		// filled in before the next shape.
		Elem->SetName(Shape.Name);
		Elem->SetCollisionEnabled(Shape.CollisionEnabled);
		Elem->SetContributeToMass(Shape.bContributeToMass);
	}

	OutGeom.FreeRenderInfo();
	OutGeom.CloneAgg(Local);
	RestoreCopiedFlags(Local, OutGeom);
	return true;
}

void FZMShapeConversion::CopyAggregate(const FKAggregateGeom& Source, FKAggregateGeom& Destination)
{
	// Copying onto itself would release and rebuild the very elements being read.
	if (&Source == &Destination)
	{
		return;
	}
	Destination.FreeRenderInfo();
	Destination.CloneAgg(Source);
	RestoreCopiedFlags(Source, Destination);
}

// Pairs elements by index and checks count and types in a first pass, so a false return has
// changed nothing. Two boxes and a sphere against one box and two spheres agree in count but fail
// on type.
bool FZMShapeConversion::RestoreCopiedFlags(const FKAggregateGeom& Source, FKAggregateGeom& Destination)
{
	const int32 Count = Source.GetElementCount();
	if (Count != Destination.GetElementCount())
	{
		return false;
	}
	for (int32 Index = 0; Index < Count; ++Index)
	{
		if (Source.GetElement(Index)->GetShapeType() != Destination.GetElement(Index)->GetShapeType())
		{
			return false;
		}
	}
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FKShapeElem* From = Source.GetElement(Index);
		FKShapeElem* To = Destination.GetElement(Index);
		To->SetCollisionEnabled(From->GetCollisionEnabled());
		To->SetContributeToMass(From->GetContributeToMass());
	}
	return true;
}
