// Quality and speed of one decomposition backend on real meshes, run on demand
// (not a test): ZMPipelineBench [--backend NAME] [folder...]. For every OFF and
// OBJ file of the sample folder (or of the folders given) it calls the backend
// ("Native" unless named) directly with the default settings on the calling
// thread and prints one CSV row: hull count, the surface measures of the mesh
// benchmark (out_max, miss_max, uncov; see ZMMeshMeasures.h) and wall seconds.

#include "ZMMeshMeasures.h"

#include "CompGeom/ConvexHull3.h"
#include "Decomposition/ZMBackendRegistry.h"
#include "Decomposition/ZMDecomposition.h"
#include "Geometry/ZMMeshData.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
	using namespace ZMBench;

	struct FRow
	{
		std::string Name;
		size_t Triangles = 0;
		size_t Hulls = 0;
		FSurfaceMeasures Measures;
		double Wall = NAN;
		std::string Error;
	};

	// The hull of a shape's points, faced by the system's rule for the measures.
	FHull HullOf(const FZMShape& Shape)
	{
		FHull Hull;
		for (const FVector& P : Shape.Vertices)
		{
			Hull.Points.push_back({P.X, P.Y, P.Z});
		}
		UE::Geometry::TConvexHull3<double> Solver;
		if (Solver.Solve(TArrayView<const FVector3d>(Shape.Vertices)))
		{
			for (const UE::Geometry::FIndex3i& T : Solver.GetTriangles())
			{
				Hull.Triangles.push_back({T.A, T.C, T.B});
			}
		}
		return Hull;
	}

	FRow Measure(const std::filesystem::path& Path, const IZMDecompositionBackend& Backend)
	{
		FRow Row;
		Row.Name = Path.filename().string();
		FMesh Mesh;
		std::string ReadError;
		if (!ReadMesh(Path, Mesh, ReadError))
		{
			Row.Error = "read failed: " + ReadError;
			return Row;
		}
		Row.Triangles = Mesh.Triangles.size();
		FZMMeshData Data;
		for (const FVec& P : Mesh.Points)
		{
			Data.Vertices.Add(FVector(P[0], P[1], P[2]));
		}
		for (const FTri& T : Mesh.Triangles)
		{
			Data.Triangles.Add(FIntVector(T[0], T[1], T[2]));
		}
		const FZMDecompositionSettings Settings;
		const FZMCancelToken Cancel;
		const FZMProgressFunction Unbound;
		const FZMDecompRequest Request{&Data, &Settings, &Cancel, &Unbound, nullptr};
		const auto Start = std::chrono::steady_clock::now();
		const FZMCollisionResult Result = Backend.Decompose(Request);
		Row.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		Row.Hulls = static_cast<size_t>(Result.Shapes.Num());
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
}

int main(int argc, char** argv)
{
	std::string BackendName = "Native";
	std::vector<std::filesystem::path> Dirs;
	for (int I = 1; I < argc; ++I)
	{
		const std::string Arg = argv[I];
		if (Arg == "--backend" && I + 1 < argc)
		{
			BackendName = argv[++I];
		}
		else
		{
			Dirs.emplace_back(Arg);
		}
	}
	const TSharedPtr<IZMDecompositionBackend, ESPMode::ThreadSafe> Backend = FZMBackendRegistry::Get().Find(FName(BackendName.c_str()));
	if (!Backend.IsValid())
	{
		std::fprintf(stderr, "no backend named %s\n", BackendName.c_str());
		return 2;
	}

	std::printf("name,triangles,backend,hulls,out_max,miss_max,uncov,wall_s,error\n");
	std::vector<double> OutMax;
	double Slowest = 0.0;
	size_t Failed = 0;
	size_t OutOfRange = 0;
	const std::vector<std::filesystem::path> Files = ListMeshFiles(Dirs, ZM_MESH_DIR);
	for (const std::filesystem::path& File : Files)
	{
		const FRow R = Measure(File, *Backend);
		std::printf("%s,%zu,%s,%zu,%.4f,%.4f,%.4f,%.3f,%s\n", R.Name.c_str(), R.Triangles, BackendName.c_str(), R.Hulls, R.Measures.OutMax, R.Measures.MissMax, R.Measures.Uncov, R.Wall,
			Csv(R.Error).c_str());
		std::fflush(stdout);
		if (!R.Error.empty())
		{
			++Failed;
			continue;
		}
		OutMax.push_back(R.Measures.OutMax);
		Slowest = std::max(Slowest, R.Wall);
		OutOfRange += (R.Hulls < 1 || R.Hulls > 32) ? 1 : 0;
	}
	std::printf("# %zu meshes, %zu failed, %zu outside 1..32 hulls; median out_max %.4f; slowest %.3f s\n", Files.size(), Failed, OutOfRange, Median(OutMax), Slowest);
	return 0;
}
