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
// single files, and --no-generated leaves the generated meshes out.

#include "ZMCoACDBridge.h"
#include "ZMCoACDResultHash.h"
#include "ZMMeshGenerators.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using FVec = std::array<double, 3>;
using FTri = std::array<int32_t, 3>;

FVec Sub(const FVec& a, const FVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
FVec Add(const FVec& a, const FVec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
FVec Mul(const FVec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const FVec& a, const FVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
FVec Cross(const FVec& a, const FVec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double Length(const FVec& a) { return std::sqrt(Dot(a, a)); }

struct FMesh
{
	std::vector<FVec> Points;
	std::vector<FTri> Triangles;
};

// ---- Readers ----

// OFF and its coloured variants (COFF, NOFF, ...): a vertex line may carry
// colours or normals after its three coordinates, and a face line colours
// after its indices, so both are read line by line.
bool ReadOff(const std::filesystem::path& Path, FMesh& Out, std::string& Error)
{
	std::ifstream In(Path);
	std::vector<std::vector<std::string>> Lines;
	std::string Line;
	while (std::getline(In, Line))
	{
		const size_t Hash = Line.find('#');
		if (Hash != std::string::npos)
		{
			Line.resize(Hash);
		}
		std::istringstream Words(Line);
		std::vector<std::string> Tokens;
		std::string W;
		while (Words >> W)
		{
			Tokens.push_back(W);
		}
		if (!Tokens.empty())
		{
			Lines.push_back(std::move(Tokens));
		}
	}
	if (Lines.empty() || Lines[0][0].size() < 3 || Lines[0][0].compare(Lines[0][0].size() - 3, 3, "OFF") != 0)
	{
		Error = "not an OFF file";
		return false;
	}
	// The counts may follow the keyword on its own line.
	std::vector<std::string> Counts(Lines[0].begin() + 1, Lines[0].end());
	size_t L = 1;
	if (Counts.size() < 2)
	{
		if (Lines.size() < 2)
		{
			Error = "truncated OFF header";
			return false;
		}
		Counts = Lines[L++];
	}
	const long NumV = std::stol(Counts[0]);
	const long NumF = std::stol(Counts[1]);
	if (Lines.size() < L + static_cast<size_t>(NumV) + static_cast<size_t>(NumF))
	{
		Error = "truncated OFF body";
		return false;
	}
	for (long V = 0; V < NumV; ++V, ++L)
	{
		const std::vector<std::string>& T = Lines[L];
		if (T.size() < 3)
		{
			Error = "short OFF vertex line";
			return false;
		}
		Out.Points.push_back({std::stod(T[0]), std::stod(T[1]), std::stod(T[2])});
	}
	for (long F = 0; F < NumF; ++F, ++L)
	{
		const std::vector<std::string>& T = Lines[L];
		const long N = std::stol(T[0]);
		if (N < 3 || T.size() < static_cast<size_t>(N) + 1)
		{
			Error = "short OFF face line";
			return false;
		}
		for (long I = 2; I < N; ++I)
		{
			Out.Triangles.push_back({static_cast<int32_t>(std::stol(T[1])), static_cast<int32_t>(std::stol(T[static_cast<size_t>(I)])), static_cast<int32_t>(std::stol(T[static_cast<size_t>(I) + 1]))});
		}
	}
	return true;
}

bool ReadObj(const std::filesystem::path& Path, FMesh& Out, std::string& Error)
{
	std::ifstream In(Path);
	std::string Line;
	while (std::getline(In, Line))
	{
		std::istringstream Words(Line);
		std::string Kind;
		Words >> Kind;
		if (Kind == "v")
		{
			FVec P{};
			Words >> P[0] >> P[1] >> P[2];
			Out.Points.push_back(P);
		}
		else if (Kind == "f")
		{
			std::vector<int32_t> Face;
			std::string Corner;
			while (Words >> Corner)
			{
				const long I = std::stol(Corner.substr(0, Corner.find('/')));
				Face.push_back(static_cast<int32_t>(I < 0 ? static_cast<long>(Out.Points.size()) + I : I - 1));
			}
			for (size_t I = 1; I + 1 < Face.size(); ++I)
			{
				Out.Triangles.push_back({Face[0], Face[I], Face[I + 1]});
			}
		}
	}
	if (Out.Points.empty())
	{
		Error = "no vertices";
		return false;
	}
	return true;
}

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

// ---- Geometry of the measures ----

// Closest distance from p to triangle abc.
double PointTriangleDistance(const FVec& p, const FVec& a, const FVec& b, const FVec& c)
{
	const FVec ab = Sub(b, a);
	const FVec ac = Sub(c, a);
	const FVec ap = Sub(p, a);
	const double d1 = Dot(ab, ap);
	const double d2 = Dot(ac, ap);
	if (d1 <= 0 && d2 <= 0)
	{
		return Length(ap);
	}
	const FVec bp = Sub(p, b);
	const double d3 = Dot(ab, bp);
	const double d4 = Dot(ac, bp);
	if (d3 >= 0 && d4 <= d3)
	{
		return Length(bp);
	}
	const double vc = d1 * d4 - d3 * d2;
	if (vc <= 0 && d1 >= 0 && d3 <= 0)
	{
		const double v = d1 / (d1 - d3);
		return Length(Sub(p, Add(a, Mul(ab, v))));
	}
	const FVec cp = Sub(p, c);
	const double d5 = Dot(ab, cp);
	const double d6 = Dot(ac, cp);
	if (d6 >= 0 && d5 <= d6)
	{
		return Length(cp);
	}
	const double vb = d5 * d2 - d1 * d6;
	if (vb <= 0 && d2 >= 0 && d6 <= 0)
	{
		const double w = d2 / (d2 - d6);
		return Length(Sub(p, Add(a, Mul(ac, w))));
	}
	const double va = d3 * d6 - d5 * d4;
	if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
	{
		const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
		return Length(Sub(p, Add(b, Mul(Sub(c, b), w))));
	}
	const double Denom = 1.0 / (va + vb + vc);
	const double v = vb * Denom;
	const double w = vc * Denom;
	return Length(Sub(p, Add(a, Add(Mul(ab, v), Mul(ac, w)))));
}

// Exact generalised winding number: the sum of the triangles' solid angles over 4 pi.
double WindingNumber(const FMesh& M, const FVec& p)
{
	double Sum = 0.0;
	for (const FTri& T : M.Triangles)
	{
		const FVec a = Sub(M.Points[static_cast<size_t>(T[0])], p);
		const FVec b = Sub(M.Points[static_cast<size_t>(T[1])], p);
		const FVec c = Sub(M.Points[static_cast<size_t>(T[2])], p);
		const double la = Length(a);
		const double lb = Length(b);
		const double lc = Length(c);
		const double Num = Dot(a, Cross(b, c));
		const double Den = la * lb * lc + Dot(a, b) * lc + Dot(b, c) * la + Dot(c, a) * lb;
		Sum += 2.0 * std::atan2(Num, Den);
	}
	return Sum / (4.0 * 3.14159265358979323846);
}

// Deterministic area-weighted surface samples (SplitMix64 draws).
std::vector<FVec> SampleSurface(const std::vector<FVec>& Points, const std::vector<FTri>& Triangles, size_t Count, uint64_t Seed)
{
	std::vector<double> Cdf;
	double Total = 0.0;
	for (const FTri& T : Triangles)
	{
		const FVec& a = Points[static_cast<size_t>(T[0])];
		Total += 0.5 * Length(Cross(Sub(Points[static_cast<size_t>(T[1])], a), Sub(Points[static_cast<size_t>(T[2])], a)));
		Cdf.push_back(Total);
	}
	std::vector<FVec> Out;
	if (Total <= 0.0)
	{
		return Out;
	}
	uint64_t State = Seed;
	const auto Uniform = [&State]()
	{
		uint64_t z = (State += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		return static_cast<double>((z ^ (z >> 31)) >> 11) * (1.0 / 9007199254740992.0);
	};
	for (size_t I = 0; I < Count; ++I)
	{
		const double Pick = Uniform() * Total;
		const size_t Tri = std::min(static_cast<size_t>(std::upper_bound(Cdf.begin(), Cdf.end(), Pick) - Cdf.begin()), Triangles.size() - 1);
		const FTri& T = Triangles[Tri];
		const double r1 = std::sqrt(Uniform());
		const double r2 = Uniform();
		const FVec& a = Points[static_cast<size_t>(T[0])];
		const FVec& b = Points[static_cast<size_t>(T[1])];
		const FVec& c = Points[static_cast<size_t>(T[2])];
		Out.push_back(Add(Add(Mul(a, 1.0 - r1), Mul(b, r1 * (1.0 - r2))), Mul(c, r1 * r2)));
	}
	return Out;
}

struct FHull
{
	std::vector<FVec> Points;
	std::vector<FTri> Triangles;
	std::vector<std::pair<FVec, double>> Planes; // unit outward normal, offset
};

// Distance from p to a convex hull: 0 inside, else the distance to its surface.
double HullDistance(const FHull& H, const FVec& p)
{
	bool bInside = true;
	for (const auto& [n, d] : H.Planes)
	{
		if (Dot(n, p) - d > 1e-12)
		{
			bInside = false;
			break;
		}
	}
	if (bInside)
	{
		return 0.0;
	}
	double Best = 1e300;
	for (const FTri& T : H.Triangles)
	{
		Best = std::min(Best, PointTriangleDistance(p, H.Points[static_cast<size_t>(T[0])], H.Points[static_cast<size_t>(T[1])], H.Points[static_cast<size_t>(T[2])]));
	}
	return Best;
}

void ParallelMeasure(size_t Count, const std::function<void(size_t)>& Body)
{
	const unsigned Threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
	std::atomic<size_t> Next{0};
	std::vector<std::thread> Pool;
	for (unsigned T = 0; T < Threads; ++T)
	{
		Pool.emplace_back([&]
		    {
			    for (size_t I = Next.fetch_add(1); I < Count; I = Next.fetch_add(1))
			    {
				    Body(I);
			    }
		    });
	}
	for (std::thread& T : Pool)
	{
		T.join();
	}
}

int CountComponents(const FMesh& M)
{
	std::vector<int32_t> Parent(M.Points.size());
	std::iota(Parent.begin(), Parent.end(), 0);
	const std::function<int32_t(int32_t)> Find = [&](int32_t v)
	{
		while (Parent[static_cast<size_t>(v)] != v)
		{
			Parent[static_cast<size_t>(v)] = Parent[static_cast<size_t>(Parent[static_cast<size_t>(v)])];
			v = Parent[static_cast<size_t>(v)];
		}
		return v;
	};
	for (const FTri& T : M.Triangles)
	{
		for (int K = 1; K < 3; ++K)
		{
			const int32_t a = Find(T[0]);
			const int32_t b = Find(T[K]);
			if (a != b)
			{
				Parent[static_cast<size_t>(b)] = a;
			}
		}
	}
	std::vector<uint8_t> Root(M.Points.size(), 0);
	int Count = 0;
	for (const FTri& T : M.Triangles)
	{
		const int32_t r = Find(T[0]);
		if (Root[static_cast<size_t>(r)] == 0)
		{
			Root[static_cast<size_t>(r)] = 1;
			++Count;
		}
	}
	return Count;
}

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
	uint64_t Hash1 = 0;
	uint64_t Hash8 = 0;
	double PeakMiB = 0.0;
	std::string Error;
};

std::string Csv(const std::string& Text)
{
	std::string Out = "\"";
	for (const char C : Text)
	{
		Out += C == '"' ? std::string("\"\"") : std::string(1, C);
	}
	return Out + "\"";
}

// One input of the run: a file to read or a generated mesh.
struct FInput
{
	std::filesystem::path Path;
	int Generated = -1;
};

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
		const std::string Ext = Input.Path.extension().string();
		const bool bRead = (Ext == ".off" || Ext == ".OFF") ? ReadOff(Input.Path, Mesh, ReadError) : ReadObj(Input.Path, Mesh, ReadError);
		if (!bRead)
		{
			Row.Error = "read failed: " + ReadError;
			return Row;
		}
	}
	Row.Vertices = Mesh.Points.size();
	Row.Triangles = Mesh.Triangles.size();
	for (const FTri& T : Mesh.Triangles)
	{
		for (const int32_t I : T)
		{
			if (I < 0 || static_cast<size_t>(I) >= Mesh.Points.size())
			{
				Row.Error = "read failed: index out of range";
				return Row;
			}
		}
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
	ZM_CoACD_Free(&Eight);

	if (Code1 != 1 || Code8 != 1)
	{
		Row.Error = Single.Message[0] != '\0' ? Single.Message : Eight.Message;
		ZM_CoACD_Free(&Single);
		return Row;
	}
	Row.Hulls = Single.NumPieces;

	// Normalised frame: centred on the box, half its largest side is 1.
	FVec Min = Mesh.Points[0];
	FVec Max = Mesh.Points[0];
	for (const FVec& P : Mesh.Points)
	{
		for (int A = 0; A < 3; ++A)
		{
			Min[A] = std::min(Min[A], P[A]);
			Max[A] = std::max(Max[A], P[A]);
		}
	}
	const FVec Centre = Mul(Add(Min, Max), 0.5);
	const double Half = 0.5 * std::max({Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]});
	const auto Normalise = [&](const FVec& P) { return Mul(Sub(P, Centre), 1.0 / Half); };
	FMesh Norm;
	for (const FVec& P : Mesh.Points)
	{
		Norm.Points.push_back(Normalise(P));
	}
	Norm.Triangles = Mesh.Triangles;

	std::vector<FHull> Hulls;
	std::vector<FVec> AllHullPoints;
	std::vector<FTri> AllHullTriangles;
	for (uint64_t P = 0; P < Single.NumPieces; ++P)
	{
		const ZM_CoACD_Piece& Piece = Single.Pieces[P];
		FHull H;
		for (uint64_t V = 0; V < Piece.NumVertices; ++V)
		{
			H.Points.push_back(Normalise({Piece.Vertices[3 * V], Piece.Vertices[3 * V + 1], Piece.Vertices[3 * V + 2]}));
		}
		for (uint64_t T = 0; T < Piece.NumTriangles; ++T)
		{
			const FTri Tri{Piece.Indices[3 * T], Piece.Indices[3 * T + 1], Piece.Indices[3 * T + 2]};
			H.Triangles.push_back(Tri);
			const FVec& a = H.Points[static_cast<size_t>(Tri[0])];
			const FVec n = Cross(Sub(H.Points[static_cast<size_t>(Tri[1])], a), Sub(H.Points[static_cast<size_t>(Tri[2])], a));
			const double L = Length(n);
			if (L > 1e-14)
			{
				const FVec u = Mul(n, 1.0 / L);
				H.Planes.emplace_back(u, Dot(u, a));
			}
			AllHullTriangles.push_back({Tri[0] + static_cast<int32_t>(AllHullPoints.size()), Tri[1] + static_cast<int32_t>(AllHullPoints.size()), Tri[2] + static_cast<int32_t>(AllHullPoints.size())});
		}
		AllHullPoints.insert(AllHullPoints.end(), H.Points.begin(), H.Points.end());
		Hulls.push_back(std::move(H));
	}
	ZM_CoACD_Free(&Single);

	// Hull samples outside the mesh, measured to the mesh surface.
	const std::vector<FVec> HullSamples = SampleSurface(AllHullPoints, AllHullTriangles, 30000, 1);
	std::vector<double> OutDist(HullSamples.size(), 0.0);
	ParallelMeasure(HullSamples.size(), [&](size_t I)
	    {
		    const FVec& q = HullSamples[I];
		    if (WindingNumber(Norm, q) >= 0.5)
		    {
			    return;
		    }
		    double Best = 1e300;
		    for (const FTri& T : Norm.Triangles)
		    {
			    Best = std::min(Best, PointTriangleDistance(q, Norm.Points[static_cast<size_t>(T[0])], Norm.Points[static_cast<size_t>(T[1])], Norm.Points[static_cast<size_t>(T[2])]));
		    }
		    OutDist[I] = Best;
	    });
	Row.OutMax = OutDist.empty() ? 0.0 : *std::max_element(OutDist.begin(), OutDist.end());

	// Mesh samples outside every hull, measured to the nearest hull.
	const std::vector<FVec> MeshSamples = SampleSurface(Norm.Points, Norm.Triangles, 20000, 2);
	std::vector<double> MissDist(MeshSamples.size(), 0.0);
	ParallelMeasure(MeshSamples.size(), [&](size_t I)
	    {
		    double Best = 1e300;
		    for (const FHull& H : Hulls)
		    {
			    Best = std::min(Best, HullDistance(H, MeshSamples[I]));
			    if (Best == 0.0)
			    {
				    break;
			    }
		    }
		    MissDist[I] = Best;
	    });
	Row.MissMax = MissDist.empty() ? 0.0 : *std::max_element(MissDist.begin(), MissDist.end());
	Row.Uncov = MissDist.empty() ? 0.0 : static_cast<double>(std::count_if(MissDist.begin(), MissDist.end(), [](double d) { return d > 0.01; })) / static_cast<double>(MissDist.size());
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
	double OutMax, MissMax, Uncov, Wall1, Wall8;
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
	for (int I = 1; I < argc; ++I)
	{
		const std::string Arg = argv[I];
		if (Arg == "--no-generated")
		{
			bGenerated = false;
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
	if (Dirs.empty() && Inputs.empty())
	{
		Dirs.emplace_back(ZM_MESH_DIR);
	}
	std::vector<std::filesystem::path> Files;
	for (const std::filesystem::path& Dir : Dirs)
	{
		std::error_code Ec;
		for (const auto& Entry : std::filesystem::directory_iterator(Dir, Ec))
		{
			std::string Ext = Entry.path().extension().string();
			std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
			if (Entry.is_regular_file() && (Ext == ".off" || Ext == ".obj"))
			{
				Files.push_back(Entry.path());
			}
		}
		if (Ec)
		{
			std::fprintf(stderr, "cannot read %s: %s\n", Dir.string().c_str(), Ec.message().c_str());
		}
	}
	std::sort(Files.begin(), Files.end());
	for (const std::filesystem::path& File : Files)
	{
		Inputs.push_back({File, -1});
	}
	if (bGenerated)
	{
		const size_t Count = zm_mesh_bench::GeneratedMeshes().size();
		for (size_t G = 0; G < Count; ++G)
		{
			Inputs.push_back({{}, static_cast<int>(G)});
		}
	}

	std::printf("name,vertices,triangles,components,hulls,out_max,miss_max,uncov,wall_1t_s,wall_8t_s,hash_1t,hash_8t,peak_mem_mib,error\n");
	std::vector<FRow> Rows;
	for (const FInput& Input : Inputs)
	{
		const FRow R = MeasureInChild(Input);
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
	std::sort(OutMax.begin(), OutMax.end());
	const double Median = OutMax.empty() ? NAN : (OutMax.size() % 2 == 1 ? OutMax[OutMax.size() / 2] : 0.5 * (OutMax[OutMax.size() / 2 - 1] + OutMax[OutMax.size() / 2]));
	std::printf("# decomposed %zu of %zu meshes; median out_max %.4f; worst miss_max %.4f; slowest on 8 threads %.3f s; hashes equal at 1 and 8 threads: %s\n", OutMax.size(), Rows.size(), Median, WorstMiss, Slowest8, bHashesEqual ? "yes" : "NO");
	return bHashesEqual ? 0 : 1;
}
