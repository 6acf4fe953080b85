// Seeded fuzzing of the decomposition engine's C entry (run on demand, never
// in CI; meant for the asan build). Each case is a damaged closed mesh (a
// cube, torus or sphere with a vertex moved onto another, at any scale, with
// or without further damage) and random valid settings, run on one or on
// several threads. A case passes when the entry returns a result code, a
// failure carries a message and every returned piece encloses volume. A case
// still running after a minute is cancelled as a host would and reported as
// slow; one that does not return a minute after that is a hang and ends the
// program.
//
//   ZMCoACDFuzz [first-case] [case-count] [dump-dir]
//   ZMCoACDFuzz --obj file.obj threshold hulls resolution nodes iterations depth seed [threads]
//   ZMCoACDFuzz --gaps triangles threads [torus | file.obj]
//     (the longest stretches without a cancellation poll, default settings)
//   ZMCoACDFuzz --cancel file.obj threads stage delay-ms
//     (cancels delay-ms after the first report of the stage; prints how long the entry took to
//     return after the host's first "yes")

#include "ZMCoACDBridge.h"
#include "ZMCoACDObjText.h"
#include "ZMFuzzKit.h"
#include "ZMMeshMeasures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ZMBench::FMesh;
using ZMBench::FRandom;
using ZMBench::FWatchdog;
using ZMBench::FTri;
using ZMBench::FVec;
using ZMBench::MakeTorus;

struct FCase
{
	FMesh Mesh;
	ZM_CoACD_Settings Settings{};
	int Threads = 1;
	std::string Description;
};

FMesh MakeCube(int Steps)
{
	// Each face is a Steps x Steps grid; the grid points on shared edges are welded.
	FMesh M;
	std::vector<std::array<int, 3>> Keys;
	const auto Vertex = [&](int X, int Y, int Z)
	{
		const std::array<int, 3> Key{X, Y, Z};
		for (size_t I = 0; I < Keys.size(); ++I)
		{
			if (Keys[I] == Key)
			{
				return static_cast<int32_t>(I);
			}
		}
		Keys.push_back(Key);
		M.Points.push_back({2.0 * X / Steps - 1.0, 2.0 * Y / Steps - 1.0, 2.0 * Z / Steps - 1.0});
		return static_cast<int32_t>(Keys.size() - 1);
	};
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		for (int Side = 0; Side < 2; ++Side)
		{
			for (int U = 0; U < Steps; ++U)
			{
				for (int V = 0; V < Steps; ++V)
				{
					std::array<int32_t, 4> Q{};
					const int Corners[4][2] = {{U, V}, {U + 1, V}, {U + 1, V + 1}, {U, V + 1}};
					for (int K = 0; K < 4; ++K)
					{
						std::array<int, 3> C{};
						C[Axis] = Side * Steps;
						C[(Axis + 1) % 3] = Corners[K][0];
						C[(Axis + 2) % 3] = Corners[K][1];
						Q[K] = Vertex(C[0], C[1], C[2]);
					}
					if (Side == 1)
					{
						M.Triangles.push_back({Q[0], Q[1], Q[2]});
						M.Triangles.push_back({Q[0], Q[2], Q[3]});
					}
					else
					{
						M.Triangles.push_back({Q[0], Q[2], Q[1]});
						M.Triangles.push_back({Q[0], Q[3], Q[2]});
					}
				}
			}
		}
	}
	return M;
}

FMesh MakeSphere(int Rings, int Segments)
{
	FMesh M;
	M.Points.push_back({0.0, 0.0, 1.0});
	for (int I = 1; I < Rings; ++I)
	{
		const double Theta = 3.14159265358979323846 * I / Rings;
		for (int J = 0; J < Segments; ++J)
		{
			const double Phi = 2.0 * 3.14159265358979323846 * J / Segments;
			M.Points.push_back({std::sin(Theta) * std::cos(Phi), std::sin(Theta) * std::sin(Phi), std::cos(Theta)});
		}
	}
	M.Points.push_back({0.0, 0.0, -1.0});
	const int32_t South = static_cast<int32_t>(M.Points.size() - 1);
	const auto Ring = [&](int I, int J)
	{ return static_cast<int32_t>(1 + (I - 1) * Segments + (J % Segments)); };
	for (int J = 0; J < Segments; ++J)
	{
		M.Triangles.push_back({0, Ring(1, J), Ring(1, J + 1)});
		M.Triangles.push_back({South, Ring(Rings - 1, J + 1), Ring(Rings - 1, J)});
	}
	for (int I = 1; I + 1 < Rings; ++I)
	{
		for (int J = 0; J < Segments; ++J)
		{
			M.Triangles.push_back({Ring(I, J), Ring(I + 1, J), Ring(I + 1, J + 1)});
			M.Triangles.push_back({Ring(I, J), Ring(I + 1, J + 1), Ring(I, J + 1)});
		}
	}
	return M;
}

FCase MakeCase(uint64_t Number)
{
	FRandom R(Number);
	FCase C;
	std::ostringstream D;
	const int Kind = R.Int(0, 2);
	if (Kind == 0)
	{
		const int Steps = R.Int(1, 3);
		C.Mesh = MakeCube(Steps);
		D << "cube" << Steps;
	}
	else if (Kind == 1)
	{
		const int Major = R.Int(5, 16);
		const int Minor = R.Int(3, 8);
		C.Mesh = MakeTorus(Major, Minor, 1.0, R.Range(0.15, 0.6));
		D << "torus" << Major << 'x' << Minor;
	}
	else
	{
		const int Rings = R.Int(3, 10);
		const int Segments = R.Int(3, 12);
		C.Mesh = MakeSphere(Rings, Segments);
		D << "sphere" << Rings << 'x' << Segments;
	}
	std::vector<FVec>& P = C.Mesh.Points;
	const int N = static_cast<int>(P.size());

	// The pinch: one vertex moved onto another it shares no triangle with
	// (else a triangle collapses and the entry refuses the mesh), sometimes twice.
	const auto ShareTriangle = [&C](int A, int B)
	{
		for (const FTri& T : C.Mesh.Triangles)
		{
			const bool bA = T[0] == A || T[1] == A || T[2] == A;
			const bool bB = T[0] == B || T[1] == B || T[2] == B;
			if (bA && bB)
			{
				return true;
			}
		}
		return false;
	};
	const int Pinches = R.Int(1, 3) == 3 ? 2 : 1;
	for (int K = 0; K < Pinches; ++K)
	{
		const int From = R.Int(0, N - 1);
		int To = R.Int(0, N - 1);
		// Mostly a vertex two edges away: a far one drags triangles through
		// the surface and the entry refuses the self-intersecting mesh.
		std::vector<int> Ring;
		if (R.Int(0, 9) < 7)
		{
			for (int V = 0; V < N; ++V)
			{
				if (V == From || ShareTriangle(From, V))
				{
					continue;
				}
				for (int W = 0; W < N; ++W)
				{
					if (ShareTriangle(From, W) && ShareTriangle(W, V))
					{
						Ring.push_back(V);
						break;
					}
				}
			}
		}
		if (!Ring.empty())
		{
			To = Ring[static_cast<size_t>(R.Int(0, static_cast<int>(Ring.size()) - 1))];
		}
		for (int Try = 0; Try < N && (To == From || ShareTriangle(From, To)); ++Try)
		{
			To = (To + 1) % N;
		}
		if (R.Int(0, 1) == 0)
		{
			P[From] = P[To];
			D << " pinch " << From << "->" << To;
		}
		else
		{
			// Both halfway: the fold is shallower, so more meshes pass the entry.
			for (int A = 0; A < 3; ++A)
			{
				P[From][A] = P[To][A] = 0.5 * (P[From][A] + P[To][A]);
			}
			D << " pinch " << From << "<>" << To;
		}
	}
	// Further damage: a nudged vertex, a vertex pushed onto a face plane, a
	// flipped triangle (rarely: the entry always refuses it).
	const int Extra = R.Int(0, 19) == 0 ? 3 : R.Int(0, 2);
	if (Extra == 1)
	{
		const int V = R.Int(0, N - 1);
		const double Size = std::pow(10.0, -R.Range(1.0, 12.0));
		for (double& X : P[V])
		{
			X += R.Range(-Size, Size);
		}
		D << " nudge " << V;
	}
	else if (Extra == 2)
	{
		const int V = R.Int(0, N - 1);
		const int Axis = R.Int(0, 2);
		P[V][Axis] = P[R.Int(0, N - 1)][Axis];
		D << " flatten " << V;
	}
	else if (Extra == 3)
	{
		const int T = R.Int(0, static_cast<int>(C.Mesh.Triangles.size()) - 1);
		std::swap(C.Mesh.Triangles[T][1], C.Mesh.Triangles[T][2]);
		D << " flip " << T;
	}

	const double Scale = std::pow(10.0, R.Range(-8.0, 8.0));
	const FVec Offset{R.Range(-10.0, 10.0) * Scale, R.Range(-10.0, 10.0) * Scale, R.Range(-10.0, 10.0) * Scale};
	for (FVec& X : P)
	{
		for (int A = 0; A < 3; ++A)
		{
			X[A] = X[A] * Scale + (R.Int(0, 1) == 0 ? 0.0 : Offset[A]);
		}
	}
	D << " scale " << Scale;

	ZM_CoACD_Settings& S = C.Settings;
	S.Threshold = R.Range(0.01, 1.0);
	S.MaxHulls = static_cast<uint32_t>(R.Int(1, 32));
	S.SampleResolution = static_cast<uint32_t>(R.Int(20, 1500));
	S.SearchNodes = static_cast<uint32_t>(R.Int(1, 12));
	S.SearchIterations = static_cast<uint32_t>(R.Int(1, 40));
	S.SearchDepth = static_cast<uint32_t>(R.Int(1, 4));
	S.Seed = static_cast<uint32_t>(R.Next());
	C.Threads = R.Int(0, 1) == 0 ? 1 : 8;
	C.Description = D.str();
	return C;
}

// A parallel-for that starts its threads per call: simple, and enough here.
int ParallelFor(void* User, int Count, void (*Body)(void*, int), void* Context)
{
	const int Threads = *static_cast<int*>(User);
	std::atomic<int> Next{0};
	const auto Drain = [&]
	{
		for (int I = Next.fetch_add(1); I < Count; I = Next.fetch_add(1))
		{
			Body(Context, I);
		}
	};
	std::vector<std::thread> Helpers;
	for (int T = 1; T < Threads; ++T)
	{
		Helpers.emplace_back(Drain);
	}
	Drain();
	for (std::thread& T : Helpers)
	{
		T.join();
	}
	return 0;
}

// Six times the volume of a closed piece, and how far its vertices stand off their best plane.
bool EnclosesVolume(const ZM_CoACD_Piece& Piece, std::string& Why)
{
	if (Piece.NumVertices < 4 || Piece.NumTriangles < 4)
	{
		Why = "fewer than 4 vertices or triangles";
		return false;
	}
	const double* V = Piece.Vertices;
	double Extent = 0.0;
	for (uint64_t I = 1; I < Piece.NumVertices; ++I)
	{
		for (int A = 0; A < 3; ++A)
		{
			Extent = std::max(Extent, std::fabs(V[3 * I + A] - V[A]));
		}
	}
	double Volume6 = 0.0;
	for (uint64_t T = 0; T < Piece.NumTriangles; ++T)
	{
		const int32_t* I = Piece.Indices + 3 * T;
		const double* A = V + 3 * I[0];
		const double* B = V + 3 * I[1];
		const double* C = V + 3 * I[2];
		const double Ax = A[0] - V[0], Ay = A[1] - V[1], Az = A[2] - V[2];
		const double Bx = B[0] - V[0], By = B[1] - V[1], Bz = B[2] - V[2];
		const double Cx = C[0] - V[0], Cy = C[1] - V[1], Cz = C[2] - V[2];
		Volume6 += Ax * (By * Cz - Bz * Cy) - Ay * (Bx * Cz - Bz * Cx) + Az * (Bx * Cy - By * Cx);
	}
	if (!(std::fabs(Volume6) > 1e-12 * Extent * Extent * Extent))
	{
		std::ostringstream O;
		O << "no volume (6V = " << Volume6 << ", extent " << Extent << ")";
		Why = O.str();
		return false;
	}
	return true;
}

void WriteObj(const FCase& C, const std::string& Path)
{
	std::ofstream Out(Path);
	Out << "# " << C.Description << "\n";
	Out << "# threshold " << C.Settings.Threshold << " hulls " << C.Settings.MaxHulls << " resolution " << C.Settings.SampleResolution << " nodes " << C.Settings.SearchNodes << " iterations " << C.Settings.SearchIterations << " depth " << C.Settings.SearchDepth << " seed " << C.Settings.Seed << " threads " << C.Threads << "\n";
	Out.precision(17);
	for (const FVec& P : C.Mesh.Points)
	{
		Out << "v " << P[0] << ' ' << P[1] << ' ' << P[2] << "\n";
	}
	for (const FTri& T : C.Mesh.Triangles)
	{
		Out << "f " << T[0] + 1 << ' ' << T[1] + 1 << ' ' << T[2] + 1 << "\n";
	}
}

bool ReadObj(const std::string& Path, FMesh& Mesh)
{
	std::ifstream In(Path);
	if (!In)
	{
		return false;
	}
	const zm_coacd_test::FObjMesh Flat = zm_coacd_test::ParseObj(In);
	for (size_t I = 0; I + 2 < Flat.Vertices.size(); I += 3)
	{
		Mesh.Points.push_back({Flat.Vertices[I], Flat.Vertices[I + 1], Flat.Vertices[I + 2]});
	}
	for (size_t I = 0; I + 2 < Flat.Indices.size(); I += 3)
	{
		Mesh.Triangles.push_back({Flat.Indices[I], Flat.Indices[I + 1], Flat.Indices[I + 2]});
	}
	return true;
}

// Cancellation polls of one run: the longest stretches between two questions to the host and
// the stage reported last before each.
struct FPollLog
{
	std::mutex Mutex;
	std::chrono::steady_clock::time_point Last = std::chrono::steady_clock::now();
	std::string Stage = "(start)";
	std::vector<std::pair<double, std::string>> Gaps;
	// Cancels CancelDelay seconds after the first report of CancelStage, when set.
	std::string CancelStage;
	double CancelDelay = 0.0;
	bool bArmed = false;
	bool bSaidYes = false;
	std::chrono::steady_clock::time_point CancelAt;
	std::chrono::steady_clock::time_point FirstYes;

	bool Note(const std::string* NewStage)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		const auto Now = std::chrono::steady_clock::now();
		if (NewStage != nullptr && !bArmed && !CancelStage.empty() && NewStage->find(CancelStage) != std::string::npos)
		{
			bArmed = true;
			CancelAt = Now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(CancelDelay));
		}
		if (bArmed && Now >= CancelAt && !bSaidYes)
		{
			bSaidYes = true;
			FirstYes = Now;
		}
		Gaps.emplace_back(std::chrono::duration<double>(Now - Last).count(), Stage);
		Last = Now;
		if (NewStage != nullptr)
		{
			Stage = *NewStage;
		}
		return bSaidYes;
	}
	static int IsCancelled(void* User)
	{
		return static_cast<FPollLog*>(User)->Note(nullptr) ? 1 : 0;
	}
	static void Progress(void* User, double Fraction, const char* Stage)
	{
		const std::string Text = std::string(Stage) + " @" + std::to_string(Fraction);
		static_cast<FPollLog*>(User)->Note(&Text);
	}
};

int ReportPollGaps(int Triangles, int Threads, const std::string& Shape, const std::string& CancelStage = "", double CancelDelay = 0.0)
{
	// About the asked number of triangles on a sphere or a torus, or a mesh from a file.
	const int Rings = std::max(3, static_cast<int>(std::sqrt(Triangles / 4.0)));
	FMesh Mesh = Shape == "torus" ? MakeTorus(2 * Rings, Rings, 1.0, 0.4) : MakeSphere(Rings, 2 * Rings);
	if (!Shape.empty() && Shape != "torus")
	{
		Mesh = FMesh();
		if (!ReadObj(Shape, Mesh))
		{
			std::fprintf(stderr, "cannot read %s\n", Shape.c_str());
			return 2;
		}
	}
	const auto [Vertices, Indices] = ZMBench::Flatten(Mesh);
	const ZM_CoACD_Mesh Record{Vertices.data(), Mesh.Points.size(), Indices.data(), Mesh.Triangles.size()};
	const ZM_CoACD_Settings Settings{0.05, 32, 2000, 20, 60, 3, 42};
	FPollLog Log;
	Log.CancelStage = CancelStage;
	Log.CancelDelay = CancelDelay;
	const ZM_CoACD_Callbacks Callbacks{&Log, &FPollLog::IsCancelled, &FPollLog::Progress, nullptr};
	ZM_CoACD_ParallelOptions Parallel{};
	Parallel.StructSize = sizeof(Parallel);
	Parallel.Concurrency = Threads;
	Parallel.User = &Threads;
	Parallel.ParallelFor = &ParallelFor;
	ZM_CoACD_Result Result{};
	const auto Start = std::chrono::steady_clock::now();
	const int Code = ZM_CoACD_RunV3(&Record, &Settings, &Callbacks, &Parallel, &Result);
	const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	const auto End = std::chrono::steady_clock::now();
	if (!CancelStage.empty())
	{
		std::printf("%zu triangles, %d threads: code %d, %.2f s; %s\n", Mesh.Triangles.size(), Threads, Code, Wall, Log.bSaidYes ? ("returned " + std::to_string(1000.0 * std::chrono::duration<double>(End - Log.FirstYes).count()) + " ms after the first yes, in " + Log.Stage).c_str() : "never asked after the cancel");
		ZM_CoACD_Free(&Result);
		return 0;
	}
	Log.Note(nullptr);
	std::printf("%zu triangles, %d threads: code %d, %.2f s, %zu polls\n", Mesh.Triangles.size(), Threads, Code, Wall, Log.Gaps.size());
	std::vector<std::pair<double, std::string>> Sorted = Log.Gaps;
	std::sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B)
		{ return A.first > B.first; });
	for (size_t I = 0; I < Sorted.size() && I < 8; ++I)
	{
		std::printf("  %8.1f ms after %s\n", 1000.0 * Sorted[I].first, Sorted[I].second.c_str());
	}
	ZM_CoACD_Free(&Result);
	return 0;
}

// Runs one case; returns false and says why when the outcome breaks the entry's promises.
// The host's cancel after the time limit: a case the engine is merely slow on is cancelled and
// counted, and only one that then does not return is left to the watchdog.
struct FDeadline
{
	std::chrono::steady_clock::time_point At;
	static int IsCancelled(void* User) { return std::chrono::steady_clock::now() >= static_cast<FDeadline*>(User)->At ? 1 : 0; }
};

constexpr double SlowSeconds = 60.0;

bool RunCase(const FCase& C, std::string& Why, int& Code, std::string& Message)
{
	FDeadline Deadline{std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(SlowSeconds))};
	const ZM_CoACD_Callbacks Callbacks{&Deadline, &FDeadline::IsCancelled, nullptr, nullptr};
	const auto [Vertices, Indices] = ZMBench::Flatten(C.Mesh);
	const ZM_CoACD_Mesh Record{Vertices.data(), C.Mesh.Points.size(), Indices.data(), C.Mesh.Triangles.size()};
	ZM_CoACD_Result Result{};
	int Threads = C.Threads;
	if (Threads <= 1)
	{
		Code = ZM_CoACD_RunV2(&Record, &C.Settings, &Callbacks, &Result);
	}
	else
	{
		ZM_CoACD_ParallelOptions Parallel{};
		Parallel.StructSize = sizeof(Parallel);
		Parallel.Concurrency = Threads;
		Parallel.User = &Threads;
		Parallel.ParallelFor = &ParallelFor;
		Code = ZM_CoACD_RunV3(&Record, &C.Settings, &Callbacks, &Parallel, &Result);
	}
	bool bGood = true;
	Message = Result.Message;
	if (Code == ZM_COACD_SUCCESS)
	{
		for (uint64_t P = 0; P < Result.NumPieces && bGood; ++P)
		{
			std::string PieceWhy;
			if (!EnclosesVolume(Result.Pieces[P], PieceWhy))
			{
				Why = "piece " + std::to_string(P) + ": " + PieceWhy;
				bGood = false;
			}
		}
		if (Result.NumPieces == 0)
		{
			Why = "success without pieces";
			bGood = false;
		}
	}
	else if (Code == ZM_COACD_FAILURE)
	{
		if (Result.Message[0] == '\0')
		{
			Why = "failure without a message";
			bGood = false;
		}
	}
	else if (Code != ZM_COACD_CANCELLED)
	{
		Why = "unexpected result code " + std::to_string(Code);
		bGood = false;
	}
	ZM_CoACD_Free(&Result);
	return bGood;
}

std::string Describe(uint64_t Number, const FCase& C)
{
	std::ostringstream O;
	O << "case " << Number << ": " << C.Description << " | threshold " << C.Settings.Threshold << " hulls " << C.Settings.MaxHulls << " res " << C.Settings.SampleResolution << " nodes " << C.Settings.SearchNodes << " iters " << C.Settings.SearchIterations << " depth " << C.Settings.SearchDepth << " seed " << C.Settings.Seed << " threads " << C.Threads;
	return O.str();
}
}

int main(int argc, char** argv)
{
	if (argc >= 4 && std::string(argv[1]) == "--gaps")
	{
		return ReportPollGaps(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? argv[4] : "");
	}
	if (argc >= 6 && std::string(argv[1]) == "--cancel")
	{
		return ReportPollGaps(0, std::atoi(argv[3]), argv[2], argv[4], std::atof(argv[5]) / 1000.0);
	}
	FWatchdog Watchdog(SlowSeconds + 60.0);
	if (argc >= 10 && std::string(argv[1]) == "--obj")
	{
		FCase C;
		if (!ReadObj(argv[2], C.Mesh))
		{
			std::fprintf(stderr, "cannot read %s\n", argv[2]);
			return 2;
		}
		C.Settings.Threshold = std::atof(argv[3]);
		C.Settings.MaxHulls = static_cast<uint32_t>(std::atoi(argv[4]));
		C.Settings.SampleResolution = static_cast<uint32_t>(std::atoi(argv[5]));
		C.Settings.SearchNodes = static_cast<uint32_t>(std::atoi(argv[6]));
		C.Settings.SearchIterations = static_cast<uint32_t>(std::atoi(argv[7]));
		C.Settings.SearchDepth = static_cast<uint32_t>(std::atoi(argv[8]));
		C.Settings.Seed = static_cast<uint32_t>(std::strtoul(argv[9], nullptr, 10));
		C.Threads = argc > 10 ? std::atoi(argv[10]) : 1;
		C.Description = argv[2];
		Watchdog.Arm(C.Description);
		std::string Why;
		std::string Message;
		int Code = 0;
		const bool bGood = RunCase(C, Why, Code, Message);
		Watchdog.Disarm();
		std::printf("%s: code %d%s%s %s\n", argv[2], Code, bGood ? "" : " BAD: ", Why.c_str(), Message.c_str());
		return bGood ? 0 : 1;
	}

	const uint64_t First = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
	const uint64_t Count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
	const std::string DumpDir = argc > 3 ? argv[3] : "";
	int Bad = 0;
	int Codes[3] = {0, 0, 0};
	// Sorted by text, so the summary reads the same on every run.
	std::map<std::string, int> Failures;
	for (uint64_t Number = First; Number < First + Count; ++Number)
	{
		const FCase C = MakeCase(Number);
		const std::string What = Describe(Number, C);
		if (!DumpDir.empty())
		{
			// Written before the run, so a crash leaves its input behind.
			WriteObj(C, DumpDir + "/last.obj");
		}
		std::fprintf(stderr, "%s\n", What.c_str());
		std::fflush(stderr);
		Watchdog.Arm(What);
		std::string Why;
		std::string Message;
		int Code = 0;
		const bool bGood = RunCase(C, Why, Code, Message);
		Watchdog.Disarm();
		if (Code >= 0 && Code <= 2)
		{
			++Codes[Code];
		}
		if (Code == ZM_COACD_FAILURE)
		{
			++Failures[Message];
		}
		if (Code == ZM_COACD_CANCELLED)
		{
			std::printf("SLOW %s\n", What.c_str());
			std::fflush(stdout);
		}
		if (!bGood)
		{
			++Bad;
			std::printf("BAD %s: %s\n", What.c_str(), Why.c_str());
			std::fflush(stdout);
			if (!DumpDir.empty())
			{
				WriteObj(C, DumpDir + "/bad-" + std::to_string(Number) + ".obj");
			}
		}
	}
	std::printf("%llu cases: %d failed, %d succeeded, %d cancelled after %.0f s, %d bad\n", static_cast<unsigned long long>(Count), Codes[0], Codes[1], Codes[2], SlowSeconds, Bad);
	for (const auto& [Text, Times] : Failures)
	{
		std::printf("%6d x %s\n", Times, Text.c_str());
	}
	return Bad == 0 ? 0 : 1;
}
