/*
 * Rasterises clip-space triangles and lines, and blends 2-D rectangles and pixels, into an array
 * of linear colours with a parallel array of 1/w depths. 3-D input is cut at the near plane first,
 * because the step to screen space divides by w; then the pixel centres within the shape's bounds
 * are tested one by one. Triangles test and write depth, while lines at most test it, so surfaces
 * have to be drawn before the lines they should hide. Blending leaves depth alone.
 */
#include "Renderer/ZMFrame.h"

#include <cmath>

namespace
{
	// The edge function of P against the directed edge A->B (twice the signed area).
	double Edge(double AX, double AY, double BX, double BY, double PX, double PY) { return (BX - AX) * (PY - AY) - (BY - AY) * (PX - AX); }

	// Top-left rule for a counter-clockwise (positive-area, y down) triangle: a pixel
	// centre exactly on an edge belongs to it only when the edge is a top or left one.
	bool IsTopLeft(double AX, double AY, double BX, double BY)
	{
		const double DX = BX - AX;
		const double DY = BY - AY;
		return (DY == 0.0 && DX < 0.0) || DY > 0.0;
	}

	// A pixel index from a coordinate, kept within [Lo, Hi] whatever the coordinate (huge or not a number).
	int32 PixelIndex(double Value, int32 Lo, int32 Hi)
	{
		// The negated comparison sends NaN to Lo, and the cast is reached only by values strictly
		// between the limits.
		if (!(Value > Lo))
		{
			return Lo;
		}
		return Value < Hi ? static_cast<int32>(Value) : Hi;
	}

	// Interpolates before the divide by w, where position and colour both vary linearly along the
	// edge.
	FZMClipVertex LerpClip(const FZMClipVertex& A, const FZMClipVertex& B, double T)
	{
		FZMClipVertex Out;
		Out.Clip = FVector4(A.Clip.X + (B.Clip.X - A.Clip.X) * T, A.Clip.Y + (B.Clip.Y - A.Clip.Y) * T, A.Clip.Z + (B.Clip.Z - A.Clip.Z) * T,
			A.Clip.W + (B.Clip.W - A.Clip.W) * T);
		const float TF = static_cast<float>(T);
		Out.Color = A.Color + (B.Color - A.Color) * TF;
		return Out;
	}
}

FZMFrame::FZMFrame(int32 InWidth, int32 InHeight, const FLinearColor& Clear) : Width(FMath::Max(InWidth, 0)), Height(FMath::Max(InHeight, 0))
{
	// Negative sizes have become zero by now, which leaves both arrays empty.
	Pixels.Init(Clear, Width * Height);
	// Anything past the near cut has a positive 1/w, so the first surface at a pixel beats this
	// zero.
	Depth.Init(0.0, Width * Height);
}

// Maps x/w from -1..1 to 0..Width and flips y, so that +1 is the top. W must not be zero, which
// the near cut ensures. On a frame 200 wide, x = 5 and w = 10 give (0.5 + 1) * 0.5 * 200 = 150.
FZMFrame::FScreenVertex FZMFrame::ToScreen(const FVector4& Clip, const FLinearColor& Color) const
{
	const double InvW = 1.0 / Clip.W;
	return FScreenVertex{(Clip.X * InvW + 1.0) * 0.5 * Width, (1.0 - Clip.Y * InvW) * 0.5 * Height, InvW, Color};
}

void FZMFrame::DrawClipTriangle(const FZMClipVertex& A, const FZMClipVertex& B, const FZMClipVertex& C)
{
	// Cut the polygon at w = NearW (Sutherland-Hodgman against one plane): at most four corners.
	const FZMClipVertex In[3] = {A, B, C};
	FZMClipVertex Out[4];
	int32 Count = 0;
	for (int32 Index = 0; Index < 3; ++Index)
	{
		const FZMClipVertex& P = In[Index];
		const FZMClipVertex& Q = In[(Index + 1) % 3];
		const bool bPIn = P.Clip.W >= NearW;
		const bool bQIn = Q.Clip.W >= NearW;
		if (bPIn)
		{
			Out[Count++] = P;
		}
		if (bPIn != bQIn)
		{
			// The two ends lie on different sides, so the divisor is not zero. Ends at w = 5 and w
			// = 15 are cut at T = 0.5.
			Out[Count++] = LerpClip(P, Q, (NearW - P.Clip.W) / (Q.Clip.W - P.Clip.W));
		}
	}
	// The cut leaves no corners, three or four; none means the whole triangle is nearer than the
	// plane.
	if (Count < 3)
	{
		return;
	}
	const FScreenVertex S0 = ToScreen(Out[0].Clip, Out[0].Color);
	// The remaining polygon is convex, so a fan from its first corner covers it; four corners make
	// two triangles.
	for (int32 Index = 1; Index + 1 < Count; ++Index)
	{
		RasterTriangle(S0, ToScreen(Out[Index].Clip, Out[Index].Color), ToScreen(Out[Index + 1].Clip, Out[Index + 1].Color));
	}
}

void FZMFrame::RasterTriangle(const FScreenVertex& InA, const FScreenVertex& InB, const FScreenVertex& InC)
{
	const FScreenVertex* V0 = &InA;
	const FScreenVertex* V1 = &InB;
	const FScreenVertex* V2 = &InC;
	double Area = Edge(V0->X, V0->Y, V1->X, V1->Y, V2->X, V2->Y);
	// A sliver without area would lead to a division by zero below, and non-finite corners cannot
	// be rasterised.
	if (!(std::isfinite(Area)) || Area == 0.0)
	{
		return;
	}
	if (Area < 0.0)
	{
		// Both windings are drawn: swapping two corners makes the area positive, which the inside
		// test relies on.
		std::swap(V1, V2);
		Area = -Area;
	}
	const double MinX = FMath::Min(V0->X, FMath::Min(V1->X, V2->X));
	const double MaxX = FMath::Max(V0->X, FMath::Max(V1->X, V2->X));
	const double MinY = FMath::Min(V0->Y, FMath::Min(V1->Y, V2->Y));
	const double MaxY = FMath::Max(V0->Y, FMath::Max(V1->Y, V2->Y));
	// Lower limits may reach Width and upper ones may fall to -1, so a triangle wholly off one
	// side gives an empty loop: left of the frame, X0 is 0 and X1 is -1.
	const int32 X0 = PixelIndex(std::floor(MinX - 0.5), 0, Width);
	const int32 X1 = PixelIndex(std::ceil(MaxX - 0.5), -1, Width - 1);
	const int32 Y0 = PixelIndex(std::floor(MinY - 0.5), 0, Height);
	const int32 Y1 = PixelIndex(std::ceil(MaxY - 0.5), -1, Height - 1);
	const bool bTL0 = IsTopLeft(V1->X, V1->Y, V2->X, V2->Y);
	const bool bTL1 = IsTopLeft(V2->X, V2->Y, V0->X, V0->Y);
	const bool bTL2 = IsTopLeft(V0->X, V0->Y, V1->X, V1->Y);
	for (int32 Y = Y0; Y <= Y1; ++Y)
	{
		const double PY = Y + 0.5;
		for (int32 X = X0; X <= X1; ++X)
		{
			const double PX = X + 0.5;
			const double E0 = Edge(V1->X, V1->Y, V2->X, V2->Y, PX, PY);
			const double E1 = Edge(V2->X, V2->Y, V0->X, V0->Y, PX, PY);
			const double E2 = Edge(V0->X, V0->Y, V1->X, V1->Y, PX, PY);
			// A centre exactly on an edge counts only if that edge owns its pixels. Neighbours of
			// the same winding follow their common edge in opposite directions, so just one of
			// them owns it.
			if (E0 < 0.0 || E1 < 0.0 || E2 < 0.0 || (E0 == 0.0 && !bTL0) || (E1 == 0.0 && !bTL1) || (E2 == 0.0 && !bTL2))
			{
				continue;
			}
			// Each edge value is twice the area of the part opposite its corner, so the three
			// weights add up to 1.
			const double L0 = E0 / Area;
			const double L1 = E1 / Area;
			const double L2 = E2 / Area;
			// 1/w, unlike w itself, is linear across the screen and can be interpolated directly.
			const double InvW = L0 * V0->InvW + L1 * V1->InvW + L2 * V2->InvW;
			const int32 Index = Y * Width + X;
			// At equal depth the surface drawn first stays; a NaN is rejected too.
			if (!(InvW > Depth[Index]))
			{
				continue;
			}
			Depth[Index] = InvW;
			// Perspective-correct: colours are linear in 1/w-weighted barycentrics.
			const double W0 = L0 * V0->InvW / InvW;
			const double W1 = L1 * V1->InvW / InvW;
			const double W2 = L2 * V2->InvW / InvW;
			FLinearColor Color = V0->Color * static_cast<float>(W0) + V1->Color * static_cast<float>(W1) + V2->Color * static_cast<float>(W2);
			Color.A = 1.0f;
			Pixels[Index] = Color;
		}
	}
}

void FZMFrame::DrawClipLine(
	const FVector4& InA, const FVector4& InB, const FLinearColor& Color, double Thickness, double PixelsPerUnit, bool bDepthTest)
{
	FVector4 A = InA;
	FVector4 B = InB;
	if (A.W < NearW && B.W < NearW)
	{
		return;
	}
	if (A.W < NearW || B.W < NearW)
	{
		// Exactly one end is in front here, so the divisor is not zero, and the cut replaces the
		// end behind the plane.
		const double T = (NearW - A.W) / (B.W - A.W);
		const FVector4 Cut(A.X + (B.X - A.X) * T, A.Y + (B.Y - A.Y) * T, A.Z + (B.Z - A.Z) * T, NearW);
		(A.W < NearW ? A : B) = Cut;
	}
	const FScreenVertex SA = ToScreen(A, Color);
	const FScreenVertex SB = ToScreen(B, Color);
	const double DX = SB.X - SA.X;
	const double DY = SB.Y - SA.Y;
	const double Length = std::sqrt(DX * DX + DY * DY);
	// A line seen end-on shrinks to a point and has no direction to widen, so it draws nothing.
	if (!std::isfinite(Length) || Length < 1e-9)
	{
		return;
	}
	// World-space thickness shrinks with distance, as the engine's lines do; never below a pixel.
	const double WidthA = FMath::Max(1.0, Thickness * PixelsPerUnit * SA.InvW);
	const double WidthB = FMath::Max(1.0, Thickness * PixelsPerUnit * SB.InvW);
	// The whole line gets the mean of its two end widths: 3 and 1 pixels average 2, which is 1
	// pixel on either side.
	const double HalfWidth = 0.5 * (WidthA + WidthB) * 0.5;
	const double NX = -DY / Length * HalfWidth;
	const double NY = DX / Length * HalfWidth;
	// Walk the quad's pixels; the depth test carries a small bias so lines on a surface stay visible.
	const double MinX = FMath::Min(SA.X, SB.X) - HalfWidth;
	const double MaxX = FMath::Max(SA.X, SB.X) + HalfWidth;
	const double MinY = FMath::Min(SA.Y, SB.Y) - HalfWidth;
	const double MaxY = FMath::Max(SA.Y, SB.Y) + HalfWidth;
	const int32 X0 = PixelIndex(std::floor(MinX), 0, Width);
	const int32 X1 = PixelIndex(std::floor(MaxX), -1, Width - 1);
	const int32 Y0 = PixelIndex(std::floor(MinY), 0, Height);
	const int32 Y1 = PixelIndex(std::floor(MaxY), -1, Height - 1);
	const double NLength = std::sqrt(NX * NX + NY * NY);
	for (int32 Y = Y0; Y <= Y1; ++Y)
	{
		for (int32 X = X0; X <= X1; ++X)
		{
			const double PX = X + 0.5 - SA.X;
			const double PY = Y + 0.5 - SA.Y;
			// The pixel's position projected onto the line, 0 at A and 1 at B; pixels beyond
			// either end are skipped, so the ends are square.
			const double Along = (PX * DX + PY * DY) / (Length * Length);
			if (Along < 0.0 || Along > 1.0)
			{
				continue;
			}
			// Dividing by the normal's length turns the dot product into a distance in pixels from
			// the centre line.
			const double Across = std::abs(PX * NX + PY * NY) / NLength;
			if (Across > HalfWidth)
			{
				continue;
			}
			// 1/w is linear along the screen-space segment.
			const double InvW = SA.InvW + (SB.InvW - SA.InvW) * Along;
			const int32 Index = Y * Width + X;
			// With a surface at 0.0100, a line at 0.0099 passes because 0.0099 * 1.02 is 0.010098.
			// Depth is not written, so where lines cross, the later one shows.
			if (bDepthTest && InvW * 1.02 < Depth[Index])
			{
				continue;
			}
			Pixels[Index] = FLinearColor(Color.R, Color.G, Color.B, 1.0f);
		}
	}
}

void FZMFrame::BlendPixel(int32 X, int32 Y, const FLinearColor& Color, float Coverage)
{
	if (X < 0 || Y < 0 || X >= Width || Y >= Height)
	{
		return;
	}
	// Alpha 0.5 at coverage 0.5 gives 0.25: a quarter of the new colour over three quarters of the
	// old.
	const float Alpha = FMath::Clamp(Color.A * Coverage, 0.0f, 1.0f);
	if (Alpha <= 0.0f)
	{
		return;
	}
	FLinearColor& Dest = Pixels[Y * Width + X];
	Dest.R = Color.R * Alpha + Dest.R * (1.0f - Alpha);
	Dest.G = Color.G * Alpha + Dest.G * (1.0f - Alpha);
	Dest.B = Color.B * Alpha + Dest.B * (1.0f - Alpha);
	Dest.A = 1.0f;
}

void FZMFrame::BlendRect(double X0, double Y0, double X1, double Y1, const FLinearColor& Color)
{
	// Rejects empty and inverted rectangles, and NaN edges as well.
	if (!(X1 > X0) || !(Y1 > Y0))
	{
		return;
	}
	const int32 IX0 = PixelIndex(std::floor(X0), 0, Width);
	// The right edge is exclusive: X1 = 10 ends at pixel 9, and X1 = 10.25 at pixel 10 with a
	// quarter of its width covered.
	const int32 IX1 = PixelIndex(std::ceil(X1) - 1.0, -1, Width - 1);
	const int32 IY0 = PixelIndex(std::floor(Y0), 0, Height);
	const int32 IY1 = PixelIndex(std::ceil(Y1) - 1.0, -1, Height - 1);
	for (int32 Y = IY0; Y <= IY1; ++Y)
	{
		// The overlap of the rectangle with this row: from 2.25 to 4, row 2 counts 0.75 and row 3
		// counts 1.
		const double CoverY = FMath::Min(Y1, Y + 1.0) - FMath::Max(Y0, static_cast<double>(Y));
		for (int32 X = IX0; X <= IX1; ++X)
		{
			const double CoverX = FMath::Min(X1, X + 1.0) - FMath::Max(X0, static_cast<double>(X));
			BlendPixel(X, Y, Color, static_cast<float>(CoverX * CoverY));
		}
	}
}
