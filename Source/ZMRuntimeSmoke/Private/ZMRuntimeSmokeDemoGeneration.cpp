// The device demo's qualities and generation runs: the four fixed qualities and those given on
// the command line, one run at a time through the runtime service's asynchronous action (a
// new run cancels the one still going, whose completion then reaches nobody), and the hull
// outlines of the bowl's current collision.

#include "Chaos/Convex.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/LineBatchComponent.h"
#include "Engine/StaticMeshActor.h"
#include "HAL/PlatformTime.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "PhysicsEngine/BodySetup.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMRuntimeSmokeDemo.h"
#include "ZMRuntimeSmokeDemoPrivate.h"

// The four fixed qualities must stay ahead of the command-line ones, because the "Try" numbers
// count from them.
void AZMRuntimeSmokeDemo::BuildQualities()
{
	Qualities.Add({TEXT("Draft"), UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Draft)});
	// Taken before Smooth is added, so it is the index Smooth is about to get: 1, after Draft.
	DefaultQuality = Qualities.Num();
	// Starts from Balanced; settings not overridden here keep that preset's values.
	FZMDecompositionSettings Smooth = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Balanced);
	Smooth.Threshold = 0.015;
	Smooth.MaxHulls = 256;
	Smooth.SampleResolution = 500;
	Smooth.SearchIterations = 10;
	Qualities.Add({TEXT("Smooth"), Smooth});
	Qualities.Add({TEXT("Balanced"), UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Balanced)});
	Qualities.Add({TEXT("Precise"), UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Precise)});

	FString Value;
	if (!FParse::Value(FCommandLine::Get(), TEXT("ZMDemoTry="), Value))
	{
		return;
	}
	TArray<FString> Entries;
	Value.ParseIntoArray(Entries, TEXT("+"), true);
	// Entries are separated by "+" and fields by "/": "0.02/64/300/8+0.01/128/500/10/32" gives
	// two, the second with its own MaxVertices. Empty fields are dropped rather than kept as gaps,
	// so "0.02//300/8" has three parts and is skipped.
	for (const FString& Entry : Entries)
	{
		TArray<FString> Parts;
		Entry.ParseIntoArray(Parts, TEXT("/"), true);
		if (Parts.Num() < 4)
		{
			continue;
		}
		// Nothing is checked here: the driver refuses bad settings when the run starts.
		FZMDecompositionSettings Settings = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Balanced);
		Settings.Threshold = FCString::Atod(*Parts[0]);
		Settings.MaxHulls = FCString::Atoi(*Parts[1]);
		Settings.SampleResolution = FCString::Atoi(*Parts[2]);
		Settings.SearchIterations = FCString::Atoi(*Parts[3]);
		if (Parts.Num() > 4)
		{
			Settings.MaxVertices = FCString::Atoi(*Parts[4]);
		}
		// With four qualities present the first is "Try 1". A skipped entry uses up no number.
		const FString Name = FString::Printf(TEXT("Try %d"), Qualities.Num() - 3);
		Qualities.Add({Name, Settings});
		Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_TRY: %s = %s"), *Name, *Entry));
	}
}

// QualityIndex must be valid, as it indexes Qualities directly; only the name lookup tolerates a
// bad one.
void AZMRuntimeSmokeDemo::StartGeneration(int32 QualityIndex)
{
	if (Action && !Action->IsComplete())
	{
		// Both handlers are removed before Cancel, else the old run's completion could reach
		// Completed and change the phase and GeneratingQuality under the new run. The report needs
		// the old GeneratingQuality, so it comes before the assignment below.
		Action->OnProgress.RemoveAll(this);
		Action->OnComplete.RemoveAll(this);
		Action->Cancel();
		Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_CANCELLED: %s, replaced by %s"), *QualityName(GeneratingQuality), *QualityName(QualityIndex)));
	}
	// Balls dropped on the previous collision go before the new run; those already destroyed are
	// passed over.
	for (AStaticMeshActor* Ball : Balls)
	{
		if (IsValid(Ball))
		{
			Ball->Destroy();
		}
	}
	Balls.Reset();
	GeneratingQuality = QualityIndex;
	LastFraction = 0.0f;
	Notice.Reset();
	if (Phase == EDemoPhase::Regenerating)
	{
		CaughtAfter = -1;
	}
	FZMRuntimeSettings Settings;
	Settings.Decomposition = Qualities[QualityIndex].Settings;
	Settings.TimeBudgetSeconds = 600.0;
	GenerationStart = FPlatformTime::Seconds();
	Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Bowl, Settings);
	if (Action)
	{
		// Bound before Activate, so that no event is sent while nobody listens.
		Action->OnProgress.AddDynamic(this, &AZMRuntimeSmokeDemo::Progress);
		Action->OnComplete.AddDynamic(this, &AZMRuntimeSmokeDemo::Completed);
		Action->Activate();
	}
}

void AZMRuntimeSmokeDemo::Progress(bool bSuccess, const FZMCollisionResult& Result, float InFraction, const FString& InStage)
{
	LastFraction = InFraction;
}

// Ends a run either way: a success stores its figures, redraws, measures and moves on to a drop
// phase, while a failure goes to GenerationFailed on the first run and to Free on later ones.
// After a failure the stored figures and ResultQuality are still those of the last success.
void AZMRuntimeSmokeDemo::Completed(bool bSuccess, const FZMCollisionResult& Result, float InFraction, const FString& InStage)
{
	const double Elapsed = FPlatformTime::Seconds() - GenerationStart;
	// Copied first, because the member is reset to -1 while the reports below still need the name.
	const int32 Quality = GeneratingQuality;
	GeneratingQuality = -1;
	if (bSuccess)
	{
		Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_THREADS: quality=%s allowed=%d used=%d solve=%.3fs hash=%016llx"), *QualityName(Quality), Result.SolverThreads,
			Result.SolverThreadsUsed, Result.SolveSeconds, static_cast<unsigned long long>(Result.SolverOutputHash)));
		WallSeconds = Elapsed;
		SolveSeconds = Result.SolveSeconds;
		HullCount = Result.Shapes.Num();
		BackendUsed = Result.BackendUsed.ToString();
		ResultQuality = Quality;
		Redraw();
		Measure();
		Phase = Phase == EDemoPhase::FirstGeneration ? EDemoPhase::DropAfter : EDemoPhase::DropRegenerated;
	}
	else
	{
		// Without an error text, the stage text serves as the reason.
		FailReason = Result.Error.IsEmpty() ? InStage : Result.Error;
		if (Phase == EDemoPhase::FirstGeneration)
		{
			Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_FAIL: generation failed: %s"), *FailReason));
			Phase = EDemoPhase::GenerationFailed;
		}
		else
		{
			Report(FString::Printf(TEXT("ZM_DEVICE_DEMO_QUALITY_NOT_FINISHED: preset=%s after=%.3fs reason=%s"), *QualityName(Quality), Elapsed, *FailReason));
			Notice = FString::Printf(TEXT("%s did not finish: %s"), *QualityName(Quality), *FailReason);
			Phase = EDemoPhase::Free;
		}
	}
	DropIndex = 0;
	StateClock = 0.0;
	SettleClock = 0.0;
}

void AZMRuntimeSmokeDemo::Redraw()
{
	if (!Outlines)
	{
		return;
	}
	// Flushed before the checks below, so that old outlines vanish also when hulls are switched
	// off or there is no body setup. The lines are drawn with lifetime 0 and do not expire by
	// themselves.
	Outlines->Flush();
	UBodySetup* Setup = Bowl ? Bowl->GetBodySetup() : nullptr;
	if (!Setup || !bShowHulls)
	{
		return;
	}
	const TArray<FKConvexElem>& Elements = Setup->AggGeom.ConvexElems;
	// More than 16 hulls get thinner lines, to keep dense outlines readable.
	const float Thickness = Elements.Num() <= 16 ? 0.9f : 0.5f;
	const FTransform& BowlToWorld = Bowl->GetComponentTransform();
	int32 Drawn = 0;
	for (const FKConvexElem& Element : Elements)
	{
		const TSharedPtr<Chaos::FConvex, ESPMode::ThreadSafe>& Convex = Element.GetChaosConvexMesh();
		if (!Convex)
		{
			continue;
		}
		const FLinearColor& Colour = ZMDemo::Palette[Drawn % 3];
		// Counts only hulls that have a convex mesh, so skipped ones do not disturb the cycle of
		// three colours.
		++Drawn;
		// The left transform applies first: element to bowl, then bowl to world.
		const FTransform ElementToWorld = Element.GetTransform() * BowlToWorld;
		const auto Corner = [&](int32 Face, int32 Index)
		{
			const FVector3f& Vertex = Convex->GetVertex(Convex->GetPlaneVertex(Face, Index));
			return ElementToWorld.TransformPosition(FVector(double(Vertex.X), double(Vertex.Y), double(Vertex.Z)));
		};
		for (int32 Face = 0; Face < Convex->NumPlanes(); ++Face)
		{
			const int32 Count = Convex->NumPlaneVertices(Face);
			for (int32 J = 0; J < Count; ++J)
			{
				// The modulo closes the loop: a face of four corners draws 0-1, 1-2, 2-3 and 3-0.
				// An edge shared by two faces is drawn once for each.
				Outlines->DrawLine(Corner(Face, J), Corner(Face, (J + 1) % Count), Colour, 0, Thickness, 0.0f);
			}
		}
	}
}
