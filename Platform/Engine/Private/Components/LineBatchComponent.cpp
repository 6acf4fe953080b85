/*
 * Stores lines handed in by callers and ages them on each tick. A line given a positive lifetime
 * goes when that time runs out; one given zero or less stays until Flush or ClearBatch removes it.
 * The batch ID tags a group of lines so that it can be cleared without touching the rest.
 */
#include "Components/LineBatchComponent.h"

#include "UObject/ReflectionRegistry.h"

ULineBatchComponent::ULineBatchComponent()
{
	PrimaryComponentTick.bCanEverTick = true;
	SetCollisionEnabled(ECollisionEnabled::NoCollision);
}

void ULineBatchComponent::DrawLine(
	const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriority, float Thickness, float LifeTime, uint32 BatchID)
{
	BatchedLines.Add(FBatchedLine(Start, End, Color, LifeTime, Thickness, DepthPriority, BatchID));
}

void ULineBatchComponent::DrawLines(TArrayView<const FBatchedLine> InLines)
{
	for (const FBatchedLine& Line : InLines)
	{
		BatchedLines.Add(Line);
	}
}

void ULineBatchComponent::Flush() { BatchedLines.Reset(); }

void ULineBatchComponent::ClearBatch(uint32 BatchID)
{
	BatchedLines.RemoveAll([BatchID](const FBatchedLine& Line)
		{ return Line.BatchID == BatchID; });
}

void ULineBatchComponent::TickComponent(float DeltaTime, ELevelTick TickType, void* ThisTickFunction)
{
	BatchedLines.RemoveAll(
		[DeltaTime](FBatchedLine& Line)
		{
			// Tested before the subtraction, so a line without expiry is never counted down. A
			// 0.05 s line ticked at 0.02 s goes to 0.03, 0.01 and -0.01, and leaves on the third
			// tick.
			if (Line.RemainingLifeTime <= 0.0f)
			{
				return false;
			}
			Line.RemainingLifeTime -= DeltaTime;
			return Line.RemainingLifeTime <= 0.0f;
		});
}

namespace
{
	const FRegisterClass GRegisterLineBatchComponent = FRegisterClass::Make<ULineBatchComponent, UPrimitiveComponent>(
		TEXT("/Script/Engine"), TEXT("LineBatchComponent"), [](TClassBuilder<ULineBatchComponent>&) {});
}
