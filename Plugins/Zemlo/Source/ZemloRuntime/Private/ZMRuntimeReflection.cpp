#include "ZMRuntimeCollisionLibrary.h"

// The reflected surface of "/Script/ZemloRuntime" that the library's header declares: the
// request settings and the function library with its functions, parameter names and script
// entries. The parameter types and the entries come from the native declarations: each entry
// reads the parameters in declaration order (a settings or result parameter through a
// default-constructed local, an out parameter in place), calls the native function and writes
// the return value.

#include "Components/DynamicMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMGenerateCollisionAsyncAction.h"

namespace
{
	const TCHAR* const PackageName = TEXT("/Script/ZemloRuntime");
	constexpr EPropertyFlags EditableInGraphs = CPF_Edit | CPF_BlueprintVisible;
	constexpr EFunctionFlags LibraryFunction = FUNC_Static | FUNC_Native | FUNC_Final | FUNC_Public;

	using ULibrary = UZMRuntimeCollisionLibrary;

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
			B.Function(TEXT("GenerateCollision"), Callable).Native<&ULibrary::GenerateCollision>({TEXT("Target"), TEXT("Settings")});
			B.Function(TEXT("GenerateForDynamicMesh"), Callable | FUNC_HasOutParms)
				.Native<&ULibrary::GenerateForDynamicMesh>({TEXT("Component"), TEXT("Settings"), TEXT("Result")});
			B.Function(TEXT("GenerateForProceduralMesh"), Callable | FUNC_HasOutParms)
				.Native<&ULibrary::GenerateForProceduralMesh>({TEXT("Component"), TEXT("Section"), TEXT("Settings"), TEXT("Result")});
			B.Function(TEXT("GenerateForStaticMesh"), Callable | FUNC_HasOutParms)
				.Native<&ULibrary::GenerateForStaticMesh>({TEXT("Mesh"), TEXT("Settings"), TEXT("Result")});
			B.Function(TEXT("GetPreset"), Pure).Native<&ULibrary::GetPreset>({TEXT("Preset")});
			B.Function(TEXT("GetRuntimeBackends"), Pure).Native<&ULibrary::GetRuntimeBackends>();
			B.Function(TEXT("IsCollisionResultSuccessful"), Pure).Native<&ULibrary::IsCollisionResultSuccessful>({TEXT("Result")});
			B.Function(TEXT("StartCollisionJob"), Callable).Native<&ULibrary::StartCollisionJob>({TEXT("WorldContextObject"), TEXT("Target"), TEXT("Settings")});
		});
}
