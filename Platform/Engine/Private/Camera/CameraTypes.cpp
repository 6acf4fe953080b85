/*
 * Turns a camera's placement and field of view into matrices and uses them to map between world
 * space and viewport pixels. CalculateProjectionData makes the rotation and projection,
 * ComputeViewProjectionMatrix joins them with the origin, and the two FSceneView functions take
 * that product or its inverse. Vectors are rows, so matrix products apply from left to right.
 */
#include "Camera/CameraTypes.h"

#include <cmath>

namespace
{
	FMatrix MakeRows(const FVector4& R0, const FVector4& R1, const FVector4& R2, const FVector4& R3)
	{
		FMatrix M;
		const FVector4* Rows[4] = {&R0, &R1, &R2, &R3};
		for (int32 I = 0; I < 4; ++I)
		{
			M.M[I][0] = Rows[I]->X;
			M.M[I][1] = Rows[I]->Y;
			M.M[I][2] = Rows[I]->Z;
			M.M[I][3] = Rows[I]->W;
		}
		return M;
	}
}

FMatrix FSceneViewProjectionData::ComputeViewProjectionMatrix() const
{
	// The origin is moved to zero first, so that the rotation turns about the camera.
	FMatrix Translation = FMatrix::Identity;
	Translation.M[3][0] = -ViewOrigin.X;
	Translation.M[3][1] = -ViewOrigin.Y;
	Translation.M[3][2] = -ViewOrigin.Z;
	return Translation * ViewRotationMatrix * ProjectionMatrix;
}

FSceneViewProjectionData FMinimalViewInfo::CalculateProjectionData(const FIntPoint& ViewSize) const
{
	FSceneViewProjectionData Data;
	Data.ViewOrigin = Location;
	Data.ViewSize = ViewSize;
	// The rotation's rows are the camera axes in world space; its transpose takes world to camera.
	const FMatrix WorldToCamera = FRotationMatrix(Rotation).GetTransposed();
	// Reorders the axes: camera X (forward) becomes view Z, Y (right) becomes X and Z (up) becomes
	// Y.
	const FMatrix Swap = MakeRows(FVector4(0, 0, 1, 0), FVector4(1, 0, 0, 0), FVector4(0, 1, 0, 0), FVector4(0, 0, 0, 1));
	Data.ViewRotationMatrix = WorldToCamera * Swap;

	const double ViewAspect = ViewSize.Y > 0 ? static_cast<double>(ViewSize.X) / ViewSize.Y : 1.0;
	// The clamp keeps the half angle above 0 and below 90 degrees, so the tangent is finite and
	// the division by it is sound.
	const double TanHalf = std::tan(FMath::Clamp(static_cast<double>(FOV), 0.001, 179.0) * 0.5 * (3.14159265358979323846 / 180.0));
	double XScale = 1.0 / TanHalf;
	// At 90 degrees in a 1920x1080 view, XScale is 1 and YScale about 1.78.
	double YScale = XScale * ViewAspect;
	if (AspectRatioAxisConstraint == AspectRatio_MaintainYFOV)
	{
		const double CameraAspect = AspectRatio > 0.0f ? static_cast<double>(AspectRatio) : 1.0;
		YScale = CameraAspect / TanHalf;
		XScale = YScale / ViewAspect;
	}
	else if (AspectRatioAxisConstraint == AspectRatio_MajorAxisFOV && ViewAspect < 1.0)
	{
		// In a view taller than wide the angle applies vertically: 90 degrees at 500x1000 gives
		// YScale 1 and XScale 2.
		YScale = 1.0 / TanHalf;
		XScale = YScale / ViewAspect;
	}
	// Clip W becomes the view depth and clip Z the near distance, so depth is near divided by
	// distance.
	Data.ProjectionMatrix =
		MakeRows(FVector4(XScale, 0, 0, 0), FVector4(0, YScale, 0, 0), FVector4(0, 0, 0, 1), FVector4(0, 0, FSceneView::NearClippingPlane, 0));
	return Data;
}

bool FSceneView::ProjectWorldToScreen(
	const FVector& WorldPosition, const FIntPoint& ViewSize, const FMatrix& ViewProjectionMatrix, FVector2D& OutScreenPos)
{
	const FVector4 Clip = ViewProjectionMatrix.TransformFVector4(FVector4(WorldPosition, 1.0));
	// Points at or behind the camera plane, and a NaN W, are refused and leave OutScreenPos
	// untouched.
	if (!(Clip.W > 0.0))
	{
		return false;
	}
	const double NX = Clip.X / Clip.W;
	const double NY = Clip.Y / Clip.W;
	OutScreenPos = FVector2D((NX + 1.0) * 0.5 * ViewSize.X, (1.0 - NY) * 0.5 * ViewSize.Y);
	return true;
}

void FSceneView::DeprojectScreenToWorld(const FVector2D& ScreenPos, const FIntPoint& ViewSize, const FMatrix& InvViewProjectionMatrix,
	FVector& OutWorldOrigin, FVector& OutWorldDirection)
{
	// An empty viewport side counts as its centre, which avoids dividing by zero.
	const double NX = ViewSize.X > 0 ? 2.0 * ScreenPos.X / ViewSize.X - 1.0 : 0.0;
	const double NY = ViewSize.Y > 0 ? 1.0 - 2.0 * ScreenPos.Y / ViewSize.Y : 0.0;
	// Reversed Z: depth 1 is the near plane, 0.01 a point a hundred near distances away.
	const FVector4 NearH = InvViewProjectionMatrix.TransformFVector4(FVector4(NX, NY, 1.0, 1.0));
	const FVector4 FarH = InvViewProjectionMatrix.TransformFVector4(FVector4(NX, NY, 0.01, 1.0));
	const FVector Near(NearH.X / NearH.W, NearH.Y / NearH.W, NearH.Z / NearH.W);
	const FVector Far(FarH.X / FarH.W, FarH.Y / FarH.W, FarH.Z / FarH.W);
	OutWorldOrigin = Near;
	OutWorldDirection = (Far - Near).GetSafeNormal();
}
