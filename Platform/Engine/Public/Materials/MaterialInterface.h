#pragma once

// Materials, as far as meshes refer to them and the screenshot renderer reads
// them: an object per material, the engine's default surface material, and a
// base colour that the vector parameter "Color" of an instance overrides.

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

#include "MaterialInterface.generated.h"

enum EMaterialDomain : int
{
	MD_Surface,
	MD_DeferredDecal,
	MD_LightFunction,
	MD_Volume,
	MD_PostProcess,
	MD_UI,
};

/** Anything a mesh section can be drawn with; surfaces drawn with it take BaseColor unless an instance says otherwise. */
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
