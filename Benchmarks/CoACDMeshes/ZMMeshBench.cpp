// Quality and speed of the decomposition engine on real meshes, run on
// demand (not a test). For every OFF and OBJ file of the sample folder (or
// of the folders given on the command line) it runs the C entry with the
// default settings on one thread and on eight, and prints one CSV row:
//
//   out_max   largest distance from a hull-surface sample outside the mesh
//             (generalised winding number below 0.5) to the mesh surface;
//   miss_max  largest distance from a mesh-surface sample outside every hull
//             to the nearest hull;
//   uncov     share of the mesh samples more than 0.01 outside every hull;
//
// all in the normalised frame (distances divided by half the mesh's largest
// bounding-box side). The output hash is FNV-1a over the pieces and must be
// the same for both thread counts. Every mesh runs in a child process of its
// own, so its peak memory is that child's resident high-water mark, free of
// what earlier meshes left behind. The generated meshes (a block drilled by
// tunnels, in two sizes) follow the files; arguments are folders to scan or
// single files, --no-generated leaves the generated meshes out,
// --generated=NAME keeps only the generated mesh of that name, and
// --cad-block adds the CAD-meshed drilled block (its decomposition at one
// thread takes many minutes), and --threads=1 or --threads=8 runs only that
// thread count (the other's columns stay empty), so that a whole-process
// timing measures one of them.

#include "ZMMeshMeasures.h"
#include "ZMCoACDBridge.h"
#include "ZMCoACDResultHash.h"
#include "ZMMeshGenerators.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace ZMBench;

using ZMCoACDBench::FThreadPool;
using zm_coacd_test::HashPieces;

struct FRow
{
	std::string Name;
	size_t Vertices = 0;
	size_t Triangles = 0;
	int Components = 0;
	uint64_t Hulls = 0;
	double OutMax = NAN;
	double MissMax = NAN;
	double Uncov = NAN;
	double Wall1 = NAN;
	double Wall8 = NAN;
	double Busy8 = NAN;
	uint64_t Hash1 = 0;
	uint64_t Hash8 = 0;
	double PeakMiB = 0.0;
	std::string Error;
};

// One input of the run: a file to read or a generated mesh.
struct FInput
{
	std::filesystem::path Path;
	int Generated = -1;
};

// User time of the whole process (every thread) so far.
double UserSeconds()
{
	rusage Usage{};
	getrusage(RUSAGE_SELF, &Usage);
	return static_cast<double>(Usage.ru_utime.tv_sec) + static_cast<double>(Usage.ru_utime.tv_usec) * 1e-6;
}

// 0 runs both thread counts; 1 or 8 (--threads=N) runs only that one.
int GOnlyThreads = 0;

FRow Measure(const FInput& Input, FThreadPool& Pool)
{
	FRow Row;
	FMesh Mesh;
	if (Input.Generated >= 0)
	{
		zm_mesh_bench::FGeneratedMesh G = std::move(zm_mesh_bench::GeneratedMeshes()[static_cast<size_t>(Input.Generated)]);
		Row.Name = G.Name;
		Mesh.Points = std::move(G.Points);
		Mesh.Triangles = std::move(G.Triangles);
	}
	else
	{
		Row.Name = Input.Path.filename().string();
		std::string ReadError;
		const bool bRead = ReadMesh(Input.Path, Mesh, ReadError);
		Row.Vertices = Mesh.Points.size();
		Row.Triangles = Mesh.Triangles.size();
		if (!bRead)
		{
			Row.Error = "read failed: " + ReadError;
			return Row;
		}
	}
	Row.Vertices = Mesh.Points.size();
	Row.Triangles = Mesh.Triangles.size();
	Row.Components = CountComponents(Mesh);

	const auto [Vertices, Indices] = Flatten(Mesh);
	ZM_CoACD_Mesh Record{Vertices.data(), Mesh.Points.size(), Indices.data(), Mesh.Triangles.size()};
	ZM_CoACD_Settings Settings{};
	Settings.Threshold = 0.05;
	Settings.MaxHulls = 32;
	Settings.SampleResolution = 2000;
	Settings.SearchNodes = 20;
	Settings.SearchIterations = 60;
	Settings.SearchDepth = 3;
	Settings.Seed = 42;

	ZM_CoACD_Result Single{};
	int Code1 = 1;
	auto Start = std::chrono::steady_clock::now();
	if (GOnlyThreads != 8)
	{
		Code1 = ZM_CoACD_RunV2(&Record, &Settings, nullptr, &Single);
		Row.Wall1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		Row.Hash1 = HashPieces(Single);
	}

	const ZM_CoACD_ParallelOptions Parallel = Pool.Options();
	ZM_CoACD_Result Eight{};
	int Code8 = 1;
	if (GOnlyThreads != 1)
	{
		const double User0 = UserSeconds();
		Start = std::chrono::steady_clock::now();
		Code8 = ZM_CoACD_RunV3(&Record, &Settings, nullptr, &Parallel, &Eight);
		Row.Wall8 = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		Row.Busy8 = (UserSeconds() - User0) / Row.Wall8;
		Row.Hash8 = HashPieces(Eight);
	}

	if (Code1 != 1 || Code8 != 1)
	{
		Row.Error = Single.Message[0] != '\0' ? Single.Message : Eight.Message;
		ZM_CoACD_Free(&Single);
		ZM_CoACD_Free(&Eight);
		return Row;
	}
	// The surface measures read whichever run was made.
	if (GOnlyThreads == 8)
	{
		std::swap(Single, Eight);
	}
	ZM_CoACD_Free(&Eight);
	Row.Hulls = Single.NumPieces;
	std::vector<FHull> Hulls;
	for (uint64_t P = 0; P < Single.NumPieces; ++P)
	{
		const ZM_CoACD_Piece& Piece = Single.Pieces[P];
		FHull H;
		for (uint64_t V = 0; V < Piece.NumVertices; ++V)
		{
			H.Points.push_back({Piece.Vertices[3 * V], Piece.Vertices[3 * V + 1], Piece.Vertices[3 * V + 2]});
		}
		for (uint64_t T = 0; T < Piece.NumTriangles; ++T)
		{
			H.Triangles.push_back({Piece.Indices[3 * T], Piece.Indices[3 * T + 1], Piece.Indices[3 * T + 2]});
		}
		Hulls.push_back(std::move(H));
	}
	ZM_CoACD_Free(&Single);
	const FSurfaceMeasures Measures = MeasureHulls(Mesh, Hulls);
	Row.OutMax = Measures.OutMax;
	Row.MissMax = Measures.MissMax;
	Row.Uncov = Measures.Uncov;
	return Row;
}

// A row as the child process hands it back through shared memory.
struct FSharedRow
{
	char Name[256];
	char Error[512];
	size_t Vertices;
	size_t Triangles;
	int Components;
	uint64_t Hulls;
	double OutMax, MissMax, Uncov, Wall1, Wall8, Busy8;
	uint64_t Hash1, Hash8;
};

// The numeric fields, between a row and its shared form either way.
template <typename FTo, typename FFrom>
void CopyNumbers(FTo& To, const FFrom& From)
{
	To.Vertices = From.Vertices;
	To.Triangles = From.Triangles;
	To.Components = From.Components;
	To.Hulls = From.Hulls;
	To.OutMax = From.OutMax;
	To.MissMax = From.MissMax;
	To.Uncov = From.Uncov;
	To.Wall1 = From.Wall1;
	To.Wall8 = From.Wall8;
	To.Busy8 = From.Busy8;
	To.Hash1 = From.Hash1;
	To.Hash8 = From.Hash8;
}

void CopyText(char* To, size_t Size, const std::string& From)
{
	std::snprintf(To, Size, "%s", From.c_str());
}

// Measures one input in a forked child (its own threads and heap) and reads
// the child's peak resident memory from the kernel.
FRow MeasureInChild(const FInput& Input)
{
	void* Shared = mmap(nullptr, sizeof(FSharedRow), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	FRow Row;
	Row.Name = Input.Generated >= 0 ? "generated" : Input.Path.filename().string();
	if (Shared == MAP_FAILED)
	{
		Row.Error = "cannot map shared memory";
		return Row;
	}
	FSharedRow* Out = new (Shared) FSharedRow{};
	std::fflush(stdout);
	const pid_t Child = fork();
	if (Child == 0)
	{
		FThreadPool Pool(7);
		const FRow R = Measure(Input, Pool);
		CopyText(Out->Name, sizeof(Out->Name), R.Name);
		CopyText(Out->Error, sizeof(Out->Error), R.Error);
		CopyNumbers(*Out, R);
		std::fflush(stdout);
		_exit(0);
	}
	if (Child < 0)
	{
		Row.Error = "cannot fork";
		munmap(Shared, sizeof(FSharedRow));
		return Row;
	}
	int Status = 0;
	rusage Usage{};
	wait4(Child, &Status, 0, &Usage);
	if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
	{
		Row.Name = Out->Name;
		Row.Error = Out->Error;
		CopyNumbers(Row, *Out);
		Row.PeakMiB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
	}
	else
	{
		Row.Error = WIFSIGNALED(Status) ? "crashed with signal " + std::to_string(WTERMSIG(Status)) : "child failed";
	}
	munmap(Shared, sizeof(FSharedRow));
	return Row;
}

}

int main(int argc, char** argv)
{
	std::vector<std::filesystem::path> Dirs;
	std::vector<FInput> Inputs;
	bool bGenerated = true;
	bool bAddOnRequest = false;
	std::string OnlyGenerated;
	for (int I = 1; I < argc; ++I)
	{
		const std::string Arg = argv[I];
		if (Arg == "--no-generated")
		{
			bGenerated = false;
		}
		else if (Arg.rfind("--generated=", 0) == 0)
		{
			OnlyGenerated = Arg.substr(12);
		}
		else if (Arg == "--threads=1" || Arg == "--threads=8")
		{
			GOnlyThreads = Arg.back() - '0';
		}
		else if (Arg == "--cad-block")
		{
			bAddOnRequest = true;
		}
		else if (std::filesystem::is_regular_file(Arg))
		{
			Inputs.push_back({Arg, -1});
		}
		else
		{
			Dirs.emplace_back(Arg);
		}
	}
	// Files named alone are measured alone; folders (or none, unless one generated mesh is asked for: the samples) are scanned.
	std::vector<std::filesystem::path> Files;
	if (!Dirs.empty() || (Inputs.empty() && OnlyGenerated.empty()))
	{
		Files = ListMeshFiles(Dirs, ZM_MESH_DIR);
	}
	for (const std::filesystem::path& File : Files)
	{
		Inputs.push_back({File, -1});
	}
	if (bGenerated)
	{
		const std::vector<zm_mesh_bench::FGeneratedMesh> Generated = zm_mesh_bench::GeneratedMeshes();
		for (size_t G = 0; G < Generated.size(); ++G)
		{
			if (!OnlyGenerated.empty() ? Generated[G].Name == OnlyGenerated : bAddOnRequest || !Generated[G].bOnRequest)
			{
				Inputs.push_back({{}, static_cast<int>(G)});
			}
		}
	}

	std::printf("name,vertices,triangles,components,hulls,out_max,miss_max,uncov,wall_1t_s,wall_8t_s,busy_8t,hash_1t,hash_8t,peak_mem_mib,error\n");
	std::vector<FRow> Rows;
	for (const FInput& Input : Inputs)
	{
		const FRow R = MeasureInChild(Input);
		std::printf("%s,%zu,%zu,%d,%llu,%.4f,%.4f,%.4f,%.3f,%.3f,%.2f,%016llx,%016llx,%.1f,%s\n", R.Name.c_str(), R.Vertices, R.Triangles, R.Components, static_cast<unsigned long long>(R.Hulls), R.OutMax, R.MissMax, R.Uncov, R.Wall1, R.Wall8, R.Busy8, static_cast<unsigned long long>(R.Hash1), static_cast<unsigned long long>(R.Hash8), R.PeakMiB, Csv(R.Error).c_str());
		std::fflush(stdout);
		Rows.push_back(R);
	}

	// Summary against the aims, as comment lines after the table.
	std::vector<double> OutMax;
	bool bHashesEqual = true;
	double WorstMiss = 0.0;
	double Slowest8 = 0.0;
	for (const FRow& R : Rows)
	{
		if (R.Error.empty())
		{
			OutMax.push_back(R.OutMax);
			WorstMiss = std::max(WorstMiss, R.MissMax);
			Slowest8 = std::max(Slowest8, R.Wall8);
			bHashesEqual = bHashesEqual && (GOnlyThreads != 0 || R.Hash1 == R.Hash8);
		}
	}
	const double MedianOut = Median(OutMax);
	std::printf("# decomposed %zu of %zu meshes; median out_max %.4f; worst miss_max %.4f; slowest on 8 threads %.3f s; hashes equal at 1 and 8 threads: %s\n", OutMax.size(), Rows.size(), MedianOut, WorstMiss, Slowest8, bHashesEqual ? "yes" : "NO");
	return bHashesEqual ? 0 : 1;
}
