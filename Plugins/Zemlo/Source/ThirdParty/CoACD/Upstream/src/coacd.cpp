/*
 * Runs one decomposition from raw mesh to finished parts. The knobs are range-checked and gathered
 * into one settings record, then the mesh is normalised, tested for being manifold and optionally
 * turned to its principal axes before Compute splits it. The box from Normalize and the rotation
 * from PCA are held until the end, because RecoverParts needs both to undo those steps on each
 * part.
 */
#include "coacd.h"

#include "process.h"

#include "ZMCoACDJob.h"
#include "ZMCoACDMessages.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace coacd
{

void RecoverParts(std::vector<Model>& meshes, std::vector<double> bbox, mat3d rot)
{
	for (Model& part : meshes)
	{
		// Applied even as the identity, so every part takes the same path back.
		part.RevertPCA(rot);
		// Undone in reverse order: the input was normalised first and rotated second, so the box
		// comes back last.
		part.Recover(bbox);
	}
}

std::vector<Mesh> CoACD(const Mesh& input, double threshold, int max_hulls, std::string preprocess_mode, int prep_resolution, int sample_resolution, int planes_per_axis, int search_iterations, int search_depth, bool pca, bool merge, bool decimate, int max_ch_vertex, bool extrude, double extrude_margin, std::string apx_mode, unsigned int seed, bool rescale_threshold)
{
	// With rescaling on, a larger value is accepted, since it is divided by the mesh's size
	// further down.
	if (threshold > 1.0 && !rescale_threshold)
	{
		throw std::runtime_error("CoACD threshold > 1 (should be 0-1).");
	}
	if (prep_resolution > 1000)
	{
		throw std::runtime_error("CoACD prep resolution > 1000, this is probably a bug (should be 30-100).");
	}
	if (prep_resolution < 5)
	{
		throw std::runtime_error("CoACD prep resolution < 5, this is probably a bug (should be 20-100).");
	}

	// cost_weight, dmc_threshold and remesh_output_name are not set here and keep the record's
	// defaults.
	Params params;
	params.input_model.clear();
	params.output_name.clear();
	params.threshold = threshold;
	params.max_hulls = max_hulls;
	params.preprocess_mode = std::move(preprocess_mode);
	params.preprocess_resolution = prep_resolution;
	params.sample_resolution = static_cast<uint32_t>(sample_resolution);
	params.planes_per_axis = planes_per_axis;
	params.search_iterations = search_iterations;
	params.search_depth = search_depth;
	params.use_pca = pca;
	params.use_merge = merge;
	params.use_decimate = decimate;
	params.max_hull_vertices = max_ch_vertex;
	params.use_extrude = extrude;
	params.extrude_margin = extrude_margin;
	params.approx_mode = std::move(apx_mode);
	params.seed = seed;
	params.rescale_threshold = rescale_threshold;

	zm_coacd::Progress(0.05, "Validating manifold mesh");

	Model m;
	m.Load(input.vertices, input.indices);
	const std::vector<double> bbox = m.Normalize();
	if (rescale_threshold)
	{
		// The longest box side sets the scale: a threshold of 5 on a mesh 100 long becomes 5 * 2 /
		// 100 * 0.8 = 0.08.
		const double L = std::max(std::max(bbox[1] - bbox[0], bbox[3] - bbox[2]), bbox[5] - bbox[4]);
		params.threshold = params.threshold * 2.0 / L * 0.8;
	}

	if (!IsManifold(m))
	{
		throw std::runtime_error(zm_coacd::NotManifoldText);
	}

	mat3d rot = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
	if (params.use_pca)
	{
		rot = m.PCA();
	}

	// A stop requested during validation ends the run here, before the decomposition starts.
	zm_coacd::CheckCancellation();
	std::vector<Model> parts = Compute(m, params);

	zm_coacd::Progress(0.95, "Preparing convex pieces");
	RecoverParts(parts, bbox, rot);

	std::vector<Mesh> result;
	result.reserve(parts.size());
	for (const Model& part : parts)
	{
		Mesh out;
		out.vertices = part.points;
		out.indices = part.triangles;
		result.push_back(std::move(out));
	}
	return result;
}

}
