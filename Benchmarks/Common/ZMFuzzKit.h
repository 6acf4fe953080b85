#pragma once

// What the seeded fuzzing programs share: the case generator's random numbers and the
// watchdog that ends a run whose case never returns.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace ZMBench
{
// SplitMix64: every case is a pure function of its number.
class FRandom
{
public:
	explicit FRandom(uint64_t Seed)
		: State(Seed * 0x9e3779b97f4a7c15ull + 0x2545f4914f6cdd1dull)
	{
	}
	uint64_t Next()
	{
		State += 0x9e3779b97f4a7c15ull;
		uint64_t Z = State;
		Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ull;
		Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebull;
		return Z ^ (Z >> 31);
	}
	int Int(int Lo, int Hi) { return Lo + static_cast<int>(Next() % static_cast<uint64_t>(Hi - Lo + 1)); }
	double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
	double Range(double Lo, double Hi) { return Lo + (Hi - Lo) * Unit(); }

private:
	uint64_t State;
};

// Ends the process when one case runs longer than the limit: an endless loop is a fault too.
class FWatchdog
{
public:
	explicit FWatchdog(double InLimitSeconds)
		: LimitSeconds(InLimitSeconds), Thread([this]
											{ Loop(); })
	{
	}
	~FWatchdog()
	{
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bStop = true;
		}
		Wake.notify_all();
		Thread.join();
	}
	void Arm(const std::string& InWhat)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		What = InWhat;
		Start = std::chrono::steady_clock::now();
		bArmed = true;
	}
	void Disarm()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bArmed = false;
	}

private:
	void Loop()
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		while (!bStop)
		{
			Wake.wait_for(Lock, std::chrono::milliseconds(200));
			if (bArmed && std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() > LimitSeconds)
			{
				std::fprintf(stderr, "HANG (over %.0f s): %s\n", LimitSeconds, What.c_str());
				std::fflush(stderr);
				std::_Exit(3);
			}
		}
	}

	double LimitSeconds;
	std::mutex Mutex;
	std::condition_variable Wake;
	bool bStop = false;
	bool bArmed = false;
	std::string What;
	std::chrono::steady_clock::time_point Start;
	std::thread Thread;
};

}
