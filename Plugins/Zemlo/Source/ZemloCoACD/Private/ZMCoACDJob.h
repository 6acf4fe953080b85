#pragma once

// The running job of a decomposition on the calling thread: how code deep in
// the kernels polls for cancellation and reports progress without any
// parameter being passed down.

#include "ZMCoACDBridge.h"

#include <cstdint>

namespace zm_coacd
{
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
	};

	// Deliberately not derived from std::exception: handlers that translate
	// standard errors must let a cancellation pass.
	struct Cancelled
	{
	};

	// constinit: the pointer is constant-initialised, so every access is a
	// plain thread-pointer load, with no per-access test for a dynamic
	// initialiser (which also kept the hot loops from holding values in registers).
	extern thread_local constinit Job* CurrentJob;

	// Asks the host directly, without counting a poll.
	inline void CheckCancellation()
	{
		Job* J = CurrentJob;
		if (J != nullptr && J->Callbacks != nullptr && J->Callbacks->IsCancelled != nullptr && J->Callbacks->IsCancelled(J->Callbacks->User) != 0)
		{
			throw Cancelled{};
		}
	}

	// The counted poll of every long loop: the host is asked on every 128th poll only.
	inline void PollCancellation()
	{
		Job* J = CurrentJob;
		if (J == nullptr)
		{
			return;
		}
		++J->PollCount;
		if ((J->PollCount & 127u) == 0u && J->Callbacks != nullptr && J->Callbacks->IsCancelled != nullptr && J->Callbacks->IsCancelled(J->Callbacks->User) != 0)
		{
			throw Cancelled{};
		}
	}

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
			CurrentJob = InJob;
		}
		~FScopedJob() { CurrentJob = Saved; }
		FScopedJob(const FScopedJob&) = delete;
		FScopedJob& operator=(const FScopedJob&) = delete;

	private:
		Job* Saved;
	};
}
