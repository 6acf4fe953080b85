/*
 * Checks at startup that collision can be generated in a packaged game, then ends the process with
 * a status or hands over to the device demo. BeginPlay runs the synchronous checks; if they pass,
 * a normal, a cancelled and a tiny-budget run follow, each started from the completion of the one
 * before. Checks go through Verify, which records them and calls Finish on failure. Finish takes
 * effect once, so the first outcome stands and later callbacks return early. Tick adds a time
 * limit in case a completion never comes.
 */
#include "ZMRuntimeSmokeGameMode.h"

#include "CollisionQueryParams.h"
#include "Components/DynamicMeshComponent.h"
#include "CoreGlobals.h"
#include "Engine/HitResult.h"
#include "Engine/StaticMesh.h"
#include "Engine/AssetUserData.h"
#include "Engine/World.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "Materials/Material.h"
#include "MeshDescription.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Parse.h"
#include "Modules/ModuleManager.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"
#include "StaticMeshAttributes.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMRuntimeSmokeDemo.h"

#define LOCTEXT_NAMESPACE "ZMRuntimeSmoke"

namespace
{
	// Wall-clock limit that Tick applies, counted from the first tick.
	constexpr double TimeLimitSeconds = 60.0;
	const TCHAR* const TestMeshPath = TEXT("/Zemlo/Tests/Cube.Cube");

	// A cube of half-size 100 round the origin. The bottom four corners come first and the top
	// four follow in the same order, so corner i + 4 lies above corner i; CubeTriangles depends on
	// this.
	const TArray<FVector>& CubeVertices()
	{
		static const TArray<FVector> Vertices = {
			FVector(-100.0, -100.0, -100.0),
			FVector(100.0, -100.0, -100.0),
			FVector(100.0, 100.0, -100.0),
			FVector(-100.0, 100.0, -100.0),
			FVector(-100.0, -100.0, 100.0),
			FVector(100.0, -100.0, 100.0),
			FVector(100.0, 100.0, 100.0),
			FVector(-100.0, 100.0, 100.0),
		};
		return Vertices;
	}

	// Two triangles for each of the six faces, wound so that (B - A) ^ (C - A) points outward: 4,
	// 5, 6 gives +Z. BuildCubeDescription takes its normals from this order.
	const TArray<int32>& CubeTriangles()
	{
		static const TArray<int32> Indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
		return Indices;
	}

	/** The downward trace on the dynamic target; simple collision only. */
	bool TraceHits(UDynamicMeshComponent* Target)
	{
		FHitResult Hit;
		// Fits the target's place at height 1000: the cube spans 900 to 1100, so the line from
		// 1400 to 600 passes right through it.
		return Target && Target->LineTraceComponent(Hit, FVector(0.0, 0.0, 1400.0), FVector(0.0, 0.0, 600.0), FCollisionQueryParams());
	}

	/** A body setup holding exactly one convex element, cooked. */
	bool HasOneCookedConvex(const UBodySetup* BodySetup)
	{
		// The element alone is not enough: without a Chaos mesh the hull exists as data but was
		// not cooked. One hull is expected because a cube is already convex.
		return BodySetup && BodySetup->AggGeom.ConvexElems.Num() == 1 && BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid();
	}

	// True if either sign is found: a package not filtered of editor-only data, or an attached
	// object of the authoring class.
	bool HoldsAuthoringData(const UStaticMesh& Mesh)
	{
		// A package saved with its editor-only data still holds the authoring data, even
		// where this build lacks the class to make it and the loader left it out.
		const UPackage* Package = Mesh.GetPackage();
		if (Package && !Package->HasAnyPackageFlags(PKG_FilterEditorOnly))
		{
			return true;
		}
		const TArray<UAssetUserData*>* UserData = Mesh.GetAssetUserDataArray();
		if (!UserData)
		{
			return false;
		}
		for (const UAssetUserData* Data : *UserData)
		{
			const UClass* Class = Data ? Data->GetClass() : nullptr;
			// The class is matched by name, so this runtime code needs no editor type. Null
			// entries give a null class and are passed over.
			if (Class && (Class->GetPathName().Contains(TEXT("ZemloEditor"), ESearchCase::IgnoreCase) || Class->GetName().Equals(TEXT("ZMAuthoringData"), ESearchCase::IgnoreCase)))
			{
				return true;
			}
		}
		return false;
	}

	FVector3f ToFloat(const FVector& V)
	{
		return FVector3f(static_cast<float>(V.X), static_cast<float>(V.Y), static_cast<float>(V.Z));
	}

	/** The cube as one mesh description with a normal per triangle and one UV channel. */
	void BuildCubeDescription(FMeshDescription& Description)
	{
		FStaticMeshAttributes Attributes(Description);
		// The attributes have to be registered before the accessors below can reach them.
		Attributes.Register();
		TArray<FVertexID> Vertices;
		for (const FVector& Position : CubeVertices())
		{
			Vertices.Add(Description.CreateVertex());
			Attributes.GetVertexPositions()[Vertices.Last()] = ToFloat(Position);
		}
		Attributes.GetVertexInstanceUVs().SetNumChannels(1);
		const FPolygonGroupID Group = Description.CreatePolygonGroup();
		Attributes.GetPolygonGroupMaterialSlotNames()[Group] = FName(TEXT("Default"));
		const TArray<int32>& Triangles = CubeTriangles();
		for (int32 Index = 0; Index < Triangles.Num(); Index += 3)
		{
			const FVector& A = CubeVertices()[Triangles[Index]];
			const FVector& B = CubeVertices()[Triangles[Index + 1]];
			const FVector& C = CubeVertices()[Triangles[Index + 2]];
			const FVector Normal = ((B - A) ^ (C - A)).GetSafeNormal();
			TArray<FVertexInstanceID> Corners;
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				// Each triangle gets its own three corners instead of sharing them, which gives 36
				// instances on 8 vertices and lets every face keep a flat normal.
				Corners.Add(Description.CreateVertexInstance(Vertices[Triangles[Index + Corner]]));
				Attributes.GetVertexInstanceNormals()[Corners.Last()] = ToFloat(Normal);
				Attributes.GetVertexInstanceUVs().Set(Corners.Last(), 0, FVector2f(0.0f, 0.0f));
			}
			Description.CreatePolygon(Group, Corners);
		}
	}

	// Shared by the synchronous solver checks and the asynchronous runs; StartAsync replaces the
	// budget with its own. Section 0 is the one the procedural mesh fills.
	FZMRuntimeSettings SolverSettings()
	{
		FZMRuntimeSettings Settings;
		Settings.Decomposition = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Draft);
		Settings.TimeBudgetSeconds = 5.0;
		Settings.MeshSection = 0;
		return Settings;
	}

	// Asks for a very heavy run, since the job Completed starts just before exit must still be
	// working when shutdown begins.
	FZMRuntimeSettings DrainSettings()
	{
		FZMRuntimeSettings Settings;
		Settings.Decomposition = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Precise);
		Settings.Decomposition.SampleResolution = 1000000;
		Settings.Decomposition.SearchIterations = 1000;
		Settings.TimeBudgetSeconds = 0.0;
		return Settings;
	}
}

AZMRuntimeSmokeGameMode::AZMRuntimeSmokeGameMode()
{
	// Ticking is needed for the time limit and for setting the demo's HUD.
	PrimaryActorTick.bCanEverTick = true;
	bStartPlayersAsSpectators = true;
	// No HUD or pawn is made by default; Tick gives the player the demo's HUD when the device demo
	// is on.
	HUDClass = nullptr;
	DefaultPawnClass = nullptr;
}

AZMRuntimeSmokeGameMode::~AZMRuntimeSmokeGameMode() = default;

// Reports the held objects to the garbage collector, so the action stays alive while its job runs
// and the components and demo stay valid between checks.
void AZMRuntimeSmokeGameMode::AddReferencedObjects(FReferenceCollector& Collector)
{
	AGameModeBase::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Demo);
	Collector.AddReferencedObject(Dynamic);
	Collector.AddReferencedObject(Procedural);
	Collector.AddReferencedObject(Action);
}

void AZMRuntimeSmokeGameMode::BeginPlay()
{
	AGameModeBase::BeginPlay();
	StartSeconds = FPlatformTime::Seconds();
	// Has to be settled before the checks, because it decides whether a missing fixture is skipped
	// and what Finish does. The config is read only when the switch is absent.
	bDeviceDemo = FParse::Param(FCommandLine::Get(), TEXT("ZMDeviceDemo"));
	if (!bDeviceDemo && GConfig)
	{
		GConfig->GetBool(TEXT("ZMRuntimeSmoke"), TEXT("DeviceDemo"), bDeviceDemo, GGameIni);
	}
	// On failure nothing more is needed here, since Verify has already called Finish.
	if (RunSynchronousChecks())
	{
		StartAsync(false, false);
	}
}

// Stops at the first failure, since later checks build on earlier ones. On success Dynamic is left
// holding one cooked convex, which the asynchronous checks use as their starting point.
bool AZMRuntimeSmokeGameMode::RunSynchronousChecks()
{
	Verify(true, TEXT("Running a packaged game, outside the editor"), LOCTEXT("Packaged", "Packaged game, no editor"));

	FModuleManager& Modules = FModuleManager::Get();
	const bool bNoEditorModules = !Modules.IsModuleLoaded(FName(TEXT("ZemloEditor"))) && !Modules.IsModuleLoaded(FName(TEXT("ZemloGPU")));
	if (!Verify(bNoEditorModules, TEXT("Editor and GPU modules are absent from runtime"), LOCTEXT("NoEditor", "No editor or GPU modules")))
	{
		return false;
	}

	const TArray<FName> Backends = UZMRuntimeCollisionLibrary::GetRuntimeBackends();
	if (!Verify(Backends.Contains(FName(TEXT("CoACD"))) && !Backends.Contains(FName(TEXT("Vantok"))), TEXT("CPU backend available; GPU excluded"),
			LOCTEXT("CpuBackend", "CPU backend available")))
	{
		return false;
	}

	UStaticMesh* Fixture = LoadObject<UStaticMesh>(nullptr, TestMeshPath);
	const TCHAR* const FixtureLabel = TEXT("Tagged editor fixture survives cooking as a Static Mesh");
	const TCHAR* const StrippedLabel = TEXT("Editor authoring user data was stripped from the cooked fixture");
	// Only the device demo may run without the cooked fixture; both checks are then listed as
	// skipped. Otherwise a missing fixture fails the run.
	if (!Fixture && bDeviceDemo)
	{
		const FText NotCooked = LOCTEXT("NotCooked", "test mesh not cooked");
		Skip(FixtureLabel, LOCTEXT("FixtureLoads", "Cooked fixture loads"), NotCooked);
		Skip(StrippedLabel, LOCTEXT("AuthoringStripped", "Authoring data stripped"), NotCooked);
	}
	else
	{
		if (!Verify(Fixture != nullptr, FixtureLabel, LOCTEXT("FixtureLoads", "Cooked fixture loads")))
		{
			return false;
		}
		if (!Verify(!HoldsAuthoringData(*Fixture), StrippedLabel, LOCTEXT("AuthoringStripped", "Authoring data stripped")))
		{
			return false;
		}
	}

	Dynamic = NewObject<UDynamicMeshComponent>(this, FName(TEXT("RuntimeCollisionTarget")));
	Dynamic->RegisterComponent();
	// TraceHits uses world coordinates that match this position, so the two have to change
	// together.
	Dynamic->SetWorldLocation(FVector(0.0, 0.0, 1000.0));
	Dynamic->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
	Dynamic->SetCollisionResponseToAllChannels(ECR_Block);
	{
		UE::Geometry::FDynamicMesh3 Cube;
		// Groups must be enabled before triangles are added, or the group id passed with each one
		// is not stored.
		Cube.EnableTriangleGroups();
		for (const FVector& Vertex : CubeVertices())
		{
			Cube.AppendVertex(Vertex);
		}
		for (int32 Index = 0; Index < CubeTriangles().Num(); Index += 3)
		{
			Cube.AppendTriangle(CubeTriangles()[Index], CubeTriangles()[Index + 1], CubeTriangles()[Index + 2], 0);
		}
		Dynamic->SetMesh(MoveTemp(Cube));
	}
	const FZMRuntimeSettings Solver = SolverSettings();
	// Untouched defaults take the primitive-first path and should give a box; the solver settings
	// take the decomposition path and should give a convex.
	const FZMRuntimeSettings Defaults;
	FZMCollisionResult Result;

	// Each label carries the error of the call before it, so the call runs first.
	bool bGenerated = UZMRuntimeCollisionLibrary::GenerateForDynamicMesh(Dynamic, Defaults, Result);
	if (!Verify(bGenerated, FString::Printf(TEXT("Packaged default primitive-first generation: %s"), *Result.Error),
			LOCTEXT("PrimitiveFirst", "Primitive-first generation")))
	{
		return false;
	}
	const UBodySetup* DynamicSetup = Dynamic->GetBodySetup();
	// The backend name and the shape are both checked: a cube must come out as one native box, not
	// as a hull.
	if (!Verify(Result.BackendUsed == FName(TEXT("PrimitiveFirst")) && DynamicSetup && DynamicSetup->AggGeom.BoxElems.Num() == 1,
			TEXT("Runtime default preserves the cube as native box collision"), LOCTEXT("NativeBox", "Cube kept as a native box")))
	{
		return false;
	}
	if (!Verify(TraceHits(Dynamic), TEXT("Default primitive collision supports a packaged simple trace"), LOCTEXT("TraceBox", "Trace hits the box")))
	{
		return false;
	}

	// Runs on the same component again, so VerifyCook shows that the solver's convex is in place
	// after the earlier box.
	bGenerated = UZMRuntimeCollisionLibrary::GenerateForDynamicMesh(Dynamic, Solver, Result);
	if (!Verify(bGenerated, FString::Printf(TEXT("Packaged synchronous CPU generation: %s"), *Result.Error), LOCTEXT("Synchronous", "Synchronous generation")))
	{
		return false;
	}
	if (!VerifyCook())
	{
		return false;
	}

	FMeshDescription Description;
	BuildCubeDescription(Description);
	UStaticMesh* StaticMesh = NewObject<UStaticMesh>(this, NAME_None, RF_Transient);
	// The generator reads vertices on the CPU, which a packaged game keeps only when access is
	// allowed before the mesh is built.
	StaticMesh->bAllowCPUAccess = true;
	StaticMesh->GetStaticMaterials().Add(FStaticMaterial(UMaterial::GetDefaultMaterial(MD_Surface)));
	FBuildMeshDescriptionsParams BuildParams;
	// The fast build is the path that works outside the editor.
	BuildParams.bFastBuild = true;
	BuildParams.bAllowCpuAccess = true;
	BuildParams.bMarkPackageDirty = false;
	BuildParams.bUseHashAsGuid = false;
	// With no collision from the build itself, a convex found afterwards must come from the
	// generator.
	BuildParams.bBuildSimpleCollision = false;
	BuildParams.bCommitMeshDescription = false;
	if (!Verify(StaticMesh->BuildFromMeshDescriptions({&Description}, BuildParams), TEXT("Transient CPU-readable Static Mesh builds in a packaged game"),
			LOCTEXT("StaticBuilds", "Static Mesh builds")))
	{
		return false;
	}
	bGenerated = UZMRuntimeCollisionLibrary::GenerateForStaticMesh(StaticMesh, Solver, Result);
	if (!Verify(bGenerated, FString::Printf(TEXT("Transient Static Mesh runtime collision: %s"), *Result.Error), LOCTEXT("StaticGeneration", "Static Mesh generation")))
	{
		return false;
	}
	if (!Verify(HasOneCookedConvex(StaticMesh->GetBodySetup()), TEXT("Transient Static Mesh has cooked Chaos collision"),
			LOCTEXT("StaticConvex", "Static Mesh convex")))
	{
		return false;
	}

	Procedural = NewObject<UProceduralMeshComponent>(this, FName(TEXT("RuntimeProceduralTarget")));
	Procedural->RegisterComponent();
	// The last argument keeps the section from making its own collision, so the check below sees
	// only what the generator added. The empty arrays leave normals, UVs, colours and tangents
	// out.
	Procedural->CreateMeshSection(0, CubeVertices(), CubeTriangles(), {}, {}, {}, {}, false);
	bGenerated = UZMRuntimeCollisionLibrary::GenerateForProceduralMesh(Procedural, 0, Solver, Result);
	if (!Verify(bGenerated, FString::Printf(TEXT("Packaged ProceduralMesh cooking: %s"), *Result.Error), LOCTEXT("ProceduralGeneration", "Procedural generation")))
	{
		return false;
	}
	return Verify(HasOneCookedConvex(Procedural->GetBodySetup()), TEXT("ProceduralMesh has a cooked Chaos convex"),
		LOCTEXT("ProceduralConvex", "Procedural Mesh convex"));
}

// Runs after each generation on Dynamic and again after the cancelled and timed-out runs, where it
// shows that the earlier collision was left intact. The trace is tried only once the convex is
// known to be cooked.
bool AZMRuntimeSmokeGameMode::VerifyCook()
{
	if (!Verify(Dynamic && HasOneCookedConvex(Dynamic->GetBodySetup()), TEXT("DynamicMesh has a cooked Chaos convex"), LOCTEXT("DynamicConvex", "Dynamic Mesh convex")))
	{
		return false;
	}
	return Verify(TraceHits(Dynamic), TEXT("Simple collision trace hits the cooked runtime convex"), LOCTEXT("TraceConvex", "Trace hits the convex"));
}

// The handlers are bound before Activate so that no early callback is lost. Cancelling before
// Activate tests a job that is stopped before it starts; its completion must still arrive for the
// sequence to go on.
void AZMRuntimeSmokeGameMode::StartAsync(bool bCancelBeforeActivate, bool bTinyBudget)
{
	FZMRuntimeSettings Settings = SolverSettings();
	// A budget of 1e-12 seconds has run out as soon as any work is done, while 10 seconds leaves
	// the small cube ample time.
	Settings.TimeBudgetSeconds = bTinyBudget ? 1e-12 : 10.0;
	// Each run starts below zero, so a first fraction of 0 is accepted and the last run's final
	// value does not count against it.
	LastProgress = -1.0;
	Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Dynamic, Settings);
	Action->OnComplete.AddDynamic(this, &AZMRuntimeSmokeGameMode::Completed);
	Action->OnProgress.AddDynamic(this, &AZMRuntimeSmokeGameMode::Progress);
	if (bCancelBeforeActivate)
	{
		Action->Cancel();
	}
	Action->Activate();
}

void AZMRuntimeSmokeGameMode::Progress(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage)
{
	if (bFinished)
	{
		return;
	}
	const double Value = static_cast<double>(Fraction);
	// Equal values are allowed and only a step back fails: 0.4, 0.4, 0.5 is fine, 0.4, 0.3 is not.
	// A NaN fails the range test.
	const bool bOk = IsInGameThread() && Value >= 0.0 && Value <= 1.0 && !(Value < LastProgress) && !Stage.IsEmpty();
	// A later success under the same label adds to one entry, so many callbacks make a single row.
	if (Verify(bOk, TEXT("Progress callback is monotonic on the game thread"), LOCTEXT("ProgressInOrder", "Progress in order")))
	{
		LastProgress = Value;
	}
}

// Steps through the runs by AsyncPhase: 0 expects a result, 1 the explicit cancellation, 2 the
// spent budget. A failed check returns without starting another run, as Verify has already
// finished the test.
void AZMRuntimeSmokeGameMode::Completed(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage)
{
	if (bFinished)
	{
		return;
	}
	if (!Verify(IsInGameThread(), TEXT("Async completion is on the game thread"), LOCTEXT("GameThreadResults", "Game-thread results")))
	{
		return;
	}
	if (AsyncPhase == 0)
	{
		if (Verify(bSuccess && Result.BackendUsed == FName(TEXT("CoACD")), FString::Printf(TEXT("Packaged async CPU result: %s"), *Result.Error),
				LOCTEXT("AsyncGeneration", "Async generation")) &&
			VerifyCook())
		{
			// The phase moves on before the next run starts, so a completion arriving during
			// Activate would already be judged by the new phase.
			AsyncPhase = 1;
			StartAsync(true, false);
		}
		return;
	}
	// A stopped run must say it was cancelled and carry no shapes; an ordinary error does not
	// satisfy this.
	const bool bStopped = !bSuccess && Result.bCancelled && Result.Shapes.IsEmpty();
	const bool bRecorded = AsyncPhase == 1
		? Verify(bStopped, TEXT("Explicit cancellation returns no partial shapes"), LOCTEXT("CancelNoShapes", "Cancel leaves no shapes"))
		: Verify(bStopped, TEXT("Runtime time budget cancels the worker"), LOCTEXT("BudgetCancels", "Time budget cancels"));
	// The old collision on Dynamic must have outlived the stopped run.
	if (!bRecorded || !VerifyCook())
	{
		return;
	}
	if (AsyncPhase == 1)
	{
		AsyncPhase = 2;
		StartAsync(false, true);
		return;
	}
	// The demo goes on in the same process, so the shutdown test below is left out.
	if (bDeviceDemo)
	{
		Finish(true, TEXT("CPU generation, Chaos cooking, collision trace, async completion, cancellation and time budget validated on the device."));
		return;
	}
	// Left running on purpose: the job queue's shutdown must retire it without a completion.
	Action = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Dynamic, DrainSettings());
	// Bound to its own handler, because for this run any completion at all is a failure.
	Action->OnComplete.AddDynamic(this, &AZMRuntimeSmokeGameMode::UnexpectedShutdownCompletion);
	Action->Activate();
	Finish(true, TEXT("CPU generation, Chaos cooking, collision trace, async completion, cancellation and time budget validated; shutdown drain still required."));
}

void AZMRuntimeSmokeGameMode::UnexpectedShutdownCompletion(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage)
{
	// Requests the exit status directly, since Finish has already run and would return at once.
	FPlatformMisc::RequestExitWithStatus(false, 1, TEXT("AZMRuntimeSmokeGameMode::UnexpectedShutdownCompletion"));
}

// Returns bOk so callers can stop on failure. Checks with the same label, ignoring case, share one
// entry; in a full successful run VerifyCook is called four times, so its two entries reach a
// count of 4.
bool AZMRuntimeSmokeGameMode::Verify(bool bOk, const FString& Label, const FText& ShortName)
{
	FZMSmokeCheck* Existing = Checks.FindByPredicate([&Label](const FZMSmokeCheck& Check)
		{ return Check.Label.Equals(Label, ESearchCase::IgnoreCase); });
	if (Existing)
	{
		++Existing->Count;
		// One failure sticks: later successes under the label cannot clear it.
		Existing->bPassed = Existing->bPassed && bOk;
	}
	else
	{
		FZMSmokeCheck Check;
		Check.Label = Label;
		Check.ShortName = ShortName.ToString();
		Check.bPassed = bOk;
		Check.Count = 1;
		Checks.Add(MoveTemp(Check));
	}
	if (!bOk)
	{
		// Comes after the entry is stored, because Finish looks for the label to avoid adding it
		// twice.
		Finish(false, Label);
	}
	return bOk;
}

// A skipped check is stored as passed, with SkipReason telling it apart, so it does not fail the
// run. It is always a new entry and is not merged by label.
void AZMRuntimeSmokeGameMode::Skip(const FString& Label, const FText& ShortName, const FText& Reason)
{
	FZMSmokeCheck Check;
	Check.Label = Label;
	Check.ShortName = ShortName.ToString();
	Check.bPassed = true;
	Check.Count = 1;
	Check.SkipReason = Reason.ToString();
	Checks.Add(MoveTemp(Check));
}

// Ends the test once; later calls return without effect. Without the demo it requests exit with 0
// or 1, otherwise it completes the list of checks and spawns the demo, after a failure too.
void AZMRuntimeSmokeGameMode::Finish(bool bPassed, const FString& Message)
{
	if (bFinished)
	{
		return;
	}
	bFinished = true;
	// 1 means passed and 2 failed.
	State = bPassed ? 1 : 2;
	// The exit status only says that something failed; the game command's output names what.
	UE_CLOG(!bPassed, LogTemp, Error, TEXT("Packaged check failed: %s"), *Message);
	if (!bDeviceDemo)
	{
		FPlatformMisc::RequestExitWithStatus(false, bPassed ? 0 : 1, TEXT("AZMRuntimeSmokeGameMode::Finish"));
		return;
	}
	const bool bRecorded = Checks.ContainsByPredicate([&Message](const FZMSmokeCheck& Check)
		{ return Check.Label.Equals(Message, ESearchCase::IgnoreCase); });
	// A failure from Verify is already in the list under this text. The timeout is not, so it gets
	// a row of its own here.
	if (!bPassed && !bRecorded)
	{
		FZMSmokeCheck Check;
		Check.Label = Message;
		Check.ShortName = LOCTEXT("InTime", "Checks finished in time").ToString();
		Check.bPassed = false;
		Check.Count = 1;
		Checks.Add(MoveTemp(Check));
	}
	// The test components stay alive but are hidden and lose their collision, so they neither show
	// nor get in the way in the demo.
	for (UPrimitiveComponent* Component : {static_cast<UPrimitiveComponent*>(Dynamic), static_cast<UPrimitiveComponent*>(Procedural)})
	{
		if (Component)
		{
			Component->SetVisibility(false, false);
			Component->SetCollisionEnabled(ECollisionEnabled::NoCollision);
		}
	}
	if (!Demo)
	{
		Demo = GetWorld()->SpawnActor<AZMRuntimeSmokeDemo>();
	}
}

void AZMRuntimeSmokeGameMode::Tick(float DeltaSeconds)
{
	AGameModeBase::Tick(DeltaSeconds);
	// The clock restarts on the first tick, so time spent in the synchronous checks does not use
	// up the limit.
	if (!bTickStarted)
	{
		bTickStarted = true;
		StartSeconds = FPlatformTime::Seconds();
	}
	if (bDeviceDemo && !bHudSet)
	{
		// The player may not exist on the first ticks, so this is tried until it does and then
		// done once.
		if (APlayerController* Player = GetWorld()->GetFirstPlayerController())
		{
			Player->ClientSetHUD(TSubclassOf<AHUD>::Of<AZMRuntimeSmokeHUD>());
			bHudSet = true;
		}
	}
	if (!bFinished && FPlatformTime::Seconds() - StartSeconds > TimeLimitSeconds)
	{
		Finish(false, TEXT("Runtime smoke timed out waiting for async completion."));
	}
}

/** The game mode's reflected surface in "/Script/ZMRuntimeSmoke"; a friend, as the generated code would be. */
struct FZMRuntimeSmokeGameModeReflection
{
	// Describes the class to the reflection system by hand. The three handlers must be listed
	// because AddDynamic finds its target function by name.
	static void Build(TClassBuilder<AZMRuntimeSmokeGameMode>& B)
	{
		using AMode = AZMRuntimeSmokeGameMode;
		B.Flags(CLASS_Config | CLASS_Native);
		B.MetaData(TEXT("Config"), TEXT("Game"));
		const EPropertyFlags Reference = CPF_ZeroConstructor | CPF_Transient | CPF_NativeAccessSpecifierPrivate;
		B.Property(TEXT("Demo"), &AMode::Demo, CPF_ZeroConstructor | CPF_Transient | CPF_NativeAccessSpecifierPublic);
		B.Property(TEXT("Dynamic"), &AMode::Dynamic, Reference);
		B.Property(TEXT("Procedural"), &AMode::Procedural, Reference);
		B.Property(TEXT("Action"), &AMode::Action, Reference);
		const EFunctionFlags Handler = FUNC_Final | FUNC_Native | FUNC_Private;
		// The names follow the handlers' parameters in order, and all three handlers share this
		// one signature.
		const TCHAR* const EventParams[] = {TEXT("bSuccess"), TEXT("Result"), TEXT("Fraction"), TEXT("Stage")};
		B.Function(TEXT("Completed"), Handler).Native<&AMode::Completed>(EventParams);
		B.Function(TEXT("Progress"), Handler).Native<&AMode::Progress>(EventParams);
		B.Function(TEXT("UnexpectedShutdownCompletion"), Handler).Native<&AMode::UnexpectedShutdownCompletion>(EventParams);
	}
};

namespace
{
	// Registers the class during static initialisation, under its reflected name without the A
	// prefix.
	const FRegisterClass GRegisterGameMode = FRegisterClass::Make<AZMRuntimeSmokeGameMode, AGameModeBase>(
		TEXT("/Script/ZMRuntimeSmoke"), TEXT("ZMRuntimeSmokeGameMode"), &FZMRuntimeSmokeGameModeReflection::Build, TEXT("AZMRuntimeSmokeGameMode"));
}

#undef LOCTEXT_NAMESPACE
