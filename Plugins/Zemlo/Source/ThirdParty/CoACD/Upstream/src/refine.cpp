// Plane refinement of the cutting-plane search: the first cut moved along
// its axis to the position of the lowest path cost.

#include "mcts.h"
#include "mcts_shared.h"

#include "ZMCoACDJob.h"
#include "ZMCoACDParallel.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace coacd
{

namespace
{
// One cut of a replayed path with its halves' costs. A later cut that is the
// path's last is never cut again, so it goes without its cap; the first is
// the split step's own cut and must fail here if it would fail there.
bool PathCut(const Model& mesh, const Plane& plane, bool bLast, double weight, Model& positive, Model& negative, double& positive_cost, double& negative_cost)
{
	if (!bLast)
	{
		double cut_area = 0.0;
		if (!ClipWith(mesh, positive, negative, plane, cut_area))
		{
			return false;
		}
		positive_cost = HalfCost(positive, weight);
		negative_cost = HalfCost(negative, weight);
		return true;
	}
	FCutHalves cut;
	if (!TrialClip(mesh, cut, plane))
	{
		return false;
	}
	cut.positive.ComputeAPX(cut.positive_hull, "ch", false);
	positive_cost = TrialHalfCost(cut, true, weight);
	cut.negative.ComputeAPX(cut.negative_hull, "ch", false);
	negative_cost = TrialHalfCost(cut, false, weight);
	positive = std::move(cut.positive);
	negative = std::move(cut.negative);
	return true;
}
}

bool clip_by_path(Model& m, double& final_cost, Params& params, Plane& first_plane, std::vector<Plane>& best_path)
{
	const size_t w = best_path.size();
	Model positive;
	Model negative;
	double positive_cost = 0.0;
	double negative_cost = 0.0;
	if (!PathCut(m, first_plane, false, params.cost_weight, positive, negative, positive_cost, negative_cost))
	{
		final_cost = DBL_MAX;
		return false;
	}
	std::vector<Model> parts;
	parts.push_back(std::move(positive));
	parts.push_back(std::move(negative));
	std::vector<double> costs = {positive_cost, negative_cost};
	double cost = std::max(positive_cost, negative_cost);
	// A tie after the first cut goes to the negative half.
	size_t worst = negative_cost >= positive_cost ? 1 : 0;

	// The path's last element is the first cut, which first_plane replaces;
	// the rest is replayed in the order the cuts were made.
	for (size_t i = 1; i < w; ++i)
	{
		zm_coacd::PollCancellation();
		Model cut_positive;
		Model cut_negative;
		double cut_positive_cost = 0.0;
		double cut_negative_cost = 0.0;
		if (!PathCut(parts[worst], best_path[w - 1 - i], i + 1 == w, params.cost_weight, cut_positive, cut_negative, cut_positive_cost, cut_negative_cost))
		{
			final_cost = DBL_MAX;
			return false;
		}
		std::vector<Model> new_parts;
		std::vector<double> new_costs;
		new_parts.reserve(parts.size() + 1);
		new_costs.reserve(parts.size() + 1);
		for (size_t k = 0; k < parts.size(); ++k)
		{
			if (k != worst)
			{
				new_parts.push_back(std::move(parts[k]));
				new_costs.push_back(costs[k]);
			}
		}
		new_parts.push_back(std::move(cut_positive));
		new_parts.push_back(std::move(cut_negative));
		new_costs.push_back(cut_positive_cost);
		new_costs.push_back(cut_negative_cost);
		parts = std::move(new_parts);
		costs = std::move(new_costs);

		double step = costs[0];
		worst = 0;
		for (size_t k = 1; k < costs.size(); ++k)
		{
			if (costs[k] > step)
			{
				step = costs[k];
				worst = k;
			}
		}
		cost += step;
	}
	// An empty path (never passed by the split step) counts as the first cut alone.
	final_cost = cost / static_cast<double>(w > 0 ? w : 1);
	return true;
}

namespace
{
// The ternary steps of the refinement: at most ten, each keeping the two
// thirds of the window on the side of the lower path cost. With threads to
// spare the windows of the next few steps, one for either outcome of each
// comparison, are evaluated at once and the steps then taken in order; the
// steps and their costs are those of one step after the other.
void RefineWindow(Model& m, Params& params, std::vector<Plane>& best_path, int axis, double epsilon, double& left, double& right, double& t, double& known_cost)
{
	// Steps looked ahead: all windows of d steps take 2^(d+1) - 2 evaluations.
	const int32_t Threads = zm_coacd::detail::FanOutThreads();
	int Ahead = 1;
	while (Ahead < 4 && (int64_t{2} << (Ahead + 1)) - 2 <= Threads)
	{
		++Ahead;
	}
	struct FWindow
	{
		double left = 0.0;
		double right = 0.0;
		double m1 = 0.0;
		double m2 = 0.0;
		double cost1 = DBL_MAX;
		double cost2 = DBL_MAX;
		bool bEvaluated = false;
	};
	int step = 0;
	for (;;)
	{
		// Windows in heap order: window w's outcomes are 2w + 1 (the first
		// third was cheaper) and 2w + 2.
		std::vector<FWindow> windows(static_cast<size_t>((size_t{1} << Ahead) - 1));
		windows[0].left = left;
		windows[0].right = right;
		std::vector<size_t> evaluate;
		for (size_t w = 0, level = 0; w < windows.size(); ++w)
		{
			// Level l holds windows 2^l - 1 to 2^(l + 1) - 2.
			if (w + 1 == (size_t{2} << level))
			{
				++level;
			}
			FWindow& W = windows[w];
			if (w > 0)
			{
				const FWindow& parent = windows[(w - 1) / 2];
				if (!parent.bEvaluated || step + static_cast<int>(level) >= 10)
				{
					continue;
				}
				const bool bFirst = w % 2 == 1;
				W.left = bFirst ? parent.left : parent.m1;
				W.right = bFirst ? parent.m2 : parent.right;
				// That step would have ended the search.
				if (W.right <= W.left + epsilon)
				{
					continue;
				}
			}
			const double third = (W.right - W.left) / 3.0;
			W.m1 = W.left + third;
			W.m2 = W.m1 + third;
			W.bEvaluated = true;
			evaluate.push_back(w);
		}
		zm_coacd::PollCancellation();
		// The path costs are independent and draw nothing.
		zm_coacd::detail::Run(
			zm_coacd::Loop::RefinePlanes, static_cast<int>(2 * evaluate.size()),
			[&](int k)
			{
				FWindow& W = windows[evaluate[static_cast<size_t>(k / 2)]];
				Plane p = AxisPlane(axis, k % 2 == 0 ? W.m1 : W.m2);
				clip_by_path(m, k % 2 == 0 ? W.cost1 : W.cost2, params, p, best_path);
			},
			false, nullptr);

		size_t w = 0;
		for (int level = 0; level < Ahead; ++level)
		{
			if (level > 0)
			{
				zm_coacd::PollCancellation();
			}
			const FWindow& W = windows[w];
			// Not-a-number costs fall to the else branch.
			const bool bFirst = W.cost1 < W.cost2;
			if (bFirst)
			{
				right = W.m2;
				t = W.m1;
				known_cost = W.cost1;
			}
			else
			{
				left = W.m1;
				t = W.m2;
				known_cost = W.cost2;
			}
			++step;
			if (right <= left + epsilon || step >= 10)
			{
				return;
			}
			w = 2 * w + (bFirst ? 1 : 2);
			if (w >= windows.size())
			{
				break;
			}
		}
	}
}
}

bool TernaryMCTS(Model& m, Params& params, Plane& bestplane, std::vector<Plane>& best_path, double best_cost, double epsilon)
{
	int axis = -1;
	if (std::fabs(bestplane.a - 1.0) < 1e-4)
	{
		axis = 0;
	}
	else if (std::fabs(bestplane.b - 1.0) < 1e-4)
	{
		axis = 1;
	}
	else if (std::fabs(bestplane.c - 1.0) < 1e-4)
	{
		axis = 2;
	}
	else
	{
		return true;
	}

	const double lo = m.box[2 * axis];
	const double hi = m.box[2 * axis + 1];
	const double position = -bestplane.d;
	const double interval = std::max(std::fabs(lo - hi) / (params.planes_per_axis + 1), 0.01);
	double left = std::max(position - interval, lo + 0.01);
	double right = std::min(position + interval, hi - 0.01);
	if (left > right)
	{
		return false;
	}

	// A window no wider than epsilon is not searched: the plane's own
	// position, held inside the window, is the one evaluated.
	double t = std::min(std::max(position, left), right);
	// The path cost at t once the search has evaluated it there: the last
	// step's winner is the plane refined below, and its cost is the same.
	bool bKnown = false;
	double known_cost = DBL_MAX;
	if (right > left + epsilon)
	{
		RefineWindow(m, params, best_path, axis, epsilon, left, right, t, known_cost);
		bKnown = true;
	}

	Plane refined = AxisPlane(axis, t);
	double refined_cost = DBL_MAX;
	if (bKnown)
	{
		refined_cost = known_cost;
	}
	else
	{
		clip_by_path(m, refined_cost, params, refined, best_path);
	}
	if (refined_cost < best_cost)
	{
		bestplane = refined;
	}
	return true;
}

}
