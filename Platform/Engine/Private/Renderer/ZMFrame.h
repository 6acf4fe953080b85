#pragma once

// A software frame for screenshots: linear colour and depth per pixel, with the
// 3-D triangles and lines of the scene and the 2-D tiles and glyphs of the canvas.
// Pixel centres sit at half-integers, triangles follow the top-left fill rule so a
// shared edge is drawn once, and nothing depends on anything but the inputs.

#include "CoreMinimal.h"

/** A point in clip space (row-vector convention: clip = world * ViewProjection) with its colour. */
struct FZMClipVertex
{
	FVector4 Clip;
	FLinearColor Color;
};

/**
 * One frame of Width x Height pixels. Depth holds 1/w of the nearest surface drawn
 * (0 where nothing was), so larger is closer; 2-D drawing ignores depth. Clip-space
 * input is cut at the near plane w = NearW before it reaches the screen.
 */
class FZMFrame
{
public:
	FZMFrame(int32 InWidth, int32 InHeight, const FLinearColor& Clear);

	int32 GetWidth() const { return Width; }
	int32 GetHeight() const { return Height; }
	const FLinearColor& GetPixel(int32 X, int32 Y) const { return Pixels[Y * Width + X]; }
	/** 1/w of the surface at the pixel, 0 when the pixel shows no surface. */
	double GetDepth(int32 X, int32 Y) const { return Depth[Y * Width + X]; }
	const TArray<FLinearColor>& GetPixels() const { return Pixels; }

	/** Depth-tested, depth-writing triangle in clip space, colours interpolated perspective-correctly. */
	void DrawClipTriangle(const FZMClipVertex& A, const FZMClipVertex& B, const FZMClipVertex& C);
	/**
	 * Line in clip space, depth-tested unless bDepthTest is false; Thickness is in world
	 * units (0 draws one pixel wide), PixelsPerUnit the scale at w = 1.
	 */
	void DrawClipLine(
		const FVector4& A, const FVector4& B, const FLinearColor& Color, double Thickness, double PixelsPerUnit, bool bDepthTest = true);

	/** Blends Color over the pixel rectangle [X0,X1) x [Y0,Y1) with partial coverage at fractional edges. */
	void BlendRect(double X0, double Y0, double X1, double Y1, const FLinearColor& Color);
	/** Blends Color at one pixel with Coverage (0..1) times its alpha. */
	void BlendPixel(int32 X, int32 Y, const FLinearColor& Color, float Coverage);

	/** The near plane in clip w (view depth in world units). */
	static constexpr double NearW = 10.0;

private:
	struct FScreenVertex
	{
		double X, Y, InvW;
		FLinearColor Color;
	};
	void RasterTriangle(const FScreenVertex& A, const FScreenVertex& B, const FScreenVertex& C);
	FScreenVertex ToScreen(const FVector4& Clip, const FLinearColor& Color) const;

	int32 Width;
	int32 Height;
	TArray<FLinearColor> Pixels;
	TArray<double> Depth;
};
