/*
 * Checks how a cancel token joins two ways to stop: a flag that its copies share and a deadline
 * that each copy holds for itself. IsCancelled answers for both, while IsCancelRequested answers
 * for the flag alone, so the tests read the pair to tell an explicit cancel from an expired
 * budget. Where exact times matter, a manual platform clock is installed before the budget is set,
 * and time then moves by Advance.
 */
#include "Decomposition/ZMDecomposition.h"
#include "HAL/PlatformTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

TEST(ZMCancelToken, NewTokenIsNotCancelled)
{
	const FZMCancelToken Token;
	EXPECT_FALSE(Token.IsCancelled());
	EXPECT_FALSE(Token.IsCancelRequested());
}

TEST(ZMCancelToken, CancelReachesEveryCopy)
{
	FZMCancelToken Token;
	const FZMCancelToken Before = Token;
	Token.Cancel();
	const FZMCancelToken After = Token;
	// The braced list needs one element type, hence the cast of the non-const pointer.
	for (const FZMCancelToken* Copy : {static_cast<const FZMCancelToken*>(&Token), &Before, &After})
	{
		EXPECT_TRUE(Copy->IsCancelled());
		EXPECT_TRUE(Copy->IsCancelRequested());
	}
	// A separate token has its own flag.
	EXPECT_FALSE(FZMCancelToken().IsCancelRequested());
}

TEST(ZMCancelToken, CancelFromAnotherThreadStopsAPollingLoop)
{
	FZMCancelToken Token;
	std::atomic<bool> bWorkerStarted{false};
	std::atomic<bool> bWorkerSawCancel{false};
	std::thread Worker(
		[Copy = Token, &bWorkerStarted, &bWorkerSawCancel]()
		{
			bWorkerStarted.store(true);
			while (!Copy.IsCancelled())
			{
				std::this_thread::yield();
			}
			bWorkerSawCancel.store(Copy.IsCancelRequested());
		});
	// Waits for the worker to run, so the cancel is not issued before its thread has started.
	while (!bWorkerStarted.load())
	{
		std::this_thread::yield();
	}
	// The lambda is not mutable, so Copy is const and Cancel has to be callable on a const token.
	std::thread Canceller([Copy = Token]()
		{ Copy.Cancel(); });
	Canceller.join();
	Worker.join();
	EXPECT_TRUE(bWorkerSawCancel.load());
	EXPECT_TRUE(Token.IsCancelRequested());
}

TEST(ZMCancelToken, BudgetExpiresOnThePlatformClock)
{
	FScopedManualPlatformClock Clock(5000.0);
	FZMCancelToken Token;
	Token.SetTimeBudget(0.001);
	EXPECT_FALSE(Token.IsCancelled());
	Clock.Advance(0.0005);
	EXPECT_FALSE(Token.IsCancelled());
	Clock.Advance(0.0005);
	EXPECT_TRUE(Token.IsCancelled()) << "the deadline counts from the moment the clock reaches it";
	EXPECT_FALSE(Token.IsCancelRequested()) << "an expired budget is not an explicit cancel";
}

TEST(ZMCancelToken, BudgetExpiresOnTheSystemClock)
{
	FZMCancelToken Token;
	Token.SetTimeBudget(0.001);
	const double Start = FPlatformTime::Seconds();
	// The 5 s cap turns a budget that does not expire into a failed check instead of a hang.
	while (!Token.IsCancelled() && FPlatformTime::Seconds() - Start < 5.0)
	{
		std::this_thread::yield();
	}
	EXPECT_TRUE(Token.IsCancelled());
	EXPECT_FALSE(Token.IsCancelRequested());
}

TEST(ZMCancelToken, NonPositiveOrNaNBudgetDisarms)
{
	FScopedManualPlatformClock Clock(5000.0);
	const double Disarming[] = {0.0, -1.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
	for (const double Budget : Disarming)
	{
		FZMCancelToken Token;
		// Arms a real deadline first, so the next call has to clear it, not merely decline to set
		// one.
		Token.SetTimeBudget(0.5);
		Token.SetTimeBudget(Budget);
		Clock.Advance(1e6);
		EXPECT_FALSE(Token.IsCancelled()) << Budget;
	}

	FZMCancelToken Infinite;
	Infinite.SetTimeBudget(std::numeric_limits<double>::infinity());
	Clock.Advance(1e12);
	EXPECT_FALSE(Infinite.IsCancelled());
}

TEST(ZMCancelToken, BudgetBelongsToOneCopy)
{
	FScopedManualPlatformClock Clock(5000.0);
	FZMCancelToken Token;
	// Copied before the budget is set, so it has no deadline; LaterCopy gets the one at 5001,
	// which the clock passes at 5002.
	const FZMCancelToken EarlierCopy = Token;
	Token.SetTimeBudget(1.0);
	const FZMCancelToken LaterCopy = Token;
	Clock.Advance(2.0);
	EXPECT_TRUE(Token.IsCancelled());
	EXPECT_TRUE(LaterCopy.IsCancelled()) << "a copy carries the deadline it was made with";
	EXPECT_FALSE(EarlierCopy.IsCancelled());

	// The flag stays shared whatever the deadlines.
	Token.Cancel();
	EXPECT_TRUE(EarlierCopy.IsCancelled());
}

TEST(ZMCancelToken, FlagOutlivesTheOriginal)
{
	// Allocated on the heap so it can be destroyed while Survivor still needs the flag.
	FZMCancelToken* Original = new FZMCancelToken();
	const FZMCancelToken Survivor = *Original;
	Original->Cancel();
	delete Original;
	EXPECT_TRUE(Survivor.IsCancelRequested());
}
