#pragma once

#include "HAL/Platform.h"
#include "Templates/Function.h"

#include <atomic>

// Cancellation hook that long-running geometry operations poll, from every thread that works
// for them: CancelF may be called on several threads at once.
class FProgressCancel
{
public:
	// Returns true to request cancellation; unbound means never.
	TFunction<bool()> CancelF;

	// Once cancelled, stays cancelled.
	bool Cancelled()
	{
		if (!bWasCancelled.load(std::memory_order_relaxed) && CancelF && CancelF())
		{
			bWasCancelled.store(true, std::memory_order_relaxed);
		}
		return bWasCancelled.load(std::memory_order_relaxed);
	}

	static bool Cancelled(FProgressCancel* Progress) { return Progress != nullptr && Progress->Cancelled(); }

private:
	std::atomic<bool> bWasCancelled{false};
};
