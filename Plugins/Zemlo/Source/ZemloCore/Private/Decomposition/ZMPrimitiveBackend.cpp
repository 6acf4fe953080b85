// The "Primitives" backend. Splits go along the longest side of a region's centroid box, at the
// median, and are kept only when both halves fit clearly better than their parent; every tie has
// a fixed rule, so the same mesh always gives the same regions.

#include "Decomposition/ZMPrimitiveBackends.h"

#include "Decomposition/ZMDecomposition.h"
#include "Fitting/ZMFit.h"

#include <algorithm>

namespace
{
	constexpr int32 BaselineErrorSamples = 128;
	constexpr int32 QualitySamples = 64;
	// A region of 8 triangles splits into 4 and 4, and neither half can be split again.
	constexpr int32 SmallestSplittable = 8;
	constexpr double RequiredGain = 0.995;

	/** Fits the region's shape and measures it; false on a failed extraction, fit or evaluation, or when cancelled. */
	bool FitRegion(const FZMDecompRequest& Request, FZMPrimitiveRegion& Region, FString& Error)
	{
		const FZMCancelToken& Cancel = *Request.Cancel;
		const FZMDecompositionSettings& Settings = *Request.Settings;
		FZMMeshData Sub;
		if (!Request.Mesh->ExtractSubset(Region.TriangleIds, Sub, Error))
		{
			return false;
		}
		const FZMFitSettings FitSettings = ZMDecomposition::MakeFitSettings(Settings);
		const TFunction<bool()> ShouldCancel = [&Cancel]()
		{ return Cancel.IsCancelled(); };
		FZMShape Baseline;
		if (!FZMFit::FitPoints(Sub.Vertices, EZMHullType::Convex, FitSettings, Baseline, Error, ShouldCancel))
		{
			return false;
		}
		// The hull is the fallback when no primitive comes close enough to it.
		Region.Shape = Baseline;
		if (Cancel.IsCancelled())
		{
			return false;
		}
		// The first primitive close enough to the hull wins over it whatever its volume; later ones must be smaller.
		double BestVolume = TNumericLimits<double>::Max();
		for (const EZMHullType Type : {EZMHullType::Box, EZMHullType::Sphere, EZMHullType::Capsule})
		{
			// Cancellation was checked just before the loop, so the first round skips it.
			if (Type != EZMHullType::Box && Cancel.IsCancelled())
			{
				return false;
			}
			FZMShape Candidate;
			FString Scratch;
			// A primitive that cannot be fitted is no failure of the region, so its message goes
			// to a scratch string and leaves Error alone.
			if (!FZMFit::FitPoints(Sub.Vertices, Type, FitSettings, Candidate, Scratch, ShouldCancel))
			{
				continue;
			}
			const double Volume = FZMQuality::ShapeVolume(Candidate);
			if (Volume < BestVolume && FZMQuality::OneWaySurfaceError(Candidate, Baseline, BaselineErrorSamples) <= Settings.PrimitiveTolerance)
			{
				Region.Shape = MoveTemp(Candidate);
				BestVolume = Volume;
			}
		}
		TArray<FZMShape> Shapes;
		Shapes.Add(Region.Shape);
		// The error is measured on the shape finally chosen, against the region's own triangles,
		// so it drives splitting by what will really be output.
		const FZMQualityResult Quality = FZMQuality::Evaluate(Sub, Shapes, ZMPrimitiveDetail::MakeQualitySettings(QualitySamples, Cancel));
		if (!Quality.Error.IsEmpty())
		{
			Error = Quality.Error;
			return false;
		}
		Region.FitError = Quality.MaxError;
		Region.bSplittable = Region.TriangleIds.Num() >= SmallestSplittable;
		return !Quality.bCancelled;
	}

	FVector Centroid(const FZMMeshData& Mesh, int32 Triangle)
	{
		const FIntVector& T = Mesh.Triangles[Triangle];
		return (Mesh.Vertices[T.X] + Mesh.Vertices[T.Y] + Mesh.Vertices[T.Z]) / 3.0;
	}

	/** X unless Y or Z is strictly longer; between those, Z only when strictly longer than Y. */
	int32 SplitAxis(const FVector& Extent)
	{
		// Extents (2, 5, 5) give Y and a cube gives X.
		if (Extent.Y > Extent.X || Extent.Z > Extent.X)
		{
			return Extent.Z > Extent.Y ? 2 : 1;
		}
		return 0;
	}
}

FName FZMPrimitiveBackend::GetId() const
{
	return FName(TEXT("Primitives"));
}

FText FZMPrimitiveBackend::GetDisplayName() const
{
	return NSLOCTEXT("Zemlo", "Primitives", "Primitive Decomposition");
}

FZMCollisionResult FZMPrimitiveDecomposition::Generate(const FZMDecompRequest& Request)
{
	const FZMMeshData& Mesh = *Request.Mesh;
	const FZMDecompositionSettings& Settings = *Request.Settings;
	const FZMCancelToken& Cancel = *Request.Cancel;
	FZMCollisionResult Result;

	TArray<FZMPrimitiveRegion> Regions;
	// This reference points into the array and must not be used after a later Add, which may move
	// the elements.
	FZMPrimitiveRegion& Whole = Regions.AddDefaulted_GetRef();
	Whole.TriangleIds.SetNumUninitialized(Mesh.Triangles.Num());
	for (int32 Triangle = 0; Triangle < Mesh.Triangles.Num(); ++Triangle)
	{
		Whole.TriangleIds[Triangle] = Triangle;
	}
	if (!FitRegion(Request, Whole, Result.Error))
	{
		Result.bCancelled = Cancel.IsCancelled();
		return Result;
	}

	// With a threshold of 0.05 a mesh 100 long is split only where the error exceeds 5, or the
	// primitive tolerance if that is larger.
	const double SplitThreshold = FMath::Max(Settings.PrimitiveTolerance, Settings.Threshold * ZMPrimitiveDetail::LargestExtent(Mesh.Vertices));
	// Each round either adds a region or bars one from further splitting, so the loop ends even
	// without reaching the budget.
	while (Regions.Num() < Settings.MaxHulls && !Cancel.IsCancelled())
	{
		int32 Worst = INDEX_NONE;
		for (int32 Index = 0; Index < Regions.Num(); ++Index)
		{
			const FZMPrimitiveRegion& Region = Regions[Index];
			// The strict comparison keeps the lowest index when errors are equal.
			if (Region.bSplittable && Region.FitError > SplitThreshold && (Worst == INDEX_NONE || Region.FitError > Regions[Worst].FitError))
			{
				Worst = Index;
			}
		}
		if (Worst == INDEX_NONE)
		{
			break;
		}

		// Refers into Regions, so it may only be read before the split is stored below.
		const TArray<int32>& Parent = Regions[Worst].TriangleIds;
		FBox CentroidBounds(ForceInit);
		for (const int32 Triangle : Parent)
		{
			CentroidBounds += Centroid(Mesh, Triangle);
		}
		const int32 Axis = SplitAxis(CentroidBounds.GetSize());
		TArray<TPair<double, int32>> Keyed;
		Keyed.Reserve(Parent.Num());
		for (const int32 Triangle : Parent)
		{
			Keyed.Add(TPair<double, int32>(Centroid(Mesh, Triangle)[Axis], Triangle));
		}
		// std::sort is not stable, so equal centroids are ordered by triangle index to keep the
		// halves the same on each run.
		std::sort(Keyed.GetData(), Keyed.GetData() + Keyed.Num(), [](const TPair<double, int32>& A, const TPair<double, int32>& B)
			{ return A.Key < B.Key || (A.Key == B.Key && A.Value < B.Value); });

		// The cut is by count, not position: 9 triangles give 4 and 5, and neither half can be
		// empty even if all centroids coincide.
		const int32 FirstCount = Keyed.Num() / 2;
		FZMPrimitiveRegion First;
		FZMPrimitiveRegion Second;
		for (int32 Index = 0; Index < Keyed.Num(); ++Index)
		{
			(Index < FirstCount ? First : Second).TriangleIds.Add(Keyed[Index].Value);
		}
		FString Scratch;
		// The second half is not fitted if the first fails. A failure here only rejects the split,
		// so its message is dropped and the parent stays.
		const bool bFitted = FitRegion(Request, First, Scratch) && FitRegion(Request, Second, Scratch);
		if (bFitted && ZMPrimitiveDetail::SplitImproves(Regions[Worst].FitError, First.FitError, Second.FitError))
		{
			// The first half takes the parent's slot, so a split adds exactly one region. The
			// parent's error had to be compared before this overwrites it.
			Regions[Worst] = MoveTemp(First);
			Regions.Add(MoveTemp(Second));
			// The callback may be unset. Progress stops at 0.9 when the budget is full: 5 of 10
			// regions report 0.45.
			if (*Request.Progress)
			{
				(*Request.Progress)(0.9 * Regions.Num() / Settings.MaxHulls, FString(TEXT("Fitting primitive regions")));
			}
		}
		else
		{
			// Splitting is deterministic, so trying this region again would fail the same way; it
			// keeps its current shape.
			Regions[Worst].bSplittable = false;
		}
	}

	// Regions fitted so far are discarded, so a cancelled run returns no partial set of shapes.
	if (Cancel.IsCancelled())
	{
		Result.bCancelled = true;
		Result.Error = TEXT("Primitive generation was cancelled or exceeded its time budget.");
		return Result;
	}
	for (FZMPrimitiveRegion& Region : Regions)
	{
		Result.Shapes.Add(MoveTemp(Region.Shape));
	}
	return Result;
}

bool ZMPrimitiveDetail::SplitImproves(double ParentError, double FirstError, double SecondError)
{
	// The worse half decides: with a parent error of 10 both halves must be below 9.95, so a split
	// that improves only one side is refused.
	return FMath::Max(FirstError, SecondError) < RequiredGain * ParentError;
}
