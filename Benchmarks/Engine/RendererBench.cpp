// Cost of one screenshot of the device demo's view: the lit bowl of 2,496
// triangles through the demo camera at 1280 x 720, a HUD of text lines and
// tiles, and the PNG file.

#include "Renderer/ZMCanvasRenderer.h"
#include "Renderer/ZMFontRaster.h"
#include "Renderer/ZMFrame.h"
#include "Renderer/ZMPng.h"
#include "Renderer/ZMSceneRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

namespace
{
	// The demo's bowl: a solid of revolution of 26 profile points by 48 angles.
	FZMRenderMesh MakeBowl()
	{
		TArray<FVector2D> Profile;
		// Outer wall, from the axis outwards: 7.5 degree steps up to 90, so I = 12 gives radius
		// 158 at Z 100. I = 0 is left out because it would put a whole ring on the axis, where the
		// single vertex 0 stands.
		for (int32 I = 1; I <= 12; ++I)
		{
			const double T = I * 7.5 * 3.14159265358979323846 / 180.0;
			Profile.Add(FVector2D(158.0 * std::sin(T), 100.0 * (1.0 - std::cos(T))));
		}
		Profile.Add(FVector2D(154.5, 104.0));
		Profile.Add(FVector2D(147.5, 104.0));
		// The inner wall runs backwards so that the profile continues from the rim down to the
		// floor. The index arithmetic below joins neighbouring profile points, so their order
		// matters.
		for (int32 I = 12; I >= 1; --I)
		{
			const double T = I * 7.5 * 3.14159265358979323846 / 180.0;
			Profile.Add(FVector2D(144.0 * std::sin(T), 12.0 + 88.0 * (1.0 - std::cos(T))));
		}
		FZMRenderMesh Mesh;
		Mesh.Positions.Add(FVector(0.0, 0.0, 0.0));
		for (const FVector2D& P : Profile)
		{
			for (int32 K = 0; K < 48; ++K)
			{
				const double A = K * 7.5 * 3.14159265358979323846 / 180.0;
				Mesh.Positions.Add(FVector(std::cos(A) * P.X, std::sin(A) * P.X, P.Y));
			}
		}
		Mesh.Positions.Add(FVector(0.0, 0.0, 12.0));
		for (int32 K = 0; K < 48; ++K)
		{
			// Wraps the last angle onto the first: K = 47 gives N = 0, which closes the ring
			// without duplicate vertices.
			const int32 N = (K + 1) % 48;
			// Vertex 0 is the outer pole and 1249 (1 + 26 * 48) the inner one; 1201 starts the
			// last ring. The two fans wind in opposite orders because one faces down and the other
			// up.
			Mesh.Indices.Append({0, 1 + N, 1 + K, 1249, 1201 + K, 1201 + N});
			// 26 rings leave 25 bands of two triangles per angle. With the two fans that is 48 *
			// (2 + 50) = 2,496 triangles.
			for (int32 R = 0; R < 25; ++R)
			{
				const int32 A = 1 + 48 * R;
				Mesh.Indices.Append({A + K, A + N, A + 48 + N, A + K, A + 48 + N, A + 48 + K});
			}
		}
		return Mesh;
	}

	FZMRenderScene MakeScene()
	{
		FZMRenderScene Scene;
		Scene.Meshes.Add(MakeBowl());
		FZMRenderLight Sun;
		Sun.Direction = FRotator(-52.0, 38.0, 0.0).Vector();
		Sun.Intensity = 2.6f;
		Scene.Lights.Add(Sun);
		for (const FVector Place : {FVector(-420.0, -560.0, 260.0), FVector(430.0, 330.0, 240.0)})
		{
			FZMRenderLight Lamp;
			Lamp.Type = FZMRenderLight::EType::Point;
			Lamp.Position = Place;
			Lamp.Intensity = 8000.0f;
			Lamp.AttenuationRadius = 2400.0f;
			Scene.Lights.Add(Lamp);
		}
		// 400 chords of 0.05 rad make 20 rad, a little over three turns, so later segments overlap
		// earlier ones. At Z 90 the inner wall's radius is about 143, which keeps the circle just
		// inside it.
		for (int32 K = 0; K < 400; ++K)
		{
			const double A = K * 0.05;
			Scene.Lines.Add(FZMRenderLine{FVector(140.0 * std::cos(A), 140.0 * std::sin(A), 90.0),
				FVector(140.0 * std::cos(A + 0.05), 140.0 * std::sin(A + 0.05), 90.0), FLinearColor(1.0f, 0.25f, 0.05f, 1.0f), 0.9f, 0});
		}
		return Scene;
	}

	FSceneViewProjectionData DemoView()
	{
		FMinimalViewInfo View;
		// Yaw 90 looks along +Y, so screen right is -X and the bowl at the origin appears right of
		// the centre.
		View.Location = FVector(272.0, -762.0, 461.0);
		View.Rotation = FRotator(-30.0, 90.0, 0.0);
		View.FOV = 64.0f;
		return View.CalculateProjectionData(FIntPoint(1280, 720));
	}

	TArray<FCanvasElement> MakeHud()
	{
		FCanvas Canvas(FIntPoint(1280, 720), 1.0f);
		for (int32 Line = 0; Line < 14; ++Line)
		{
			Canvas.AddText(FVector2D(96.0, 36.0 + Line * 40.0), FString(TEXT("Collision is generated at run time on this machine")), FName(TEXT("Regular")),
				16.0f, 1.0f, FLinearColor::White);
		}
		for (int32 Button = 0; Button < 5; ++Button)
		{
			Canvas.AddTile(FVector2D(723.2 + Button * 94.2, 36.0), FVector2D(807.2 + Button * 94.2, 115.2), FLinearColor(1.0f, 1.0f, 1.0f, 0.08f),
				SE_BLEND_Translucent);
		}
		return Canvas.GetElements();
	}
}

static void BM_RenderDemoScene(benchmark::State& State)
{
	const FZMRenderScene Scene = MakeScene();
	const FSceneViewProjectionData View = DemoView();
	for (auto _ : State)
	{
		// Constructed inside the loop, so its cost is timed too and no iteration draws over the
		// last one's picture.
		FZMFrame Frame(1280, 720, FLinearColor::Black);
		ZMSceneRenderer::Render(Scene, View, Frame);
		benchmark::DoNotOptimize(Frame.GetPixel(900, 300));
	}
}
BENCHMARK(BM_RenderDemoScene)->Unit(benchmark::kMillisecond);

static void BM_RasteriseHud(benchmark::State& State)
{
	const TArray<FCanvasElement> Hud = MakeHud();
	for (auto _ : State)
	{
		FZMFrame Frame(1280, 720, FLinearColor::Black);
		ZMCanvasRenderer::Rasterise(Hud, Frame);
		benchmark::DoNotOptimize(Frame.GetPixel(100, 40));
	}
}
BENCHMARK(BM_RasteriseHud)->Unit(benchmark::kMillisecond);

static void BM_WritePng(benchmark::State& State)
{
	FZMFrame Frame(1280, 720, FLinearColor::Black);
	// Rendered once before the loop, so only the PNG writing is timed; each iteration writes to
	// the same path.
	ZMSceneRenderer::Render(MakeScene(), DemoView(), Frame);
	const FString Path((std::filesystem::temp_directory_path() / "zm-bench-shot.png").string());
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(ZMPng::WriteFrame(Path, Frame));
	}
	std::filesystem::remove(Path.ToStdString());
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

// What the HUD's text costs every frame without a screenshot: measuring its lines.
static void BM_MeasureHudLines(benchmark::State& State)
{
	const FString Line(TEXT("Collision is generated at run time on this machine: 8 cores"));
	for (auto _ : State)
	{
		double Width = 0.0;
		// One iteration covers 40 measurements, ten at each size from 10 to 13, so the reported
		// time is for 40 lines.
		for (int32 Index = 0; Index < 40; ++Index)
		{
			Width += ZMFontRaster::Measure(Line, FName(TEXT("Regular")), 10.0 + (Index % 4), 1.0).X;
		}
		benchmark::DoNotOptimize(Width);
	}
}
BENCHMARK(BM_MeasureHudLines)->Unit(benchmark::kMicrosecond);
