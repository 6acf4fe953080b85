#pragma once

// The running job of a decomposition on the calling thread: how code deep in
// the kernels polls for cancellation and reports progress without any
// parameter being passed down.

#include "ZMCoACDBridge.h"

#include <cstdint>

namespace zm_coacd
{
namespace detail
{
struct FSharing;
}

struct Job
{
	const ZM_CoACD_Callbacks* Callbacks = nullptr;
	uint32_t PollCount = 0;
	double LastProgress = 0.0;
	double ProgressOffset = 0.0;
	double ProgressScale = 1.0;
	const ZM_CoACD_ParallelOptions* Parallel = nullptr;
	int32_t Concurrency = 1;
	bool IsHelper = false;
	// Set on the items of a fanned-out loop: the threads of that loop, which
	// the loops an item starts may share while they have nothing else to run.
	detail::FSharing* Sharing = nullptr;
};

// Deliberately not derived from std::exception: handlers that translate
// standard errors must let a cancellation pass.
struct Cancelled
{
};

// constinit: the pointers are constant-initialised, so every access is a
// plain thread-pointer load, with no per-access test for a dynamic
// initialiser (which also kept the hot loops from holding values in registers).
extern thread_local constinit Job* CurrentJob;
// The current job when its host can be asked (it gave an IsCancelled), else
// null. Polls go through this one alone: a poll that could never cancel is
// then one load and one branch, taken the same way on every poll of the run,
// and counts nothing, as no ask would ever read the count.
extern thread_local constinit Job* PollingJob;

// Makes a job (or none) the current one of this thread. Its callbacks must
// be set before, and stay as they are while it is current.
inline void SetCurrentJob(Job* InJob)
{
	CurrentJob = InJob;
	PollingJob = InJob != nullptr && InJob->Callbacks != nullptr && InJob->Callbacks->IsCancelled != nullptr ? InJob : nullptr;
}

// Asks the host directly, without counting a poll.
inline void CheckCancellation()
{
	Job* J = PollingJob;
	if (J != nullptr && J->Callbacks->IsCancelled(J->Callbacks->User) != 0)
	{
		throw Cancelled{};
	}
}

// The host's answer on a counted poll.
// Out of line and cold: it is reached on one poll in 128 only, and the
// loops that poll keep their values in registers around a branch alone.
[[gnu::cold, gnu::noinline]] void AskHostOnPoll(const Job& J);

// The counted poll of every long loop: the host is asked on every 128th poll only.
inline void PollCancellation()
{
	Job* J = PollingJob;
	if (J == nullptr) [[likely]]
	{
		return;
	}
	if ((++J->PollCount & 127u) == 0u) [[unlikely]]
	{
		AskHostOnPoll(*J);
	}
}

// The polls of one leaf loop, whose steps call nothing that polls: the
// same count and the same asks, at the same steps, as a PollCancellation
// per step, with the steps to the next ask counted down in a register
// and the job's count written back when an ask comes or the loop ends
// (also by an exception). For the tightest loops, where the poll's load
// and store would cost as much as the step's own work.
class FLeafLoopPolls
{
public:
	FLeafLoopPolls()
		: J(PollingJob)
	{
		if (J != nullptr)
		{
			Synced = J->PollCount;
			Gap = Left = 128u - (Synced & 127u);
		}
	}
	~FLeafLoopPolls()
	{
		if (J != nullptr)
		{
			J->PollCount = Synced + static_cast<uint32_t>(Gap - Left);
		}
	}
	FLeafLoopPolls(const FLeafLoopPolls&) = delete;
	FLeafLoopPolls& operator=(const FLeafLoopPolls&) = delete;

	void Poll()
	{
		if (--Left == 0u) [[unlikely]]
		{
			Ask();
		}
	}

private:
	void Ask()
	{
		if (J == nullptr)
		{
			Gap = Left = ~uint64_t{0};
			return;
		}
		Synced += static_cast<uint32_t>(Gap);
		Gap = Left = 128u;
		J->PollCount = Synced;
		AskHostOnPoll(*J);
	}

	Job* const J;
	// The job's count when last written, and the steps from there to the next ask.
	uint32_t Synced = 0;
	uint64_t Gap = ~uint64_t{0};
	uint64_t Left = ~uint64_t{0};
};

// Reports progress of the job on this thread through its progress window.
void Progress(double Fraction, const char* Stage);

// Installs a job as the thread's current one for a scope and puts the
// previous one back on every way out.
class FScopedJob
{
public:
	explicit FScopedJob(Job* InJob)
		: Saved(CurrentJob)
	{
		SetCurrentJob(InJob);
	}
	~FScopedJob() { SetCurrentJob(Saved); }
	FScopedJob(const FScopedJob&) = delete;
	FScopedJob& operator=(const FScopedJob&) = delete;

private:
	Job* Saved;
};
}
