// The "PrimitiveFirst" backend. Solids are joined by shared vertex indices only, so two pieces that
// merely touch stay two solids. A failure anywhere returns no shapes at all, never a partial set.

#include "Decomposition/ZMPrimitiveBackends.h"

#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Fitting/ZMFit.h"
#include "Geometry/ZMUnionFind.h"
#include "QA/ZMShapeQuery.h"

namespace
{
	// The modulo test also holds at index 0, so a polled loop checks the token before its first
	// item and then once per 1024 items.
	constexpr int32 PollEvery = 1024;
	constexpr int32 ContainmentPollEvery = 256;
	constexpr int32 QualitySamples = 256;
	// A vertex up to this far outside the shape still counts as enclosed, so rounding in a fit
	// that touches its vertices does not refuse it.
	constexpr double ContainmentSlack = 1e-4;

	const TCHAR* const CancelledText = TEXT("PrimitiveFirst generation was cancelled or exceeded its time budget.");

	using ZMUnionFind::FindRoot;

	/** The working state of one run; every failure goes through Fail. */
	class FPrimitiveFirstRun
	{
	public:
		// The Mesh, Settings and Cancel pointers are dereferenced here without a test, so they
		// must be set, and what they point to must outlive the run.
		explicit FPrimitiveFirstRun(const FZMDecompRequest& InRequest)
			: Request(InRequest), Mesh(*InRequest.Mesh), Settings(*InRequest.Settings), Cancel(*InRequest.Cancel)
		{
			Result.BackendUsed = FName(TEXT("PrimitiveFirst"));
		}

		FZMCollisionResult Run();

	private:
		// Reads the token itself, so a caller that stops on a cancel passes no message, and a
		// failure that coincides with a cancel is reported as the cancel. Warnings, notes and
		// thread counts gathered so far stay in the result.
		FZMCollisionResult Fail(const FString& Message)
		{
			Result.Shapes.Empty();
			Result.bCancelled = Cancel.IsCancelled();
			Result.Error = Result.bCancelled ? FString(CancelledText) : Message;
			return Result;
		}

		void Report(double Fraction, const FString& Stage) const
		{
			// The pointer itself must be set; the function it points to may be unbound.
			if (*Request.Progress)
			{
				(*Request.Progress)(Fraction, Stage);
			}
		}

		/** Triangle lists of the connected solids, numbered by their lowest triangle; false when cancelled. */
		bool FindSolids(TArray<TArray<int32>>& OutSolids) const;

		/** The solid's own mesh; false when cancelled. */
		bool BuildSubMesh(const TArray<int32>& Triangles, TArray<int32>& Remap, FZMMeshData& OutSubMesh) const;

		/** Tries a box, a sphere and a capsule on the solid, keeping the smallest that encloses and fits it. */
		void TryPrimitives(FZMPrimitiveSolid& Solid) const;

		const FZMDecompRequest& Request;
		const FZMMeshData& Mesh;
		const FZMDecompositionSettings& Settings;
		const FZMCancelToken& Cancel;
		FZMCollisionResult Result;
	};

	// A union-find over vertices: the first triangle pass joins the three corners of each
	// triangle, the second files triangles under the root they ended up with. Triangles (0,1,2),
	// (3,4,5), (2,6,7) give the roots 0, 3 and 0, so the solids are {0, 2} and {1}.
	bool FPrimitiveFirstRun::FindSolids(TArray<TArray<int32>>& OutSolids) const
	{
		TArray<int32> Parent;
		Parent.SetNumUninitialized(Mesh.Vertices.Num());
		for (int32 Vertex = 0; Vertex < Parent.Num(); ++Vertex)
		{
			if (Vertex % PollEvery == 0 && Cancel.IsCancelled())
			{
				return false;
			}
			Parent[Vertex] = Vertex;
		}
		for (int32 Triangle = 0; Triangle < Mesh.Triangles.Num(); ++Triangle)
		{
			if (Triangle % PollEvery == 0 && Cancel.IsCancelled())
			{
				return false;
			}
			const FIntVector& T = Mesh.Triangles[Triangle];
			const int32 RootA = FindRoot(Parent, T.X);
			const int32 RootB = FindRoot(Parent, T.Y);
			const int32 RootC = FindRoot(Parent, T.Z);
			// All three roots are looked up before either link is written. Where corners already
			// share a root, the write is repeated or points a root at itself, so no cycle arises.
			Parent[RootB] = RootA;
			Parent[RootC] = RootA;
		}
		TArray<int32> SolidOfRoot;
		// Roots are scattered vertex indices; this table turns them into consecutive solid
		// numbers. A vertex that no triangle uses gets no solid.
		SolidOfRoot.Init(INDEX_NONE, Mesh.Vertices.Num());
		for (int32 Triangle = 0; Triangle < Mesh.Triangles.Num(); ++Triangle)
		{
			if (Triangle % PollEvery == 0 && Cancel.IsCancelled())
			{
				return false;
			}
			const int32 Root = FindRoot(Parent, Mesh.Triangles[Triangle].X);
			if (SolidOfRoot[Root] == INDEX_NONE)
			{
				SolidOfRoot[Root] = OutSolids.Num();
				OutSolids.AddDefaulted();
			}
			OutSolids[SolidOfRoot[Root]].Add(Triangle);
		}
		return true;
	}

	// Numbers vertices in order of first use: triangles (7,3,9) and (9,3,4) become (0,1,2) and
	// (2,1,3). Remap must cover all vertices of the request mesh and hold INDEX_NONE throughout on
	// entry; it is handed back in that state.
	bool FPrimitiveFirstRun::BuildSubMesh(const TArray<int32>& Triangles, TArray<int32>& Remap, FZMMeshData& OutSubMesh) const
	{
		FZMMeshData& Sub = OutSubMesh;
		TArray<int32> Touched;
		bool bCompleted = true;
		for (int32 Index = 0; Index < Triangles.Num(); ++Index)
		{
			if (Index % PollEvery == 0 && Cancel.IsCancelled())
			{
				// Leaves the loop rather than the method, so the reset of Remap below still runs.
				bCompleted = false;
				break;
			}
			const int32 Triangle = Triangles[Index];
			const FIntVector& Corners = Mesh.Triangles[Triangle];
			FIntVector Mapped;
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const int32 Vertex = Corners[Corner];
				if (Remap[Vertex] == INDEX_NONE)
				{
					Remap[Vertex] = Sub.Vertices.Add(Mesh.Vertices[Vertex]);
					Sub.SourceVertexIds.Add(Mesh.SourceVertexIds.IsEmpty() ? Vertex : Mesh.SourceVertexIds[Vertex]);
					Touched.Add(Vertex);
				}
				Mapped[Corner] = Remap[Vertex];
			}
			Sub.Triangles.Add(Mapped);
			// A missing attribute array gets a default per triangle, which keeps these arrays as
			// long as Sub.Triangles.
			Sub.MaterialIds.Add(Mesh.MaterialIds.IsEmpty() ? 0 : Mesh.MaterialIds[Triangle]);
			Sub.GroupIds.Add(Mesh.GroupIds.IsEmpty() ? -1 : Mesh.GroupIds[Triangle]);
			Sub.UVIslandIds.Add(Mesh.UVIslandIds.IsEmpty() ? -1 : Mesh.UVIslandIds[Triangle]);
			Sub.SourceTriangleIds.Add(Mesh.SourceTriangleIds.IsEmpty() ? Triangle : Mesh.SourceTriangleIds[Triangle]);
		}
		// The map is shared by every solid; only what this one touched is reset.
		for (const int32 Vertex : Touched)
		{
			Remap[Vertex] = INDEX_NONE;
		}
		return bCompleted;
	}

	// The choice can succeed with the best shape so far even when the token was cancelled midway,
	// so the caller has to check the token before it relies on bPrimitive.
	void FPrimitiveFirstRun::TryPrimitives(FZMPrimitiveSolid& Solid) const
	{
		const FZMFitSettings FitSettings = ZMDecomposition::MakeFitSettings(Settings);
		const TFunction<bool()> ShouldCancel = [this]()
		{ return Cancel.IsCancelled(); };
		const auto FitToSolid = [&Solid, &FitSettings, &ShouldCancel](EZMHullType Type, FZMShape& OutCandidate)
		{
			// The fit's message is dropped: a failed fit rules out this one type and is no error
			// of the run.
			FString Scratch;
			return FZMFit::FitPoints(Solid.SubMesh.Vertices, Type, FitSettings, OutCandidate, Scratch, ShouldCancel);
		};
		if (ZMPrimitiveDetail::ChooseEnclosingPrimitive(Solid.SubMesh, Settings, Cancel, FitToSolid, Solid.BestShape))
		{
			Solid.bPrimitive = true;
		}
	}

	// Classifies all solids before it refines any, because the hull share of a residual depends on
	// how many solids became primitives and how many did not.
	FZMCollisionResult FPrimitiveFirstRun::Run()
	{
		if (Cancel.IsCancelled())
		{
			return Fail(FString());
		}
		FString ValidationError;
		// Has to precede FindSolids, which uses triangle corners as array indices without a check
		// of its own.
		if (!Mesh.Validate(ValidationError))
		{
			return Fail(ValidationError);
		}

		TArray<TArray<int32>> SolidTriangles;
		if (!FindSolids(SolidTriangles))
		{
			return Fail(FString());
		}
		const int32 SolidCount = SolidTriangles.Num();
		// Besides refusing early, this keeps the shares below at 1 or more: with SolidCount <=
		// MaxHulls, the budget left after the primitives is at least the number of residuals.
		if (SolidCount > Settings.MaxHulls)
		{
			return Fail(TEXT("PrimitiveFirst requires at least one hull per connected source solid; the total hull budget is too small."));
		}

		TArray<FZMPrimitiveSolid> Solids;
		Solids.SetNum(SolidCount);
		TArray<int32> Remap;
		Remap.Init(INDEX_NONE, Mesh.Vertices.Num());
		for (int32 Index = 0; Index < SolidCount; ++Index)
		{
			if (Cancel.IsCancelled() || !BuildSubMesh(SolidTriangles[Index], Remap, Solids[Index].SubMesh))
			{
				return Fail(FString());
			}
		}

		int32 PrimitiveCount = 0;
		for (int32 Index = 0; Index < SolidCount; ++Index)
		{
			TryPrimitives(Solids[Index]);
			if (Cancel.IsCancelled())
			{
				return Fail(FString());
			}
			Report(0.2 * (Index + 1) / SolidCount, TEXT("Classifying primitive source solids"));
			PrimitiveCount += Solids[Index].bPrimitive ? 1 : 0;
		}

		const int32 ResidualCount = SolidCount - PrimitiveCount;
		// A missing backend matters only when residuals exist; a mesh made wholly of primitives
		// succeeds without it.
		const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> CoACD = FZMBackendRegistry::Get().Find(FName(TEXT("CoACD")));
		if (ResidualCount > 0 && (!CoACD || !CoACD->IsAvailable()))
		{
			return Fail(TEXT("PrimitiveFirst requires CPU CoACD to refine non-primitive source solids."));
		}

		const double WholeExtent = ZMPrimitiveDetail::LargestExtent(Mesh.Vertices);
		int32 RemainingBudget = Settings.MaxHulls - PrimitiveCount;
		int32 RemainingResiduals = ResidualCount;
		int32 Refined = 0;
		// Maps one solid's progress into its slice of 0.2 to 0.9. Refined is captured by
		// reference, so the slice moves on with the loop: the second of two residuals at 0.5
		// reports 0.2 + 0.7 * 1.5 / 2 = 0.725. The clamp keeps a fraction out of its neighbours'
		// slices.
		const FZMProgressFunction ResidualProgress = [this, &Refined, ResidualCount](double Fraction, const FString& Stage)
		{
			Report(0.2 + 0.7 * (FMath::Min(FMath::Max(Fraction, 0.0), 1.0) + Refined) / ResidualCount, Stage);
		};
		const FZMProgressFunction Unbound;
		for (FZMPrimitiveSolid& Solid : Solids)
		{
			if (Cancel.IsCancelled())
			{
				return Fail(FString());
			}
			if (Solid.bPrimitive)
			{
				Result.Shapes.Add(Solid.BestShape);
				continue;
			}
			FZMDecompositionSettings SubSettings = Settings;
			SubSettings.BackendName = FName(TEXT("CoACD"));
			// Shares are worked out anew per residual, so unused hulls pass on. With 7 hulls for 3
			// residuals the first may use 2; if it uses 1, the next may use 6 / 2 = 3.
			SubSettings.MaxHulls = RemainingBudget / RemainingResiduals;
			const double SolidExtent = ZMPrimitiveDetail::LargestExtent(Solid.SubMesh.Vertices);
			// Guards the division by SolidExtent below.
			if (SolidExtent <= 1e-8)
			{
				return Fail(TEXT("A residual source solid has zero extent."));
			}
			// Keeps threshold times extent equal to that of the whole mesh: 0.05 at extent 200
			// becomes 0.2 for a solid of extent 50, both 10 units. A solid of extent 5 would get
			// 2.0 and is capped at 1.
			SubSettings.Threshold = FMath::Min(1.0, Settings.Threshold * WholeExtent / SolidExtent);

			const FZMDecompRequest SubRequest{&Solid.SubMesh, &SubSettings, &Cancel, *Request.Progress ? &ResidualProgress : &Unbound, nullptr};
			FZMCollisionResult Sub = CoACD->Decompose(SubRequest);
			// Taken over before the error check, so a failed run still carries them.
			Result.Warnings.Append(Sub.Warnings);
			Result.Notes.Append(Sub.Notes);
			// The solids are solved one after another, so the largest count is kept, not the sum.
			Result.SolverThreads = FMath::Max(Result.SolverThreads, Sub.SolverThreads);
			Result.SolverThreadsUsed = FMath::Max(Result.SolverThreadsUsed, Sub.SolverThreadsUsed);
			if (!Sub.Error.IsEmpty())
			{
				// Carried so that the driver can retry the whole mesh on "Native", as it does for a "CoACD" request.
				Result.bSourceNotManifold = Sub.bSourceNotManifold;
				return Fail(Sub.Error);
			}
			if (Sub.Shapes.IsEmpty() || Sub.bCancelled)
			{
				return Fail(TEXT("CoACD did not produce a residual collision result."));
			}
			// A result above its share would eat into the hulls that later residuals count on.
			if (Sub.Shapes.Num() > SubSettings.MaxHulls)
			{
				return Fail(TEXT("CoACD exceeded the residual hull allocation; no partial collision was returned."));
			}
			RemainingBudget -= Sub.Shapes.Num();
			Result.Shapes.Append(MoveTemp(Sub.Shapes));
			++Refined;
			--RemainingResiduals;
		}

		Result.Notes.Add(ResidualCount > 0
				? FString::Printf(TEXT("PrimitiveFirst kept %d primitive solids and refined %d original residual solids using CPU CoACD."), PrimitiveCount, ResidualCount)
				: FString::Printf(TEXT("PrimitiveFirst fitted all %d source solids as primitives; CoACD refinement was not needed."), PrimitiveCount));
		Report(0.9, TEXT("Primitive and residual collision ready"));
		// Moves the member out, so a run object serves one call; Generate makes a new one per
		// request.
		return MoveTemp(Result);
	}
}

FName FZMPrimitiveFirstBackend::GetId() const
{
	return FName(TEXT("PrimitiveFirst"));
}

FText FZMPrimitiveFirstBackend::GetDisplayName() const
{
	return NSLOCTEXT("Zemlo", "PrimitiveFirst", "Primitives First, CoACD Residuals");
}

FZMCollisionResult FZMPrimitiveFirstDecomposition::Generate(const FZMDecompRequest& Request)
{
	FPrimitiveFirstRun Run(Request);
	return Run.Run();
}

FZMQualitySettings ZMPrimitiveDetail::MakeQualitySettings(int32 SampleCount, const FZMCancelToken& Cancel)
{
	FZMQualitySettings Quality;
	Quality.SamplesPerShape = SampleCount;
	Quality.SlopeDegrees = 45.0;
	Quality.OverlapTolerance = 1e-5;
	Quality.bCheckOverlaps = false;
	Quality.bMeasureMeshDistance = true;
	// Holds the token by reference, so the settings must not outlive it.
	Quality.ShouldCancel = [&Cancel]()
	{ return Cancel.IsCancelled(); };
	return Quality;
}

double ZMPrimitiveDetail::LargestExtent(TConstArrayView<FVector> Points)
{
	if (Points.IsEmpty())
	{
		return 0.0;
	}
	return FBox(Points).GetSize().GetMax();
}

// The tests run in sequence and the first failure drops the type. BestVolume changes only after
// all have passed, so a small shape that fails does not block a larger one. With volumes box 1.0,
// sphere 2.7 and capsule 0.8, all passing otherwise, the sphere is skipped and the capsule
// replaces the box.
bool ZMPrimitiveDetail::ChooseEnclosingPrimitive(const FZMMeshData& SubMesh, const FZMDecompositionSettings& Settings, const FZMCancelToken& Cancel,
	ZMDecomposition::FPrimitiveFit Fit, FZMShape& OutShape)
{
	const FZMQualitySettings QualitySettings = MakeQualitySettings(QualitySamples, Cancel);
	const TArray<FVector>& Points = SubMesh.Vertices;
	double BestVolume = TNumericLimits<double>::Max();
	bool bAccepted = false;
	for (const EZMHullType Type : {EZMHullType::Box, EZMHullType::Sphere, EZMHullType::Capsule})
	{
		if (Cancel.IsCancelled())
		{
			return bAccepted;
		}
		FZMShape Candidate;
		if (!Fit(Type, Candidate))
		{
			continue;
		}
		FZMShapeQuery Query;
		FString Scratch;
		if (!Query.Build(Candidate, Scratch))
		{
			continue;
		}
		const double Volume = Query.Volume();
		// Written as negated comparisons so that a NaN volume is refused too; on equal volumes the
		// earlier type stays.
		if (!(Volume > 0.0) || !(Volume < BestVolume))
		{
			continue;
		}
		bool bContains = true;
		// Vertices are enough here: the three primitives are convex, so triangles between enclosed
		// corners are enclosed as well.
		for (int32 Index = 0; Index < Points.Num() && bContains; ++Index)
		{
			if (Index % ContainmentPollEvery == 0 && Cancel.IsCancelled())
			{
				return bAccepted;
			}
			bContains = Query.SignedDistance(Points[Index]) <= ContainmentSlack;
		}
		if (!bContains)
		{
			continue;
		}
		TArray<FZMShape> Candidates;
		Candidates.Add(Candidate);
		const FZMQualityResult Quality = FZMQuality::Evaluate(SubMesh, Candidates, QualitySettings);
		if (Quality.bCancelled)
		{
			return bAccepted;
		}
		// Containment alone would accept a loose shape; this bounds how far it may stray from the
		// solid.
		if (!Quality.Error.IsEmpty() || Quality.MaxError > Settings.PrimitiveTolerance)
		{
			continue;
		}
		OutShape = MoveTemp(Candidate);
		BestVolume = Volume;
		bAccepted = true;
	}
	return bAccepted;
}
