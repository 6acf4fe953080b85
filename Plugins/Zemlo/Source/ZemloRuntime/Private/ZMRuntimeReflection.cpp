#include "ZMRuntimeCollisionLibrary.h"

// The reflected surface of "/Script/ZemloRuntime" that the library's header declares: the
// request settings and the function library with its functions, parameter names and script
// entries. Each entry reads the parameters in declaration order (a settings or result parameter
// through a default-constructed local, an out parameter in place), calls the native function and
// writes the return value.

#include "Components/DynamicMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "UObject/ReflectionRegistry.h"
#include "UObject/Stack.h"
#include "ZMGenerateCollisionAsyncAction.h"

namespace
{
	const TCHAR* const PackageName = TEXT("/Script/ZemloRuntime");
	constexpr EPropertyFlags EditableInGraphs = CPF_Edit | CPF_BlueprintVisible;
	constexpr EFunctionFlags LibraryFunction = FUNC_Static | FUNC_Native | FUNC_Final | FUNC_Public;

	using ULibrary = UZMRuntimeCollisionLibrary;

	void ExecGenerateCollision(UObject*, FFrame& Stack, void* const Result)
	{
		UObject* Target = nullptr;
		Stack.StepCompiledIn(&Target);
		FZMRuntimeSettings SettingsTemp;
		const FZMRuntimeSettings& Settings = Stack.StepCompiledInRef(&SettingsTemp);
		Stack.Finish();
		*static_cast<FZMCollisionResult*>(Result) = ULibrary::GenerateCollision(Target, Settings);
	}

	/** GenerateForDynamicMesh and GenerateForStaticMesh: a target, the settings and the out result. */
	template <typename TargetType, bool (*Native)(TargetType*, const FZMRuntimeSettings&, FZMCollisionResult&)>
	void ExecGenerateFor(UObject*, FFrame& Stack, void* const Result)
	{
		TargetType* Target = nullptr;
		Stack.StepCompiledIn(&Target);
		FZMRuntimeSettings SettingsTemp;
		const FZMRuntimeSettings& Settings = Stack.StepCompiledInRef(&SettingsTemp);
		FZMCollisionResult ResultTemp;
		FZMCollisionResult& OutResult = Stack.StepCompiledInRef(&ResultTemp);
		Stack.Finish();
		*static_cast<bool*>(Result) = Native(Target, Settings, OutResult);
	}

	void ExecGenerateForProceduralMesh(UObject*, FFrame& Stack, void* const Result)
	{
		UPrimitiveComponent* Component = nullptr;
		Stack.StepCompiledIn(&Component);
		int32 Section = 0;
		Stack.StepCompiledIn(&Section);
		FZMRuntimeSettings SettingsTemp;
		const FZMRuntimeSettings& Settings = Stack.StepCompiledInRef(&SettingsTemp);
		FZMCollisionResult ResultTemp;
		FZMCollisionResult& OutResult = Stack.StepCompiledInRef(&ResultTemp);
		Stack.Finish();
		*static_cast<bool*>(Result) = ULibrary::GenerateForProceduralMesh(Component, Section, Settings, OutResult);
	}

	void ExecGetPreset(UObject*, FFrame& Stack, void* const Result)
	{
		EZMQualityPreset Preset = EZMQualityPreset::Draft;
		Stack.StepCompiledIn(&Preset);
		Stack.Finish();
		*static_cast<FZMDecompositionSettings*>(Result) = ULibrary::GetPreset(Preset);
	}

	void ExecGetRuntimeBackends(UObject*, FFrame& Stack, void* const Result)
	{
		Stack.Finish();
		*static_cast<TArray<FName>*>(Result) = ULibrary::GetRuntimeBackends();
	}

	void ExecIsCollisionResultSuccessful(UObject*, FFrame& Stack, void* const Result)
	{
		FZMCollisionResult ResultTemp;
		const FZMCollisionResult& Tested = Stack.StepCompiledInRef(&ResultTemp);
		Stack.Finish();
		*static_cast<bool*>(Result) = ULibrary::IsCollisionResultSuccessful(Tested);
	}

	void ExecStartCollisionJob(UObject*, FFrame& Stack, void* const Result)
	{
		UObject* WorldContextObject = nullptr;
		Stack.StepCompiledIn(&WorldContextObject);
		UObject* Target = nullptr;
		Stack.StepCompiledIn(&Target);
		FZMRuntimeSettings SettingsTemp;
		const FZMRuntimeSettings& Settings = Stack.StepCompiledInRef(&SettingsTemp);
		Stack.Finish();
		*static_cast<UZMGenerateCollisionAsyncAction**>(Result) = ULibrary::StartCollisionJob(WorldContextObject, Target, Settings);
	}

	const FRegisterStruct GRegisterRuntimeSettings = FRegisterStruct::Make<FZMRuntimeSettings>(PackageName, TEXT("ZMRuntimeSettings"),
		[](TStructBuilder<FZMRuntimeSettings>& B)
		{
			B.Property(TEXT("Decomposition"), &FZMRuntimeSettings::Decomposition, EditableInGraphs);
			B.Property(TEXT("TimeBudgetSeconds"), &FZMRuntimeSettings::TimeBudgetSeconds, EditableInGraphs);
			B.Property(TEXT("MeshSection"), &FZMRuntimeSettings::MeshSection, EditableInGraphs);
		});

	const FRegisterClass GRegisterRuntimeLibrary = FRegisterClass::Make<UZMRuntimeCollisionLibrary, UBlueprintFunctionLibrary>(
		PackageName, TEXT("ZMRuntimeCollisionLibrary"),
		[](TClassBuilder<UZMRuntimeCollisionLibrary>& B)
		{
			const EFunctionFlags Callable = LibraryFunction | FUNC_BlueprintCallable;
			const EFunctionFlags Pure = LibraryFunction | FUNC_BlueprintCallable | FUNC_BlueprintPure;
			B.Function(TEXT("GenerateCollision"), Callable)
				.Param<UObject*>(TEXT("Target"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Return<FZMCollisionResult>()
				.Native(&ExecGenerateCollision);
			B.Function(TEXT("GenerateForDynamicMesh"), Callable | FUNC_HasOutParms)
				.Param<UDynamicMeshComponent*>(TEXT("Component"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Param<FZMCollisionResult&>(TEXT("Result"))
				.Return<bool>()
				.Native(&ExecGenerateFor<UDynamicMeshComponent, &ULibrary::GenerateForDynamicMesh>);
			B.Function(TEXT("GenerateForProceduralMesh"), Callable | FUNC_HasOutParms)
				.Param<UPrimitiveComponent*>(TEXT("Component"))
				.Param<int32>(TEXT("Section"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Param<FZMCollisionResult&>(TEXT("Result"))
				.Return<bool>()
				.Native(&ExecGenerateForProceduralMesh);
			B.Function(TEXT("GenerateForStaticMesh"), Callable | FUNC_HasOutParms)
				.Param<UStaticMesh*>(TEXT("Mesh"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Param<FZMCollisionResult&>(TEXT("Result"))
				.Return<bool>()
				.Native(&ExecGenerateFor<UStaticMesh, &ULibrary::GenerateForStaticMesh>);
			B.Function(TEXT("GetPreset"), Pure).Param<EZMQualityPreset>(TEXT("Preset")).Return<FZMDecompositionSettings>().Native(&ExecGetPreset);
			B.Function(TEXT("GetRuntimeBackends"), Pure).Return<TArray<FName>>().Native(&ExecGetRuntimeBackends);
			B.Function(TEXT("IsCollisionResultSuccessful"), Pure).Param<const FZMCollisionResult&>(TEXT("Result")).Return<bool>().Native(&ExecIsCollisionResultSuccessful);
			B.Function(TEXT("StartCollisionJob"), Callable)
				.Param<UObject*>(TEXT("WorldContextObject"))
				.Param<UObject*>(TEXT("Target"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Return<UZMGenerateCollisionAsyncAction*>()
				.Native(&ExecStartCollisionJob);
		});
}
