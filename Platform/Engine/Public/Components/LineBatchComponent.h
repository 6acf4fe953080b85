#pragma once

// A batch of world lines drawn every frame: debug shapes, outlines. Lines with a
// lifetime disappear when it runs out; lines with lifetime 0 or less stay until
// they are flushed or their batch is cleared.

#include "Components/PrimitiveComponent.h"
#include "CoreMinimal.h"

#include "LineBatchComponent.generated.h"

/** One line of a batch. Thickness is in world units (0: one pixel); priority 0 is hidden by nearer surfaces, higher draws on top. */
struct FBatchedLine
{
	FVector Start = FVector::ZeroVector;
	FVector End = FVector::ZeroVector;
	FLinearColor Color = FLinearColor::White;
	float Thickness = 0.0f;
	float RemainingLifeTime = 0.0f;
	uint8 DepthPriority = 0;
	uint32 BatchID = 0;

	FBatchedLine() = default;
	FBatchedLine(const FVector& InStart, const FVector& InEnd, const FLinearColor& InColor, float InLifeTime, float InThickness,
		uint8 InDepthPriority, uint32 InBatchID = 0)
		: Start(InStart), End(InEnd), Color(InColor), Thickness(InThickness), RemainingLifeTime(InLifeTime), DepthPriority(InDepthPriority),
		  BatchID(InBatchID)
	{
	}
};

/** The lines of one batch, in the order drawn; ticking ages the lines that have a lifetime. */
UCLASS()
class ENGINE_API ULineBatchComponent : public UPrimitiveComponent
{
	GENERATED_BODY()
public:
	ULineBatchComponent();

	virtual void DrawLine(const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriority, float Thickness = 0.0f,
		float LifeTime = 0.0f, uint32 BatchID = 0);
	virtual void DrawLines(TArrayView<const FBatchedLine> InLines);
	/** Removes every line. */
	virtual void Flush();
	/** Removes the lines of one batch. */
	virtual void ClearBatch(uint32 BatchID);

	void TickComponent(float DeltaTime, ELevelTick TickType, void* ThisTickFunction) override;

	TArray<FBatchedLine> BatchedLines;
};
