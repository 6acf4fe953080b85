/*
 * Maps the engine's assertion macros onto two handlers that print the expression, file and line to
 * stderr; check then aborts, while ensure yields false so the caller can branch on it.
 */
#pragma once

#include "HAL/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace UE::Core::Private
{
	[[noreturn]] inline void CheckFailed(const char* Expr, const char* File, int Line)
	{
		std::fprintf(stderr, "Assertion failed: %s [%s:%d]\n", Expr, File, Line);
		std::abort();
	}
	inline bool EnsureFailed(const char* Expr, const char* File, int Line)
	{
		std::fprintf(stderr, "Ensure condition failed: %s [%s:%d]\n", Expr, File, Line);
		return false;
	}
}

// check() guards internal invariants: a failure is a programming error, so it aborts.
#define check(expr) ((expr) ? (void)0 : ::UE::Core::Private::CheckFailed(#expr, __FILE__, __LINE__))
// The message arguments are discarded: neither evaluated nor printed.
#define checkf(expr, ...) check(expr)
// The expression is never evaluated, so it must not carry needed side effects.
#define checkSlow(expr) ((void)0)
#define checkNoEntry() ::UE::Core::Private::CheckFailed("unreachable", __FILE__, __LINE__)
#define verify(expr) check(expr)
#define ensure(expr) ((expr) ? true : ::UE::Core::Private::EnsureFailed(#expr, __FILE__, __LINE__))
#define ensureMsgf(expr, ...) ensure(expr)
