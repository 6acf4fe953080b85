#pragma once

// Materials as far as the screenshot renderer reads them: a base colour, which
// the vector parameter "Color" of an instance overrides.

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "MaterialInterface.generated.h"

/** A material: surfaces drawn with it take BaseColor unless an instance says otherwise. */
UCLASS()
class ENGINE_API UMaterialInterface : public UObject
{
	GENERATED_BODY()
public:
	/** The vector parameter of that name, looked up through the instance chain; false when no level sets it. */
	virtual bool GetVectorParameterValue(const FName& ParameterName, FLinearColor& OutValue) const { return false; }
	/** The colour surfaces of this material are drawn with. */
	FLinearColor GetRenderColor() const;

	FLinearColor BaseColor = FLinearColor(0.5f, 0.5f, 0.5f, 1.0f);
};
