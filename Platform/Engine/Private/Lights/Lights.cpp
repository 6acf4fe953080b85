/*
 * Light actors each build one light component in their constructor and make it the root, so the
 * actor's transform is the light's. The rest is a list of namespace-scope constants whose
 * initialisers register the component and actor classes during static initialisation, with no
 * explicit call. Within one source file such constants initialise from top to bottom, and here a
 * light class comes after the light class it derives from.
 */
#include "Components/DirectionalLightComponent.h"
#include "Components/PointLightComponent.h"
#include "Components/SkyLightComponent.h"
#include "Engine/DirectionalLight.h"
#include "Engine/PointLight.h"
#include "Engine/SkyLight.h"
#include "UObject/ReflectionRegistry.h"

ADirectionalLight::ADirectionalLight()
{
	LightComponent = CreateDefaultSubobject<UDirectionalLightComponent>(FName(TEXT("LightComponent0")));
	SetRootComponent(LightComponent);
}

APointLight::APointLight()
{
	// PointLightComponent and LightComponent end up naming the same object: the first keeps the
	// derived type, the second lets code that knows only ALight reach it. Change both together.
	PointLightComponent = CreateDefaultSubobject<UPointLightComponent>(FName(TEXT("LightComponent0")));
	LightComponent = PointLightComponent;
	SetRootComponent(PointLightComponent);
}

ASkyLight::ASkyLight()
{
	LightComponent = CreateDefaultSubobject<USkyLightComponent>(FName(TEXT("SkyLightComponent0")));
	SetRootComponent(LightComponent);
}

namespace
{
	const TCHAR* const Package = TEXT("/Script/Engine");
	const FRegisterClass GRegisterLightComponentBase =
		FRegisterClass::Make<ULightComponentBase, USceneComponent>(Package, TEXT("LightComponentBase"), [](TClassBuilder<ULightComponentBase>&) {});
	const FRegisterClass GRegisterLightComponent =
		FRegisterClass::Make<ULightComponent, ULightComponentBase>(Package, TEXT("LightComponent"), [](TClassBuilder<ULightComponent>&) {});
	const FRegisterClass GRegisterDirectionalLightComponent = FRegisterClass::Make<UDirectionalLightComponent, ULightComponent>(
		Package, TEXT("DirectionalLightComponent"), [](TClassBuilder<UDirectionalLightComponent>&) {});
	const FRegisterClass GRegisterLocalLightComponent =
		FRegisterClass::Make<ULocalLightComponent, ULightComponent>(Package, TEXT("LocalLightComponent"), [](TClassBuilder<ULocalLightComponent>&) {});
	const FRegisterClass GRegisterPointLightComponent =
		FRegisterClass::Make<UPointLightComponent, ULocalLightComponent>(Package, TEXT("PointLightComponent"), [](TClassBuilder<UPointLightComponent>&) {});
	// The sky light branches off at ULightComponentBase, and its actor below at AActor, so a
	// search for ULightComponent or ALight does not find it.
	const FRegisterClass GRegisterSkyLightComponent =
		FRegisterClass::Make<USkyLightComponent, ULightComponentBase>(Package, TEXT("SkyLightComponent"), [](TClassBuilder<USkyLightComponent>&) {});
	// The actor classes pass their C++ name, prefix included, as an extra argument that the
	// component registrations leave out.
	const FRegisterClass GRegisterLight = FRegisterClass::Make<ALight, AActor>(
		Package, TEXT("Light"), [](TClassBuilder<ALight>&) {}, TEXT("ALight"));
	const FRegisterClass GRegisterDirectionalLight =
		FRegisterClass::Make<ADirectionalLight, ALight>(
			Package, TEXT("DirectionalLight"), [](TClassBuilder<ADirectionalLight>&) {}, TEXT("ADirectionalLight"));
	const FRegisterClass GRegisterPointLight =
		FRegisterClass::Make<APointLight, ALight>(
			Package, TEXT("PointLight"), [](TClassBuilder<APointLight>&) {}, TEXT("APointLight"));
	const FRegisterClass GRegisterSkyLight =
		FRegisterClass::Make<ASkyLight, AActor>(
			Package, TEXT("SkyLight"), [](TClassBuilder<ASkyLight>&) {}, TEXT("ASkyLight"));
}
