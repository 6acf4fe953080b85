#pragma once

// Materials, as far as meshes refer to them: an object per material and the engine's
// default surface material.

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

enum EMaterialDomain : int
{
	MD_Surface,
	MD_DeferredDecal,
	MD_LightFunction,
	MD_Volume,
	MD_PostProcess,
	MD_UI,
};

/** Anything a mesh section can be drawn with. */
UCLASS()
class ENGINE_API UMaterialInterface : public UObject
{
	GENERATED_BODY()
};
