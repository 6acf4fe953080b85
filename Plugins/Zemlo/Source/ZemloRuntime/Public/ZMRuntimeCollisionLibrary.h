#pragma once

// The game-facing function library of the runtime collision service: synchronous generation
// for dynamic-mesh, procedural-mesh and run-time static-mesh targets, the asynchronous
// shortcut, presets, the runtime backends and the success test. Snapshot and Apply are the
// game-thread halves (read the target's triangles, write and cook its collision) that the
// asynchronous action shares.

#include "CoreMinimal.h"
#include "Kismet/BlueprintFunctionLibrary.h"
#include "UObject/ObjectMacros.h"
#include "ZMTypes.h"

#include "ZMRuntimeCollisionLibrary.generated.h"

class UDynamicMeshComponent;
class UPrimitiveComponent;
class UStaticMesh;
class UZMGenerateCollisionAsyncAction;
struct FZMMeshData;

/**
 * One run-time request: the decomposition settings (backend "PrimitiveFirst" by default), the
 * wall-clock budget of the solve (0: none; negative or non-finite is refused) and the section
 * read from a procedural-mesh target. A plain record copied member by member.
 */
USTRUCT(BlueprintType)
struct ZEMLORUNTIME_API FZMRuntimeSettings
{
	GENERATED_BODY()

	FZMRuntimeSettings() { Decomposition.BackendName = FName(TEXT("PrimitiveFirst")); }

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	FZMDecompositionSettings Decomposition;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	double TimeBudgetSeconds = 5.0;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Zemlo")
	int32 MeshSection = 0;
};

/**
 * Static functions only. The synchronous generations run on the calling (game) thread for the
 * whole decomposition, bounded by the time budget; on any other thread they refuse. Every
 * failure is a message in the result's Error; nothing throws. Targets are told apart by their
 * actual class, whatever the parameter type says.
 */
UCLASS()
class ZEMLORUNTIME_API UZMRuntimeCollisionLibrary : public UBlueprintFunctionLibrary
{
	GENERATED_BODY()

public:
	/** The synchronous road on any supported target; the success flag is dropped. */
	UFUNCTION(BlueprintCallable, Category = "Zemlo|Runtime Collision")
	static FZMCollisionResult GenerateCollision(UObject* Target, const FZMRuntimeSettings& Settings);

	UFUNCTION(BlueprintCallable, Category = "Zemlo|Runtime Collision")
	static bool GenerateForDynamicMesh(UDynamicMeshComponent* Component, const FZMRuntimeSettings& Settings, FZMCollisionResult& Result);

	/** As GenerateForDynamicMesh on a copy of Settings whose MeshSection is Section. */
	UFUNCTION(BlueprintCallable, Category = "Zemlo|Runtime Collision")
	static bool GenerateForProceduralMesh(UPrimitiveComponent* Component, int32 Section, const FZMRuntimeSettings& Settings, FZMCollisionResult& Result);

	UFUNCTION(BlueprintCallable, Category = "Zemlo|Runtime Collision")
	static bool GenerateForStaticMesh(UStaticMesh* Mesh, const FZMRuntimeSettings& Settings, FZMCollisionResult& Result);

	/** Creates the asynchronous action and activates it at once, so a refusal has completed it on return. */
	UFUNCTION(BlueprintCallable, Category = "Zemlo|Runtime Collision", meta = (WorldContext = "WorldContextObject"))
	static UZMGenerateCollisionAsyncAction* StartCollisionJob(UObject* WorldContextObject, UObject* Target, const FZMRuntimeSettings& Settings);

	/** Ids of the available, runtime-safe backends. */
	UFUNCTION(BlueprintPure, Category = "Zemlo|Runtime Collision")
	static TArray<FName> GetRuntimeBackends();

	UFUNCTION(BlueprintPure, Category = "Zemlo|Runtime Collision")
	static FZMDecompositionSettings GetPreset(EZMQualityPreset Preset);

	/** No error, not cancelled, at least one shape. */
	UFUNCTION(BlueprintPure, Category = "Zemlo|Runtime Collision")
	static bool IsCollisionResultSuccessful(const FZMCollisionResult& Result);

	/** Reads the target's triangles into OutMesh; false with one sentence in OutError. Game thread only. */
	static bool Snapshot(UObject* Target, const FZMRuntimeSettings& Settings, FZMMeshData& OutMesh, FString& OutError);

	/**
	 * Writes the result's shapes as the target's simple collision and cooks them. When it fails
	 * after it began changing the target, the target's previous simple collision is put back,
	 * cooked and in the physics state. False with one sentence in OutError. Game thread only.
	 */
	static bool Apply(UObject* Target, const FZMCollisionResult& Result, FString& OutError);
};
