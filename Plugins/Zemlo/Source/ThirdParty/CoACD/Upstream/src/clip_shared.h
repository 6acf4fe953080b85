#pragma once

// What the cut (clip.cpp) and its cap (cap.cpp) share: the rule for keeping
// per-thread working memory, the index of in-plane corners, and the cap fill.

#include "model_obj.h"
#include "point_index.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace coacd
{

// Per-thread working memory is kept for the next call only up to this many
// mesh vertices or cut points: a thread keeps no large tables once a large
// mesh is done, and for such a call the allocation costs little besides.
constexpr size_t KeptScratchSize = size_t(1) << 16;

// Empties a thread's working memory when a call was too large to keep it
// for, at the end of the call or when an exception leaves it.
template <typename FScratch>
class FScratchUse
{
public:
	FScratchUse(FScratch& InScratch, const size_t Size)
		: Scratch(InScratch), bRelease(Size > KeptScratchSize)
	{
	}
	~FScratchUse()
	{
		if (bRelease)
		{
			Scratch = FScratch();
		}
	}
	FScratchUse(const FScratchUse&) = delete;
	FScratchUse& operator=(const FScratchUse&) = delete;

private:
	FScratch& Scratch;
	const bool bRelease;
};

// The in-plane corners, indexed for the corner test.
inline FNearPointIndex IndexInPlaneCorners(const std::vector<vec3d>& overlap)
{
	FNearPointIndex index(static_cast<double>(1e-5f), overlap.size());
	for (size_t k = 0; k < overlap.size(); ++k)
	{
		index.Add(overlap[k], static_cast<int>(k));
	}
	return index;
}

// The cap fill: the triangles accepted from the inner side of the cut edges,
// in order, the points they need, and each point's 1-based place among the
// cap points (capPosition[number], 0 where a point is left out). The
// triangles must form a triangulation (neighbours as Triangulation gives
// them: the triangle across each side, -1 for none).
void FillCap(const std::vector<vec3d>& border, const std::vector<vec3d>& overlap, const std::vector<std::pair<int, int>>& border_edges, const std::vector<vec3i>& border_triangles, const std::vector<vec3i>& neighbours, int oriN, std::vector<int>& capPosition, std::vector<vec3d>& final_border, std::vector<vec3i>& final_triangles);

}
