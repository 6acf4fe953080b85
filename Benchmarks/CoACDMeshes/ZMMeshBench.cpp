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
// the same for both thread counts. Peak memory is the process's resident
// high-water mark while the mesh was decomposed.

#include "ZMMeshMeasures.h"
#include "ZMCoACDBridge.h"
#include "ZMCoACDResultHash.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace ZMBench;

// ---- Host parallel-for: a persistent pool of std::threads ----

class FThreadPool
{
public:
	explicit FThreadPool(int InHelpers)
	{
		for (int I = 0; I < InHelpers; ++I)
		{
			Workers.emplace_back([this] { WorkerLoop(); });
		}
	}

	~FThreadPool()
	{
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bStop = true;
		}
		Wake.notify_all();
		for (std::thread& T : Workers)
		{
			T.join();
		}
	}

	int Concurrency() const { return static_cast<int>(Workers.size()) + 1; }

	static int ParallelFor(void* User, int Count, void (*Body)(void*, int), void* Context)
	{
		FThreadPool& Pool = *static_cast<FThreadPool*>(User);
		{
			std::lock_guard<std::mutex> Lock(Pool.Mutex);
			Pool.Body = Body;
			Pool.Context = Context;
			Pool.Count = Count;
			Pool.Next.store(0);
			Pool.Active = static_cast<int>(Pool.Workers.size());
			++Pool.Generation;
		}
		Pool.Wake.notify_all();
		Pool.Drain();
		std::unique_lock<std::mutex> Lock(Pool.Mutex);
		Pool.Done.wait(Lock, [&] { return Pool.Active == 0; });
		return 0;
	}

private:
	std::vector<std::thread> Workers;
	std::mutex Mutex;
	std::condition_variable Wake;
	std::condition_variable Done;
	bool bStop = false;
	uint64_t Generation = 0;
	void (*Body)(void*, int) = nullptr;
	void* Context = nullptr;
	int Count = 0;
	int Active = 0;
	std::atomic<int> Next{0};

	void Drain()
	{
		for (int I = Next.fetch_add(1); I < Count; I = Next.fetch_add(1))
		{
			Body(Context, I);
		}
	}

	void WorkerLoop()
	{
		uint64_t Seen = 0;
		for (;;)
		{
			{
				std::unique_lock<std::mutex> Lock(Mutex);
				Wake.wait(Lock, [&] { return bStop || Generation != Seen; });
				if (bStop)
				{
					return;
				}
				Seen = Generation;
			}
			Drain();
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				--Active;
			}
			Done.notify_all();
		}
	}
};

using zm_coacd_test::HashPieces;

// Resident high-water mark in MiB; reset before each mesh where the kernel allows.
void ResetPeakMemory()
{
	std::ofstream Clear("/proc/self/clear_refs");
	Clear << "5";
}

double PeakMemoryMiB()
{
	std::ifstream Status("/proc/self/status");
	std::string Line;
	while (std::getline(Status, Line))
	{
		if (Line.rfind("VmHWM:", 0) == 0)
		{
			return std::stod(Line.substr(6)) / 1024.0;
		}
	}
	return 0.0;
}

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
	uint64_t Hash1 = 0;
	uint64_t Hash8 = 0;
	double PeakMiB = 0.0;
	std::string Error;
};

FRow Measure(const std::filesystem::path& Path, FThreadPool& Pool)
{
	FRow Row;
	Row.Name = Path.filename().string();
	FMesh Mesh;
	std::string ReadError;
	const bool bRead = ReadMesh(Path, Mesh, ReadError);
	Row.Vertices = Mesh.Points.size();
	Row.Triangles = Mesh.Triangles.size();
	if (!bRead)
	{
		Row.Error = "read failed: " + ReadError;
		return Row;
	}
	Row.Components = CountComponents(Mesh);


	std::vector<double> Vertices;
	std::vector<int32_t> Indices;
	for (const FVec& P : Mesh.Points)
	{
		Vertices.insert(Vertices.end(), P.begin(), P.end());
	}
	for (const FTri& T : Mesh.Triangles)
	{
		Indices.insert(Indices.end(), T.begin(), T.end());
	}
	ZM_CoACD_Mesh Record{Vertices.data(), Mesh.Points.size(), Indices.data(), Mesh.Triangles.size()};
	ZM_CoACD_Settings Settings{};
	Settings.Threshold = 0.05;
	Settings.MaxHulls = 32;
	Settings.SampleResolution = 2000;
	Settings.SearchNodes = 20;
	Settings.SearchIterations = 60;
	Settings.SearchDepth = 3;
	Settings.Seed = 42;

	ResetPeakMemory();
	ZM_CoACD_Result Single{};
	auto Start = std::chrono::steady_clock::now();
	const int Code1 = ZM_CoACD_RunV2(&Record, &Settings, nullptr, &Single);
	Row.Wall1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	Row.Hash1 = HashPieces(Single);

	ZM_CoACD_ParallelOptions Parallel{};
	Parallel.StructSize = sizeof(Parallel);
	Parallel.Concurrency = Pool.Concurrency();
	Parallel.User = &Pool;
	Parallel.ParallelFor = &FThreadPool::ParallelFor;
	ZM_CoACD_Result Eight{};
	Start = std::chrono::steady_clock::now();
	const int Code8 = ZM_CoACD_RunV3(&Record, &Settings, nullptr, &Parallel, &Eight);
	Row.Wall8 = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	Row.Hash8 = HashPieces(Eight);
	Row.PeakMiB = PeakMemoryMiB();
	ZM_CoACD_Free(&Eight);

	if (Code1 != 1 || Code8 != 1)
	{
		Row.Error = Single.Message[0] != '\0' ? Single.Message : Eight.Message;
		ZM_CoACD_Free(&Single);
		return Row;
	}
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

}

int main(int argc, char** argv)
{
	std::vector<std::filesystem::path> Dirs;
	for (int I = 1; I < argc; ++I)
	{
		Dirs.emplace_back(argv[I]);
	}
	const std::vector<std::filesystem::path> Files = ListMeshFiles(Dirs, ZM_MESH_DIR);

	FThreadPool Pool(7);
	std::printf("name,vertices,triangles,components,hulls,out_max,miss_max,uncov,wall_1t_s,wall_8t_s,hash_1t,hash_8t,peak_mem_mib,error\n");
	std::vector<FRow> Rows;
	for (const std::filesystem::path& File : Files)
	{
		const FRow R = Measure(File, Pool);
		std::printf("%s,%zu,%zu,%d,%llu,%.4f,%.4f,%.4f,%.3f,%.3f,%016llx,%016llx,%.1f,%s\n", R.Name.c_str(), R.Vertices, R.Triangles, R.Components, static_cast<unsigned long long>(R.Hulls), R.OutMax, R.MissMax, R.Uncov, R.Wall1, R.Wall8, static_cast<unsigned long long>(R.Hash1), static_cast<unsigned long long>(R.Hash8), R.PeakMiB, Csv(R.Error).c_str());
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
			bHashesEqual = bHashesEqual && R.Hash1 == R.Hash8;
		}
	}
	const double MedianOut = Median(OutMax);
	std::printf("# decomposed %zu of %zu meshes; median out_max %.4f; worst miss_max %.4f; slowest on 8 threads %.3f s; hashes equal at 1 and 8 threads: %s\n", OutMax.size(), Rows.size(), MedianOut, WorstMiss, Slowest8, bHashesEqual ? "yes" : "NO");
	return bHashesEqual ? 0 : 1;
}
