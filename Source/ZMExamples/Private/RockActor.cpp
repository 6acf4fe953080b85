#include "RockActor.h"

#include "UObject/ReflectionRegistry.h"

void ARockActor::SetRockMesh(UE::Geometry::FDynamicMesh3&& Mesh)
{
	if (!Rock)
	{
		Rock = NewObject<UDynamicMeshComponent>(this, FName(TEXT("Rock")));
		SetRootComponent(Rock);
		Rock->RegisterComponent();
		Rock->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
		Rock->SetCollisionResponseToAllChannels(ECR_Block);
	}
	Rock->SetMesh(MoveTemp(Mesh));
	StartRockCollision();
}

void ARockActor::StartRockCollision()
{
	if (Job)
	{
		// Its events would arrive after the new job's have begun.
		Job->OnProgress.RemoveAll(this);
		Job->OnComplete.RemoveAll(this);
		Job->Cancel();
		Job = nullptr;
	}

	FZMRuntimeSettings Settings;
	Settings.Decomposition = UZMRuntimeCollisionLibrary::GetPreset(EZMQualityPreset::Precise);
	Settings.Decomposition.BackendName = FName(TEXT("PrimitiveFirst")); // presets name "CoACD"
	Settings.TimeBudgetSeconds = 20.0;

	// Bind before activating: a refused request completes inside Activate.
	Job = UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Rock, Settings);
	Job->OnProgress.AddDynamic(this, &ARockActor::RockProgress);
	Job->OnComplete.AddDynamic(this, &ARockActor::RockDone);
	Job->Activate();
}

void ARockActor::RockProgress(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage)
{
	UE_LOG(LogTemp, Log, TEXT("Rock collision %.0f%%: %s"), 100.0f * Fraction, *Stage);
}

void ARockActor::RockDone(bool bSuccess, const FZMCollisionResult& Result, float Fraction, const FString& Stage)
{
	Job = nullptr;
	if (!bSuccess)
	{
		// The rock keeps the collision it had; Rock is null when it was destroyed meanwhile.
		UE_LOG(LogTemp, Warning, TEXT("Rock collision %s: %s"), *Stage, *Result.Error);
		return;
	}
	UE_LOG(LogTemp, Log, TEXT("Rock collision: %d shapes from %s in %.3f s"), Result.Shapes.Num(), *Result.BackendUsed.ToString(), Result.SolveSeconds);
}

// In the engine the header tool registers the UFUNCTION handlers (AddDynamic binds only those)
// and the UPROPERTY references (which the collector follows) from the header. This build has no
// header tool: they are registered by hand, beside the class.
struct FRockActorReflection
{
	static void Build(TClassBuilder<ARockActor>& B)
	{
		B.Property(TEXT("Rock"), &ARockActor::Rock, CPF_ZeroConstructor);
		B.Property(TEXT("Job"), &ARockActor::Job, CPF_ZeroConstructor);
		// Each handler with its parameters' names and the entry that calls it.
		const EFunctionFlags Handler = FUNC_Final | FUNC_Native | FUNC_Private;
		const TCHAR* const EventParams[] = {TEXT("bSuccess"), TEXT("Result"), TEXT("Fraction"), TEXT("Stage")};
		B.Function(TEXT("RockProgress"), Handler).Native<&ARockActor::RockProgress>(EventParams);
		B.Function(TEXT("RockDone"), Handler).Native<&ARockActor::RockDone>(EventParams);
	}
};

namespace
{
	const FRegisterClass GRegisterRockActor =
		FRegisterClass::Make<ARockActor, AActor>(TEXT("/Script/ZMExamples"), TEXT("RockActor"), &FRockActorReflection::Build, TEXT("ARockActor"));
}
