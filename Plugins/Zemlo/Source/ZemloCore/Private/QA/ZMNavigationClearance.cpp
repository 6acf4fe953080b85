/*
 * Finds the open space above the floors of a mesh and tells whether a collision shape reaches into
 * it. Build orients a copy of the mesh, picks the triangles flat enough to walk on, places points
 * at several heights above them and keeps those that are unobstructed, each with its own radius.
 * It then sorts the kept points by X. Allows and CountIntrusions both cut the points down to a
 * window of that order and measure each one left with IntrusionDepth, so they depend on a Build
 * that returned true.
 */
#include "QA/ZMNavigationClearance.h"

#include "Decomposition/ZMDecomposition.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Geometry/ZMMeshQuery.h"
#include "QA/ZMShapeQuery.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

#include <algorithm>
#include <optional>

namespace
{
	const TCHAR* const CancelledMessage = TEXT("Walkable clearance cancelled.");

	// Contact shallower than this does not count as intruding.
	constexpr double IntrusionEpsilon = 1e-5;

	// The accepted range of WalkableMaxSamples. The upper limit also bounds the product J *
	// Candidates in Build: below 2^18 times below 2^37 stays within int64.
	constexpr int32 MinSamples = 64;
	constexpr int32 MaxSamples = 262144;
	constexpr int32 MaxHeights = 16;

	// The direction follows the winding, so it is only meaningful on oriented triangles. A
	// degenerate triangle gives the zero vector, whose Z of 0 fails the slope test because slopes
	// stay below 90 degrees.
	FVector TriangleNormal(const FZMMeshData& Mesh, int32 Triangle)
	{
		const FIntVector& T = Mesh.Triangles[Triangle];
		const FVector& A = Mesh.Vertices[T.X];
		return ((Mesh.Vertices[T.Y] - A) ^ (Mesh.Vertices[T.Z] - A)).GetSafeNormal();
	}

	// Tolerance below Height also forces Height to be positive. A positive Tolerance and Radius
	// keep the step in SampleHeights above zero, so its loop ends.
	bool ValidSettings(const FZMDecompositionSettings& Settings)
	{
		const double Slope = Settings.WalkableSlopeDegrees;
		const double Tolerance = Settings.WalkableClearanceTolerance;
		const double Height = Settings.WalkableClearanceHeight;
		const double Radius = Settings.NegativeSpaceRadius;
		return FMath::IsFinite(Slope) && Slope >= 0.0 && Slope < 90.0 && FMath::IsFinite(Tolerance) && Tolerance > 0.0 && FMath::IsFinite(Height) && Tolerance < Height && FMath::IsFinite(Radius) && Radius > 0.0 && Settings.WalkableMaxSamples >= MinSamples && Settings.WalkableMaxSamples <= MaxSamples;
	}

	// The low one keeps feet clear; the rest climb in steps of one allowance diameter up to the full height.
	TArray<double> SampleHeights(double Tolerance, double Height, double Radius)
	{
		// With Tolerance 2, Height 180 and Radius 30 the low sample is at 4, the climb starts at
		// 32 in steps of 60, and the result is 4, 32, 92, 152, 180.
		TArray<double> Heights;
		Heights.Add(FMath::Min(2.0 * Tolerance, Height));
		const double Step = FMath::Max(2.0 * Radius, 2.0 * Tolerance);
		// Over open flat ground a sample at Radius + Tolerance is just high enough to earn the
		// full Radius as its allowance. The 4 * Tolerance floor keeps the climb above the first
		// entry.
		for (double V = FMath::Max(4.0 * Tolerance, Radius + Tolerance); V < Height; V += Step)
		{
			Heights.Add(V);
			// Leaves one of the MaxHeights places for the full height, which is added after the
			// loop.
			if (Heights.Num() == MaxHeights - 1)
			{
				break;
			}
		}
		// Height can already be present only as the first entry: Tolerance 2 and Height 3 give
		// min(4, 3) = 3, and the loop adds nothing.
		if (!Heights.Contains(Height))
		{
			Heights.Add(Height);
		}
		return Heights;
	}

	// The engine vector's compact text: nearly zero components are left out.
	FString ToCompactString(const FVector& V)
	{
		if (V.IsNearlyZero())
		{
			return FString(TEXT("V(0)"));
		}
		FString Text(TEXT("V("));
		bool bFirst = true;
		const TCHAR* const Names[3] = {TEXT("X"), TEXT("Y"), TEXT("Z")};
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			// (12.5, 0, -3) becomes "V(X=12.50, Z=-3.00)"; bFirst keeps the separator right when X
			// is the one left out.
			if (FMath::IsNearlyZero(V[Axis]))
			{
				continue;
			}
			if (!bFirst)
			{
				Text += TEXT(", ");
			}
			Text += FString::Printf(TEXT("%s=%.2f"), Names[Axis], V[Axis]);
			bFirst = false;
		}
		Text += TEXT(")");
		return Text;
	}

	// The run of SortedX that can hold samples reaching into Bounds.
	void CandidateWindow(const FZMNavigationClearance& Clearance, const FBox& Bounds, int32& OutLo, int32& OutHi)
	{
		// No allowance exceeds MaxAllowance, so a sample farther than that from the bounds in X
		// cannot be touched. Bounds from 100 to 200 with a MaxAllowance of 30 select X from 70 to
		// 230, both ends included. The result is half open: OutLo is the first candidate and OutHi
		// is one past the last.
		const double* Begin = Clearance.SortedX.GetData();
		const double* End = Begin + Clearance.SortedX.Num();
		OutLo = int32(std::lower_bound(Begin, End, Bounds.Min.X - Clearance.MaxAllowance) - Begin);
		OutHi = int32(std::upper_bound(Begin, End, Bounds.Max.X + Clearance.MaxAllowance) - Begin);
	}

	bool WithinGrownBounds(const FBox& Bounds, const FVector& P, double Grow)
	{
		return P.X >= Bounds.Min.X - Grow && P.X <= Bounds.Max.X + Grow && P.Y >= Bounds.Min.Y - Grow && P.Y <= Bounds.Max.Y + Grow && P.Z >= Bounds.Min.Z - Grow && P.Z <= Bounds.Max.Z + Grow;
	}

	// How deep the shape reaches into the sample's allowance; not above IntrusionEpsilon when it does not intrude.
	double IntrusionDepth(const FZMNavigationClearance& Clearance, const FZMShapeQuery& Query, const FBox& Bounds, int32 Sample)
	{
		const FVector& P = Clearance.Samples[Sample];
		const double Allowance = Clearance.Allowance[Sample];
		// A cheap rejection with the sample's own allowance, also in Y and Z, before the costlier
		// distance query. The returned 0 is below IntrusionEpsilon and so counts as no contact.
		if (!WithinGrownBounds(Bounds, P, Allowance))
		{
			return 0.0;
		}
		// Signed distance is negative inside the shape, so depth can exceed the allowance: with an
		// allowance of 30, a distance of 12 gives 18 and a distance of -5 gives 35.
		return Allowance - Query.SignedDistance(P);
	}
}

bool FZMNavigationClearance::Build(const FZMMeshData& Mesh, const FZMDecompositionSettings& Settings, const FZMCancelToken& Cancel, FString& Error)
{
	// Cleared before the first return, so samples of an earlier Build cannot survive a disabled or
	// failed one.
	Samples.Reset();
	Allowance.Reset();
	Order.Reset();
	SortedX.Reset();
	MaxAllowance = 0.0;
	Error.Empty();

	if (!Settings.bProtectWalkableClearance)
	{
		return true;
	}
	if (!Mesh.Validate(Error))
	{
		return false;
	}
	if (!ValidSettings(Settings))
	{
		Error = TEXT("Invalid walkable-clearance settings.");
		return false;
	}
	const double Tolerance = Settings.WalkableClearanceTolerance;
	const double Height = Settings.WalkableClearanceHeight;
	const double Radius = Settings.NegativeSpaceRadius;

	// All geometry below is the outward-oriented copy's.
	FZMMeshData Oriented = Mesh;
	// Orientation has to come first because the normals decide what is floor: a solid wound inward
	// would offer its underside instead of its top. Components is filled by the same call and is
	// indexed by the triangles of Oriented.
	FZMMeshComponents Components;
	if (!FZMDecomposition::OrientComponentsOutward(Oriented, &Components, &Cancel) || Cancel.IsCancelled())
	{
		Error = CancelledMessage;
		return false;
	}

	FZMMeshQuery Query;
	if (!Query.Build(Oriented, Error))
	{
		return false;
	}
	if (Cancel.IsCancelled())
	{
		Error = CancelledMessage;
		return false;
	}

	// A triangle without a component counts as open. It is then left out of the winding test and
	// is subject to the one-sided check below.
	auto IsClosedComponent = [&Components](int32 Triangle)
	{
		const int32 Component = Components.TriangleComponent[Triangle];
		return Component != -1 && Components.Closed[Component] != 0;
	};

	// Closed solids only: a point is inside one when the winding number about them says so.
	// Each triangle gets its own corners so the engine mesh accepts any input topology.
	UE::Geometry::FDynamicMesh3 SolidMesh;
	for (int32 Triangle = 0; Triangle < Oriented.Triangles.Num(); ++Triangle)
	{
		if (!IsClosedComponent(Triangle))
		{
			continue;
		}
		const FIntVector& T = Oriented.Triangles[Triangle];
		const int32 A = SolidMesh.AppendVertex(Oriented.Vertices[T.X]);
		const int32 B = SolidMesh.AppendVertex(Oriented.Vertices[T.Y]);
		const int32 C = SolidMesh.AppendVertex(Oriented.Vertices[T.Z]);
		SolidMesh.AppendTriangle(UE::Geometry::FIndex3i(A, B, C), 0);
	}
	// The winding tree points to the AABB tree, which points to SolidMesh, so this declaration
	// order destroys each user before what it uses. Both stay unset when nothing is closed, and
	// the inside test is then skipped.
	std::optional<UE::Geometry::TMeshAABBTree3<UE::Geometry::FDynamicMesh3>> SolidTree;
	std::optional<UE::Geometry::TFastWindingTree<UE::Geometry::FDynamicMesh3>> SolidWinding;
	if (SolidMesh.TriangleCount() > 0)
	{
		SolidTree.emplace(&SolidMesh);
		SolidWinding.emplace(&*SolidTree);
	}
	if (Cancel.IsCancelled())
	{
		Error = CancelledMessage;
		return false;
	}

	// With a slope of 45 degrees the limit is about 0.707: a face tilted 30 degrees has a normal Z
	// of 0.866 and passes, one tilted 60 degrees has 0.5 and fails.
	const double CosSlope = FMath::Cos(Settings.WalkableSlopeDegrees * 0.017453292519943295);
	TArray<int32> Walkable;
	for (int32 Triangle = 0; Triangle < Oriented.Triangles.Num(); ++Triangle)
	{
		if (Triangle % 1024 == 0 && Cancel.IsCancelled())
		{
			Error = CancelledMessage;
			return false;
		}
		if (TriangleNormal(Oriented, Triangle).Z >= CosSlope)
		{
			Walkable.Add(Triangle);
		}
	}

	const TArray<double> Heights = SampleHeights(Tolerance, Height, Radius);
	// The centroid and one point drawn towards each corner. Each row sums to 1 with positive
	// weights, so the sites lie inside the triangle.
	static constexpr double SiteWeights[4][3] = {{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, {0.6, 0.2, 0.2}, {0.2, 0.6, 0.2}, {0.2, 0.2, 0.6}};
	const int64 NumHeights = Heights.Num();
	const int64 Candidates = int64(Walkable.Num()) * NumHeights * 4;
	const int64 Budget = FMath::Min(Candidates, int64(Settings.WalkableMaxSamples));
	// Starts the ray slightly above the floor so that it does not hit the triangle it leaves from.
	const double RayLift = FMath::Min(0.25 * Tolerance, 0.001);
	const FVector Up(0.0, 0.0, 1.0);

	for (int64 J = 0; J < Budget; ++J)
	{
		if (J % 64 == 0 && Cancel.IsCancelled())
		{
			Error = CancelledMessage;
			return false;
		}
		// Heights vary fastest, then sites, then triangles; an over-budget set is visited evenly.
		const int64 Candidate = J * Candidates / Budget;
		// For 10 triangles, 5 heights and a budget of 100 there are 200 candidates. J = 37 picks
		// candidate 74: height 74 % 5 = 4, Q = 14, site 14 % 4 = 2, triangle entry 14 / 4 = 3.
		const double SampleHeight = Heights[int32(Candidate % NumHeights)];
		const int64 Q = Candidate / NumHeights;
		const double* Weights = SiteWeights[Q % 4];
		const FIntVector& T = Oriented.Triangles[Walkable[int32(Q / 4)]];
		const FVector Surface = Oriented.Vertices[T.X] * Weights[0] + Oriented.Vertices[T.Y] * Weights[1] + Oriented.Vertices[T.Z] * Weights[2];
		const FVector P = Surface + Up * SampleHeight;

		// Something overhead within the sample's height: the space is not open.
		FVector Hit;
		int32 HitTriangle = -1;
		if (Query.Raycast(Surface + Up * RayLift, Up, Hit, HitTriangle, SampleHeight))
		{
			continue;
		}
		// Catches points buried in a solid whose top is higher than the ray reaches. Abs accepts
		// either sign of the winding number.
		if (SolidWinding && FMath::Abs(SolidWinding->FastWindingNumber(P)) > 0.5)
		{
			continue;
		}
		FVector Nearest;
		int32 NearestTriangle = -1;
		const double Distance = Query.NearestPoint(P, Nearest, NearestTriangle);
		// Rejecting distances up to Tolerance is what keeps the stored allowance above zero.
		if (NearestTriangle == -1 || Distance <= Tolerance)
		{
			continue;
		}
		// Open sheets have one walkable side: the one their normal faces.
		if (!IsClosedComponent(NearestTriangle) && ((P - Nearest) | TriangleNormal(Oriented, NearestTriangle)) < 0.0)
		{
			continue;
		}
		Samples.Add(P);
		// With Tolerance 2 and Radius 30, a point 12 from a wall gets 10, and a point 50 from
		// everything gets 30.
		Allowance.Add(FMath::Min(Radius, Distance - Tolerance));
	}

	Order.SetNum(Samples.Num());
	for (int32 Index = 0; Index < Order.Num(); ++Index)
	{
		Order[Index] = Index;
	}
	const TArray<FVector>& Points = Samples;
	// Sort is not stable, so the tie on the index is needed to make the order repeatable for
	// samples that share an X.
	Order.Sort([&Points](int32 L, int32 R)
		{ return Points[L].X < Points[R].X || (Points[L].X == Points[R].X && L < R); });
	SortedX.SetNum(Order.Num());
	for (int32 K = 0; K < Order.Num(); ++K)
	{
		SortedX[K] = Samples[Order[K]].X;
		MaxAllowance = FMath::Max(MaxAllowance, Allowance[Order[K]]);
	}
	return true;
}

bool FZMNavigationClearance::Allows(const FZMShape& Shape, const FZMCancelToken& Cancel, FString& Error) const
{
	Error.Empty();
	// Without samples there is nothing to protect, so even a shape that could not be prepared is
	// accepted here.
	if (Samples.IsEmpty())
	{
		return true;
	}
	FZMShapeQuery Query;
	// False can also mean that the shape could not be prepared; Error then holds the query's
	// message.
	if (!Query.Build(Shape, Error))
	{
		return false;
	}
	const FBox Bounds = Query.GetBounds();
	int32 Lo = 0, Hi = 0;
	CandidateWindow(*this, Bounds, Lo, Hi);

	// The window runs in X order, so the lowest sample number may come last and the walk cannot
	// stop at the first hit. After a hit on sample 12, sample 40 is skipped but sample 5 is still
	// measured. BestDepth belongs to the reported sample and need not be the deepest.
	int32 Best = INDEX_NONE;
	double BestDepth = 0.0;
	for (int32 K = Lo; K < Hi; ++K)
	{
		if ((K - Lo) % 64 == 0 && Cancel.IsCancelled())
		{
			Error = CancelledMessage;
			return false;
		}
		const int32 Sample = Order[K];
		// Only a lower-numbered sample can replace the one already found.
		if (Best != INDEX_NONE && Sample > Best)
		{
			continue;
		}
		const double Depth = IntrusionDepth(*this, Query, Bounds, Sample);
		if (Depth > IntrusionEpsilon)
		{
			Best = Sample;
			BestDepth = Depth;
		}
	}
	if (Best == INDEX_NONE)
	{
		return true;
	}
	Error = FString::Printf(
		TEXT("Collision intrudes %.4f cm into sampled walkable clearance at %s. Increase the hull/vertex budget or reduce decomposition tolerance."),
		BestDepth, *ToCompactString(Samples[Best]));
	return false;
}

int32 FZMNavigationClearance::CountIntrusions(const FZMShape& Shape, double* OutDeepest) const
{
	// Written before any return, so the caller reads 0 when there are no samples or when the
	// result is -1.
	if (OutDeepest != nullptr)
	{
		*OutDeepest = 0.0;
	}
	if (Samples.IsEmpty())
	{
		return 0;
	}
	FZMShapeQuery Query;
	FString Error;
	if (!Query.Build(Shape, Error))
	{
		return -1;
	}
	const FBox Bounds = Query.GetBounds();
	int32 Lo = 0, Hi = 0;
	CandidateWindow(*this, Bounds, Lo, Hi);

	int32 Count = 0;
	double Deepest = 0.0;
	for (int32 K = Lo; K < Hi; ++K)
	{
		// Unlike Allows, every candidate is measured, because both the count and the maximum need
		// them all.
		const double Depth = IntrusionDepth(*this, Query, Bounds, Order[K]);
		if (Depth > IntrusionEpsilon)
		{
			++Count;
			Deepest = FMath::Max(Deepest, Depth);
		}
	}
	if (OutDeepest != nullptr)
	{
		*OutDeepest = Deepest;
	}
	return Count;
}
