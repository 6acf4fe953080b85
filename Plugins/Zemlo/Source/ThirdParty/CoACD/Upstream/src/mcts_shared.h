#pragma once

// What the tree search (mcts.cpp) and the plane refinement (refine.cpp)
// share: the cuts and half costs they both make.

#include "clip.h"
#include "cost.h"
#include "model_obj.h"

namespace coacd
{

// Volume cost of one half against its fast hull.
inline double HalfCost(Model& half, double cost_weight)
{
	Model hull;
	half.ComputeAPX(hull, "ch", false);
	return ComputeRv(half, hull, cost_weight);
}

// Cuts with a copy: the clip records border points in the plane it is given,
// and the planes the search keeps and returns stay as they were made.
inline bool ClipWith(const Model& mesh, Model& positive, Model& negative, const Plane& plane, double& cut_area)
{
	Plane cut = plane;
	return Clip(mesh, positive, negative, cut, cut_area);
}

inline Plane AxisPlane(int axis, double position)
{
	Plane p(axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0, -position);
	p.has_points = false;
	return p;
}

// The two halves of a cut with their fast hulls and volume costs. A trial's
// halves may be points only (volumes.bCapped false), with their volumes.
struct FCutHalves
{
	Model positive;
	Model negative;
	Model positive_hull;
	Model negative_hull;
	double positive_cost = 0.0;
	double negative_cost = 0.0;
	double weight = 0.0;
	FCutVolumes volumes;
};

// A trial cut, whose halves are costed but not cut again unless the caller
// caps them first.
inline bool TrialClip(const Model& mesh, FCutHalves& trial, const Plane& plane)
{
	Plane cut = plane;
	double cut_area = 0.0;
	return ClipForCost(mesh, trial.positive, trial.negative, cut, cut_area, trial.volumes);
}

// Volume cost of a trial's half against its hull.
inline double TrialHalfCost(FCutHalves& trial, bool bPositive, double weight)
{
	Model& hull = bPositive ? trial.positive_hull : trial.negative_hull;
	return VolumeCostOf(bPositive ? trial.volumes.positive : trial.volumes.negative, MeshVolume(hull), weight);
}

}
