#include "Decomposition/ZMPaintCoverage.h"

#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMPaintCoverageDetail.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Fitting/ZMFit.h"
#include "QA/ZMNavigationClearance.h"

#include <algorithm>

using namespace ZMPaintCoverageDetail;

namespace
{
	// Pairwise merging is quadratic and repeats until stable; beyond this many patches it is skipped.
	constexpr int32 MaxMergedPatches = 256;

	// Lengths of one call, all derived from the cleaned paint's sample spacing s = sqrt(area / 2500):
	// the coverage tolerance T, the surface reach, the first thickness probe, how far an element may
	// be from a triangle it takes, the widest box two merged patches may span, and, on a whole mesh,
	// the length down to which a triangle is followed between its corners (0: corners and centre only).
	struct FScale
	{
		double Spacing = 0.0;
		double Tolerance = 0.0;
		double Reach = 0.0;
		double Probe = 0.0;
		double Assignment = 0.0;
		double MergeExtent = 0.0;
		double Split = 0.0;
	};

	FVector Centroid(const FZMMeshData& Mesh, const FIntVector& Tri) { return (Mesh.Vertices[Tri.X] + Mesh.Vertices[Tri.Y] + Mesh.Vertices[Tri.Z]) / 3.0; }

	FVector Normal(const FZMMeshData& Mesh, const FIntVector& Tri)
	{
		return ZMPaintMesh::UnitNormal(Mesh.Vertices[Tri.X], Mesh.Vertices[Tri.Y], Mesh.Vertices[Tri.Z]);
	}

	// Grows patches of thin paint from the largest uncovered triangles; false when cancelled.
	bool BuildPatches(const FZMMeshData& Cleaned, const TArray<int32>& Uncovered, const FScale& Scale, const ZMPaintMesh::FTrees& Source,
		const FZMCancelToken& Cancel, TArray<FThinPatch>& OutPatches)
	{
		const int32 TriangleCount = Cleaned.Triangles.Num();
		TArray<TArray<int32>> ByVertex;
		ByVertex.SetNum(Cleaned.Vertices.Num());
		TArray<uint8> IsUncovered;
		IsUncovered.Init(0, TriangleCount);
		for (const int32 T : Uncovered)
		{
			IsUncovered[T] = 1;
		}
		// Registered in ascending triangle order, so each list is sorted.
		for (int32 T = 0; T < TriangleCount; ++T)
		{
			if (IsUncovered[T] != 0)
			{
				const FIntVector& Tri = Cleaned.Triangles[T];
				for (const int32 V : {Tri.X, Tri.Y, Tri.Z})
				{
					if (ByVertex[V].IsEmpty() || ByVertex[V].Last() != T)
					{
						ByVertex[V].Add(T);
					}
				}
			}
		}
		TArray<double> Areas;
		Areas.SetNumUninitialized(TriangleCount);
		for (int32 T = 0; T < TriangleCount; ++T)
		{
			const FIntVector& Tri = Cleaned.Triangles[T];
			Areas[T] = ZMPaintMesh::TriangleArea(Cleaned.Vertices[Tri.X], Cleaned.Vertices[Tri.Y], Cleaned.Vertices[Tri.Z]);
		}
		TArray<int32> Seeds = Uncovered;
		std::sort(Seeds.GetData(), Seeds.GetData() + Seeds.Num(), [&Areas](int32 L, int32 R)
			{ return Areas[L] > Areas[R] || (Areas[L] == Areas[R] && L < R); });

		const double T = Scale.Tolerance;
		const double Radius = 4.0 * Scale.Spacing;
		TArray<uint8> Visited;
		Visited.Init(0, TriangleCount);
		for (const int32 Seed : Seeds)
		{
			if (Cancel.IsCancelled())
			{
				return false;
			}
			if (Visited[Seed] != 0)
			{
				continue;
			}
			const FVector N = Normal(Cleaned, Cleaned.Triangles[Seed]);
			const FVector C = Centroid(Cleaned, Cleaned.Triangles[Seed]);
			if (FMath::Abs(N.X) <= 1e-4 && FMath::Abs(N.Y) <= 1e-4 && FMath::Abs(N.Z) <= 1e-4)
			{
				continue;
			}
			const bool bInsidePlus = Source.IsInside(C + N * (0.1 * T));
			const bool bInsideMinus = Source.IsInside(C - N * (0.1 * T));
			const bool bOneSided = bInsidePlus != bInsideMinus;
			double Depth = Scale.Probe;
			FVector Dir = N;
			if (bOneSided)
			{
				Dir = bInsideMinus ? -N : N;
				// The first of P0, P0/2, ... that lands inside the source; a solid thinner than T gets the first step not above T.
				double Step = Scale.Probe;
				while (true)
				{
					if (Source.IsInside(C + Dir * Step))
					{
						break;
					}
					Step *= 0.5;
					if (!(Step > T))
					{
						break;
					}
				}
				Depth = Step;
			}

			TArray<int32> Listed;
			Listed.Add(Seed);
			Visited[Seed] = 1;
			for (int32 I = 0; I < Listed.Num(); ++I)
			{
				const FIntVector Tri = Cleaned.Triangles[Listed[I]];
				for (const int32 Corner : {Tri.X, Tri.Y, Tri.Z})
				{
					for (const int32 Other : ByVertex[Corner])
					{
						if (Visited[Other] != 0)
						{
							continue;
						}
						const FIntVector& OtherTri = Cleaned.Triangles[Other];
						// Opposite facing joins too: a sheet painted from both sides is one patch.
						if (FMath::Abs(Normal(Cleaned, OtherTri) | N) < 0.9)
						{
							continue;
						}
						bool bNear = true;
						for (const int32 V : {OtherTri.X, OtherTri.Y, OtherTri.Z})
						{
							const FVector Offset = Cleaned.Vertices[V] - C;
							bNear = bNear && Offset.SizeSquared() <= Radius * Radius && FMath::Abs(Offset | N) <= Depth;
						}
						if (bNear)
						{
							Visited[Other] = 1;
							Listed.Add(Other);
						}
					}
				}
			}

			FThinPatch& Patch = OutPatches.AddDefaulted_GetRef();
			for (const int32 ListedTriangle : Listed)
			{
				Patch.Area += Areas[ListedTriangle];
				const FIntVector& Tri = Cleaned.Triangles[ListedTriangle];
				for (const int32 V : {Tri.X, Tri.Y, Tri.Z})
				{
					const FVector& P = Cleaned.Vertices[V];
					if (bOneSided)
					{
						Patch.Points.Add(P);
						Patch.Points.Add(P + Dir * Depth);
					}
					else
					{
						Patch.Points.Add(P - N * T);
						Patch.Points.Add(P + N * T);
					}
				}
			}
			for (const FVector& P : Patch.Points)
			{
				Patch.Bounds += P;
			}
		}
		return true;
	}

	// Merges pairs of nearby patches whose joint hull keeps to the source; false when cancelled.
	bool MergePatches(TArray<FThinPatch>& Patches, const FScale& Scale, const ZMPaintMesh::FTrees& Source, const FZMFitSettings& FitSettings,
		const FZMCancelToken& Cancel, const FZMNavigationClearance* Clearance)
	{
		if (Patches.Num() > MaxMergedPatches)
		{
			return true;
		}
		FString Scratch;
		bool bMerged = true;
		while (bMerged)
		{
			bMerged = false;
			for (int32 I = 0; I < Patches.Num(); ++I)
			{
				for (int32 J = I + 1; J < Patches.Num();)
				{
					if (Cancel.IsCancelled())
					{
						return false;
					}
					const FBox United = Patches[I].Bounds + Patches[J].Bounds;
					if ((United.Max - United.Min).GetMax() > Scale.MergeExtent)
					{
						++J;
						continue;
					}
					TArray<FVector> Points = Patches[I].Points;
					Points.Append(Patches[J].Points);
					FZMShape Fit;
					if (FZMFit::FitPoints(Points, EZMHullType::Convex, FitSettings, Fit, Scratch, [&Cancel]()
							{ return Cancel.IsCancelled(); }) &&
						StaysOnMesh(Fit, nullptr, Source, Scale.Tolerance, Scale.Reach) && (Clearance == nullptr || Clearance->Allows(Fit, Cancel, Scratch)))
					{
						Patches[I].Points = MoveTemp(Points);
						Patches[I].Bounds = United;
						Patches[I].Area += Patches[J].Area;
						Patches.RemoveAt(J);
						bMerged = true;
						continue;
					}
					++J;
				}
			}
		}
		return true;
	}

	// Cuts triangle T across the longest edge of each part, as the coverage test does, keeping only
	// the parts no single element covers; those no longer than Length are appended as pieces of the
	// same facing. False (nothing added) when the triangle itself is short enough to be its own piece.
	bool AddPieces(FZMMeshData& Mesh, int32 T, double Length, FElements& Elements)
	{
		const FIntVector Tri = Mesh.Triangles[T];
		// Corners of a part in the order of its longest edge: that edge runs from the first to the second.
		const auto Turned = [&Mesh](const FIntVector& Part)
		{
			const int32 E = LongestEdge(Mesh.Vertices[Part.X], Mesh.Vertices[Part.Y], Mesh.Vertices[Part.Z]);
			return E == 0 ? Part : (E == 1 ? FIntVector(Part.Y, Part.Z, Part.X) : FIntVector(Part.Z, Part.X, Part.Y));
		};
		const double LengthSquared = Length * Length;
		const FIntVector Whole = Turned(Tri);
		if (FVector::DistSquared(Mesh.Vertices[Whole.X], Mesh.Vertices[Whole.Y]) <= LengthSquared)
		{
			return false;
		}
		TArray<FIntVector> Parts = {Tri};
		while (!Parts.IsEmpty())
		{
			const FIntVector Part = Parts.Pop(EAllowShrinking::No);
			if (Elements.OneElementCovers(Mesh.Vertices[Part.X], Mesh.Vertices[Part.Y], Mesh.Vertices[Part.Z]))
			{
				continue;
			}
			// The longest edge runs from P to Q, R opposite it.
			const FIntVector Order = Turned(Part);
			const int32 P = Order.X;
			const int32 Q = Order.Y;
			const int32 R = Order.Z;
			if (FVector::DistSquared(Mesh.Vertices[P], Mesh.Vertices[Q]) <= LengthSquared)
			{
				Mesh.Triangles.Add(Part);
				continue;
			}
			const int32 M = Mesh.Vertices.Add(0.5 * (Mesh.Vertices[P] + Mesh.Vertices[Q]));
			Parts.Add(FIntVector(P, M, R));
			Parts.Add(FIntVector(M, Q, R));
		}
		return true;
	}

	// Uncovered triangles of the cleaned mesh, pieces counted once for the triangle they were cut from.
	int32 CountSourceTriangles(const TArray<int32>& Rest, int32 SourceCount, const TArray<int32>& Parents)
	{
		TSet<int32> Sources;
		for (const int32 T : Rest)
		{
			Sources.Add(T < SourceCount ? T : Parents[T - SourceCount]);
		}
		return Sources.Num();
	}

	TArray<int32> StillUncovered(const FZMMeshData& Cleaned, const TArray<int32>& Triangles, const TArray<FZMShape>& Shapes, const FScale& Scale)
	{
		FElements Elements(Shapes, Scale.Tolerance, Scale.Split);
		TArray<int32> Rest;
		for (const int32 T : Triangles)
		{
			if (!Elements.Covers(Cleaned, Cleaned.Triangles[T]))
			{
				Rest.Add(T);
			}
		}
		return Rest;
	}
}

FZMPaintCoverageResult FZMPaintCoverage::Apply(const FZMMeshData& Mesh, TConstArrayView<int32> Painted, const FZMDecompositionSettings& Settings,
	const FZMCancelToken& Cancel, const FZMNavigationClearance* Clearance, TArray<FZMShape>& Shapes, double MinTolerance, bool bWholeMesh)
{
	FZMPaintCoverageResult Result;
	FString Scratch;
	FZMMeshData Subset;
	if (!Mesh.ExtractSubset(Painted, Subset, Scratch))
	{
		return Result;
	}
	FZMMeshData Cleaned;
	if (!ZMPaintMesh::CleanPainted(Subset, Cleaned, Scratch))
	{
		return Result;
	}
	const double Area = ZMPaintMesh::TotalArea(Cleaned);
	const FBox Bounds = ZMPaintMesh::VertexBounds(Cleaned);
	const double Diagonal = Bounds.IsValid ? (Bounds.Max - Bounds.Min).Size() : 0.0;
	if (!(Area > 0.0) || !(Diagonal > 0.0))
	{
		return Result;
	}
	FScale Scale;
	Scale.Spacing = FMath::Sqrt(Area / 2500.0);
	Scale.Tolerance = FMath::Max(FMath::Max(1e-5 * Diagonal, FMath::Min(0.5, 0.25 * Scale.Spacing)), MinTolerance);
	Scale.Reach = FMath::Max(Scale.Tolerance, 0.5 * Scale.Spacing);
	Scale.Probe = FMath::Max(2.0 * Scale.Tolerance, 1.5 * Scale.Spacing);
	Scale.Assignment = FMath::Max(Scale.Probe, 6.0 * Scale.Spacing);
	Scale.MergeExtent = 2.0 * Scale.Assignment;
	// Parts of a triangle split down to the tolerance leave any point within T + T/sqrt(3) of the shapes.
	Scale.Split = bWholeMesh ? Scale.Tolerance : 0.0;

	FElements First(Shapes, Scale.Tolerance, Scale.Split);
	TArray<int32> Uncovered;
	TArray<int32> Gapped;
	const int32 SourceCount = Cleaned.Triangles.Num();
	for (int32 T = 0; T < SourceCount; ++T)
	{
		if (T % 256 == 0 && Cancel.IsCancelled())
		{
			return Result;
		}
		if (!First.CoversCorners(Cleaned, Cleaned.Triangles[T]))
		{
			Uncovered.Add(T);
		}
		else if (Scale.Split > 0.0 && !First.CoversBetween(Cleaned, Cleaned.Triangles[T]))
		{
			Gapped.Add(T);
		}
	}
	// A triangle with a gap between its covered corners is cut into pieces of about the sample
	// spacing where no single element covers it, appended to the cleaned mesh: only the pieces at
	// the gap go on, so an element grows over a little of the triangle, or a small slab covers it,
	// instead of the whole triangle.
	TArray<int32> Parents;
	for (const int32 T : Gapped)
	{
		if (Cancel.IsCancelled())
		{
			return Result;
		}
		const int32 FirstPiece = Cleaned.Triangles.Num();
		if (!AddPieces(Cleaned, T, Scale.Spacing, First))
		{
			Uncovered.Add(T);
			continue;
		}
		for (int32 Piece = FirstPiece; Piece < Cleaned.Triangles.Num(); ++Piece)
		{
			Parents.Add(T);
			if (!First.Covers(Cleaned, Cleaned.Triangles[Piece]))
			{
				Uncovered.Add(Piece);
			}
		}
	}
	Uncovered.Sort();
	if (Uncovered.IsEmpty())
	{
		return Result;
	}

	ZMPaintMesh::FTrees Source(Mesh);
	Source.BuildWinding();

	// Each uncovered triangle goes to the convex element that reaches all its corners most deeply.
	TArray<TArray<int32>> Candidates;
	Candidates.SetNum(Shapes.Num());
	for (const int32 T : Uncovered)
	{
		if (Cancel.IsCancelled())
		{
			return FZMPaintCoverageResult();
		}
		const FIntVector& Tri = Cleaned.Triangles[T];
		const FVector Corners[3] = {Cleaned.Vertices[Tri.X], Cleaned.Vertices[Tri.Y], Cleaned.Vertices[Tri.Z]};
		int32 Best = INDEX_NONE;
		double BestDepth = 0.0;
		for (int32 S = 0; S < Shapes.Num(); ++S)
		{
			const FZMShapeQuery& Query = First.Queries[S];
			if (Shapes[S].Type != EZMHullType::Convex || !Query.IsWithin(Corners[0], Scale.Assignment) || !Query.IsWithin(Corners[1], Scale.Assignment) || !Query.IsWithin(Corners[2], Scale.Assignment))
			{
				continue;
			}
			const double Depth =
				FMath::Max(Query.SignedDistance(Corners[0]), FMath::Max(Query.SignedDistance(Corners[1]), Query.SignedDistance(Corners[2])));
			if (Best == INDEX_NONE || Depth < BestDepth)
			{
				Best = S;
				BestDepth = Depth;
			}
		}
		if (Best != INDEX_NONE)
		{
			Candidates[Best].Add(T);
		}
	}

	const FZMFitSettings FitSettings = ZMDecomposition::MakeFitSettings(Settings);
	for (int32 S = 0; S < Shapes.Num(); ++S)
	{
		if (Candidates[S].IsEmpty())
		{
			continue;
		}
		FGrowth Growth{Cleaned, FitSettings, Cancel, Clearance, First.Queries[S], Source, Scale.Tolerance, Scale.Reach};
		for (const FVector& V : Shapes[S].Vertices)
		{
			Growth.Points.Add(Shapes[S].Transform.TransformPosition(V));
		}
		Growth.Absorb(Candidates[S]);
		if (Growth.bAccepted)
		{
			FZMShape& Grown = Growth.Shape;
			Grown.HullId = Shapes[S].HullId;
			Grown.Name = Shapes[S].Name;
			Grown.CollisionEnabled = Shapes[S].CollisionEnabled;
			Grown.bContributeToMass = Shapes[S].bContributeToMass;
			Shapes[S] = MoveTemp(Grown);
			++Result.GrownElements;
		}
	}

	Uncovered = StillUncovered(Cleaned, Uncovered, Shapes, Scale);
	if (Uncovered.IsEmpty())
	{
		return Result;
	}

	const int32 Grown = Result.GrownElements;
	auto OnlyGrown = [Grown]()
	{
		FZMPaintCoverageResult Partial;
		Partial.GrownElements = Grown;
		return Partial;
	};
	TArray<FThinPatch> Patches;
	if (!BuildPatches(Cleaned, Uncovered, Scale, Source, Cancel, Patches) || !MergePatches(Patches, Scale, Source, FitSettings, Cancel, Clearance))
	{
		return OnlyGrown();
	}
	std::stable_sort(Patches.GetData(), Patches.GetData() + Patches.Num(), [](const FThinPatch& L, const FThinPatch& R)
		{ return L.Area > R.Area; });

	for (const FThinPatch& Patch : Patches)
	{
		if (Cancel.IsCancelled())
		{
			return Result;
		}
		if (Shapes.Num() >= Settings.MaxHulls)
		{
			++Result.SkippedForBudget;
			continue;
		}
		FZMShape Fit;
		if (!FZMFit::FitPoints(Patch.Points, EZMHullType::Convex, FitSettings, Fit, Scratch, [&Cancel]()
				{ return Cancel.IsCancelled(); }) ||
			(Clearance != nullptr && !Clearance->Allows(Fit, Cancel, Scratch)))
		{
			continue;
		}
		Shapes.Add(MoveTemp(Fit));
		++Result.AddedThinElements;
	}

	TArray<int32> Rest = StillUncovered(Cleaned, Uncovered, Shapes, Scale);
	if (!Parents.IsEmpty())
	{
		// A piece at a gap counts as without collision only beyond twice the tolerance: a triangle
		// that has collision all round a slightly wider seam is not reported as having none.
		FElements Loose(Shapes, 2.0 * Scale.Tolerance, Scale.Split);
		Rest.RemoveAll([&](int32 T)
			{ return T >= SourceCount && Loose.Covers(Cleaned, Cleaned.Triangles[T]); });
	}
	Result.UncoveredTriangles = CountSourceTriangles(Rest, SourceCount, Parents);
	return Result;
}
