#include "mcts.h"

#include "mcts_shared.h"
#include "random.h"

#include "ZMCoACDJob.h"
#include "ZMCoACDParallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace coacd
{

// What a rollout's last cut of a part gave, under the settings it was made with.
struct FRolloutStepValue
{
	double weight = 0.0;
	double state_weight = 0.0;
	int32_t planes_per_axis = 0;
	// False when no plane qualified: the rollout ended there.
	bool bCut = false;
	Plane plane;
	double positive_cost = 0.0;
	double negative_cost = 0.0;
	uint32_t positive_candidates = 0;
	uint32_t negative_candidates = 0;
};

struct FRolloutStep
{
	// The first value found, for rollouts of any thread.
	bool Find(const Params& params, const Params& state_params, FRolloutStepValue& out)
	{
		const std::lock_guard<std::mutex> guard(lock);
		if (!bKnown || !(value.weight == params.cost_weight) || !(value.state_weight == state_params.cost_weight) || value.planes_per_axis != state_params.planes_per_axis)
		{
			return false;
		}
		out = value;
		return true;
	}
	void Keep(const FRolloutStepValue& found)
	{
		const std::lock_guard<std::mutex> guard(lock);
		if (!bKnown)
		{
			value = found;
			bKnown = true;
		}
	}

private:
	std::mutex lock;
	bool bKnown = false;
	FRolloutStepValue value;
};

namespace
{

// Set while a root expansion is made ahead of its turn: the parts it builds
// note their candidate counts here instead of drawing, and the draws are made
// later, in the order a one-by-one search would have made them.
thread_local std::vector<uint32_t>* GDeferredShuffles = nullptr;

// The candidate shuffle: count - 1 draws from random_engine, and the swap of
// positions i and j for each draw j that differs from i.
template <typename FSwap>
void DrawShuffle(size_t count, FSwap&& swap)
{
	for (size_t i = 1; i < count; ++i)
	{
		const size_t j = static_cast<size_t>(zm_coacd::UniformBelow(random_engine, i + 1));
		if (j != i)
		{
			swap(i, j);
		}
	}
}

// Calls visit(axis, position) for the axis-aligned planes of a box, n per
// axis at most, in order.
template <typename FVisit>
void ForEachAxisPlane(const double (&box)[6], int n, FVisit&& visit)
{
	for (int axis = 0; axis < 3; ++axis)
	{
		const double mn = box[2 * axis];
		const double mx = box[2 * axis + 1];
		const double extent = std::fabs(mn - mx);
		const double interval = std::max(extent / (n + 1), 0.01);
		const double margin = std::max(interval, 0.015);
		// Repeated addition, not multiplication: the positions are part of the result.
		for (double t = mn + margin; t <= (mx - margin) + 1e-6; t += interval)
		{
			zm_coacd::PollCancellation();
			visit(axis, t);
			// Coordinates so large that the spacing is lost in rounding would never end the axis.
			if (!(t + interval > t))
			{
				break;
			}
		}
	}
}

void ComputeAxisPlanes(const Model& mesh, int n, std::vector<Plane>& planes)
{
	ForEachAxisPlane(mesh.box, n, [&](int axis, double t)
		{ planes.push_back(AxisPlane(axis, t)); });
}

// How many candidates a part of this box gets.
uint32_t CandidateCount(const double (&box)[6], int n)
{
	uint32_t count = 0;
	ForEachAxisPlane(box, n, [&](int, double)
		{ ++count; });
	return count;
}

// The draws of shuffling count candidates, or their note while a root
// expansion is made ahead of its turn.
void DrawCandidates(size_t count)
{
	if (GDeferredShuffles != nullptr)
	{
		GDeferredShuffles->push_back(static_cast<uint32_t>(count));
	}
	else
	{
		DrawShuffle(count, [](size_t, size_t) {});
	}
}

// Replaces the part at index worst by the two halves of its cut: the other
// parts keep their order, then the positive half, then the negative one.
// The halves' costs are those their fast hulls give under the state's weight.
void ReplaceWorstPart(const std::vector<Part>& parts, const std::vector<double>& costs, int worst, const Params& params, Model& positive, Model& negative, std::vector<Part>& out_parts, std::vector<double>& out_costs)
{
	out_parts.clear();
	out_costs.clear();
	out_parts.reserve(parts.size() + 1);
	out_costs.reserve(costs.size() + 1);
	for (size_t i = 0; i < parts.size(); ++i)
	{
		zm_coacd::PollCancellation();
		if (static_cast<int>(i) != worst)
		{
			out_parts.push_back(parts[i]);
			out_costs.push_back(costs[i]);
		}
	}
	const double positive_cost = HalfCost(positive, params.cost_weight);
	const double negative_cost = HalfCost(negative, params.cost_weight);
	// Each new part shuffles its own candidates: positive first.
	out_parts.emplace_back(params, std::move(positive));
	out_parts.emplace_back(params, std::move(negative));
	out_costs.push_back(positive_cost);
	out_costs.push_back(negative_cost);
}

// A rollout's cut made for its cost only: the part it cut and the plane, to
// cut it again with the cap if the rollout cuts one of its halves. The part
// is a state's, read where it is, or the rollout's own, kept here.
struct FUncappedCut
{
	const Model* source = nullptr;
	Model own;
	Plane plane;
};

// A part of a rollout: one of the state's, read where it is, or one the
// rollout made, whose mesh lacks the cap of cut (none when capped).
struct FRolloutPart
{
	const Part* shared = nullptr;
	std::optional<Part> own;
	std::shared_ptr<FUncappedCut> cut;
	bool bPositive = false;

	const Part& Get() const { return own ? *own : *shared; }
};

// Cuts again, with the cap, the part whose halves include part worst, and
// gives both halves their capped meshes. False when that cut fails.
bool CapHalves(std::vector<FRolloutPart>& parts, size_t worst)
{
	const std::shared_ptr<FUncappedCut> cut = parts[worst].cut;
	Model positive;
	Model negative;
	double cut_area = 0.0;
	if (!ClipWith(*cut->source, positive, negative, cut->plane, cut_area))
	{
		return false;
	}
	for (FRolloutPart& part : parts)
	{
		if (part.cut == cut)
		{
			part.own->mesh = std::move(part.bPositive ? positive : negative);
			part.cut.reset();
		}
	}
	return true;
}

// The largest cost and its index into worst (first of equal maxima; worst
// is kept when no cost exceeds 0).
double LargestCost(const std::vector<double>& costs, int& worst)
{
	double best = 0.0;
	for (size_t i = 0; i < costs.size(); ++i)
	{
		zm_coacd::PollCancellation();
		if (costs[i] > best)
		{
			best = costs[i];
			worst = static_cast<int>(i);
		}
	}
	return best;
}

// Hulls one half of a trial and sets its cost.
void CostTrialHalf(FCutHalves& trial, bool bPositive, double weight)
{
	(bPositive ? trial.positive : trial.negative).ComputeAPX(bPositive ? trial.positive_hull : trial.negative_hull, "ch", false);
	(bPositive ? trial.positive_cost : trial.negative_cost) = TrialHalfCost(trial, bPositive, weight);
}

// Which half of a trial is hulled first: the one with more room between its
// volume and its box. The hull lies within the box, so that room bounds the
// half's cost, and the costlier half is the one that settles a plane that
// cannot win with a single hull. The order changes no plane's value.
bool PositiveFirst(const FCutHalves& trial)
{
	const auto Room = [](const Model& half, double volume)
	{ return (half.box[1] - half.box[0]) * (half.box[3] - half.box[2]) * (half.box[5] - half.box[4]) - volume; };
	return Room(trial.positive, trial.volumes.positive) >= Room(trial.negative, trial.volumes.negative);
}

// Whether the first half's cost already keeps the plane's value from beating
// Lower. The value is the negative cost when it exceeds the positive one and
// the positive cost otherwise, so a positive cost settles the plane unless it
// is below Lower, while a negative cost settles it only when it is at least
// Lower: a negative cost that is not a number leaves the positive one as the
// value.
bool FirstHalfSettles(const FCutHalves& trial, bool bPositiveFirst, double Lower)
{
	return bPositiveFirst ? !(trial.positive_cost < Lower) : trial.negative_cost >= Lower;
}

// BestRvCut one plane after the other: a plane whose first half already
// costs at least the best value so far cannot win (its value is the larger
// half cost and only a strictly lower one wins), so its other half is left
// unhulled.
bool BestRvCutInTurn(const Model& mesh, Params& params, std::vector<Plane>& planes, Plane& bestplane, double& bestcost, FCutHalves& best)
{
	const double weight = params.cost_weight;
	double running = DBL_MAX;
	FCutHalves trial;
	for (size_t k = 0; k < planes.size(); ++k)
	{
		zm_coacd::PollCancellation();
		trial = FCutHalves();
		double value = DBL_MAX;
		if (TrialClip(mesh, trial, planes[k]))
		{
			if (trial.positive.points.empty() || trial.negative.points.empty())
			{
				continue;
			}
			const bool bPositiveFirst = PositiveFirst(trial);
			CostTrialHalf(trial, bPositiveFirst, weight);
			if (FirstHalfSettles(trial, bPositiveFirst, running))
			{
				continue;
			}
			CostTrialHalf(trial, !bPositiveFirst, weight);
			trial.weight = weight;
			// The larger half cost, as ComputeTotalRv forms it.
			value = trial.negative_cost > trial.positive_cost ? trial.negative_cost : trial.positive_cost;
		}
		if (value < running)
		{
			bestplane = planes[k];
			bestcost = value;
			running = value;
			std::swap(best, trial);
		}
	}
	return !planes.empty();
}

// ComputeBestRvClippingPlane that also hands back the winning cut's halves,
// hulls and costs, so that the rollout need not clip and hull it again. The
// planes' cuts are independent of each other and draw nothing, so they may
// be made side by side; the choice then reads them in order. A plane whose
// first half already costs at least the value of a lower plane that is done
// cannot win (the running best at its turn is at most that value), so, as
// one after the other, its other half is left unhulled.
bool BestRvCut(const Model& mesh, Params& params, std::vector<Plane>& planes, Plane& bestplane, double& bestcost, FCutHalves& best)
{
	const size_t count = planes.size();
	if (zm_coacd::detail::FanOutThreads() < 2 || count < 2)
	{
		return BestRvCutInTurn(mesh, params, planes, bestplane, bestcost, best);
	}
	std::vector<FCutHalves> trials(count);
	// 0: the clip failed; 1: a side has no points or the plane cannot win; 2: costed.
	std::vector<uint8_t> outcome(count, 0);
	// Each costed plane's value, readable by the higher planes once it is set.
	std::vector<double> values(count, DBL_MAX);
	std::unique_ptr<std::atomic<bool>[]> valued(new std::atomic<bool>[count]);
	for (size_t k = 0; k < count; ++k)
	{
		valued[k].store(false, std::memory_order_relaxed);
	}
	const Model& source = mesh;
	const double weight = params.cost_weight;
	zm_coacd::detail::Run(
		zm_coacd::Loop::RolloutPlanes, static_cast<int>(count),
		[&](int k)
		{
			const size_t K = static_cast<size_t>(k);
			FCutHalves& trial = trials[K];
			if (!TrialClip(source, trial, planes[K]))
			{
				return;
			}
			if (trial.positive.points.empty() || trial.negative.points.empty())
			{
				outcome[K] = 1;
				return;
			}
			const bool bPositiveFirst = PositiveFirst(trial);
			CostTrialHalf(trial, bPositiveFirst, weight);
			double lower = DBL_MAX;
			for (size_t j = 0; j < K; ++j)
			{
				if (valued[j].load(std::memory_order_acquire) && values[j] < lower)
				{
					lower = values[j];
				}
			}
			if (FirstHalfSettles(trial, bPositiveFirst, lower))
			{
				outcome[K] = 1;
				return;
			}
			CostTrialHalf(trial, !bPositiveFirst, weight);
			trial.weight = weight;
			outcome[K] = 2;
			// The larger half cost, as ComputeTotalRv forms it.
			values[K] = trial.negative_cost > trial.positive_cost ? trial.negative_cost : trial.positive_cost;
			valued[K].store(true, std::memory_order_release);
		},
		false, nullptr);

	double running = DBL_MAX;
	for (size_t k = 0; k < count; ++k)
	{
		zm_coacd::PollCancellation();
		if (outcome[k] == 1)
		{
			continue;
		}
		const double value = outcome[k] == 2 ? values[k] : DBL_MAX;
		if (value < running)
		{
			bestplane = planes[k];
			bestcost = value;
			running = value;
			std::swap(best, trials[k]);
		}
	}
	return !planes.empty();
}
}

Part::Part(const Params& InParams, const Model& InMesh)
	: params(InParams), mesh(InMesh), next_move(0), rollout_step(std::make_shared<FRolloutStep>())
{
	ComputeAxesAlignedClippingPlanes(mesh, params.planes_per_axis, candidates, true);
}

Part::Part(const Params& InParams, Model&& InMesh)
	: params(InParams), mesh(std::move(InMesh)), next_move(0), rollout_step(std::make_shared<FRolloutStep>())
{
	ComputeAxesAlignedClippingPlanes(mesh, params.planes_per_axis, candidates, true);
}

State::State(const Params& InParams, const Model& InMesh)
	: threshold(InParams.threshold), params(InParams)
{
	parts.emplace_back(InParams, InMesh);
	part_costs.push_back(DBL_MAX);
	// Measured on the part's own copy of the mesh.
	Model& mesh = parts[0].mesh;
	initial_area = MeshArea(mesh);
	initial_volume = MeshVolume(mesh);
	Model hull;
	mesh.ComputeAPX(hull, "ch", false);
	initial_hull_volume = MeshVolume(hull);
	bInitialMeasured = true;
}

State::State(const Params& InParams, const std::vector<double>& InPartCosts, const std::vector<Part>& InParts)
	: threshold(InParams.threshold), part_costs(InPartCosts), parts(InParts), params(InParams)
{
}

State::State(const Params& InParams, std::vector<double>&& InPartCosts, std::vector<Part>&& InParts)
	: threshold(InParams.threshold), part_costs(std::move(InPartCosts)), parts(std::move(InParts)), params(InParams)
{
}

State State::get_next_state_with_random_choice()
{
	const int w = worst_part;
	if (w < 0 || w >= static_cast<int>(parts.size()) || parts[static_cast<size_t>(w)].next_move >= static_cast<int32_t>(parts[static_cast<size_t>(w)].candidates.size()))
	{
		throw std::logic_error("Search expanded a part without an untried candidate.");
	}
	Part& part = parts[static_cast<size_t>(w)];
	const int c = part.next_move;
	part.next_move = c + 1;
	return StateAfterCandidate(c);
}

State State::StateAfterCandidate(int32_t c) const
{
	const int w = worst_part;
	const Part& part = parts[static_cast<size_t>(w)];
	Plane plane = part.candidates[static_cast<size_t>(c)];

	Model positive;
	Model negative;
	double cut_area = 0.0;
	if (ClipWith(part.mesh, positive, negative, plane, cut_area))
	{
		std::vector<Part> new_parts;
		std::vector<double> new_costs;
		ReplaceWorstPart(parts, part_costs, w, params, positive, negative, new_parts, new_costs);
		State result(params, std::move(new_costs), std::move(new_parts));
		result.last_plane = plane;
		result.last_cut_part = w;
		result.step_cost = ComputeReward(result.params, 0.0, result.part_costs, result.parts, result.worst_part, 0.0, 0.0);
		result.total_cost = result.step_cost + total_cost;
		result.depth = depth + 1;
		return result;
	}
	// A cut that cannot be made is no error: the child is a dead end whose
	// reward is DBL_MAX / depth and which is never cut further.
	State result(params, part_costs, parts);
	result.total_cost = DBL_MAX;
	result.depth = params.search_depth;
	return result;
}

Node::Node(const Params& InParams)
	: params(InParams)
{
}

Node::~Node()
{
	delete state;
}

void Node::set_state(const State& InState)
{
	State* previous = state;
	state = new State(InState);
	delete previous;
}

void Node::set_state(State&& InState)
{
	State* previous = state;
	state = new State(std::move(InState));
	delete previous;
}

void ComputeAxesAlignedClippingPlanes(Model& mesh, int n, std::vector<Plane>& planes, bool shuffle)
{
	const size_t first = planes.size();
	ComputeAxisPlanes(mesh, n, planes);
	const size_t count = planes.size() - first;
	if (shuffle && GDeferredShuffles != nullptr)
	{
		GDeferredShuffles->push_back(static_cast<uint32_t>(count));
	}
	else if (shuffle)
	{
		DrawShuffle(count, [&](size_t i, size_t j)
			{ std::swap(planes[first + i], planes[first + j]); });
	}
}

double ComputeReward(Params& params, double meshCH_v, std::vector<double>& current_costs, std::vector<Part>& current_parts, int& worst_part_idx, double ori_mesh_area, double ori_mesh_volume)
{
	return LargestCost(current_costs, worst_part_idx);
}

Node* expand(Node* node)
{
	State next = node->state->get_next_state_with_random_choice();
	Node* child = new Node(node->params);
	try
	{
		child->set_state(std::move(next));
		child->parent = node;
		node->children.push_back(child);
	}
	catch (...)
	{
		delete child;
		throw;
	}
	return child;
}

Node* tree_policy(Node* node, double C, bool& flag)
{
	while (node->state->depth < node->state->params.search_depth)
	{
		const State& s = *node->state;
		const size_t m = s.parts[static_cast<size_t>(s.worst_part)].candidates.size();
		if (m == 0)
		{
			break;
		}
		zm_coacd::PollCancellation();
		if (m != node->children.size())
		{
			return expand(node);
		}
		Node* next = best_child(node, true, C);
		// Every child scores DBL_MAX or not a number (for instance all of them
		// dead ends): there is nothing better below, so roll out from here.
		if (next == nullptr)
		{
			break;
		}
		node = next;
	}
	return node;
}

Node* best_child(Node* node, bool explore, double C)
{
	const double weight = explore ? C / 1.4142135623730951 : 0.0;
	double best_score = DBL_MAX;
	Node* best = nullptr;
	for (Node* child : node->children)
	{
		zm_coacd::PollCancellation();
		const double score = child->quality - weight * std::sqrt(2.0 * std::log(static_cast<double>(node->visits)) / static_cast<double>(child->visits));
		// Strict: the first of equal scores wins and NaN never does.
		if (score < best_score)
		{
			best_score = score;
			best = child;
		}
	}
	return best;
}

double default_policy(Node* node, Params& params, std::vector<Plane>& path)
{
	// The rollout reads the state's parts where they are and copies none.
	const State& from = *node->state;
	const Params& state_params = from.params;
	std::vector<FRolloutPart> parts(from.parts.size());
	for (size_t i = 0; i < parts.size(); ++i)
	{
		parts[i].shared = &from.parts[i];
	}
	std::vector<double> part_costs = from.part_costs;
	int worst_part = from.worst_part;
	double total_cost = from.total_cost;
	int32_t depth = from.depth;
	FCutHalves cut;
	std::vector<FRolloutPart> new_parts;
	std::vector<Plane> planes;
	while (depth < state_params.search_depth)
	{
		const size_t w = static_cast<size_t>(worst_part);
		if (parts[w].Get().candidates.empty())
		{
			break;
		}
		zm_coacd::PollCancellation();
		// A cut that cannot be capped ends the rollout, as one whose planes all fail.
		if (parts[w].cut && !CapHalves(parts, w))
		{
			break;
		}
		const Part& worst = parts[w].Get();
		// After the last cut the halves are only costed: their parts are
		// not built, though their candidates' draws are made.
		const bool bLast = depth + 1 >= state_params.search_depth;
		FRolloutStep* const memo = parts[w].shared != nullptr ? parts[w].shared->rollout_step.get() : nullptr;
		FRolloutStepValue step;
		if (!(bLast && memo != nullptr && memo->Find(params, state_params, step)))
		{
			step = FRolloutStepValue{params.cost_weight, state_params.cost_weight, state_params.planes_per_axis};
			planes.clear();
			ComputeAxisPlanes(worst.mesh, 1, planes);
			double cost = DBL_MAX;
			if (!planes.empty())
			{
				BestRvCut(worst.mesh, params, planes, step.plane, cost, cut);
			}
			// No plane qualified (every clip failed or left a side empty, or
			// there were none): the plane was never set, so it must not be
			// cut with, and the rollout ends.
			step.bCut = cost < DBL_MAX;
			if (step.bCut)
			{
				// The halves' costs under the state's weight: those of the
				// choice when it was made under the same one.
				step.positive_cost = cut.positive_cost;
				step.negative_cost = cut.negative_cost;
				if (!(cut.weight == state_params.cost_weight))
				{
					step.positive_cost = TrialHalfCost(cut, true, state_params.cost_weight);
					step.negative_cost = TrialHalfCost(cut, false, state_params.cost_weight);
				}
				step.positive_candidates = CandidateCount(cut.positive.box, state_params.planes_per_axis);
				step.negative_candidates = CandidateCount(cut.negative.box, state_params.planes_per_axis);
			}
			if (memo != nullptr)
			{
				memo->Keep(step);
			}
		}
		if (!step.bCut)
		{
			break;
		}
		// The winning plane's cut was made while choosing it; a clip gives
		// the same halves every time, so they are used as they are.
		path.push_back(step.plane);

		// The other parts keep their order, then the positive half, then the
		// negative one; each new part shuffles its own candidates, positive first.
		std::vector<double> new_costs;
		new_costs.reserve(part_costs.size() + 1);
		for (size_t i = 0; i < part_costs.size(); ++i)
		{
			if (i != w)
			{
				new_costs.push_back(part_costs[i]);
			}
		}
		new_costs.push_back(step.positive_cost);
		new_costs.push_back(step.negative_cost);
		std::swap(part_costs, new_costs);
		if (bLast)
		{
			DrawCandidates(step.positive_candidates);
			DrawCandidates(step.negative_candidates);
		}
		else
		{
			std::shared_ptr<FUncappedCut> uncapped;
			if (!cut.volumes.bCapped)
			{
				uncapped = std::make_shared<FUncappedCut>();
				uncapped->plane = step.plane;
				if (parts[w].own)
				{
					uncapped->own = std::move(parts[w].own->mesh);
					uncapped->source = &uncapped->own;
				}
				else
				{
					uncapped->source = &parts[w].shared->mesh;
				}
			}
			new_parts.clear();
			new_parts.reserve(parts.size() + 1);
			for (size_t i = 0; i < parts.size(); ++i)
			{
				if (i != w)
				{
					new_parts.push_back(std::move(parts[i]));
				}
			}
			for (const bool bPositive : {true, false})
			{
				FRolloutPart half;
				half.own.emplace(state_params, std::move(bPositive ? cut.positive : cut.negative));
				half.cut = uncapped;
				half.bPositive = bPositive;
				new_parts.push_back(std::move(half));
			}
			std::swap(parts, new_parts);
		}
		total_cost = total_cost + LargestCost(part_costs, worst_part);
		depth = depth + 1;
	}
	return total_cost / params.search_depth;
}

bool ComputeBestRvClippingPlane(Model& mesh, Params& params, std::vector<Plane>& planes, Plane& bestplane, double& bestcost)
{
	FCutHalves best;
	return BestRvCut(mesh, params, planes, bestplane, bestcost, best);
}

void backup(Node* node, double reward, std::vector<Plane>& current_path, std::vector<Plane>& best_path)
{
	std::vector<Plane> working(current_path.rbegin(), current_path.rend());
	while (node != nullptr)
	{
		zm_coacd::PollCancellation();
		if (node->state->depth == 0 && node->quality > reward)
		{
			best_path = working;
		}
		if (node->state->is_dead_end())
		{
			// Its cut was never made and its plane never set: a path through
			// it ends with the cut before it.
			working.clear();
		}
		else
		{
			working.push_back(node->state->last_plane);
		}
		node->visits = node->visits + 1;
		if (reward < node->quality)
		{
			node->quality = reward;
		}
		node = node->parent;
	}
}

void free_tree(Node* node, int first)
{
	if (node == nullptr)
	{
		return;
	}
	for (size_t i = static_cast<size_t>(std::max(first, 0)); i < node->children.size(); ++i)
	{
		free_tree(node->children[i], 0);
	}
	delete node;
}

int32_t RootTrialsAhead(const Node* root, const Params& params)
{
	const State& s = *root->state;
	if (params.search_iterations <= 0 || !(s.depth < s.params.search_depth) || !root->children.empty())
	{
		return 0;
	}
	const Part& worst = s.parts[static_cast<size_t>(s.worst_part)];
	const int64_t untried = static_cast<int64_t>(worst.candidates.size()) - worst.next_move;
	return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(untried, params.search_iterations)));
}

void RunRootTrial(const Node* root, Params& params, int32_t k, FRootTrial& trial)
{
	std::vector<uint32_t>* const Previous = GDeferredShuffles;
	trial.Shuffles.clear();
	GDeferredShuffles = &trial.Shuffles;
	try
	{
		const State& s = *root->state;
		const Part& worst = s.parts[static_cast<size_t>(s.worst_part)];
		trial.Child = std::make_unique<Node>(root->params);
		trial.Child->set_state(s.StateAfterCandidate(worst.next_move + k));
		trial.Rollout.clear();
		trial.Reward = default_policy(trial.Child.get(), params, trial.Rollout);
	}
	catch (...)
	{
		GDeferredShuffles = Previous;
		throw;
	}
	GDeferredShuffles = Previous;
}

namespace
{
// Makes the draws a trial's parts skipped, in the order they were built:
// the child's two halves (when its cut was made) shuffle their candidates,
// the rollout's parts only use up their draws, as they did one by one.
void DrawDeferredShuffles(FRootTrial& trial)
{
	State& s = *trial.Child->state;
	const size_t halves = s.is_dead_end() ? 0 : 2;
	for (size_t e = 0; e < trial.Shuffles.size(); ++e)
	{
		const size_t count = trial.Shuffles[e];
		if (e < halves)
		{
			std::vector<Plane>& candidates = s.parts[s.parts.size() - halves + e].candidates;
			if (candidates.size() != count)
			{
				throw std::logic_error("Search trial built parts out of order.");
			}
			DrawShuffle(count, [&](size_t i, size_t j)
				{ std::swap(candidates[i], candidates[j]); });
		}
		else
		{
			DrawShuffle(count, [](size_t, size_t) {});
		}
	}
}
}

Node* FinishSearch(Params& params, Node* root, std::vector<FRootTrial>& trials, std::vector<Plane>& best_path)
{
	// The root's volume cost under its fast hull; a root state built from its
	// mesh measured both volumes already, of a copy of the same mesh.
	const State& rs = *root->state;
	double C = 0.0;
	if (rs.bInitialMeasured)
	{
		C = VolumeCostOf(rs.initial_volume, rs.initial_hull_volume, params.cost_weight);
	}
	else
	{
		Model& mesh = root->state->parts[0].mesh;
		Model hull;
		mesh.ComputeAPX(hull, "ch", false);
		C = ComputeRv(mesh, hull, params.cost_weight);
	}

	if (params.search_iterations > 0)
	{
		C = C / params.search_depth;
		// The trials are the search's first iterations: each expanded the
		// root with its next candidate and rolled out from there, which no
		// earlier iteration's outcome could change.
		const int ahead = static_cast<int>(trials.size());
		for (FRootTrial& trial : trials)
		{
			zm_coacd::PollCancellation();
			State& s = *root->state;
			s.parts[static_cast<size_t>(s.worst_part)].next_move += 1;
			DrawDeferredShuffles(trial);
			Node* child = trial.Child.release();
			child->parent = root;
			root->children.push_back(child);
			backup(child, trial.Reward, trial.Rollout, best_path);
		}
		std::vector<Plane> rollout;
		bool unused = false;
		for (int i = ahead; i < params.search_iterations; ++i)
		{
			zm_coacd::PollCancellation();
			rollout.clear();
			Node* leaf = tree_policy(root, C, unused);
			const double reward = default_policy(leaf, params, rollout);
			backup(leaf, reward, rollout, best_path);
		}
	}
	Node* best = best_child(root, false, 0.1);
	// With a depth of 2 or more a dead end's quality (DBL_MAX / depth) lies
	// below DBL_MAX, so it can be the lowest when every cut of the root
	// failed; its plane was never made, so the part stays uncut instead.
	if (best != nullptr && best->state->is_dead_end())
	{
		return nullptr;
	}
	return best;
}

Node* MonteCarloTreeSearch(Params& params, Node* root, std::vector<Plane>& best_path)
{
	std::vector<FRootTrial> trials(static_cast<size_t>(RootTrialsAhead(root, params)));
	zm_coacd::detail::Run(
		zm_coacd::Loop::RootTrials, static_cast<int>(trials.size()),
		[&](int k)
		{ RunRootTrial(root, params, k, trials[static_cast<size_t>(k)]); },
		false, nullptr);
	return FinishSearch(params, root, trials, best_path);
}

}
