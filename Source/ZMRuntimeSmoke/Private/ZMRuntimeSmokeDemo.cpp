#include "ZMRuntimeSmokeDemo.h"

#include "UObject/ReflectionRegistry.h"

AZMRuntimeSmokeDemo::AZMRuntimeSmokeDemo()
{
	PrimaryActorTick.bCanEverTick = true;
}

/** The demo's reflected surface in "/Script/ZMRuntimeSmoke"; a friend, as the generated code would be. */
struct FZMRuntimeSmokeDemoReflection
{
	static void Build(TClassBuilder<AZMRuntimeSmokeDemo>& B)
	{
		const EFunctionFlags Handler = FUNC_Final | FUNC_Native | FUNC_Private;
		B.Function(TEXT("Completed"), Handler)
			.Param<bool>(TEXT("bSuccess"))
			.Param<const FZMCollisionResult&>(TEXT("Result"))
			.Param<float>(TEXT("Fraction"))
			.Param<const FString&>(TEXT("Stage"));
		B.Function(TEXT("Progress"), Handler)
			.Param<bool>(TEXT("bSuccess"))
			.Param<const FZMCollisionResult&>(TEXT("Result"))
			.Param<float>(TEXT("Fraction"))
			.Param<const FString&>(TEXT("Stage"));
	}
};

namespace
{
	const FRegisterClass GRegisterDemo = FRegisterClass::Make<AZMRuntimeSmokeDemo, AActor>(
		TEXT("/Script/ZMRuntimeSmoke"), TEXT("ZMRuntimeSmokeDemo"), &FZMRuntimeSmokeDemoReflection::Build, TEXT("AZMRuntimeSmokeDemo"));
	const FRegisterClass GRegisterHUD = FRegisterClass::Make<AZMRuntimeSmokeHUD, AHUD>(
		TEXT("/Script/ZMRuntimeSmoke"), TEXT("ZMRuntimeSmokeHUD"), [](TClassBuilder<AZMRuntimeSmokeHUD>&) {}, TEXT("AZMRuntimeSmokeHUD"));
}
