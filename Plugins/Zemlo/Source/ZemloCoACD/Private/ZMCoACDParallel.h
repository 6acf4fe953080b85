#pragma once

// Work-item fan-out: the engine's independent, expensive loops run through
// one template that either iterates serially or hands the items to the
// host's parallel-for. The engine owns no threads. Results do not depend on
// the thread count: every item runs under the starting thread's
// floating-point modes with a job of its own, and a failure is reported as
// the lowest failing index would report it in a serial run.

#include "ZMCoACDBridge.h"
#include "ZMCoACDJob.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <vector>

namespace zm_coacd
{

// Names the call site of a fanned-out loop; no behaviour depends on it.
enum class Loop : uint8_t
{
	SplitParts,
	MergePairCosts,
	MergeExactCosts,
	MergeUpdateCosts,
	RolloutPlanes,
	RefinePlanes,
	RootTrials,
	ManifoldQueries,
};

namespace detail
{

// Sentinel of FanOut::FirstFailed while no item has failed.
inline constexpr int32_t NoFailure = 2147483647;

// State of one fanned-out loop. It lives on the starting thread's stack; the
// per-item arrays are on the heap because a loop may have millions of items.
struct FanOut
{
	void (*Body)(void* Context, int Index) = nullptr;
	void* Context = nullptr;
	const ZM_CoACD_Callbacks* Callbacks = nullptr;
	uint32_t Mxcsr = 0;
	uint16_t FpuControlWord = 0;
	bool KeepGoing = false;
	std::atomic<bool> WasCancelled{false};
	std::atomic<int32_t> FirstFailed{NoFailure};
	std::vector<std::exception_ptr> Errors;
	std::vector<uint8_t> Ran;
};

// The function the host's parallel-for calls once per index. Never throws.
void RunItem(void* Context, int Index);

// Floating-point control state of the calling thread (SSE control and
// status register, x87 control word). Zero on targets without them.
uint32_t ReadMxcsr();
uint16_t ReadFpuControlWord();

// Hands the loop to the host and reports the outcome (defined in the .cpp so
// that the template stays small).
void FanOutAndWait(const Job& StartingJob, FanOut& State, int Count, std::vector<std::exception_ptr>* Errors);

// The threads a loop started here may run on: 1 when it would run serially
// (no running job, a helper's job, or a record without a parallel-for, which
// is treated as single-threaded rather than called). Work is looked ahead by
// this count only where the loop's items would be handed to the host anyway.
inline int32_t FanOutThreads()
{
	const Job* J = CurrentJob;
	if (J == nullptr || J->IsHelper || J->Parallel == nullptr || J->Parallel->ParallelFor == nullptr)
	{
		return 1;
	}
	return J->Concurrency;
}

template <typename FBody>
void InvokeBody(void* Context, int Index)
{
	(*static_cast<FBody*>(Context))(Index);
}

// Calls Body(i) for i in [0, Count). With a null Errors the lowest failing
// item's exception is rethrown after the loop; with a list each item's
// failure stays in its own entry and the caller decides. Cancellation is
// never stored: it always leaves the loop.
template <typename FBody>
void Run(Loop InLoop, int Count, FBody&& Body, bool bKeepGoing, std::vector<std::exception_ptr>* Errors)
{
	(void)InLoop;
	Job* J = CurrentJob;
	if (Count < 1)
	{
		return;
	}
	if (Errors != nullptr)
	{
		Errors->assign(static_cast<size_t>(Count), std::exception_ptr());
	}

	const bool bFanOut = Count != 1 && FanOutThreads() >= 2;
	if (!bFanOut)
	{
		for (int I = 0; I < Count; ++I)
		{
			PollCancellation();
			if (Errors == nullptr)
			{
				Body(I);
				continue;
			}
			try
			{
				Body(I);
			}
			catch (const Cancelled&)
			{
				throw;
			}
			catch (...)
			{
				(*Errors)[static_cast<size_t>(I)] = std::current_exception();
			}
		}
		return;
	}

	using FClosure = std::remove_reference_t<FBody>;
	FanOut State;
	State.Body = &InvokeBody<FClosure>;
	State.Context = const_cast<void*>(static_cast<const void*>(&Body));
	State.Callbacks = J->Callbacks;
	State.Mxcsr = ReadMxcsr();
	State.FpuControlWord = ReadFpuControlWord();
	State.KeepGoing = bKeepGoing;
	FanOutAndWait(*J, State, Count, Errors);
}

}
}
