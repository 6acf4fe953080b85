#pragma once

// Texts the decomposition engine sends across the C boundary that its host tells apart by their
// words: the engine writes them from here and the host matches them from here, so a reworded
// text cannot silently stop being recognised.

#include <cstddef>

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

// Written by index, not through string_view: GCC 12 does not fold its pointer tests as constants
// when sanitizers are on.
template <size_t TextLength, size_t PartLength>
constexpr bool ContainsAt(const char (&Text)[TextLength], const char (&Part)[PartLength], size_t At)
{
	for (size_t Index = 0; Index + 1 < PartLength; ++Index)
	{
		if (At + Index + 1 >= TextLength || Text[At + Index] != Part[Index])
		{
			return false;
		}
	}
	return true;
}

template <size_t TextLength, size_t PartLength>
constexpr bool Contains(const char (&Text)[TextLength], const char (&Part)[PartLength])
{
	for (size_t At = 0; At + PartLength <= TextLength; ++At)
	{
		if (ContainsAt(Text, Part, At))
		{
			return true;
		}
	}
	return false;
}

static_assert(Contains(NotManifoldText, NotManifoldMark));
static_assert(ContainsAt(DisconnectedNotice, DisconnectedOpening, 0));
static_assert(ContainsAt(ThresholdExceededNotice, ThresholdExceededOpening, 0));
}
