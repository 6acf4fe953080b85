#pragma once

// Draws a gathered scene through one view into a frame: lit triangle meshes with a
// depth buffer, then the world's lines. Lighting is diffuse and two-sided (a
// surface seen from behind is lit as its visible side): the sky or a small fixed
// ambient, directional lights and point lights with the engine's windowed
// inverse-square falloff. Smooth meshes without normals get per-corner normals
// averaged over the faces round the corner that meet it at under 60 degrees, so
// creases stay sharp. Output depends only on the scene and the view.

#include "Camera/CameraTypes.h"
#include "CoreMinimal.h"
#include "Rendering/RenderMeshSource.h"

class FZMFrame;

/**
 * One light as recorded for rendering. Directional lights shine along Direction
 * (from the light into the scene); point lights sit at Position and reach
 * AttenuationRadius; a sky light adds Intensity times Color everywhere.
 */
struct FZMRenderLight
{
	enum class EType : uint8
	{
		Directional,
		Point,
		Sky,
	};
	EType Type = EType::Directional;
	FVector Position = FVector::ZeroVector;
	FVector Direction = FVector(0, 0, -1);
	FLinearColor Color = FLinearColor::White;
	float Intensity = 1.0f;
	float AttenuationRadius = 1000.0f;
};

/** A world line; priority 0 is depth-tested, higher priorities draw over everything. */
struct FZMRenderLine
{
	FVector Start = FVector::ZeroVector;
	FVector End = FVector::ZeroVector;
	FLinearColor Color = FLinearColor::White;
	float Thickness = 0.0f;
	uint8 DepthPriority = 0;
};

/** Everything the renderer draws of one world in one frame. */
struct FZMRenderScene
{
	TArray<FZMRenderMesh> Meshes;
	TArray<FZMRenderLine> Lines;
	TArray<FZMRenderLight> Lights;
};

namespace ZMSceneRenderer
{
	/** Clears the frame to the background and draws the scene through the view. */
	void Render(const FZMRenderScene& Scene, const FSceneViewProjectionData& View, FZMFrame& Frame);
	/** Diffuse light reaching a surface at Point with unit Normal (already facing the viewer). */
	FLinearColor Irradiance(const FZMRenderScene& Scene, const FVector& Point, const FVector& Normal);
	/** The background at a row, as a fraction of the height from the top. */
	FLinearColor Background(double Fraction);
}
