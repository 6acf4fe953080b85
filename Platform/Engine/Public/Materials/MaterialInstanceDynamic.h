#pragma once

// A material instance made at run time from a parent, whose vector parameters
// can be set while the game runs.

#include "CoreMinimal.h"
#include "Materials/MaterialInterface.h"

#include "MaterialInstanceDynamic.generated.h"

/** Parameters over a parent material; lookups fall through to the parent. */
UCLASS()
class ENGINE_API UMaterialInstanceDynamic : public UMaterialInterface
{
	GENERATED_BODY()
public:
	/** A new instance of ParentMaterial owned by InOuter; null without a parent. */
	static UMaterialInstanceDynamic* Create(UMaterialInterface* ParentMaterial, UObject* InOuter, FName Name = NAME_None);

	void SetVectorParameterValue(FName ParameterName, const FLinearColor& Value);
	bool GetVectorParameterValue(const FName& ParameterName, FLinearColor& OutValue) const override;
	FLinearColor K2_GetVectorParameterValue(FName ParameterName) const;
	UMaterialInterface* GetParent() const { return Parent; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UMaterialInterface* Parent = nullptr;
	TMap<FName, FLinearColor> VectorParameters;
};
