// The work-item fan-out against a real multi-threaded host with adversarial
// schedules: results must look exactly like a serial run's.

#include "FanOutTestHost.h"
#include "ZMCoACDParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <cfenv>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct FHostAnswers
{
	std::atomic<int> Asks{0};
	std::atomic<bool> bCancel{false};
	// When >= 1: the host answers "cancelled" from this ask on.
	int CancelFromAsk = 0;

	static int IsCancelled(void* User)
	{
		FHostAnswers& A = *static_cast<FHostAnswers*>(User);
		const int Ask = A.Asks.fetch_add(1) + 1;
		return (A.bCancel.load() || (A.CancelFromAsk > 0 && Ask >= A.CancelFromAsk)) ? 1 : 0;
	}

	ZM_CoACD_Callbacks Callbacks()
	{
		ZM_CoACD_Callbacks C{};
		C.User = this;
		C.IsCancelled = &FHostAnswers::IsCancelled;
		return C;
	}
};

// A run's job with a parallel record, installed on the test's thread.
class FRunJob
{
public:
	FRunJob(FFanOutTestHost& Host, int32_t Concurrency, FHostAnswers* Answers = nullptr)
		: Options(Host.Options(Concurrency))
	{
		if (Answers != nullptr)
		{
			Callbacks = Answers->Callbacks();
			RunJob.Callbacks = &Callbacks;
		}
		RunJob.Parallel = Concurrency != 1 ? &Options : nullptr;
		RunJob.Concurrency = Concurrency;
		Scoped = std::make_unique<zm_coacd::FScopedJob>(&RunJob);
	}

	ZM_CoACD_ParallelOptions Options;
	ZM_CoACD_Callbacks Callbacks{};
	zm_coacd::Job RunJob;
	std::unique_ptr<zm_coacd::FScopedJob> Scoped;
};

std::vector<FFanOutHostConfig> Schedules()
{
	std::vector<FFanOutHostConfig> S;
	FFanOutHostConfig Forward;
	S.push_back(Forward);
	FFanOutHostConfig Reverse;
	Reverse.bReverse = true;
	S.push_back(Reverse);
	FFanOutHostConfig ReverseAlone;
	ReverseAlone.bReverse = true;
	ReverseAlone.bHelpersNeverStart = true;
	S.push_back(ReverseAlone);
	FFanOutHostConfig Alone;
	Alone.bHelpersNeverStart = true;
	S.push_back(Alone);
	for (uint32_t Seed = 1; Seed <= 6; ++Seed)
	{
		FFanOutHostConfig Delayed;
		Delayed.DelaySeed = Seed;
		Delayed.bReverse = (Seed % 2) == 0;
		Delayed.Helpers = 1 + static_cast<int>(Seed % 4);
		S.push_back(Delayed);
	}
	return S;
}

std::string RunAndCatchText(const std::function<void()>& F)
{
	try
	{
		F();
	}
	catch (const std::exception& E)
	{
		return E.what();
	}
	return "<no error>";
}

}

TEST(FanOut, CountZeroNeitherAsksNorCallsTheHost)
{
	FFanOutTestHost Host;
	FHostAnswers Answers;
	FRunJob Run(Host, 4, &Answers);
	int Calls = 0;
	std::vector<std::exception_ptr> Errors(3);
	for (const int Count : {0, -5})
	{
		zm_coacd::detail::Run(
			zm_coacd::Loop::SplitParts, Count, [&](int)
			{ ++Calls; },
			false, nullptr);
		zm_coacd::detail::Run(
			zm_coacd::Loop::MergeExactCosts, Count, [&](int)
			{ ++Calls; },
			true, &Errors);
	}
	EXPECT_EQ(Calls, 0);
	EXPECT_EQ(Host.Calls.load(), 0);
	EXPECT_EQ(Answers.Asks.load(), 0);
	// An empty loop leaves the caller's list alone: there is nothing to report.
	EXPECT_EQ(Errors.size(), 3u);
}

TEST(FanOut, CountOneRunsOnTheCallingThreadWithoutTheHost)
{
	FFanOutTestHost Host;
	FRunJob Run(Host, 8);
	std::thread::id Ran;
	zm_coacd::Job* JobSeen = nullptr;
	zm_coacd::detail::Run(
		zm_coacd::Loop::SplitParts, 1, [&](int I)
		{
			EXPECT_EQ(I, 0);
			Ran = std::this_thread::get_id();
			JobSeen = zm_coacd::CurrentJob; },
		false, nullptr);
	EXPECT_EQ(Ran, std::this_thread::get_id());
	EXPECT_EQ(JobSeen, &Run.RunJob);
	EXPECT_EQ(Host.Calls.load(), 0);
}

TEST(FanOut, SerialWhenNoFanOutIsAllowed)
{
	// No job, a job without parallel record, concurrency 1 with a record present.
	FFanOutTestHost Host;
	std::vector<int> Seen;
	auto Body = [&](int I)
	{ Seen.push_back(I); };

	zm_coacd::detail::Run(zm_coacd::Loop::SplitParts, 4, Body, false, nullptr);
	{
		zm_coacd::Job Plain;
		zm_coacd::FScopedJob Scoped(&Plain);
		zm_coacd::detail::Run(zm_coacd::Loop::SplitParts, 4, Body, false, nullptr);
	}
	{
		ZM_CoACD_ParallelOptions Options = Host.Options(1);
		zm_coacd::Job OneThread;
		OneThread.Parallel = &Options;
		OneThread.Concurrency = 1;
		zm_coacd::FScopedJob Scoped(&OneThread);
		zm_coacd::detail::Run(zm_coacd::Loop::SplitParts, 4, Body, false, nullptr);
	}
	EXPECT_EQ(Seen, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
	EXPECT_EQ(Host.Calls.load(), 0);
}

TEST(FanOut, EveryItemRunsOnceUnderEverySchedule)
{
	for (const FFanOutHostConfig& Config : Schedules())
	{
		FFanOutHostConfig C = Config;
		C.bCallOutOfRange = true; // calls of -1 and count are ignored
		FFanOutTestHost Host(C);
		FRunJob Run(Host, 4);
		std::vector<std::atomic<int>> Hits(37);
		zm_coacd::detail::Run(
			zm_coacd::Loop::MergePairCosts, 37, [&](int I)
			{ Hits[static_cast<size_t>(I)].fetch_add(1); },
			false, nullptr);
		EXPECT_EQ(Host.Calls.load(), 1);
		for (size_t I = 0; I < Hits.size(); ++I)
		{
			EXPECT_EQ(Hits[I].load(), 1) << "item " << I;
		}
	}
}

TEST(FanOut, SkippedIndexIsALogicError)
{
	FFanOutHostConfig C;
	C.SkipIndex = 3;
	FFanOutTestHost Host(C);
	FRunJob Run(Host, 4);
	bool bLogicError = false;
	try
	{
		zm_coacd::detail::Run(
			zm_coacd::Loop::SplitParts, 8, [](int) {}, false, nullptr);
	}
	catch (const std::logic_error& E)
	{
		bLogicError = true;
		EXPECT_STREQ(E.what(), "The parallel-for callback returned before running every work item.");
	}
	EXPECT_TRUE(bLogicError);
}

TEST(FanOut, SkippedIndexIsReportedBeforeCancellation)
{
	FFanOutHostConfig C;
	C.SkipIndex = 0;
	C.bHelpersNeverStart = true;
	FFanOutTestHost Host(C);
	FHostAnswers Answers;
	Answers.CancelFromAsk = 2; // the loop's own ask passes, the first item's ask cancels
	FRunJob Run(Host, 4, &Answers);
	EXPECT_THROW(zm_coacd::detail::Run(
					 zm_coacd::Loop::SplitParts, 4, [](int) {}, false, nullptr),
		std::logic_error);
}

TEST(FanOut, LowestFailingItemWinsUnderEverySchedule)
{
	for (const FFanOutHostConfig& Config : Schedules())
	{
		FFanOutTestHost Host(Config);
		FRunJob Run(Host, 4);
		const std::string Text = RunAndCatchText([&]
			{ zm_coacd::detail::Run(
				  zm_coacd::Loop::SplitParts, 12, [](int I)
				  {
						if (I == 2 || I == 5 || I == 9)
						{
							throw std::runtime_error("item " + std::to_string(I));
						} },
				  false, nullptr); });
		EXPECT_EQ(Text, "item 2");
	}
}

TEST(FanOut, SerialRunStopsAtTheFirstFailure)
{
	FFanOutTestHost Host;
	FRunJob Run(Host, 1);
	std::vector<int> Seen;
	EXPECT_THROW(zm_coacd::detail::Run(
					 zm_coacd::Loop::SplitParts, 6, [&](int I)
					 {
						 Seen.push_back(I);
						 if (I == 2)
						 {
							 throw std::runtime_error("two");
						 } },
					 false, nullptr),
		std::runtime_error);
	EXPECT_EQ(Seen, (std::vector<int>{0, 1, 2}));
}

TEST(FanOut, ItemsAboveAKnownFailureAreSkipped)
{
	// Only the calling thread, in order: once item 2 failed, no later item may run.
	FFanOutHostConfig C;
	C.bHelpersNeverStart = true;
	FFanOutTestHost Host(C);
	FRunJob Run(Host, 4);
	std::vector<int> Seen;
	EXPECT_THROW(zm_coacd::detail::Run(
					 zm_coacd::Loop::SplitParts, 6, [&](int I)
					 {
						 Seen.push_back(I);
						 if (I == 2)
						 {
							 throw std::runtime_error("two");
						 } },
					 false, nullptr),
		std::runtime_error);
	EXPECT_EQ(Seen, (std::vector<int>{0, 1, 2}));
}

TEST(FanOut, ErrorListKeepsEveryItemsOwnFailure)
{
	for (const bool bParallel : {false, true})
	{
		for (const FFanOutHostConfig& Config : Schedules())
		{
			FFanOutTestHost Host(Config);
			FRunJob Run(Host, bParallel ? 4 : 1);
			std::vector<std::exception_ptr> Errors;
			std::vector<std::atomic<int>> Hits(8);
			zm_coacd::detail::Run(
				zm_coacd::Loop::MergeExactCosts, 8, [&](int I)
				{
					Hits[static_cast<size_t>(I)].fetch_add(1);
					if (I == 1 || I == 6)
					{
						throw std::runtime_error("failed " + std::to_string(I));
					} },
				true, &Errors);
			ASSERT_EQ(Errors.size(), 8u);
			for (int I = 0; I < 8; ++I)
			{
				EXPECT_EQ(Hits[static_cast<size_t>(I)].load(), 1);
				if (I == 1 || I == 6)
				{
					const std::string Text = RunAndCatchText([&]
						{ std::rethrow_exception(Errors[static_cast<size_t>(I)]); });
					EXPECT_EQ(Text, "failed " + std::to_string(I));
				}
				else
				{
					EXPECT_FALSE(Errors[static_cast<size_t>(I)]);
				}
			}
			if (!bParallel)
			{
				break;
			}
		}
	}
}

TEST(FanOut, CancellationInAnErrorListLoopIsRethrownAtOnce)
{
	FFanOutTestHost Host;
	FRunJob Run(Host, 1);
	std::vector<std::exception_ptr> Errors;
	std::vector<int> Seen;
	EXPECT_THROW(zm_coacd::detail::Run(
					 zm_coacd::Loop::MergeExactCosts, 5, [&](int I)
					 {
						 Seen.push_back(I);
						 if (I == 0)
						 {
							 throw std::runtime_error("stored");
						 }
						 if (I == 2)
						 {
							 throw zm_coacd::Cancelled{};
						 } },
					 true, &Errors),
		zm_coacd::Cancelled);
	EXPECT_EQ(Seen, (std::vector<int>{0, 1, 2}));
}

TEST(FanOut, CancellationBeatsAConcurrentError)
{
	for (const FFanOutHostConfig& Config : Schedules())
	{
		for (const bool bKeepGoing : {false, true})
		{
			FFanOutTestHost Host(Config);
			FHostAnswers Answers;
			FRunJob Run(Host, 4, &Answers);
			std::vector<std::exception_ptr> Errors;
			bool bCancelled = false;
			try
			{
				zm_coacd::detail::Run(
					zm_coacd::Loop::SplitParts, 10, [&](int I)
					{
						if (I == 1)
						{
							throw std::runtime_error("failed");
						}
						if (I == 7)
						{
							Answers.bCancel.store(true);
							zm_coacd::CheckCancellation();
						} },
					bKeepGoing, bKeepGoing ? &Errors : nullptr);
			}
			catch (const zm_coacd::Cancelled&)
			{
				bCancelled = true;
			}
			catch (const std::runtime_error&)
			{
				bCancelled = false;
			}
			// With keepGoing false item 7 may be skipped behind item 1's failure;
			// whenever it ran, its cancellation must win.
			EXPECT_EQ(bCancelled, Answers.bCancel.load());
			if (bKeepGoing)
			{
				EXPECT_TRUE(bCancelled);
			}
		}
	}
}

TEST(FanOut, CancelledHostStopsEveryItemBeforeItsBody)
{
	for (const FFanOutHostConfig& Config : Schedules())
	{
		FFanOutTestHost Host(Config);
		FHostAnswers Answers;
		Answers.CancelFromAsk = 2; // the ask before the hand-over passes
		FRunJob Run(Host, 4, &Answers);
		std::atomic<int> Bodies{0};
		EXPECT_THROW(zm_coacd::detail::Run(
						 zm_coacd::Loop::SplitParts, 16, [&](int)
						 { Bodies.fetch_add(1); },
						 false, nullptr),
			zm_coacd::Cancelled);
		EXPECT_EQ(Bodies.load(), 0);
		EXPECT_EQ(Host.Calls.load(), 1);
	}
}

TEST(FanOut, CancellationBeforeTheHandOverCallsNoHost)
{
	FFanOutTestHost Host;
	FHostAnswers Answers;
	Answers.CancelFromAsk = 1;
	FRunJob Run(Host, 4, &Answers);
	EXPECT_THROW(zm_coacd::detail::Run(
					 zm_coacd::Loop::SplitParts, 16, [](int) {}, false, nullptr),
		zm_coacd::Cancelled);
	EXPECT_EQ(Host.Calls.load(), 0);
	EXPECT_EQ(Answers.Asks.load(), 1);
}

TEST(FanOut, ItemsRunWithAHelperJobAndTheRunningJobIsRestored)
{
	for (const FFanOutHostConfig& Config : Schedules())
	{
		FFanOutTestHost Host(Config);
		FHostAnswers Answers;
		FRunJob Run(Host, 4, &Answers);
		std::atomic<int> BadJobs{0};
		std::atomic<int> NestedHostCalls{0};
		EXPECT_THROW(zm_coacd::detail::Run(
						 zm_coacd::Loop::SplitParts, 24, [&](int I)
						 {
							 const zm_coacd::Job* J = zm_coacd::CurrentJob;
							 if (J == nullptr || J == &Run.RunJob || !J->IsHelper || J->Parallel != nullptr || J->Concurrency != 1 || J->Callbacks != &Run.Callbacks || J->PollCount != 0 || J->ProgressScale != 1.0 || J->ProgressOffset != 0.0)
							 {
								 BadJobs.fetch_add(1);
							 }
							 // A loop inside an item never goes to the host again.
							 const int Before = Host.Calls.load();
							 zm_coacd::detail::Run(zm_coacd::Loop::MergeUpdateCosts, 3, [](int) {}, false, nullptr);
							 NestedHostCalls.fetch_add(Host.Calls.load() - Before);
							 if (I % 5 == 4)
							 {
								 throw std::runtime_error("job must be restored on a throw too");
							 } },
						 false, nullptr),
			std::runtime_error);
		EXPECT_EQ(BadJobs.load(), 0);
		EXPECT_EQ(NestedHostCalls.load(), 0);
		EXPECT_EQ(zm_coacd::CurrentJob, &Run.RunJob);
		EXPECT_EQ(Host.HelperStateMismatches.load(), 0);
	}
}

TEST(FanOut, ItemsComputeUnderTheStartingThreadsRounding)
{
	FFanOutHostConfig C;
	C.Helpers = 4;
	C.HelperRounding = FE_TOWARDZERO;
	C.DelaySeed = 7;
	FFanOutTestHost Host(C);
	FRunJob Run(Host, 5);

	constexpr int Count = 64;
	std::vector<int> Modes(Count, -1);
	std::vector<double> Thirds(Count, 0.0);
	std::vector<std::thread::id> Threads(Count);
	ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
	zm_coacd::detail::Run(
		zm_coacd::Loop::SplitParts, Count, [&](int I)
		{
			Modes[static_cast<size_t>(I)] = std::fegetround();
			volatile double One = 1.0;
			volatile double Three = 3.0;
			Thirds[static_cast<size_t>(I)] = One / Three;
			Threads[static_cast<size_t>(I)] = std::this_thread::get_id(); },
		false, nullptr);
	const int StarterMode = std::fegetround();
	std::fesetround(FE_TONEAREST);

	volatile double One = 1.0;
	volatile double Three = 3.0;
	const double NearestThird = One / Three;
	// Upward rounding gives the next double above the nearest one (1/3 rounds down to nearest).
	const double UpwardThird = std::nextafter(NearestThird, 1.0);
	EXPECT_EQ(StarterMode, FE_UPWARD);
	int OnHelpers = 0;
	for (int I = 0; I < Count; ++I)
	{
		EXPECT_EQ(Modes[static_cast<size_t>(I)], FE_UPWARD) << "item " << I;
		EXPECT_EQ(Thirds[static_cast<size_t>(I)], UpwardThird) << "item " << I;
		OnHelpers += Threads[static_cast<size_t>(I)] != std::this_thread::get_id() ? 1 : 0;
	}
	// The helpers took part and each got its own rounding back after every item.
	EXPECT_GT(OnHelpers, 0);
	EXPECT_EQ(Host.HelperItems.load(), OnHelpers);
	EXPECT_EQ(Host.HelperStateMismatches.load(), 0);
}

TEST(FanOut, MillionItemsKeepTheirStateOffTheStack)
{
	FFanOutHostConfig C;
	C.Helpers = 3;
	FFanOutTestHost Host(C);
	FRunJob Run(Host, 4);
	constexpr int Count = 1 << 20;
	std::vector<uint8_t> Hits(Count, 0);
	std::vector<std::exception_ptr> Errors;
	zm_coacd::detail::Run(
		zm_coacd::Loop::MergePairCosts, Count, [&](int I)
		{ Hits[static_cast<size_t>(I)] += 1; },
		true, &Errors);
	EXPECT_EQ(Errors.size(), static_cast<size_t>(Count));
	size_t Once = 0;
	for (const uint8_t H : Hits)
	{
		Once += H == 1 ? 1 : 0;
	}
	EXPECT_EQ(Once, static_cast<size_t>(Count));
}

namespace
{
// Runs a round of two items of OuterLoop on four threads, each starting a
// loop of InnerLoop whose owner holds its first item until another thread
// has run one; checks every inner item's result and the host's helpers, and
// gives back per outer item how many inner items other threads ran. With
// bWaitForAWaiter the owner starts its loop only once a thread of the round
// waits for work.
std::vector<int> InnerItemsRunByOthers(zm_coacd::Loop OuterLoop, zm_coacd::Loop InnerLoop, bool bWaitForAWaiter)
{
	FFanOutHostConfig C;
	C.Helpers = 3;
	FFanOutTestHost Host(C);
	FRunJob Run(Host, 4);
	constexpr int Inner = 48;
	std::vector<std::vector<int>> Results(2, std::vector<int>(Inner, 0));
	std::vector<std::atomic<int>> Foreign(2);
	zm_coacd::detail::Run(
		OuterLoop, 2, [&](int Outer)
		{
			if (bWaitForAWaiter)
			{
				// The round asked for all four threads.
				const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
				while (zm_coacd::detail::FanOutThreads() < 2 && std::chrono::steady_clock::now() < Deadline)
				{
					std::this_thread::yield();
				}
			}
			const std::thread::id Owner = std::this_thread::get_id();
			zm_coacd::detail::Run(
				InnerLoop, Inner, [&](int I)
				{
					if (std::this_thread::get_id() != Owner)
					{
						Foreign[static_cast<size_t>(Outer)].fetch_add(1);
					}
					else if (I == 0)
					{
						// The owner's first item gives the other threads time to join.
						const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
						while (Foreign[static_cast<size_t>(Outer)].load() == 0 && std::chrono::steady_clock::now() < Until)
						{
							std::this_thread::yield();
						}
					}
					Results[static_cast<size_t>(Outer)][static_cast<size_t>(I)] += (Outer + 1) * I;
				},
				false, nullptr); },
		false, nullptr);
	EXPECT_EQ(Host.Calls.load(), 1);
	for (int Outer = 0; Outer < 2; ++Outer)
	{
		for (int I = 0; I < Inner; ++I)
		{
			EXPECT_EQ(Results[static_cast<size_t>(Outer)][static_cast<size_t>(I)], (Outer + 1) * I) << Outer << " " << I;
		}
	}
	EXPECT_EQ(Host.HelperStateMismatches.load(), 0);
	return {Foreign[0].load(), Foreign[1].load()};
}
}

// The part loop's rounds bring every thread; a thread without items of its
// own runs items of the loops that the round's items start.
TEST(FanOut, LoopsInsideItemsShareTheRoundsWaitingThreads)
{
	const std::vector<int> Foreign = InnerItemsRunByOthers(zm_coacd::Loop::SplitParts, zm_coacd::Loop::RolloutPlanes, true);
	for (int Outer = 0; Outer < 2; ++Outer)
	{
		EXPECT_GT(Foreign[static_cast<size_t>(Outer)], 0) << "item " << Outer << " ran its loop alone";
	}
}

// A merge round brings every thread as well, and the distance ranges its
// items start are open to the round's threads from the start: a thread that
// finishes later still joins them, though none waited when they began.
TEST(FanOut, MergeRoundsShareEachCandidatesRangesWithTheRound)
{
	const std::vector<int> Foreign = InnerItemsRunByOthers(zm_coacd::Loop::MergeExactCosts, zm_coacd::Loop::MergeDistanceRanges, false);
	for (int Outer = 0; Outer < 2; ++Outer)
	{
		EXPECT_GT(Foreign[static_cast<size_t>(Outer)], 0) << "candidate " << Outer << " measured its ranges alone";
	}
}

// A loop inside an item, shared or not, reports as a serial run would: the
// lowest failure, every item up to it once and none twice, under every
// schedule of the outer loop.
TEST(FanOut, SharedLoopsRunEveryItemOnceAndReportTheLowestFailure)
{
	for (const FFanOutHostConfig& Config : Schedules())
	{
		FFanOutTestHost Host(Config);
		FRunJob Run(Host, 4);
		std::vector<std::atomic<int>> Hits(3 * 40);
		const std::string Text = RunAndCatchText([&]
			{ zm_coacd::detail::Run(
				  zm_coacd::Loop::SplitParts, 3, [&](int Outer)
				  { zm_coacd::detail::Run(
						zm_coacd::Loop::RolloutPlanes, 40, [&](int I)
						{
							  Hits[static_cast<size_t>(40 * Outer + I)].fetch_add(1);
							  std::this_thread::sleep_for(std::chrono::microseconds(50));
							  if (Outer == 1 && (I == 9 || I == 23))
							  {
								  throw std::runtime_error("inner " + std::to_string(I));
							  } },
						true, nullptr); },
				  false, nullptr); });
		EXPECT_EQ(Text, "inner 9");
		for (size_t I = 0; I < Hits.size(); ++I)
		{
			// A serial run stops at the failure; items after it may not run.
			EXPECT_LE(Hits[I].load(), 1) << "item " << I;
			if (I < 50)
			{
				EXPECT_EQ(Hits[I].load(), 1) << "item " << I;
			}
		}
		EXPECT_EQ(zm_coacd::CurrentJob, &Run.RunJob);
		EXPECT_EQ(Host.HelperStateMismatches.load(), 0);
	}
}
