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

// Names the call site of a fanned-out loop. The part loop's rounds and the
// merge's candidate rounds bring every thread, and the ranges of one
// candidate's distance are opened to the round's threads even when none waits
// yet (the candidates end at different times); no result depends on it.
enum class Loop : uint8_t
{
	SplitParts,
	MergePairCosts,
	MergeExactCosts,
	MergeDistanceRanges,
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

// The threads of one loop handed to the host, while it runs: a thread whose
// items are done stays to run items of the loops that the loop's items start
// (which are otherwise run by the item that starts them alone).
struct FSharing;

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
	// The loop's items; indices from here to the end of Ran were added only
	// to bring threads that share the work of the items' own loops.
	int32_t Count = 0;
	FSharing* Sharing = nullptr;
	std::atomic<int32_t> Started{0};
	std::atomic<int32_t> Finished{0};
	// A loop started inside an item: its next unclaimed index and its items done.
	std::atomic<int32_t> Next{0};
	std::atomic<int32_t> Done{0};
};

// The function the host's parallel-for calls once per index. Never throws.
void RunItem(void* Context, int Index);

// Floating-point control state of the calling thread (SSE control and
// status register, x87 control word). Zero on targets without them.
uint32_t ReadMxcsr();
uint16_t ReadFpuControlWord();

// Hands the loop to the host and reports the outcome (defined in the .cpp so
// that the template stays small). With bBringThreads, a loop of fewer items
// than threads asks the host for every thread, so that the items' own loops
// can spread over them.
void FanOutAndWait(const Job& StartingJob, FanOut& State, int Count, std::vector<std::exception_ptr>* Errors, bool bBringThreads);

// Runs a loop started inside an item of a fanned-out loop: its items go to
// the item's thread and to the threads of the outer loop that wait for work.
void ShareAndWait(const Job& ItemJob, FanOut& State, int Count, std::vector<std::exception_ptr>* Errors);

// The threads a loop started inside an item may run on now: the item's own
// and those of the outer loop that wait for work.
int32_t SharedThreads(const FSharing& Sharing);

// The threads a loop started here may run on: 1 when it would run serially
// (no running job, a helper's job, or a record without a parallel-for, which
// is treated as single-threaded rather than called). Work is looked ahead by
// this count only where the loop's items would be handed to the host anyway.
// Inside an item it is the threads that wait for work at the time of asking,
// so it may differ from call to call; no result depends on it.
inline int32_t FanOutThreads()
{
	const Job* J = CurrentJob;
	if (J == nullptr)
	{
		return 1;
	}
	if (J->IsHelper)
	{
		return J->Sharing != nullptr ? SharedThreads(*J->Sharing) : 1;
	}
	if (J->Parallel == nullptr || J->Parallel->ParallelFor == nullptr)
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
	Job* J = CurrentJob;
	if (Count < 1)
	{
		return;
	}
	if (Errors != nullptr)
	{
		Errors->assign(static_cast<size_t>(Count), std::exception_ptr());
	}

	const bool bOpenToRound = InLoop == Loop::MergeDistanceRanges && J != nullptr && J->IsHelper && J->Sharing != nullptr;
	const bool bFanOut = Count != 1 && (bOpenToRound || FanOutThreads() >= 2);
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
	if (J->IsHelper)
	{
		ShareAndWait(*J, State, Count, Errors);
		return;
	}
	// These rounds hold the long items whose own loops can use more threads.
	FanOutAndWait(*J, State, Count, Errors, InLoop == Loop::SplitParts || InLoop == Loop::MergeExactCosts);
}

}
}
