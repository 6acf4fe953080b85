#include "ZMRuntimeCollisionLibrary.h"

// The reflected surface of "/Script/ZemloRuntime" that the library's header declares: the
// request settings and the function library with its functions and parameter names.

#include "Components/DynamicMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMGenerateCollisionAsyncAction.h"

namespace
{
	const TCHAR* const PackageName = TEXT("/Script/ZemloRuntime");
	constexpr EPropertyFlags EditableInGraphs = CPF_Edit | CPF_BlueprintVisible;
	constexpr EFunctionFlags LibraryFunction = FUNC_Static | FUNC_Native | FUNC_Final | FUNC_Public;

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
				.Return<FZMCollisionResult>();
			B.Function(TEXT("GenerateForDynamicMesh"), Callable | FUNC_HasOutParms)
				.Param<UDynamicMeshComponent*>(TEXT("Component"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Param<FZMCollisionResult&>(TEXT("Result"))
				.Return<bool>();
			B.Function(TEXT("GenerateForProceduralMesh"), Callable | FUNC_HasOutParms)
				.Param<UPrimitiveComponent*>(TEXT("Component"))
				.Param<int32>(TEXT("Section"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Param<FZMCollisionResult&>(TEXT("Result"))
				.Return<bool>();
			B.Function(TEXT("GenerateForStaticMesh"), Callable | FUNC_HasOutParms)
				.Param<UStaticMesh*>(TEXT("Mesh"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Param<FZMCollisionResult&>(TEXT("Result"))
				.Return<bool>();
			B.Function(TEXT("GetPreset"), Pure).Param<EZMQualityPreset>(TEXT("Preset")).Return<FZMDecompositionSettings>();
			B.Function(TEXT("GetRuntimeBackends"), Pure).Return<TArray<FName>>();
			B.Function(TEXT("IsCollisionResultSuccessful"), Pure).Param<const FZMCollisionResult&>(TEXT("Result")).Return<bool>();
			B.Function(TEXT("StartCollisionJob"), Callable)
				.Param<UObject*>(TEXT("WorldContextObject"))
				.Param<UObject*>(TEXT("Target"))
				.Param<const FZMRuntimeSettings&>(TEXT("Settings"))
				.Return<UZMGenerateCollisionAsyncAction*>();
		});
}
