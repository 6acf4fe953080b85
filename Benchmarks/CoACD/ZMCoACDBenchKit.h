/*
 * Gives the benchmarks repeatable input and a thread pool to hand to the engine as its
 * parallel-for. A call publishes one job under the mutex and raises the generation; the workers
 * and the caller then claim indices from a shared atomic counter, and the call returns once every
 * worker has checked out. Jobs share one set of fields, so calls must not overlap or nest.
 */
#pragma once

// Seeded numbers and generated meshes the decomposition engine's benchmarks share.

#include "../Common/ZMMeshMeasures.h"
#include "model_obj.h"
#include "ZMCoACDBridge.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cmath>
#include <cstdint>
#include <vector>

namespace ZMCoACDBench
{
// A host parallel-for: a persistent pool of std::threads besides the caller.

class FThreadPool
{
public:
	explicit FThreadPool(int InHelpers)
	{
		for (int I = 0; I < InHelpers; ++I)
		{
			Workers.emplace_back([this]
				{ WorkerLoop(); });
		}
	}

	~FThreadPool()
	{
		{
			// Setting the flag under the lock keeps a worker from missing the wake between testing
			// its condition and going to sleep.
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

	ZM_CoACD_ParallelOptions Options()
	{
		ZM_CoACD_ParallelOptions Parallel{};
		Parallel.StructSize = sizeof(Parallel);
		Parallel.Concurrency = Concurrency();
		// The options point back at this pool, which must outlive their use.
		Parallel.User = this;
		Parallel.ParallelFor = &FThreadPool::ParallelFor;
		return Parallel;
	}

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
		// Waiting for all workers, even those that got no index, keeps a late one from reading the
		// next job's fields. With no helpers Active starts at 0 and this returns at once.
		Pool.Done.wait(Lock, [&]
			{ return Pool.Active == 0; });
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
		// Each thread stops at its first index past the end: with Count 3 and two helpers, Next
		// finishes at 6.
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
				Wake.wait(Lock, [&]
					{ return bStop || Generation != Seen; });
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

// SplitMix64 step as a uniform number in [0, 1): the same sequence on every platform.
inline double Unit(uint64_t& State)
{
	State += 0x9e3779b97f4a7c15ull;
	uint64_t Z = State;
	Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ull;
	Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebull;
	Z ^= Z >> 31;
	// The top 53 bits fill a double's precision exactly, so the largest result is 1 - 2^-53, never
	// 1.
	return static_cast<double>(Z >> 11) * 0x1p-53;
}

// Closed torus of 2 x Rings x Sides outward triangles around the z axis.
inline coacd::Model Torus(int Rings, int Sides, double R, double r, const coacd::vec3d& Offset)
{
	ZMBench::FMesh Mesh = ZMBench::MakeTorus(Rings, Sides, R, r);
	for (coacd::vec3d& P : Mesh.Points)
	{
		P = {P[0] + Offset[0], P[1] + Offset[1], P[2] + Offset[2]};
	}
	coacd::Model M;
	M.Load(Mesh.Points, Mesh.Triangles);
	return M;
}
}
