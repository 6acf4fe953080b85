#pragma once

#include "Delegates/Delegate.h"
#include "HAL/CriticalSection.h"
#include "UObject/NameTypes.h"

// The engine's thread-safe ticker: delegates called from Tick, each no more often
// than its delay. The frame loop ticks the core ticker once per frame on the game
// thread. Tickers may be added and removed from any thread, and from inside a
// ticker delegate (itself included): a removed delegate is not called again, and
// one added during a tick is first called by the next tick.

/** Returns whether to keep ticking; false removes the delegate. */
DECLARE_DELEGATE_RetVal_OneParam(bool, FTickerDelegate, float);

class FTSTicker
{
public:
	struct FElement;
	/** Names one registration; it goes invalid when the registration is removed. */
	using FDelegateHandle = TWeakPtr<FElement, ESPMode::ThreadSafe>;

	FTSTicker() = default;
	FTSTicker(const FTSTicker&) = delete;
	FTSTicker& operator=(const FTSTicker&) = delete;

	/** The ticker the frame loop ticks. */
	static FTSTicker& GetCoreTicker();

	/** Calls Delegate from the first tick at least InDelay seconds from now, then every InDelay seconds (0: every tick). */
	FDelegateHandle AddTicker(const FTickerDelegate& Delegate, float InDelay = 0.0f);
	FDelegateHandle AddTicker(const TCHAR* InName, float InDelay, TFunction<bool(float)> Function);
	/** Removes a registration of any ticker; an invalid or already removed handle does nothing. */
	static void RemoveTicker(FDelegateHandle Handle);

	/** Advances this ticker's clock by DeltaTime and calls every delegate that is due, in the order added. */
	void Tick(float DeltaTime);
	/** Removes every registration; for tests. */
	void Reset();
	/** Registrations not yet removed. */
	int32 Num() const;

	struct FElement
	{
		FName Name;
		double FireTime = 0.0;
		float Delay = 0.0f;
		FTickerDelegate Delegate;
		FTSTicker* Owner = nullptr;
		/** Guarded by the owner's lock. */
		bool bRemoved = false;
	};

private:
	void Remove(const TSharedPtr<FElement, ESPMode::ThreadSafe>& Element);

	mutable FCriticalSection Lock;
	TArray<TSharedPtr<FElement, ESPMode::ThreadSafe>> Elements;
	double CurrentTime = 0.0;
};
