#pragma once

// The engine's only source of randomness: one MT19937 per thread, re-seeded
// from coacd::Params::seed at the start of every work item that draws, so a
// result never depends on which thread ran the item.

#include <cstdint>
#include <random>
#include <stdexcept>

namespace coacd
{

// Created on the thread's first use with the engine's default seed (5489).
inline thread_local std::mt19937 random_engine;

}

namespace zm_coacd
{

// An unbiased draw in [0, n) by rejection. The rule is written out rather
// than taken from a library distribution so that the sequence of results for
// a seed is fixed on every standard library. The engine is normally
// coacd::random_engine; any source of 32-bit outputs will do.
template <typename TEngine>
uint64_t UniformBelow(TEngine& engine, uint64_t n)
{
	constexpr uint64_t Max32 = 0xffffffffull;
	if (n < 2 || n > Max32 + 1)
	{
		throw std::logic_error("Shuffle draw outside 2 to 2^32 values.");
	}
	uint64_t q = 0;
	uint64_t r = Max32;
	if (n <= Max32)
	{
		q = Max32 / n;
		r = Max32 % n;
	}
	for (;;)
	{
		const uint64_t x = static_cast<uint32_t>(engine());
		// r == n - 1 means n divides 2^32: every output maps evenly.
		if (x / n < q || r == n - 1)
		{
			return x % n;
		}
	}
}

}
