#pragma once

// Entry of the decomposition engine proper: one closed mesh and the engine's
// knobs in, convex parts in the input's frame out.

#include "config.h"
#include "model_obj.h"

#include <cstdint>
#include <string>
#include <vector>

namespace coacd
{

// Throws a runtime error for out-of-range knobs or a mesh that is not a
// closed 2-manifold, and zm_coacd::Cancelled when the host stops the run.
std::vector<Mesh> CoACD(const Mesh& input, double threshold = 0.05, int max_hulls = -1, std::string preprocess_mode = "auto", int prep_resolution = 50, int sample_resolution = 2000, int planes_per_axis = 20, int search_iterations = 150, int search_depth = 3, bool pca = false, bool merge = true, bool decimate = false, int max_ch_vertex = 256, bool extrude = false, double extrude_margin = 0.01, std::string apx_mode = "ch", unsigned int seed = 0, bool rescale_threshold = false);

// Maps parts from the normalised (and principal-axis) frame back into the
// frame of the input box (x min, x max, y min, y max, z min, z max).
void RecoverParts(std::vector<Model>& meshes, std::vector<double> bbox, mat3d rot);

}
