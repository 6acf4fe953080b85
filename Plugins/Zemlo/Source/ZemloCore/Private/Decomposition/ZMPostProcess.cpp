// Post-processing of a backend's shapes: small or cheaply absorbed pieces merge, every convex
// piece is refitted to the vertex budget (kept clear of sampled walkable space when that is
// protected), convex pieces may give way to a close box, sphere or capsule, and the hull budget,
// the count warning, ids and names are applied. The token is polled between steps; a cancelled
// run ends as the cancelled result and any failure leaves no shapes.

#include "Decomposition/ZMPostProcess.h"

#include "CompGeom/ConvexHull3.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Fitting/ZMFit.h"
#include "Geometry/ZMMeshPreprocessor.h"
#include "QA/ZMNavigationClearance.h"
#include "QA/ZMQuality.h"
#include "QA/ZMShapeQuery.h"

namespace
{
	/** Above this many elements a result carries the count warning; 0 or less turns it off. */
	int32 GZMHullCountWarningThreshold = 32;

	constexpr int32 PrimitiveErrorSamples = 256;
	// The bracket is at most 1 to 4, so 24 halvings narrow it to about 2e-7.
	constexpr int32 SafeScaleBisections = 24;
	constexpr double SafeScaleCap = 4.0;

	/**
	 * The physics cook (single precision) refuses a hull whose volume is no more than this part of
	 * its largest side cubed: a sliver that joins two pieces far apart is one.
	 */
	constexpr double CookableVolumeFraction = 1e-9;

	/** Box of the stored vertices, the transform not applied; all zero without vertices. */
	FBox VertexBounds(const FZMShape& Shape)
	{
		if (Shape.Vertices.IsEmpty())
		{
			return FBox(FVector::ZeroVector, FVector::ZeroVector);
		}
		return FBox(Shape.Vertices);
	}

	// A merged piece carries only one set of flags, so merging across different flags would change
	// the collision or mass of one of the two.
	bool HaveSameFlags(const FZMShape& A, const FZMShape& B)
	{
		return A.CollisionEnabled == B.CollisionEnabled && A.bContributeToMass == B.bContributeToMass;
	}

	/** Puts New in Target's place, keeping Target's id, name and flags. */
	void ReplaceKeepingIdentity(FZMShape& Target, FZMShape&& New)
	{
		// The identity must be read from Target before the move below overwrites it.
		New.HullId = Target.HullId;
		New.Name = Target.Name;
		New.CollisionEnabled = Target.CollisionEnabled;
		New.bContributeToMass = Target.bContributeToMass;
		Target = MoveTemp(New);
	}

	// At an extent of 100 the volume must exceed 0.001. The negated comparison also rejects a NaN
	// volume and a shape of zero size.
	bool IsTooThinToCook(const FZMShape& Shape, double Volume)
	{
		const double Extent = VertexBounds(Shape).GetSize().GetMax();
		return !(Volume > CookableVolumeFraction * Extent * Extent * Extent);
	}

	void Fail(FZMCollisionResult& Result, FString Error)
	{
		Result.Error = MoveTemp(Error);
		Result.Shapes.Empty();
	}

	/** Volume by the shape's own sizes, or of its vertices' hull; the transform is never applied. */
	double ShapeVolume(const FZMShape& Shape)
	{
		// Length is the straight part of a capsule without its caps: radius 1 and length 2 give pi
		// * (4/3 + 2), about 10.47. Cylinders and convexes fall through to the vertex hull.
		switch (Shape.Type)
		{
		case EZMHullType::Capsule:
			return UE_DOUBLE_PI * Shape.Radius * Shape.Radius * (4.0 / 3.0 * Shape.Radius + Shape.Length);
		case EZMHullType::Sphere:
			return 4.1887902047863905 * Shape.Radius * Shape.Radius * Shape.Radius;
		case EZMHullType::Box:
			return Shape.Dimensions.X * Shape.Dimensions.Y * Shape.Dimensions.Z;
		default:
			break;
		}
		if (Shape.Vertices.IsEmpty())
		{
			return 0.0;
		}
		UE::Geometry::TConvexHull3<double> Hull;
		if (!Hull.Solve(TArrayView<const FVector>(Shape.Vertices)))
		{
			return 0.0;
		}
		// Measuring from a vertex instead of the world origin keeps precision for shapes far from
		// the origin.
		const FVector& O = Shape.Vertices[0];
		double Sum = 0.0;
		for (const UE::Geometry::FIndex3i& T : Hull.GetTriangles())
		{
			const FVector A = Shape.Vertices[T.A] - O;
			const FVector B = Shape.Vertices[T.B] - O;
			const FVector C = Shape.Vertices[T.C] - O;
			Sum += FVector::DotProduct(A, FVector::CrossProduct(B, C)) / 6.0;
		}
		// The hull triangles share one facing but it may be inward, so the sign is dropped.
		return FMath::Abs(Sum);
	}

	/** The convex over the chosen hull points, scaled about Centre. */
	FZMShape ScaledConvex(TConstArrayView<FVector> Points, const FVector& Centre, double Scale)
	{
		FZMShape Shape;
		Shape.Type = EZMHullType::Convex;
		Shape.Vertices.Reserve(Points.Num());
		for (const FVector& P : Points)
		{
			Shape.Vertices.Add(Centre + Scale * (P - Centre));
		}
		return Shape;
	}

	/**
	 * A hull of at most MaxVertices source points, grown about its centre as far as the clearance
	 * allows (up to the scale that holds every source vertex, at most 4); OutUncovered is how far
	 * the source still reaches out of it.
	 */
	bool FitClearanceSafeConvex(TConstArrayView<FVector> SourceVertices, int32 MaxVertices, const FZMNavigationClearance& Clearance,
		const FZMCancelToken& Token, FZMShape& OutShape, double& OutUncovered)
	{
		// The limited hull uses a subset of the source points, so at scale 1 it lies within the
		// source hull and may leave some source vertices outside.
		UE::Geometry::TConvexHull3<double> Hull;
		Hull.NumHullPointsLimit = MaxVertices;
		if (!Hull.Solve(SourceVertices) || Hull.GetDimension() != 3)
		{
			return false;
		}

		// Triangles index into SourceVertices and share corners, so each index is collected once.
		// Sorting makes the vertex order independent of the order of the triangles.
		TArray<int32> Used;
		for (const UE::Geometry::FIndex3i& T : Hull.GetTriangles())
		{
			Used.AddUnique(T.A);
			Used.AddUnique(T.B);
			Used.AddUnique(T.C);
		}
		Used.Sort();
		// Fewer than four points enclose no volume, and more than the limit would break the vertex
		// budget.
		if (Used.Num() < 4 || Used.Num() > MaxVertices)
		{
			return false;
		}
		TArray<FVector> Points;
		Points.Reserve(Used.Num());
		FVector Centre = FVector::ZeroVector;
		for (const int32 Index : Used)
		{
			Points.Add(SourceVertices[Index]);
			Centre += SourceVertices[Index];
		}
		Centre /= static_cast<double>(Used.Num());

		// The scale about the centre at which the hull would hold every source vertex.
		double Growth = 1.0;
		// Scaling by s moves a face from distance d to s * d from the centre. A source vertex at 3
		// along the normal of a face at 2 therefore needs a scale of 1.5, and the largest need
		// over the faces wins.
		for (const UE::Geometry::FIndex3i& T : Hull.GetTriangles())
		{
			const FVector& A = SourceVertices[T.A];
			FVector Normal = FVector::CrossProduct(SourceVertices[T.B] - A, SourceVertices[T.C] - A);
			const double SquaredLength = Normal.SizeSquared();
			// A sliver face has no reliable normal to measure along.
			if (SquaredLength < 1e-8)
			{
				continue;
			}
			Normal /= FMath::Sqrt(SquaredLength);
			// The normal must point away from the centre whichever way the triangle is wound, or
			// the distance would turn negative.
			if (FVector::DotProduct(Normal, A - Centre) < 0.0)
			{
				Normal = -Normal;
			}
			const double Distance = FVector::DotProduct(Normal, A - Centre);
			// With the centre on a face the ratio below would have no bound, so such a flat hull
			// is refused.
			if (Distance <= 1e-9)
			{
				return false;
			}
			for (const FVector& Q : SourceVertices)
			{
				Growth = FMath::Max(Growth, FVector::DotProduct(Normal, Q - Centre) / Distance);
			}
		}

		auto IsClear = [&](double Scale)
		{ return Clearance.CountIntrusions(ScaledConvex(Points, Centre, Scale), nullptr) == 0; };
		const double High0 = FMath::Min(Growth, SafeScaleCap);
		double Scale = High0;
		// Scaled copies about an inner point are nested, so a smaller one cannot intrude where a
		// larger one is clear. That makes bisection valid, and it means that an intrusion at scale
		// 1 leaves no scale to try between 1 and the cap.
		if (!IsClear(High0))
		{
			if (!IsClear(1.0))
			{
				return false;
			}
			// Low is a scale found clear and High one found to intrude, and each step keeps it so.
			// Returning Low means the final scale has been tested, even when a cancel ends the
			// loop early.
			double Low = 1.0;
			double High = High0;
			for (int32 Step = 0; Step < SafeScaleBisections; ++Step)
			{
				if (Token.IsCancelled())
				{
					break;
				}
				const double Mid = 0.5 * (Low + High);
				(IsClear(Mid) ? Low : High) = Mid;
			}
			Scale = Low;
		}

		FZMShape Shape = ScaledConvex(Points, Centre, Scale);
		FZMShapeQuery Query;
		FString QueryError;
		if (!Query.Build(Shape, QueryError))
		{
			return false;
		}
		// Vertices inside the hull have a negative distance, so starting at zero reports full
		// cover as 0.
		double Uncovered = 0.0;
		for (const FVector& Q : SourceVertices)
		{
			Uncovered = FMath::Max(Uncovered, Query.SignedDistance(Q));
		}
		OutShape = MoveTemp(Shape);
		OutUncovered = Uncovered;
		return true;
	}

	/** One pass of the merge loop: merges the first source that finds a partner; false when none did. */
	bool MergeOnePair(TArray<FZMShape>& Shapes, const FZMDecompositionSettings& Settings, const FZMFitSettings& FitSettings,
		const TFunction<bool()>& ShouldCancel, const FZMCancelToken& Token, const FZMNavigationClearance* Clearance)
	{
		for (int32 SourceIndex = 0; SourceIndex < Shapes.Num(); ++SourceIndex)
		{
			// This reference is not valid once an element is removed, so the function must return
			// straight after a merge.
			const FZMShape& Source = Shapes[SourceIndex];
			if (Source.Vertices.IsEmpty())
			{
				continue;
			}
			const double SourceVolume = ShapeVolume(Source);
			// Two rules apply: a piece below MinVolume joins the nearest partner whatever volume
			// that adds, while a larger one merges only if the relative growth stays within
			// MergeTolerance.
			const bool bSmall = SourceVolume < Settings.MinVolume;
			if (!bSmall && !(Settings.MergeTolerance > 0.0))
			{
				continue;
			}
			const FBox SourceBounds = VertexBounds(Source);
			const double Reach = Settings.PrimitiveTolerance;

			int32 BestPartner = INDEX_NONE;
			double BestScore = TNumericLimits<double>::Max();
			FZMShape BestCandidate;
			for (int32 PartnerIndex = 0; PartnerIndex < Shapes.Num(); ++PartnerIndex)
			{
				const FZMShape& Partner = Shapes[PartnerIndex];
				if (PartnerIndex == SourceIndex || Partner.Vertices.IsEmpty() || !HaveSameFlags(Source, Partner))
				{
					continue;
				}
				const FBox PartnerBounds = VertexBounds(Partner);
				if (!bSmall)
				{
					bool bApart = false;
					for (int32 Axis = 0; Axis < 3; ++Axis)
					{
						// Boxes with a gap wider than Reach on one axis are skipped before the
						// costly hull fit.
						bApart |= SourceBounds.Min[Axis] - Reach > PartnerBounds.Max[Axis] || PartnerBounds.Min[Axis] > SourceBounds.Max[Axis] + Reach;
					}
					if (bApart)
					{
						continue;
					}
				}
				TArray<FVector> Points;
				Points.Reserve(Source.Vertices.Num() + Partner.Vertices.Num());
				Points.Append(Source.Vertices);
				Points.Append(Partner.Vertices);
				FZMShape Candidate;
				FString FitError;
				// A failed fit rules out this partner only, and its message is dropped.
				if (!FZMFit::FitPoints(Points, EZMHullType::Convex, FitSettings, Candidate, FitError, ShouldCancel))
				{
					continue;
				}
				// A small source may reach any distance, but never into a hull the platform cannot cook.
				const double CandidateVolume = ShapeVolume(Candidate);
				if (IsTooThinToCook(Candidate, CandidateVolume))
				{
					continue;
				}
				FString ClearanceMessage;
				if (Clearance && !Clearance->Allows(Candidate, Token, ClearanceMessage))
				{
					continue;
				}
				const double Together = ShapeVolume(Partner) + SourceVolume;
				// Pieces of 4 and 6 joined in a hull of 11 grow by (11 - 10) / 10 = 0.1.
				// Overlapping pieces can give a hull smaller than their sum, which counts as no
				// growth, and the floor avoids dividing by zero.
				const double Growth = FMath::Max(0.0, CandidateVolume - Together) / FMath::Max(Together, 1e-12);
				const double Score = bSmall ? FVector::DistSquared(PartnerBounds.GetCenter(), SourceBounds.GetCenter()) : Growth;
				// The strict comparison lets the earliest partner win a tie, which keeps the
				// result repeatable.
				if ((bSmall || Growth <= Settings.MergeTolerance) && Score < BestScore)
				{
					BestScore = Score;
					BestPartner = PartnerIndex;
					BestCandidate = MoveTemp(Candidate);
				}
			}
			if (BestPartner != INDEX_NONE)
			{
				// The source must be replaced before the partner is removed, since removing a
				// lower index would shift the source. The merged piece keeps the source's identity
				// and the partner's is lost.
				ReplaceKeepingIdentity(Shapes[SourceIndex], MoveTemp(BestCandidate));
				Shapes.RemoveAt(BestPartner);
				return true;
			}
		}
		return false;
	}
}

bool ZMDecomposition::ChoosePreferredPrimitive(const FZMShape& Shape, const FZMDecompositionSettings& Settings, const FZMCancelToken& Token,
	const FZMNavigationClearance* Clearance, FPrimitiveFit Fit, FZMShape& OutPrimitive)
{
	const double Tolerance = Settings.PrimitiveTolerance;
	// For a volume of 100 and a tolerance of 2 the bound is 102 + 8 = 110. The cubed term gives
	// tiny shapes some room where 2 percent would be next to nothing.
	const double Bound = 1.02 * ShapeVolume(Shape) + Tolerance * Tolerance * Tolerance;
	double BestVolume = TNumericLimits<double>::Max();
	bool bFound = false;
	for (const EZMHullType Type : {EZMHullType::Box, EZMHullType::Sphere, EZMHullType::Capsule})
	{
		FZMShape Candidate;
		if (!Fit(Type, Candidate))
		{
			continue;
		}
		FString ClearanceMessage;
		if (Clearance && !Clearance->Allows(Candidate, Token, ClearanceMessage))
		{
			continue;
		}
		const double Volume = ShapeVolume(Candidate);
		// Writing the second test as a negation also turns away a NaN volume.
		if (Volume > Bound || !(Volume < BestVolume))
		{
			continue;
		}
		// The sampled surface comparison runs last, so candidates that fail on volume never pay
		// for it.
		if (FZMQuality::OneWaySurfaceError(Candidate, Shape, PrimitiveErrorSamples) > Tolerance)
		{
			continue;
		}
		BestVolume = Volume;
		OutPrimitive = MoveTemp(Candidate);
		bFound = true;
	}
	return bFound;
}

void ZMDecomposition::AddUniqueText(TArray<FString>& Texts, const FString& Text)
{
	for (const FString& Existing : Texts)
	{
		if (Existing.Equals(Text, ESearchCase::IgnoreCase))
		{
			return;
		}
	}
	Texts.Add(Text);
}

FZMFitSettings ZMDecomposition::MakeFitSettings(const FZMDecompositionSettings& Settings)
{
	FZMFitSettings FitSettings;
	FitSettings.MaxVertices = Settings.MaxVertices;
	FitSettings.Inflate = 0.0;
	FitSettings.Tolerance = 0.01;
	FitSettings.bUseAxisAlignedBox = false;
	FitSettings.CylinderSides = 16;
	return FitSettings;
}

void FZMDecomposition::PostProcess(FZMCollisionResult& Result, const FZMDecompositionSettings& Settings, const FZMCancelToken& Token, const FZMNavigationClearance* Clearance)
{
	// A result that already failed is left as it is, with its own error.
	if (!Result.IsSuccessful())
	{
		return;
	}
	const FZMFitSettings FitSettings = ZMDecomposition::MakeFitSettings(Settings);
	const TFunction<bool()> ShouldCancel = [&Token]()
	{ return Token.IsCancelled(); };
	TArray<FZMShape>& Shapes = Result.Shapes;

	// A cancelled merge simply stops; the refit pass below turns it into the cancelled result.
	while (Shapes.Num() >= 2 && !Token.IsCancelled())
	{
		// Each merge removes one shape, so the loop ends. The search restarts at the first shape
		// because a merged piece may now suit a partner that was refused before.
		if (!MergeOnePair(Shapes, Settings, FitSettings, ShouldCancel, Token, Clearance))
		{
			break;
		}
	}

	for (int32 Index = 0; Index < Shapes.Num(); ++Index)
	{
		if (Token.IsCancelled())
		{
			Result = ZMDecomposition::MakeCancelledResult();
			return;
		}
		FZMShape& Shape = Shapes[Index];
		// Boxes, spheres and capsules pass through untouched, while a cylinder is refitted from
		// its vertices and becomes a convex.
		if (Shape.Type != EZMHullType::Convex && Shape.Type != EZMHullType::Cylinder)
		{
			continue;
		}
		FZMShape Refit;
		// The fit writes straight into the result's error, so a failure here already carries its
		// message.
		if (!FZMFit::FitPoints(Shape.Vertices, EZMHullType::Convex, FitSettings, Refit, Result.Error, ShouldCancel))
		{
			Shapes.Empty();
			return;
		}
		FString IntrusionMessage;
		if (!Clearance || Clearance->Allows(Refit, Token, IntrusionMessage))
		{
			ReplaceKeepingIdentity(Shape, MoveTemp(Refit));
		}
		else if (Shape.Vertices.Num() <= Settings.MaxVertices)
		{
			// The original already meets the vertex budget, so keeping it breaks no limit.
			ZMDecomposition::AddUniqueText(Result.Warnings, TEXT("Kept an original convex because simplification would intrude into sampled walkable clearance."));
		}
		else
		{
			// The allowed loss grows with the element: with a threshold of 0.05 an element 200 cm
			// long may lose 10 cm, but the limit never drops below the primitive tolerance.
			const double Extent = VertexBounds(Shape).GetSize().GetMax();
			const double Limit = FMath::Max(Settings.PrimitiveTolerance, Settings.Threshold * Extent);
			FZMShape Safe;
			double Uncovered = 0.0;
			if (FitClearanceSafeConvex(Shape.Vertices, Settings.MaxVertices, *Clearance, Token, Safe, Uncovered))
			{
				if (Uncovered > Limit)
				{
					// Losing more than the limit fails the whole result, so no collision with a
					// noticeable gap is handed on.
					Fail(Result, FString::Printf(TEXT("The vertex budget cannot preserve sampled walkable clearance: a clearance-safe %d-vertex hull would leave %.3f cm of source uncovered, above the %.3f cm tolerance for this %.1f cm element. Raise the vertex budget. "), Settings.MaxVertices, Uncovered, Limit, Extent) + IntrusionMessage);
					return;
				}
				ReplaceKeepingIdentity(Shape, MoveTemp(Safe));
				ZMDecomposition::AddUniqueText(Result.Warnings, FString::Printf(TEXT("Simplified a convex within its source hull (up to %.3f cm uncovered, limit %.3f cm) because a containing %d-vertex hull would intrude into sampled walkable clearance."), Uncovered, Limit, Settings.MaxVertices));
			}
			else if (Token.IsCancelled())
			{
				// The token is asked before the failure is blamed on the vertex budget, so a
				// cancelled run is not reported as a budget that is too small.
				Result = ZMDecomposition::MakeCancelledResult();
				return;
			}
			else
			{
				Fail(Result, FString::Printf(TEXT("The vertex budget cannot preserve sampled walkable clearance: no %d-vertex hull inside a %d-vertex convex element keeps the sampled clearance free. Raise the vertex budget. "), Settings.MaxVertices, Shape.Vertices.Num()) + IntrusionMessage);
				return;
			}
		}

		FZMShape Primitive;
		// Shape is captured by reference, so the primitives are fitted to the convex as the steps
		// above left it, not to the backend's original.
		const auto FitToShape = [&Shape, &FitSettings, &ShouldCancel](EZMHullType Type, FZMShape& OutCandidate)
		{
			FString FitError;
			return FZMFit::FitPoints(Shape.Vertices, Type, FitSettings, OutCandidate, FitError, ShouldCancel);
		};
		if (Settings.bPreferPrimitives && ZMDecomposition::ChoosePreferredPrimitive(Shape, Settings, Token, Clearance, FitToShape, Primitive))
		{
			ReplaceKeepingIdentity(Shape, MoveTemp(Primitive));
		}
	}

	// Running over the budget is an error; no shapes are dropped to meet it.
	if (Shapes.Num() > Settings.MaxHulls)
	{
		Fail(Result, TEXT("Backend exceeded the requested hull budget; no collision was applied."));
		return;
	}
	// Exactly 32 shapes pass quietly at the default threshold and 33 add the warning.
	if (GZMHullCountWarningThreshold > 0 && Shapes.Num() > GZMHullCountWarningThreshold)
	{
		ZMDecomposition::AddUniqueText(Result.Warnings, FString::Printf(TEXT("%d collision elements exceed the warning threshold of %d. Consider a lower hull budget or merging."), Shapes.Num(), GZMHullCountWarningThreshold));
	}
	// Naming comes last because merging shifts positions, and the numbers follow the final order.
	ZMDecomposition::NameShapes(Shapes);
}

FZMMeshPreprocessSettings ZMDecomposition::MakeCleanupSettings(bool bCapBoundaryLoops, bool bRepairTopology)
{
	FZMMeshPreprocessSettings Cleanup;
	Cleanup.WeldTolerance = 1e-5;
	Cleanup.MinTriangleArea = 1e-10;
	Cleanup.bCapBoundaryLoops = bCapBoundaryLoops;
	Cleanup.MaxCapLoopEdges = 128;
	Cleanup.bRepairTopology = bRepairTopology;
	return Cleanup;
}

void ZMDecomposition::NameShapes(TArray<FZMShape>& Shapes)
{
	for (int32 Index = 0; Index < Shapes.Num(); ++Index)
	{
		FZMShape& Shape = Shapes[Index];
		// Counting from 1 matters because an id of all zeros is invalid: the first shape gets {0,
		// 0, 0, 1} and Hull_001. Ids and names that are already set stay.
		if (!Shape.HullId.IsValid())
		{
			Shape.HullId = FGuid(0, 0, 0, static_cast<uint32>(Index + 1));
		}
		if (Shape.Name.IsNone())
		{
			Shape.Name = FName(*FString::Printf(TEXT("Hull_%03d"), Index + 1));
		}
	}
}
