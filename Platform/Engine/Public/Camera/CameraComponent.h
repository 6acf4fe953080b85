#pragma once

// A camera placed in the world: the view it gives is its world place, its field
// of view and how that angle follows the view's shape.

#include "Camera/CameraTypes.h"
#include "Components/SceneComponent.h"
#include "Containers/EnumAsByte.h"
#include "CoreMinimal.h"

#include "CameraComponent.generated.h"

/**
 * The view of a camera. FieldOfView is the horizontal angle in degrees; the axis
 * constraint applies only when bOverrideAspectRatioAxisConstraint is set (the
 * engine's default, maintaining X, otherwise).
 */
UCLASS()
class ENGINE_API UCameraComponent : public USceneComponent
{
	GENERATED_BODY()
public:
	virtual void SetFieldOfView(float InFieldOfView) { FieldOfView = InFieldOfView; }
	void SetAspectRatio(float InAspectRatio) { AspectRatio = InAspectRatio; }
	void SetConstraintAspectRatio(bool bInConstrainAspectRatio) { bConstrainAspectRatio = bInConstrainAspectRatio; }
	/** The view from the camera's world place. */
	virtual void GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView);

	UPROPERTY()
	float FieldOfView = 90.0f;
	UPROPERTY()
	float AspectRatio = 1.777778f;
	UPROPERTY()
	bool bConstrainAspectRatio = false;
	UPROPERTY()
	bool bOverrideAspectRatioAxisConstraint = false;
	UPROPERTY()
	TEnumAsByte<EAspectRatioAxisConstraint> AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
};
