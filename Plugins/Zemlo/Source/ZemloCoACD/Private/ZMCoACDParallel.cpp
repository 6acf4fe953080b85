#include "ZMCoACDParallel.h"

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

void RunItem(void* Context, int Index)
{
	FanOut& State = *static_cast<FanOut*>(Context);
	if (Index < 0 || static_cast<size_t>(Index) >= State.Ran.size())
	{
		return;
	}
	State.Ran[static_cast<size_t>(Index)] = 1;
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

void FanOutAndWait(const Job& StartingJob, FanOut& State, int Count, std::vector<std::exception_ptr>* Errors)
{
	State.Errors.assign(static_cast<size_t>(Count), std::exception_ptr());
	State.Ran.assign(static_cast<size_t>(Count), 0);

	// Asked once before any item runs.
	CheckCancellation();
	const ZM_CoACD_ParallelOptions& Parallel = *StartingJob.Parallel;
	(void)Parallel.ParallelFor(Parallel.User, Count, &RunItem, &State);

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
}
