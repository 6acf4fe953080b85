// Projection and deprojection through a camera: the engine's axes, the horizontal
// field of view and the round trip between world and screen.

#include "Camera/CameraTypes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
	FMinimalViewInfo DemoView()
	{
		FMinimalViewInfo View;
		View.Location = FVector(272, -762, 461);
		// Pitch -30 and yaw 90 give a forward vector of about (0, 0.866, -0.5): along world +Y and
		// downwards.
		View.Rotation = FRotator(-30, 90, 0);
		View.FOV = 64.0f;
		View.AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
		return View;
	}
}

TEST(CameraProjection, TheViewCentreLooksAlongTheRotation)
{
	const FMinimalViewInfo View = DemoView();
	const FIntPoint Size(1280, 720);
	const FSceneViewProjectionData Data = View.CalculateProjectionData(Size);
	const FMatrix VP = Data.ComputeViewProjectionMatrix();
	FVector Origin, Direction;
	// (640, 360) is the exact middle of a 1280 by 720 view, so the ray must match the camera's
	// forward axis.
	FSceneView::DeprojectScreenToWorld(FVector2D(640, 360), Size, VP.Inverse(), Origin, Direction);
	const FVector Forward = View.Rotation.Vector();
	EXPECT_NEAR(Direction.X, Forward.X, 1e-9);
	EXPECT_NEAR(Direction.Y, Forward.Y, 1e-9);
	EXPECT_NEAR(Direction.Z, Forward.Z, 1e-9);
	// Ray origins lie on the near plane. Only on the view axis does the distance from the camera
	// equal the near distance; towards the corners it is longer.
	EXPECT_NEAR((Origin - View.Location).Size(), FSceneView::NearClippingPlane, 1e-6);
	// Screen right is the camera's right (world -X for yaw 90); screen up has a positive Z.
	FVector2D Right, Up;
	ASSERT_TRUE(FSceneView::ProjectWorldToScreen(View.Location + Forward * 500 + FVector(-50, 0, 0), Size, VP, Right));
	ASSERT_TRUE(FSceneView::ProjectWorldToScreen(View.Location + Forward * 500 + FVector(0, 0, 50), Size, VP, Up));
	EXPECT_GT(Right.X, 640.0);
	// Pixel Y grows downwards, so a point higher in the world has a smaller Y than the centre's
	// 360.
	EXPECT_LT(Up.Y, 360.0);
	FVector2D Behind;
	// A point behind the camera has no place on the screen, which the return value reports.
	EXPECT_FALSE(FSceneView::ProjectWorldToScreen(View.Location - Forward * 100, Size, VP, Behind));
}

TEST(CameraProjection, DeprojectionInvertsProjection)
{
	const FMinimalViewInfo View = DemoView();
	// Two wide views and one tall one, so an error in handling the aspect ratio cannot cancel out.
	for (const FIntPoint Size : {FIntPoint(1280, 720), FIntPoint(960, 540), FIntPoint(600, 900)})
	{
		const FMatrix VP = View.CalculateProjectionData(Size).ComputeViewProjectionMatrix();
		const FMatrix InvVP = VP.Inverse();
		// Covers a corner, an inner point, spots near the edges and fractional pixels; for 1280 by
		// 720 the second is (960, 396).
		for (const FVector2D Pixel : {FVector2D(0, 0), FVector2D(Size.X * 0.75, Size.Y * 0.55), FVector2D(Size.X - 1, 3), FVector2D(17.5, Size.Y - 0.5)})
		{
			FVector Origin, Direction;
			FSceneView::DeprojectScreenToWorld(Pixel, Size, InvVP, Origin, Direction);
			EXPECT_NEAR(Direction.Size(), 1.0, 1e-12);
			// Every point along one ray must land on the same pixel, whatever its depth.
			for (const double Distance : {5.0, 300.0, 4000.0})
			{
				FVector2D Back;
				ASSERT_TRUE(FSceneView::ProjectWorldToScreen(Origin + Direction * Distance, Size, VP, Back));
				EXPECT_NEAR(Back.X, Pixel.X, 1e-6);
				EXPECT_NEAR(Back.Y, Pixel.Y, 1e-6);
			}
		}
	}
}

TEST(CameraProjection, FieldOfViewAxisFollowsTheConstraint)
{
	// A point 32 degrees off the axis, horizontally, sits on the screen's side edge when the
	// 64 degrees are horizontal, whatever the shape of the view.
	FMinimalViewInfo View;
	View.FOV = 64.0f;
	const double Half = 32.0 * 3.14159265358979323846 / 180.0;
	// Edge lies 32 degrees to the right and Top 32 degrees up, both 1000 units away, as seen by a
	// camera at the origin looking along +X.
	const FVector Edge(1000.0 * std::cos(Half), 1000.0 * std::sin(Half), 0.0);
	const FVector Top(1000.0 * std::cos(Half), 0.0, 1000.0 * std::sin(Half));
	struct FCase
	{
		EAspectRatioAxisConstraint Axis;
		FIntPoint Size;
		bool bEdgeOnSide;
		bool bTopOnTop;
	} Cases[] = {
		{AspectRatio_MaintainXFOV, FIntPoint(1280, 720), true, false},
		{AspectRatio_MaintainXFOV, FIntPoint(500, 1000), true, false},
		{AspectRatio_MajorAxisFOV, FIntPoint(1280, 720), true, false},
		{AspectRatio_MajorAxisFOV, FIntPoint(500, 1000), false, true},
	};
	for (const FCase& Case : Cases)
	{
		View.AspectRatioAxisConstraint = Case.Axis;
		const FMatrix VP = View.CalculateProjectionData(Case.Size).ComputeViewProjectionMatrix();
		FVector2D EdgePixel, TopPixel;
		ASSERT_TRUE(FSceneView::ProjectWorldToScreen(Edge, Case.Size, VP, EdgePixel));
		ASSERT_TRUE(FSceneView::ProjectWorldToScreen(Top, Case.Size, VP, TopPixel));
		// Comparing against the flag checks misses as well as hits. With 64 degrees across 1280 by
		// 720, Top lands at about Y = -280, above the screen; with 64 degrees down 500 by 1000,
		// Edge lands at about X = 750, past the right side.
		EXPECT_EQ(std::abs(EdgePixel.X - Case.Size.X) < 1e-6, Case.bEdgeOnSide) << Case.Size.X;
		EXPECT_EQ(std::abs(TopPixel.Y) < 1e-6, Case.bTopOnTop) << Case.Size.X;
	}
	// Maintaining Y: the vertical angle is the one 64 degrees give at the camera's own aspect ratio.
	View.AspectRatioAxisConstraint = AspectRatio_MaintainYFOV;
	View.AspectRatio = 2.0f;
	// The view's own ratio is 1, unlike the camera's 2, so the result shows which of them sets the
	// vertical angle.
	const FIntPoint Square(800, 800);
	const FMatrix VP = View.CalculateProjectionData(Square).ComputeViewProjectionMatrix();
	// tan 32° is about 0.625; halved to 0.312 it gives a vertical half angle of about 17.35
	// degrees. Using the square view's ratio would give 32 instead.
	const double HalfY = std::atan(std::tan(Half) / 2.0);
	FVector2D TopPixel;
	ASSERT_TRUE(FSceneView::ProjectWorldToScreen(FVector(1000.0 * std::cos(HalfY), 0.0, 1000.0 * std::sin(HalfY)), Square, VP, TopPixel));
	EXPECT_NEAR(TopPixel.Y, 0.0, 1e-6);
}
