#pragma once

// Helpers of the driver and C entry tests: flat C records built from the
// shared fixtures, a few more shapes (U prism, torus), small settings that
// keep the suite fast, a parallel-for host on std::thread and a hash of the
// returned pieces.

#include "ZMCoACDBridge.h"
#include "ZMCoACDResultHash.h"
#include "ZMCoACDTestKit.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zm_driver_test
{
using zm_coacd_test::HashPieces;
using zm_coacd_test::FTestMesh;
using coacd::vec3d;
using coacd::vec3i;

// A mesh flattened into the arrays the C records point at.
struct FFlatMesh
{
	std::vector<double> Vertices;
	std::vector<int32_t> Indices;

	FFlatMesh() = default;
	explicit FFlatMesh(const FTestMesh& Mesh) { Append(Mesh); }

	void Append(const FTestMesh& Mesh)
	{
		const int32_t Offset = static_cast<int32_t>(Vertices.size() / 3);
		for (const vec3d& P : Mesh.Points)
		{
			Vertices.insert(Vertices.end(), P.begin(), P.end());
		}
		for (const vec3i& T : Mesh.Triangles)
		{
			Indices.push_back(T[0] + Offset);
			Indices.push_back(T[1] + Offset);
			Indices.push_back(T[2] + Offset);
		}
	}

	ZM_CoACD_Mesh Record() const
	{
		ZM_CoACD_Mesh M{};
		M.Vertices = Vertices.data();
		M.NumVertices = Vertices.size() / 3;
		M.Indices = Indices.data();
		M.NumTriangles = Indices.size() / 3;
		return M;
	}
};

// Settings small enough for a sanitizer build; the shapes still decompose as expected.
inline ZM_CoACD_Settings FastSettings(uint32_t MaxHulls = 32)
{
	ZM_CoACD_Settings S{};
	S.Threshold = 0.05;
	S.MaxHulls = MaxHulls;
	S.SampleResolution = 300;
	S.SearchNodes = 20;
	S.SearchIterations = 30;
	S.SearchDepth = 3;
	S.Seed = 42;
	return S;
}

// U prism: [0,3] x [0,2] without the notch [1,2] x [1,2], height 1.
inline FTestMesh MakeUShape()
{
	return zm_coacd_test::MakePrism({{0.0, 0.0}, {3.0, 0.0}, {3.0, 2.0}, {2.0, 2.0}, {2.0, 1.0}, {1.0, 1.0}, {1.0, 2.0}, {0.0, 2.0}},
		{{0, 1, 4}, {0, 4, 5}, {1, 2, 3}, {1, 3, 4}, {0, 5, 6}, {0, 6, 7}}, 0.0, 1.0);
}

using zm_coacd_test::MakeTorus;

inline FTestMesh Reversed(FTestMesh Mesh)
{
	for (vec3i& T : Mesh.Triangles)
	{
		std::swap(T[0], T[1]);
	}
	return Mesh;
}

inline FTestMesh Scaled(FTestMesh Mesh, double By)
{
	for (vec3d& P : Mesh.Points)
	{
		P = coacd::Scale(P, By);
	}
	return Mesh;
}

// A parallel-for on fresh std::threads: the calling thread and Helpers more
// threads drain the indices from a shared counter.
class FThreadHost
{
public:
	explicit FThreadHost(int InHelpers)
		: Helpers(InHelpers)
	{
	}

	ZM_CoACD_ParallelOptions Options()
	{
		ZM_CoACD_ParallelOptions O{};
		O.StructSize = sizeof(ZM_CoACD_ParallelOptions);
		O.Concurrency = Helpers + 1;
		O.User = this;
		O.ParallelFor = &FThreadHost::ParallelFor;
		return O;
	}

	std::atomic<int> Calls{0};

private:
	int Helpers;

	static int ParallelFor(void* User, int Count, void (*Body)(void* Context, int Index), void* Context)
	{
		FThreadHost& Host = *static_cast<FThreadHost*>(User);
		Host.Calls.fetch_add(1);
		std::atomic<int> Next{0};
		const auto Drain = [&]()
		{
			for (int I = Next.fetch_add(1); I < Count; I = Next.fetch_add(1))
			{
				Body(Context, I);
			}
		};
		std::vector<std::thread> Threads;
		for (int H = 0; H < Host.Helpers; ++H)
		{
			Threads.emplace_back(Drain);
		}
		Drain();
		for (std::thread& T : Threads)
		{
			T.join();
		}
		return 0;
	}
};

// A running job on the calling thread whose loops fan out to a thread host
// of Helpers threads besides the caller, for as long as it lives.
class FScopedThreadedJob
{
public:
	explicit FScopedThreadedJob(int Helpers)
		: Pool(Helpers), Options(Pool.Options())
	{
		TheJob.Parallel = &Options;
		TheJob.Concurrency = Helpers + 1;
		Scoped = std::make_unique<zm_coacd::FScopedJob>(&TheJob);
	}

	// How often the host's parallel-for was called.
	int Calls() const { return Pool.Calls.load(); }

private:
	FThreadHost Pool;
	ZM_CoACD_ParallelOptions Options;
	zm_coacd::Job TheJob;
	std::unique_ptr<zm_coacd::FScopedJob> Scoped;
};

inline bool IsAllZero(const ZM_CoACD_Result& Result)
{
	const unsigned char* Bytes = reinterpret_cast<const unsigned char*>(&Result);
	for (size_t I = 0; I < sizeof(Result); ++I)
	{
		if (Bytes[I] != 0)
		{
			return false;
		}
	}
	return true;
}

// A run's outcome with the result record freed again.
struct FRunOutcome
{
	int Code = -1;
	std::string Message;
	uint64_t NumPieces = 0;
	uint64_t Hash = 0;
	std::vector<zm_coacd_test::FProgressReport> Reports;
	std::vector<std::string> Notices;
	// Per piece: vertex count, and the piece's points for containment checks.
	std::vector<std::vector<vec3d>> PiecePoints;
};

inline FRunOutcome RunAndFree(const FFlatMesh& Mesh, const ZM_CoACD_Settings& Settings, zm_coacd_test::FCountingHost* Host = nullptr, const ZM_CoACD_ParallelOptions* Parallel = nullptr)
{
	zm_coacd_test::FCountingHost LocalHost;
	zm_coacd_test::FCountingHost& H = Host != nullptr ? *Host : LocalHost;
	const ZM_CoACD_Callbacks Callbacks = H.Callbacks();
	const ZM_CoACD_Mesh Record = Mesh.Record();
	ZM_CoACD_Result Result{};
	FRunOutcome Out;
	Out.Code = Parallel != nullptr ? ZM_CoACD_RunV3(&Record, &Settings, &Callbacks, Parallel, &Result) : ZM_CoACD_RunV2(&Record, &Settings, &Callbacks, &Result);
	Out.Message = Result.Message;
	Out.NumPieces = Result.NumPieces;
	Out.Hash = HashPieces(Result);
	for (uint64_t P = 0; P < Result.NumPieces; ++P)
	{
		const ZM_CoACD_Piece& Piece = Result.Pieces[P];
		std::vector<vec3d> Points;
		for (uint64_t V = 0; V < Piece.NumVertices; ++V)
		{
			Points.push_back({Piece.Vertices[3 * V], Piece.Vertices[3 * V + 1], Piece.Vertices[3 * V + 2]});
		}
		Out.PiecePoints.push_back(std::move(Points));
	}
	Out.Reports = H.Reports();
	Out.Notices = H.MessagesReceived();
	ZM_CoACD_Free(&Result);
	EXPECT_TRUE(IsAllZero(Result));
	return Out;
}

}
