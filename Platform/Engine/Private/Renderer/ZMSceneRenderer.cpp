/*
 * Draws a gathered scene into a frame on the CPU: background gradient, then meshes, then lines.
 * Light is computed at each triangle corner and multiplied by the mesh colour, and the frame
 * interpolates the result across the triangle. The order matters, because the background covers
 * every pixel without touching depth, the meshes fill the depth, and the lines are tested against
 * it.
 */
#include "Renderer/ZMSceneRenderer.h"

#include "Renderer/ZMFrame.h"

#include <cmath>

namespace
{
	// Light scales that put the demo's recorded intensities (a directional light of a
	// few lux, point lights of thousands of units) into the frame's 0..1 range.
	constexpr double DirectionalScale = 0.18;
	constexpr double PointScale = 1.0 / 20000.0;
	constexpr double PointReference = 500.0; // distance at which a point light gives Intensity x PointScale
	// Used only when the scene has no sky light, so surfaces that no light reaches are not black.
	constexpr float DefaultAmbient = 0.08f;

	FVector4 ToClip(const FMatrix& ViewProjection, const FVector& P) { return ViewProjection.TransformFVector4(FVector4(P, 1.0)); }

	// Per-corner normals: each corner averages the area-weighted normals of the faces round its
	// vertex that lie within 60 degrees of its own face, in face order.
	TArray<FVector> CornerNormals(const FZMRenderMesh& Mesh)
	{
		const int32 VertexCount = Mesh.Positions.Num();
		const int32 FaceCount = Mesh.Indices.Num() / 3;
		TArray<FVector> Faces;
		Faces.SetNumZeroed(FaceCount);
		// Becomes an offset table in which the slots for vertex V run from Start[V] up to Start[V
		// + 1]. Counts are stored one place later so that the running sum turns them into offsets:
		// 2, 1 and 3 become 0, 2, 3, 6.
		TArray<int32> Start;
		Start.SetNumZeroed(VertexCount + 1);
		for (int32 F = 0; F < FaceCount; ++F)
		{
			const int32* I = &Mesh.Indices[F * 3];
			// A face with an index out of range keeps a zero normal; the later passes skip it for
			// that and can use the other indices unchecked.
			if (I[0] < 0 || I[1] < 0 || I[2] < 0 || I[0] >= VertexCount || I[1] >= VertexCount || I[2] >= VertexCount)
			{
				continue;
			}
			// Left unnormalised on purpose: its length is twice the face's area, which is the
			// weight in the sums below.
			Faces[F] = (Mesh.Positions[I[1]] - Mesh.Positions[I[0]]).Cross(Mesh.Positions[I[2]] - Mesh.Positions[I[0]]);
			for (int32 K = 0; K < 3; ++K)
			{
				++Start[I[K] + 1];
			}
		}
		for (int32 V = 0; V < VertexCount; ++V)
		{
			Start[V + 1] += Start[V];
		}
		// A copy serves as the write position of each vertex, because Start is needed unchanged
		// afterwards.
		TArray<int32> Fill = Start;
		TArray<int32> Around;
		Around.SetNumZeroed(Start[VertexCount]);
		for (int32 F = 0; F < FaceCount; ++F)
		{
			if (Faces[F].IsZero())
			{
				continue;
			}
			for (int32 K = 0; K < 3; ++K)
			{
				const int32 V = Mesh.Indices[F * 3 + K];
				Around[Fill[V]++] = F;
			}
		}
		// The cosine of 60 degrees. Cube faces meet at 90 degrees (cosine 0) and keep hard edges,
		// while neighbouring sides of a 16-sided cylinder differ by 22.5 degrees (about 0.92) and
		// blend.
		constexpr double CreaseCos = 0.5;
		TArray<FVector> Corners;
		Corners.SetNumZeroed(FaceCount * 3);
		for (int32 F = 0; F < FaceCount; ++F)
		{
			const FVector Own = Faces[F].GetSafeNormal();
			// The corners of a face without area stay zero, and Render then falls back to another
			// normal.
			if (Own.IsZero())
			{
				continue;
			}
			for (int32 K = 0; K < 3; ++K)
			{
				const int32 V = Mesh.Indices[F * 3 + K];
				FVector Sum = FVector::ZeroVector;
				for (int32 J = Start[V]; J < Start[V + 1]; ++J)
				{
					const FVector& Other = Faces[Around[J]];
					if (Other.GetSafeNormal().Dot(Own) > CreaseCos)
					{
						Sum += Other;
					}
				}
				Corners[F * 3 + K] = Sum.GetSafeNormal();
			}
		}
		return Corners;
	}
}

FLinearColor ZMSceneRenderer::Background(double Fraction)
{
	const FLinearColor Top(0.085f, 0.10f, 0.13f, 1.0f);
	const FLinearColor Bottom(0.025f, 0.03f, 0.04f, 1.0f);
	return Top + (Bottom - Top) * static_cast<float>(FMath::Clamp(Fraction, 0.0, 1.0));
}

// Adds up the light arriving at a point, unclamped, so several lights can exceed 1. The normal
// must have unit length and already face the viewer's side. The added colours carry zero alpha,
// which keeps the sum's alpha at 1.
FLinearColor ZMSceneRenderer::Irradiance(const FZMRenderScene& Scene, const FVector& Point, const FVector& Normal)
{
	FLinearColor Sum(0.0f, 0.0f, 0.0f, 1.0f);
	bool bSky = false;
	for (const FZMRenderLight& Light : Scene.Lights)
	{
		double Amount = 0.0;
		switch (Light.Type)
		{
		case FZMRenderLight::EType::Sky:
			bSky = true;
			Amount = Light.Intensity;
			break;
		case FZMRenderLight::EType::Directional:
			// Direction points away from the light, hence the minus sign; surfaces turned away get
			// zero. An intensity of 5 striking head-on gives 5 * 0.18 = 0.9.
			Amount = Light.Intensity * DirectionalScale * FMath::Max(0.0, -Normal.Dot(Light.Direction.GetSafeNormal()));
			break;
		case FZMRenderLight::EType::Point:
		{
			const FVector ToLight = Light.Position - Point;
			const double Distance = ToLight.Size();
			// At zero distance there is no direction to the light, and from the radius outwards it
			// has no effect; the amount stays zero.
			if (Distance < 1e-6 || Distance >= Light.AttenuationRadius)
			{
				break;
			}
			const double Ratio = Distance / Light.AttenuationRadius;
			// Fades the light smoothly to zero at its radius, so there is no visible rim: at half
			// the radius it is (1 - 0.0625)^2, about 0.88.
			const double Window = FMath::Square(FMath::Clamp(1.0 - Ratio * Ratio * Ratio * Ratio, 0.0, 1.0));
			// Inverse-square falloff, close to 1 at the reference distance; the added 1 keeps it
			// finite right beside the light.
			const double Falloff = Window * (PointReference * PointReference) / (Distance * Distance + 1.0);
			Amount = Light.Intensity * PointScale * Falloff * FMath::Max(0.0, Normal.Dot(ToLight / Distance));
			break;
		}
		}
		Sum += FLinearColor(Light.Color.R, Light.Color.G, Light.Color.B, 0.0f) * static_cast<float>(Amount);
	}
	if (!bSky)
	{
		Sum += FLinearColor(DefaultAmbient, DefaultAmbient, DefaultAmbient, 0.0f);
	}
	return Sum;
}

void ZMSceneRenderer::Render(const FZMRenderScene& Scene, const FSceneViewProjectionData& View, FZMFrame& Frame)
{
	for (int32 Y = 0; Y < Frame.GetHeight(); ++Y)
	{
		const FLinearColor Row = Background((Y + 0.5) / FMath::Max(Frame.GetHeight(), 1));
		// The row is opaque and fully covered, so this replaces whatever colour the frame held.
		Frame.BlendRect(0.0, Y, Frame.GetWidth(), Y + 1.0, Row);
	}
	const FMatrix ViewProjection = View.ComputeViewProjectionMatrix();
	const FVector Eye = View.ViewOrigin;
	for (const FZMRenderMesh& Mesh : Scene.Meshes)
	{
		const int32 VertexCount = Mesh.Positions.Num();
		// Vertex normals are used only when there is one for each position, since they are looked
		// up with the same indices.
		const bool bVertexNormals = Mesh.Normals.Num() == VertexCount;
		const TArray<FVector> CornerNormal = (!bVertexNormals && Mesh.bSmoothShading) ? CornerNormals(Mesh) : TArray<FVector>();
		// An incomplete triangle at the end of the index list is ignored.
		for (int32 T = 0; T + 2 < Mesh.Indices.Num(); T += 3)
		{
			const int32 I[3] = {Mesh.Indices[T], Mesh.Indices[T + 1], Mesh.Indices[T + 2]};
			if (I[0] < 0 || I[1] < 0 || I[2] < 0 || I[0] >= VertexCount || I[1] >= VertexCount || I[2] >= VertexCount)
			{
				continue;
			}
			const FVector& A = Mesh.Positions[I[0]];
			const FVector& B = Mesh.Positions[I[1]];
			const FVector& C = Mesh.Positions[I[2]];
			FVector Face = (B - A).Cross(C - A).GetSafeNormal();
			const FVector Centre = (A + B + C) / 3.0;
			// Two-sided: light the side the eye sees.
			const double Facing = (Eye - Centre).Dot(Face) < 0.0 ? -1.0 : 1.0;
			FZMClipVertex Corners[3];
			for (int32 K = 0; K < 3; ++K)
			{
				const FVector& P = Mesh.Positions[I[K]];
				FVector N = Face;
				// Corner normals are stored in step with the index list, so T + K finds this
				// corner's own. A zero entry falls through to the next choice, and finally to the
				// flat face normal.
				if (!CornerNormal.IsEmpty() && !CornerNormal[T + K].IsZero())
				{
					N = CornerNormal[T + K];
				}
				else if (bVertexNormals && !Mesh.Normals[I[K]].IsNearlyZero())
				{
					N = Mesh.Normals[I[K]].GetSafeNormal();
					// Facing was worked out from the face normal, so a vertex normal pointing the
					// other way is turned round before that sign is applied.
					if (N.Dot(Face) < 0.0)
					{
						N = -N;
					}
				}
				const FLinearColor Light = Irradiance(Scene, P, N * Facing);
				Corners[K].Clip = ToClip(ViewProjection, P);
				Corners[K].Color = FLinearColor(Mesh.Albedo.R * Light.R, Mesh.Albedo.G * Light.G, Mesh.Albedo.B * Light.B, 1.0f);
			}
			Frame.DrawClipTriangle(Corners[0], Corners[1], Corners[2]);
		}
	}
	const double PixelsPerUnit = View.GetPixelsPerUnitAtUnitDepth();
	// Lines of priority 0 go first and are hidden by nearer surfaces; the others follow without a
	// depth test and so appear on top of everything.
	for (const bool bWorldPass : {true, false})
	{
		for (const FZMRenderLine& Line : Scene.Lines)
		{
			if ((Line.DepthPriority == 0) == bWorldPass)
			{
				Frame.DrawClipLine(
					ToClip(ViewProjection, Line.Start), ToClip(ViewProjection, Line.End), Line.Color, Line.Thickness, PixelsPerUnit, bWorldPass);
			}
		}
	}
}
