#pragma once

// Small generated engine meshes for the module's tests. Closed meshes face outward by the
// engine's rule: the outward normal of triangle (A, B, C) is (C - A) x (B - A).

#include "DynamicMesh/DynamicMesh3.h"
#include "Math/UnrealMathUtility.h"

namespace GeometryTestMeshes
{
	using UE::Geometry::FDynamicMesh3;
	using UE::Geometry::FVector3d;

	/** Appends an axis-aligned box (8 vertices, 12 triangles); bInward reverses its facing (a cavity wall). */
	inline void AppendBox(FDynamicMesh3& Mesh, const FVector3d& Min, const FVector3d& Max, bool bInward = false)
	{
		int32 V[8];
		for (int32 I = 0; I < 8; ++I)
		{
			V[I] = Mesh.AppendVertex(FVector3d((I & 1) ? Max.X : Min.X, (I & 2) ? Max.Y : Min.Y, (I & 4) ? Max.Z : Min.Z));
		}
		// Quads listed clockwise seen from outside, which is outward by the engine's rule.
		const int32 Quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
		for (const auto& Q : Quads)
		{
			if (bInward)
			{
				Mesh.AppendTriangle(V[Q[0]], V[Q[2]], V[Q[1]]);
				Mesh.AppendTriangle(V[Q[0]], V[Q[3]], V[Q[2]]);
			}
			else
			{
				Mesh.AppendTriangle(V[Q[0]], V[Q[1]], V[Q[2]]);
				Mesh.AppendTriangle(V[Q[0]], V[Q[2]], V[Q[3]]);
			}
		}
	}

	inline FDynamicMesh3 MakeBox(const FVector3d& Min, const FVector3d& Max)
	{
		FDynamicMesh3 Mesh;
		AppendBox(Mesh, Min, Max);
		return Mesh;
	}

	/** Closed prism of an outline given counter-clockwise in XY, from Z 0 to Height. */
	inline FDynamicMesh3 MakePrism(const TArray<FVector3d>& Outline, double Height)
	{
		FDynamicMesh3 Mesh;
		const int32 N = Outline.Num();
		for (const FVector3d& P : Outline)
		{
			Mesh.AppendVertex(FVector3d(P.X, P.Y, 0.0));
		}
		for (const FVector3d& P : Outline)
		{
			Mesh.AppendVertex(FVector3d(P.X, P.Y, Height));
		}
		const int32 Bottom = Mesh.AppendVertex(FVector3d(0, 0, 0));
		const int32 Top = Mesh.AppendVertex(FVector3d(0, 0, Height));
		for (int32 I = 0; I < N; ++I)
		{
			const int32 J = (I + 1) % N;
			Mesh.AppendTriangle(I, I + N, J + N);
			Mesh.AppendTriangle(I, J + N, J);
		}
		// Caps as fans from the origin, which the outlines used here see whole.
		for (int32 I = 0; I < N; ++I)
		{
			const int32 J = (I + 1) % N;
			Mesh.AppendTriangle(Bottom, I, J);
			Mesh.AppendTriangle(Top, J + N, I + N);
		}
		return Mesh;
	}

	/** L-shaped prism: the unit square minus its upper-right quarter, 1 high. */
	inline FDynamicMesh3 MakeLShape()
	{
		return MakePrism({FVector3d(0, 0, 0), FVector3d(1, 0, 0), FVector3d(1, 0.5, 0), FVector3d(0.5, 0.5, 0), FVector3d(0.5, 1, 0), FVector3d(0, 1, 0)}, 1.0);
	}

	/** Torus about Z through the origin. */
	inline FDynamicMesh3 MakeTorus(double Major = 2.0, double Minor = 0.5, int32 MajorSegments = 24, int32 MinorSegments = 12)
	{
		FDynamicMesh3 Mesh;
		for (int32 I = 0; I < MajorSegments; ++I)
		{
			const double U = 2.0 * UE_DOUBLE_PI * I / MajorSegments;
			for (int32 J = 0; J < MinorSegments; ++J)
			{
				const double V = 2.0 * UE_DOUBLE_PI * J / MinorSegments;
				const double R = Major + Minor * FMath::Cos(V);
				Mesh.AppendVertex(FVector3d(R * FMath::Cos(U), R * FMath::Sin(U), Minor * FMath::Sin(V)));
			}
		}
		for (int32 I = 0; I < MajorSegments; ++I)
		{
			for (int32 J = 0; J < MinorSegments; ++J)
			{
				const int32 A = I * MinorSegments + J;
				const int32 B = ((I + 1) % MajorSegments) * MinorSegments + J;
				const int32 C = ((I + 1) % MajorSegments) * MinorSegments + (J + 1) % MinorSegments;
				const int32 D = I * MinorSegments + (J + 1) % MinorSegments;
				Mesh.AppendTriangle(A, D, C);
				Mesh.AppendTriangle(A, C, B);
			}
		}
		return Mesh;
	}

	/** Open square sheet in the XY plane, Cells x Cells quads. */
	inline FDynamicMesh3 MakeSheet(double Size = 1.0, int32 Cells = 4)
	{
		FDynamicMesh3 Mesh;
		for (int32 Y = 0; Y <= Cells; ++Y)
		{
			for (int32 X = 0; X <= Cells; ++X)
			{
				// A gentle bend keeps the sheet from being flat.
				const double PX = Size * X / Cells;
				const double PY = Size * Y / Cells;
				Mesh.AppendVertex(FVector3d(PX, PY, 0.3 * Size * (PX - 0.5 * Size) * (PX - 0.5 * Size)));
			}
		}
		for (int32 Y = 0; Y < Cells; ++Y)
		{
			for (int32 X = 0; X < Cells; ++X)
			{
				const int32 A = Y * (Cells + 1) + X;
				Mesh.AppendTriangle(A, A + Cells + 1, A + Cells + 2);
				Mesh.AppendTriangle(A, A + Cells + 2, A + 1);
			}
		}
		return Mesh;
	}

	/** Signed volume by the engine's facing. */
	inline double EngineVolume(const FDynamicMesh3& Mesh)
	{
		double Volume6 = 0.0;
		for (int32 Tid = 0; Tid < Mesh.MaxTriangleID(); ++Tid)
		{
			if (Mesh.IsTriangle(Tid))
			{
				FVector3d A, B, C;
				Mesh.GetTriVertices(Tid, A, B, C);
				Volume6 += (C ^ B) | A;
			}
		}
		return Volume6 / 6.0;
	}
}
