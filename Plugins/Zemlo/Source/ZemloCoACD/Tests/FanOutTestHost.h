#pragma once

// A configurable parallel-for host on std::thread for the fan-out tests: it
// can run the items in reverse order, with seeded random delays, skip an
// index, call indices outside the range, leave its helper threads unstarted
// and give its helper threads a rounding mode of their own. It checks on its
// helper threads that each item left the thread's running job and
// floating-point rounding as it found them.

#include "ZMCoACDBridge.h"
#include "ZMCoACDJob.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

struct FFanOutHostConfig
{
	int Helpers = 3;
	bool bReverse = false;
	// 0: no delays; otherwise per-index delays of up to MaxDelayMicros drawn from this seed.
	uint32_t DelaySeed = 0;
	int MaxDelayMicros = 200;
	int SkipIndex = -1;
	bool bCallOutOfRange = false;
	// The helpers are never started: the calling thread runs every item.
	bool bHelpersNeverStart = false;
	// Rounding mode installed on helper threads (fesetround value), or -1.
	int HelperRounding = -1;
};

class FFanOutTestHost
{
public:
	explicit FFanOutTestHost(const FFanOutHostConfig& InConfig = FFanOutHostConfig())
		: Config(InConfig)
	{
	}

	ZM_CoACD_ParallelOptions Options(int32_t Concurrency)
	{
		ZM_CoACD_ParallelOptions O{};
		O.StructSize = sizeof(ZM_CoACD_ParallelOptions);
		O.Concurrency = Concurrency;
		O.User = this;
		O.ParallelFor = &FFanOutTestHost::ParallelFor;
		return O;
	}

	FFanOutHostConfig Config;
	std::atomic<int> Calls{0};
	// Items after which a helper thread's job or rounding was not its own.
	std::atomic<int> HelperStateMismatches{0};
	std::atomic<int> HelperItems{0};

private:
	static int ParallelFor(void* User, int Count, void (*Body)(void* Context, int Index), void* Context)
	{
		FFanOutTestHost& Host = *static_cast<FFanOutTestHost*>(User);
		const FFanOutHostConfig& C = Host.Config;
		Host.Calls.fetch_add(1);

		std::vector<int> Order;
		for (int I = 0; I < Count; ++I)
		{
			if (I != C.SkipIndex)
			{
				Order.push_back(I);
			}
		}
		if (C.bReverse)
		{
			std::reverse(Order.begin(), Order.end());
		}
		std::vector<int> Delays(static_cast<size_t>(Count), 0);
		if (C.DelaySeed != 0)
		{
			std::mt19937 Rng(C.DelaySeed);
			for (int& D : Delays)
			{
				D = static_cast<int>(Rng() % static_cast<uint32_t>(C.MaxDelayMicros + 1));
			}
		}
		if (C.bCallOutOfRange)
		{
			Body(Context, -1);
			Body(Context, Count);
		}

		std::atomic<size_t> Next{0};
		auto Drain = [&](bool bHelper)
		{
			for (;;)
			{
				const size_t K = Next.fetch_add(1);
				if (K >= Order.size())
				{
					return;
				}
				const int Index = Order[K];
				if (Delays[static_cast<size_t>(Index)] > 0)
				{
					std::this_thread::sleep_for(std::chrono::microseconds(Delays[static_cast<size_t>(Index)]));
				}
				zm_coacd::Job* const JobBefore = zm_coacd::CurrentJob;
				const int RoundingBefore = std::fegetround();
				Body(Context, Index);
				if (bHelper)
				{
					Host.HelperItems.fetch_add(1);
					if (zm_coacd::CurrentJob != JobBefore || std::fegetround() != RoundingBefore)
					{
						Host.HelperStateMismatches.fetch_add(1);
					}
				}
			}
		};

		std::vector<std::thread> Threads;
		if (!C.bHelpersNeverStart)
		{
			for (int H = 0; H < C.Helpers; ++H)
			{
				Threads.emplace_back([&]
					{
						// A helper thread with a job and modes of its own that items must not disturb.
						zm_coacd::Job HelperOwnJob;
						zm_coacd::FScopedJob Scoped(&HelperOwnJob);
						if (C.HelperRounding >= 0)
						{
							std::fesetround(C.HelperRounding);
						}
						Drain(true); });
			}
		}
		Drain(false);
		for (std::thread& T : Threads)
		{
			T.join();
		}
		return 0;
	}
};
