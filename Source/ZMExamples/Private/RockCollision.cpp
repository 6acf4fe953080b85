#include "Components/DynamicMeshComponent.h"
#include "ZMRuntimeCollisionLibrary.h"

// Rock: a registered UDynamicMeshComponent whose mesh was built at run time, in centimetres.
bool BuildRockCollision(UDynamicMeshComponent* Rock)
{
	FZMRuntimeSettings Settings;          // "PrimitiveFirst", 5 s budget
	Settings.Decomposition.MaxHulls = 16; // at most 16 collision elements

	FZMCollisionResult Result;
	if (!UZMRuntimeCollisionLibrary::GenerateForDynamicMesh(Rock, Settings, Result))
	{
		// The rock keeps its previous collision.
		UE_LOG(LogTemp, Warning, TEXT("No rock collision: %s"), *Result.Error);
		return false;
	}
	for (const FString& Warning : Result.Warnings)
	{
		UE_LOG(LogTemp, Warning, TEXT("Rock collision: %s"), *Warning);
	}
	UE_LOG(LogTemp, Log, TEXT("Rock: %d shapes from %s in %.3f s"), Result.Shapes.Num(), *Result.BackendUsed.ToString(), Result.SolveSeconds);
	return true;
}
