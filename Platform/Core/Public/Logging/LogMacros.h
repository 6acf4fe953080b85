/*
 * Filters and formats log messages per category. The declare and define macros create one global
 * object per category that holds its name and a runtime verbosity threshold. UE_LOG asks that
 * object whether the line is suppressed, formats the text only if it is not, and hands it to
 * LogLine; Fatal lines skip the check and go to LogFatal. FScopedLogCapture gives tests the lines
 * as FCapturedLogLine records while it is in scope.
 */
#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "HAL/Platform.h"
#include "Logging/LogVerbosity.h"
#include "UObject/NameTypes.h"

#include <atomic>

// UE_LOG and log categories. Lines go to stderr as "Category: Verbosity: text"
// ("Category: text" for Log); a Fatal line aborts. Tests can capture lines with
// FScopedLogCapture.

class FLogCategoryBase
{
public:
	FLogCategoryBase(const TCHAR* InCategoryName, ELogVerbosity::Type InDefaultVerbosity)
		: CategoryName(InCategoryName), Verbosity(InDefaultVerbosity)
	{
	}

	const FName& GetCategoryName() const { return CategoryName; }
	ELogVerbosity::Type GetVerbosity() const { return Verbosity.load(std::memory_order_relaxed); }
	void SetVerbosity(ELogVerbosity::Type InVerbosity) { Verbosity.store(InVerbosity, std::memory_order_relaxed); }
	// The mask strips extra flag bits from the level before comparing. Larger values are more
	// verbose, so a line exactly at the threshold still passes.
	bool IsSuppressed(ELogVerbosity::Type InVerbosity) const { return (InVerbosity & ELogVerbosity::VerbosityMask) > GetVerbosity(); }

private:
	FName CategoryName;
	// Atomic because one thread may change the threshold while others log. Relaxed order is enough
	// for a lone value, but it orders no other data.
	std::atomic<ELogVerbosity::Type> Verbosity;
};

template <ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity>
class FLogCategory : public FLogCategoryBase
{
public:
	static constexpr ELogVerbosity::Type CompileTimeVerbosity = InCompileTimeVerbosity;
	explicit FLogCategory(const TCHAR* InCategoryName) : FLogCategoryBase(InCategoryName, InDefaultVerbosity)
	{
	}
};

namespace UE::Logging::Private
{
	void LogLine(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Message);
	// Must not return: callers are compiled as if nothing after it runs.
	[[noreturn]] void LogFatal(const FLogCategoryBase& Category, const FString& Message, const char* File, int Line);
}

/** One line as a capture sees it. */
struct FCapturedLogLine
{
	FName Category;
	ELogVerbosity::Type Verbosity = ELogVerbosity::Log;
	FString Message;
};

/** Test seam: collects every log line written (on any thread) while it exists. */
class FScopedLogCapture
{
public:
	explicit FScopedLogCapture(bool bAlsoPrint = false);
	~FScopedLogCapture();
	// A copy would share the same Impl pointer, so copying is disabled.
	FScopedLogCapture(const FScopedLogCapture&) = delete;
	FScopedLogCapture& operator=(const FScopedLogCapture&) = delete;

	TArray<FCapturedLogLine> GetLines() const;
	bool Contains(const TCHAR* SubText) const;

	struct FImpl;

private:
	FImpl* Impl;
};

// Only declares the object; one source file must also use DEFINE_LOG_CATEGORY, or linking fails.
#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	extern struct FLogCategory##CategoryName : public FLogCategory<ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FLogCategory##CategoryName() : FLogCategory(TEXT(#CategoryName)) {} \
	} CategoryName;

#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName;

#define DECLARE_LOG_CATEGORY_CLASS(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity)

// Each source file using this gets its own object, and so its own threshold.
#define DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	static struct FLogCategory##CategoryName : public FLogCategory<ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FLogCategory##CategoryName() : FLogCategory(TEXT(#CategoryName)) {} \
	} CategoryName;

// Verbosity must be a bare enumerator name, as it is pasted after ELogVerbosity::. Format
// arguments are not evaluated for a suppressed line, so they must not carry needed side effects.
#define UE_LOG(CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if constexpr ((ELogVerbosity::Verbosity & ELogVerbosity::VerbosityMask) == ELogVerbosity::Fatal) \
		{ \
			::UE::Logging::Private::LogFatal(CategoryName, FString::Printf(Format, ##__VA_ARGS__), __FILE__, __LINE__); \
		} \
		else if (!CategoryName.IsSuppressed(ELogVerbosity::Verbosity)) \
		{ \
			::UE::Logging::Private::LogLine(CategoryName, ELogVerbosity::Verbosity, FString::Printf(Format, ##__VA_ARGS__)); \
		} \
	} while (false)

// A false Condition skips everything, including a Fatal abort and the evaluation of the arguments.
#define UE_CLOG(Condition, CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if (Condition) \
		{ \
			UE_LOG(CategoryName, Verbosity, Format, ##__VA_ARGS__); \
		} \
	} while (false)

#define UE_SUPPRESS(...)

CORE_API DECLARE_LOG_CATEGORY_EXTERN(LogTemp, Log, All);
CORE_API DECLARE_LOG_CATEGORY_EXTERN(LogCore, Log, All);
