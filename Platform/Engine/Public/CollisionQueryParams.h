#pragma once

// Parameters of a collision query.

#include "CoreMinimal.h"

class AActor;

/** bTraceComplex false (the default) traces simple collision only. */
struct FCollisionQueryParams
{
	FCollisionQueryParams() = default;
	explicit FCollisionQueryParams(FName InTraceTag, bool bInTraceComplex = false, const AActor* InIgnoreActor = nullptr)
		: TraceTag(InTraceTag), bTraceComplex(bInTraceComplex)
	{
		if (InIgnoreActor)
		{
			IgnoredActors.Add(InIgnoreActor);
		}
	}

	void AddIgnoredActor(const AActor* Actor) { IgnoredActors.AddUnique(Actor); }

	FName TraceTag;
	bool bTraceComplex = false;
	bool bReturnFaceIndex = false;
	TArray<const AActor*> IgnoredActors;

	static const FCollisionQueryParams DefaultQueryParam;
};
