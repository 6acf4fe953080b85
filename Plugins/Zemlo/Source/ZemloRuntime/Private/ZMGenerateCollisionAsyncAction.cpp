// The asynchronous action. Every operation runs on the game thread; the worker
// shares only the cancel token's flag with it. Each refusal is a completion with
// a message, never an exception.

#include "ZMGenerateCollisionAsyncAction.h"

#include "Decomposition/ZMBackendRegistry.h"
#include "Engine/World.h"
#include "Geometry/ZMMeshData.h"
#include "UObject/Package.h"
#include "UObject/ReflectionRegistry.h"
#include "ZMRuntimeJobQueue.h"

// Wraps one collision request in an object that Blueprint graphs can start, watch and cancel. The
// factory just stores the target and settings; Activate then snapshots the mesh, checks the
// backend and hands a copy of the work to the job queue. Both refusals and finished solves end in
// Complete, which applies the shapes to the target, stores the result and broadcasts it. Two
// latches, bActivated and bCompleted, keep each stage from running twice, and the cancel token
// links the action to its job. The tail of the file registers the class and its event type for
// reflection.
UZMGenerateCollisionAsyncAction* UZMGenerateCollisionAsyncAction::GenerateCollisionAsync(UObject* WorldContextObject, UObject* Target, FZMRuntimeSettings Settings)
{
	UZMGenerateCollisionAsyncAction* Action = NewObject<UZMGenerateCollisionAsyncAction>(GetTransientPackage());
	Action->Target = Target;
	Action->Settings = MoveTemp(Settings);
	if (WorldContextObject != nullptr)
	{
		// Without a world that has a game instance the action is still returned, but unregistered,
		// so the caller must keep it alive.
		if (UWorld* World = WorldContextObject->GetWorld(); World && World->GetGameInstance())
		{
			Action->RegisterWithGameInstance(WorldContextObject);
		}
	}
	return Action;
}

UZMGenerateCollisionAsyncAction::~UZMGenerateCollisionAsyncAction() = default;

void UZMGenerateCollisionAsyncAction::BeginDestroy()
{
	// The job holds a copy of this token, so a solve still running learns that nobody is waiting
	// for its result.
	Token.Cancel();
	UBlueprintAsyncActionBase::BeginDestroy();
}

void UZMGenerateCollisionAsyncAction::Activate()
{
	if (bActivated)
	{
		return;
	}
	// Set before the checks below, so a refused action cannot be activated a second time; a retry
	// needs a new action.
	bActivated = true;

	FZMMeshData Mesh;
	FZMCollisionResult Refusal;
	// Copies the geometry into Mesh, so the job needs no access to the target while it solves. On
	// failure the reason lands directly in Refusal.Error.
	if (!UZMRuntimeCollisionLibrary::Snapshot(Target, Settings, Mesh, Refusal.Error))
	{
		Complete(MoveTemp(Refusal));
		return;
	}
	{
		// The enclosing braces release this reference to the backend before the job is submitted.
		const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(Settings.Decomposition.BackendName);
		if (!Backend.IsValid() || !Backend->IsAvailable() || !Backend->IsRuntimeSafe())
		{
			Refusal.Error = TEXT("The selected backend is not available for CPU runtime collision generation.");
			Complete(MoveTemp(Refusal));
			return;
		}
	}
	// Armed only now, so a refused request never starts its clock; the job copies the armed token.
	Token.SetTimeBudget(Settings.TimeBudgetSeconds);
	if (!FZMRuntimeJobQueue::Submit(this, MoveTemp(Mesh), Settings, Token))
	{
		Refusal.Error = TEXT("Runtime collision service is shutting down.");
		Complete(MoveTemp(Refusal));
	}
}

void UZMGenerateCollisionAsyncAction::Cancel()
{
	// Raises the flag and returns; OnComplete fires later, when Complete runs. Once the action has
	// completed, the stored result no longer changes.
	Token.Cancel();
}

void UZMGenerateCollisionAsyncAction::Complete(FZMCollisionResult InResult)
{
	if (bCompleted)
	{
		return;
	}
	// Latched before Apply and the broadcast, so a handler that leads back here returns at once
	// instead of completing twice.
	bCompleted = true;

	// The explicit flag wins however far the solve got, even over a finished success.
	if (Token.IsCancelRequested())
	{
		InResult.bCancelled = true;
		InResult.Error = ZMDecomposition::CancelledText;
		InResult.Shapes.Empty();
	}
	if (InResult.IsSuccessful())
	{
		// InResult.Error is both part of the input and the output string: Apply tests it for
		// emptiness before writing a failure reason into it.
		if (!UZMRuntimeCollisionLibrary::Apply(Target, InResult, InResult.Error))
		{
			InResult.Shapes.Empty();
		}
	}

	// Evaluated again because a failed Apply has just turned a good solve into a failure, which is
	// then reported as "Failed".
	const bool bSuccess = InResult.IsSuccessful();
	const TCHAR* Stage = bSuccess ? TEXT("Complete") : InResult.bCancelled ? TEXT("Cancelled")
																		   : TEXT("Failed");

	// Result, fraction and stage are stored before the broadcast, so handlers that call the
	// getters see the final values. The fraction becomes 1 on failure too.
	Result = MoveTemp(InResult);
	ProgressFraction = 1.0f;
	ProgressStage = Stage;
	FZMRuntimeCollisionEvent_DelegateWrapper(OnComplete, bSuccess, Result, ProgressFraction, ProgressStage);
	// Comes after the broadcast because it gives up the registration that keeps the action alive.
	SetReadyToDestroy();
}

void UZMGenerateCollisionAsyncAction::ReportProgress(float Fraction, const FString& Stage)
{
	// Progress that arrives late is dropped, otherwise it would overwrite the final fraction and
	// stage.
	if (bCompleted)
	{
		return;
	}
	// Min first, then max: a NaN fraction becomes 1.
	ProgressFraction = FMath::Max(FMath::Min(Fraction, 1.0f), 0.0f);
	ProgressStage = Stage;
	// Progress shares the completion event's signature, so success is false and the result is
	// empty here; handlers should read just the last two values.
	FZMRuntimeCollisionEvent_DelegateWrapper(OnProgress, false, FZMCollisionResult(), ProgressFraction, ProgressStage);
}

float UZMGenerateCollisionAsyncAction::GetProgressFraction() const
{
	return ProgressFraction;
}

FString UZMGenerateCollisionAsyncAction::GetProgressStage() const
{
	return ProgressStage;
}

FZMCollisionResult UZMGenerateCollisionAsyncAction::GetResult() const
{
	return Result;
}

bool UZMGenerateCollisionAsyncAction::IsComplete() const
{
	return bCompleted;
}

bool UZMGenerateCollisionAsyncAction::WasSuccessful() const
{
	return bCompleted && UZMRuntimeCollisionLibrary::IsCollisionResultSuccessful(Result);
}

/** The action's reflected surface in "/Script/ZemloRuntime"; a friend, as the generated code would be. */
struct FZMGenerateCollisionAsyncActionReflection
{
	static void Build(TClassBuilder<UZMGenerateCollisionAsyncAction>& B)
	{
		using UAction = UZMGenerateCollisionAsyncAction;
		B.Flags(CLASS_Config | CLASS_Native | CLASS_RequiredAPI);
		B.MetaData(TEXT("Config"), TEXT("Engine"));
		const EPropertyFlags Event = CPF_BlueprintAssignable | CPF_ZeroConstructor | CPF_NativeAccessSpecifierPublic;
		B.PropertyOfClass(TEXT("OnComplete"), &UAction::OnComplete, Event, TEXT("MulticastInlineDelegateProperty"), TEXT("FZMRuntimeCollisionEvent"));
		B.PropertyOfClass(TEXT("OnProgress"), &UAction::OnProgress, Event, TEXT("MulticastInlineDelegateProperty"), TEXT("FZMRuntimeCollisionEvent"));
		// Carries no Blueprint flags, so graphs cannot read or write the target after creation.
		B.Property(TEXT("Target"), &UAction::Target, CPF_ZeroConstructor | CPF_NativeAccessSpecifierPrivate);

		const EFunctionFlags Member = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
		const EFunctionFlags Pure = Member | FUNC_BlueprintPure | FUNC_Const;
		B.Function(TEXT("Cancel"), Member).Native<&UAction::Cancel>();
		// The internal-use flag hides the plain function node in favour of the async node, and
		// WorldContext names the parameter that graphs fill in themselves. The names listed below
		// must follow the order of the C++ parameters.
		B.Function(TEXT("GenerateCollisionAsync"), Member | FUNC_Static, {{TEXT("BlueprintInternalUseOnly"), TEXT("true")}, {TEXT("WorldContext"), TEXT("WorldContextObject")}})
			.Native<&UAction::GenerateCollisionAsync>({TEXT("WorldContextObject"), TEXT("Target"), TEXT("Settings")});
		B.Function(TEXT("GetProgressFraction"), Pure).Native<&UAction::GetProgressFraction>();
		B.Function(TEXT("GetProgressStage"), Pure).Native<&UAction::GetProgressStage>();
		B.Function(TEXT("GetResult"), Pure).Native<&UAction::GetResult>();
		B.Function(TEXT("IsComplete"), Pure).Native<&UAction::IsComplete>();
		B.Function(TEXT("WasSuccessful"), Pure).Native<&UAction::WasSuccessful>();
	}
};

namespace
{
	// The event type's signature, which handlers bound from graphs must match; a function of the package itself.
	const FRegisterDelegateSignature GRegisterRuntimeCollisionEvent = FRegisterDelegateSignature::Make<FZMRuntimeCollisionEvent>(
		TEXT("/Script/ZemloRuntime"), TEXT("ZMRuntimeCollisionEvent__DelegateSignature"), FUNC_MulticastDelegate | FUNC_Public | FUNC_Delegate,
		[](FFunctionBuilder& B)
		{
			// Order and types must match the arguments that Complete and ReportProgress pass to
			// the delegate wrapper.
			B.Param<bool>(TEXT("bSuccess"))
				.Param<const FZMCollisionResult&>(TEXT("Result"))
				.Param<float>(TEXT("Fraction"))
				.Param<const FString&>(TEXT("Stage"));
		});

	const FRegisterClass GRegisterGenerateCollisionAsyncAction = FRegisterClass::Make<UZMGenerateCollisionAsyncAction, UBlueprintAsyncActionBase>(
		TEXT("/Script/ZemloRuntime"), TEXT("ZMGenerateCollisionAsyncAction"), &FZMGenerateCollisionAsyncActionReflection::Build);
}
