/*
 * Sends log lines to stderr and to whatever scoped captures are alive. A capture enters a global
 * list when it is constructed and leaves it when destroyed, and LogLine adds a copy of each line
 * to every capture in the list. Two levels of lock are used: the list's mutex first, then the
 * capture's own, and code that needs both must keep that order. Fatal messages take a separate
 * path that does not return.
 */
#include "Logging/LogMacros.h"

#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

DEFINE_LOG_CATEGORY(LogTemp);
DEFINE_LOG_CATEGORY(LogCore);

const TCHAR* ToString(ELogVerbosity::Type Verbosity)
{
	// The mask drops flag bits that may be combined with the level, which would otherwise fall
	// through to "Unknown".
	switch (Verbosity & ELogVerbosity::VerbosityMask)
	{
	case ELogVerbosity::NoLogging: return TEXT("NoLogging");
	case ELogVerbosity::Fatal: return TEXT("Fatal");
	case ELogVerbosity::Error: return TEXT("Error");
	case ELogVerbosity::Warning: return TEXT("Warning");
	case ELogVerbosity::Display: return TEXT("Display");
	case ELogVerbosity::Log: return TEXT("Log");
	case ELogVerbosity::Verbose: return TEXT("Verbose");
	case ELogVerbosity::VeryVerbose: return TEXT("VeryVerbose");
	default: return TEXT("Unknown");
	}
}

struct FScopedLogCapture::FImpl
{
	mutable FCriticalSection Mutex;
	TArray<FCapturedLogLine> Lines;
	bool bAlsoPrint = false;
};

namespace
{
	// The mutex and the list are built on first use, so a capture or log call made during static
	// initialisation finds them ready.
	FCriticalSection& GetCaptureMutex()
	{
		static FCriticalSection Mutex;
		return Mutex;
	}
	std::vector<FScopedLogCapture::FImpl*>& GetCaptures()
	{
		static std::vector<FScopedLogCapture::FImpl*> Captures;
		return Captures;
	}
}

FScopedLogCapture::FScopedLogCapture(bool bAlsoPrint) : Impl(new FImpl)
{
	Impl->bAlsoPrint = bAlsoPrint;
	// The capture is set up before it is listed, because LogLine on another thread may read it as
	// soon as the lock is released.
	FScopeLock Lock(&GetCaptureMutex());
	GetCaptures().push_back(Impl);
}

FScopedLogCapture::~FScopedLogCapture()
{
	{
		FScopeLock Lock(&GetCaptureMutex());
		// LogLine holds the list's lock while it walks the captures, so once this erase is done no
		// walk can still be using Impl and it may be deleted.
		std::erase(GetCaptures(), Impl);
	}
	delete Impl;
}

TArray<FCapturedLogLine> FScopedLogCapture::GetLines() const
{
	FScopeLock Lock(&Impl->Mutex);
	// Hands out a copy, so the caller can go through the lines while logging continues.
	return Impl->Lines;
}

bool FScopedLogCapture::Contains(const TCHAR* SubText) const
{
	FScopeLock Lock(&Impl->Mutex);
	return Impl->Lines.ContainsByPredicate([SubText](const FCapturedLogLine& Line)
		{ return Line.Message.Contains(SubText, ESearchCase::CaseSensitive); });
}

namespace UE::Logging::Private
{
	void LogLine(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Message)
	{
		const ELogVerbosity::Type Level = static_cast<ELogVerbosity::Type>(Verbosity & ELogVerbosity::VerbosityMask);
		bool bPrint = true;
		{
			FScopeLock Lock(&GetCaptureMutex());
			for (FScopedLogCapture::FImpl* Capture : GetCaptures())
			{
				FScopeLock CaptureLock(&Capture->Mutex);
				Capture->Lines.Add(FCapturedLogLine{Category.GetCategoryName(), Level, Message});
				// One capture that does not also print is enough to silence stderr, whatever the
				// others ask for. The loop still goes on, so that every capture gets the line.
				bPrint = bPrint && Capture->bAlsoPrint;
			}
		}
		if (!bPrint)
		{
			return;
		}
		const FString CategoryText = Category.GetCategoryName().ToString();
		// Plain Log lines leave out the level: "LogCore: text" against "LogCore: Warning: text".
		if (Level == ELogVerbosity::Log)
		{
			std::fprintf(stderr, "%s: %s\n", *CategoryText, *Message);
		}
		else
		{
			std::fprintf(stderr, "%s: %s: %s\n", *CategoryText, ToString(Level), *Message);
		}
	}

	// Does not go through the captures, so the message reaches stderr even while a quiet capture
	// is alive.
	void LogFatal(const FLogCategoryBase& Category, const FString& Message, const char* File, int Line)
	{
		std::fprintf(stderr, "%s: Fatal error: %s [%s:%d]\n", *Category.GetCategoryName().ToString(), *Message, File, Line);
		std::fflush(stderr);
		std::abort();
	}
}
