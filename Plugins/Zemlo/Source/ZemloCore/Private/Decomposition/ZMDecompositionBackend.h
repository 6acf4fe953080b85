#pragma once

// What every decomposition backend offers: one small interface that turns one
// prepared mesh into collision shapes, and the request record it is handed.

#include "CoreMinimal.h"
#include "Templates/Function.h"
#include "ZMTypes.h"

struct FZMMeshData;
struct FZMNavigationClearance;
class FZMCancelToken;

/** The progress function of a request: fraction in [0, 1] and the stage text. */
using FZMProgressFunction = TFunction<void(double, const FString&)>;

/**
 * The input of one Decompose call, built on the caller's stack. It owns nothing:
 * every pointer is valid for that call only. Mesh, Settings, Cancel and Progress
 * are never null (Progress may be unbound and is then never called); Clearance is
 * null unless the settings ask for walkable-clearance protection.
 */
struct FZMDecompRequest
{
	const FZMMeshData* Mesh;
	const FZMDecompositionSettings* Settings;
	const FZMCancelToken* Cancel;
	const FZMProgressFunction* Progress;
	const FZMNavigationClearance* Clearance;
};

/**
 * A stateless decomposition backend, reached through FZMBackendRegistry by its id.
 * One object serves any number of concurrent Decompose calls. Decompose never
 * throws: failure is a non-empty Error, cancellation bCancelled with the
 * cancellation text; BackendUsed and SolveSeconds are left to the driver.
 */
class ZEMLOCORE_API IZMDecompositionBackend
{
public:
	virtual ~IZMDecompositionBackend() = default;

	/** The registry key, compared without case. */
	virtual FName GetId() const = 0;

	/** Localizable name in the text namespace "Zemlo", keyed by the id. */
	virtual FText GetDisplayName() const = 0;

	/** Whether the backend can run in this process at all. */
	virtual bool IsAvailable() const { return true; }

	/** Whether the runtime service may run it during play. */
	virtual bool IsRuntimeSafe() const = 0;

	/** Decomposes the request's mesh; see the class contract for failure and cancellation. */
	virtual FZMCollisionResult Decompose(const FZMDecompRequest& Request) const = 0;
};

namespace ZMDecomposition
{
	/** "Collision generation was cancelled or exceeded its time budget." */
	ZEMLOCORE_API extern const TCHAR* const CancelledText;

	/** The result every cancelled request ends with: bCancelled and CancelledText, all else zero. */
	ZEMLOCORE_API FZMCollisionResult MakeCancelledResult();
}
