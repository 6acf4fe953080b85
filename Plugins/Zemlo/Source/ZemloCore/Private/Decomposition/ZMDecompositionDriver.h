#pragma once

// The stage of the decomposition driver that tests reach on its own: the end of a closing that
// found no volume to split.

#include "CoreMinimal.h"
#include "ZMTypes.h"

class FZMCancelToken;
struct FZMMeshData;

namespace ZMDecompositionDetail
{
	/**
	 * One convex around the patch (from a slab thickened along its normal when the patch is flat),
	 * post-processed, with BackendUsed "Fit", its warning and SolveSeconds counted from StartSeconds.
	 * With protection on, or when even the slab cannot be fitted, the flat text as Error; when the
	 * token stops a fit, the cancelled result.
	 */
	ZEMLOCORE_API FZMCollisionResult FitPatchAsOneConvex(const FZMMeshData& Patch, const FZMDecompositionSettings& Settings, bool bPainted,
		bool bProtected, const FZMCancelToken& Cancel, double StartSeconds);
}
