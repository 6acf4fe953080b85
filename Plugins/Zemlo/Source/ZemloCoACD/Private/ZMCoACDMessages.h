#pragma once

// Texts the decomposition engine sends across the C boundary that its host tells apart by their
// words: the engine writes them from here and the host matches them from here, so a reworded
// text cannot silently stop being recognised.

#include <string_view>

namespace zm_coacd
{
	/** The failure text of a source that is not a 2-manifold, and the words a host looks for in it. */
	inline constexpr char NotManifoldText[] = "The mesh is not a 2-manifold!";
	inline constexpr char NotManifoldMark[] = "not a 2-manifold";

	/** The notice of a source with several closed components, and the opening a host looks for. */
	inline constexpr char DisconnectedNotice[] = "Disconnected closed components are decomposed independently; intersections between separate shells remain part of the collision union.";
	inline constexpr char DisconnectedOpening[] = "Disconnected closed components are decomposed independently";

	/** The notice of a merge that met the hull limit above the threshold, and the opening a host looks for. */
	inline constexpr char ThresholdExceededNotice[] = "The hull count limit required exceeding the requested concavity threshold.";
	inline constexpr char ThresholdExceededOpening[] = "The hull count limit required exceeding the requested concavity threshold";

	static_assert(std::string_view(NotManifoldText).find(NotManifoldMark) != std::string_view::npos);
	static_assert(std::string_view(DisconnectedNotice).starts_with(DisconnectedOpening));
	static_assert(std::string_view(ThresholdExceededNotice).starts_with(ThresholdExceededOpening));
}
