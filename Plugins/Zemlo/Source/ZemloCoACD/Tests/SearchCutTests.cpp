// The tree search and the plane refinement on real parts: the cuts, the
// costs, determinism across threads and seeds, and the refinement's window.

#include "DriverTestKit.h"
#include "SearchFixtures.h"
#include "clip.h"
#include "cost.h"
#include "mcts.h"
#include "random.h"
#include "ZMCoACDJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{

coacd::Plane AxisPlane(int Axis, double T)
{
	return coacd::Plane(Axis == 0 ? 1.0 : 0.0, Axis == 1 ? 1.0 : 0.0, Axis == 2 ? 1.0 : 0.0, -T);
}

bool SamePlane(const coacd::Plane& A, const coacd::Plane& B)
{
	return A.a == B.a && A.b == B.b && A.c == B.c && A.d == B.d;
}

double HullCost(coacd::Model& M, double K)
{
	coacd::Model Hull;
	M.ComputeAPX(Hull, "ch", false);
	return coacd::ComputeRv(M, Hull, K);
}

// Both half costs of one cut, computed straight from the kernels.
void HalfCosts(coacd::Model& M, const coacd::Plane& Plane, double K, double& Positive, double& Negative, coacd::Model* OutPositive = nullptr, coacd::Model* OutNegative = nullptr)
{
	coacd::Model Pos;
	coacd::Model Neg;
	coacd::Plane P = Plane;
	double Area = 0.0;
	ASSERT_TRUE(coacd::Clip(M, Pos, Neg, P, Area, false));
	Positive = HullCost(Pos, K);
	Negative = HullCost(Neg, K);
	if (OutPositive != nullptr)
	{
		*OutPositive = Pos;
	}
	if (OutNegative != nullptr)
	{
		*OutNegative = Neg;
	}
}

struct FSearchOutcome
{
	bool bFound = false;
	coacd::Plane Plane;
	double Quality = 0.0;
	std::vector<coacd::Plane> Path;
	std::vector<coacd::Plane> RootChildPlanes;
	int RootVisits = 0;
};

// One search as the split step runs it: re-seed, build the root, search, free.
FSearchOutcome Search(const coacd::Model& Mesh, coacd::Params P)
{
	FSearchOutcome O;
	coacd::random_engine.seed(P.seed);
	coacd::Node* Root = new coacd::Node(P);
	Root->set_state(coacd::State(P, Mesh));
	coacd::Node* Best = coacd::MonteCarloTreeSearch(P, Root, O.Path);
	if (Best != nullptr)
	{
		O.bFound = true;
		O.Plane = Best->state->last_plane;
		O.Quality = Best->quality;
	}
	for (coacd::Node* Child : Root->children)
	{
		O.RootChildPlanes.push_back(Child->state->last_plane);
	}
	O.RootVisits = Root->visits;
	coacd::free_tree(Root, 0);
	return O;
}

coacd::Params SmallParams()
{
	coacd::Params P;
	P.planes_per_axis = 6;
	P.search_iterations = 24;
	P.search_depth = 2;
	return P;
}

}

TEST(SearchCut, NextStateCutsTheWorstPartWithTheNextCandidate)
{
	coacd::Params P = SmallParams();
	coacd::Model L = SearchFixtures::LShape();
	coacd::random_engine.seed(P.seed);
	coacd::State Root(P, L);
	ASSERT_EQ(Root.parts.size(), 1u);
	ASSERT_FALSE(Root.parts[0].candidates.empty());
	EXPECT_EQ(Root.part_costs[0], DBL_MAX);
	EXPECT_EQ(Root.depth, 0);
	EXPECT_NEAR(Root.initial_volume, 3.0, 1e-12);
	EXPECT_NEAR(Root.initial_hull_volume, 3.5, 1e-5);

	const coacd::Plane First = Root.parts[0].candidates[0];
	coacd::State Next = Root.get_next_state_with_random_choice();
	EXPECT_EQ(Root.parts[0].next_move, 1);
	ASSERT_EQ(Next.parts.size(), 2u);
	EXPECT_TRUE(SamePlane(Next.last_plane, First));
	EXPECT_EQ(Next.depth, 1);
	EXPECT_EQ(Next.last_cut_part, 0);
	double Pos = 0.0;
	double Neg = 0.0;
	HalfCosts(L, First, P.cost_weight, Pos, Neg);
	EXPECT_EQ(Next.part_costs[0], Pos);
	EXPECT_EQ(Next.part_costs[1], Neg);
	EXPECT_EQ(Next.step_cost, std::max(Pos, Neg));
	EXPECT_EQ(Next.total_cost, std::max(Pos, Neg));
	EXPECT_EQ(Next.worst_part, Neg > Pos ? 1 : 0);
	// The halves close up: their volumes add up to the part's.
	EXPECT_NEAR(SearchFixtures::SignedVolume(Next.parts[0].mesh) + SearchFixtures::SignedVolume(Next.parts[1].mesh), 3.0, 1e-9);

	const coacd::Plane Second = Root.parts[0].candidates[1];
	coacd::State Again = Root.get_next_state_with_random_choice();
	EXPECT_TRUE(SamePlane(Again.last_plane, Second));
	EXPECT_EQ(Root.parts[0].next_move, 2);
}

TEST(SearchCut, NarrowPartIsNeverCut)
{
	coacd::Params P = SmallParams();
	const FSearchOutcome O = Search(SearchFixtures::Box(0.0, 0.02, 0.0, 0.025, 0.0, 0.01), P);
	EXPECT_FALSE(O.bFound);
	EXPECT_TRUE(O.RootChildPlanes.empty());
	EXPECT_EQ(O.RootVisits, P.search_iterations);
	EXPECT_TRUE(O.Path.empty());
}

TEST(SearchCut, DepthOneRewardIsTheLargerHalfCost)
{
	coacd::Params P = SmallParams();
	P.search_depth = 1;
	P.search_iterations = 100; // enough to try every candidate once
	coacd::Model L = SearchFixtures::LShape();
	coacd::random_engine.seed(P.seed);
	coacd::Node* Root = new coacd::Node(P);
	Root->set_state(coacd::State(P, L));
	std::vector<coacd::Plane> Path;
	coacd::Node* Best = coacd::MonteCarloTreeSearch(P, Root, Path);
	ASSERT_NE(Best, nullptr);
	ASSERT_EQ(Root->children.size(), Root->state->parts[0].candidates.size());
	double Lowest = DBL_MAX;
	for (coacd::Node* Child : Root->children)
	{
		double Pos = 0.0;
		double Neg = 0.0;
		HalfCosts(L, Child->state->last_plane, P.cost_weight, Pos, Neg);
		EXPECT_EQ(Child->quality, std::max(Pos, Neg));
		Lowest = std::min(Lowest, Child->quality);
	}
	EXPECT_EQ(Best->quality, Lowest);
	// The first child of that quality in expansion order.
	EXPECT_EQ(Best, *std::find_if(Root->children.begin(), Root->children.end(), [&](coacd::Node* N)
						{ return N->quality == Lowest; }));
	// With depth 1 the rollout adds nothing: the path is the first cut alone.
	ASSERT_EQ(Path.size(), 1u);
	EXPECT_TRUE(SamePlane(Path[0], Best->state->last_plane));
	coacd::free_tree(Root, 0);
}

TEST(SearchCut, FewIterationsTryTheFirstShuffledCandidates)
{
	coacd::Params P = SmallParams();
	P.search_depth = 1;
	P.search_iterations = 3;
	coacd::Model L = SearchFixtures::LShape();
	std::vector<std::vector<coacd::Plane>> Tried;
	for (const uint32_t Seed : {1234u, 42u})
	{
		P.seed = Seed;
		const FSearchOutcome O = Search(L, P);
		coacd::random_engine.seed(Seed);
		std::vector<coacd::Plane> Shuffled;
		coacd::ComputeAxesAlignedClippingPlanes(L, P.planes_per_axis, Shuffled, true);
		ASSERT_EQ(O.RootChildPlanes.size(), 3u);
		for (size_t I = 0; I < 3; ++I)
		{
			EXPECT_TRUE(SamePlane(O.RootChildPlanes[I], Shuffled[I])) << "seed " << Seed;
		}
		Tried.push_back(O.RootChildPlanes);
	}
	bool bSame = true;
	for (size_t I = 0; I < 3; ++I)
	{
		bSame = bSame && SamePlane(Tried[0][I], Tried[1][I]);
	}
	EXPECT_FALSE(bSame);
}

TEST(SearchCut, SameSeedOnTwoThreadsGivesTheSamePlaneAndPath)
{
	coacd::Params P = SmallParams();
	P.search_depth = 3;
	P.search_iterations = 40;
	const coacd::Model L = SearchFixtures::LShape();
	FSearchOutcome A;
	FSearchOutcome B;
	// Disturb the other thread's engine first: the search re-seeds.
	std::thread TA([&]
		{ A = Search(L, P); });
	std::thread TB([&]
		{ for (int I = 0; I < 777; ++I) coacd::random_engine(); B = Search(L, P); });
	TA.join();
	TB.join();
	ASSERT_TRUE(A.bFound);
	ASSERT_TRUE(B.bFound);
	EXPECT_TRUE(SamePlane(A.Plane, B.Plane));
	EXPECT_EQ(A.Quality, B.Quality);
	ASSERT_EQ(A.Path.size(), B.Path.size());
	for (size_t I = 0; I < A.Path.size(); ++I)
	{
		EXPECT_TRUE(SamePlane(A.Path[I], B.Path[I])) << I;
	}
	// The path ends with a first cut and holds at most one cut per level.
	ASSERT_FALSE(A.Path.empty());
	EXPECT_LE(A.Path.size(), static_cast<size_t>(P.search_depth));
	// A found cut of the L must lower its cost below the part's own.
	coacd::Model Copy = L;
	EXPECT_LT(A.Quality, HullCost(Copy, P.cost_weight));
}

// Everything a search leaves behind that a later step could read: the
// returned node, the path, every node's statistics and candidate order, and
// where the random engine stands.
struct FSearchTrace
{
	int Best = -2; // index among the root's children, -1 for none
	std::vector<coacd::Plane> Path;
	std::vector<double> Qualities;
	std::vector<int> Visits;
	std::vector<coacd::Plane> Planes;
	uint32_t NextDraw = 0;
};

void TraceTree(const coacd::Node* N, FSearchTrace& T)
{
	T.Qualities.push_back(N->quality);
	T.Visits.push_back(N->visits);
	T.Planes.push_back(N->state->last_plane);
	for (const coacd::Part& Part : N->state->parts)
	{
		T.Planes.insert(T.Planes.end(), Part.candidates.begin(), Part.candidates.end());
	}
	for (const coacd::Node* C : N->children)
	{
		TraceTree(C, T);
	}
}

// Runs the search either one iteration after the other, as the tree policy,
// rollout and backup define it, or through the root trials made in reverse
// order on threads whose engines were disturbed.
FSearchTrace TracedSearch(const coacd::Model& Mesh, coacd::Params P, bool bAhead)
{
	FSearchTrace T;
	coacd::random_engine.seed(P.seed);
	coacd::Node* Root = new coacd::Node(P);
	Root->set_state(coacd::State(P, Mesh));
	coacd::Node* Best = nullptr;
	if (bAhead)
	{
		std::vector<coacd::FRootTrial> Trials(static_cast<size_t>(coacd::RootTrialsAhead(Root, P)));
		for (size_t K = Trials.size(); K-- > 0;)
		{
			std::thread Worker([&]
				{
				                   for (size_t I = 0; I < K; ++I) coacd::random_engine();
				                   coacd::RunRootTrial(Root, P, static_cast<int32_t>(K), Trials[K]); });
			Worker.join();
		}
		Best = coacd::FinishSearch(P, Root, Trials, T.Path);
	}
	else
	{
		coacd::Model Hull;
		Root->state->parts[0].mesh.ComputeAPX(Hull, "ch", false);
		const double C = coacd::ComputeRv(Root->state->parts[0].mesh, Hull, P.cost_weight) / P.search_depth;
		bool bUnused = false;
		for (int I = 0; I < P.search_iterations; ++I)
		{
			std::vector<coacd::Plane> Rollout;
			coacd::Node* Leaf = coacd::tree_policy(Root, C, bUnused);
			const double Reward = coacd::default_policy(Leaf, P, Rollout);
			coacd::backup(Leaf, Reward, Rollout, T.Path);
		}
		Best = coacd::best_child(Root, false, 0.1);
		if (Best != nullptr && Best->state->is_dead_end())
		{
			Best = nullptr;
		}
	}
	T.Best = -1;
	for (size_t I = 0; I < Root->children.size(); ++I)
	{
		if (Root->children[I] == Best)
		{
			T.Best = static_cast<int>(I);
		}
	}
	TraceTree(Root, T);
	T.NextDraw = static_cast<uint32_t>(coacd::random_engine());
	coacd::free_tree(Root, 0);
	return T;
}

TEST(SearchCut, RootTrialsMadeAheadInAnyOrderMatchTheOneByOneSearch)
{
	struct FCase
	{
		const char* Name;
		int Iterations;
		int Depth;
	};
	// Fewer iterations than root candidates (all are trials), more (the
	// search goes on below the root), depth one (no rollout) and three.
	const FCase Cases[] = {{"trials only", 8, 3}, {"trials then descent", 40, 3}, {"depth one", 30, 1}, {"depth two", 60, 2}};
	const coacd::Model L = SearchFixtures::LShape();
	for (const FCase& C : Cases)
	{
		coacd::Params P = SmallParams();
		P.search_iterations = C.Iterations;
		P.search_depth = C.Depth;
		const FSearchTrace A = TracedSearch(L, P, false);
		const FSearchTrace B = TracedSearch(L, P, true);
		EXPECT_GE(A.Best, 0) << C.Name;
		EXPECT_EQ(A.Best, B.Best) << C.Name;
		EXPECT_EQ(A.Qualities, B.Qualities) << C.Name;
		EXPECT_EQ(A.Visits, B.Visits) << C.Name;
		EXPECT_EQ(A.NextDraw, B.NextDraw) << C.Name;
		ASSERT_EQ(A.Path.size(), B.Path.size()) << C.Name;
		for (size_t I = 0; I < A.Path.size(); ++I)
		{
			EXPECT_TRUE(SamePlane(A.Path[I], B.Path[I])) << C.Name << " path " << I;
		}
		ASSERT_EQ(A.Planes.size(), B.Planes.size()) << C.Name;
		for (size_t I = 0; I < A.Planes.size(); ++I)
		{
			EXPECT_TRUE(SamePlane(A.Planes[I], B.Planes[I])) << C.Name << " plane " << I;
		}
	}
}

TEST(SearchCut, SeedChangesTheSearch)
{
	coacd::Params P = SmallParams();
	P.search_iterations = 6;
	const coacd::Model L = SearchFixtures::LShape();
	P.seed = 1;
	const FSearchOutcome A = Search(L, P);
	P.seed = 2;
	const FSearchOutcome B = Search(L, P);
	ASSERT_EQ(A.RootChildPlanes.size(), B.RootChildPlanes.size());
	bool bSame = true;
	for (size_t I = 0; I < A.RootChildPlanes.size(); ++I)
	{
		bSame = bSame && SamePlane(A.RootChildPlanes[I], B.RootChildPlanes[I]);
	}
	EXPECT_FALSE(bSame);
}

TEST(SearchCut, RolloutTakesTheGreedyPlane)
{
	coacd::Params P = SmallParams();
	coacd::Model L = SearchFixtures::LShape();
	std::vector<coacd::Plane> Planes;
	coacd::ComputeAxesAlignedClippingPlanes(L, 1, Planes, false);
	ASSERT_EQ(Planes.size(), 3u); // x = 0, y = 0, z = 0
	coacd::Plane Best;
	double Cost = -1.0;
	ASSERT_TRUE(coacd::ComputeBestRvClippingPlane(L, P, Planes, Best, Cost));
	double Lowest = DBL_MAX;
	size_t Which = 0;
	for (size_t I = 0; I < Planes.size(); ++I)
	{
		double Pos = 0.0;
		double Neg = 0.0;
		HalfCosts(L, Planes[I], P.cost_weight, Pos, Neg);
		if (std::max(Pos, Neg) < Lowest)
		{
			Lowest = std::max(Pos, Neg);
			Which = I;
		}
	}
	EXPECT_TRUE(SamePlane(Best, Planes[Which]));
	EXPECT_EQ(Cost, Lowest);
	{
		// Handed to threads, every plane's cut is made and costed; one
		// after the other, a plane whose first half already costs too much
		// is left half done. Both choose alike.
		zm_driver_test::FThreadHost Pool(3);
		const ZM_CoACD_ParallelOptions Options = Pool.Options();
		zm_coacd::Job Job;
		Job.Parallel = &Options;
		Job.Concurrency = 4;
		zm_coacd::FScopedJob Scoped(&Job);
		coacd::Plane Threaded;
		double ThreadedCost = -1.0;
		ASSERT_TRUE(coacd::ComputeBestRvClippingPlane(L, P, Planes, Threaded, ThreadedCost));
		EXPECT_GT(Pool.Calls.load(), 0);
		EXPECT_TRUE(SamePlane(Threaded, Planes[Which]));
		EXPECT_EQ(ThreadedCost, Lowest);
	}

	// Planes that leave one side empty are passed over; best and cost stay.
	std::vector<coacd::Plane> Outside = {AxisPlane(0, 5.0), AxisPlane(1, -5.0)};
	coacd::Plane Untouched = AxisPlane(2, 0.125);
	double Kept = 42.0;
	EXPECT_TRUE(coacd::ComputeBestRvClippingPlane(L, P, Outside, Untouched, Kept));
	EXPECT_TRUE(SamePlane(Untouched, AxisPlane(2, 0.125)));
	EXPECT_EQ(Kept, 42.0);
	std::vector<coacd::Plane> None;
	EXPECT_FALSE(coacd::ComputeBestRvClippingPlane(L, P, None, Untouched, Kept));
}

TEST(SearchRefine, OnePlanePathCostsTheLargerHalf)
{
	coacd::Params P = SmallParams();
	coacd::Model L = SearchFixtures::LShape();
	for (const coacd::Plane& First : {AxisPlane(0, 0.5), AxisPlane(1, -0.25), AxisPlane(0, -0.3)})
	{
		std::vector<coacd::Plane> Path = {AxisPlane(2, 0.0)}; // replaced by First, never replayed
		coacd::Plane Candidate = First;
		double Cost = 0.0;
		ASSERT_TRUE(coacd::clip_by_path(L, Cost, P, Candidate, Path));
		double Pos = 0.0;
		double Neg = 0.0;
		HalfCosts(L, First, P.cost_weight, Pos, Neg);
		EXPECT_EQ(Cost, std::max(Pos, Neg));
	}
}

TEST(SearchRefine, ReplayCutsThePartOfTheLargestCost)
{
	// x = 0.5 cuts a convex slab off the L's arm (positive side) and leaves a
	// smaller L (negative side, concave); the replayed y = 0.5 must cut that
	// L: on the slab it would cut nothing and leave the L's cost as the step.
	coacd::Params P = SmallParams();
	coacd::Model L = SearchFixtures::LShape();
	double Pos = 0.0;
	double Neg = 0.0;
	coacd::Model Rest;
	HalfCosts(L, AxisPlane(0, 0.5), P.cost_weight, Pos, Neg, nullptr, &Rest);
	ASSERT_GT(Neg, Pos);
	double RestPos = 0.0;
	double RestNeg = 0.0;
	HalfCosts(Rest, AxisPlane(1, 0.5), P.cost_weight, RestPos, RestNeg);
	const double Step = std::max({Pos, RestPos, RestNeg});
	ASSERT_LT(Step, Neg); // cutting the slab instead would leave Neg as the step

	std::vector<coacd::Plane> Path = {AxisPlane(1, 0.5), AxisPlane(2, 0.3)};
	coacd::Plane First = AxisPlane(0, 0.5);
	double Cost = 0.0;
	ASSERT_TRUE(coacd::clip_by_path(L, Cost, P, First, Path));
	EXPECT_EQ(Cost, (Neg + Step) / 2.0);
}

TEST(SearchRefine, WindowIsClampedInsideTheBox)
{
	coacd::Params P = SmallParams();
	P.planes_per_axis = 20;
	coacd::Model L = SearchFixtures::LShape();
	const double Interval = 2.0 / 21.0;
	struct FCase
	{
		double Position;
		double Left;
		double Right;
	};
	// Candidates at either end of x: the window stops 0.01 inside the box.
	for (const FCase& C : {FCase{-1.0 + 0.015, -0.99, -1.0 + 0.015 + Interval}, FCase{1.0 - 0.015, 1.0 - 0.015 - Interval, 0.99}})
	{
		std::vector<coacd::Plane> Path = {AxisPlane(0, C.Position)};
		coacd::Plane Plane = AxisPlane(0, C.Position);
		ASSERT_TRUE(coacd::TernaryMCTS(L, P, Plane, Path, DBL_MAX, 1e-4));
		EXPECT_EQ(Plane.a, 1.0);
		EXPECT_FALSE(Plane.has_points);
		EXPECT_GT(-Plane.d, C.Left);
		EXPECT_LT(-Plane.d, C.Right);
	}
}

TEST(SearchRefine, EmptyWindowOrSlantedPlaneLeavesThePlane)
{
	coacd::Params P = SmallParams();
	coacd::Model L = SearchFixtures::LShape();
	std::vector<coacd::Plane> Path = {AxisPlane(0, 0.0)};
	// Far outside the box: the clamped window is empty.
	coacd::Plane Outside = AxisPlane(1, 3.0);
	EXPECT_FALSE(coacd::TernaryMCTS(L, P, Outside, Path, DBL_MAX, 1e-4));
	EXPECT_TRUE(SamePlane(Outside, AxisPlane(1, 3.0)));
	// Not along an axis: nothing is refined.
	const double S = std::sqrt(0.5);
	coacd::Plane Slanted(S, S, 0.0, 0.1);
	EXPECT_TRUE(coacd::TernaryMCTS(L, P, Slanted, Path, DBL_MAX, 1e-4));
	EXPECT_TRUE(SamePlane(Slanted, coacd::Plane(S, S, 0.0, 0.1)));
}

TEST(SearchRefine, OnlyAStrictlyLowerCostReplacesThePlane)
{
	coacd::Params P = SmallParams();
	coacd::Model L = SearchFixtures::LShape();
	std::vector<coacd::Plane> Path = {AxisPlane(1, 0.0), AxisPlane(0, 0.3)};
	const coacd::Plane Start = AxisPlane(0, 0.3);
	coacd::Plane Refined = Start;
	ASSERT_TRUE(coacd::TernaryMCTS(L, P, Refined, Path, DBL_MAX, 1e-4));
	ASSERT_FALSE(SamePlane(Refined, Start));
	double RefinedCost = 0.0;
	coacd::Plane Copy = Refined;
	ASSERT_TRUE(coacd::clip_by_path(L, RefinedCost, P, Copy, Path));

	coacd::Plane Tie = Start;
	coacd::TernaryMCTS(L, P, Tie, Path, RefinedCost, 1e-4);
	EXPECT_TRUE(SamePlane(Tie, Start));
	coacd::Plane Above = Start;
	coacd::TernaryMCTS(L, P, Above, Path, std::nextafter(RefinedCost, DBL_MAX), 1e-4);
	EXPECT_TRUE(SamePlane(Above, Refined));
}

// The refinement's ternary steps one after the other, straight from the
// path costs: the position the refinement settles on.
double SerialRefinedPosition(coacd::Model& M, coacd::Params& P, int Axis, double Start, std::vector<coacd::Plane>& Path, double Eps)
{
	const double Lo = M.box[2 * Axis];
	const double Hi = M.box[2 * Axis + 1];
	const double Interval = std::max(std::fabs(Lo - Hi) / (P.planes_per_axis + 1), 0.01);
	double Left = std::max(Start - Interval, Lo + 0.01);
	double Right = std::min(Start + Interval, Hi - 0.01);
	double T = std::min(std::max(Start, Left), Right);
	for (int Step = 0; Step < 10 && Right > Left + Eps; ++Step)
	{
		const double Third = (Right - Left) / 3.0;
		const double M1 = Left + Third;
		const double M2 = M1 + Third;
		double C1 = 0.0;
		double C2 = 0.0;
		coacd::Plane P1 = AxisPlane(Axis, M1);
		coacd::Plane P2 = AxisPlane(Axis, M2);
		coacd::clip_by_path(M, C1, P, P1, Path);
		coacd::clip_by_path(M, C2, P, P2, Path);
		if (C1 < C2)
		{
			Right = M2;
			T = M1;
		}
		else
		{
			Left = M1;
			T = M2;
		}
	}
	return T;
}

TEST(SearchRefine, LookingAheadOnThreadsTakesTheSameSteps)
{
	coacd::Params P = SmallParams();
	coacd::Model L = SearchFixtures::LShape();
	struct FCase
	{
		int Axis;
		double Start;
		double Eps;
	};
	// Ten steps, an early stop on a wide epsilon, and a start at the box's edge.
	const FCase Cases[] = {{0, 0.3, 1e-9}, {1, -0.25, 0.02}, {0, -0.9, 1e-4}, {2, 0.1, 1e-4}};
	for (const FCase& C : Cases)
	{
		std::vector<coacd::Plane> Path = {AxisPlane(1, 0.0), AxisPlane(C.Axis, C.Start)};
		const double Expected = SerialRefinedPosition(L, P, C.Axis, C.Start, Path, C.Eps);
		for (const int Threads : {1, 8, 16, 40})
		{
			SCOPED_TRACE(testing::Message() << "axis " << C.Axis << " start " << C.Start << " threads " << Threads);
			zm_driver_test::FThreadHost Pool(Threads - 1);
			const ZM_CoACD_ParallelOptions Options = Pool.Options();
			zm_coacd::Job Job;
			Job.Parallel = Threads > 1 ? &Options : nullptr;
			Job.Concurrency = Threads;
			zm_coacd::FScopedJob Scoped(&Job);
			coacd::Plane Refined = AxisPlane(C.Axis, C.Start);
			ASSERT_TRUE(coacd::TernaryMCTS(L, P, Refined, Path, DBL_MAX, C.Eps));
			EXPECT_EQ(-Refined.d, Expected);
			EXPECT_EQ(Pool.Calls.load() > 0, Threads > 1);
		}
	}
}

namespace
{

// A cube whose first corner sits at y = 1e300: every x-plane crosses its
// edges at unusable points and the cut cannot be capped. The box stays the
// unit cube's so that the candidates are ordinary.
coacd::Model UncappableCube()
{
	coacd::Model M = SearchFixtures::Box(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
	M.points[0][1] = 1e300;
	return M;
}

std::vector<coacd::Plane> XPlanes()
{
	return {AxisPlane(0, -0.5), AxisPlane(0, 0.0), AxisPlane(0, 0.5)};
}

}

TEST(SearchCut, FailingCutGivesADeadEnd)
{
	coacd::Params P = SmallParams();
	coacd::Model M = UncappableCube();
	for (const coacd::Plane& X : XPlanes())
	{
		coacd::Model Pos;
		coacd::Model Neg;
		coacd::Plane Copy = X;
		double Area = 0.0;
		ASSERT_FALSE(coacd::Clip(M, Pos, Neg, Copy, Area, false));
	}
	coacd::random_engine.seed(P.seed);
	coacd::State Root(P, M);
	Root.parts[0].candidates = XPlanes();
	const coacd::State Dead = Root.get_next_state_with_random_choice();
	EXPECT_TRUE(Dead.is_dead_end());
	EXPECT_EQ(Dead.total_cost, DBL_MAX);
	EXPECT_EQ(Dead.depth, P.search_depth);
	ASSERT_EQ(Dead.parts.size(), 1u);
	EXPECT_EQ(Dead.part_costs, Root.part_costs);
	EXPECT_FALSE(Dead.last_plane.has_points);
	EXPECT_EQ(Root.parts[0].next_move, 1);

	// Its reward is DBL_MAX / depth; no rollout cut is made from it.
	coacd::Node Leaf(P);
	Leaf.set_state(Dead);
	std::vector<coacd::Plane> Path;
	EXPECT_EQ(coacd::default_policy(&Leaf, P, Path), DBL_MAX / P.search_depth);
	EXPECT_TRUE(Path.empty());
}

TEST(SearchCut, PartWhoseEveryCutFailsStaysUncut)
{
	for (const int Depth : {1, 2, 3})
	{
		coacd::Params P = SmallParams();
		P.search_depth = Depth;
		P.search_iterations = 12;
		coacd::random_engine.seed(P.seed);
		coacd::Node* Root = new coacd::Node(P);
		Root->set_state(coacd::State(P, UncappableCube()));
		Root->state->parts[0].candidates = XPlanes();
		std::vector<coacd::Plane> Path;
		coacd::Node* Best = coacd::MonteCarloTreeSearch(P, Root, Path);
		// Every child is a dead end: depth 1 scores them DBL_MAX, deeper
		// searches score them below it, and either way no cut is returned.
		EXPECT_EQ(Best, nullptr) << "depth " << Depth;
		EXPECT_EQ(Root->children.size(), 3u);
		EXPECT_EQ(Root->visits, P.search_iterations);
		coacd::free_tree(Root, 0);
	}
}

// A rollout's trials are costed without caps; the cap is made only when the
// rollout cuts one of the winner's halves, and a cap that cannot be made
// ends the rollout there, as a step whose every cut fails does.
TEST(SearchCut, RolloutEndsWhereItCannotCapTheCutItGoesOnFrom)
{
	coacd::Params P = SmallParams();
	P.search_depth = 3;
	coacd::random_engine.seed(P.seed);
	coacd::Node Leaf(P);
	Leaf.set_state(coacd::State(P, UncappableCube()));
	std::vector<coacd::Plane> Path;
	const double Reward = coacd::default_policy(&Leaf, P, Path);
	ASSERT_EQ(Path.size(), 1u);
	// The premise: the chosen cut fails once it is capped.
	coacd::Model Pos;
	coacd::Model Neg;
	coacd::Plane Copy = Path[0];
	double Area = 0.0;
	EXPECT_FALSE(coacd::Clip(UncappableCube(), Pos, Neg, Copy, Area, false));
	// One step: the larger of its halves' costs, over the depth.
	EXPECT_GT(Reward, 0.0);
	EXPECT_LT(Reward, DBL_MAX / P.search_depth);
}

TEST(SearchRefine, FailingCutCostsDblMax)
{
	coacd::Params P = SmallParams();
	coacd::Model M = UncappableCube();
	std::vector<coacd::Plane> Path = {AxisPlane(2, 0.0)};
	coacd::Plane First = AxisPlane(0, 0.0);
	double Cost = 0.0;
	EXPECT_FALSE(coacd::clip_by_path(M, Cost, P, First, Path));
	EXPECT_EQ(Cost, DBL_MAX);

	// A failing cut later in the replay fails the same way when the replay
	// cuts its halves again (the path's last cut is only costed, uncapped).
	coacd::Model L = SearchFixtures::LShape();
	coacd::Model Bad = UncappableCube();
	const int Offset = static_cast<int>(L.points.size());
	for (const coacd::vec3d& Q : Bad.points)
	{
		L.points.push_back({Q[0] * 0.25 + 3.0, Q[1] * 0.25, Q[2] * 0.25});
	}
	for (const coacd::vec3i& T : Bad.triangles)
	{
		L.triangles.push_back({T[0] + Offset, T[1] + Offset, T[2] + Offset});
	}
	SearchFixtures::SetBox(L);
	// The first cut x = 2 separates the two; the bad cube's enormous volume
	// makes it the worst part, so the replayed x = 3 has to cut through it.
	std::vector<coacd::Plane> Replay = {AxisPlane(2, 0.0), AxisPlane(0, 3.0), AxisPlane(2, 0.0)};
	coacd::Plane FirstCut = AxisPlane(0, 2.0);
	double Replayed = 0.0;
	std::vector<coacd::Plane> FirstOnly = {AxisPlane(2, 0.0)};
	double FirstCost = DBL_MAX;
	ASSERT_TRUE(coacd::clip_by_path(L, FirstCost, P, FirstCut, FirstOnly));
	const bool bOk = coacd::clip_by_path(L, Replayed, P, FirstCut, Replay);
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Replayed, DBL_MAX);
}

TEST(SearchCut, CancellationLeavesTheSearchAndTheTreeCanBeFreed)
{
	struct FCounter
	{
		int Asks = 0;
		int CancelFrom = 0;
		static int IsCancelled(void* User)
		{
			FCounter& C = *static_cast<FCounter*>(User);
			return ++C.Asks >= C.CancelFrom ? 1 : 0;
		}
	};
	// Cancel at the first ask and a few asks in: the search stops wherever it is.
	for (const int CancelFrom : {1, 3, 6})
	{
		FCounter Counter;
		Counter.CancelFrom = CancelFrom;
		ZM_CoACD_Callbacks Callbacks{};
		Callbacks.User = &Counter;
		Callbacks.IsCancelled = &FCounter::IsCancelled;
		zm_coacd::Job Job;
		Job.Callbacks = &Callbacks;
		zm_coacd::FScopedJob Scoped(&Job);

		coacd::Params P = SmallParams();
		P.search_iterations = 100000;
		coacd::random_engine.seed(P.seed);
		coacd::Node* Root = new coacd::Node(P);
		bool bCancelled = false;
		try
		{
			Root->set_state(coacd::State(P, SearchFixtures::LShape()));
			std::vector<coacd::Plane> Path;
			coacd::MonteCarloTreeSearch(P, Root, Path);
		}
		catch (const zm_coacd::Cancelled&)
		{
			bCancelled = true;
		}
		coacd::free_tree(Root, 0);
		EXPECT_TRUE(bCancelled) << CancelFrom;
		EXPECT_EQ(Counter.Asks, CancelFrom);
	}
}

// The states below a node hold copies of the parts they do not cut, and a
// rollout that ends by cutting such a part reuses the outcome of an earlier
// rollout's cut of it: reward, path and draws are those of rolling out over
// parts that share nothing.
TEST(SearchCut, RolloutOverSharedPartsGivesWhatFreshPartsGive)
{
	coacd::Params P = SmallParams();
	P.search_depth = 3;
	coacd::random_engine.seed(P.seed);
	const coacd::State Root(P, SearchFixtures::LShape());
	const coacd::State Child = Root.StateAfterCandidate(0);
	ASSERT_FALSE(Child.is_dead_end());
	const auto Roll = [&](const coacd::State& S, std::vector<coacd::Plane>& Path, std::mt19937& After)
	{
		coacd::Node N(P);
		N.set_state(S);
		coacd::random_engine.seed(7);
		const double Reward = coacd::default_policy(&N, P, Path);
		After = coacd::random_engine;
		return Reward;
	};
	int Compared = 0;
	for (int32_t C = 0; C < static_cast<int32_t>(Child.parts[static_cast<size_t>(Child.worst_part)].candidates.size()); ++C)
	{
		const coacd::State Grand = Child.StateAfterCandidate(C);
		if (Grand.is_dead_end())
		{
			continue;
		}
		std::vector<coacd::Part> Own;
		for (const coacd::Part& Q : Grand.parts)
		{
			Own.emplace_back(P, Q.mesh);
		}
		coacd::State Alone(P, Grand.part_costs, Own);
		Alone.worst_part = Grand.worst_part;
		Alone.total_cost = Grand.total_cost;
		Alone.depth = Grand.depth;
		std::vector<coacd::Plane> FreshPath;
		std::mt19937 FreshAfter;
		const double Fresh = Roll(Alone, FreshPath, FreshAfter);
		ASSERT_EQ(FreshPath.size(), 1u);
		// The last cut's halves are not built, but their shuffles are drawn.
		{
			coacd::Model Pos;
			coacd::Model Neg;
			coacd::Plane Cut = FreshPath[0];
			double Area = 0.0;
			ASSERT_TRUE(coacd::Clip(Grand.parts[static_cast<size_t>(Grand.worst_part)].mesh, Pos, Neg, Cut, Area, false));
			coacd::random_engine.seed(7);
			const coacd::Part Positive(P, Pos);
			const coacd::Part Negative(P, Neg);
			EXPECT_TRUE(coacd::random_engine == FreshAfter);
		}
		// Twice over the shared parts: the second rollout's last cut is known.
		for (int Round = 0; Round < 2; ++Round)
		{
			std::vector<coacd::Plane> Path;
			std::mt19937 After;
			const double Reward = Roll(Grand, Path, After);
			EXPECT_EQ(std::memcmp(&Reward, &Fresh, sizeof(double)), 0) << C << " " << Round;
			ASSERT_EQ(Path.size(), FreshPath.size());
			for (size_t I = 0; I < Path.size(); ++I)
			{
				EXPECT_TRUE(SamePlane(Path[I], FreshPath[I]));
			}
			EXPECT_TRUE(After == FreshAfter);
		}
		++Compared;
	}
	EXPECT_GT(Compared, 1);
}
