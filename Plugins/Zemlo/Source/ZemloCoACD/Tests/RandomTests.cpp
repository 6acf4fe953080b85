// The seeded draws: the engine is the published MT19937 and the bounded draw
// follows a fixed rejection rule, so the sequences below hold on any library.

#include "random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// Hands out scripted 32-bit outputs and counts how many were taken.
struct FScriptedEngine
{
	std::vector<uint32_t> Outputs;
	size_t Taken = 0;
	uint32_t operator()() { return Outputs.at(Taken++); }
};

std::vector<uint64_t> DrawsTwoToTen(uint32_t Seed)
{
	coacd::random_engine.seed(Seed);
	std::vector<uint64_t> R;
	for (uint64_t N = 2; N <= 10; ++N)
	{
		R.push_back(zm_coacd::UniformBelow(coacd::random_engine, N));
	}
	return R;
}

}

TEST(Random, FreshThreadEngineIsDefaultSeeded)
{
	// Each thread's engine starts with seed 5489: its 1st and 10000th outputs are the published ones.
	uint32_t First = 0;
	uint32_t TenThousandth = 0;
	std::thread T([&]
		{
			First = coacd::random_engine();
			for (int I = 2; I < 10000; ++I)
			{
				coacd::random_engine();
			}
			TenThousandth = coacd::random_engine(); });
	T.join();
	EXPECT_EQ(First, 3499211612u);
	EXPECT_EQ(TenThousandth, 4123659995u);
}

TEST(Random, ReseedReplacesTheWholeState)
{
	coacd::random_engine.seed(5489u);
	const uint32_t A = coacd::random_engine();
	coacd::random_engine();
	coacd::random_engine.seed(5489u);
	EXPECT_EQ(coacd::random_engine(), A);
	EXPECT_EQ(A, 3499211612u);
}

TEST(Random, PinnedBoundedDrawSequences)
{
	EXPECT_EQ(DrawsTwoToTen(1234), (std::vector<uint64_t>{1, 0, 2, 0, 2, 1, 0, 6, 5}));
	EXPECT_EQ(DrawsTwoToTen(42), (std::vector<uint64_t>{0, 2, 0, 4, 0, 3, 4, 5, 0}));
}

TEST(Random, RejectionRule)
{
	struct FCase
	{
		uint64_t N;
		std::vector<uint32_t> Outputs;
		uint64_t Expected;
		size_t Consumed;
	};
	const std::vector<FCase> Cases = {
		// n = 3: only 2^32 - 1 falls outside the largest multiple of 3 below 2^32.
		{3, {4294967295u, 4294967294u}, 4294967294ull % 3, 2},
		{3, {4294967293u}, 4294967293ull % 3, 1},
		// Powers of two divide 2^32: nothing is ever rejected.
		{2, {4294967295u}, 1, 1},
		{4, {4294967295u}, 3, 1},
		{4294967296ull, {4294967295u}, 4294967295ull, 1},
		{4294967296ull, {0u}, 0, 1},
		// n = 5 divides 2^32 - 1, so 2^32 - 1 itself is the one value rejected.
		{5, {4294967295u, 4294967294u}, 4294967294ull % 5, 2},
		{5, {4294967294u}, 4294967294ull % 5, 1},
		// n = 6: the top 4 values (2^32 mod 6) are rejected.
		{6, {4294967292u, 4294967295u, 4294967291u}, 4294967291ull % 6, 3},
	};
	for (const FCase& C : Cases)
	{
		FScriptedEngine E{C.Outputs};
		EXPECT_EQ(zm_coacd::UniformBelow(E, C.N), C.Expected) << "n=" << C.N;
		EXPECT_EQ(E.Taken, C.Consumed) << "n=" << C.N;
	}
}

TEST(Random, CountOutsideTheRangeThrowsWithoutDrawing)
{
	for (const uint64_t N : {0ull, 1ull, 4294967297ull, ~0ull})
	{
		FScriptedEngine E{{1u, 2u}};
		bool bThrown = false;
		try
		{
			zm_coacd::UniformBelow(E, N);
		}
		catch (const std::logic_error& Error)
		{
			bThrown = true;
			EXPECT_STREQ(Error.what(), "Shuffle draw outside 2 to 2^32 values.");
		}
		EXPECT_TRUE(bThrown) << "n=" << N;
		EXPECT_EQ(E.Taken, 0u);
	}
}

TEST(Random, ThreadsReseededAlikeDrawAlike)
{
	auto Draws = [](std::vector<uint64_t>& Out)
	{
		coacd::random_engine.seed(987654u);
		for (uint64_t N = 2; N < 200; ++N)
		{
			Out.push_back(zm_coacd::UniformBelow(coacd::random_engine, N));
		}
	};
	std::vector<uint64_t> A;
	std::vector<uint64_t> B;
	std::thread TA([&]
		{ Draws(A); });
	std::thread TB([&]
		{ Draws(B); });
	TA.join();
	TB.join();
	EXPECT_EQ(A, B);
	EXPECT_EQ(A.size(), 198u);
}

TEST(Random, EnginesArePerThread)
{
	coacd::random_engine.seed(1u);
	const uint32_t Expected = []
	{ std::mt19937 Fresh(1u); return static_cast<uint32_t>(Fresh()); }();
	// Another thread drawing must not advance this thread's engine.
	std::thread T([]
		{ coacd::random_engine.seed(2u); for (int I = 0; I < 100; ++I) coacd::random_engine(); });
	T.join();
	EXPECT_EQ(coacd::random_engine(), Expected);
}
