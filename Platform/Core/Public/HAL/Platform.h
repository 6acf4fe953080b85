#pragma once

// Basic types and compiler macros of the engine stand-in.
// TCHAR is char here: strings are UTF-8 throughout the Linux build.

#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using UPTRINT = std::uintptr_t;
using PTRINT = std::intptr_t;
using ANSICHAR = char;
using UTF8CHAR = char;
using TCHAR = char;

#ifndef TEXT
#define TEXT(x) x
#endif

#define FORCEINLINE inline __attribute__((always_inline))
#define FORCENOINLINE __attribute__((noinline))
#define UE_NODISCARD [[nodiscard]]
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

// Module export macros compile away in the static build.
#define CORE_API
#define COREUOBJECT_API
#define GEOMETRYCORE_API
#define ENGINE_API
#define GEOMETRYFRAMEWORK_API
#define PROCEDURALMESHCOMPONENT_API
#define MESHDESCRIPTION_API
#define STATICMESHDESCRIPTION_API
#define ZEMLOCORE_API
#define ZEMLORUNTIME_API
#define ZMRUNTIMESMOKE_API

#define PLATFORM_LINUX 1
#define PLATFORM_LITTLE_ENDIAN 1
