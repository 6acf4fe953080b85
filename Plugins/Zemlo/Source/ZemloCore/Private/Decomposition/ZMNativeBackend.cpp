// The "Native" backend's plain road and the routines both roads share. Every exit, cancelled or
// failed, releases the engine objects with the call's stack; nothing is thrown.

#include "Decomposition/ZMNativeBackend.h"

#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"
#include "QA/ZMNavigationClearance.h"

// Turns a triangle mesh into convex shapes through the engine's decomposition. Decompose hands
// requests with clearance samples to the walkable road. Otherwise it builds an engine mesh, splits
// until the hull budget is met or nothing splits further, merges any excess, and reads each part
// back as points. Nothing is shared between calls: the mesh, the decomposition and the progress
// object live on the stack, linked to the caller's token by BindCancel.
const TCHAR* const ZMNative::ManifoldText = TEXT("Native decomposition requires manifold triangle connectivity.");
const TCHAR* const ZMNative::NoElementText = TEXT("Native decomposition did not produce any convex elements.");

using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FIndex3i;

FName FZMNativeBackend::GetId() const
{
	return FName(TEXT("Native"));
}

FText FZMNativeBackend::GetDisplayName() const
{
	return NSLOCTEXT("Zemlo", "Native", "Native Unreal");
}

FZMShape FZMNativeBackend::MakeConvexShape(TArray<FVector3d> Points)
{
	FZMShape Shape;
	Shape.Type = EZMHullType::Convex;
	Shape.Vertices = MoveTemp(Points);
	return Shape;
}

void FZMNativeBackend::BindCancel(const FZMCancelToken& Cancel, FProgressCancel& OutProgress)
{
	// The lambda keeps this address, so the token must outlive the progress object.
	const FZMCancelToken* Token = &Cancel;
	OutProgress.CancelF = [Token]()
	{ return Token->IsCancelled(); };
}

UE::Geometry::FNegativeSpaceSampleSettings FZMNativeBackend::NegativeSpaceSettings(const FZMDecompositionSettings& Settings)
{
	UE::Geometry::FNegativeSpaceSampleSettings Out;
	Out.TargetNumSamples = 200;
	// Only the primitive tolerance has a floor: 0.002 becomes 0.01, while the walkable tolerance
	// passes through as given.
	Out.ReduceRadiusMargin = Settings.bProtectWalkableClearance ? Settings.WalkableClearanceTolerance : FMath::Max(0.01, Settings.PrimitiveTolerance);
	Out.MinRadius = Settings.NegativeSpaceRadius;
	return Out;
}

bool FZMNativeBackend::BuildEngineMesh(const FZMMeshData& Mesh, double VolumeTolerance, FDynamicMesh3& OutMesh, FString& OutError)
{
	FBox Bounds(ForceInit);
	for (const FVector& P : Mesh.Vertices)
	{
		// Ids match source indices only if OutMesh arrives empty, and the triangles below rely on
		// that match.
		OutMesh.AppendVertex(P);
		Bounds += P;
	}
	// Measuring from the centre keeps the sum accurate far from the origin, and for an open mesh,
	// whose sum depends on the origin, makes the sign independent of where the mesh stands.
	const FVector Center = Bounds.IsValid ? Bounds.GetCenter() : FVector::ZeroVector;
	if (Mesh.Triangles.IsEmpty())
	{
		return true;
	}
	const int32 NumVertices = Mesh.Vertices.Num();
	auto Valid = [NumVertices](int32 I)
	{ return I >= 0 && I < NumVertices; };
	double Volume6 = 0.0;
	for (const FIntVector& T : Mesh.Triangles)
	{
		// Triangles with an index outside the array are left out of the sum, which would otherwise
		// read past it.
		if (Valid(T.X) && Valid(T.Y) && Valid(T.Z))
		{
			const FVector A = Mesh.Vertices[T.X] - Center;
			const FVector B = Mesh.Vertices[T.Y] - Center;
			const FVector D = Mesh.Vertices[T.Z] - Center;
			Volume6 += FVector::DotProduct(A, FVector::CrossProduct(B, D));
		}
	}
	// The engine's facing is the reverse of ours: an outward source reaches it with its corners swapped.
	const bool bSwap = Volume6 > -VolumeTolerance;
	for (const FIntVector& T : Mesh.Triangles)
	{
		const int32 Id = bSwap ? OutMesh.AppendTriangle(T.X, T.Z, T.Y, 0) : OutMesh.AppendTriangle(T.X, T.Y, T.Z, 0);
		// A negative id is the engine's refusal; OutMesh then holds only the triangles added so
		// far.
		if (Id < 0)
		{
			OutError = ZMNative::ManifoldText;
			return false;
		}
	}
	return true;
}

bool FZMNativeBackend::HullPoints(const FConvexDecomposition3& Decomposition, int32 PartIndex, TArray<FVector3d>& OutPoints)
{
	OutPoints.Reset();
	if (PartIndex < 0 || PartIndex >= Decomposition.NumHulls())
	{
		return false;
	}
	const FConvexDecomposition3::FConvexPart& Part = Decomposition.Decomposition[PartIndex];
	const FDynamicMesh3& Geo = Part.InternalGeo;
	TArray<int32> Ids;
	for (const FIndex3i& T : Part.HullTriangles)
	{
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			if (Geo.IsVertex(T[Corner]))
			{
				Ids.Add(T[Corner]);
			}
		}
	}
	// Neighbouring triangles share corners, so ids repeat. Sorting puts equal ids side by side,
	// and the pass below compacts them in place: 7, 2, 7, 5 becomes 2, 5, 7.
	Ids.Sort();
	int32 Kept = 0;
	for (int32 I = 0; I < Ids.Num(); ++I)
	{
		if (I == 0 || Ids[I] != Ids[I - 1])
		{
			Ids[Kept++] = Ids[I];
		}
	}
	Ids.SetNum(Kept);
	// This tests the triangle list, not Ids: hull triangles without one valid corner yield no
	// points and false.
	if (Part.HullTriangles.IsEmpty())
	{
		for (int32 Vid = 0; Vid < Geo.MaxVertexID(); ++Vid)
		{
			// Ids can have gaps, so each one up to the maximum is checked.
			if (Geo.IsVertex(Vid))
			{
				Ids.Add(Vid);
			}
		}
	}
	for (const int32 Vid : Ids)
	{
		OutPoints.Add(Decomposition.ResultTransform.TransformPosition(Geo.GetVertex(Vid)));
	}
	return !OutPoints.IsEmpty();
}

FZMCollisionResult FZMNativeBackend::Decompose(const FZMDecompRequest& Request) const
{
	const FZMCancelToken& Cancel = *Request.Cancel;
	const FZMDecompositionSettings& Settings = *Request.Settings;
	if (Cancel.IsCancelled())
	{
		return ZMDecomposition::MakeCancelledResult();
	}
	if (Request.Clearance != nullptr && !Request.Clearance->Samples.IsEmpty())
	{
		return ZMNative::RunWalkableNative(Request, *Request.Clearance);
	}

	FZMCollisionResult Result;
	FDynamicMesh3 EngineMesh;
	// With a zero tolerance, a mesh of exactly zero volume keeps its corner order.
	if (!BuildEngineMesh(*Request.Mesh, 0.0, EngineMesh, Result.Error))
	{
		return Result;
	}
	if (Cancel.IsCancelled())
	{
		return ZMDecomposition::MakeCancelledResult();
	}

	// Declared before the decomposition, which stores its address, so it is destroyed after it.
	FProgressCancel EngineCancel;
	BindCancel(Cancel, EngineCancel);
	FConvexDecomposition3 Decomposition;
	Decomposition.Progress = &EngineCancel;
	Decomposition.InitializeFromMesh(EngineMesh, true);
	const bool bNegativeSpace = Settings.bProtectNegativeSpace || Settings.bProtectWalkableClearance;
	if (bNegativeSpace)
	{
		Decomposition.InitializeNegativeSpace(NegativeSpaceSettings(Settings), TArrayView<const FVector3d>());
	}

	const FBox Bounds(Request.Mesh->Vertices);
	const double L = Bounds.IsValid ? Bounds.GetSize().GetMax() : 0.0;
	const int32 MaxHulls = Settings.MaxHulls;
	// The body runs only for a positive budget, so the progress division never meets zero. With 4
	// of 16 hulls it reports 4 * 0.8 / 16 = 0.2.
	while (Decomposition.NumHulls() < MaxHulls)
	{
		if (Cancel.IsCancelled())
		{
			return ZMDecomposition::MakeCancelledResult();
		}
		if (*Request.Progress)
		{
			(*Request.Progress)(double(Decomposition.NumHulls()) * 0.8 / double(MaxHulls), TEXT("Splitting convex elements"));
		}
		// Threshold is relative to the longest side: 0.05 on a 200-unit mesh allows an error of
		// 10. Zero splits must end the loop, since the hull count would no longer grow.
		if (Decomposition.SplitWorst(false, L * Settings.Threshold, bNegativeSpace, -1.0) == 0)
		{
			break;
		}
	}
	if (Decomposition.NumHulls() > MaxHulls && !Cancel.IsCancelled())
	{
		Decomposition.MergeBest(MaxHulls, 0.0, 0.0, true, true, MaxHulls, nullptr, nullptr);
	}
	// The engine stops early once cancelled; what it left is not a result.
	if (Cancel.IsCancelled())
	{
		return ZMDecomposition::MakeCancelledResult();
	}

	int32 Empty = 0;
	TArray<FVector3d> Points;
	for (int32 Part = 0; Part < Decomposition.NumHulls(); ++Part)
	{
		if (HullPoints(Decomposition, Part, Points))
		{
			// Points is copied here, so the buffer can be refilled for the next part.
			Result.Shapes.Add(MakeConvexShape(Points));
		}
		else
		{
			++Empty;
		}
	}
	if (Empty > 0)
	{
		Result.Notes.Add(FString::Printf(TEXT("Native decomposition produced %d empty partitions; they contained no source geometry."), Empty));
	}
	// Notes on empty partitions stay in the result beside this error.
	if (Result.Shapes.IsEmpty())
	{
		Result.Error = ZMNative::NoElementText;
	}
	return Result;
}
