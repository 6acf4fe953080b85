// The tree search's pieces that need no cutting: candidate planes and their
// shuffle, the worst-part rule, child scoring, backup and the driver's
// choice among prepared children.

#include "SearchFixtures.h"
#include "mcts.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

coacd::Model BoxOnly(double X0, double X1, double Y0, double Y1, double Z0, double Z1)
{
	coacd::Model M;
	const double B[6] = {X0, X1, Y0, Y1, Z0, Z1};
	for (int I = 0; I < 6; ++I)
	{
		M.box[I] = B[I];
	}
	return M;
}

int AxisOf(const coacd::Plane& P)
{
	return P.a == 1.0 ? 0 : (P.b == 1.0 ? 1 : (P.c == 1.0 ? 2 : -1));
}

bool SamePlane(const coacd::Plane& A, const coacd::Plane& B)
{
	return A.a == B.a && A.b == B.b && A.c == B.c && A.d == B.d && A.has_points == B.has_points;
}

coacd::Plane AxisPlane(int Axis, double T)
{
	return coacd::Plane(Axis == 0 ? 1.0 : 0.0, Axis == 1 ? 1.0 : 0.0, Axis == 2 ? 1.0 : 0.0, -T);
}

// Hangs a node holding State under Parent (the parent owns it, as the search's expansion does).
coacd::Node* AddChild(coacd::Node* Parent, const coacd::Params& P, const coacd::State& State)
{
	coacd::Node* Child = new coacd::Node(P);
	Child->set_state(State);
	Child->parent = Parent;
	Parent->children.push_back(Child);
	return Child;
}

}

TEST(SearchPlanes, CandidatesPerAxis)
{
	struct FCase
	{
		const char* Name;
		coacd::Model Mesh;
		int N;
		std::vector<std::vector<double>> Positions; // per axis
	};
	const double Spacing = 2.0 / 21.0;
	std::vector<double> Cube;
	for (int K = 1; K <= 20; ++K)
	{
		Cube.push_back(-1.0 + K * Spacing);
	}
	const std::vector<FCase> Cases = {
		// One plane on each wide axis at the middle; the 0.02-wide axis has none.
		{"rollout", BoxOnly(0.0, 1.0, 0.0, 0.02, 0.0, 0.5), 1, {{0.5}, {}, {0.25}}},
		// Spacing floors at 0.01 and the margin at 0.015.
		{"thin", BoxOnly(0.0, 0.05, 0.0, 0.02, 0.0, 0.02), 20, {{0.015, 0.025, 0.035}, {}, {}}},
		{"narrow", BoxOnly(0.0, 0.0299, 0.0, 0.0299, 0.0, 0.0299), 20, {{}, {}, {}}},
		// Just at the 0.03 limit the one position survives through the 1e-6 slack.
		{"limit", BoxOnly(0.0, 0.03, 0.0, 0.0, 0.0, 0.0), 1, {{0.015}, {}, {}}},
		{"cube", BoxOnly(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0), 20, {Cube, Cube, Cube}},
	};
	for (FCase C : Cases)
	{
		std::vector<coacd::Plane> Planes;
		coacd::ComputeAxesAlignedClippingPlanes(C.Mesh, C.N, Planes, false);
		size_t Expected = 0;
		for (const auto& Axis : C.Positions)
		{
			Expected += Axis.size();
		}
		ASSERT_EQ(Planes.size(), Expected) << C.Name;
		size_t K = 0;
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			for (const double T : C.Positions[static_cast<size_t>(Axis)])
			{
				const coacd::Plane& P = Planes[K++];
				EXPECT_EQ(AxisOf(P), Axis) << C.Name;
				EXPECT_EQ(P.a * P.a + P.b * P.b + P.c * P.c, 1.0) << C.Name;
				EXPECT_NEAR(-P.d, T, 1e-12) << C.Name;
				EXPECT_FALSE(P.has_points) << C.Name;
			}
		}
	}
}

TEST(SearchPlanes, ShuffleOrderAfterReseed)
{
	// n = 2 on a unit square: p0, p1 on x, p2, p3 on y, none on the thin z.
	coacd::Model M = BoxOnly(0.0, 1.0, 0.0, 1.0, 0.0, 0.02);
	std::vector<coacd::Plane> Ordered;
	coacd::ComputeAxesAlignedClippingPlanes(M, 2, Ordered, false);
	ASSERT_EQ(Ordered.size(), 4u);
	struct FCase
	{
		uint32_t Seed;
		std::vector<int> Order;
	};
	for (const FCase& C : {FCase{1234, {2, 1, 3, 0}}, FCase{42, {3, 0, 2, 1}}})
	{
		coacd::random_engine.seed(C.Seed);
		std::vector<coacd::Plane> Shuffled;
		coacd::ComputeAxesAlignedClippingPlanes(M, 2, Shuffled, true);
		ASSERT_EQ(Shuffled.size(), 4u);
		for (size_t I = 0; I < 4; ++I)
		{
			EXPECT_TRUE(SamePlane(Shuffled[I], Ordered[static_cast<size_t>(C.Order[I])])) << "seed " << C.Seed << " slot " << I;
		}
	}
}

TEST(SearchPlanes, PartShufflesItsOwnCandidates)
{
	coacd::Params P;
	P.planes_per_axis = 2;
	coacd::Model M = BoxOnly(0.0, 1.0, 0.0, 1.0, 0.0, 0.02);
	coacd::random_engine.seed(1234);
	const coacd::Part Part(P, M);
	coacd::random_engine.seed(1234);
	std::vector<coacd::Plane> Expected;
	coacd::ComputeAxesAlignedClippingPlanes(M, 2, Expected, true);
	EXPECT_EQ(Part.next_move, 0);
	ASSERT_EQ(Part.candidates.size(), Expected.size());
	for (size_t I = 0; I < Expected.size(); ++I)
	{
		EXPECT_TRUE(SamePlane(Part.candidates[I], Expected[I]));
	}
}

TEST(SearchReward, WorstPartRule)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	struct FCase
	{
		std::vector<double> Costs;
		int WorstBefore;
		double Best;
		int Worst;
	};
	const std::vector<FCase> Cases = {
		{{3.0, 5.0, 5.0, 1.0}, 9, 5.0, 1}, // first of equal maxima
		{{0.0, 0.0}, 7, 0.0, 7},           // nothing above 0 keeps the index
		{{-1.0, -2.0}, 4, 0.0, 4},
		{{NaN, 2.0, NaN}, 0, 2.0, 1}, // NaN is never the largest
		{{}, 3, 0.0, 3},
	};
	coacd::Params P;
	std::vector<coacd::Part> NoParts;
	for (FCase C : Cases)
	{
		int Worst = C.WorstBefore;
		EXPECT_EQ(coacd::ComputeReward(P, 0.0, C.Costs, NoParts, Worst, 0.0, 0.0), C.Best);
		EXPECT_EQ(Worst, C.Worst);
	}
}

TEST(SearchTree, BestChildScoring)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	struct FChild
	{
		double Quality;
		int Visits;
	};
	struct FCase
	{
		const char* Name;
		int ParentVisits;
		std::vector<FChild> Children;
		bool bExplore;
		double C;
		int Expected; // -1: null
	};
	const std::vector<FCase> Cases = {
		{"none", 3, {}, false, 0.0, -1},
		{"tie goes to the first", 4, {{2.0, 1}, {1.0, 2}, {1.0, 1}}, false, 0.1, 1},
		{"NaN never wins", 4, {{NaN, 1}, {3.0, 1}, {NaN, 1}}, false, 0.0, 1},
		{"all DBL_MAX", 4, {{DBL_MAX, 1}, {DBL_MAX, 3}}, false, 0.0, -1},
		{"all NaN", 4, {{NaN, 1}, {NaN, 3}}, true, 1.0, -1},
		// With exploration the less visited of equal qualities scores lower.
		{"exploration", 4, {{1.0, 3}, {1.0, 1}}, true, 1.0, 1},
		// Without exploration visits do not matter.
		{"no exploration", 4, {{1.0, 3}, {1.0, 1}}, false, 1.0, 0},
		// A dead end's DBL_MAX / depth is below DBL_MAX and can win.
		{"dead end", 2, {{DBL_MAX, 1}, {DBL_MAX / 3.0, 1}}, false, 0.0, 1},
	};
	coacd::Params P;
	for (const FCase& C : Cases)
	{
		coacd::Node* Root = new coacd::Node(P);
		Root->visits = C.ParentVisits;
		for (const FChild& Ch : C.Children)
		{
			coacd::Node* Child = new coacd::Node(P);
			Child->quality = Ch.Quality;
			Child->visits = Ch.Visits;
			Child->parent = Root;
			Root->children.push_back(Child);
		}
		coacd::Node* Best = coacd::best_child(Root, C.bExplore, C.C);
		if (C.Expected < 0)
		{
			EXPECT_EQ(Best, nullptr) << C.Name;
		}
		else
		{
			EXPECT_EQ(Best, Root->children[static_cast<size_t>(C.Expected)]) << C.Name;
		}
		coacd::free_tree(Root, 0);
	}
}

TEST(SearchTree, ExplorationWeightFollowsTheFormula)
{
	// Child 0: quality 1.0 visited 3 times; child 1: quality q visited once;
	// parent 4 visits, C = 1: score = quality - (1/sqrt2) sqrt(2 ln 4 / visits).
	const double W = 1.0 / 1.4142135623730951;
	const double S0 = 1.0 - W * std::sqrt(2.0 * std::log(4.0) / 3.0);
	const double Bonus1 = W * std::sqrt(2.0 * std::log(4.0) / 1.0);
	coacd::Params P;
	for (const double Delta : {-1e-9, 1e-9})
	{
		coacd::Node* Root = new coacd::Node(P);
		Root->visits = 4;
		for (int I = 0; I < 2; ++I)
		{
			coacd::Node* Child = new coacd::Node(P);
			Child->parent = Root;
			Root->children.push_back(Child);
		}
		Root->children[0]->quality = 1.0;
		Root->children[0]->visits = 3;
		Root->children[1]->quality = S0 + Bonus1 + Delta;
		Root->children[1]->visits = 1;
		EXPECT_EQ(coacd::best_child(Root, true, 1.0), Root->children[Delta < 0 ? 1 : 0]);
		coacd::free_tree(Root, 0);
	}
}

TEST(SearchTree, BackupBuildsTheBestPathAndKeepsTheLowestQuality)
{
	coacd::Params P;
	std::vector<double> NoCosts;
	std::vector<coacd::Part> NoParts;
	coacd::Node* Root = new coacd::Node(P);
	Root->set_state(coacd::State(P, NoCosts, NoParts));
	coacd::State ChildState(P, NoCosts, NoParts);
	ChildState.depth = 1;
	ChildState.last_plane = AxisPlane(0, 0.1);
	coacd::Node* Child = AddChild(Root, P, ChildState);
	coacd::State GrandState(P, NoCosts, NoParts);
	GrandState.depth = 2;
	GrandState.last_plane = AxisPlane(1, 0.2);
	coacd::Node* Grandchild = AddChild(Child, P, GrandState);

	std::vector<coacd::Plane> Rollout = {AxisPlane(2, 0.3), AxisPlane(2, 0.4)};
	std::vector<coacd::Plane> Best;
	coacd::backup(Grandchild, 0.5, Rollout, Best);
	// Rollout cuts last-first, then the tree's cuts from the deepest up; the first cut last.
	const std::vector<coacd::Plane> Expected = {AxisPlane(2, 0.4), AxisPlane(2, 0.3), AxisPlane(1, 0.2), AxisPlane(0, 0.1)};
	ASSERT_EQ(Best.size(), Expected.size());
	for (size_t I = 0; I < Expected.size(); ++I)
	{
		EXPECT_TRUE(SamePlane(Best[I], Expected[I])) << I;
	}
	for (coacd::Node* N : {Root, Child, Grandchild})
	{
		EXPECT_EQ(N->visits, 1);
		EXPECT_EQ(N->quality, 0.5);
	}

	// An equal reward does not replace the best path, a higher one lowers nothing.
	std::vector<coacd::Plane> Other = {AxisPlane(0, 0.9)};
	coacd::backup(Child, 0.5, Other, Best);
	coacd::backup(Grandchild, 0.7, Other, Best);
	EXPECT_EQ(Best.size(), 4u);
	EXPECT_EQ(Root->visits, 3);
	EXPECT_EQ(Child->visits, 3);
	EXPECT_EQ(Grandchild->visits, 2);
	EXPECT_EQ(Root->quality, 0.5);

	// A strictly lower one does.
	coacd::backup(Child, 0.25, Other, Best);
	ASSERT_EQ(Best.size(), 2u);
	EXPECT_TRUE(SamePlane(Best[0], AxisPlane(0, 0.9)));
	EXPECT_TRUE(SamePlane(Best[1], AxisPlane(0, 0.1)));
	EXPECT_EQ(Root->quality, 0.25);
	EXPECT_EQ(Grandchild->quality, 0.5);
	coacd::free_tree(Root, 0);
}

TEST(SearchTree, BackupThroughADeadEndKeepsOnlyTheCutsBeforeIt)
{
	// Root -> child (a real cut) -> dead end (its cut failed, its plane never set).
	coacd::Params P;
	P.search_depth = 3;
	std::vector<double> NoCosts;
	std::vector<coacd::Part> NoParts;
	coacd::Node* Root = new coacd::Node(P);
	Root->set_state(coacd::State(P, NoCosts, NoParts));
	coacd::State ChildState(P, NoCosts, NoParts);
	ChildState.depth = 1;
	ChildState.total_cost = 0.4;
	ChildState.last_plane = AxisPlane(0, 0.1);
	coacd::Node* Child = AddChild(Root, P, ChildState);
	coacd::State DeadState(P, NoCosts, NoParts);
	DeadState.total_cost = DBL_MAX;
	DeadState.depth = P.search_depth;
	ASSERT_TRUE(DeadState.is_dead_end());
	coacd::Node* Dead = AddChild(Child, P, DeadState);

	// The dead end's reward is the only one to reach the root.
	std::vector<coacd::Plane> Rollout;
	std::vector<coacd::Plane> Best;
	coacd::backup(Dead, DBL_MAX / P.search_depth, Rollout, Best);
	ASSERT_EQ(Best.size(), 1u);
	EXPECT_TRUE(SamePlane(Best[0], AxisPlane(0, 0.1)));
	EXPECT_EQ(Root->quality, DBL_MAX / P.search_depth);
	EXPECT_EQ(Dead->visits, 1);

	// A dead end straight under the root leaves no cut at all.
	coacd::Node* DeadChild = AddChild(Root, P, DeadState);
	Root->quality = DBL_MAX;
	coacd::backup(DeadChild, DBL_MAX / P.search_depth, Rollout, Best);
	EXPECT_TRUE(Best.empty());
	coacd::free_tree(Root, 0);
}

TEST(SearchTree, DescentWithoutABestChildRollsOutFromTheNode)
{
	// A fully expanded root whose children all score DBL_MAX or NaN.
	coacd::Params P;
	coacd::random_engine.seed(P.seed);
	coacd::Model M = BoxOnly(0.0, 1.0, 0.0, 0.02, 0.0, 0.02);
	coacd::Node* Root = new coacd::Node(P);
	Root->set_state(coacd::State(P, std::vector<double>{DBL_MAX}, std::vector<coacd::Part>{coacd::Part(P, M)}));
	const size_t Candidates = Root->state->parts[0].candidates.size();
	ASSERT_GE(Candidates, 2u);
	for (size_t I = 0; I < Candidates; ++I)
	{
		coacd::Node* Child = new coacd::Node(P);
		Child->quality = I % 2 == 0 ? DBL_MAX : std::numeric_limits<double>::quiet_NaN();
		Child->visits = 1;
		Child->parent = Root;
		Root->children.push_back(Child);
	}
	Root->visits = static_cast<int>(Candidates);
	bool bFlag = false;
	EXPECT_EQ(coacd::tree_policy(Root, 1.0, bFlag), Root);
	EXPECT_EQ(Root->children.size(), Candidates);
	coacd::free_tree(Root, 0);
}

TEST(SearchTree, DriverTreatsADeadEndBestChildAsNoChild)
{
	coacd::Params P;
	P.search_iterations = 0; // only the final choice among prepared children
	coacd::Model M = SearchFixtures::Box(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
	coacd::random_engine.seed(P.seed);
	struct FCase
	{
		const char* Name;
		bool bRealChild;
		int Expected; // -1: null
	};
	for (const FCase& C : {FCase{"only dead ends", false, -1}, FCase{"a real child below", true, 1}})
	{
		coacd::Node* Root = new coacd::Node(P);
		Root->set_state(coacd::State(P, M));
		coacd::State Dead = Root->state->get_next_state_with_random_choice(); // a template state
		Dead.total_cost = DBL_MAX;
		Dead.depth = P.search_depth;
		coacd::Node* DeadChild = new coacd::Node(P);
		DeadChild->set_state(Dead);
		DeadChild->quality = DBL_MAX / P.search_depth;
		DeadChild->visits = 1;
		DeadChild->parent = Root;
		Root->children.push_back(DeadChild);
		if (C.bRealChild)
		{
			coacd::Node* Real = new coacd::Node(P);
			Real->set_state(Root->state->get_next_state_with_random_choice());
			Real->quality = 0.125;
			Real->visits = 1;
			Real->parent = Root;
			Root->children.push_back(Real);
		}
		Root->visits = static_cast<int>(Root->children.size());
		std::vector<coacd::Plane> Path;
		coacd::Node* Best = coacd::MonteCarloTreeSearch(P, Root, Path);
		if (C.Expected < 0)
		{
			EXPECT_EQ(Best, nullptr) << C.Name;
		}
		else
		{
			EXPECT_EQ(Best, Root->children[static_cast<size_t>(C.Expected)]) << C.Name;
		}
		coacd::free_tree(Root, 0);
	}
}
