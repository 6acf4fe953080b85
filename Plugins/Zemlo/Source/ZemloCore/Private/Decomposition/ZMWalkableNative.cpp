// The walkable-clearance road of the "Native" backend: each solid of the source is decomposed on
// its own with negative space seeded at the clearance samples, split worst-first, refined where
// hulls still intrude on sampled clearance, merged back to the hull budget by a merge that never
// covers a protected sphere, and flat pieces are given a small thickness. One run object holds the
// state, with a method per stage; every cancel check ends the call with the cancelled result and
// releases what was built.

#include "Containers/Map.h"
#include "Decomposition/ZMDecomposition.h"
#include "Decomposition/ZMNativeBackend.h"
#include "Decomposition/ZMProtectedMerge.h"
#include "CompGeom/ConvexHull3.h"
#include "Geometry/ZMMeshData.h"
#include "Math/NumericLimits.h"
#include "QA/ZMNavigationClearance.h"
#include "QA/ZMShapeQuery.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"
#include "Spatial/SphereCovering.h"
#include "Templates/UniquePtr.h"

#include <algorithm>

using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FIndex3i;

namespace
{
	/**
	 * One solid of the source: its own vertices and triangles, bounds, engine decomposition (none
	 * when flat), split tolerance, whether a splittable part covers negative space, whether the
	 * worst-first loop or a refinement burst found nothing more to split, its priority and how
	 * many clearance samples its hulls intrude on.
	 */
	struct FZMNativeUnit
	{
		FZMMeshData Mesh;
		FBox Bounds = FBox(ForceInit);
		TUniquePtr<FConvexDecomposition3> Decomposition;
		double SplitTolerance = 0.0;
		bool bCoversNegativeSpace = false;
		bool bSplitExhausted = false;
		bool bRefineExhausted = false;
		double Score = 0.0;
		int32 Intrusions = 0;
	};

	void ScoreUnit(FZMNativeUnit& Unit)
	{
		const FConvexDecomposition3& D = *Unit.Decomposition;
		const double S = D.ResultTransform.GetScale3D().GetAbsMax();
		Unit.bCoversNegativeSpace = false;
		Unit.Score = -TNumericLimits<double>::Max();
		for (const FConvexDecomposition3::FConvexPart& Part : D.Decomposition)
		{
			if (Part.bFailedSplit)
			{
				continue;
			}
			const bool bCovers = Part.IsCoveringNegativeSpace();
			if (bCovers && !Unit.bCoversNegativeSpace)
			{
				Unit.bCoversNegativeSpace = true;
				Unit.Score = -TNumericLimits<double>::Max();
			}
			if (bCovers == Unit.bCoversNegativeSpace)
			{
				Unit.Score = FMath::Max(Unit.Score, Part.GetVolumeError() * S * S * S);
			}
		}
	}

	// False when the token was found cancelled (checked every 16th part).
	bool CountUnitIntrusions(const FZMNativeUnit& Unit, const FZMNavigationClearance& Clearance, const FZMCancelToken& Cancel, int32& OutCount)
	{
		OutCount = 0;
		if (!Unit.Decomposition)
		{
			return true;
		}
		TArray<FVector3d> Points;
		for (int32 Part = 0; Part < Unit.Decomposition->NumHulls(); ++Part)
		{
			if (Part % 16 == 15 && Cancel.IsCancelled())
			{
				return false;
			}
			if (FZMNativeBackend::HullPoints(*Unit.Decomposition, Part, Points))
			{
				OutCount += FMath::Max(0, Clearance.CountIntrusions(FZMNativeBackend::MakeConvexShape(Points), nullptr));
			}
		}
		return true;
	}

	FString OverBudgetText(int32 MaxHulls, int32 Remaining)
	{
		return FString::Printf(TEXT("Protecting sampled walkable clearance needs more than %d convex elements: %d remain after every merge that keeps the protected space free. Raise the hull budget."),
			MaxHulls, Remaining);
	}

	// Whether the segment from P to Q passes through a clearance sample's allowance, shrunk by
	// the 0.001 a dropped sliver may lie off the shapes (so nothing near P or Q can avoid it).
	bool SegmentCrossesClearance(const FZMNavigationClearance& Clearance, const FVector& P, const FVector& Q)
	{
		const double Lo = FMath::Min(P.X, Q.X) - Clearance.MaxAllowance;
		const double Hi = FMath::Max(P.X, Q.X) + Clearance.MaxAllowance;
		const double* First = std::lower_bound(Clearance.SortedX.GetData(), Clearance.SortedX.GetData() + Clearance.SortedX.Num(), Lo);
		const FVector D = Q - P;
		const double Length2 = D.SizeSquared();
		for (int32 K = int32(First - Clearance.SortedX.GetData()); K < Clearance.SortedX.Num() && Clearance.SortedX[K] <= Hi; ++K)
		{
			const int32 S = Clearance.Order[K];
			const double R = Clearance.Allowance[S] - 0.001;
			if (!(R > 0.0))
			{
				continue;
			}
			const FVector C = Clearance.Samples[S];
			const double T = Length2 > 0.0 ? FMath::Clamp(FVector::DotProduct(C - P, D) / Length2, 0.0, 1.0) : 0.0;
			if ((P + D * T - C).SizeSquared() <= R * R)
			{
				return true;
			}
		}
		return false;
	}

	/**
	 * A lower bound on the elements any protected result needs: vertices of solid units, each of
	 * which some element must hold, taken greedily when every segment to those taken so far
	 * crosses sampled clearance, so no two can share an element; over at most 512 vertices
	 * spread evenly.
	 */
	int32 SeparatedVertexBound(const TArray<FZMNativeUnit>& Units, const FZMNavigationClearance& Clearance)
	{
		TArray<FVector> Points;
		for (const FZMNativeUnit& Unit : Units)
		{
			if (Unit.Decomposition)
			{
				Points.Append(Unit.Mesh.Vertices);
			}
		}
		const int32 Stride = FMath::Max(1, (Points.Num() + 511) / 512);
		TArray<FVector> Taken;
		for (int32 I = 0; I < Points.Num(); I += Stride)
		{
			bool bApart = true;
			for (int32 K = 0; K < Taken.Num() && bApart; ++K)
			{
				bApart = SegmentCrossesClearance(Clearance, Points[I], Taken[K]);
			}
			if (bApart)
			{
				Taken.Add(Points[I]);
			}
		}
		return Taken.Num();
	}

	double SquaredDistanceToBox(const FBox& Box, const FVector& P)
	{
		double Sum = 0.0;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			const double Below = Box.Min[Axis] - P[Axis];
			const double Above = P[Axis] - Box.Max[Axis];
			const double Gap = FMath::Max(0.0, FMath::Max(Below, Above));
			Sum += Gap * Gap;
		}
		return Sum;
	}
}

bool ZMNative::SpreadPlane(const TArray<FVector3d>& Points, FVector3d& OutOrigin, FVector3d& OutNormal)
{
	if (Points.Num() < 3)
	{
		return false;
	}
	OutOrigin = Points[0];
	int32 Far = 0;
	double FarDist = -1.0;
	for (int32 I = 0; I < Points.Num(); ++I)
	{
		const double Dist = (Points[I] - OutOrigin).Size();
		if (Dist > FarDist)
		{
			FarDist = Dist;
			Far = I;
		}
	}
	const FVector3d H = Points[Far] - OutOrigin;
	const double HLen = H.Size();
	if (!(HLen > 0.0) || !FMath::IsFinite(HLen))
	{
		return false;
	}
	int32 Side = 0;
	double SideDist = -1.0;
	for (int32 I = 0; I < Points.Num(); ++I)
	{
		const double Dist = FVector3d::CrossProduct(H, Points[I] - OutOrigin).Size() / HLen;
		if (Dist > SideDist)
		{
			SideDist = Dist;
			Side = I;
		}
	}
	if (SideDist <= 1e-9 * HLen)
	{
		return false;
	}
	const FVector3d N = FVector3d::CrossProduct(H, Points[Side] - OutOrigin);
	const double N2 = N.SizeSquared();
	OutNormal = N2 < 1e-8 ? FVector3d::ZeroVector : N / FMath::Sqrt(N2);
	return !OutNormal.IsZero();
}

namespace
{
	/**
	 * The working state of one walkable-clearance run, one method per stage. A stage that returns
	 * false has put the run's outcome in Result; every cancellation goes through EndCancelled.
	 */
	class FWalkableRun
	{
	public:
		FWalkableRun(const FZMDecompRequest& InRequest, const FZMNavigationClearance& InClearance);

		FZMCollisionResult Run();

	private:
		/** Ends the run with the cancelled result; always false, so a stage can return it. */
		bool EndCancelled()
		{
			Result = ZMDecomposition::MakeCancelledResult();
			return false;
		}

		/** Whether the token is cancelled; when it is, the run ends with the cancelled result. */
		bool Cancelled()
		{
			if (!Cancel.IsCancelled())
			{
				return false;
			}
			EndCancelled();
			return true;
		}

		/** Ends the run with only an error; always false. */
		bool Fail(const FString& Message)
		{
			Result = FZMCollisionResult();
			Result.Error = Message;
			return false;
		}

		void Report(double Fraction, const TCHAR* Stage) const
		{
			if (*Request.Progress)
			{
				(*Request.Progress)(Fraction, Stage);
			}
		}

		/** Splits the outward-oriented copy into units, one per solid in order of first appearance. */
		bool FindSolids();

		/** Fails when there are more solids than the part cap. */
		bool CheckPartCap();

		/** One engine decomposition, seeded at the nearby clearance samples, per solid that is not flat. */
		bool DecomposeSolids();

		/**
		 * Clearance that keeps more vertices apart than the budget allows cannot be met by any
		 * search: fail now with the message the merge would end in.
		 */
		bool CheckSeparatedVertices();

		/** Splits the worst unit, negative-space covering first, until the budget is reached. */
		bool SplitWorstFirst();

		/** The sampled intrusions of the hulls so far. */
		bool CountIntrusions();

		/** Bursts of splits in the units whose hulls still intrude. */
		bool Refine();

		/** The hull point sets of every unit; flat units give their vertices. */
		void CollectHulls();

		/** Every clearance sample, plus the negative space around the solids. */
		bool BuildProtectedSpheres();

		/** The single solid's own negative-space spheres, except those on a clearance sample. */
		void AddSolidNegativeSpace(const FConvexDecomposition3& Decomposition);

		/** The whole source's negative-space covering, each sphere shrunk off the hulls. */
		bool AddSourceNegativeSpace();

		/** Protected merge down to the budget; two or more solids always pass through it. */
		bool MergeToBudget();

		/** Shapes; slivers on other hulls are dropped, other flat hulls become cards. */
		bool BuildShapes();

		/** The summary and warnings, and the over-budget and no-element errors. */
		void AddMessages();

		const FZMDecompRequest& Request;
		const FZMNavigationClearance& Clearance;
		const FZMDecompositionSettings& Settings;
		const FZMCancelToken& Cancel;
		const int32 MaxHulls;
		const UE::Geometry::FNegativeSpaceSampleSettings NegativeSettings;
		const int32 PartCap;
		/** The largest side of the source's bounds, at least 1. */
		double SourceScale = 1.0;
		/** Half the thickness given to flat cards. */
		double CardHalfThickness = 0.0;

		/** The engine's own polling reports the token, so long splits and merges stop early. */
		FProgressCancel EngineCancel;

		FZMMeshData Oriented;
		FZMMeshComponents Components;
		TArray<FZMNativeUnit> Units;
		int32 Total = 0;
		int32 TotalAfterSplit = 0;
		int32 InitialIntrusions = 0;
		int32 RemainingIntrusions = 0;
		TArray<TArray<FVector3d>> Hulls;
		int32 EmptyParts = 0;
		FZMSphereSet Spheres;
		int32 MergedCount = 0;
		int32 Slivers = 0;
		int32 Cards = 0;
		int32 Degenerate = 0;
		FZMCollisionResult Result;
	};

	FWalkableRun::FWalkableRun(const FZMDecompRequest& InRequest, const FZMNavigationClearance& InClearance)
		: Request(InRequest), Clearance(InClearance), Settings(*InRequest.Settings), Cancel(*InRequest.Cancel), MaxHulls(Settings.MaxHulls), NegativeSettings(FZMNativeBackend::NegativeSpaceSettings(Settings)), PartCap(FMath::Min(1024, FMath::Max(8 * MaxHulls, MaxHulls + 64)))
	{
		const FBox SourceBounds(Request.Mesh->Vertices);
		SourceScale = FMath::Max(1.0, SourceBounds.IsValid ? SourceBounds.GetSize().GetMax() : 0.0);
		const double HalfTolerance = 0.5 * Settings.WalkableClearanceTolerance;
		CardHalfThickness = (Settings.PrimitiveTolerance > 0.0 && Settings.PrimitiveTolerance < HalfTolerance) ? Settings.PrimitiveTolerance : HalfTolerance;
		FZMNativeBackend::BindCancel(Cancel, EngineCancel);
	}

	FZMCollisionResult FWalkableRun::Run()
	{
		if (!FindSolids() || !CheckPartCap() || !DecomposeSolids() || !CheckSeparatedVertices() || !SplitWorstFirst() || !CountIntrusions() || !Refine())
		{
			return MoveTemp(Result);
		}
		CollectHulls();
		if (!BuildProtectedSpheres() || !MergeToBudget() || !BuildShapes())
		{
			return MoveTemp(Result);
		}
		AddMessages();
		return MoveTemp(Result);
	}

	bool FWalkableRun::FindSolids()
	{
		Oriented = *Request.Mesh;
		if (!FZMDecomposition::OrientComponentsOutward(Oriented, &Components, &Cancel))
		{
			return EndCancelled();
		}
		TMap<int32, int32> UnitOfSolid;
		TArray<TMap<int32, int32>> LocalIndex;
		for (int32 Tri = 0; Tri < Oriented.Triangles.Num(); ++Tri)
		{
			const int32 Component = Components.TriangleComponent.IsValidIndex(Tri) ? Components.TriangleComponent[Tri] : -1;
			if (Component < 0)
			{
				continue;
			}
			const int32 Solid = Components.SolidRoot[Component];
			int32* Found = UnitOfSolid.Find(Solid);
			if (Found == nullptr)
			{
				Found = &UnitOfSolid.Add(Solid, Units.AddDefaulted());
				LocalIndex.AddDefaulted();
			}
			const int32 UnitIndex = *Found;
			FZMMeshData& UnitMesh = Units[UnitIndex].Mesh;
			const FIntVector& Corners = Oriented.Triangles[Tri];
			int32 Local[3];
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const int32 Source = Corners[Corner];
				if (const int32* Known = LocalIndex[UnitIndex].Find(Source))
				{
					Local[Corner] = *Known;
				}
				else
				{
					Local[Corner] = UnitMesh.Vertices.Add(Oriented.Vertices[Source]);
					LocalIndex[UnitIndex].Add(Source, Local[Corner]);
				}
			}
			UnitMesh.Triangles.Add(FIntVector(Local[0], Local[1], Local[2]));
		}
		return true;
	}

	bool FWalkableRun::CheckPartCap()
	{
		if (Units.Num() > PartCap)
		{
			return Fail(FString::Printf(TEXT("The source has %d separate parts. Protecting walkable clearance decomposes each part on its own and supports at most %d parts at a %d-element budget. Merge parts in the source or raise the hull budget."),
				Units.Num(), PartCap, MaxHulls));
		}
		return true;
	}

	bool FWalkableRun::DecomposeSolids()
	{
		for (FZMNativeUnit& Unit : Units)
		{
			if (Cancelled())
			{
				return false;
			}
			for (const FVector& P : Unit.Mesh.Vertices)
			{
				Unit.Bounds += P;
			}
			Unit.SplitTolerance = Unit.Bounds.GetSize().GetMax() * Settings.Threshold;
			const double Diagonal = Unit.Bounds.GetSize().Size();
			FVector3d Origin, Normal;
			bool bFlat = !ZMNative::SpreadPlane(Unit.Mesh.Vertices, Origin, Normal);
			if (!bFlat)
			{
				bFlat = true;
				for (const FVector& P : Unit.Mesh.Vertices)
				{
					if (FMath::Abs(FVector3d::DotProduct(P - Origin, Normal)) > 1e-6 * Diagonal)
					{
						bFlat = false;
						break;
					}
				}
			}
			if (bFlat)
			{
				continue;
			}
			FDynamicMesh3 EngineMesh;
			FString BuildError;
			if (!FZMNativeBackend::BuildEngineMesh(Unit.Mesh, 6e-6 * Diagonal * Diagonal * Diagonal, EngineMesh, BuildError))
			{
				return Fail(BuildError);
			}
			Unit.Decomposition = MakeUnique<FConvexDecomposition3>();
			Unit.Decomposition->Progress = &EngineCancel;
			Unit.Decomposition->InitializeFromMesh(EngineMesh, true);
			if (Cancelled())
			{
				return false;
			}
			TArray<FVector3d> Seeds;
			for (int32 Sample = 0; Sample < Clearance.Samples.Num(); ++Sample)
			{
				const double Reach = Clearance.Allowance[Sample] + 0.001;
				if (Units.Num() == 1 || SquaredDistanceToBox(Unit.Bounds, Clearance.Samples[Sample]) < Reach * Reach)
				{
					Seeds.Add(Clearance.Samples[Sample]);
				}
			}
			Unit.Decomposition->InitializeNegativeSpace(NegativeSettings, Seeds);
			if (Cancelled())
			{
				return false;
			}
			ScoreUnit(Unit);
		}
		return true;
	}

	bool FWalkableRun::CheckSeparatedVertices()
	{
		const int32 Separated = SeparatedVertexBound(Units, Clearance);
		if (Separated > MaxHulls)
		{
			return Fail(OverBudgetText(MaxHulls, Separated));
		}
		return !Cancelled();
	}

	bool FWalkableRun::SplitWorstFirst()
	{
		for (const FZMNativeUnit& Unit : Units)
		{
			Total += Unit.Decomposition ? Unit.Decomposition->NumHulls() : 1;
		}
		while (Total < MaxHulls)
		{
			if (Cancelled())
			{
				return false;
			}
			int32 Chosen = -1;
			for (int32 Candidate = 0; Candidate < Units.Num(); ++Candidate)
			{
				const FZMNativeUnit& Unit = Units[Candidate];
				if (!Unit.Decomposition || Unit.bSplitExhausted)
				{
					continue;
				}
				if (Chosen < 0)
				{
					Chosen = Candidate;
					continue;
				}
				const FZMNativeUnit& Best = Units[Chosen];
				if ((Unit.bCoversNegativeSpace && !Best.bCoversNegativeSpace) || (Unit.bCoversNegativeSpace == Best.bCoversNegativeSpace && Unit.Score > Best.Score))
				{
					Chosen = Candidate;
				}
			}
			if (Chosen < 0)
			{
				break;
			}
			Report(double(Total) * 0.8 / double(MaxHulls), TEXT("Splitting convex elements"));
			FZMNativeUnit& Unit = Units[Chosen];
			const int32 Added = Unit.Decomposition->SplitWorst(false, Unit.SplitTolerance, true, -1.0);
			if (Cancelled())
			{
				return false;
			}
			if (Added == 0)
			{
				Unit.bSplitExhausted = true;
			}
			else
			{
				Total += Added;
				ScoreUnit(Unit);
			}
		}
		TotalAfterSplit = Total;
		return true;
	}

	bool FWalkableRun::CountIntrusions()
	{
		for (FZMNativeUnit& Unit : Units)
		{
			if (Cancelled())
			{
				return false;
			}
			if (!CountUnitIntrusions(Unit, Clearance, Cancel, Unit.Intrusions))
			{
				return EndCancelled();
			}
			InitialIntrusions += Unit.Intrusions;
		}
		RemainingIntrusions = InitialIntrusions;
		return true;
	}

	bool FWalkableRun::Refine()
	{
		if (InitialIntrusions <= 0 || Total >= PartCap)
		{
			return true;
		}
		bool bAnotherPass = true;
		while (bAnotherPass)
		{
			bool bPassSplit = false;
			for (FZMNativeUnit& Unit : Units)
			{
				if (Unit.Intrusions <= 0 || !Unit.Decomposition || Unit.bRefineExhausted)
				{
					continue;
				}
				if (Total >= PartCap)
				{
					break;
				}
				if (Cancelled())
				{
					return false;
				}
				Report(0.8, TEXT("Refining convex elements around walkable clearance"));
				const int32 Burst = FMath::Max(8, Unit.Decomposition->NumHulls() / 8);
				int32 Split = 0;
				for (int32 Step = 0; Step < Burst; ++Step)
				{
					if (Cancelled())
					{
						return false;
					}
					const int32 Added = Unit.Decomposition->SplitWorst(false, Unit.SplitTolerance, true, -1.0);
					if (Cancelled())
					{
						return false;
					}
					if (Added == 0)
					{
						break;
					}
					Split += Added;
					Total += Added;
					if (Total >= PartCap)
					{
						break;
					}
				}
				if (Split == 0)
				{
					Unit.bRefineExhausted = true;
					continue;
				}
				bPassSplit = true;
				int32 Recount = 0;
				if (!CountUnitIntrusions(Unit, Clearance, Cancel, Recount))
				{
					return EndCancelled();
				}
				RemainingIntrusions += Recount - Unit.Intrusions;
				Unit.Intrusions = Recount;
			}
			bAnotherPass = bPassSplit && RemainingIntrusions > 0 && Total < PartCap;
		}
		return true;
	}

	void FWalkableRun::CollectHulls()
	{
		for (const FZMNativeUnit& Unit : Units)
		{
			if (!Unit.Decomposition)
			{
				Hulls.Add(Unit.Mesh.Vertices);
				continue;
			}
			TArray<FVector3d> Points;
			for (int32 Part = 0; Part < Unit.Decomposition->NumHulls(); ++Part)
			{
				if (FZMNativeBackend::HullPoints(*Unit.Decomposition, Part, Points))
				{
					Hulls.Add(Points);
				}
				else
				{
					++EmptyParts;
				}
			}
		}
		MergedCount = Hulls.Num();
	}

	bool FWalkableRun::BuildProtectedSpheres()
	{
		for (int32 Sample = 0; Sample < Clearance.Samples.Num(); ++Sample)
		{
			Spheres.Add(Clearance.Samples[Sample], Clearance.Allowance[Sample] + 0.001);
		}
		if (Units.Num() == 1)
		{
			if (const FConvexDecomposition3* Decomposition = Units[0].Decomposition.Get())
			{
				AddSolidNegativeSpace(*Decomposition);
			}
		}
		else if (!AddSourceNegativeSpace())
		{
			return false;
		}
		Spheres.Finalize();
		return true;
	}

	void FWalkableRun::AddSolidNegativeSpace(const FConvexDecomposition3& Decomposition)
	{
		const double Cell = 1e-6 * SourceScale;
		TMap<FZMCellKey, TArray<int32>> SampleCells;
		for (int32 Sample = 0; Sample < Clearance.Samples.Num(); ++Sample)
		{
			SampleCells.FindOrAdd(FZMCellKey::FromPoint(Clearance.Samples[Sample], Cell)).Add(Sample);
		}
		const double Scale = Decomposition.ResultTransform.GetScale3D().GetAbsMax();
		for (int32 Sphere = 0; Sphere < Decomposition.NegativeSpace.Num(); ++Sphere)
		{
			const FVector3d Center = Decomposition.ResultTransform.TransformPosition(Decomposition.NegativeSpace.GetCenter(Sphere));
			const FZMCellKey Key = FZMCellKey::FromPoint(Center, Cell);
			bool bCoincides = false;
			for (int32 DZ = -1; DZ <= 1 && !bCoincides; ++DZ)
			{
				for (int32 DY = -1; DY <= 1 && !bCoincides; ++DY)
				{
					for (int32 DX = -1; DX <= 1 && !bCoincides; ++DX)
					{
						if (const TArray<int32>* InCell = SampleCells.Find(Key.Offset(DX, DY, DZ)))
						{
							for (const int32 Sample : *InCell)
							{
								bCoincides = bCoincides || (Clearance.Samples[Sample] - Center).SizeSquared() <= Cell * Cell;
							}
						}
					}
				}
			}
			if (!bCoincides)
			{
				Spheres.Add(Center, Decomposition.NegativeSpace.GetRadius(Sphere) * Scale);
			}
		}
	}

	bool FWalkableRun::AddSourceNegativeSpace()
	{
		FDynamicMesh3 Soup;
		for (const FIntVector& Tri : Oriented.Triangles)
		{
			const int32 A = Soup.AppendVertex(Oriented.Vertices[Tri.X]);
			const int32 C = Soup.AppendVertex(Oriented.Vertices[Tri.Z]);
			const int32 B = Soup.AppendVertex(Oriented.Vertices[Tri.Y]);
			Soup.AppendTriangle(A, C, B);
		}
		if (Cancelled())
		{
			return false;
		}
		UE::Geometry::TMeshAABBTree3<FDynamicMesh3> Tree(&Soup, true);
		UE::Geometry::TFastWindingTree<FDynamicMesh3> Winding(&Tree, true);
		if (Cancelled())
		{
			return false;
		}
		UE::Geometry::FSphereCovering Covering;
		Covering.AddNegativeSpace(Winding, NegativeSettings, false);
		if (Cancelled())
		{
			return false;
		}
		TArray<UE::Geometry::FAxisAlignedBox3d> HullBoxes;
		for (const TArray<FVector3d>& Hull : Hulls)
		{
			UE::Geometry::FAxisAlignedBox3d Box;
			for (const FVector3d& P : Hull)
			{
				Box.Contain(P);
			}
			HullBoxes.Add(Box);
		}
		TArray<TUniquePtr<FConvexDecomposition3::FConvexPart>> TestParts;
		TestParts.SetNum(Hulls.Num());
		for (int32 Sphere = 0; Sphere < Covering.Num(); ++Sphere)
		{
			if (Sphere % 16 == 0 && Cancelled())
			{
				return false;
			}
			const FVector3d Center = Covering.GetCenter(Sphere);
			double Radius = Covering.GetRadius(Sphere);
			for (int32 Hull = 0; Hull < Hulls.Num() && Radius > 0.0; ++Hull)
			{
				if (!(HullBoxes[Hull].DistanceSquared(Center) < Radius * Radius))
				{
					continue;
				}
				if (!TestParts[Hull])
				{
					TestParts[Hull] = MakeUnique<FConvexDecomposition3::FConvexPart>();
					for (const FVector3d& P : Hulls[Hull])
					{
						TestParts[Hull]->InternalGeo.AppendVertex(P);
					}
					ZMProtectedMerge::CompleteTestPart(*TestParts[Hull]);
				}
				double DistSq = 0.0;
				if (FConvexDecomposition3::ConvexPartVsSphereOverlap(*TestParts[Hull], Center, Radius, nullptr, &DistSq))
				{
					Radius = DistSq > 0.0 ? FMath::Sqrt(DistSq) - 1e-6 * SourceScale : 0.0;
				}
			}
			if (Radius > 0.0)
			{
				Spheres.Add(Center, Radius);
			}
		}
		return true;
	}

	bool FWalkableRun::MergeToBudget()
	{
		if (Hulls.Num() <= MaxHulls && Units.Num() < 2)
		{
			return true;
		}
		if (Cancelled())
		{
			return false;
		}
		TArray<double> Volumes;
		for (const TArray<FVector3d>& Hull : Hulls)
		{
			Volumes.Add(FMath::Max(0.0, UE::Geometry::TConvexHull3<double>::ComputeVolume(Hull)));
		}
		FConvexDecomposition3 Merge;
		Merge.Progress = &EngineCancel;
		Merge.InitializeFromHulls(
			Hulls.Num(), [&Volumes](int32 Hull)
			{ return Volumes[Hull]; },
			[this](int32 Hull)
			{ return Hulls[Hull].Num(); },
			[this](int32 Hull, int32 Vertex)
			{ return Hulls[Hull][Vertex]; },
			TArrayView<const TPair<int32, int32>>());
		Merge.InitializeProximityFromDecompositionBoundingBoxOverlaps(0.0, 0.0, 0.001 * SourceScale);
		if (Cancelled())
		{
			return false;
		}
		FZMProtectedMergeState State;
		State.Begin(Merge, Spheres, Cancel);
		FConvexDecomposition3::FMergeSettings MergeSettings;
		MergeSettings.TargetNumParts = MaxHulls;
		MergeSettings.ErrorTolerance = 0.0;
		MergeSettings.MinThicknessTolerance = 1e-5 * SourceScale;
		MergeSettings.bAllowCompact = true;
		MergeSettings.bRequireHullTriangles = true;
		MergeSettings.ForceMergeAboveNumParts = MaxHulls;
		MergeSettings.MergeCallback = [&State](int32 First, int32 Second)
		{ State.OnMerged(First, Second); };
		MergeSettings.CustomAllowMergeParts = [&State](const FConvexDecomposition3::FConvexPart& P, const FConvexDecomposition3::FConvexPart& Q)
		{ return State.AllowMerge(P, Q); };
		Merge.MergeBest(MergeSettings);
		if (State.bMergeCancelled || Cancel.IsCancelled())
		{
			return EndCancelled();
		}
		Hulls.Reset();
		for (const FConvexDecomposition3::FConvexPart& Part : Merge.Decomposition)
		{
			TArray<FVector3d> Points;
			for (const FIndex3i& Tri : Part.HullTriangles)
			{
				for (int32 Corner = 0; Corner < 3; ++Corner)
				{
					Points.AddUnique(Part.InternalGeo.GetVertex(Tri[Corner]));
				}
			}
			if (Points.IsEmpty())
			{
				for (int32 Vid = 0; Vid < Part.InternalGeo.MaxVertexID(); ++Vid)
				{
					if (Part.InternalGeo.IsVertex(Vid))
					{
						Points.Add(Part.InternalGeo.GetVertex(Vid));
					}
				}
			}
			if (!Points.IsEmpty())
			{
				Hulls.Add(MoveTemp(Points));
			}
		}
		MergedCount = Hulls.Num();
		return true;
	}

	bool FWalkableRun::BuildShapes()
	{
		TArray<FZMShapeQuery> Queries;
		TArray<FBox> Boxes;
		Queries.SetNum(Hulls.Num());
		Boxes.SetNum(Hulls.Num());
		for (int32 Hull = 0; Hull < Hulls.Num(); ++Hull)
		{
			if (Hull % 16 == 0 && Cancelled())
			{
				return false;
			}
			FString QueryError;
			if (Queries[Hull].Build(FZMNativeBackend::MakeConvexShape(Hulls[Hull]), QueryError))
			{
				Boxes[Hull] = Queries[Hull].GetBounds().ExpandBy(0.001);
			}
		}
		for (int32 Hull = 0; Hull < Hulls.Num(); ++Hull)
		{
			if (Queries[Hull].IsValid())
			{
				Result.Shapes.Add(FZMNativeBackend::MakeConvexShape(Hulls[Hull]));
				continue;
			}
			if (Cancelled())
			{
				return false;
			}
			// Each point may lie on a different hull: a flat piece on the skin of the solid ones.
			bool bSliver = !Hulls[Hull].IsEmpty();
			for (const FVector3d& P : Hulls[Hull])
			{
				bool bOnSome = false;
				for (int32 Other = 0; Other < Hulls.Num() && !bOnSome; ++Other)
				{
					bOnSome = Other != Hull && Queries[Other].IsValid() && Boxes[Other].IsInsideOrOn(P) && Queries[Other].SignedDistance(P) <= 0.001;
				}
				if (!bOnSome)
				{
					bSliver = false;
					break;
				}
			}
			if (bSliver)
			{
				++Slivers;
				continue;
			}
			FVector3d Origin, Normal;
			bool bCard = ZMNative::SpreadPlane(Hulls[Hull], Origin, Normal);
			TArray<FVector3d> Card;
			if (bCard)
			{
				for (const FVector3d& P : Hulls[Hull])
				{
					Card.Add(P + Normal * CardHalfThickness);
					Card.Add(P - Normal * CardHalfThickness);
				}
				FZMShapeQuery CardQuery;
				FString CardError;
				bCard = CardQuery.Build(FZMNativeBackend::MakeConvexShape(Card), CardError);
			}
			if (!bCard)
			{
				++Degenerate;
				continue;
			}
			++Cards;
			Result.Shapes.Add(FZMNativeBackend::MakeConvexShape(MoveTemp(Card)));
		}
		return true;
	}

	void FWalkableRun::AddMessages()
	{
		const int32 TotalAfterRefine = Total - EmptyParts;
		if (InitialIntrusions > 0 || Slivers > 0 || MergedCount < TotalAfterRefine)
		{
			const FString Summary = FString::Printf(TEXT("Walkable refinement over %d part(s): %d sampled intrusions at %d convex elements; split to %d (%d intrusions left), merged to %d, %d zero-volume slivers dropped."),
				Units.Num(), InitialIntrusions, TotalAfterSplit, TotalAfterRefine, RemainingIntrusions, MergedCount, Slivers);
			(RemainingIntrusions <= 0 ? Result.Notes : Result.Warnings).Add(Summary);
		}
		if (Cards > 0)
		{
			Result.Warnings.Add(FString::Printf(TEXT("Gave %d flat convex element(s) a %.3f cm thickness so thin source geometry (cards, signs, plates) keeps its collision."), Cards, 2.0 * CardHalfThickness));
		}
		if (Degenerate > 0)
		{
			Result.Warnings.Add(FString::Printf(TEXT("Dropped %d degenerate element(s) that span no area (a line or a point) and cannot carry collision."), Degenerate));
		}
		if (Result.Shapes.Num() > MaxHulls)
		{
			Result.Error = OverBudgetText(MaxHulls, Result.Shapes.Num());
			Result.Shapes.Reset();
		}
		else if (Result.Shapes.IsEmpty())
		{
			Result.Error = ZMNative::NoElementText;
		}
	}
}

FZMCollisionResult ZMNative::RunWalkableNative(const FZMDecompRequest& Request, const FZMNavigationClearance& Clearance)
{
	FWalkableRun Run(Request, Clearance);
	return Run.Run();
}
