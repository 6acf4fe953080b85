#pragma once

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"
#include "Decomposition/ZMDecompositionBackend.h"
#include "Decomposition/ZMPostProcess.h"
#include "ZMTypes.h"

#include <atomic>

struct FZMMeshData;
struct FZMMeshPreprocessSettings;
struct FZMNavigationClearance;

/**
 * The cancellation handle of one collision request. Copies share one atomic flag
 * (a cancel on any copy is seen by all) and each carries its own deadline on the
 * platform clock (0: no budget). A set flag is never cleared.
 */
class ZEMLOCORE_API FZMCancelToken
{
public:
	FZMCancelToken();

	/** Sets the shared flag; every copy reports it from then on. */
	void Cancel() const;

	/** The shared flag alone; the deadline is ignored. */
	bool IsCancelRequested() const;

	/** True when the flag is set or an armed deadline has been reached. */
	bool IsCancelled() const;

	/** Seconds until this copy's deadline, at least 0; the largest double when no budget is armed. */
	double GetRemainingSeconds() const;

	/** Arms this copy's deadline at now + Seconds; 0, a negative value or NaN disarms it. */
	void SetTimeBudget(double Seconds);

private:
	TSharedRef<std::atomic<bool>, ESPMode::ThreadSafe> Flag;
	double Deadline = 0.0;
};

/**
 * What the outward orientation found: the connected component of each triangle, and per
 * component whether it is closed, encloses volume, which closed solid holds it most tightly,
 * the solid it belongs to (itself, or the solid whose cavity it is) and whether it was reversed.
 */
struct ZEMLOCORE_API FZMMeshComponents
{
	/** Per triangle; -1 for a triangle with a corner outside the vertex array. */
	TArray<int32> TriangleComponent;
	/** Per component, 0 or 1: every edge is run along as often in each direction. */
	TArray<uint8> Closed;
	/** Per component, 0 or 1: encloses more than 1e-6 times the cube of its box diagonal. */
	TArray<uint8> Solid;
	/** Per component: the tightest closed solid around it, or -1. */
	TArray<int32> Container;
	/** Per component: itself, or the solid whose cavity it is. */
	TArray<int32> SolidRoot;
	/** Per component, 0 or 1: its triangles were reversed. */
	TArray<uint8> Flipped;

	FZMMeshComponents() = default;
	FZMMeshComponents(const FZMMeshComponents&) = delete;
	FZMMeshComponents& operator=(const FZMMeshComponents&) = delete;
	FZMMeshComponents(FZMMeshComponents&&) = default;
	FZMMeshComponents& operator=(FZMMeshComponents&&) = default;
};

/** The static operations of the decomposition pipeline. */
class ZEMLOCORE_API FZMDecomposition
{
public:
	/**
	 * Reverses every nest of closed solids whose outermost shell is inside out, so each outermost
	 * closed shell faces outward and the shells inside keep their winding relative to it. Fills
	 * OutComponents when given. False only when the token reports cancellation; the triangles are
	 * then unchanged.
	 */
	static bool OrientComponentsOutward(FZMMeshData& Mesh, FZMMeshComponents* OutComponents = nullptr, const FZMCancelToken* CancelToken = nullptr);

	/** The full settings of a quality preset: the defaults with the preset's changes; unknown values get the defaults. */
	static FZMDecompositionSettings Preset(EZMQualityPreset Preset);

	/**
	 * Threads one "CoACD" solve may use, its own included: zm.CoACD.MaxThreads when above 0
	 * (at most 64); else the task workers that may run its helpers (the background ones when
	 * zm.CoACD.BackgroundHelpers is set), or the platform's worker count when the task graph is
	 * not running, kept within 1 to 8.
	 */
	static int32 GetSolverThreadCap();

	/**
	 * The one entry of every decomposition request: checks the token and the settings, extracts and
	 * cleans the selection (every triangle when empty), closes it when it cannot be decomposed as it
	 * is, runs the chosen backend with its retries and fallbacks, post-processes, covers thin paint
	 * for a painted selection and reports progress. Never throws; failure is a non-empty Error.
	 */
	static FZMCollisionResult Generate(const FZMMeshData& Mesh, TArrayView<const int32> Selection, const FZMDecompositionSettings& Settings,
		const FZMCancelToken& Cancel, const FZMProgressFunction& Progress);

	/** Extracts the selection and, when bPreprocess is set, cleans it with loops capped and topology repaired. */
	static bool PrepareSource(const FZMMeshData& Mesh, TArrayView<const int32> Selection, const FZMDecompositionSettings& Settings,
		FZMMeshData& OutMesh, TArray<FString>& OutWarnings, FString& OutError);

	/**
	 * Merges, refits, optionally swaps convex pieces for primitives, enforces MaxHulls, warns about
	 * large counts and names the shapes of a backend's result, in place. Does nothing to a failed,
	 * empty or cancelled result. Every shape it puts in the list is allowed by Clearance when given.
	 */
	static void PostProcess(FZMCollisionResult& Result, const FZMDecompositionSettings& Settings, const FZMCancelToken& Token, const FZMNavigationClearance* Clearance);
};
