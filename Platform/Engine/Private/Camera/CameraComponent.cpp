/*
 * Fills a view description from a camera component's placement and settings, builds a camera actor
 * with such a component as its root, and registers both classes.
 */
#include "Camera/CameraActor.h"
#include "Camera/CameraComponent.h"
#include "UObject/ReflectionRegistry.h"

void UCameraComponent::GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView)
{
	DesiredView.Location = GetComponentLocation();
	DesiredView.Rotation = GetComponentRotation();
	DesiredView.FOV = FieldOfView;
	DesiredView.AspectRatio = AspectRatio;
	DesiredView.bConstrainAspectRatio = bConstrainAspectRatio;
	// The component's own constraint counts only when its override flag is set; otherwise the
	// horizontal field of view is kept.
	DesiredView.AspectRatioAxisConstraint = bOverrideAspectRatioAxisConstraint ? AspectRatioAxisConstraint.GetValue() : AspectRatio_MaintainXFOV;
}

ACameraActor::ACameraActor()
{
	// The component must exist before it can be made the root.
	CameraComponent = CreateDefaultSubobject<UCameraComponent>(FName(TEXT("CameraComponent")));
	SetRootComponent(CameraComponent);
}

namespace
{
	const FRegisterClass GRegisterCameraComponent = FRegisterClass::Make<UCameraComponent, USceneComponent>(
		TEXT("/Script/Engine"), TEXT("CameraComponent"), [](TClassBuilder<UCameraComponent>&) {});
	const FRegisterClass GRegisterCameraActor =
		FRegisterClass::Make<ACameraActor, AActor>(
			TEXT("/Script/Engine"), TEXT("CameraActor"), [](TClassBuilder<ACameraActor>&) {}, TEXT("ACameraActor"));
}
