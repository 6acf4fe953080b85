/*
 * Runs delegates on a clock that advances only when Tick is called, and repeats each one for as
 * long as it returns true. An element is shared between the list and the handle AddTicker returns,
 * and it knows its owner, so RemoveTicker needs only the handle. Tick collects the due elements
 * under the lock, then runs them one by one without it. The bRemoved flag carries a removal to a
 * Tick that already holds the element in its snapshot.
 */
#include "Containers/Ticker.h"

#include "Misc/ScopeLock.h"

FTSTicker& FTSTicker::GetCoreTicker()
{
	static FTSTicker CoreTicker;
	return CoreTicker;
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const FTickerDelegate& Delegate, float InDelay)
{
	check(Delegate.IsBound());
	TSharedPtr<FElement, ESPMode::ThreadSafe> Element = MakeShared<FElement, ESPMode::ThreadSafe>();
	Element->Delay = InDelay;
	Element->Delegate = Delegate;
	Element->Owner = this;
	FScopeLock ScopeLock(&Lock);
	// Read under the lock because Tick moves CurrentTime. With the clock at 10 and a delay of 0.5,
	// the element fires on the first Tick that brings the clock to 10.5 or more.
	Element->FireTime = CurrentTime + InDelay;
	Elements.Add(Element);
	return FDelegateHandle(Element);
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const TCHAR* InName, float InDelay, TFunction<bool(float)> Function)
{
	FDelegateHandle Handle = AddTicker(FTickerDelegate::CreateLambda(MoveTemp(Function)), InDelay);
	if (TSharedPtr<FElement, ESPMode::ThreadSafe> Element = Handle.Pin())
	{
		Element->Name = FName(InName);
	}
	return Handle;
}

void FTSTicker::RemoveTicker(FDelegateHandle Handle)
{
	if (TSharedPtr<FElement, ESPMode::ThreadSafe> Element = Handle.Pin())
	{
		Element->Owner->Remove(Element);
	}
}

void FTSTicker::Remove(const TSharedPtr<FElement, ESPMode::ThreadSafe>& Element)
{
	FScopeLock ScopeLock(&Lock);
	Element->bRemoved = true;
	Elements.RemoveSingle(Element);
}

void FTSTicker::Tick(float DeltaTime)
{
	TArray<TSharedPtr<FElement, ESPMode::ThreadSafe>> Due;
	{
		FScopeLock ScopeLock(&Lock);
		CurrentTime += DeltaTime;
		for (const TSharedPtr<FElement, ESPMode::ThreadSafe>& Element : Elements)
		{
			if (Element->FireTime <= CurrentTime)
			{
				Due.Add(Element);
			}
		}
	}
	// Delegates run outside the lock so that they may add and remove tickers; the
	// snapshot keeps each element alive while its delegate runs.
	for (const TSharedPtr<FElement, ESPMode::ThreadSafe>& Element : Due)
	{
		{
			FScopeLock ScopeLock(&Lock);
			// A delegate that ran earlier in this pass may have removed this element or reset the
			// ticker, so the flag is checked again just before the call.
			if (Element->bRemoved)
			{
				continue;
			}
		}
		const bool bKeep = Element->Delegate.Execute(DeltaTime);
		FScopeLock ScopeLock(&Lock);
		if (!bKeep)
		{
			// The delegate may have removed itself through its handle while running, in which case
			// it has already left the list.
			if (!Element->bRemoved)
			{
				Element->bRemoved = true;
				Elements.RemoveSingle(Element);
			}
		}
		else
		{
			// The next time counts from the clock now, not from the old FireTime, so missed
			// periods are not made up. With a delay of 1 and a FireTime of 1, a Tick that lands on
			// 3.5 fires once and sets 4.5.
			Element->FireTime = CurrentTime + Element->Delay;
		}
	}
}

void FTSTicker::Reset()
{
	FScopeLock ScopeLock(&Lock);
	for (const TSharedPtr<FElement, ESPMode::ThreadSafe>& Element : Elements)
	{
		Element->bRemoved = true;
	}
	Elements.Empty();
}

int32 FTSTicker::Num() const
{
	FScopeLock ScopeLock(&Lock);
	return Elements.Num();
}
