/*
 * Default materials are made on first request, one for each material domain, and handed out again
 * on later requests. The two material classes are registered during static initialisation, the
 * parent first.
 */
#include "Materials/Material.h"

#include "UObject/ReflectionRegistry.h"

UMaterial* UMaterial::GetDefaultMaterial(EMaterialDomain Domain)
{
	// Never destroyed: the defaults live for the process, and stay reachable for leak checks.
	static TMap<int32, UMaterial*>& Defaults = *new TMap<int32, UMaterial*>();
	if (UMaterial* const* Found = Defaults.Find(int32(Domain)))
	{
		return *Found;
	}
	UMaterial* Material = NewObject<UMaterial>(nullptr, FName(FString::Printf(TEXT("DefaultMaterial_%d"), int32(Domain))));
	Material->MaterialDomain = Domain;
	// The collector does not see a pointer held in a plain static map, so rooting is what keeps
	// the cached material valid.
	Material->AddToRoot();
	Defaults.Add(int32(Domain), Material);
	return Material;
}

namespace
{
	const FRegisterClass GRegisterMaterialInterface =
		FRegisterClass::Make<UMaterialInterface, UObject>(TEXT("/Script/Engine"), TEXT("MaterialInterface"), [](TClassBuilder<UMaterialInterface>&) {});
	const FRegisterClass GRegisterMaterial =
		FRegisterClass::Make<UMaterial, UMaterialInterface>(TEXT("/Script/Engine"), TEXT("Material"), [](TClassBuilder<UMaterial>&) {});
}
