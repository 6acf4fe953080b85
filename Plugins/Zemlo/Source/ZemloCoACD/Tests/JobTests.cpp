// The running job: counted polls, direct checks and progress windows.

#include "ZMCoACDTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace zm_coacd_test;

// With no job set, 1000 polls would pass the interval of 128 seven times, so an ask hidden behind
// a counter would have come due in this loop.
TEST(Kernels1Job, OutsideARunNothingAsksOrThrows)
{
	ASSERT_EQ(zm_coacd::CurrentJob, nullptr);
	for (int I = 0; I < 1000; ++I)
	{
		zm_coacd::PollCancellation();
	}
	zm_coacd::CheckCancellation();
	zm_coacd::Progress(0.5, "Decomposing mesh");
	SUCCEED();
}

// The host is asked by the count of polls, not by time: 127 polls stay silent and the 128th asks.
TEST(Kernels1Job, PollAsksTheHostOnEveryHundredTwentyEighthPollOnly)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	for (int I = 0; I < 127; ++I)
	{
		zm_coacd::PollCancellation();
	}
	EXPECT_EQ(Host.NumAsks(), 0u);
	zm_coacd::PollCancellation();
	EXPECT_EQ(Host.NumAsks(), 1u);
	// These 872 polls bring the total to 1000. Asks fall on polls 128, 256 and so on up to 896,
	// which makes seven, the integer quotient of 1000 and 128.
	for (int I = 0; I < 1000 - 128; ++I)
	{
		zm_coacd::PollCancellation();
	}
	EXPECT_EQ(Host.NumAsks(), 1000u / 128u);
	EXPECT_EQ(Job.Job().PollCount, 1000u);
}

TEST(Kernels1Job, CancellationAfterTheFirstAskThrowsOnTheNextMultiple)
{
	// The 128th poll asks and goes on; the host then says stop, which the
	// 256th poll learns.
	FCountingHost Host(2);
	FScopedTestJob Job(Host);
	for (int I = 0; I < 255; ++I)
	{
		ASSERT_NO_THROW(zm_coacd::PollCancellation()) << "poll " << I + 1;
	}
	// Of the 255 polls only number 128 was a multiple of 128. The host answers stop from its
	// second ask, so a stop request can wait up to 127 further polls before the loop learns of it.
	EXPECT_EQ(Host.NumAsks(), 1u);
	EXPECT_THROW(zm_coacd::PollCancellation(), zm_coacd::Cancelled);
	EXPECT_EQ(Host.NumAsks(), 2u);
}

// The counter is unsigned, so running past its maximum is well defined. Since 2^32 is itself a
// multiple of 128, the wrap keeps the spacing of asks.
TEST(Kernels1Job, PollCountWrapsAndTheWrappedZeroAsks)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	// The start value is 4294967168, or 2^32 - 128. The next 127 polls reach the maximum without
	// an ask, and the one after them wraps to 0 and asks.
	Job.Job().PollCount = std::numeric_limits<uint32_t>::max() - 127u; // a multiple of 128
	for (int I = 0; I < 127; ++I)
	{
		zm_coacd::PollCancellation();
	}
	EXPECT_EQ(Job.Job().PollCount, std::numeric_limits<uint32_t>::max());
	EXPECT_EQ(Host.NumAsks(), 0u);
	zm_coacd::PollCancellation();
	EXPECT_EQ(Job.Job().PollCount, 0u);
	EXPECT_EQ(Host.NumAsks(), 1u);
}

// A leaf loop's polls count, ask and cancel exactly as one poll per step:
// from any count (across the wrap), for any number of steps, and when the
// host stops the loop in the middle.
TEST(Kernels1Job, LeafLoopPollsCountAndAskAsOnePollPerStep)
{
	// The observable results of one run. The leaf variant and the plain variant must agree on all
	// four.
	struct FOutcome
	{
		uint32_t Count = 0;
		uint64_t Asks = 0;
		int StepsRun = 0;
		bool bCancelled = false;
	};
	// Runs one loop under a fresh host and job, so no count or ask carries over between
	// combinations. StepsRun grows only after a poll returns: from 0 with a stop on the first ask,
	// poll 128 throws and StepsRun stays at 127.
	const auto Run = [](uint32_t Start, int Steps, uint64_t CancelOnAsk, bool bLeaf)
	{
		FCountingHost Host(CancelOnAsk);
		FScopedTestJob Job(Host);
		Job.Job().PollCount = Start;
		FOutcome Out;
		try
		{
			if (bLeaf)
			{
				// Declared inside the branch so that it is destroyed before PollCount is read
				// below, both when the loop ends and when Cancelled unwinds it. Moving it out of
				// the try block would change what the comparison sees.
				zm_coacd::FLeafLoopPolls Polls;
				for (; Out.StepsRun < Steps; ++Out.StepsRun)
				{
					Polls.Poll();
				}
			}
			else
			{
				for (; Out.StepsRun < Steps; ++Out.StepsRun)
				{
					zm_coacd::PollCancellation();
				}
			}
		}
		catch (const zm_coacd::Cancelled&)
		{
			Out.bCancelled = true;
		}
		// Read after the handler while the job is still in scope, so cancelled runs are compared
		// by their counts as well.
		Out.Count = Job.Job().PollCount;
		Out.Asks = Host.NumAsks();
		return Out;
	};
	const uint32_t Max = std::numeric_limits<uint32_t>::max();
	// The starts lie on, just before and just after a multiple of 128, and near the wrap: Max - 5
	// reaches 0 on its sixth step, Max on its first.
	for (const uint32_t Start : {0u, 1u, 127u, 128u, 1000u, Max - 127u, Max - 5u, Max})
	{
		// Zero steps covers a polling object that is made and never used. 700 steps cross at least
		// five multiples from every start, so the stop on the third ask is reached; 129 steps
		// cross two at most.
		for (const int Steps : {0, 1, 127, 128, 129, 700})
		{
			for (const uint64_t CancelOnAsk : {0u, 1u, 3u})
			{
				SCOPED_TRACE(testing::Message() << "start " << Start << ", steps " << Steps << ", cancel on ask " << CancelOnAsk);
				const FOutcome Leaf = Run(Start, Steps, CancelOnAsk, true);
				const FOutcome Each = Run(Start, Steps, CancelOnAsk, false);
				EXPECT_EQ(Leaf.Count, Each.Count);
				EXPECT_EQ(Leaf.Asks, Each.Asks);
				EXPECT_EQ(Leaf.StepsRun, Each.StepsRun);
				EXPECT_EQ(Leaf.bCancelled, Each.bCancelled);
			}
		}
	}
	// Outside a run the loop neither counts nor asks.
	zm_coacd::FLeafLoopPolls Polls;
	for (int I = 0; I < 1000; ++I)
	{
		Polls.Poll();
	}
	EXPECT_EQ(zm_coacd::CurrentJob, nullptr);
}

TEST(Kernels1Job, MissingCallbacksNeverCancel)
{
	{
		// No host to ask: the polls are a branch alone and count nothing.
		FScopedTestJob NoRecord;
		for (int I = 0; I < 512; ++I)
		{
			zm_coacd::PollCancellation();
		}
		{
			// The inner block ends the object's life before PollCount is checked below.
			zm_coacd::FLeafLoopPolls Polls;
			for (int I = 0; I < 512; ++I)
			{
				Polls.Poll();
			}
		}
		zm_coacd::CheckCancellation();
		zm_coacd::Progress(0.3, "Decomposing mesh");
		EXPECT_EQ(NoRecord.Job().PollCount, 0u);
	}
	{
		FCountingHost Host(1);
		// The flags leave out the cancellation callback and keep the progress one. The host would
		// stop on its first ask, but nothing can put the question to it.
		FScopedTestJob NoIsCancelled(Host, false, true);
		for (int I = 0; I < 512; ++I)
		{
			zm_coacd::PollCancellation();
		}
		zm_coacd::CheckCancellation();
		zm_coacd::Progress(0.3, "Decomposing mesh");
		EXPECT_EQ(Host.NumAsks(), 0u);
		// The progress report still arrives: one missing callback does not switch off the other.
		EXPECT_EQ(Host.Reports().size(), 1u);
		EXPECT_EQ(NoIsCancelled.Job().PollCount, 0u);
	}
}

// A direct check goes to the host at once and leaves PollCount alone, so it does not shift when
// the next counted poll asks.
TEST(Kernels1Job, DirectCheckAsksWithoutCounting)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	zm_coacd::CheckCancellation();
	zm_coacd::CheckCancellation();
	EXPECT_EQ(Host.NumAsks(), 2u);
	EXPECT_EQ(Job.Job().PollCount, 0u);
	Host.CancelNow();
	EXPECT_THROW(zm_coacd::CheckCancellation(), zm_coacd::Cancelled);
}

// The inner handler stands where ordinary error handling would. If Cancelled derived from
// std::exception, that handler would swallow it and the flag would stay false.
TEST(Kernels1Job, CancelledIsNoStandardException)
{
	FCountingHost Host(1);
	FScopedTestJob Job(Host);
	bool bCaughtAsCancelled = false;
	try
	{
		try
		{
			zm_coacd::CheckCancellation();
		}
		catch (const std::exception&)
		{
			ADD_FAILURE() << "a standard handler caught the cancellation";
		}
	}
	catch (const zm_coacd::Cancelled&)
	{
		bCaughtAsCancelled = true;
	}
	EXPECT_TRUE(bCaughtAsCancelled);
}

TEST(Kernels1Job, ProgressMapsThroughTheWindowNeverDecreasesAndClamps)
{
	FCountingHost Host;
	FScopedTestJob Job(Host);
	// Second of two components.
	Job.Job().ProgressOffset = 0.45;
	Job.Job().ProgressScale = 0.45;
	// The window maps a fraction f to offset + scale * f, here 0.45 + 0.45 * 0.05 = 0.4725.
	zm_coacd::Progress(0.05, "Validating manifold mesh");
	// This maps to 0.45, below the 0.4725 already reported, so the value is held and only the
	// stage changes.
	zm_coacd::Progress(0.0, "Decomposing mesh");
	Job.Job().ProgressOffset = 0.0;
	Job.Job().ProgressScale = 1.0;
	// With the window reset to the whole range, 1.5 stays 1.5 after mapping and is cut to 1.0.
	zm_coacd::Progress(1.5, "Too far");
	zm_coacd::Progress(1.0, "Complete");

	const std::vector<FProgressReport> Reports = Host.Reports();
	ASSERT_EQ(Reports.size(), 4u);
	EXPECT_DOUBLE_EQ(Reports[0].Fraction, 0.45 + 0.45 * 0.05);
	EXPECT_NEAR(Reports[0].Fraction, 0.4725, 1e-15);
	EXPECT_EQ(Reports[0].Stage, "Validating manifold mesh");
	// Lower than the last value: the last value with the new stage.
	EXPECT_EQ(Reports[1].Fraction, Reports[0].Fraction);
	EXPECT_EQ(Reports[1].Stage, "Decomposing mesh");
	EXPECT_EQ(Reports[2].Fraction, 1.0);
	EXPECT_EQ(Reports[3].Fraction, 1.0);
	EXPECT_EQ(Reports[3].Stage, "Complete");
	EXPECT_EQ(Job.Job().LastProgress, 1.0);
	// Two asks per report.
	EXPECT_EQ(Host.NumAsks(), 8u);
}

TEST(Kernels1Job, ProgressWithoutProgressFunctionOrInAHelperStillAsksTwice)
{
	{
		FCountingHost Host;
		FScopedTestJob Job(Host, true, false);
		zm_coacd::Progress(0.5, "Decomposing mesh");
		EXPECT_EQ(Host.NumAsks(), 2u);
		// Without a progress function the last value is not advanced either.
		EXPECT_EQ(Job.Job().LastProgress, 0.0);
	}
	{
		FCountingHost Host;
		FScopedTestJob Job(Host);
		// A helper job keeps its asks, so it can still be cancelled, but its progress is not
		// passed on although the function is present.
		Job.Job().IsHelper = true;
		zm_coacd::Progress(0.5, "Decomposing mesh");
		EXPECT_EQ(Host.NumAsks(), 2u);
		EXPECT_TRUE(Host.Reports().empty());
	}
}

// Progress asks once before the report and once after it. A stop on the first ask suppresses the
// report; a stop on the second throws although the host has already received it.
TEST(Kernels1Job, ProgressThrowsBeforeAndAfterReporting)
{
	{
		FCountingHost Host(1);
		FScopedTestJob Job(Host);
		EXPECT_THROW(zm_coacd::Progress(0.5, "Decomposing mesh"), zm_coacd::Cancelled);
		EXPECT_TRUE(Host.Reports().empty());
	}
	{
		FCountingHost Host(2);
		FScopedTestJob Job(Host);
		EXPECT_THROW(zm_coacd::Progress(0.5, "Decomposing mesh"), zm_coacd::Cancelled);
		EXPECT_EQ(Host.Reports().size(), 1u);
	}
}

// The scopes nest like a stack. Both jobs are declared before the scopes that point to them and so
// outlive them.
TEST(Kernels1Job, ScopedJobRestoresThePreviousJobOnEveryWayOut)
{
	zm_coacd::Job Outer;
	zm_coacd::Job Inner;
	{
		zm_coacd::FScopedJob A(&Outer);
		try
		{
			zm_coacd::FScopedJob B(&Inner);
			EXPECT_EQ(zm_coacd::CurrentJob, &Inner);
			throw zm_coacd::Cancelled{};
		}
		catch (const zm_coacd::Cancelled&)
		{
		}
		// Unwinding destroyed B before the handler was entered, which put Outer back.
		EXPECT_EQ(zm_coacd::CurrentJob, &Outer);
	}
	EXPECT_EQ(zm_coacd::CurrentJob, nullptr);
}

// These records cross the library boundary, so a changed field, order or padding shows up here as
// a wrong size. Message starts at byte 16 of 528, which leaves 512 bytes to the end of the record.
TEST(Kernels1Job, BoundaryRecordLayouts)
{
	EXPECT_EQ(sizeof(ZM_CoACD_Mesh), 32u);
	EXPECT_EQ(sizeof(ZM_CoACD_Settings), 32u);
	EXPECT_EQ(sizeof(ZM_CoACD_Callbacks), 32u);
	EXPECT_EQ(sizeof(ZM_CoACD_ParallelOptions), 24u);
	EXPECT_EQ(sizeof(ZM_CoACD_Result), 528u);
	EXPECT_EQ(sizeof(ZM_CoACD_Piece), 32u);
	EXPECT_EQ(offsetof(ZM_CoACD_Result, Message), 16u);
	EXPECT_EQ(ZM_COACD_FAILURE, 0);
	EXPECT_EQ(ZM_COACD_SUCCESS, 1);
	EXPECT_EQ(ZM_COACD_CANCELLED, 2);
}
