// Quality and speed of the decomposition pipeline on game-sized meshes, run on demand (not a test):
//
//   ZMPipelineBench [--direct] [--preset NAME,...] [--backend NAME,...] [--runtime-default]
//                   [--size CM] [--protect walkable|negative]... [--threads N] [--budget S]
//                   [--fin] [--no-generated] [folder...]
//
// Every OFF and OBJ file of the sample folder (or of the folders given) is scaled uniformly about
// its box centre so that its largest side is CM centimetres (default 200: the presets' absolute
// values are game units), and the generated game pieces (ZMGamePieces.h) follow at their own size.
// Each mesh runs with every quality preset (Draft, Balanced, Precise) and every registered backend,
// and with the runtime default: the settings of a default-constructed FZMRuntimeSettings ("Runtime"
// in the preset column). "--preset" and "--backend" pick presets and backends (comma-separated or
// repeated), "--runtime-default" the runtime default; once any of the three is given only the rows
// picked run. "--protect" sets walkable-clearance or negative-space protection on every row's
// settings and leaves the rest as they are. "--threads" runs the engine's workers so that a row
// uses N threads, the calling one included (the platform's count otherwise); "--budget" arms each
// row's cancel token with S seconds, as a runtime request's time budget does. "--fin" follows each
// file's mesh with a "+ fin" copy: one more triangle on the edge of its first triangle, its apex
// 0.1 x the largest side out along that triangle's normal, so that edge has three triangles, which
// the clean-up cannot repair and the driver has to close.
//
// A row runs FZMDecomposition::Generate on the calling thread with the whole mesh (the runtime's
// time budget is not armed, so machine load cannot cut a row; compare wall_s with it), or with
// "--direct" calls the backend alone on the unprepared mesh, and prints: hull count, the surface
// measures of the mesh benchmark (out_max, miss_max, uncov; see ZMMeshMeasures.h: out_max needs a
// closed source), the union measures that hold for open meshes too (union_out and src_miss, in cm
// and as a share of half the largest side; see ZMUnionMeasures.h), wall seconds, the backend that
// produced the shapes, its warnings and notes, the error, if any, and how long the closing took
// (from its progress report to the next one; 0 when the driver closed nothing). For the mesh benchmark's
// measures boxes, spheres and capsules are taken as the hull of their corners or surface samples.

#include "ZMGamePieces.h"
#include "ZMMeshMeasures.h"
#include "ZMUnionMeasures.h"

#include "Async/TaskGraphInterfaces.h"
#include "CompGeom/ConvexHull3.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"
#include "QA/ZMQuality.h"
#include "ZMRuntimeCollisionLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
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
		FUnionMeasures Union;
		double Wall = NAN;
		double CloseSeconds = 0.0;
		std::string BackendUsed;
		std::string Warnings;
		std::string Notes;
		std::string Error;
		uint64 ShapesHash = 0;
	};

	struct FPreset
	{
		const char* Name;
		EZMQualityPreset Value;
	};
	const FPreset Presets[] = {{"Draft", EZMQualityPreset::Draft}, {"Balanced", EZMQualityPreset::Balanced}, {"Precise", EZMQualityPreset::Precise}};

	/** One kind of row: the preset column's label and the settings it runs. */
	struct FRowKind
	{
		std::string Label;
		FZMDecompositionSettings Settings;
	};

	/** One mesh as it runs: its name, the measures' copy and the driver's copy. */
	struct FBenchMesh
	{
		std::string Name;
		FMesh Mesh;
		FZMMeshData Data;
	};

	std::vector<std::string> SplitList(const std::string& List)
	{
		std::vector<std::string> Out;
		std::stringstream Stream(List);
		std::string Item;
		while (std::getline(Stream, Item, ','))
		{
			if (!Item.empty())
			{
				Out.push_back(Item);
			}
		}
		return Out;
	}

	std::string Joined(const TArray<FString>& Texts)
	{
		std::string Out;
		for (const FString& Text : Texts)
		{
			Out += (Out.empty() ? "" : " | ") + std::string(*Text);
		}
		return Out;
	}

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

	FRow Measure(const FBenchMesh& Mesh, const FZMDecompositionSettings& Settings, const IZMDecompositionBackend& Backend, bool bDirect, double Budget)
	{
		FRow Row;
		FZMCancelToken Cancel;
		Cancel.SetTimeBudget(Budget);
		const FZMProgressFunction Unbound;
		// The closing lasts from its own report to the driver's next one.
		std::chrono::steady_clock::time_point ClosingStart;
		bool bClosing = false;
		const FZMProgressFunction Timing = [&](double, const FString& Stage)
		{
			const auto Now = std::chrono::steady_clock::now();
			if (bClosing)
			{
				Row.CloseSeconds += std::chrono::duration<double>(Now - ClosingStart).count();
			}
			bClosing = Stage == TEXT("Closing the painted surface");
			ClosingStart = Now;
		};
		const auto Start = std::chrono::steady_clock::now();
		FZMCollisionResult Result;
		if (bDirect)
		{
			const FZMDecompRequest Request{&Mesh.Data, &Settings, &Cancel, &Unbound, nullptr};
			Result = Backend.Decompose(Request);
		}
		else
		{
			Result = FZMDecomposition::Generate(Mesh.Data, {}, Settings, Cancel, Timing);
		}
		Row.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		Row.Hulls = static_cast<size_t>(Result.Shapes.Num());
		Row.ShapesHash = FZMCollisionResult::HashShapes(Result.Shapes);
		Row.BackendUsed = *Result.BackendUsed.ToString();
		Row.Warnings = Joined(Result.Warnings);
		Row.Notes = Joined(Result.Notes);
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
		Row.Measures = MeasureHulls(Mesh.Mesh, Hulls);
		Row.Union = MeasureUnion(Mesh.Data, Result.Shapes);
		return Row;
	}

	// The aims for game use, as shares of half the largest side: no source surface farther than
	// this from the shapes, and no union boundary farther than this from the source.
	constexpr double MissAim = 0.01;
	constexpr double BoundaryAim = 0.20;

	/** What one row kind and backend did over every mesh. */
	struct FSummary
	{
		size_t Runs = 0;
		size_t Failed = 0;
		size_t MissWithinAim = 0;
		size_t BoundaryWithinAim = 0;
		std::vector<double> OutMax;
		double WorstMiss = 0.0;
		double WorstBoundary = 0.0;
		double Slowest = 0.0;
	};

	/** The mesh with one more triangle on the edge of its first triangle, standing out along that triangle's normal. */
	FBenchMesh WithFin(const FBenchMesh& Closed)
	{
		FBenchMesh Mesh = Closed;
		Mesh.Name += " + fin";
		const FIntVector T = Mesh.Data.Triangles[0];
		const FVector A = Mesh.Data.Vertices[T.X];
		const FVector B = Mesh.Data.Vertices[T.Y];
		const FVector Normal = FVector::CrossProduct(B - A, Mesh.Data.Vertices[T.Z] - A).GetSafeNormal();
		const auto [Min, Max] = Bounds(Mesh.Mesh);
		const double Side = std::max({Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]});
		const FVector Apex = 0.5 * (A + B) + 0.1 * Side * Normal;
		const int32 ApexIndex = Mesh.Data.Vertices.Add(Apex);
		Mesh.Data.Triangles.Add(FIntVector(T.Y, T.X, ApexIndex));
		Mesh.Mesh.Points.push_back({Apex.X, Apex.Y, Apex.Z});
		Mesh.Mesh.Triangles.push_back({T.Y, T.X, ApexIndex});
		return Mesh;
	}

	int Usage()
	{
		std::fprintf(stderr, "usage: ZMPipelineBench [--direct] [--preset NAME,...] [--backend NAME,...] [--runtime-default] [--size CM] [--protect walkable|negative]... [--threads N] [--budget S] [--fin] [--no-generated] [folder...]\n");
		return 2;
	}
}

int main(int argc, char** argv)
{
	bool bDirect = false;
	bool bRuntimeDefault = false;
	bool bGenerated = true;
	bool bFins = false;
	bool bProtectWalkable = false;
	bool bProtectNegative = false;
	double Size = 200.0;
	int32 Threads = 0;
	double Budget = 0.0;
	std::vector<std::string> PresetNames;
	std::vector<std::string> BackendNames;
	std::vector<std::filesystem::path> Dirs;
	for (int I = 1; I < argc; ++I)
	{
		const std::string Arg = argv[I];
		const bool bHasValue = I + 1 < argc;
		if (Arg == "--direct")
		{
			bDirect = true;
		}
		else if (Arg == "--runtime-default")
		{
			bRuntimeDefault = true;
		}
		else if (Arg == "--fin")
		{
			bFins = true;
		}
		else if (Arg == "--no-generated")
		{
			bGenerated = false;
		}
		else if (Arg == "--preset" && bHasValue)
		{
			for (const std::string& Name : SplitList(argv[++I]))
			{
				PresetNames.push_back(Name);
			}
		}
		else if (Arg == "--backend" && bHasValue)
		{
			for (const std::string& Name : SplitList(argv[++I]))
			{
				BackendNames.push_back(Name);
			}
		}
		else if (Arg == "--size" && bHasValue)
		{
			char* End = nullptr;
			Size = std::strtod(argv[++I], &End);
			if (*End != '\0' || !std::isfinite(Size) || Size <= 0.0)
			{
				std::fprintf(stderr, "--size needs a positive number of centimetres\n");
				return 2;
			}
		}
		else if ((Arg == "--threads" || Arg == "--budget") && bHasValue)
		{
			char* End = nullptr;
			const double Value = std::strtod(argv[++I], &End);
			if (End == argv[I] || *End != '\0' || !(Value > 0.0) || (Arg == "--threads" && (Value != std::floor(Value) || Value > 256.0)))
			{
				std::fprintf(stderr, "%s needs a positive %s\n", Arg.c_str(), Arg == "--threads" ? "whole number of threads" : "number of seconds");
				return 2;
			}
			(Arg == "--threads" ? Threads = int32(Value) : Budget = Value);
		}
		else if (Arg == "--protect" && bHasValue)
		{
			const std::string What = argv[++I];
			if (What == "walkable")
			{
				bProtectWalkable = true;
			}
			else if (What == "negative")
			{
				bProtectNegative = true;
			}
			else
			{
				std::fprintf(stderr, "--protect takes walkable or negative, not %s\n", What.c_str());
				return 2;
			}
		}
		else if (Arg.rfind("--", 0) == 0)
		{
			return Usage();
		}
		else
		{
			Dirs.emplace_back(Arg);
		}
	}

	// Row kinds: the presets (each with its backends below) and the runtime default.
	const bool bPicked = !PresetNames.empty() || !BackendNames.empty() || bRuntimeDefault;
	std::vector<FPreset> ChosenPresets;
	for (const FPreset& Preset : Presets)
	{
		const bool bNamed = std::any_of(PresetNames.begin(), PresetNames.end(), [&](const std::string& Name)
			{ return FString(Preset.Name).Equals(FString(Name.c_str()), ESearchCase::IgnoreCase); });
		if (bNamed || (PresetNames.empty() && (!bPicked || !BackendNames.empty())))
		{
			ChosenPresets.push_back(Preset);
		}
	}
	for (const std::string& Name : PresetNames)
	{
		if (!std::any_of(std::begin(Presets), std::end(Presets), [&](const FPreset& Preset)
				{ return FString(Preset.Name).Equals(FString(Name.c_str()), ESearchCase::IgnoreCase); }))
		{
			std::fprintf(stderr, "no preset named %s (Draft, Balanced or Precise)\n", Name.c_str());
			return 2;
		}
	}
	if (Threads > 0)
	{
		// The calling thread works too, so N threads are N - 1 workers beside it.
		FTaskGraphInterface::Startup(Threads - 1, Threads - 1);
	}
	FZMBackendRegistry& Registry = FZMBackendRegistry::Get();
	TArray<FName> BackendIds = Registry.GetBackendIds(false);
	if (!BackendNames.empty())
	{
		BackendIds.Reset();
		for (const std::string& Name : BackendNames)
		{
			if (!Registry.Find(FName(Name.c_str())).IsValid())
			{
				std::fprintf(stderr, "no backend named %s\n", Name.c_str());
				return 2;
			}
			BackendIds.Add(FName(Name.c_str()));
		}
	}
	const auto Protected = [&](FZMDecompositionSettings Settings)
	{
		Settings.bProtectWalkableClearance = Settings.bProtectWalkableClearance || bProtectWalkable;
		Settings.bProtectNegativeSpace = Settings.bProtectNegativeSpace || bProtectNegative;
		return Settings;
	};
	std::vector<FRowKind> Kinds;
	if (!bPicked || bRuntimeDefault)
	{
		Kinds.push_back({"Runtime", Protected(FZMRuntimeSettings().Decomposition)});
	}
	for (const FPreset& Preset : ChosenPresets)
	{
		for (const FName& Id : BackendIds)
		{
			FZMDecompositionSettings Settings = FZMDecomposition::Preset(Preset.Value);
			Settings.BackendName = Id;
			Kinds.push_back({Preset.Name, Protected(Settings)});
		}
	}
	const std::string Protection = bProtectWalkable && bProtectNegative ? "walkable+negative" : bProtectWalkable ? "walkable"
		: bProtectNegative                                                                                       ? "negative"
																												 : "none";

	// Meshes: the files at the asked size, then the game pieces at their own.
	std::vector<FBenchMesh> Meshes;
	for (const std::filesystem::path& File : ListMeshFiles(Dirs, ZM_MESH_DIR))
	{
		FBenchMesh Mesh;
		Mesh.Name = File.filename().string();
		std::string ReadError;
		if (!ReadMesh(File, Mesh.Mesh, ReadError))
		{
			std::printf("%s,0,,,,,0,,,,,,,,,,,,,%s,,\n", Mesh.Name.c_str(), Csv("read failed: " + ReadError).c_str());
			continue;
		}
		ScaleToSize(Mesh.Mesh, Size);
		for (const FVec& P : Mesh.Mesh.Points)
		{
			Mesh.Data.Vertices.Add(FVector(P[0], P[1], P[2]));
		}
		for (const FTri& T : Mesh.Mesh.Triangles)
		{
			Mesh.Data.Triangles.Add(FIntVector(T[0], T[1], T[2]));
		}
		Meshes.push_back(std::move(Mesh));
		if (bFins && !Meshes.back().Mesh.Triangles.empty())
		{
			Meshes.push_back(WithFin(Meshes.back()));
		}
	}
	if (bGenerated)
	{
		for (ZMGamePieces::FPiece& Piece : ZMGamePieces::GamePieces())
		{
			FBenchMesh Mesh;
			Mesh.Name = Piece.Name;
			for (const FVector& V : Piece.Mesh.Vertices)
			{
				Mesh.Mesh.Points.push_back({V.X, V.Y, V.Z});
			}
			for (const FIntVector& T : Piece.Mesh.Triangles)
			{
				Mesh.Mesh.Triangles.push_back({T.X, T.Y, T.Z});
			}
			Mesh.Data = std::move(Piece.Mesh);
			Meshes.push_back(std::move(Mesh));
		}
	}

	std::printf("name,triangles,size_cm,protect,preset,backend,hulls,out_max,miss_max,uncov,union_out_cm,union_out,src_miss_cm,src_miss,wall_s,backend_used,warnings,notes,error,shapes_hash,close_s\n");
	std::map<std::string, FSummary> Summaries;
	for (const FBenchMesh& Mesh : Meshes)
	{
		const auto [Min, Max] = Bounds(Mesh.Mesh);
		const double Side = std::max({Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]});
		for (const FRowKind& Kind : Kinds)
		{
			const std::string Backend = *Kind.Settings.BackendName.ToString();
			const FRow R = Measure(Mesh, Kind.Settings, *Registry.Find(Kind.Settings.BackendName), bDirect, Budget);
			const double Half = R.Union.HalfSide;
			std::printf("%s,%zu,%.1f,%s,%s,%s,%zu,%.4f,%.4f,%.4f,%.2f,%.4f,%.2f,%.4f,%.3f,%s,%s,%s,%s,%016llx,%.3f\n", Mesh.Name.c_str(), Mesh.Mesh.Triangles.size(), Side, Protection.c_str(),
				Kind.Label.c_str(), Backend.c_str(), R.Hulls, R.Measures.OutMax, R.Measures.MissMax, R.Measures.Uncov, R.Union.BoundaryMax, R.Union.BoundaryMax / Half,
				R.Union.MissMax, R.Union.MissMax / Half, R.Wall, R.BackendUsed.c_str(), Csv(R.Warnings).c_str(), Csv(R.Notes).c_str(), Csv(R.Error).c_str(), static_cast<unsigned long long>(R.ShapesHash), R.CloseSeconds);
			std::fflush(stdout);
			FSummary& Summary = Summaries[Kind.Label + " " + Backend];
			++Summary.Runs;
			if (!R.Error.empty())
			{
				++Summary.Failed;
				continue;
			}
			const double Miss = R.Union.MissMax / Half;
			const double Boundary = R.Union.BoundaryMax / Half;
			Summary.MissWithinAim += Miss <= MissAim ? 1 : 0;
			Summary.BoundaryWithinAim += Boundary <= BoundaryAim ? 1 : 0;
			Summary.WorstMiss = std::max(Summary.WorstMiss, Miss);
			Summary.WorstBoundary = std::max(Summary.WorstBoundary, Boundary);
			Summary.OutMax.push_back(R.Measures.OutMax);
			Summary.Slowest = std::max(Summary.Slowest, R.Wall);
		}
	}
	for (const auto& [Key, Summary] : Summaries)
	{
		std::printf("# %s: %zu meshes, %zu failed; src_miss within %.0f%%: %zu, union_out within %.0f%%: %zu; worst src_miss %.4f, worst union_out %.4f; median out_max %.4f; slowest %.3f s\n", Key.c_str(),
			Summary.Runs, Summary.Failed, MissAim * 100.0, Summary.MissWithinAim, BoundaryAim * 100.0, Summary.BoundaryWithinAim, Summary.WorstMiss, Summary.WorstBoundary, Median(Summary.OutMax),
			Summary.Slowest);
	}
	return 0;
}
