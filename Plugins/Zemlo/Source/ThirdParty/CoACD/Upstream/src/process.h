#pragma once

// The decomposition driver of one normalised component: the part loop that
// splits until every part is concave enough, the greedy merge of the finished
// hulls under the hull limit, the optional decimation and extrusion of the
// hulls, and the manifold check that guards the whole engine.

#include "config.h"
#include "model_obj.h"

#include <cstdint>
#include <string>
#include <vector>

namespace coacd
{

// The merge keeps one cost, one exactness flag and one orientation per pair
// of hulls. Above this many pairs (8,192 hulls give 33,550,336) the tables
// would take hundreds of megabytes and the all-pairs first costs hours, so
// the merge refuses the input instead of exhausting memory.
constexpr int64_t MaxMergePairs = 33554432;

// Splits the normalised mesh into convex hulls (merged, decimated and
// extruded as the parameters say). The mesh is only read.
std::vector<Model> Compute(Model& mesh, Params& params);

// Exact hull of the points of a and b together, with the parameters' hull kind.
void MergeCH(Model& a, Model& b, Model& out, Params& params);

// Greedy merge of neighbouring hulls. meshes is index-aligned with cvxs and
// only read; cvxs is edited in place. Pairs whose hulls lie at least epsilon
// apart never merge.
void MergeConvexHulls(std::vector<Model>& meshes, std::vector<Model>& cvxs, Params& params, double epsilon);

// Pair numbering of the merge: pair {i, j}, i > j, has index i(i - 1)/2 + j.
inline int64_t MergePairIndex(int64_t i, int64_t j)
{
	return i * (i - 1) / 2 + j;
}
void DecodeMergePair(int64_t p, int64_t& i, int64_t& j);

// Collapses the shortest edges of every hull down to the vertex limit.
void DecimateConvexHulls(std::vector<Model>& cvxs, Params& params);
void DecimateCH(Model& ch, int tgt_pts, std::string apx_mode);

// Pushes touching faces of neighbouring hulls apart so that they overlap.
void ExtrudeConvexHulls(std::vector<Model>& cvxs, Params& params, double eps);
void ExtrudeCH(Model& ch, Plane overlap_plane, Params& params, double margin);

// True for a closed, consistently wound mesh without self-intersection; a
// passing mesh is left wound outward (its triangles may be reversed).
bool IsManifold(Model& input);

}
