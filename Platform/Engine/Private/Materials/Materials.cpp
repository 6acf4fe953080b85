/*
 * Colour parameters of materials are resolved here: an instance looks in its own overrides first
 * and then asks its parent, so a chain of instances is walked upwards until one has the name. The
 * render colour is the parameter named Color if that walk finds it, else BaseColor.
 */
#include "Materials/MaterialInstanceDynamic.h"
#include "Materials/MaterialInterface.h"
#include "UObject/ReflectionRegistry.h"

FLinearColor UMaterialInterface::GetRenderColor() const
{
	FLinearColor Value;
	return GetVectorParameterValue(FName(TEXT("Color")), Value) ? Value : BaseColor;
}

UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* ParentMaterial, UObject* InOuter, FName Name)
{
	if (!ParentMaterial)
	{
		return nullptr;
	}
	UMaterialInstanceDynamic* Instance = NewObject<UMaterialInstanceDynamic>(InOuter, Name);
	Instance->Parent = ParentMaterial;
	// BaseColor is a snapshot: a later change to the parent's BaseColor does not reach this
	// instance, while parameters are still looked up through Parent at each call.
	Instance->BaseColor = ParentMaterial->GetRenderColor();
	return Instance;
}

void UMaterialInstanceDynamic::SetVectorParameterValue(FName ParameterName, const FLinearColor& Value) { VectorParameters.Add(ParameterName, Value); }

bool UMaterialInstanceDynamic::GetVectorParameterValue(const FName& ParameterName, FLinearColor& OutValue) const
{
	if (const FLinearColor* Found = VectorParameters.Find(ParameterName))
	{
		OutValue = *Found;
		return true;
	}
	return Parent && Parent->GetVectorParameterValue(ParameterName, OutValue);
}

FLinearColor UMaterialInstanceDynamic::K2_GetVectorParameterValue(FName ParameterName) const
{
	FLinearColor Value;
	// A miss gives a default-constructed colour, so callers cannot tell it from a parameter set to
	// that value.
	return GetVectorParameterValue(ParameterName, Value) ? Value : FLinearColor();
}

void UMaterialInstanceDynamic::AddReferencedObjects(FReferenceCollector& Collector) { Collector.AddReferencedObject(Parent); }

namespace
{
	const FRegisterClass GRegisterMaterialInstanceDynamic = FRegisterClass::Make<UMaterialInstanceDynamic, UMaterialInterface>(
		TEXT("/Script/Engine"), TEXT("MaterialInstanceDynamic"), [](TClassBuilder<UMaterialInstanceDynamic>&) {});
}
