/*
 * Builds the shared result for a cancelled request.
 */
#include "Decomposition/ZMDecompositionBackend.h"

const TCHAR* const ZMDecomposition::CancelledText = TEXT("Collision generation was cancelled or exceeded its time budget.");

FZMCollisionResult ZMDecomposition::MakeCancelledResult()
{
	// Error is filled too, so callers testing only Error also stop.
	FZMCollisionResult Result;
	Result.bCancelled = true;
	Result.Error = CancelledText;
	return Result;
}
