#pragma once

// What a camera hands the renderer: where it is, where it looks and how wide, and
// the projection built from that for a view of a given pixel size. The engine's
// camera frame: X forward, Y right, Z up; screens put (0, 0) at the top-left pixel
// corner with Y growing downwards.

#include "CoreMinimal.h"

/** Which field of view stays fixed when the view's aspect ratio changes. */
enum EAspectRatioAxisConstraint : int
{
	AspectRatio_MaintainYFOV,
	AspectRatio_MaintainXFOV,
	AspectRatio_MajorAxisFOV,
};

/**
 * The projection of one view: world-to-view rotation (with the engine's swap to
 * X right, Y up, Z forward), a reversed-Z infinite perspective whose clip w is the
 * view depth, and the view's size in pixels. Clip = world position (w 1) times
 * ComputeViewProjectionMatrix() in the engine's row-vector convention.
 */
struct FSceneViewProjectionData
{
	FVector ViewOrigin = FVector::ZeroVector;
	FMatrix ViewRotationMatrix = FMatrix::Identity;
	FMatrix ProjectionMatrix = FMatrix::Identity;
	FIntPoint ViewSize = FIntPoint(0, 0);

	FMatrix ComputeViewProjectionMatrix() const;
	/** Pixels per world unit at view depth 1 along X: the scale of world-space line thickness. */
	double GetPixelsPerUnitAtUnitDepth() const { return ProjectionMatrix.M[0][0] * 0.5 * ViewSize.X; }
};

/**
 * A camera's view: location, rotation, horizontal field of view in degrees and the
 * aspect ratio it was made for. With AspectRatio_MaintainXFOV the FOV is always the
 * horizontal one; with MaintainYFOV the vertical angle is the one FOV gives at
 * AspectRatio; MajorAxisFOV keeps X on wide views and Y on tall ones. The view is
 * never letterboxed here (bConstrainAspectRatio is kept for callers that read it).
 */
struct FMinimalViewInfo
{
	FVector Location = FVector::ZeroVector;
	FRotator Rotation = FRotator::ZeroRotator;
	float FOV = 90.0f;
	float AspectRatio = 1.777778f;
	bool bConstrainAspectRatio = false;
	EAspectRatioAxisConstraint AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;

	/** The projection of this view for a view of ViewSize pixels. */
	FSceneViewProjectionData CalculateProjectionData(const FIntPoint& ViewSize) const;
};

/** The engine's screen/world conversions over a view-projection matrix. */
class FSceneView
{
public:
	/** Pixel position of a world point; false when it lies behind the near plane. */
	static bool ProjectWorldToScreen(const FVector& WorldPosition, const FIntPoint& ViewSize, const FMatrix& ViewProjectionMatrix, FVector2D& OutScreenPos);
	/** The world ray through a pixel: origin on the near plane, unit direction away from the eye. */
	static void DeprojectScreenToWorld(const FVector2D& ScreenPos, const FIntPoint& ViewSize, const FMatrix& InvViewProjectionMatrix,
		FVector& OutWorldOrigin, FVector& OutWorldDirection);

	/** The near clipping distance, in world units, as the engine's default. */
	static constexpr double NearClippingPlane = 10.0;
};
