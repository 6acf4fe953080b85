/*
 * Registers the base class for function libraries with reflection, marked abstract and with no
 * functions of its own.
 */
#include "Kismet/BlueprintFunctionLibrary.h"

#include "UObject/ReflectionRegistry.h"

namespace
{
	const FRegisterClass GRegisterBlueprintFunctionLibrary = FRegisterClass::Make<UBlueprintFunctionLibrary, UObject>(
		TEXT("/Script/Engine"), TEXT("BlueprintFunctionLibrary"), [](TClassBuilder<UBlueprintFunctionLibrary>& B)
		{ B.Flags(CLASS_Abstract); });
}
