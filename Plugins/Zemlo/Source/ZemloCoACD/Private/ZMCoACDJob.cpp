/*
 * Polls and reports find their job through thread-local pointers, and a cancelling host unwinds
 * the engine by an exception.
 */
#include "ZMCoACDJob.h"

namespace zm_coacd
{
thread_local constinit Job* CurrentJob = nullptr;
thread_local constinit Job* PollingJob = nullptr;

void AskHostOnPoll(const Job& J)
{
	// No null tests: SetCurrentJob fills PollingJob only when this callback exists.
	if (J.Callbacks->IsCancelled(J.Callbacks->User) != 0)
	{
		throw Cancelled{};
	}
}

void Progress(double Fraction, const char* Stage)
{
	Job* J = CurrentJob;
	if (J == nullptr)
	{
		return;
	}
	CheckCancellation();
	if (!J->IsHelper && J->Callbacks != nullptr && J->Callbacks->Progress != nullptr)
	{
		// Offset 0.5 and scale 0.25 turn 0.4 into 0.6.
		const double Mapped = Fraction * J->ProgressScale + J->ProgressOffset;
		// Never decreases, never exceeds 1; a lower report still delivers its stage.
		const double Sent = Mapped < J->LastProgress ? J->LastProgress : (Mapped < 1.0 ? Mapped : 1.0);
		J->LastProgress = Sent;
		J->Callbacks->Progress(J->Callbacks->User, Sent, Stage);
	}
	// The host may have cancelled during the report.
	CheckCancellation();
}
}
