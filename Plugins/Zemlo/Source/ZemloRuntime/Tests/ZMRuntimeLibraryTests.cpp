/*
 * Checks the game-facing collision library from the outside: its defaults, its reflected
 * description, its module, and what each call returns or refuses. The plain tests need no world,
 * while the fixture tests build cube targets through the runtime test kit and hand them to the
 * library. Refusals are driven by tables that pair one defective input with the exact sentence
 * expected in the result, so a reworded message or a changed order of checks fails here. The later
 * tests take the two halves of a generation separately, reading a target's triangles and writing
 * shapes back, and end with the asynchronous shortcut, whose refusals must be visible without any
 * tick.
 */
#include "Decomposition/ZMDecomposition.h"
#include "Modules/ModuleManager.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMGenerateCollisionAsyncAction.h"
#include "ZMRuntimeCollisionLibrary.h"
#include "ZMRuntimeTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace ZMRuntimeTestKit;

namespace
{
	using RuntimeLibrary = FRuntimeWorldTest;

	// Expected from both the synchronous calls and the asynchronous shortcut, so the two roads
	// must word this refusal identically.
	const TCHAR* const TargetText = TEXT("A valid collision target is required.");
	// Covers negative, NaN and infinite budgets. NaN compares false with every number, so a bare
	// test for a value below zero would let it through; that is why the refusal table lists it
	// separately.
	const TCHAR* const BudgetText = TEXT("Time budget must be finite and nonnegative.");
	const TCHAR* const SectionText = TEXT("Procedural Mesh section does not exist.");
	const TCHAR* const RuntimeStaticText =
		TEXT("Runtime Static Mesh collision requires a transient, runtime-created mesh with a game-world outer. Use the editor bake API for assets.");
	const TCHAR* const ClassText = TEXT("Target must be a Dynamic Mesh Component, a Procedural Mesh Component, or a runtime Static Mesh.");
	// One sentence stands for a null target, a failed result, a cancelled result and a result
	// without shapes.
	const TCHAR* const InvalidApplyText = TEXT("Target or generated collision is no longer valid.");

	// Changes the budget alone and does not check it, so bad values reach the library while
	// everything else stays at its default.
	FZMRuntimeSettings WithBudget(double Seconds)
	{
		FZMRuntimeSettings Settings;
		Settings.TimeBudgetSeconds = Seconds;
		return Settings;
	}
}

TEST(RuntimeSettings, DefaultsDifferFromTheDecompositionDefaultsOnlyInTheBackend)
{
	const FZMRuntimeSettings Settings;
	FZMDecompositionSettings Expected;
	Expected.BackendName = FName(TEXT("PrimitiveFirst"));
	// Walking the reflected properties instead of naming members means a property added to the
	// struct later is compared too, without touching this test.
	const UScriptStruct* Struct = StaticStruct<FZMDecompositionSettings>();
	ASSERT_NE(Struct, nullptr);
	for (const FProperty* Property : Struct->GetProperties())
	{
		const uint8* Got = Property->ContainerPtrToValuePtr<uint8>(&Settings.Decomposition);
		const uint8* Want = Property->ContainerPtrToValuePtr<uint8>(&Expected);
		// Names are compared with their own operator, the rest byte by byte. The byte comparison
		// suits plain values only: a property owning heap memory, such as a non-empty string or
		// array, would differ by its pointer even when the contents match.
		if (Property->GetClassName() == FName(TEXT("NameProperty")))
		{
			EXPECT_EQ(*reinterpret_cast<const FName*>(Got), *reinterpret_cast<const FName*>(Want)) << *Property->GetName();
		}
		else
		{
			EXPECT_EQ(std::memcmp(Got, Want, Property->GetSize()), 0) << *Property->GetName();
		}
	}
	EXPECT_EQ(Settings.TimeBudgetSeconds, 5.0);
	EXPECT_EQ(Settings.MeshSection, 0);

	// Changes the copy and then reads the original, to show that assignment leaves no state shared
	// between two requests.
	FZMRuntimeSettings Copy = Settings;
	Copy.Decomposition.BackendName = FName(TEXT("CoACD"));
	Copy.Decomposition.MaxHulls = 3;
	Copy.TimeBudgetSeconds = 1.0;
	EXPECT_EQ(Settings.Decomposition.BackendName, FName(TEXT("PrimitiveFirst"))) << "copies share nothing";
	EXPECT_EQ(Settings.Decomposition.MaxHulls, Expected.MaxHulls);
	EXPECT_EQ(Settings.TimeBudgetSeconds, 5.0);
}

TEST(RuntimeReflection, SettingsStructOperationsConstructAndCopyEveryField)
{
	const UScriptStruct* Struct = StaticStruct<FZMRuntimeSettings>();
	ASSERT_NE(Struct, nullptr);
	// Raw, correctly aligned bytes, so that the objects are built by the reflected struct
	// operations and not by an ordinary C++ constructor call.
	alignas(FZMRuntimeSettings) unsigned char Storage[2][sizeof(FZMRuntimeSettings)];
	Struct->InitializeStruct(Storage[0]);
	// The destination is initialized as well, because the copy below assigns onto an object that
	// must already exist.
	Struct->InitializeStruct(Storage[1]);
	FZMRuntimeSettings& Made = *reinterpret_cast<FZMRuntimeSettings*>(Storage[0]);
	EXPECT_EQ(Made.Decomposition.BackendName, FName(TEXT("PrimitiveFirst")));
	EXPECT_EQ(Made.TimeBudgetSeconds, 5.0);
	// The values differ from the defaults of 5.0 seconds and section 0, so a field the copy
	// skipped would still show its default in the second object and fail.
	Made.TimeBudgetSeconds = 2.5;
	Made.MeshSection = 3;
	Made.Decomposition.MaxHulls = 7;
	Struct->CopyScriptStruct(Storage[1], Storage[0]);
	const FZMRuntimeSettings& Copied = *reinterpret_cast<const FZMRuntimeSettings*>(Storage[1]);
	EXPECT_EQ(Copied.TimeBudgetSeconds, 2.5);
	EXPECT_EQ(Copied.MeshSection, 3);
	EXPECT_EQ(Copied.Decomposition.MaxHulls, 7);
	// Nothing destroys objects placed in raw storage automatically, so both are ended by hand; the
	// references above must not be used after this.
	Struct->DestroyStruct(Storage[0]);
	Struct->DestroyStruct(Storage[1]);
}

TEST(RuntimeReflection, PackageHoldsTheSettingsAndTheLibraryWithItsFunctions)
{
	const UPackage* Package = FindPackage(nullptr, TEXT("/Script/ZemloRuntime"));
	ASSERT_NE(Package, nullptr);
	const UScriptStruct* Settings = FindObject<UScriptStruct>(nullptr, TEXT("/Script/ZemloRuntime.ZMRuntimeSettings"));
	ASSERT_NE(Settings, nullptr);
	EXPECT_EQ(Settings->GetStructCPPName(), FString(TEXT("FZMRuntimeSettings")));
	ASSERT_EQ(Settings->GetProperties().Num(), 3);
	// Listed in registration order, since the loop matches names by position.
	const TCHAR* const FieldNames[] = {TEXT("Decomposition"), TEXT("TimeBudgetSeconds"), TEXT("MeshSection")};
	for (int32 I = 0; I < 3; ++I)
	{
		EXPECT_EQ(Settings->GetProperties()[I]->GetName(), FString(FieldNames[I]));
		EXPECT_TRUE(Settings->GetProperties()[I]->HasAllPropertyFlags(CPF_Edit | CPF_BlueprintVisible));
	}
	// The nested settings must resolve to the very same struct object, not merely one with an
	// equal name.
	EXPECT_EQ(Settings->GetProperties()[0]->GetStruct(), StaticStruct<FZMDecompositionSettings>());

	const UClass* Library = FindObject<UClass>(nullptr, TEXT("/Script/ZemloRuntime.ZMRuntimeCollisionLibrary"));
	ASSERT_NE(Library, nullptr);
	EXPECT_EQ(Library->GetSuperClass(), StaticClass<UBlueprintFunctionLibrary>());
	EXPECT_EQ(Library->GetProperties().Num(), 0);
	struct FExpected
	{
		const TCHAR* Name;
		TArray<const TCHAR*> Params;
		bool bPure;
	};
	// Functions are matched by index, so the rows must follow the order in which the class lists
	// them. The return value counts as the last parameter: GenerateForDynamicMesh declares three
	// and has four names here.
	const TArray<FExpected> Functions = {
		{TEXT("GenerateCollision"), {TEXT("Target"), TEXT("Settings"), TEXT("ReturnValue")}, false},
		{TEXT("GenerateForDynamicMesh"), {TEXT("Component"), TEXT("Settings"), TEXT("Result"), TEXT("ReturnValue")}, false},
		{TEXT("GenerateForProceduralMesh"), {TEXT("Component"), TEXT("Section"), TEXT("Settings"), TEXT("Result"), TEXT("ReturnValue")}, false},
		{TEXT("GenerateForStaticMesh"), {TEXT("Mesh"), TEXT("Settings"), TEXT("Result"), TEXT("ReturnValue")}, false},
		{TEXT("GetPreset"), {TEXT("Preset"), TEXT("ReturnValue")}, true},
		{TEXT("GetRuntimeBackends"), {TEXT("ReturnValue")}, true},
		{TEXT("IsCollisionResultSuccessful"), {TEXT("Result"), TEXT("ReturnValue")}, true},
		{TEXT("StartCollisionJob"), {TEXT("WorldContextObject"), TEXT("Target"), TEXT("Settings"), TEXT("ReturnValue")}, false},
	};
	// A fatal check, because the loop below indexes the class's function list with this table's
	// length.
	ASSERT_EQ(Library->GetFunctions().Num(), Functions.Num());
	for (int32 F = 0; F < Functions.Num(); ++F)
	{
		const UFunction* Function = Library->GetFunctions()[F];
		EXPECT_EQ(Function->GetName(), FString(Functions[F].Name));
		EXPECT_TRUE(Function->HasAllFunctionFlags(FUNC_Static | FUNC_Native | FUNC_Final));
		EXPECT_EQ(Function->HasAnyFunctionFlags(FUNC_BlueprintPure), Functions[F].bPure) << Functions[F].Name;
		ASSERT_EQ(Function->NumParms(), Functions[F].Params.Num()) << Functions[F].Name;
		for (int32 P = 0; P < Functions[F].Params.Num(); ++P)
		{
			EXPECT_EQ(Function->GetProperties()[P]->GetName(), FString(Functions[F].Params[P])) << Functions[F].Name;
		}
		ASSERT_NE(Function->GetReturnProperty(), nullptr);
	}
	const UFunction* Start = Library->FindFunctionByName(FName(TEXT("StartCollisionJob")));
	EXPECT_EQ(Start->GetReturnProperty()->GetPropertyClass(), FindObject<UClass>(nullptr, TEXT("/Script/ZemloRuntime.ZMGenerateCollisionAsyncAction")));
	// Two failed lookups would both be null and pass the comparison above, so the class is also
	// required to exist.
	EXPECT_NE(Start->GetReturnProperty()->GetPropertyClass(), nullptr);
	const UFunction* Dynamic = Library->FindFunctionByName(FName(TEXT("GenerateForDynamicMesh")));
	// Positions follow the table above: index 1 is Settings and index 2 is Result.
	EXPECT_TRUE(Dynamic->GetProperties()[2]->HasAnyPropertyFlags(CPF_OutParm)) << "Result is an out parameter";
	EXPECT_TRUE(Dynamic->GetProperties()[1]->HasAnyPropertyFlags(CPF_ConstParm | CPF_ReferenceParm));
}

TEST(RuntimeModule, RegistersStaticallyAndCannotReload)
{
	FModuleManager& Manager = FModuleManager::Get();
	EXPECT_TRUE(Manager.GetRegisteredModuleNames().Contains(FName(TEXT("ZemloRuntime"))));
	IModuleInterface* Module = Manager.LoadModule(FName(TEXT("ZemloRuntime")));
	ASSERT_NE(Module, nullptr);
	EXPECT_FALSE(Module->SupportsDynamicReloading());
	EXPECT_FALSE(Module->IsGameModule());
	// Pairs with the load above: the module's start-up starts the job queue and its shutdown stops
	// it.
	EXPECT_TRUE(Manager.UnloadModule(FName(TEXT("ZemloRuntime"))));
}

TEST(RuntimeLibraryPure, PresetsBackendsAndTheSuccessTest)
{
	for (const EZMQualityPreset Preset : {EZMQualityPreset::Draft, EZMQualityPreset::Balanced, EZMQualityPreset::Precise, EZMQualityPreset::Turbo})
	{
		const FZMDecompositionSettings Got = UZMRuntimeCollisionLibrary::GetPreset(Preset);
		// The core driver's own preset is the reference, so retuning a preset there needs no new
		// numbers here.
		const FZMDecompositionSettings Want = FZMDecomposition::Preset(Preset);
		EXPECT_EQ(Got.BackendName, Want.BackendName);
		EXPECT_EQ(Got.MaxHulls, Want.MaxHulls);
		EXPECT_EQ(Got.Threshold, Want.Threshold);
		EXPECT_EQ(Got.SampleResolution, Want.SampleResolution);
	}
	const TArray<FName> Backends = UZMRuntimeCollisionLibrary::GetRuntimeBackends();
	EXPECT_TRUE(Backends.Contains(FName(TEXT("CoACD"))));
	EXPECT_FALSE(Backends.Contains(FName(TEXT("Vantok"))));

	struct FCase
	{
		int32 Shapes;
		const TCHAR* Error;
		bool bCancelled;
		bool bWarning;
		bool bExpected;
	};
	// The first row is the plain success. The second shows that a warning does not spoil it, and
	// the last three each break one condition: an error text, the cancel flag, or zero shapes.
	const FCase Cases[] = {
		{1, TEXT(""), false, false, true},
		{2, TEXT(""), false, true, true},
		{1, TEXT("Failed."), false, false, false},
		{1, TEXT(""), true, false, false},
		{0, TEXT(""), false, false, false},
	};
	for (const FCase& Case : Cases)
	{
		FZMCollisionResult Result;
		// Default-constructed shapes are enough, as the expected outcomes depend on how many there
		// are.
		Result.Shapes.SetNum(Case.Shapes);
		Result.Error = Case.Error;
		Result.bCancelled = Case.bCancelled;
		if (Case.bWarning)
		{
			Result.Warnings.Add(TEXT("A warning."));
		}
		EXPECT_EQ(UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(Result), Case.bExpected);
	}
}

// Gives each target or request one defect and checks that the call reports it, leaves no shapes,
// notes or backend name in the result, and does not touch the target.
TEST_F(RuntimeLibrary, EveryRefusalHasItsMessageAndAnOtherwiseEmptyResult)
{
	UDynamicMeshComponent* Dynamic = MakeDynamicCube();
	UDynamicMeshComponent* Empty = NewObject<UDynamicMeshComponent>(Host);
	UDynamicMeshComponent* WithNaN = MakeDynamicCube();
	WithNaN->EditMesh([](UE::Geometry::FDynamicMesh3& Mesh)
		{ Mesh.SetVertex(3, FVector(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0)); });
	UDynamicMeshComponent* Garbage = MakeDynamicCube();
	Garbage->MarkAsGarbage();
	// Here the component itself stays valid and only the mesh object it holds is marked, which
	// must give a different message from the garbage component above.
	UDynamicMeshComponent* MeshDestroyed = MakeDynamicCube();
	MeshDestroyed->GetDynamicMesh()->MarkAsGarbage();
	UProceduralMeshComponent* Procedural = MakeProceduralCube();
	// Section 1 exists but has two indices, fewer than one triangle needs, so it must be reported
	// as an empty mesh and not as a missing section.
	Procedural->CreateMeshSection(1, CubeVertices(), {0, 1}, {}, {}, {}, {}, false);
	// This mesh and the next two share one refusal for different reasons: no outer and no object
	// flags, an outer that is not a world, and a world that is not a game world.
	UStaticMesh* Asset = MakeStaticCube(nullptr, RF_NoFlags);
	UStaticMesh* OutsideWorlds = MakeStaticCube(GetTransientPackage());
	UWorld* EditorWorld = UWorld::CreateWorld(EWorldType::Editor, false);
	UStaticMesh* InEditorWorld = MakeStaticCube(EditorWorld);
	UStaticMesh* NotReadable = MakeStaticCube();
	// Built with the kit's default outer, so it gets past the ownership refusal and the missing
	// CPU data is what stops it.
	NotReadable->bAllowCPUAccess = false;
	FZMRuntimeSettings UnknownBackend;
	UnknownBackend.Decomposition.BackendName = FName(TEXT("NoSuchBackend"));
	FZMRuntimeSettings Vantok;
	Vantok.Decomposition.BackendName = FName(TEXT("Vantok"));

	struct FCase
	{
		const char* Name;
		UObject* Target;
		FZMRuntimeSettings Settings;
		// Kept apart from Settings because the procedural call takes the section as its own
		// argument, which replaces the one in the settings.
		int32 Section;
		FString Error;
	};
	const TArray<FCase> Cases = {
		{"null target", nullptr, {}, 0, TargetText},
		{"garbage target", Garbage, {}, 0, TargetText},
		{"negative budget", Dynamic, WithBudget(-1.0), 0, BudgetText},
		{"NaN budget", Dynamic, WithBudget(std::numeric_limits<double>::quiet_NaN()), 0, BudgetText},
		{"infinite budget", Dynamic, WithBudget(std::numeric_limits<double>::infinity()), 0, BudgetText},
		{"empty dynamic mesh", Empty, {}, 0, TEXT("Mesh has no vertices or triangles.")},
		{"NaN vertex", WithNaN, {}, 0, TEXT("Mesh contains a non-finite vertex.")},
		{"destroyed mesh object", MeshDestroyed, {}, 0, TEXT("Dynamic Mesh has no valid geometry.")},
		{"negative section", Procedural, {}, -1, SectionText},
		{"missing section", Procedural, {}, 5, SectionText},
		{"section without triangles", Procedural, {}, 1, TEXT("Mesh has no vertices or triangles.")},
		{"asset static mesh", Asset, {}, 0, RuntimeStaticText},
		{"static mesh outside any world", OutsideWorlds, {}, 0, RuntimeStaticText},
		{"static mesh of an editor world", InEditorWorld, {}, 0, RuntimeStaticText},
		{"static mesh without CPU data", NotReadable, {}, 0, TEXT("Static Mesh must retain CPU data before cooking (Allow CPU Access).")},
		{"unsupported class", NewObject<UStaticMeshComponent>(World), {}, 0, ClassText},
		{"plain object", NewObject<UObject>(World), {}, 0, ClassText},
		{"unknown backend", Dynamic, UnknownBackend, 0, TEXT("The selected backend is not runtime-safe or is unavailable.")},
		{"backend no registry holds", Dynamic, Vantok, 0, TEXT("The selected backend is not runtime-safe or is unavailable.")},
	};
	for (const FCase& Case : Cases)
	{
		FZMCollisionResult Result;
		// A leftover note makes the reset observable: a refusal that only filled in the error
		// would leave it behind.
		Result.Notes.Add(TEXT("left over from an earlier call"));
		// Each wrapper is used; the road decides by the target's actual class.
		bool bSucceeded = true;
		// Null lands here because a cast of null is null. Dynamic-mesh components also pass
		// through the procedural function, which accepts any primitive component.
		if (Case.Target == nullptr || Cast<UPrimitiveComponent>(Case.Target))
		{
			bSucceeded = UZMRuntimeCollisionLibrary::GenerateForProceduralMesh(Cast<UPrimitiveComponent>(Case.Target), Case.Section, Case.Settings, Result);
		}
		else if (Cast<UStaticMesh>(Case.Target))
		{
			bSucceeded = UZMRuntimeCollisionLibrary::GenerateForStaticMesh(Cast<UStaticMesh>(Case.Target), Case.Settings, Result);
		}
		else
		{
			// This function returns no success flag, so the flag is set by hand and the row rests
			// on the result's fields.
			Result = UZMRuntimeCollisionLibrary::GenerateCollision(Case.Target, Case.Settings);
			bSucceeded = false;
		}
		EXPECT_FALSE(bSucceeded) << Case.Name;
		EXPECT_EQ(Result.Error, Case.Error) << Case.Name;
		EXPECT_EQ(Result.Shapes.Num(), 0) << Case.Name;
		EXPECT_EQ(Result.Notes.Num(), 0) << Case.Name << ": the result is reset first";
		EXPECT_EQ(Result.BackendUsed, NAME_None) << Case.Name;
	}
	// This component was the target of the budget and backend rows, so a refusal that wrote
	// collision before checking would show up here.
	EXPECT_FALSE(Dynamic->GetBodySetup()->AggGeom.GetElementCount() > 0) << "no refusal touches the target";
	// Destroyed only after the loop, since one of the rows uses a mesh living in this world.
	EditorWorld->DestroyWorld(false);
}

TEST_F(RuntimeLibrary, EveryOperationRefusesAWorkerThread)
{
	UDynamicMeshComponent* Dynamic = MakeDynamicCube();
	UProceduralMeshComponent* Procedural = MakeProceduralCube();
	UStaticMesh* Static = MakeStaticCube();
	const FString Expected = TEXT("Collision generation must start on the game thread.");
	TArray<FZMCollisionResult> Results;
	// Four results but three flags, as GenerateCollision returns only a result; the loop below
	// therefore guards its index into the flags.
	Results.SetNum(4);
	TArray<bool> Returned;
	// Starts as true, so a call that did not run cannot pass for a refusal.
	Returned.Init(true, 3);
	RunOnWorkerThread([&]
		{
			Returned[0] = UZMRuntimeCollisionLibrary::GenerateForDynamicMesh(Dynamic, FZMRuntimeSettings(), Results[0]);
			Returned[1] = UZMRuntimeCollisionLibrary::GenerateForProceduralMesh(Procedural, 0, FZMRuntimeSettings(), Results[1]);
			Returned[2] = UZMRuntimeCollisionLibrary::GenerateForStaticMesh(Static, FZMRuntimeSettings(), Results[2]);
			// The null target is deliberate: the thread message must still win, which pins the
			// thread check ahead of the target check.
			Results[3] = UZMRuntimeCollisionLibrary::GenerateCollision(nullptr, FZMRuntimeSettings()); });
	for (int32 I = 0; I < Results.Num(); ++I)
	{
		EXPECT_EQ(Results[I].Error, Expected) << I;
		EXPECT_EQ(Results[I].Shapes.Num(), 0);
		EXPECT_TRUE(Results[I].Warnings.IsEmpty());
		EXPECT_FALSE(Results[I].bCancelled);
		if (I < Returned.Num())
		{
			EXPECT_FALSE(Returned[I]);
		}
	}
}

TEST_F(RuntimeLibrary, SnapshotReadsEachTargetKind)
{
	// The same mesh and error are passed to every snapshot, so the counts below also show that
	// each one replaces the previous triangles instead of appending to them.
	FZMMeshData Mesh;
	FString Error;
	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Snapshot(MakeDynamicCube(), FZMRuntimeSettings(), Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.Vertices.Num(), 8);
	EXPECT_EQ(Mesh.Triangles.Num(), 12);

	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Snapshot(MakeStaticCube(), FZMRuntimeSettings(), Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.Triangles.Num(), 12);
	// Six faces with four corners of their own give 24, against the 8 shared corners of the
	// dynamic cube.
	EXPECT_EQ(Mesh.Vertices.Num(), 24) << "render vertices split at the face normals";

	UProceduralMeshComponent* Procedural = MakeProceduralCube();
	// Seven indices form the triples 0,2,1 and 0,3,2 and leave a lone 4, so two triangles are
	// expected. All 8 vertices are still copied, although the triangles use only four of them.
	Procedural->CreateMeshSection(2, CubeVertices(), {0, 2, 1, 0, 3, 2, 4}, {}, {}, {}, {}, false);
	FZMRuntimeSettings Settings;
	Settings.MeshSection = 2;
	ASSERT_TRUE(UZMRuntimeCollisionLibrary::Snapshot(Procedural, Settings, Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.Triangles.Num(), 2) << "a trailing incomplete triple is ignored";
	EXPECT_EQ(Mesh.Vertices.Num(), 8);
	EXPECT_TRUE(Mesh.MaterialIds.IsEmpty());
	EXPECT_TRUE(Mesh.SourceVertexIds.IsEmpty());

	Settings.TimeBudgetSeconds = 0.0;
	EXPECT_TRUE(UZMRuntimeCollisionLibrary::Snapshot(Procedural, Settings, Mesh, Error)) << "a zero budget means no limit";
}

TEST_F(RuntimeLibrary, ApplyRefusesInvalidTargetsAndResults)
{
	UDynamicMeshComponent* Dynamic = MakeDynamicCube();
	FZMCollisionResult Good = ResultOf({BoxShape(200.0)});
	FZMCollisionResult Failed = Good;
	Failed.Error = TEXT("Failed.");
	FZMCollisionResult Cancelled = Good;
	Cancelled.bCancelled = true;
	// The box has a usable size and the result counts one shape without an error, so it passes the
	// general validity check and is refused for its type alone.
	FZMShape Auto = BoxShape(200.0);
	Auto.Type = EZMHullType::AutoDecompose;
	UStaticMesh* Static = MakeStaticCube();
	UStaticMesh* Asset = MakeStaticCube(nullptr, RF_NoFlags);

	struct FCase
	{
		const char* Name;
		UObject* Target;
		FZMCollisionResult Result;
		FString Error;
	};
	// Each row pairs a good result with a bad target or the reverse, so only one check can explain
	// the message.
	const TArray<FCase> Cases = {
		{"null target", nullptr, Good, InvalidApplyText},
		{"failed result", Dynamic, Failed, InvalidApplyText},
		{"cancelled result", Dynamic, Cancelled, InvalidApplyText},
		{"no shapes", Dynamic, ResultOf({}), InvalidApplyText},
		{"shape that is not fitted", Dynamic, ResultOf({Auto}), TEXT("Only fitted collision shapes can be converted to native collision.")},
		{"unsupported class", NewObject<UStaticMeshComponent>(World), Good, TEXT("Unsupported collision target.")},
		{"static mesh that left its world", Asset, Good, TEXT("Static Mesh no longer belongs to a runtime game world.")},
	};
	for (const FCase& Case : Cases)
	{
		FString Error;
		EXPECT_FALSE(UZMRuntimeCollisionLibrary::Apply(Case.Target, Case.Result, Error)) << Case.Name;
		EXPECT_EQ(Error, Case.Error) << Case.Name;
	}
	// Four rows aimed at this component, the unfitted shape among them; none may leave an element
	// behind.
	EXPECT_EQ(Dynamic->GetBodySetup()->AggGeom.GetElementCount(), 0);
	EXPECT_EQ(Static->GetBodySetup(), nullptr);
}

TEST_F(RuntimeLibrary, StartCollisionJobActivatesSoARefusalHasCompletedOnReturn)
{
	// No tick or wait follows: the action must already be complete, with its error readable, when
	// the call returns.
	UZMGenerateCollisionAsyncAction* Action = UZMRuntimeCollisionLibrary::StartCollisionJob(World, nullptr, FZMRuntimeSettings());
	ASSERT_NE(Action, nullptr);
	EXPECT_TRUE(Action->IsComplete());
	EXPECT_FALSE(Action->WasSuccessful());
	EXPECT_EQ(Action->GetResult().Error, FString(TargetText));

	// The target is valid this time, so the refusal can come only from the budget.
	UZMGenerateCollisionAsyncAction* Budget = UZMRuntimeCollisionLibrary::StartCollisionJob(World, MakeDynamicCube(), WithBudget(-1.0));
	ASSERT_NE(Budget, nullptr);
	EXPECT_TRUE(Budget->IsComplete());
	EXPECT_EQ(Budget->GetResult().Error, FString(BudgetText));
}
