// Quality and speed of the decomposition pipeline on real meshes, run on demand (not a test):
//
//   ZMPipelineBench [--direct] [--preset NAME] [--backend NAME] [folder...]
//
// For every OFF and OBJ file of the sample folder (or of the folders given), every quality preset
// (Draft, Balanced, Precise) and every registered backend ("--preset" and "--backend" pick one),
// it runs FZMDecomposition::Generate on the calling thread, or with "--direct" calls the backend
// alone on the unprepared mesh, and prints one CSV row: hull count, the surface measures of the
// mesh benchmark (out_max, miss_max, uncov; see ZMMeshMeasures.h), wall seconds, the backend that
// produced the shapes and the error, if any. Boxes, spheres and capsules are measured through the
// hull of their corners or of surface samples.

#include "ZMMeshMeasures.h"

#include "CompGeom/ConvexHull3.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"
#include "QA/ZMQuality.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
	using namespace ZMBench;

	constexpr int32 PrimitiveSamples = 600;

	struct FRow
	{
		size_t Hulls = 0;
		FSurfaceMeasures Measures;
		double Wall = NAN;
		std::string BackendUsed;
		std::string Error;
	};

	struct FPreset
	{
		const char* Name;
		EZMQualityPreset Value;
	};
	const FPreset Presets[] = {{"Draft", EZMQualityPreset::Draft}, {"Balanced", EZMQualityPreset::Balanced}, {"Precise", EZMQualityPreset::Precise}};

	/** Points whose hull stands for the shape: its vertices, a box's corners, or surface samples. */
	TArray<FVector> ShapePoints(const FZMShape& Shape)
	{
		if (!Shape.Vertices.IsEmpty())
		{
			TArray<FVector> Points;
			for (const FVector& V : Shape.Vertices)
			{
				Points.Add(Shape.Transform.TransformPosition(V));
			}
			return Points;
		}
		TArray<FVector> Points;
		if (Shape.Type == EZMHullType::Box)
		{
			for (int32 Corner = 0; Corner < 8; ++Corner)
			{
				const FVector Half = Shape.Dimensions * 0.5;
				Points.Add(Shape.Transform.TransformPosition(FVector((Corner & 1) ? Half.X : -Half.X, (Corner & 2) ? Half.Y : -Half.Y, (Corner & 4) ? Half.Z : -Half.Z)));
			}
			return Points;
		}
		FZMQuality::SampleSurface(Shape, PrimitiveSamples, Points, nullptr);
		return Points;
	}

	// The hull of a shape, faced by the system's rule for the measures.
	FHull HullOf(const FZMShape& Shape)
	{
		const TArray<FVector> Points = ShapePoints(Shape);
		FHull Hull;
		for (const FVector& P : Points)
		{
			Hull.Points.push_back({P.X, P.Y, P.Z});
		}
		UE::Geometry::TConvexHull3<double> Solver;
		if (Solver.Solve(TArrayView<const FVector3d>(Points)))
		{
			for (const UE::Geometry::FIndex3i& T : Solver.GetTriangles())
			{
				Hull.Triangles.push_back({T.A, T.C, T.B});
			}
		}
		return Hull;
	}

	FRow Measure(const FMesh& Mesh, const FZMMeshData& Data, const FZMDecompositionSettings& Settings, const IZMDecompositionBackend& Backend, bool bDirect)
	{
		FRow Row;
		const FZMCancelToken Cancel;
		const FZMProgressFunction Unbound;
		const auto Start = std::chrono::steady_clock::now();
		FZMCollisionResult Result;
		if (bDirect)
		{
			const FZMDecompRequest Request{&Data, &Settings, &Cancel, &Unbound, nullptr};
			Result = Backend.Decompose(Request);
		}
		else
		{
			Result = FZMDecomposition::Generate(Data, {}, Settings, Cancel, Unbound);
		}
		Row.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		Row.Hulls = static_cast<size_t>(Result.Shapes.Num());
		Row.BackendUsed = *Result.BackendUsed.ToString();
		if (!Result.Error.IsEmpty())
		{
			Row.Error = *Result.Error;
			return Row;
		}
		std::vector<FHull> Hulls;
		for (const FZMShape& Shape : Result.Shapes)
		{
			Hulls.push_back(HullOf(Shape));
		}
		Row.Measures = MeasureHulls(Mesh, Hulls);
		return Row;
	}

	/** Failures, successes' out_max values and the slowest run of one preset and backend. */
	struct FSummary
	{
		size_t Runs = 0;
		size_t Failed = 0;
		std::vector<double> OutMax;
		double Slowest = 0.0;
	};
}

int main(int argc, char** argv)
{
	bool bDirect = false;
	std::string PresetName;
	std::string BackendName;
	std::vector<std::filesystem::path> Dirs;
	for (int I = 1; I < argc; ++I)
	{
		const std::string Arg = argv[I];
		if (Arg == "--direct")
		{
			bDirect = true;
		}
		else if (Arg == "--preset" && I + 1 < argc)
		{
			PresetName = argv[++I];
		}
		else if (Arg == "--backend" && I + 1 < argc)
		{
			BackendName = argv[++I];
		}
		else
		{
			Dirs.emplace_back(Arg);
		}
	}

	std::vector<FPreset> ChosenPresets;
	for (const FPreset& Preset : Presets)
	{
		if (PresetName.empty() || FString(Preset.Name).Equals(FString(PresetName.c_str()), ESearchCase::IgnoreCase))
		{
			ChosenPresets.push_back(Preset);
		}
	}
	if (ChosenPresets.empty())
	{
		std::fprintf(stderr, "no preset named %s (Draft, Balanced or Precise)\n", PresetName.c_str());
		return 2;
	}
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	TArray<FName> BackendIds = Registry.GetBackendIds(false);
	if (!BackendName.empty())
	{
		if (!Registry.Find(FName(BackendName.c_str())).IsValid())
		{
			std::fprintf(stderr, "no backend named %s\n", BackendName.c_str());
			return 2;
		}
		BackendIds = {FName(BackendName.c_str())};
	}

	std::printf("name,triangles,preset,backend,hulls,out_max,miss_max,uncov,wall_s,backend_used,error\n");
	std::map<std::string, FSummary> Summaries;
	const std::vector<std::filesystem::path> Files = ListMeshFiles(Dirs, ZM_MESH_DIR);
	for (const std::filesystem::path& File : Files)
	{
		const std::string Name = File.filename().string();
		FMesh Mesh;
		std::string ReadError;
		if (!ReadMesh(File, Mesh, ReadError))
		{
			std::printf("%s,0,,,0,,,,,,%s\n", Name.c_str(), Csv("read failed: " + ReadError).c_str());
			continue;
		}
		FZMMeshData Data;
		for (const FVec& P : Mesh.Points)
		{
			Data.Vertices.Add(FVector(P[0], P[1], P[2]));
		}
		for (const FTri& T : Mesh.Triangles)
		{
			Data.Triangles.Add(FIntVector(T[0], T[1], T[2]));
		}
		for (const FPreset& Preset : ChosenPresets)
		{
			for (const FName& Id : BackendIds)
			{
				FZMDecompositionSettings Settings = FZMDecomposition::Preset(Preset.Value);
				Settings.BackendName = Id;
				const std::string Backend = *Id.ToString();
				const FRow R = Measure(Mesh, Data, Settings, *Registry.Find(Id), bDirect);
				std::printf("%s,%zu,%s,%s,%zu,%.4f,%.4f,%.4f,%.3f,%s,%s\n", Name.c_str(), Mesh.Triangles.size(), Preset.Name, Backend.c_str(), R.Hulls, R.Measures.OutMax,
					R.Measures.MissMax, R.Measures.Uncov, R.Wall, R.BackendUsed.c_str(), Csv(R.Error).c_str());
				std::fflush(stdout);
				FSummary& Summary = Summaries[std::string(Preset.Name) + " " + Backend];
				++Summary.Runs;
				if (!R.Error.empty())
				{
					++Summary.Failed;
					continue;
				}
				Summary.OutMax.push_back(R.Measures.OutMax);
				Summary.Slowest = std::max(Summary.Slowest, R.Wall);
			}
		}
	}
	for (const auto& [Key, Summary] : Summaries)
	{
		std::printf("# %s: %zu meshes, %zu failed; median out_max %.4f; slowest %.3f s\n", Key.c_str(), Summary.Runs, Summary.Failed, Median(Summary.OutMax), Summary.Slowest);
	}
	return 0;
}
