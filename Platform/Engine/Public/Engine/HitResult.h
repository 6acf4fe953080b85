#pragma once

// One hit of a trace.

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

class UPrimitiveComponent;
class AActor;

/**
 * Where and how a trace met a body. Time is the fraction of the way from TraceStart to
 * TraceEnd, Distance the length travelled; Location equals ImpactPoint for line traces and
 * Normal equals ImpactNormal. ElementIndex is the hit element's index over all kinds of the
 * aggregate geometry (spheres, boxes, capsules, convex elements), or INDEX_NONE.
 */
struct FHitResult
{
	FHitResult() = default;
	FHitResult(const FVector& Start, const FVector& End) : TraceStart(Start), TraceEnd(End) {}

	bool bBlockingHit = false;
	bool bStartPenetrating = false;
	int32 FaceIndex = INDEX_NONE;
	int32 ElementIndex = INDEX_NONE;
	float Time = 1.0f;
	float Distance = 0.0f;
	float PenetrationDepth = 0.0f;
	FVector Location = FVector(0.0, 0.0, 0.0);
	FVector ImpactPoint = FVector(0.0, 0.0, 0.0);
	FVector Normal = FVector(0.0, 0.0, 0.0);
	FVector ImpactNormal = FVector(0.0, 0.0, 0.0);
	FVector TraceStart = FVector(0.0, 0.0, 0.0);
	FVector TraceEnd = FVector(0.0, 0.0, 0.0);
	TWeakObjectPtr<UPrimitiveComponent> Component;

	UPrimitiveComponent* GetComponent() const { return Component.Get(); }
	AActor* GetActor() const;
	bool IsValidBlockingHit() const { return bBlockingHit && !bStartPenetrating; }
	void Reset(float InTime = 1.0f)
	{
		const FVector Start = TraceStart;
		const FVector End = TraceEnd;
		*this = FHitResult(Start, End);
		Time = InTime;
	}
};
