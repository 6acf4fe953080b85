#pragma once

// Cutting-plane search of the split step: a Monte Carlo tree search over
// short sequences of axis-aligned cuts, each cutting the state's worst part,
// scored by greedy rollouts (lower reward is better), and the ternary
// refinement of the first cut along its own axis.

#include "config.h"
#include "model_obj.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

namespace coacd
{

// What a rollout's last cut of a part gave: kept with the part and shared by
// its copies, since the states below a node hold copies of the parts they do
// not cut, and a rollout from each of them may end by cutting the same one.
struct FRolloutStep;

// One part of a search state with its own shuffled candidate planes. Its
// mesh is not changed once a rollout has cut it.
class Part
{
public:
	Params params;
	Model mesh;
	int32_t next_move = 0;
	std::vector<Plane> candidates;
	std::shared_ptr<FRolloutStep> rollout_step;

	// Draws from random_engine: the candidates are shuffled.
	Part(const Params& InParams, const Model& InMesh);
	Part(const Params& InParams, Model&& InMesh);
};

// A set of parts with their volume costs, reached by a path of cuts.
class State
{
public:
	double threshold = 0.0;
	Plane last_plane;
	int32_t last_cut_part = 0;
	double total_cost = 0.0;
	double step_cost = DBL_MAX;
	int32_t depth = 0;
	double initial_area = 0.0;
	double initial_volume = 0.0;
	double initial_hull_volume = 0.0;
	// Set by the root constructor, whose measures are those of parts[0].
	bool bInitialMeasured = false;
	std::vector<double> part_costs;
	std::vector<Part> parts;
	int32_t worst_part = 0;
	Params params;

	// Root state: one part, the whole mesh, with cost DBL_MAX.
	State(const Params& InParams, const Model& InMesh);
	// Derived state over the given parts; builds no part and draws nothing.
	State(const Params& InParams, const std::vector<double>& InPartCosts, const std::vector<Part>& InParts);
	State(const Params& InParams, std::vector<double>&& InPartCosts, std::vector<Part>&& InParts);

	// The state after the next untried candidate of the worst part; advances
	// that part's next_move here. A failed cut gives a dead end.
	State get_next_state_with_random_choice();
	// The state after cutting the worst part with candidate c; changes nothing here.
	State StateAfterCandidate(int32_t c) const;

	// A state reached by a cut that could not be made: never cut further.
	bool is_dead_end() const { return total_cost == DBL_MAX; }
};

// A search tree node; always on the heap, freed through free_tree.
class Node
{
public:
	std::vector<Node*> children;
	int32_t visits = 0;
	double quality = DBL_MAX;
	State* state = nullptr;
	Params params;
	Node* parent = nullptr;

	explicit Node(const Params& InParams);
	~Node();
	Node(const Node&) = delete;
	Node& operator=(const Node&) = delete;

	void set_state(const State& InState);
	void set_state(State&& InState);
	State* get_state() const { return state; }
};

// Appends the axis-aligned candidate planes of the mesh's box, n per axis at
// most, optionally shuffled with random_engine.
void ComputeAxesAlignedClippingPlanes(Model& mesh, int n, std::vector<Plane>& planes, bool shuffle = false);

// The largest cost, its index into worst (first of equal maxima; worst is
// kept when no cost exceeds 0). Only the costs are read.
double ComputeReward(Params& params, double meshCH_v, std::vector<double>& current_costs, std::vector<Part>& current_parts, int& worst_part_idx, double ori_mesh_area, double ori_mesh_volume);

Node* expand(Node* node);
// The unused flag is kept for the signature's shape.
Node* tree_policy(Node* node, double C, bool& flag);
// The child of the lowest (exploration-weighted) score, first of equal ones;
// null when none scores below DBL_MAX.
Node* best_child(Node* node, bool explore, double C);
// Greedy rollout to the search depth; returns the mean step cost over the
// full depth and appends the rollout's cuts to path.
double default_policy(Node* node, Params& params, std::vector<Plane>& path);
// The plane of the lowest larger-half volume cost; best and cost keep their
// values when no plane qualifies. True when planes is not empty.
bool ComputeBestRvClippingPlane(Model& mesh, Params& params, std::vector<Plane>& planes, Plane& bestplane, double& bestcost);
void backup(Node* node, double reward, std::vector<Plane>& current_path, std::vector<Plane>& best_path);
void free_tree(Node* node, int first);
// Runs the search from root; returns the best child of the root (null when
// the part should stay uncut) and fills best_path, first cut last.
Node* MonteCarloTreeSearch(Params& params, Node* root, std::vector<Plane>& best_path);

// The search in two steps. Its first iterations expand the root with each
// untried candidate in turn and roll out from the new child; nothing an
// iteration learns changes them, so they can be made ahead, side by side
// (across the searches of several parts too), and then taken in order.
struct FRootTrial
{
	std::unique_ptr<Node> Child; // not yet attached to the root
	std::vector<Plane> Rollout;
	double Reward = DBL_MAX;
	std::vector<uint32_t> Shuffles; // candidate counts of the parts built, in order
};
// How many of the first iterations are such root trials.
int32_t RootTrialsAhead(const Node* root, const Params& params);
// Makes trial k (the root's k-th untried candidate) without drawing and
// without changing the tree; trials of one root may run concurrently.
void RunRootTrial(const Node* root, Params& params, int32_t k, FRootTrial& trial);
// Takes the trials in order (making their draws from random_engine, which
// must be as the root's construction left it), runs the remaining
// iterations and returns what MonteCarloTreeSearch returns.
Node* FinishSearch(Params& params, Node* root, std::vector<FRootTrial>& trials, std::vector<Plane>& best_path);

// Moves an axis-aligned plane within one candidate spacing to the position of
// the lowest path cost; replaces it only when that cost beats best_cost.
// False only when the window is empty.
bool TernaryMCTS(Model& m, Params& params, Plane& bestplane, std::vector<Plane>& best_path, double best_cost, double epsilon = 1e-4);
// Cost of cutting with the first plane and replaying the rest of path, always
// cutting the part of the largest cost; false (cost DBL_MAX) when a cut fails.
bool clip_by_path(Model& m, double& final_cost, Params& params, Plane& first_plane, std::vector<Plane>& best_path);

}
