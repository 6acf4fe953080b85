#pragma once

#include "HAL/Platform.h"
#include "Templates/Function.h"

// Cancellation hook that long-running geometry operations poll.
class FProgressCancel
{
public:
	// Returns true to request cancellation; unbound means never.
	TFunction<bool()> CancelF;

	// Once cancelled, stays cancelled.
	bool Cancelled()
	{
		if (!bWasCancelled && CancelF)
		{
			bWasCancelled = CancelF();
		}
		return bWasCancelled;
	}

	static bool Cancelled(FProgressCancel* Progress) { return Progress != nullptr && Progress->Cancelled(); }

private:
	bool bWasCancelled = false;
};
