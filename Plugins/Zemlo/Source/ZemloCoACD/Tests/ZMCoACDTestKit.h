#pragma once

// Shared test kit of the decomposition engine's tests: a counting host that
// can be told to cancel, an RAII installer of the running job, small mesh
// fixtures (outward triangles) and checkers for closed meshes and hulls.

#include "ZMCoACDBridge.h"
#include "ZMCoACDJob.h"
#include "model_obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zm_coacd_test
{
using coacd::vec3d;
using coacd::vec3i;

// ---- Host ----

struct FProgressReport
{
	double Fraction = 0.0;
	std::string Stage;
};

// Callback host that counts how often it is asked and can start answering
// "cancel" from a given ask on. Safe to ask from several threads.
class FCountingHost
{
public:
	// 0 never cancels; K cancels on the K-th ask and every later one.
	explicit FCountingHost(uint64_t InCancelOnAsk = 0)
		: CancelOnAsk(InCancelOnAsk)
	{
	}

	FCountingHost(const FCountingHost&) = delete;
	FCountingHost& operator=(const FCountingHost&) = delete;

	void CancelFromAsk(uint64_t K) { CancelOnAsk.store(K); }
	void CancelNow() { CancelOnAsk.store(Asks.load() + 1); }
	uint64_t NumAsks() const { return Asks.load(); }

	std::vector<FProgressReport> Reports() const
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		return ProgressReports;
	}

	std::vector<std::string> MessagesReceived() const
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		return Messages;
	}

	// A record wired to this host; functions can be dropped for tests of
	// missing callbacks.
	ZM_CoACD_Callbacks Callbacks(bool bWithIsCancelled = true, bool bWithProgress = true, bool bWithMessage = true)
	{
		ZM_CoACD_Callbacks C{};
		C.User = this;
		C.IsCancelled = bWithIsCancelled ? &FCountingHost::IsCancelledThunk : nullptr;
		C.Progress = bWithProgress ? &FCountingHost::ProgressThunk : nullptr;
		C.Message = bWithMessage ? &FCountingHost::MessageThunk : nullptr;
		return C;
	}

private:
	static int IsCancelledThunk(void* User)
	{
		FCountingHost& Host = *static_cast<FCountingHost*>(User);
		const uint64_t Ask = Host.Asks.fetch_add(1) + 1;
		const uint64_t From = Host.CancelOnAsk.load();
		return From != 0 && Ask >= From ? 1 : 0;
	}

	static void ProgressThunk(void* User, double Fraction, const char* Stage)
	{
		FCountingHost& Host = *static_cast<FCountingHost*>(User);
		std::lock_guard<std::mutex> Lock(Host.Mutex);
		Host.ProgressReports.push_back({Fraction, Stage != nullptr ? Stage : ""});
	}

	static void MessageThunk(void* User, const char* Text)
	{
		FCountingHost& Host = *static_cast<FCountingHost*>(User);
		std::lock_guard<std::mutex> Lock(Host.Mutex);
		Host.Messages.push_back(Text != nullptr ? Text : "");
	}

	std::atomic<uint64_t> Asks{0};
	std::atomic<uint64_t> CancelOnAsk{0};
	mutable std::mutex Mutex;
	std::vector<FProgressReport> ProgressReports;
	std::vector<std::string> Messages;
};

// Installs a running job wired to a host on the calling thread for its
// lifetime and puts the previous job back afterwards.
class FScopedTestJob
{
public:
	explicit FScopedTestJob(FCountingHost& Host, bool bWithIsCancelled = true, bool bWithProgress = true)
		: Callbacks(Host.Callbacks(bWithIsCancelled, bWithProgress))
	{
		TheJob.Callbacks = &Callbacks;
		Scoped = std::make_unique<zm_coacd::FScopedJob>(&TheJob);
	}

	// A job without any callback record.
	FScopedTestJob()
	{
		TheJob.Callbacks = nullptr;
		Scoped = std::make_unique<zm_coacd::FScopedJob>(&TheJob);
	}

	FScopedTestJob(const FScopedTestJob&) = delete;
	FScopedTestJob& operator=(const FScopedTestJob&) = delete;

	zm_coacd::Job& Job() { return TheJob; }

private:
	ZM_CoACD_Callbacks Callbacks{};
	zm_coacd::Job TheJob;
	std::unique_ptr<zm_coacd::FScopedJob> Scoped;
};

// ---- Fixtures ----

struct FTestMesh
{
	std::vector<vec3d> Points;
	std::vector<vec3i> Triangles;

	coacd::Model ToModel() const
	{
		coacd::Model M;
		M.Load(Points, Triangles);
		return M;
	}
};

inline void AddQuad(FTestMesh& Mesh, int32_t a, int32_t b, int32_t c, int32_t d)
{
	// a, b, c, d counter-clockwise seen from outside.
	Mesh.Triangles.push_back({a, b, c});
	Mesh.Triangles.push_back({a, c, d});
}

// Torus around z with major radius R and minor radius r, outward. With bFlatRings the tube's
// inner and outer rings lie exactly in the plane z = 0 (the sine of a half turn is not zero).
inline FTestMesh MakeTorus(int Major = 24, int Minor = 12, double R = 1.0, double r = 0.35, bool bFlatRings = false)
{
	FTestMesh M;
	const double Pi = 3.14159265358979323846;
	for (int I = 0; I < Major; ++I)
	{
		const double U = 2.0 * Pi * I / Major;
		for (int J = 0; J < Minor; ++J)
		{
			const double V = 2.0 * Pi * J / Minor;
			const double Z = bFlatRings && (2 * J == Minor || J == 0) ? 0.0 : r * std::sin(V);
			M.Points.push_back({(R + r * std::cos(V)) * std::cos(U), (R + r * std::cos(V)) * std::sin(U), Z});
		}
	}
	const auto Id = [&](int I, int J)
	{ return ((I % Major) * Minor) + (J % Minor); };
	for (int I = 0; I < Major; ++I)
	{
		for (int J = 0; J < Minor; ++J)
		{
			// (u, v) increasing gives the outward normal with this order.
			AddQuad(M, Id(I, J), Id(I + 1, J), Id(I + 1, J + 1), Id(I, J + 1));
		}
	}
	return M;
}

// Axis-aligned box from Min to Max.
inline FTestMesh MakeBox(const vec3d& Min, const vec3d& Max)
{
	FTestMesh M;
	for (int I = 0; I < 8; ++I)
	{
		M.Points.push_back({(I & 1) ? Max[0] : Min[0], (I & 2) ? Max[1] : Min[1], (I & 4) ? Max[2] : Min[2]});
	}
	AddQuad(M, 0, 2, 3, 1); // z min
	AddQuad(M, 4, 5, 7, 6); // z max
	AddQuad(M, 0, 1, 5, 4); // y min
	AddQuad(M, 2, 6, 7, 3); // y max
	AddQuad(M, 0, 4, 6, 2); // x min
	AddQuad(M, 1, 3, 7, 5); // x max
	return M;
}

// Unit cube [0,1]^3 moved by Offset.
inline FTestMesh MakeUnitCube(const vec3d& Offset = {0.0, 0.0, 0.0})
{
	return MakeBox(Offset, {Offset[0] + 1.0, Offset[1] + 1.0, Offset[2] + 1.0});
}

// Corner tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1); volume 1/6.
inline FTestMesh MakeTetrahedron()
{
	FTestMesh M;
	M.Points = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
	M.Triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
	return M;
}

// Prism over a counter-clockwise polygon with the given cap triangulation
// (indices into the polygon, counter-clockwise), from z = Z0 to z = Z1.
inline FTestMesh MakePrism(const std::vector<std::pair<double, double>>& Polygon, const std::vector<vec3i>& Cap, double Z0, double Z1)
{
	FTestMesh M;
	const int32_t n = static_cast<int32_t>(Polygon.size());
	for (const auto& P : Polygon)
	{
		M.Points.push_back({P.first, P.second, Z0});
	}
	for (const auto& P : Polygon)
	{
		M.Points.push_back({P.first, P.second, Z1});
	}
	for (const vec3i& T : Cap)
	{
		M.Triangles.push_back({T[0], T[2], T[1]});
		M.Triangles.push_back({T[0] + n, T[1] + n, T[2] + n});
	}
	for (int32_t I = 0; I < n; ++I)
	{
		const int32_t J = (I + 1) % n;
		AddQuad(M, I, J, J + n, I + n);
	}
	return M;
}

// L-shaped prism: the square [0,2]^2 without [1,2]^2, height 1; volume 3.
inline FTestMesh MakeLShape()
{
	return MakePrism({{0.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}, {1.0, 1.0}, {1.0, 2.0}, {0.0, 2.0}}, {{3, 4, 5}, {3, 5, 0}, {3, 0, 1}, {3, 1, 2}}, 0.0, 1.0);
}

// Square tube: [-1,1]^2 minus [-0.5,0.5]^2, height 1 (genus 1); volume 3.
inline FTestMesh MakeSquareTube()
{
	FTestMesh M;
	const double O[4][2] = {{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}};
	const double In[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
	// 0-3 outer bottom, 4-7 outer top, 8-11 inner bottom, 12-15 inner top.
	for (const double z : {0.0, 1.0})
	{
		for (const auto& P : O)
		{
			M.Points.push_back({P[0], P[1], z});
		}
	}
	for (const double z : {0.0, 1.0})
	{
		for (const auto& P : In)
		{
			M.Points.push_back({P[0], P[1], z});
		}
	}
	for (int32_t I = 0; I < 4; ++I)
	{
		const int32_t J = (I + 1) % 4;
		AddQuad(M, 4 + I, 4 + J, 12 + J, 12 + I); // top ring
		AddQuad(M, I, 8 + I, 8 + J, J);           // bottom ring
		AddQuad(M, I, J, 4 + J, 4 + I);           // outer wall
		AddQuad(M, 8 + J, 8 + I, 12 + I, 12 + J); // inner wall, facing the hole
	}
	return M;
}

// Thin slab 2 x 2 x 0.02 centred at the origin.
inline FTestMesh MakeThinSlab()
{
	return MakeBox({-1.0, -1.0, -0.01}, {1.0, 1.0, 0.01});
}

// Icosphere of the given radius, each level splitting every triangle in four.
inline FTestMesh MakeIcosphere(int Levels = 1, double Radius = 1.0)
{
	FTestMesh M;
	const double t = (1.0 + std::sqrt(5.0)) / 2.0;
	const double Raw[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
	const auto Project = [Radius](vec3d P)
	{
		const double L = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
		return vec3d{P[0] / L * Radius, P[1] / L * Radius, P[2] / L * Radius};
	};
	for (const auto& P : Raw)
	{
		M.Points.push_back(Project({P[0], P[1], P[2]}));
	}
	M.Triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
	for (int Level = 0; Level < Levels; ++Level)
	{
		std::map<std::pair<int32_t, int32_t>, int32_t> Midpoints;
		const auto Mid = [&](int32_t a, int32_t b)
		{
			const std::pair<int32_t, int32_t> Key(std::min(a, b), std::max(a, b));
			const auto Found = Midpoints.find(Key);
			if (Found != Midpoints.end())
			{
				return Found->second;
			}
			const vec3d& A = M.Points[static_cast<size_t>(a)];
			const vec3d& B = M.Points[static_cast<size_t>(b)];
			M.Points.push_back(Project({(A[0] + B[0]) * 0.5, (A[1] + B[1]) * 0.5, (A[2] + B[2]) * 0.5}));
			const int32_t Index = static_cast<int32_t>(M.Points.size() - 1);
			Midpoints.emplace(Key, Index);
			return Index;
		};
		std::vector<vec3i> Next;
		for (const vec3i& T : M.Triangles)
		{
			const int32_t ab = Mid(T[0], T[1]);
			const int32_t bc = Mid(T[1], T[2]);
			const int32_t ca = Mid(T[2], T[0]);
			Next.push_back({T[0], ab, ca});
			Next.push_back({T[1], bc, ab});
			Next.push_back({T[2], ca, bc});
			Next.push_back({ab, bc, ca});
		}
		M.Triangles = std::move(Next);
	}
	// Face every triangle away from the centre.
	for (vec3i& T : M.Triangles)
	{
		const vec3d& A = M.Points[static_cast<size_t>(T[0])];
		const vec3d n = coacd::Cross(coacd::Sub(M.Points[static_cast<size_t>(T[1])], A), coacd::Sub(M.Points[static_cast<size_t>(T[2])], A));
		if (coacd::Dot(n, A) < 0.0)
		{
			std::swap(T[1], T[2]);
		}
	}
	return M;
}

inline FTestMesh Translated(FTestMesh Mesh, const vec3d& By)
{
	for (vec3d& P : Mesh.Points)
	{
		P = coacd::Add(P, By);
	}
	return Mesh;
}

// Deterministic uniform numbers in [0, 1) (SplitMix64), the same on every platform.
class FTestRandom
{
public:
	explicit FTestRandom(uint64_t Seed)
		: State(Seed)
	{
	}

	uint64_t Next()
	{
		uint64_t z = (State += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		return z ^ (z >> 31);
	}

	double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
	double Uniform(double Lo, double Hi) { return Lo + (Hi - Lo) * Uniform(); }
	// Integers by remainder: the slight bias does not matter to a test.
	uint32_t Below(uint32_t N) { return static_cast<uint32_t>(Next() % N); }
	int Int(int Lo, int Hi) { return Lo + static_cast<int>(Next() % static_cast<uint64_t>(Hi - Lo + 1)); }

private:
	uint64_t State;
};

inline std::vector<vec3d> RandomCloud(size_t Count, uint64_t Seed, double HalfSize = 1.0)
{
	FTestRandom R(Seed);
	std::vector<vec3d> Points;
	Points.reserve(Count);
	for (size_t I = 0; I < Count; ++I)
	{
		Points.push_back({R.Uniform(-HalfSize, HalfSize), R.Uniform(-HalfSize, HalfSize), R.Uniform(-HalfSize, HalfSize)});
	}
	return Points;
}

// ---- Checkers ----

inline double SignedVolume(const std::vector<vec3d>& Points, const std::vector<vec3i>& Triangles)
{
	double Sum = 0.0;
	for (const vec3i& T : Triangles)
	{
		const vec3d& a = Points[static_cast<size_t>(T[0])];
		const vec3d& b = Points[static_cast<size_t>(T[1])];
		const vec3d& c = Points[static_cast<size_t>(T[2])];
		Sum += coacd::Dot(a, coacd::Cross(b, c)) / 6.0;
	}
	return Sum;
}

// Closed and consistently oriented: indices in range, no repeated corner,
// and every directed edge appears once with its reverse once.
inline ::testing::AssertionResult IsClosedMesh(const std::vector<vec3d>& Points, const std::vector<vec3i>& Triangles)
{
	std::map<std::pair<int32_t, int32_t>, int> Directed;
	for (size_t I = 0; I < Triangles.size(); ++I)
	{
		const vec3i& T = Triangles[I];
		for (int K = 0; K < 3; ++K)
		{
			if (T[K] < 0 || static_cast<size_t>(T[K]) >= Points.size())
			{
				return ::testing::AssertionFailure() << "triangle " << I << " has index " << T[K] << " out of range";
			}
		}
		if (T[0] == T[1] || T[1] == T[2] || T[2] == T[0])
		{
			return ::testing::AssertionFailure() << "triangle " << I << " repeats a corner";
		}
		for (int K = 0; K < 3; ++K)
		{
			++Directed[{T[K], T[(K + 1) % 3]}];
		}
	}
	for (const auto& [Edge, Count] : Directed)
	{
		if (Count != 1)
		{
			return ::testing::AssertionFailure() << "edge " << Edge.first << "->" << Edge.second << " used " << Count << " times in one direction";
		}
		if (Directed.find({Edge.second, Edge.first}) == Directed.end())
		{
			return ::testing::AssertionFailure() << "edge " << Edge.first << "->" << Edge.second << " has no reverse";
		}
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsClosedMesh(const coacd::Model& M)
{
	return IsClosedMesh(M.points, M.triangles);
}

// Euler characteristic V - E + F over the vertices the triangles use.
inline int64_t EulerCharacteristic(const std::vector<vec3i>& Triangles)
{
	std::set<int32_t> Vertices;
	std::set<std::pair<int32_t, int32_t>> Edges;
	for (const vec3i& T : Triangles)
	{
		for (int K = 0; K < 3; ++K)
		{
			Vertices.insert(T[K]);
			const int32_t a = T[K];
			const int32_t b = T[(K + 1) % 3];
			Edges.insert({std::min(a, b), std::max(a, b)});
		}
	}
	return static_cast<int64_t>(Vertices.size()) - static_cast<int64_t>(Edges.size()) + static_cast<int64_t>(Triangles.size());
}

// A convex hull of Input: closed, outward (positive volume), a sphere
// (Euler characteristic 2), every input point on the inner side of every
// face within Tolerance, and every hull vertex within Tolerance of an input point.
inline ::testing::AssertionResult IsHullOf(const std::vector<vec3d>& HullPoints, const std::vector<vec3i>& HullTriangles, const std::vector<vec3d>& Input, double Tolerance)
{
	const ::testing::AssertionResult Closed = IsClosedMesh(HullPoints, HullTriangles);
	if (!Closed)
	{
		return Closed;
	}
	const int64_t Euler = EulerCharacteristic(HullTriangles);
	if (Euler != 2)
	{
		return ::testing::AssertionFailure() << "Euler characteristic " << Euler;
	}
	const double Volume = SignedVolume(HullPoints, HullTriangles);
	if (!(Volume > 0.0))
	{
		return ::testing::AssertionFailure() << "signed volume " << Volume << " is not positive";
	}
	for (size_t F = 0; F < HullTriangles.size(); ++F)
	{
		const vec3i& T = HullTriangles[F];
		const vec3d& a = HullPoints[static_cast<size_t>(T[0])];
		vec3d n = coacd::Cross(coacd::Sub(HullPoints[static_cast<size_t>(T[1])], a), coacd::Sub(HullPoints[static_cast<size_t>(T[2])], a));
		const double L = std::sqrt(coacd::Dot(n, n));
		if (L < 1e-12)
		{
			continue;
		}
		n = coacd::Scale(n, 1.0 / L);
		for (size_t P = 0; P < Input.size(); ++P)
		{
			const double Above = coacd::Dot(n, coacd::Sub(Input[P], a));
			if (Above > Tolerance)
			{
				return ::testing::AssertionFailure() << "input point " << P << " lies " << Above << " outside face " << F;
			}
		}
	}
	for (size_t V = 0; V < HullPoints.size(); ++V)
	{
		double Nearest = 1e300;
		for (const vec3d& P : Input)
		{
			const vec3d d = coacd::Sub(P, HullPoints[V]);
			Nearest = std::min(Nearest, std::sqrt(coacd::Dot(d, d)));
		}
		if (Nearest > Tolerance)
		{
			return ::testing::AssertionFailure() << "hull vertex " << V << " is " << Nearest << " from every input point";
		}
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsHullOf(const coacd::Model& Hull, const std::vector<vec3d>& Input, double Tolerance)
{
	return IsHullOf(Hull.points, Hull.triangles, Input, Tolerance);
}
}
