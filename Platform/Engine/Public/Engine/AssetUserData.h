#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

/** Extra data an asset carries for whoever added it; subclasses say what. */
UCLASS()
class ENGINE_API UAssetUserData : public UObject
{
	GENERATED_BODY()
};
