/*
 * Builds a convex hull with a limited vertex count around a point cloud. FitConvex first solves a
 * hull capped at the budget and scales it about its vertex centroid until the points fit. If that
 * fails or needs noticeable growth, it solves a richer hull, picks a budget-sized subset and tries
 * it both before and after pushing its faces outward, keeping the smallest valid result.
 * MakeContaining does the scaling for each attempt, and a box or tetrahedron around the bounds is
 * the last resort. Faces hold indices into the array they were solved from, so the two must stay
 * paired.
 */
#include "Fitting/ZMFitInternal.h"

#include "CompGeom/ConvexHull3.h"

namespace ZemloFit
{
using UE::Geometry::FIndex3i;

namespace
{
constexpr double FlatNormalEpsilon = static_cast<double>(1e-4f);
// Heights below this (normalised units) do not count as a point outside a face.
constexpr double OutsideEpsilon = 2e-4;
// A first hull that needs less scaling than this is taken as it is.
constexpr double AcceptableScale = 1.001;
// A pass moves corners only part of the way, so several are needed. Points still outside after the
// last one are taken up by the scaling in MakeContaining.
constexpr int32 PushOutPasses = 12;

TArray<FVector> Gather(TConstArrayView<FVector> Points, TConstArrayView<int32> Indices)
{
	TArray<FVector> Out;
	Out.Reserve(Indices.Num());
	for (const int32 Index : Indices)
	{
		Out.Add(Points[Index]);
	}
	return Out;
}

// Replaces Best with Candidate when it is valid, in budget and smaller.
void ConsiderCandidate(FContainingHull& Best, FContainingHull&& Candidate, int32 MaxVertices)
{
	if (Candidate.bValid && Candidate.Points.Num() <= MaxVertices && (!Best.bValid || Best.VolumeMeasure > Candidate.VolumeMeasure))
	{
		Best = MoveTemp(Candidate);
	}
}

// The hull is solved again without a limit because some points of Set may lie inside it.
// Containment is measured against the full Points, so Set itself need not enclose them.
void CandidateFromSet(
	TConstArrayView<FVector> Points,
	FZMPointGrid& Grid,
	TConstArrayView<FVector> Set,
	double Inflate,
	const FVector& LimitCentre,
	const FVector& LimitHalfSize,
	int32 MaxVertices,
	FContainingHull& Best)
{
	TArray<FIndex3i> Faces;
	if (SolveHull(Set, Faces, -1))
	{
		ConsiderCandidate(Best, MakeContaining(Points, Set, Faces, Inflate, LimitCentre, LimitHalfSize, &Grid), MaxVertices);
	}
}

// With a unit normal this is the signed distance from the face plane, positive on the outer side;
// a zero normal gives 0.
double HeightAbove(const FVector& Normal, const FVector& Corner, const FVector& Point)
{
	return (Normal | Point) - (Normal | Corner);
}

// Grows a hull of at most MaxVertices points out of Hull by repeatedly adding the
// point farthest outside it. False when no usable set comes out.
bool GrowBudgetSet(TConstArrayView<FVector> Hull, int32 MaxVertices, TArray<FVector>& OutSet)
{
	TArray<FIndex3i> Faces;
	// Starting from at most six points leaves the rest of the budget for points chosen by
	// distance.
	if (!SolveHull(Hull, Faces, FMath::Min(MaxVertices, 6)))
	{
		return false;
	}
	TArray<int32> Selected = FaceVertices(Faces);

	// Old vertices can drop out as new ones join, so the count need not rise every round; the cap
	// guarantees an end. A budget of 16 allows 32 rounds.
	const int32 MaxRounds = FMath::Max(1, 2 * MaxVertices);
	for (int32 Round = 0; Round < MaxRounds; ++Round)
	{
		OutSet = Gather(Hull, Selected);
		if (!SolveHull(OutSet, Faces, -1))
		{
			return false;
		}
		// These indices point into OutSet, not Hull; Selected maps them back below. Points
		// swallowed by the newest vertex are missing here, which frees their place in the budget.
		const TArray<int32> HullVertices = FaceVertices(Faces);
		if (HullVertices.Num() >= MaxVertices)
		{
			break;
		}
		const TArray<FVector> Normals = OutwardNormals(OutSet, Faces);
		int32 Farthest = INDEX_NONE;
		double FarthestHeight = OutsideEpsilon;
		for (int32 FaceIndex = 0; FaceIndex < Faces.Num(); ++FaceIndex)
		{
			const FVector& Corner = OutSet[Faces[FaceIndex].A];
			for (int32 Index = 0; Index < Hull.Num(); ++Index)
			{
				const double Height = HeightAbove(Normals[FaceIndex], Corner, Hull[Index]);
				if (Height > FarthestHeight)
				{
					FarthestHeight = Height;
					Farthest = Index;
				}
			}
		}
		if (Farthest == INDEX_NONE)
		{
			break;
		}
		TArray<int32> Kept;
		Kept.Reserve(HullVertices.Num() + 1);
		for (const int32 Local : HullVertices)
		{
			Kept.Add(Selected[Local]);
		}
		// Adding a vertex that is already kept would only duplicate it and repeat the same round.
		if (Kept.Contains(Farthest))
		{
			break;
		}
		Kept.Add(Farthest);
		Selected = MoveTemp(Kept);
	}
	return OutSet.Num() >= 4;
}

// Moves the faces of Set outward towards the points of Hull that they miss.
void PushOut(TConstArrayView<FVector> Hull, TArray<FVector>& Set)
{
	for (int32 Pass = 0; Pass < PushOutPasses; ++Pass)
	{
		// Solved anew in each pass, since moved corners can change which points form the hull and
		// how they connect.
		TArray<FIndex3i> Faces;
		if (!SolveHull(Set, Faces, -1) || Faces.IsEmpty())
		{
			return;
		}
		const TArray<FVector> Normals = OutwardNormals(Set, Faces);

		struct FPush
		{
			int32 Face;
			double Offset;
		};
		TArray<FPush> Pushes;
		for (int32 FaceIndex = 0; FaceIndex < Faces.Num(); ++FaceIndex)
		{
			const FVector& Normal = Normals[FaceIndex];
			double Offset = 0.0;
			// A unit normal has a component of at least 0.577, so this skips only the zero normal
			// of a degenerate face.
			if (FMath::Abs(Normal.X) > FlatNormalEpsilon || FMath::Abs(Normal.Y) > FlatNormalEpsilon || FMath::Abs(Normal.Z) > FlatNormalEpsilon)
			{
				const FVector& Corner = Set[Faces[FaceIndex].A];
				for (const FVector& Point : Hull)
				{
					Offset = FMath::Max(Offset, HeightAbove(Normal, Corner, Point));
				}
			}
			if (Offset > OutsideEpsilon)
			{
				Pushes.Add({FaceIndex, Offset});
			}
		}
		if (Pushes.IsEmpty())
		{
			return;
		}
		// Larger pushes go first, so a smaller one on a shared corner adds only what is still
		// lacking along its own normal.
		Pushes.StableSort([](const FPush& A, const FPush& B)
			{ return A.Offset > B.Offset; });

		TArray<FVector> Displacement;
		Displacement.Init(FVector(0.0, 0.0, 0.0), Set.Num());
		for (const FPush& Push : Pushes)
		{
			const FVector& Normal = Normals[Push.Face];
			const FIndex3i& Face = Faces[Push.Face];
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				FVector& D = Displacement[Face[Corner]];
				// An offset of 0.2 asks for 0.1 along the normal; if D already supplies 0.04 that
				// way, Step is 0.06. Without the subtraction, a corner shared by nearly parallel
				// faces would be moved in full for each of them.
				const double Step = Push.Offset * 0.5 - (Normal | D);
				if (Step > 0.0)
				{
					D += Normal * Step;
				}
			}
		}
		// Applied only after all pushes are summed, because the normals and offsets were measured
		// on the unmoved Set.
		for (int32 Index = 0; Index < Set.Num(); ++Index)
		{
			Set[Index] += Displacement[Index];
		}
	}
}
}

bool SolveHull(TConstArrayView<FVector> Points, TArray<FIndex3i>& OutFaces, int32 HullPointLimit)
{
	// Emptied first, so that a failure leaves no faces from an earlier solve in a reused array.
	OutFaces.Reset();
	if (Points.Num() < 4)
	{
		return false;
	}
	UE::Geometry::TConvexHull3<double> Hull;
	Hull.NumHullPointsLimit = HullPointLimit > 0 ? HullPointLimit : -1;
	const bool bSolved = Hull.Solve(Points.Num(), [&Points](int32 Index)
		{ return Points[Index]; });
	// Coplanar or collinear points span fewer than three dimensions; they yield no faces and so
	// count as a failure.
	if (bSolved && Hull.GetDimension() == 3)
	{
		OutFaces.Append(Hull.GetTriangles());
	}
	return !OutFaces.IsEmpty();
}

TArray<int32> FaceVertices(TConstArrayView<FIndex3i> Faces)
{
	TArray<int32> All;
	All.Reserve(Faces.Num() * 3);
	for (const FIndex3i& Face : Faces)
	{
		All.Add(Face.A);
		All.Add(Face.B);
		All.Add(Face.C);
	}
	// Sorting puts repeats side by side for the pass below: faces (4,1,7) and (7,1,2) give 1, 2,
	// 4, 7.
	All.Sort();
	TArray<int32> Distinct;
	Distinct.Reserve(All.Num());
	for (const int32 Index : All)
	{
		if (Distinct.IsEmpty() || Distinct.Last() != Index)
		{
			Distinct.Add(Index);
		}
	}
	return Distinct;
}

TArray<FVector> OutwardNormals(TConstArrayView<FVector> Points, TConstArrayView<FIndex3i> Faces)
{
	const TArray<int32> Used = FaceVertices(Faces);
	FVector Centroid(0.0, 0.0, 0.0);
	for (const int32 Index : Used)
	{
		Centroid += Points[Index];
	}
	if (!Used.IsEmpty())
	{
		Centroid = Centroid / static_cast<double>(Used.Num());
	}

	TArray<FVector> Normals;
	Normals.Reserve(Faces.Num());
	for (const FIndex3i& Face : Faces)
	{
		const FVector& A = Points[Face.A];
		FVector Normal = FaceNormal(A, Points[Face.B], Points[Face.C]);
		// The centroid lies on the inner side of every face of a convex hull, so the sign of this
		// product fixes the direction whatever the winding of the face.
		if ((Normal | (A - Centroid)) < 0.0)
		{
			Normal = -Normal;
		}
		Normals.Add(Normal);
	}
	return Normals;
}

FContainingHull MakeContaining(
	TConstArrayView<FVector> SourcePoints,
	TConstArrayView<FVector> HullPoints,
	TConstArrayView<FIndex3i> Faces,
	double InflateDistance,
	const FVector& LimitCentre,
	const FVector& LimitHalfSize,
	FZMPointGrid* SourceGrid)
{
	FContainingHull Result;
	const TArray<int32> Used = FaceVertices(Faces);
	if (Used.Num() < 4)
	{
		return Result;
	}

	FVector Sum(0.0, 0.0, 0.0);
	for (const int32 Index : Used)
	{
		Sum += HullPoints[Index];
	}
	const FVector G = Sum / static_cast<double>(Used.Num());

	double K = 1.0;
	double MinOffset = TNumericLimits<double>::Max();
	double Volume6 = 0.0;
	for (const FIndex3i& Face : Faces)
	{
		const FVector A = HullPoints[Face.A] - G;
		const FVector B = HullPoints[Face.B] - G;
		const FVector C = HullPoints[Face.C] - G;
		FVector Normal = FaceNormal(HullPoints[Face.A], HullPoints[Face.B], HullPoints[Face.C]);
		// A sliver whose cross product rounds to zero encloses nothing: its neighbours
		// already bound the hull there, so it takes no part in containment or volume.
		if (Normal.IsZero())
		{
			continue;
		}
		// Distance from the centroid to the face plane; a negative value means the winding points
		// inward, so both signs are flipped.
		double Offset = Normal | A;
		if (Offset < 0.0)
		{
			Normal = -Normal;
			Offset = -Offset;
		}
		// The centroid must sit strictly inside every face plane for the scaling to mean anything.
		if (Offset <= 1e-14)
		{
			return Result;
		}
		// Dividing by the positive offset keeps the order, so the largest ratio is
		// that of the largest offset.
		if (SourceGrid)
		{
			// A face at 0.5 with its farthest point at 0.6 needs a K of 1.2. K starts at 1, so
			// this step never shrinks the hull.
			K = FMath::Max(K, SourceGrid->MaxOffset(Normal, G) / Offset);
		}
		else
		{
			for (const FVector& Point : SourcePoints)
			{
				K = FMath::Max(K, (Normal | (Point - G)) / Offset);
			}
		}
		MinOffset = FMath::Min(MinOffset, Offset);
		Volume6 += FMath::Abs(A | (B ^ C));
	}

	// Every face a sliver: nothing bounds the hull.
	if (MinOffset == TNumericLimits<double>::Max())
	{
		return Result;
	}
	// Scaling moves a face in proportion to its offset, so the nearest face decides: inflating by
	// 0.05 with a MinOffset of 0.5 adds 0.1 to K. That face moves by 0.05 and farther ones by
	// more.
	K = K + InflateDistance / MinOffset;
	if (K <= 1e-10)
	{
		Result.bCollapsed = true;
		return Result;
	}

	Result.Points.Reserve(Used.Num());
	for (const int32 Index : Used)
	{
		const FVector Q = (HullPoints[Index] - G) * K + G;
		const FVector FromCentre = Q - LimitCentre;
		// One vertex that is not finite or leaves the limit box rejects the whole hull, which
		// stops thin shapes from growing into long spikes.
		if (!FMath::IsFinite(Q.X) || !FMath::IsFinite(Q.Y) || !FMath::IsFinite(Q.Z) || FMath::Abs(FromCentre.X) > LimitHalfSize.X || FMath::Abs(FromCentre.Y) > LimitHalfSize.Y || FMath::Abs(FromCentre.Z) > LimitHalfSize.Z)
		{
			Result.Points.Reset();
			return Result;
		}
		Result.Points.Add(Q);
	}
	Result.Scale = K;
	// Volume grows with the cube of the scale, so a K of 1.2 multiplies it by 1.728.
	Result.VolumeMeasure = Volume6 * K * K * K;
	Result.bValid = true;
	return Result;
}

bool FitConvex(TConstArrayView<FVector> Points, const FZMFitSettings& Settings, FZMShape& Shape, FString& OutError)
{
	const int32 MaxVertices = Settings.MaxVertices;
	const double Inflate = Settings.Inflate;
	const double Tolerance = Settings.Tolerance;

	const FBox Bounds(Points);
	const FVector Centre = (Bounds.Min + Bounds.Max) * 0.5;
	const FVector Half = (Bounds.Max - Bounds.Min) * 0.5;
	// Small budgets may need a loose tetrahedron, so they get a larger limit box.
	const double LimitFactor = MaxVertices >= 8 ? 2.0 : 4.0;
	// Using the absolute inflate keeps the limit from shrinking when the inflate is negative.
	const FVector LimitHalfSize = (Half + FVector(FMath::Abs(Inflate)) + FVector(Tolerance)) * LimitFactor;

	TArray<FIndex3i> Faces;
	if (!SolveHull(Points, Faces, MaxVertices))
	{
		OutError = TEXT("Convex fitting requires at least four non-coplanar points.");
		return false;
	}

	// Every containment pass measures the same points; the grid lets it skip most of them.
	FZMPointGrid Grid(Points);
	// Points is passed as both source and hull because Faces indexes straight into it.
	FContainingHull Best = MakeContaining(Points, Points, Faces, Inflate, Centre, LimitHalfSize, &Grid);
	// Scale includes the share added by the inflate, so a positive inflate can lead into the
	// refinement even when the hull already fits.
	if (!(Best.bValid && Best.Scale <= AcceptableScale))
	{
		// The budget-limited hull had to grow too much: shape a tighter one from a richer hull.
		const int32 ReducedLimit = FMath::Max(512, 4 * MaxVertices);
		if (SolveHull(Points, Faces, ReducedLimit))
		{
			const TArray<FVector> Hull = Gather(Points, FaceVertices(Faces));
			TArray<FVector> Set;
			bool bUsable = true;
			if (Hull.Num() <= MaxVertices)
			{
				Set = Hull;
			}
			else
			{
				bUsable = GrowBudgetSet(Hull, MaxVertices, Set);
			}
			if (bUsable)
			{
				// Tried before PushOut as well, because pushing changes Set in place and does not
				// guarantee a smaller result.
				CandidateFromSet(Points, Grid, Set, Inflate, Centre, LimitHalfSize, MaxVertices, Best);
				PushOut(Hull, Set);
				CandidateFromSet(Points, Grid, Set, Inflate, Centre, LimitHalfSize, MaxVertices, Best);
			}
		}
	}

	if (!Best.bValid)
	{
		// Invalid candidates never replace Best, so this flag comes from the first attempt.
		if (Best.bCollapsed)
		{
			OutError = TEXT("Negative inflate collapses the convex hull.");
			return false;
		}
		FVector Box = Half + FVector(Inflate);
		if (FMath::Min3(Box.X, Box.Y, Box.Z) < 0.0)
		{
			OutError = TEXT("Negative inflate collapses the convex hull.");
			return false;
		}
		// Gives flat bounds some thickness, so that the fallback shape still encloses a volume.
		const double MinHalf = FMath::Max(1e-9, Tolerance);
		Box = Box.ComponentMax(FVector(MinHalf));
		Shape.Vertices.Reset();
		if (MaxVertices >= 8)
		{
			for (const double SX : {-1.0, 1.0})
			{
				for (const double SY : {-1.0, 1.0})
				{
					for (const double SZ : {-1.0, 1.0})
					{
						Shape.Vertices.Add(Centre + FVector(SX * Box.X, SY * Box.Y, SZ * Box.Z));
					}
				}
			}
		}
		else
		{
			// A tetrahedron with these corners contains the box.
			const FVector Wide = Box * 3.0;
			// Three is the smallest factor that works: for a unit box the face opposite (3,3,3)
			// lies on x + y + z = -3, which just touches the box corner (-1,-1,-1).
			Shape.Vertices.Add(Centre + FVector(Wide.X, Wide.Y, Wide.Z));
			Shape.Vertices.Add(Centre + FVector(-Wide.X, -Wide.Y, Wide.Z));
			Shape.Vertices.Add(Centre + FVector(-Wide.X, Wide.Y, -Wide.Z));
			Shape.Vertices.Add(Centre + FVector(Wide.X, -Wide.Y, -Wide.Z));
		}
		return true;
	}

	Shape.Vertices = MoveTemp(Best.Points);
	return true;
}
}
