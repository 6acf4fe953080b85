#pragma once

// The two plain records that carry data into and through the decomposition
// engine: the exchange mesh of the C boundary and the settings of one run.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace coacd
{

// Exchange type of a triangle mesh between the C boundary and the engine's
// entry, in both directions.
struct Mesh
{
	std::vector<std::array<double, 3>> vertices;
	std::vector<std::array<int32_t, 3>> indices;
};

// All settings of one run. A plain value: the implicit copy operations copy
// every field, strings included.
struct Params
{
	// File names kept for the shape of the record; nothing in the engine reads them.
	std::string input_model = "../model.obj";
	std::string output_name = "../output.obj";
	std::string remesh_output_name = "../remesh.obj";

	int32_t planes_per_axis = 20;
	double threshold = 0.05;
	uint32_t sample_resolution = 2000;
	uint32_t seed = 1234;
	double cost_weight = 0.3;
	std::string preprocess_mode = "auto";
	int32_t preprocess_resolution = 50;
	bool use_pca = false;
	bool use_merge = true;
	int32_t max_hulls = -1;      // no limit
	double dmc_threshold = 0.55; // not read
	std::string approx_mode = "ch";
	bool use_decimate = false;
	int32_t max_hull_vertices = 256;
	bool use_extrude = false;
	double extrude_margin = 0.01;
	bool rescale_threshold = false;
	int32_t search_iterations = 150;
	int32_t search_depth = 3;
};

}
