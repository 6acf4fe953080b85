#pragma once

// What the device demo's units share: the palette of balls and hull outlines, the report
// line helper and the fixed figures of the bowl and its balls.

#include "CoreMinimal.h"
#include "Math/Color.h"

namespace ZMDemo
{
	/** Ball n gets colour n mod 3, hull outline d colour d mod 3. */
	inline const FLinearColor Palette[3] = {
		FLinearColor(0.21f, 0.75f, 0.55f, 1.0f),
		FLinearColor(0.76f, 0.32f, 0.63f, 1.0f),
		FLinearColor(1.0f, 0.25f, 0.05f, 1.0f),
	};

	/** Radius every ball is treated as (the basic sphere of radius 50 at scale 0.32). */
	constexpr double BallRadius = 16.0;
	constexpr double BallScale = 0.32;
	/** The bowl's outer radius and the top of the caught region. */
	constexpr double BowlRadius = 158.0;
	constexpr double CaughtTop = 148.0;

	/** The machine's make and model and operating system, as the START and result lines give them. */
	FString DeviceText();
	FString OSText();
}
