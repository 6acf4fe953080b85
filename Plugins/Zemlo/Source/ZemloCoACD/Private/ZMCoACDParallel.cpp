#include "ZMCoACDParallel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define ZM_COACD_HAS_X86_FP 1
#else
#define ZM_COACD_HAS_X86_FP 0
#endif

namespace zm_coacd
{
namespace detail
{

namespace
{
// Rounding, flush-to-zero, denormals-are-zero and the exception masks; the
// low six bits are sticky status flags and are not part of the mode.
constexpr uint32_t MxcsrControlMask = 0xffc0u;

void WriteMxcsr(uint32_t Value)
{
#if ZM_COACD_HAS_X86_FP
	_mm_setcsr(Value);
#else
	(void)Value;
#endif
}

void WriteFpuControlWord(uint16_t Value)
{
#if ZM_COACD_HAS_X86_FP
	__asm__ __volatile__("fldcw %0"
						 :
						 : "m"(Value));
#else
	(void)Value;
#endif
}

// Puts the item thread's own floating-point modes back on every way out.
class FScopedFpModes
{
public:
	FScopedFpModes(uint32_t TargetMxcsr, uint16_t TargetControlWord)
		: SavedMxcsr(ReadMxcsr()), SavedControlWord(ReadFpuControlWord())
	{
		// Items the starting thread runs itself find equal modes and pay nothing.
		if ((SavedMxcsr & MxcsrControlMask) != (TargetMxcsr & MxcsrControlMask) || SavedControlWord != TargetControlWord)
		{
			WriteMxcsr(TargetMxcsr & MxcsrControlMask);
			WriteFpuControlWord(TargetControlWord);
			bChanged = true;
		}
	}
	~FScopedFpModes()
	{
		if (bChanged)
		{
			WriteMxcsr(SavedMxcsr);
			WriteFpuControlWord(SavedControlWord);
		}
	}
	FScopedFpModes(const FScopedFpModes&) = delete;
	FScopedFpModes& operator=(const FScopedFpModes&) = delete;

private:
	uint32_t SavedMxcsr;
	uint16_t SavedControlWord;
	bool bChanged = false;
};
}

uint32_t ReadMxcsr()
{
#if ZM_COACD_HAS_X86_FP
	return _mm_getcsr();
#else
	return 0;
#endif
}

uint16_t ReadFpuControlWord()
{
#if ZM_COACD_HAS_X86_FP
	uint16_t Word = 0;
	__asm__ __volatile__("fnstcw %0"
						 : "=m"(Word));
	return Word;
#else
	return 0;
#endif
}

struct FSharing
{
	std::mutex Mutex;
	// Woken when a loop is opened to the waiting threads and when the last
	// running item of the outer loop, or of a shared loop, ends.
	std::condition_variable Wake;
	// Shared loops with items left to claim, oldest first.
	std::vector<FanOut*> Open;
	std::atomic<int32_t> Waiting{0};
	int32_t Concurrency = 1;
};

int32_t SharedThreads(const FSharing& Sharing)
{
	const int32_t Waiting = Sharing.Waiting.load(std::memory_order_relaxed);
	return 1 + std::min(Waiting, Sharing.Concurrency - 1);
}

namespace
{
// One item's body under the starting thread's modes and a job of its own.
void RunBody(FanOut& State, int Index, FSharing* Sharing)
{
	if (State.WasCancelled.load(std::memory_order_relaxed))
	{
		return;
	}
	// A lower index has already failed, so this item's outcome cannot matter.
	if (!State.KeepGoing && State.FirstFailed.load(std::memory_order_relaxed) < Index)
	{
		return;
	}

	FScopedFpModes Modes(State.Mxcsr, State.FpuControlWord);
	Job ItemJob;
	ItemJob.Callbacks = State.Callbacks;
	ItemJob.Parallel = nullptr;
	ItemJob.Concurrency = 1;
	ItemJob.IsHelper = true;
	ItemJob.Sharing = Sharing;
	FScopedJob Scoped(&ItemJob);
	try
	{
		CheckCancellation();
		State.Body(State.Context, Index);
	}
	catch (const Cancelled&)
	{
		State.WasCancelled.store(true, std::memory_order_relaxed);
	}
	catch (...)
	{
		State.Errors[static_cast<size_t>(Index)] = std::current_exception();
		int32_t Current = State.FirstFailed.load(std::memory_order_relaxed);
		while (Current > Index && !State.FirstFailed.compare_exchange_weak(Current, Index, std::memory_order_relaxed))
		{
		}
	}
}

// One claimed item of a shared loop. The loop may end as soon as its count
// of items done is full, so nothing of it is touched after that.
void RunShared(FanOut& Loop, int Index)
{
	FSharing& Sharing = *Loop.Sharing;
	const int32_t Count = Loop.Count;
	Loop.Ran[static_cast<size_t>(Index)] = 1;
	RunBody(Loop, Index, &Sharing);
	if (Loop.Done.fetch_add(1, std::memory_order_acq_rel) + 1 == Count)
	{
		std::lock_guard<std::mutex> Lock(Sharing.Mutex);
		Sharing.Wake.notify_all();
	}
}

// Runs items of shared loops until no item of the outer loop is running.
void HelpWhileRunning(FanOut& Outer)
{
	FSharing& Sharing = *Outer.Sharing;
	std::unique_lock<std::mutex> Lock(Sharing.Mutex);
	for (;;)
	{
		FanOut* Loop = nullptr;
		int32_t Index = 0;
		for (FanOut* Open : Sharing.Open)
		{
			Index = Open->Next.fetch_add(1, std::memory_order_relaxed);
			if (Index < Open->Count)
			{
				Loop = Open;
				break;
			}
		}
		if (Loop != nullptr)
		{
			Lock.unlock();
			RunShared(*Loop, Index);
			Lock.lock();
			continue;
		}
		if (Outer.Finished.load(std::memory_order_acquire) == Outer.Started.load(std::memory_order_acquire))
		{
			return;
		}
		Sharing.Waiting.fetch_add(1, std::memory_order_relaxed);
		Sharing.Wake.wait(Lock);
		Sharing.Waiting.fetch_sub(1, std::memory_order_relaxed);
	}
}

// What the loop's items left: a skipped item, a cancellation, or failures.
void Conclude(FanOut& State, std::vector<std::exception_ptr>* Errors)
{
	for (const uint8_t bRan : State.Ran)
	{
		if (bRan == 0)
		{
			throw std::logic_error("The parallel-for callback returned before running every work item.");
		}
	}
	if (State.WasCancelled.load(std::memory_order_relaxed))
	{
		throw Cancelled{};
	}
	if (Errors != nullptr)
	{
		*Errors = std::move(State.Errors);
		return;
	}
	const int32_t First = State.FirstFailed.load(std::memory_order_relaxed);
	if (First != NoFailure)
	{
		std::rethrow_exception(State.Errors[static_cast<size_t>(First)]);
	}
}
}

void RunItem(void* Context, int Index)
{
	FanOut& State = *static_cast<FanOut*>(Context);
	if (Index < 0 || static_cast<size_t>(Index) >= State.Ran.size())
	{
		return;
	}
	State.Ran[static_cast<size_t>(Index)] = 1;
	State.Started.fetch_add(1, std::memory_order_acq_rel);
	if (Index < State.Count)
	{
		RunBody(State, Index, State.Sharing);
	}
	const int32_t Finished = State.Finished.fetch_add(1, std::memory_order_acq_rel) + 1;
	if (Finished == State.Started.load(std::memory_order_acquire))
	{
		std::lock_guard<std::mutex> Lock(State.Sharing->Mutex);
		State.Sharing->Wake.notify_all();
		return;
	}
	// A thread with nothing more to get from the host (every index was
	// handed out, or it was brought only to share) helps the items still
	// running with their own loops until the last of them ends.
	const bool bBrought = Index >= State.Count;
	if (bBrought || State.Started.load(std::memory_order_acquire) == static_cast<int32_t>(State.Ran.size()))
	{
		HelpWhileRunning(State);
	}
}

void FanOutAndWait(const Job& StartingJob, FanOut& State, int Count, std::vector<std::exception_ptr>* Errors, bool bBringThreads)
{
	const int Total = bBringThreads ? std::max(Count, StartingJob.Concurrency) : Count;
	FSharing Sharing;
	Sharing.Concurrency = StartingJob.Concurrency;
	State.Sharing = &Sharing;
	State.Count = Count;
	State.Errors.assign(static_cast<size_t>(Count), std::exception_ptr());
	State.Ran.assign(static_cast<size_t>(Total), 0);

	// Asked once before any item runs.
	CheckCancellation();
	const ZM_CoACD_ParallelOptions& Parallel = *StartingJob.Parallel;
	(void)Parallel.ParallelFor(Parallel.User, Total, &RunItem, &State);
	{
		// A thread that helped may still be on its way out.
		std::unique_lock<std::mutex> Lock(Sharing.Mutex);
		Sharing.Wake.wait(Lock, [&]
			{ return State.Finished.load(std::memory_order_acquire) == State.Started.load(std::memory_order_acquire); });
	}
	Conclude(State, Errors);
}

void ShareAndWait(const Job& ItemJob, FanOut& State, int Count, std::vector<std::exception_ptr>* Errors)
{
	FSharing& Sharing = *ItemJob.Sharing;
	State.Sharing = &Sharing;
	State.Count = Count;
	State.Errors.assign(static_cast<size_t>(Count), std::exception_ptr());
	State.Ran.assign(static_cast<size_t>(Count), 0);

	CheckCancellation();
	{
		std::lock_guard<std::mutex> Lock(Sharing.Mutex);
		Sharing.Open.push_back(&State);
	}
	Sharing.Wake.notify_all();
	for (int32_t Index = State.Next.fetch_add(1, std::memory_order_relaxed); Index < Count; Index = State.Next.fetch_add(1, std::memory_order_relaxed))
	{
		RunShared(State, Index);
	}
	{
		std::unique_lock<std::mutex> Lock(Sharing.Mutex);
		Sharing.Open.erase(std::find(Sharing.Open.begin(), Sharing.Open.end(), &State));
		Sharing.Wake.wait(Lock, [&]
			{ return State.Done.load(std::memory_order_acquire) == Count; });
	}
	Conclude(State, Errors);
}

}
}
