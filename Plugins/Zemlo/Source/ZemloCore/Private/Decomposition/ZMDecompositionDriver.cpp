// The decomposition driver: one request from the settings check to the final progress report.
// Whatever the mesh holds, the caller gets a result, never an exception: shapes, or an Error that
// says why not. Texts reach the result in a fixed order: the backend's own (the "Native" fallback
// warning first), the clean-up's warnings and the closing notes, the backend substitution, then
// post-processing's and thin-paint coverage's.

#include "Decomposition/ZMDecompositionDriver.h"

#include "Decomposition/ZMDecomposition.h"

#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMNativeBackend.h"
#include "Decomposition/ZMPaintCoverage.h"
#include "Decomposition/ZMPaintMeshTrees.h"
#include "Decomposition/ZMPaintedRegion.h"
#include "Decomposition/ZMSettingsCheck.h"
#include "Decomposition/ZMSolidCheck.h"
#include "Decomposition/ZMSolidSimplify.h"
#include "Fitting/ZMFit.h"
#include "Geometry/ZMMeshData.h"
#include "Geometry/ZMMeshPreprocessor.h"
#include "HAL/PlatformTime.h"
#include "QA/ZMNavigationClearance.h"
#include "QA/ZMShapeQuery.h"

#include <exception>
#include <new>

namespace
{
	using FBackendPtr = TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe>;

	const FName CoACDId(TEXT("CoACD"));
	const FName NativeId(TEXT("Native"));
	const FName VantokId(TEXT("Vantok"));
	const FName FitId(TEXT("Fit"));

	// Enough to find a face of the fitted convex that spans open space, few enough to stay cheap.
	constexpr int32 FittedConvexSamples = 512;

	// A second backend run, with its post-processing and cover, against the first run's time.
	constexpr double SecondRunShare = 1.5;

	// Seconds a whole mesh's second run leaves of the request's budget, to return the first run's shapes in.
	constexpr double SecondRunReserve = 0.1;

	// How far thinning a whole mesh's solid may move its surface, against what the solid may keep from the mesh.
	constexpr double ThinningShare = 0.25;

	/** The concavity a request allows, as a length: Threshold times half the largest side of the mesh's box. */
	double AllowedStray(const FZMMeshData& Mesh, const FZMDecompositionSettings& Settings)
	{
		const FBox Bounds = ZMPaintMesh::VertexBounds(Mesh);
		return Bounds.IsValid ? Settings.Threshold * 0.5 * (Bounds.Max - Bounds.Min).GetMax() : 0.0;
	}

	/** Whether any of the points lies farther than Allowed from the surface. */
	bool Strays(const ZMPaintMesh::FTrees& Surface, const TArray<FVector>& Points, double Allowed)
	{
		return Points.ContainsByPredicate([&Surface, Allowed](const FVector& P)
			{ return Surface.IsFartherThan(P, Allowed); });
	}

	/**
	 * Gives every triangle that would be a third on one of its edges (a fin on an edge) corners of its
	 * own, so the open mesh reaches "Native", whose engine mesh refuses such a triangle, whole.
	 */
	void DetachThirdTrianglesOnEdges(FZMMeshData& Mesh)
	{
		FZMCleanupEdgeMap Uses;
		Uses.Reserve(3 * Mesh.Triangles.Num() / 2);
		const auto Key = [](int32 A, int32 B)
		{ return FIntPoint(FMath::Min(A, B), FMath::Max(A, B)); };
		const bool bSourceIds = Mesh.SourceVertexIds.Num() == Mesh.Vertices.Num();
		for (FIntVector& Tri : Mesh.Triangles)
		{
			bool bThird = false;
			for (int32 K = 0; K < 3; ++K)
			{
				const FZMCleanupEdge* Edge = Uses.Find(Key(Tri[K], Tri[(K + 1) % 3]));
				bThird |= Edge != nullptr && Edge->Count >= 2;
			}
			for (int32 K = 0; K < 3 && !bThird; ++K)
			{
				++Uses.FindOrAdd(Key(Tri[K], Tri[(K + 1) % 3])).Count;
			}
			for (int32 K = 0; K < 3 && bThird; ++K)
			{
				if (bSourceIds)
				{
					Mesh.SourceVertexIds.Add(Mesh.SourceVertexIds[Tri[K]]);
				}
				Tri[K] = Mesh.Vertices.Add(FVector(Mesh.Vertices[Tri[K]]));
			}
		}
	}

	// Grid points per side of a closure's box, looked at for the space it encloses.
	constexpr int32 InteriorGrid = 8;

	/** Points of a grid over the closed mesh's box that lie inside it: the space a closure fills. */
	TArray<FVector> InteriorSamples(const FZMMeshData& Closed)
	{
		TArray<FVector> Inside;
		const FBox Bounds = ZMPaintMesh::VertexBounds(Closed);
		if (!Bounds.IsValid)
		{
			return Inside;
		}
		ZMPaintMesh::FTrees Trees(Closed);
		Trees.BuildWinding();
		const FVector Step = (Bounds.Max - Bounds.Min) / double(InteriorGrid);
		for (int32 X = 0; X < InteriorGrid; ++X)
		{
			for (int32 Y = 0; Y < InteriorGrid; ++Y)
			{
				for (int32 Z = 0; Z < InteriorGrid; ++Z)
				{
					const FVector P = Bounds.Min + Step * FVector(X + 0.5, Y + 0.5, Z + 0.5);
					if (Trees.IsInside(P))
					{
						Inside.Add(P);
					}
				}
			}
		}
		return Inside;
	}

	/** Whether every point lies inside one of the shapes, or within Slack of one. */
	bool ShapesHold(const TArray<FZMShape>& Shapes, const TArray<FVector>& Points, double Slack)
	{
		TArray<FZMShapeQuery> Queries;
		for (const FZMShape& Shape : Shapes)
		{
			FString Scratch;
			if (!Queries.AddDefaulted_GetRef().Build(Shape, Scratch))
			{
				Queries.Pop();
			}
		}
		for (const FVector& P : Points)
		{
			const bool bHeld = Queries.ContainsByPredicate([&P, Slack](const FZMShapeQuery& Query)
				{ return Query.IsWithin(P, Slack); });
			if (!bHeld)
			{
				return false;
			}
		}
		return !Points.IsEmpty();
	}

	// Points a closure fills count as filled by the open road's shapes within this share of the allowance.
	constexpr double FilledSlackShare = 0.05;

	// A triangle whose centre lies farther from the closing's solid than this many times what the
	// solid may keep from the mesh was left out of it (a fin, a sheet, a blade thinner than a cell).
	constexpr double LeftOutShare = 2.0;

	/** The centre of every triangle, in triangle order. */
	TArray<FVector> TriangleCentres(const FZMMeshData& Mesh)
	{
		TArray<FVector> Centres;
		Centres.Reserve(Mesh.Triangles.Num());
		for (const FIntVector& Tri : Mesh.Triangles)
		{
			Centres.Add((Mesh.Vertices[Tri.X] + Mesh.Vertices[Tri.Y] + Mesh.Vertices[Tri.Z]) / 3.0);
		}
		return Centres;
	}

	/** The locals of one Generate call and the stages that work on them. */
	class FDriverRun
	{
	public:
		FDriverRun(const FZMMeshData& InMesh, TArrayView<const int32> InSelection, const FZMDecompositionSettings& InSettings,
			const FZMCancelToken& InCancel, const FZMProgressFunction& InProgress)
			: Mesh(InMesh), Selection(InSelection), Settings(InSettings), Cancel(InCancel), Progress(InProgress)
		{
		}

		FZMCollisionResult Run();

	private:
		void Report(double Fraction, const TCHAR* Stage) const
		{
			if (Progress)
			{
				Progress(Fraction, FString(Stage));
			}
		}

		/** The request's settings, less the hulls a whole mesh's closing reserves for what its solid left out. */
		const FZMDecompositionSettings& FirstRunSettings()
		{
			FirstRun = Settings;
			FirstRun.MaxHulls -= ThinReserve;
			return FirstRun;
		}

		const FZMNavigationClearance* ClearanceForRequest() const { return Settings.bProtectWalkableClearance ? &Clearance : nullptr; }

		FZMDecompRequest MakeRequest(const FZMDecompositionSettings& RequestSettings, const FZMNavigationClearance* RequestClearance) const
		{
			return MakeRequest(RequestSettings, RequestClearance, Cancel);
		}

		FZMDecompRequest MakeRequest(const FZMDecompositionSettings& RequestSettings, const FZMNavigationClearance* RequestClearance, const FZMCancelToken& Token) const
		{
			return FZMDecompRequest{&Prepared, &RequestSettings, &Token, &Progress, RequestClearance};
		}

		/**
		 * The chosen backend on the prepared mesh, timed: a second run is judged by what the first cost.
		 * Token is the request's, or a copy of it with a deadline of its own.
		 */
		FZMCollisionResult RunBackend(const FZMDecompositionSettings& RequestSettings, const FZMNavigationClearance* RequestClearance, const FZMCancelToken& Token)
		{
			const double Started = FPlatformTime::Seconds();
			FZMCollisionResult Run = Backend->Decompose(MakeRequest(RequestSettings, RequestClearance, Token));
			if (bClosed)
			{
				RetryRefusedSolid(Run, RequestSettings, RequestClearance, Token);
			}
			BackendSeconds = FPlatformTime::Seconds() - Started;
			return Run;
		}

		FZMCollisionResult RunBackend(const FZMDecompositionSettings& RequestSettings, const FZMNavigationClearance* RequestClearance)
		{
			return RunBackend(RequestSettings, RequestClearance, Cancel);
		}

		/**
		 * A closing's solid that the backend refused as not a 2-manifold gets another try, never a
		 * fallback for the closing's sake: first with edges on one line moved apart (the engine can read
		 * them as crossing), then as the refined solid it was thinned from, then as the marched solid
		 * that the refinement copied, each moved apart as well.
		 */
		void RetryRefusedSolid(FZMCollisionResult& Run, const FZMDecompositionSettings& RequestSettings, const FZMNavigationClearance* RequestClearance, const FZMCancelToken& Token)
		{
			const auto Refused = [&Run, &Token]()
			{ return !Run.IsSuccessful() && Run.bSourceNotManifold && !Run.bCancelled && !Token.IsCancelled(); };
			const auto Retry = [this, &Run, &RequestSettings, RequestClearance, &Token](FZMMeshData&& Solid)
			{
				Prepared = MoveTemp(Solid);
				if (!Clearance.Build(Prepared, Settings, Token, Run.Error))
				{
					Run.bCancelled = Token.IsCancelled();
					return;
				}
				Run = Backend->Decompose(MakeRequest(RequestSettings, RequestClearance, Token));
			};
			// The prepared solid again with edges on one line moved apart, when any were.
			const auto RetrySeparated = [this, &Refused, &Retry]()
			{
				if (Refused())
				{
					FZMMeshData Separated = Prepared;
					ZMSolidCheck::SeparateCollinearEdges(Separated, 4);
					if (Separated.Vertices != Prepared.Vertices)
					{
						Retry(MoveTemp(Separated));
					}
				}
			};
			RetrySeparated();
			for (FZMMeshData* Earlier : {&Unthinned, &Marched})
			{
				if (Refused() && !Earlier->Triangles.IsEmpty())
				{
					Retry(MoveTemp(*Earlier));
					*Earlier = FZMMeshData();
					RetrySeparated();
				}
			}
		}

		/** Builds the clearance set from the prepared mesh; false (with bCancelled as the token says) when it cannot. */
		bool BuildClearance();

		/** Whether the selection, cleaned without capping, still has open edges for the closing to close. */
		bool SourceHasOpenEdges() const;

		/** Closes the selection into a solid that replaces the prepared mesh; false leaves the result to return. */
		bool CloseSelection();

		/**
		 * Whether the clean-up's caps of the whole mesh stray from its surface by more than the
		 * concavity allows; if so, keeps the mesh uncapped for the open road and says why.
		 */
		void CheckCapsStray();

		/** The same for the closing's solid of the whole mesh, measured against the caller's mesh. */
		void CheckSolidStrays();

		/**
		 * The same for the one convex fitted around a whole mesh whose solid could not be built (thin
		 * slabs below the marching's cell look like no volume): true when it strays, with the fit kept
		 * aside and the mesh, as extracted or cleaned without caps, ready for the open road.
		 */
		bool FittedConvexStrays(const FZMMeshData& Patch);

		/** The fitted convex kept aside, with the warning that it fills open space; the result to return. */
		FZMCollisionResult KeepFittedConvex();

		/** The open source for the open road: the selection cleaned with topology repaired, nothing capped. */
		bool CleanWithoutCaps(FZMMeshData& OutOpen) const;

		/** Settles that a closure strays: keeps the uncapped source for the open road and says what the closing would fill. */
		void DeclineClosure(const TCHAR* Closing, double Allowed);

		/** What the open road tells: that the chosen backend did not run on the closure, and why. */
		FString OpenRoadWarning() const;

		/**
		 * Runs "Native" on the open source instead of the closure that strays; true (with its result as
		 * the working result) when it gives collision, else the closure stays the prepared mesh.
		 */
		bool TakeOpenRoad();

		void CheckWalkable();
		void CoverThinPaint();

		const FZMMeshData& Mesh;
		const TArrayView<const int32> Selection;
		const FZMDecompositionSettings& Settings;
		const FZMCancelToken& Cancel;
		const FZMProgressFunction& Progress;

		double StartSeconds = 0.0;
		double BackendSeconds = 0.0;
		FZMCollisionResult Result;
		FZMMeshData Prepared;
		// The closing's solid as marched, while the prepared mesh is its refinement.
		FZMMeshData Marched;
		// The whole mesh's refined solid, while the prepared mesh is that solid thinned for the backend.
		FZMMeshData Unthinned;
		// How far the whole mesh's solid may keep from its surface (0 for a painted patch); the
		// coverage pass counts surface within it as covered.
		double FollowTolerance = 0.0;
		// A whole mesh's first run leaves this many hulls of its budget to the parts its solid left
		// out (protected requests never run twice for them, so they leave none).
		int32 ThinReserve = 0;
		// The settings a request of the first run points to.
		FZMDecompositionSettings FirstRun;
		TArray<FString> PreparationWarnings;
		TArray<FString> ClosingNotes;
		FZMNavigationClearance Clearance;
		FName ChosenId;
		FBackendPtr Backend;
		// The uncapped source (when it could be cleaned) and why the closure of it is not to be used;
		// Why is empty when the closure stands. A closure that strays but has to stand is warned about.
		FZMMeshData Open;
		bool bHasOpen = false;
		FString Why;
		double StrayAllowed = 0.0;
		FString ClosureWarning;
		FZMCollisionResult FittedConvex;
		bool bFitStrays = false;
		FString Substitution;
		bool bProtected = false;
		bool bPainted = false;
		bool bClosed = false;
	};

	FZMCollisionResult FDriverRun::Run()
	{
		StartSeconds = FPlatformTime::Seconds();
		if (Cancel.IsCancelled())
		{
			return ZMDecomposition::MakeCancelledResult();
		}
		if (!ZMDecomposition::AreSettingsValid(Settings))
		{
			Result.Error = ZMDecomposition::InvalidSettingsText;
			return MoveTemp(Result);
		}
		bProtected = Settings.bProtectNegativeSpace || Settings.bProtectWalkableClearance;
		bPainted = !Selection.IsEmpty() && Settings.bPreprocess;

		if (!FZMDecomposition::PrepareSource(Mesh, Selection, Settings, Prepared, PreparationWarnings, Result.Error))
		{
			if (!Settings.bPreprocess)
			{
				return MoveTemp(Result);
			}
			if (CloseSelection())
			{
				CheckSolidStrays();
			}
			else if (!bFitStrays)
			{
				return MoveTemp(Result);
			}
		}
		else
		{
			CheckCapsStray();
		}
		if (!BuildClearance())
		{
			return MoveTemp(Result);
		}

		ChosenId = bProtected ? NativeId : Settings.BackendName;
		if (bProtected && Settings.BackendName != NativeId)
		{
			Substitution = TEXT("Native Unreal was used to protect sampled navigation space.");
		}
		Backend = FZMBackendRegistry::Get().Find(ChosenId);
		if ((!Backend || !Backend->IsAvailable()) && ChosenId == VantokId)
		{
			ChosenId = CoACDId;
			Backend = FZMBackendRegistry::Get().Find(ChosenId);
			Substitution = TEXT("Vantok is unavailable. CoACD CPU was used for this request.");
		}
		if (!Backend || !Backend->IsAvailable())
		{
			Result.Error = FString::Printf(TEXT("Decomposition backend '%s' is unavailable."), *ChosenId.ToString());
			return MoveTemp(Result);
		}

		Report(0.0, TEXT("Preparing collision"));
		bool bOpenRoad = false;
		if (!Why.IsEmpty())
		{
			bOpenRoad = TakeOpenRoad();
			if (!bOpenRoad && bFitStrays)
			{
				return KeepFittedConvex();
			}
			if (!bOpenRoad && !BuildClearance())
			{
				return MoveTemp(Result);
			}
		}
		if (!bOpenRoad)
		{
			Result = RunBackend(FirstRunSettings(), ClearanceForRequest());
		}

		if (!bOpenRoad && Settings.bPreprocess && !bClosed && !Result.IsSuccessful() && !Cancel.IsCancelled() && SourceHasOpenEdges())
		{
			const bool bClosedNow = CloseSelection();
			if (!bClosedNow && !bFitStrays)
			{
				return MoveTemp(Result);
			}
			if (bClosedNow)
			{
				CheckSolidStrays();
			}
			bOpenRoad = !Why.IsEmpty() && TakeOpenRoad();
			if (!bOpenRoad && bFitStrays)
			{
				return KeepFittedConvex();
			}
			if (!bOpenRoad)
			{
				if (!BuildClearance())
				{
					return MoveTemp(Result);
				}
				Result = RunBackend(FirstRunSettings(), ClearanceForRequest());
			}
		}
		if (bOpenRoad && Cancel.IsCancelled())
		{
			return ZMDecomposition::MakeCancelledResult();
		}

		if (!bOpenRoad && Result.bSourceNotManifold && !Result.IsSuccessful() && !Result.bCancelled && !Cancel.IsCancelled() && ChosenId != NativeId)
		{
			const FBackendPtr Native = FZMBackendRegistry::Get().Find(NativeId);
			if (Native && Native->IsAvailable())
			{
				FZMCollisionResult Fallback = Native->Decompose(MakeRequest(FirstRunSettings(), ClearanceForRequest()));
				if (Fallback.bCancelled || Cancel.IsCancelled())
				{
					return ZMDecomposition::MakeCancelledResult();
				}
				if (Fallback.IsSuccessful())
				{
					Fallback.Warnings.Insert(FString::Printf(TEXT("%s could not decompose this mesh (%s), so Native Unreal was used."), *ChosenId.ToString(), *Result.Error), 0);
					Fallback.BackendUsed = NativeId;
					Result = MoveTemp(Fallback);
				}
			}
		}

		if (Result.BackendUsed.IsNone())
		{
			Result.BackendUsed = ChosenId;
		}
		Result.Warnings.Append(PreparationWarnings);
		if (!bOpenRoad)
		{
			if (!ClosureWarning.IsEmpty())
			{
				Result.Warnings.Add(ClosureWarning);
			}
			Result.Notes.Append(ClosingNotes);
		}
		if (!Substitution.IsEmpty())
		{
			(bProtected && ChosenId == NativeId ? Result.Notes : Result.Warnings).Add(Substitution);
		}

		if (Result.Error.IsEmpty())
		{
			CheckWalkable();
		}
		if (Result.IsSuccessful())
		{
			FZMDecomposition::PostProcess(Result, Settings, Cancel, ClearanceForRequest());
			// A whole mesh that the closing replaced loses what the solid left out (a sheet, a flag, a
			// fin), so it is covered as a selection of every triangle would be.
			if ((bPainted || (bClosed && !bOpenRoad)) && Result.IsSuccessful())
			{
				CoverThinPaint();
			}
		}

		if (Cancel.IsCancelled())
		{
			Result = ZMDecomposition::MakeCancelledResult();
		}
		Result.SolveSeconds = FPlatformTime::Seconds() - StartSeconds;
		Report(1.0, Result.IsSuccessful() ? TEXT("Collision ready") : TEXT("Collision generation stopped"));
		return MoveTemp(Result);
	}

	bool FDriverRun::BuildClearance()
	{
		if (!Clearance.Build(Prepared, Settings, Cancel, Result.Error))
		{
			Result.bCancelled = Cancel.IsCancelled();
			return false;
		}
		return true;
	}

	bool FDriverRun::SourceHasOpenEdges() const
	{
		FZMMeshData Probe;
		FString ProbeError;
		if (!Mesh.ExtractSubset(Selection, Probe, ProbeError))
		{
			return false;
		}
		FZMMeshData Cleaned;
		FZMMeshPreprocessReport Cleanup;
		return FZMMeshPreprocessor::Process(Probe, Cleaned, Cleanup, ZMDecomposition::MakeCleanupSettings(false, true)) && Cleanup.OpenBoundaryEdges >= 1;
	}

	bool FDriverRun::CloseSelection()
	{
		FZMMeshData Patch;
		if (!Mesh.ExtractSubset(Selection, Patch, Result.Error))
		{
			return false;
		}
		Report(0.0, TEXT("Closing the painted surface"));
		FZMMeshData Solid;
		double Uncovered = 1.0;
		FString SolidError;
		// A whole mesh's solid stands for the mesh, so it keeps to the mesh's surface, edges and
		// corners included, within about 0.5 cm or 0.5 % of its largest side, so that the shapes
		// keep within 1 cm or 1 %; a painted patch is closed as the painter's selection asks.
		const FBox Bounds = ZMPaintMesh::VertexBounds(Patch);
		FollowTolerance = bPainted || !Bounds.IsValid ? 0.0 : FMath::Max(0.5, 0.005 * (Bounds.Max - Bounds.Min).GetMax());
		if (FZMPaintedRegion::BuildSolid(Mesh, Patch, Cancel, Solid, Uncovered, SolidError, FollowTolerance, &Marched))
		{
			bClosed = true;
			Prepared = MoveTemp(Solid);
			// A hull left free for what the solid left out (most often one fin or flap) spares the
			// second run that would make room for it afterwards; more is left to that run.
			if (FollowTolerance > 0.0 && !bProtected && Settings.MaxHulls >= 2 && Strays(ZMPaintMesh::FTrees(Prepared), TriangleCentres(Patch), LeftOutShare * FollowTolerance))
			{
				ThinReserve = 1;
			}
			// The backend's cost grows with the triangles it gets: where fewer span the solid as closely
			// (a face marched into many cells), it gets fewer.
			FZMMeshData Thinned;
			if (FollowTolerance > 0.0 && ZMSolidSimplify::Simplify(Prepared, ThinningShare * FollowTolerance, Cancel, Thinned))
			{
				Unthinned = MoveTemp(Prepared);
				Prepared = MoveTemp(Thinned);
			}
			Result.Error.Empty();
			PreparationWarnings.Empty();
			ClosureWarning.Empty();
			ClosingNotes.Add(bPainted ? TEXT("Closed the open edges of the painted selection.") : TEXT("Closed the mesh's open edges before decomposing it."));
			return true;
		}
		if (Cancel.IsCancelled())
		{
			Result = ZMDecomposition::MakeCancelledResult();
		}
		else if (!SolidError.IsEmpty())
		{
			Result.Error = MoveTemp(SolidError);
		}
		else
		{
			// No message means the patch encloses no volume.
			Result = ZMDecompositionDetail::FitPatchAsOneConvex(Patch, Settings, bPainted, bProtected, Cancel, StartSeconds);
			if (FittedConvexStrays(Patch))
			{
				FittedConvex = MoveTemp(Result);
				Result = FZMCollisionResult();
			}
		}
		return false;
	}

	bool FDriverRun::FittedConvexStrays(const FZMMeshData& Patch)
	{
		if (bPainted || bProtected || !Why.IsEmpty() || !Result.IsSuccessful() || Result.Shapes.Num() != 1)
		{
			return false;
		}
		FZMShapeQuery Query;
		FString Scratch;
		if (!Query.Build(Result.Shapes[0], Scratch))
		{
			return false;
		}
		TArray<FVector> Samples;
		Query.SampleSurface(FittedConvexSamples, Samples, nullptr);
		const double Allowed = AllowedStray(Patch, Settings);
		const ZMPaintMesh::FTrees Trees(Patch);
		if (!Strays(Trees, Samples, Allowed))
		{
			return false;
		}
		DeclineClosure(TEXT("fitting one convex around the mesh"), Allowed);
		bFitStrays = true;
		return true;
	}

	FZMCollisionResult FDriverRun::KeepFittedConvex()
	{
		if (Cancel.IsCancelled())
		{
			return ZMDecomposition::MakeCancelledResult();
		}
		FZMCollisionResult Fitted = MoveTemp(FittedConvex);
		Fitted.Warnings.Add(FString::Printf(TEXT("The fitted convex fills open space more than %.1f cm from the mesh's surface, beyond what its concavity allows: Native Unreal could not decompose the mesh open."), StrayAllowed));
		return Fitted;
	}

	void FDriverRun::CheckCapsStray()
	{
		if (!Settings.bPreprocess || bPainted)
		{
			return;
		}
		// The clean-up appends its caps with no source triangle.
		TArray<int32> Caps;
		FBox CapBounds(ForceInit);
		for (int32 T = 0; T < Prepared.Triangles.Num(); ++T)
		{
			if (Prepared.SourceTriangleIds[T] < 0)
			{
				Caps.Add(T);
				for (int32 K = 0; K < 3; ++K)
				{
					CapBounds += Prepared.Vertices[Prepared.Triangles[T][K]];
				}
			}
		}
		if (Caps.IsEmpty())
		{
			return;
		}
		// Only the mesh's own triangles within the allowance of the caps can excuse them.
		const double Allowed = AllowedStray(Prepared, Settings);
		CapBounds = CapBounds.ExpandBy(Allowed);
		TArray<int32> Surface;
		for (int32 T = 0; T < Prepared.Triangles.Num(); ++T)
		{
			const FIntVector& Tri = Prepared.Triangles[T];
			FBox TriangleBounds(ForceInit);
			TriangleBounds += Prepared.Vertices[Tri.X];
			TriangleBounds += Prepared.Vertices[Tri.Y];
			TriangleBounds += Prepared.Vertices[Tri.Z];
			if (Prepared.SourceTriangleIds[T] >= 0 && CapBounds.Intersect(TriangleBounds))
			{
				Surface.Add(T);
			}
		}
		FZMMeshData Own;
		FString Scratch;
		if (Surface.IsEmpty() || !Prepared.ExtractSubset(Surface, Own, Scratch))
		{
			return;
		}
		// An opening the smallest free sphere the request would keep cannot pass (a small hole in a
		// box) lets in no space worth keeping free: its cap stands, and the box may stay a primitive.
		const UE::Geometry::FNegativeSpaceSampleSettings Kept = FZMNativeBackend::NegativeSpaceSettings(Settings);
		const ZMPaintMesh::FTrees Trees(Own);
		if (Strays(Trees, ZMPaintMesh::SampleTriangles(Prepared, Caps, 0.5 * Allowed), FMath::Max(Allowed, Kept.MinRadius + Kept.ReduceRadiusMargin)))
		{
			DeclineClosure(TEXT("capping the mesh's open edges"), Allowed);
		}
	}

	void FDriverRun::CheckSolidStrays()
	{
		if (bPainted)
		{
			return;
		}
		FZMMeshData Source;
		FString Scratch;
		if (!Mesh.ExtractSubset(Selection, Source, Scratch))
		{
			return;
		}
		const double Allowed = AllowedStray(Source, Settings);
		const ZMPaintMesh::FTrees Trees(Source);
		if (Strays(Trees, Unthinned.Triangles.IsEmpty() ? Prepared.Vertices : Unthinned.Vertices, Allowed))
		{
			DeclineClosure(TEXT("closing the mesh's open edges"), Allowed);
		}
	}

	void FDriverRun::DeclineClosure(const TCHAR* Closing, double Allowed)
	{
		// A mesh the clean-up rejects (touching slabs, a fin on an edge: non-manifold edges) goes open
		// as it is, or the closure would be kept although "Native" never tried the open mesh.
		FString Scratch;
		bHasOpen = CleanWithoutCaps(Open);
		if (!bHasOpen && Mesh.ExtractSubset(Selection, Open, Scratch))
		{
			DetachThirdTrianglesOnEdges(Open);
			bHasOpen = true;
		}
		StrayAllowed = Allowed;
		Why = FString::Printf(TEXT("%s would fill open space more than %.1f cm from its surface"), Closing, Allowed);
	}

	FString FDriverRun::OpenRoadWarning() const
	{
		if (ChosenId == NativeId)
		{
			return FString::Printf(TEXT("Native Unreal decomposed the open mesh: %s."), *Why);
		}
		return FString::Printf(TEXT("%s was not used: %s, so Native Unreal decomposed the open mesh."), *ChosenId.ToString(), *Why);
	}

	bool FDriverRun::CleanWithoutCaps(FZMMeshData& OutOpen) const
	{
		FZMMeshData Extracted;
		FString Scratch;
		FZMMeshPreprocessReport Cleanup;
		return Mesh.ExtractSubset(Selection, Extracted, Scratch) && FZMMeshPreprocessor::Process(Extracted, OutOpen, Cleanup, ZMDecomposition::MakeCleanupSettings(false, true));
	}

	bool FDriverRun::TakeOpenRoad()
	{
		// Either way the question is settled for this call.
		auto KeepClosure = [this]()
		{
			ClosureWarning = FString::Printf(TEXT("The closed mesh fills open space more than %.1f cm from the mesh's surface, beyond what its concavity allows: Native Unreal could not decompose the mesh open."), StrayAllowed);
			Why.Empty();
			return false;
		};
		const FBackendPtr Native = FZMBackendRegistry::Get().Find(NativeId);
		if (!bHasOpen || !Native || !Native->IsAvailable() || Cancel.IsCancelled())
		{
			return KeepClosure();
		}
		// The space the closure fills, to tell below whether opening the mesh keeps any of it free.
		const TArray<FVector> Filled = bFitStrays ? TArray<FVector>() : InteriorSamples(Prepared);
		Swap(Prepared, Open);
		FString ClearanceError;
		FZMCollisionResult OpenResult;
		if (Clearance.Build(Prepared, Settings, Cancel, ClearanceError))
		{
			OpenResult = Native->Decompose(MakeRequest(Settings, ClearanceForRequest()));
		}
		if (!OpenResult.IsSuccessful())
		{
			// The closure, with all it fills, is better than no collision. The caller rebuilds the clearance.
			Swap(Prepared, Open);
			return KeepClosure();
		}
		// Open shapes that fill the space the closure encloses (a box with a small hole, whose one
		// convex spans the hole) gain nothing by the opening: the closure gets the chosen backend,
		// which may keep a primitive, and nothing needs telling. A room with a door stays open.
		if (!Cancel.IsCancelled() && ShapesHold(OpenResult.Shapes, Filled, FilledSlackShare * StrayAllowed))
		{
			Swap(Prepared, Open);
			Why.Empty();
			return false;
		}
		OpenResult.Warnings.Insert(OpenRoadWarning(), 0);
		OpenResult.BackendUsed = NativeId;
		Result = MoveTemp(OpenResult);
		return true;
	}

	void FDriverRun::CheckWalkable()
	{
		if (Result.bCancelled || Result.Shapes.IsEmpty() || !Settings.bProtectWalkableClearance)
		{
			return;
		}
		int32 Degenerate = 0;
		int32 Intruding = 0;
		FString FirstDegenerate;
		FString FirstIntrusion;
		for (const FZMShape& Shape : Result.Shapes)
		{
			if (Cancel.IsCancelled())
			{
				break;
			}
			FZMShapeQuery Query;
			FString Message;
			if (!Query.Build(Shape, Message))
			{
				if (Degenerate++ == 0)
				{
					FirstDegenerate = MoveTemp(Message);
				}
			}
			else if (!Clearance.Allows(Shape, Cancel, Message))
			{
				if (Intruding++ == 0)
				{
					FirstIntrusion = MoveTemp(Message);
				}
			}
		}
		const FString Source = ChosenId.ToString();
		if (Degenerate > 0)
		{
			Result.Error = FString::Printf(TEXT("%d of %d convex elements from %s are degenerate (flat, collinear or non-finite) and cannot be used as collision. "),
							   Degenerate, Result.Shapes.Num(), *Source) +
				FirstDegenerate;
			Result.Shapes.Empty();
		}
		else if (Intruding > 0)
		{
			Result.Error = FString::Printf(TEXT("%d of %d convex elements from %s intrude into sampled walkable clearance. "), Intruding, Result.Shapes.Num(), *Source) + FirstIntrusion;
			Result.Shapes.Empty();
		}
	}

	void FDriverRun::CoverThinPaint()
	{
		Report(0.95, TEXT("Covering thin paint"));
		TArray<FZMShape> Shapes = Result.Shapes;
		// Surface within half of what a whole mesh's solid may keep from it counts as covered.
		const double CoveredWithin = 0.5 * FollowTolerance;
		FZMPaintCoverageResult Counts = FZMPaintCoverage::Apply(Mesh, Selection, Settings, Cancel, ClearanceForRequest(), Shapes, CoveredWithin, !bPainted);

		// A whole mesh's second run must be expected to fit in what is left of the budget, judged by
		// the first run, and makes room for at most half the budget of thin elements, the largest
		// first (a fin among many slivers); a painter's request keeps its one rule.
		const int32 Needed = Counts.AddedThinElements + Counts.SkippedForBudget;
		const int32 Room = bPainted ? Needed : FMath::Min(Needed, Settings.MaxHulls / 2);
		const bool bSecondFits = bPainted || Cancel.GetRemainingSeconds() > SecondRunShare * BackendSeconds;
		if (Counts.SkippedForBudget >= 1 && !bProtected && Room <= Settings.MaxHulls / 2 && Room >= 1 && !Cancel.IsCancelled() && bSecondFits)
		{
			// The whole mesh's second run is judged in advance; should it run out of time anyway, it
			// ends on a deadline of its own, short of the request's, and the first run's shapes stand.
			FZMCancelToken SecondCancel = Cancel;
			if (!bPainted)
			{
				const double Remaining = Cancel.GetRemainingSeconds();
				SecondCancel.SetTimeBudget(Remaining - FMath::Min(SecondRunReserve, 0.5 * Remaining));
			}
			FZMDecompositionSettings Fewer = Settings;
			Fewer.MaxHulls -= Room;
			FZMCollisionResult Second = RunBackend(Fewer, nullptr, SecondCancel);
			if (Second.Error.IsEmpty())
			{
				if (!Second.bCancelled && !Second.Shapes.IsEmpty())
				{
					FZMDecomposition::PostProcess(Second, Fewer, SecondCancel, nullptr);
				}
				if (Second.IsSuccessful())
				{
					TArray<FZMShape> SecondShapes = MoveTemp(Second.Shapes);
					const FZMPaintCoverageResult SecondCounts = FZMPaintCoverage::Apply(Mesh, Selection, Settings, SecondCancel, nullptr, SecondShapes, CoveredWithin, !bPainted);
					if (!SecondCancel.IsCancelled() && SecondCounts.UncoveredTriangles < Counts.UncoveredTriangles)
					{
						Shapes = MoveTemp(SecondShapes);
						Result.SolverOutputHash = Second.SolverOutputHash;
						Counts = SecondCounts;
					}
				}
			}
		}

		Result.Shapes = MoveTemp(Shapes);
		ZMDecomposition::NameShapes(Result.Shapes);
		if (Counts.AddedThinElements >= 1)
		{
			Result.Notes.Add(FString::Printf(bPainted ? TEXT("Added %d thin collision elements for paint too thin to be solid.")
													  : TEXT("Added %d thin collision elements for parts of the mesh too thin to be solid."),
				Counts.AddedThinElements));
		}
		if (Counts.UncoveredTriangles >= 1)
		{
			const TCHAR* const Remedy = Counts.SkippedForBudget >= 1
				? (bPainted ? TEXT("Raise Max Hulls, or paint fewer separate thin spots.") : TEXT("Raise Max Hulls, or give the mesh fewer separate thin parts."))
				: TEXT("They are too small to fit, or collision there would block protected walkable space.");
			Result.Warnings.Add(FString::Printf(bPainted ? TEXT("%d painted triangles have no collision. ") : TEXT("%d triangles of the mesh have no collision. "),
									Counts.UncoveredTriangles) +
				Remedy);
		}
	}
}

FZMCollisionResult ZMDecompositionDetail::FitPatchAsOneConvex(const FZMMeshData& Patch, const FZMDecompositionSettings& Settings, bool bPainted,
	bool bProtected, const FZMCancelToken& Cancel, double StartSeconds)
{
	FZMCollisionResult Result;
	const TCHAR* const FlatText = bPainted
		? TEXT("The painted triangles are flat or enclose no volume, so Auto has nothing to split. Paint around the part, or use Grow to select all of it.")
		: TEXT("The mesh is flat or encloses no volume, so Auto has nothing to split.");
	if (bProtected)
	{
		Result.Error = FlatText;
		return Result;
	}
	const FZMFitSettings FitSettings = ZMDecomposition::MakeFitSettings(Settings);
	const TFunction<bool()> ShouldCancel = [&Cancel]()
	{ return Cancel.IsCancelled(); };
	FZMShape Shape;
	FString FitError;
	if (!FZMFit::FitPoints(Patch.Vertices, EZMHullType::Convex, FitSettings, Shape, FitError, ShouldCancel))
	{
		// A fit stopped by the token says nothing about flatness.
		if (Cancel.IsCancelled())
		{
			return ZMDecomposition::MakeCancelledResult();
		}
		FVector Sum = FVector::ZeroVector;
		for (const FIntVector& T : Patch.Triangles)
		{
			const FVector& A = Patch.Vertices[T.X];
			FVector Cross = FVector::CrossProduct(Patch.Vertices[T.Y] - A, Patch.Vertices[T.Z] - A);
			if (FVector::DotProduct(Cross, Sum) < 0.0)
			{
				Cross = -Cross;
			}
			Sum += Cross;
		}
		// 1e-8 as a double: the engine's default tolerance is the float 1e-8, a little smaller.
		const FVector Normal = Sum.GetSafeNormal(1e-8);
		if (FMath::Abs(Normal.X) <= 1e-4 && FMath::Abs(Normal.Y) <= 1e-4 && FMath::Abs(Normal.Z) <= 1e-4)
		{
			Result.Error = FlatText;
			return Result;
		}
		const FBox Bounds(Patch.Vertices);
		const double Thickness = FMath::Clamp(0.005 * Bounds.GetSize().GetMax(), 0.01, 0.5);
		TArray<FVector> Slab;
		Slab.Reserve(2 * Patch.Vertices.Num());
		for (const FVector& P : Patch.Vertices)
		{
			Slab.Add(P - Thickness * Normal);
			Slab.Add(P + Thickness * Normal);
		}
		if (!FZMFit::FitPoints(Slab, EZMHullType::Convex, FitSettings, Shape, FitError, ShouldCancel))
		{
			if (Cancel.IsCancelled())
			{
				return ZMDecomposition::MakeCancelledResult();
			}
			Result.Error = FlatText;
			return Result;
		}
	}
	Result.Shapes.Add(MoveTemp(Shape));
	Result.BackendUsed = FitId;
	Result.Warnings.Add(bPainted
			? TEXT("The painted patch encloses no volume to split, so Auto fitted one convex. Paint around the part, or use Grow, to follow its shape.")
			: TEXT("The mesh encloses no volume to split, so Auto fitted one convex."));
	FZMDecomposition::PostProcess(Result, Settings, Cancel, nullptr);
	Result.SolveSeconds = FPlatformTime::Seconds() - StartSeconds;
	return Result;
}

bool FZMDecomposition::PrepareSource(const FZMMeshData& Mesh, TArrayView<const int32> Selection, const FZMDecompositionSettings& Settings,
	FZMMeshData& OutMesh, TArray<FString>& OutWarnings, FString& OutError)
{
	OutWarnings.Empty();
	if (!Mesh.ExtractSubset(Selection, OutMesh, OutError))
	{
		return false;
	}
	if (Settings.bPreprocess)
	{
		FZMMeshData Cleaned;
		FZMMeshPreprocessReport Cleanup;
		if (!FZMMeshPreprocessor::Process(OutMesh, Cleaned, Cleanup, ZMDecomposition::MakeCleanupSettings(true, true)))
		{
			OutError = Cleanup.Error;
			return false;
		}
		OutMesh = MoveTemp(Cleaned);
		OutWarnings = MoveTemp(Cleanup.Warnings);
	}
	return true;
}

FZMCollisionResult FZMDecomposition::Generate(const FZMMeshData& Mesh, TArrayView<const int32> Selection, const FZMDecompositionSettings& Settings,
	const FZMCancelToken& Cancel, const FZMProgressFunction& Progress)
{
	// The stages report every expected failure in the result; this only keeps an exhausted
	// allocator or a fault in a library from unwinding into the caller.
	try
	{
		FDriverRun Run(Mesh, Selection, Settings, Cancel, Progress);
		return Run.Run();
	}
	catch (const std::bad_alloc&)
	{
		FZMCollisionResult Failed;
		Failed.Error = TEXT("Collision generation ran out of memory.");
		return Failed;
	}
	catch (const std::exception& Exception)
	{
		FZMCollisionResult Failed;
		Failed.Error = FString::Printf(TEXT("Collision generation failed unexpectedly (%s)."), Exception.what());
		return Failed;
	}
}
