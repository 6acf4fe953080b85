#pragma once

#include "CoreMinimal.h"
#include "Materials/MaterialInterface.h"

/** A material; the default one of each domain exists for the whole process. */
UCLASS()
class ENGINE_API UMaterial : public UMaterialInterface
{
	GENERATED_BODY()

public:
	static UMaterial* GetDefaultMaterial(EMaterialDomain Domain);

	EMaterialDomain MaterialDomain = MD_Surface;
};
