#include "process.h"

#include "bvh.h"
#include "clip.h"
#include "cost.h"
#include "mcts.h"
#include "random.h"

#include "ZMCoACDJob.h"
#include "ZMCoACDMessages.h"
#include "ZMCoACDParallel.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace coacd
{

namespace
{

int32_t CheckedItemCount(int64_t Count)
{
	if (Count > INT_MAX)
	{
		throw std::logic_error("CoACD work loop exceeds the item limit.");
	}
	return static_cast<int32_t>(Count);
}

// Frees a search tree on every way out of the split step.
struct FTreeDeleter
{
	void operator()(Node* Root) const { free_tree(Root, 0); }
};
using FTreePtr = std::unique_ptr<Node, FTreeDeleter>;

// What a part's split step leaves: its finished hull and mesh, or the two
// halves of its cut (a half without triangles is dropped).
struct FSplitSlots
{
	Model FinishedHull;
	Model FinishedMesh;
	bool bFinished = false;
	Model Positive;
	bool bPositive = false;
	Model Negative;
	bool bNegative = false;
};

// One open part's split step between its stages: the part, its hull and,
// while it is being searched, its tree, the root trials made ahead and the
// random engine as building the root left it.
struct FSplitWork
{
	Params params;
	Model part;
	Model hull;
	FTreePtr Root;
	std::vector<FRootTrial> Trials;
	std::mt19937 Engine;
	std::exception_ptr Error;
};

void FinishUncut(FSplitWork& W, FSplitSlots& Slots)
{
	// The hull of a part with volume is not flat, unless rounding says so:
	// no piece without volume reaches the merge.
	if (!EnclosesVolume(W.hull.points, W.hull.triangles))
	{
		return;
	}
	Slots.FinishedHull = std::move(W.hull);
	Slots.FinishedMesh = std::move(W.part);
	Slots.bFinished = true;
}

// First stage of a part: finish it when it is concave enough, otherwise
// build the root of its search. True when the part is to be searched.
bool PrepareSplit(const Model& OpenPart, const Params& SharedParams, FSplitWork& W, FSplitSlots& Slots)
{
	// Each item draws only from a freshly seeded engine, so the thread that
	// runs it cannot change its result.
	random_engine.seed(SharedParams.seed);

	// The search takes its parameters by non-const reference; a private copy
	// keeps concurrent items off the shared record.
	W.params = SharedParams;
	// A part that bounds no volume (a closed sheet of zero thickness, as a
	// cut through a pinched or folded surface leaves) is dropped like an
	// empty half: its hull would be flat, or cutting it would go on until
	// its pieces were too small to cut, and none of them would bound anything.
	if (!EnclosesVolume(OpenPart.points, OpenPart.triangles))
	{
		return false;
	}
	W.part = OpenPart;
	W.part.ComputeAPX(W.hull, W.params.approx_mode, true);

	double cost = ComputeRv(W.part, W.hull, W.params.cost_weight);
	if (!(cost > W.params.threshold))
	{
		cost = std::max(ComputeHb(W.part, W.hull, W.params.sample_resolution, W.params.seed, false, W.params.threshold), cost);
	}
	if (!(cost > W.params.threshold))
	{
		FinishUncut(W, Slots);
		return false;
	}

	W.Root.reset(new Node(W.params));
	W.Root->set_state(State(W.params, W.part));
	W.Trials.resize(static_cast<size_t>(RootTrialsAhead(W.Root.get(), W.params)));
	W.Engine = random_engine;
	return true;
}

// Last stage of a part, after its root trials were made: the rest of the
// search, the refinement and the cut.
void FinishSplit(FSplitWork& W, FSplitSlots& Slots)
{
	random_engine = W.Engine;
	std::vector<Plane> best_path;
	Node* best = FinishSearch(W.params, W.Root.get(), W.Trials, best_path);
	W.Trials.clear();
	if (best == nullptr)
	{
		// No candidate plane: the part cannot be cut, so its hull stands.
		W.Root.reset();
		FinishUncut(W, Slots);
		return;
	}

	Plane plane = best->get_state()->last_plane;
	const Plane searched = plane;
	const double quality = best->quality;
	// The best child holds the two halves of its cut, made from a copy of this
	// part with this plane: they are the cut itself when the refinement keeps
	// the plane.
	Model pos;
	Model neg;
	State& cut = *best->state;
	const bool bHalves = cut.parts.size() == 2 && !cut.is_dead_end();
	if (bHalves)
	{
		pos = std::move(cut.parts[0].mesh);
		neg = std::move(cut.parts[1].mesh);
	}
	// The refinement reads only the path and the part.
	W.Root.reset();
	TernaryMCTS(W.part, W.params, plane, best_path, quality, 1e-4);

	const auto SameBits = [](double x, double y)
	{ return std::memcmp(&x, &y, sizeof(double)) == 0; };
	const bool bKept = SameBits(plane.a, searched.a) && SameBits(plane.b, searched.b) && SameBits(plane.c, searched.c) && SameBits(plane.d, searched.d);
	if (!bHalves || !bKept)
	{
		pos = Model();
		neg = Model();
		double cut_area = 0.0;
		if (!Clip(W.part, pos, neg, plane, cut_area))
		{
			throw std::runtime_error("Wrong clip proposal!");
		}
	}
	if (!pos.triangles.empty())
	{
		Slots.Positive = std::move(pos);
		Slots.bPositive = true;
	}
	if (!neg.triangles.empty())
	{
		Slots.Negative = std::move(neg);
		Slots.bNegative = true;
	}
}

// The part loop. Its iterations are the levels of a tree of parts: a cut
// part's halves are the parts of the next level, the positive half first,
// so a level lists its parts in the order of their paths from the first
// part. Every part's split step depends on the part alone, so the steps of
// parts of several levels share the threads: the loop goes in fanned-out
// rounds, each holding the first stage of the parts made by the round
// before, the root trials of the next parts to search (in level and path
// order, whose trees together stay within TreeBudget: points plus
// triangles over every trial's part) and the last stage of the parts whose
// trials the round before made. Nothing in a part's result depends on its
// round; the hulls are gathered level by level in path order afterwards,
// and a failure is the one of the lowest failing part of the first level
// that has one, as the iterations one after the other would meet it.
class FPartLoop
{
public:
	FPartLoop(const Params& InParams, uint64_t InTreeBudget)
		: params(InParams), TreeBudget(InTreeBudget)
	{
	}

	void Run(const Model& Mesh, std::vector<Model>& Hulls, std::vector<Model>& FinishedMeshes);

private:
	enum class EStage : uint8_t
	{
		Open,     // made, its first stage not run
		Prepared, // its root built, waiting for its trials
		Trialled, // its trials made, waiting for its last stage
		Done,     // finished, cut or dropped
	};
	struct FPart
	{
		Model Mesh; // the open part, until its first stage
		uint32_t Level = 0;
		std::vector<uint8_t> Path; // 0: positive half, 1: negative half
		int64_t Children[2] = {-1, -1};
		EStage Stage = EStage::Open;
		FSplitWork Work;
		FSplitSlots Slots;
	};

	const Params& params;
	uint64_t TreeBudget;
	std::vector<std::unique_ptr<FPart>> Parts;
	// Parts not yet done, per level.
	std::vector<size_t> Unresolved;
	// The lowest level with a failing part: no deeper part matters.
	uint32_t FailedLevel = UINT32_MAX;
	// Levels reported complete.
	uint64_t Reported = 0;

	bool Before(size_t a, size_t b) const
	{
		const FPart& A = *Parts[a];
		const FPart& B = *Parts[b];
		if (A.Level != B.Level)
		{
			return A.Level < B.Level;
		}
		return A.Path < B.Path;
	}
	void Add(Model&& Mesh, uint32_t Level, std::vector<uint8_t>&& Path);
	void Resolve(FPart& P);
	void Fail(FPart& P, std::exception_ptr Error);
	void ReportLevels();
};

void FPartLoop::Add(Model&& Mesh, uint32_t Level, std::vector<uint8_t>&& Path)
{
	auto P = std::make_unique<FPart>();
	P->Mesh = std::move(Mesh);
	P->Level = Level;
	P->Path = std::move(Path);
	if (Unresolved.size() <= Level)
	{
		Unresolved.resize(static_cast<size_t>(Level) + 1, 0);
	}
	++Unresolved[Level];
	Parts.push_back(std::move(P));
}

void FPartLoop::Resolve(FPart& P)
{
	P.Stage = EStage::Done;
	P.Work.Root.reset();
	P.Work.Trials.clear();
	// What the part leaves is in its slots.
	P.Work.part = Model();
	P.Work.hull = Model();
	--Unresolved[P.Level];
}

void FPartLoop::Fail(FPart& P, std::exception_ptr Error)
{
	P.Work.Error = std::move(Error);
	FailedLevel = std::min(FailedLevel, P.Level);
	Resolve(P);
}

// Progress after each level, as after each iteration: a level is complete
// once it and every level above it have no part left open (its parts have
// then made every part of the next level). A level with a failing part
// ends the loop instead.
void FPartLoop::ReportLevels()
{
	while (Reported < Unresolved.size() && Reported < FailedLevel && Unresolved[static_cast<size_t>(Reported)] == 0)
	{
		++Reported;
		zm_coacd::Progress(0.15 + 0.6 * (1.0 - 1.0 / (static_cast<double>(Reported) + 1.0)), "Decomposing mesh");
	}
}

void FPartLoop::Run(const Model& Mesh, std::vector<Model>& Hulls, std::vector<Model>& FinishedMeshes)
{
	Add(Model(Mesh), 0, {});
	for (;;)
	{
		zm_coacd::PollCancellation();
		enum class EItem : uint8_t
		{
			Prepare,
			Trial,
			Finish
		};
		struct FItem
		{
			size_t Part;
			EItem Kind;
			int32_t Index;
		};
		std::vector<FItem> Items;
		std::vector<size_t> Waiting;
		for (size_t i = 0; i < Parts.size(); ++i)
		{
			FPart& P = *Parts[i];
			if (P.Stage == EStage::Done)
			{
				continue;
			}
			if (P.Level > FailedLevel)
			{
				Resolve(P);
				continue;
			}
			if (P.Stage == EStage::Open)
			{
				Items.push_back({i, EItem::Prepare, 0});
			}
			else if (P.Stage == EStage::Trialled)
			{
				Items.push_back({i, EItem::Finish, 0});
			}
			else
			{
				Waiting.push_back(i);
			}
		}
		// The next searches to make trials for, in level and path order.
		std::sort(Waiting.begin(), Waiting.end(), [&](size_t a, size_t b)
			{ return Before(a, b); });
		uint64_t Held = 0;
		std::vector<size_t> Admitted;
		for (const size_t i : Waiting)
		{
			const FSplitWork& W = Parts[i]->Work;
			const uint64_t Tree = static_cast<uint64_t>(W.Trials.size()) * (W.part.points.size() + W.part.triangles.size());
			if (!Admitted.empty() && Held + Tree > TreeBudget)
			{
				break;
			}
			Held += Tree;
			Admitted.push_back(i);
			for (size_t k = 0; k < W.Trials.size(); ++k)
			{
				Items.push_back({i, EItem::Trial, static_cast<int32_t>(k)});
			}
		}
		if (Items.empty())
		{
			break;
		}

		std::vector<std::exception_ptr> Errors;
		std::vector<uint8_t> bSearched(Items.size(), 0);
		zm_coacd::detail::Run(
			zm_coacd::Loop::SplitParts, CheckedItemCount(static_cast<int64_t>(Items.size())),
			[&](int Item)
			{
				const FItem& It = Items[static_cast<size_t>(Item)];
				FPart& P = *Parts[It.Part];
				switch (It.Kind)
				{
				case EItem::Prepare:
					bSearched[static_cast<size_t>(Item)] = PrepareSplit(P.Mesh, params, P.Work, P.Slots) ? 1 : 0;
					break;
				case EItem::Trial:
					RunRootTrial(P.Work.Root.get(), P.Work.params, It.Index, P.Work.Trials[static_cast<size_t>(It.Index)]);
					break;
				case EItem::Finish:
					FinishSplit(P.Work, P.Slots);
					break;
				}
			},
			true, &Errors);

		// A part meets its stages in order, so its first failure is the one
		// it would meet alone.
		for (size_t k = 0; k < Items.size(); ++k)
		{
			FPart& P = *Parts[Items[k].Part];
			if (P.Stage != EStage::Done && Errors[k])
			{
				Fail(P, Errors[k]);
			}
		}
		for (size_t k = 0; k < Items.size(); ++k)
		{
			const FItem& It = Items[k];
			FPart& P = *Parts[It.Part];
			if (P.Stage == EStage::Done)
			{
				continue;
			}
			if (It.Kind == EItem::Prepare)
			{
				P.Mesh = Model();
				if (bSearched[k] == 0)
				{
					Resolve(P);
				}
				else
				{
					P.Stage = P.Work.Trials.empty() ? EStage::Trialled : EStage::Prepared;
				}
			}
			else if (It.Kind == EItem::Trial)
			{
				// The part's trials all ran in this round.
				P.Stage = EStage::Trialled;
			}
			else
			{
				Resolve(P);
				const uint32_t Level = P.Level + 1;
				if (P.Slots.bPositive)
				{
					std::vector<uint8_t> Path = P.Path;
					Path.push_back(0);
					P.Children[0] = static_cast<int64_t>(Parts.size());
					Add(std::move(P.Slots.Positive), Level, std::move(Path));
				}
				if (P.Slots.bNegative)
				{
					std::vector<uint8_t> Path = Parts[It.Part]->Path;
					Path.push_back(1);
					Parts[It.Part]->Children[1] = static_cast<int64_t>(Parts.size());
					Add(std::move(Parts[It.Part]->Slots.Negative), Level, std::move(Path));
				}
			}
		}
		ReportLevels();
	}

	// The failure the iterations one after the other would meet.
	if (FailedLevel != UINT32_MAX)
	{
		size_t First = SIZE_MAX;
		for (size_t i = 0; i < Parts.size(); ++i)
		{
			if (Parts[i]->Work.Error && Parts[i]->Level == FailedLevel && (First == SIZE_MAX || Before(i, First)))
			{
				First = i;
			}
		}
		std::rethrow_exception(Parts[First]->Work.Error);
	}

	// Level by level, each in path order: the children of a level's parts in
	// their order, the positive half first.
	std::vector<size_t> LevelParts{0};
	while (!LevelParts.empty())
	{
		std::vector<size_t> NextLevel;
		for (const size_t i : LevelParts)
		{
			zm_coacd::PollCancellation();
			FPart& P = *Parts[i];
			if (P.Slots.bFinished)
			{
				Hulls.push_back(std::move(P.Slots.FinishedHull));
				FinishedMeshes.push_back(std::move(P.Slots.FinishedMesh));
			}
			for (const int64_t c : P.Children)
			{
				if (c >= 0)
				{
					NextLevel.push_back(static_cast<size_t>(c));
				}
			}
		}
		LevelParts = std::move(NextLevel);
	}
}

// Sends a notice of the merge to the host of the run (never from a helper).
void SendNotice(const char* Text)
{
	zm_coacd::CheckCancellation();
	const zm_coacd::Job* J = zm_coacd::CurrentJob;
	if (J != nullptr && !J->IsHelper && J->Callbacks != nullptr && J->Callbacks->Message != nullptr)
	{
		J->Callbacks->Message(J->Callbacks->User, Text);
	}
}

// One candidate of a refinement round: the merged hull and mesh of its pair,
// their samples and the prepared surface distance, then the distance found.
struct FExactWork
{
	Model H;
	Model M;
	FMeshTerms TermsM;
	std::vector<vec3d> XA;
	std::vector<int32_t> IA;
	std::vector<vec3d> XB;
	std::vector<int32_t> IB;
	std::unique_ptr<FSurfaceDistance> Distance;
	// Lowest query known to exceed the bound; later ones need not run.
	std::atomic<size_t> FirstExceeded{SIZE_MAX};
	// Largest distance found so far below the bound, shared by the ranges.
	std::atomic<double> Floor{0.0};
	double h = 0.0;
	bool bInexact = false;
};

// Query samples per work item when one round spreads its candidates' distances.
constexpr size_t QueriesPerSlice = 256;
// Candidates refined together per thread: before the first merge hundreds of
// pairs may need their exact cost, and each round ends in a wait for its
// slowest item, so a round takes several per thread (each holds its merged
// pair and samples until the round ends).
constexpr size_t CandidatesPerThread = 4;

// The merge's pair tables and the two pair evaluations.
class FHullMerge
{
public:
	FHullMerge(std::vector<Model>& InMeshes, std::vector<Model>& InHulls, Params& InParams, double InGate)
		: Meshes(InMeshes), Hulls(InHulls), params(InParams), Gate(InGate)
	{
	}

	void Run();

private:
	std::vector<Model>& Meshes;
	std::vector<Model>& Hulls;
	Params& params;
	double Gate;
	// Each mesh's terms, kept with it: a merged mesh's are its two meshes'
	// joined, and every exact cost samples and measures one.
	std::vector<FMeshTerms> MeshTerms;
	// Each mesh's slabs (from its hull's directions), which bound the
	// surface distance of its pairs from below.
	std::vector<FPartSlabs> Slabs;
	// Each hull's box, which most pairs' gates need alone.
	std::vector<FPointBox> Boxes;
	// The merged hulls the last re-costing made, of hull KeptFor with each
	// other hull (by index; marked in bKept): most candidates of the next
	// rounds are among those pairs.
	std::vector<Model> KeptHulls;
	std::vector<uint8_t> bKept;
	int64_t KeptFor = -1;

	std::vector<double> Cost;
	std::vector<uint8_t> Final;
	std::vector<uint8_t> Order;

	// Keep, when given, receives the merged hull.
	void FirstCost(int64_t p, int64_t x, int64_t y, Model* Keep = nullptr)
	{
		if (!MeshDistBelow(Hulls[static_cast<size_t>(x)], Hulls[static_cast<size_t>(y)], Gate, Boxes[static_cast<size_t>(x)], Boxes[static_cast<size_t>(y)]))
		{
			Cost[static_cast<size_t>(p)] = DBL_MAX;
			Final[static_cast<size_t>(p)] = 1;
			return;
		}
		// Re-seeded only for a pair that is evaluated: nothing of a barred
		// pair draws from it, and seeding costs more than most gates.
		random_engine.seed(params.seed);
		Model H;
		MergeCH(Hulls[static_cast<size_t>(x)], Hulls[static_cast<size_t>(y)], H, params);
		Model M;
		MergeMesh(Meshes[static_cast<size_t>(x)], Meshes[static_cast<size_t>(y)], M);
		// The volume cost raised to a lower bound of the surface distance: it
		// orders the pairs as well and lies below the exact cost, and most
		// pairs whose volume cost alone is low never need their exact cost.
		FMeshTerms TermsM;
		JoinMeshTermsInPlace(MeshTerms[static_cast<size_t>(x)], MeshTerms[static_cast<size_t>(y)], TermsM);
		Cost[static_cast<size_t>(p)] = SurfaceDistanceLowerBound(M, TermsM, H, Slabs[static_cast<size_t>(x)], Slabs[static_cast<size_t>(y)], params.sample_resolution, params.seed, ComputeRv(M, H, params.cost_weight));
		Final[static_cast<size_t>(p)] = 0;
		if (Keep != nullptr)
		{
			*Keep = std::move(H);
		}
	}

	void ExactCost(int64_t p, double Bound)
	{
		Model H;
		Model M;
		FMeshTerms TermsM;
		BuildPair(p, H, M, TermsM);
		random_engine.seed(params.seed);
		bool bInexact = false;
		const double h = ComputeHb(M, H, params.sample_resolution, params.seed, false, Bound, &bInexact, &TermsM);
		SetExactCost(p, h, bInexact);
	}

	void SetExactCost(int64_t p, double h, bool bInexact)
	{
		// Refined costs never fall below the lower bound they replace.
		double& c = Cost[static_cast<size_t>(p)];
		if (h > c)
		{
			c = h;
		}
		Final[static_cast<size_t>(p)] = bInexact ? 0 : 1;
	}

	// What ComputeHb does before its distance: merged hull and mesh, both
	// sample sets and both trees. Leaves no distance when a set is empty.
	void PrepareExactCost(int64_t p, FExactWork& W)
	{
		BuildPair(p, W.H, W.M, W.TermsM);
		random_engine.seed(params.seed);
		if (!ExtractHausdorffSamples(W.M, W.H, params.sample_resolution, params.seed, W.XA, W.IA, W.XB, W.IB, &W.TermsM))
		{
			W.h = DBL_MAX;
			return;
		}
		zm_coacd::CheckCancellation();
		W.Distance = std::make_unique<FSurfaceDistance>(W.M, W.XA, W.IA, W.H, W.XB, W.IB, &W.TermsM);
		// The two directions' trees as two items that the round's threads
		// with nothing left share, as they share the ranges measured next:
		// the largest merged meshes hold up the end of a round.
		zm_coacd::detail::Run(
			zm_coacd::Loop::MergeDistanceRanges, 2, [&](int Pass)
			{
				if (Pass == 0)
				{
					W.Distance->PrepareFirstPass();
				}
				else
				{
					W.Distance->PrepareSecondPass();
				} },
			false, nullptr);
	}

	// The merged hull, mesh and mesh terms of pair p, in the order its first cost used.
	void BuildPair(int64_t p, Model& H, Model& M, FMeshTerms& TermsM)
	{
		int64_t i = 0;
		int64_t j = 0;
		DecodeMergePair(p, i, j);
		const int64_t x = Order[static_cast<size_t>(p)] != 0 ? i : j;
		const int64_t y = Order[static_cast<size_t>(p)] != 0 ? j : i;
		const int64_t Other = i == KeptFor ? j : (j == KeptFor ? i : -1);
		if (Other >= 0 && bKept[static_cast<size_t>(Other)] != 0)
		{
			H = KeptHulls[static_cast<size_t>(Other)];
		}
		else
		{
			MergeCH(Hulls[static_cast<size_t>(x)], Hulls[static_cast<size_t>(y)], H, params);
		}
		MergeMesh(Meshes[static_cast<size_t>(x)], Meshes[static_cast<size_t>(y)], M);
		JoinMeshTermsInPlace(MeshTerms[static_cast<size_t>(x)], MeshTerms[static_cast<size_t>(y)], TermsM);
	}

	// Smallest cost below the largest double, lowest index on a tie; -1 when none.
	int64_t FindBest() const
	{
		int64_t Best = -1;
		double BestCost = DBL_MAX;
		const int64_t P = static_cast<int64_t>(Cost.size());
		for (int64_t p = 0; p < P; ++p)
		{
			const double c = Cost[static_cast<size_t>(p)];
			if (c < BestCost)
			{
				Best = p;
				BestCost = c;
			}
		}
		return Best;
	}

	// The slabs of a merged hull and mesh, which every re-costed pair reads:
	// a large merged mesh has its directions' extents shared out.
	void SlabsOfMerged(int64_t j)
	{
		FPartSlabs& S = Slabs[static_cast<size_t>(j)];
		const Model& Part = Meshes[static_cast<size_t>(j)];
		ComputePartSlabDirections(Hulls[static_cast<size_t>(j)], S);
		const size_t NumDirections = S.Low.size();
		constexpr size_t DirectionsPerItem = 16;
		const size_t PerItem = Part.points.size() * NumDirections > 65536 ? DirectionsPerItem : std::max<size_t>(NumDirections, 1);
		const size_t Items = (NumDirections + PerItem - 1) / PerItem;
		zm_coacd::detail::Run(
			zm_coacd::Loop::MergeUpdateCosts, CheckedItemCount(static_cast<int64_t>(Items)),
			[&](int Item)
			{
				const size_t Begin = static_cast<size_t>(Item) * PerItem;
				const size_t End = std::min(NumDirections, Begin + PerItem);
				ComputePartSlabExtents(Part, S, Begin, End);
			},
			false, nullptr);
	}

	void RefineCandidates(int64_t Best, double Bound, int32_t Concurrency);
	void RefineTogether(const std::vector<std::pair<double, int64_t>>& Candidates, size_t m, double Bound);
	// The prepared distance of one candidate, its ranges of queries shared out.
	void MeasureInRanges(FExactWork& W, double Bound);
	void NoMergeNotice(int64_t n) const
	{
		if (params.max_hulls > 0 && n > params.max_hulls)
		{
			SendNotice("No further valid merges are available; the hull count limit could not be met.");
		}
	}
};

void FHullMerge::RefineCandidates(int64_t Best, double Bound, int32_t Concurrency)
{
	// One pass finds the cheapest final pair and the Limit cheapest pairs
	// that are not final and cost at most the bound, in (cost, index) order:
	// the candidates are the ones of those below that final pair.
	const size_t Limit = static_cast<size_t>(Concurrency) * CandidatesPerThread;
	const int64_t P = static_cast<int64_t>(Cost.size());
	int64_t LowestFinal = -1;
	double LowestFinalCost = DBL_MAX;
	std::vector<std::pair<double, int64_t>> Candidates;
	Candidates.reserve(Limit + 1);
	for (int64_t p = 0; p < P; ++p)
	{
		const double c = Cost[static_cast<size_t>(p)];
		if (Final[static_cast<size_t>(p)] != 0)
		{
			if (c < LowestFinalCost)
			{
				LowestFinal = p;
				LowestFinalCost = c;
			}
			continue;
		}
		// Indices rise, so a pair of the same cost as the last kept comes after it.
		if (!(c <= Bound) || (Candidates.size() == Limit && !(c < Candidates.back().first)))
		{
			continue;
		}
		const auto At = std::upper_bound(Candidates.begin(), Candidates.end(), c, [](double Value, const std::pair<double, int64_t>& Kept)
			{ return Value < Kept.first; });
		Candidates.insert(At, {c, p});
		if (Candidates.size() > Limit)
		{
			Candidates.pop_back();
		}
	}
	size_t m = 0;
	while (m < Candidates.size() && (Candidates[m].first < LowestFinalCost || (LowestFinal >= 0 && Candidates[m].first == LowestFinalCost && Candidates[m].second < LowestFinal)))
	{
		++m;
	}
	// The best pair heads the list, being the cheapest pair that is not final;
	// when it is the only candidate, its distance alone is spread.
	if (m == 0 || Candidates[0].second != Best)
	{
		ExactCost(Best, Bound);
		return;
	}
	RefineTogether(Candidates, m, Bound);
}

void FHullMerge::RefineTogether(const std::vector<std::pair<double, int64_t>>& Candidates, size_t m, double Bound)
{
	// One item per candidate: its merged hull and mesh, samples and trees,
	// then its distance in ranges that the round's threads share as they
	// finish their own candidates, so no thread waits for the slowest
	// preparation before measuring.
	std::vector<FExactWork> Work(m);
	std::vector<std::exception_ptr> Errors;
	zm_coacd::detail::Run(
		zm_coacd::Loop::MergeExactCosts, static_cast<int>(m),
		[&](int k)
		{
			FExactWork& W = Work[static_cast<size_t>(k)];
			PrepareExactCost(Candidates[static_cast<size_t>(k)].second, W);
			if (W.Distance)
			{
				MeasureInRanges(W, Bound);
			}
		},
		true, &Errors);

	for (size_t k = 0; k < m; ++k)
	{
		if (Errors[k])
		{
			// Only the best pair's failure matters; the others were work done ahead.
			if (k == 0)
			{
				std::rethrow_exception(Errors[k]);
			}
			continue;
		}
		SetExactCost(Candidates[k].second, Work[k].h, Work[k].bInexact);
	}
}

void FHullMerge::MeasureInRanges(FExactWork& W, double Bound)
{
	struct FQueries
	{
		size_t Begin;
		size_t End;
	};
	std::vector<FQueries> Slices;
	const size_t Passes[3] = {0, W.Distance->FirstPassQueries(), W.Distance->NumQueries()};
	for (int Pass = 0; Pass < 2; ++Pass)
	{
		for (size_t Begin = Passes[Pass]; Begin < Passes[Pass + 1]; Begin += QueriesPerSlice)
		{
			Slices.push_back({Begin, std::min(Begin + QueriesPerSlice, Passes[Pass + 1])});
		}
	}
	std::vector<FSurfaceDistance::FRange> Ranges(Slices.size());
	std::vector<std::exception_ptr> SliceErrors;
	zm_coacd::detail::Run(
		zm_coacd::Loop::MergeDistanceRanges, CheckedItemCount(static_cast<int64_t>(Slices.size())),
		[&](int Item)
		{
			const FQueries& S = Slices[static_cast<size_t>(Item)];
			// Queries after one known to exceed the bound cannot change the result.
			if (S.Begin > W.FirstExceeded.load(std::memory_order_relaxed))
			{
				return;
			}
			FSurfaceDistance::FRange& R = Ranges[static_cast<size_t>(Item)];
			R = W.Distance->Measure(S.Begin, S.End, Bound, 0.0, &W.Floor);
			if (R.bExceeded)
			{
				size_t Known = W.FirstExceeded.load(std::memory_order_relaxed);
				while (R.ExceededAt < Known && !W.FirstExceeded.compare_exchange_weak(Known, R.ExceededAt, std::memory_order_relaxed))
				{
				}
			}
		},
		true, &SliceErrors);

	// Fold the ranges in query order, as the serial distance runs.
	double h = 0.0;
	bool bInexact = false;
	for (size_t Slice = 0; Slice < Slices.size(); ++Slice)
	{
		if (SliceErrors[Slice])
		{
			std::rethrow_exception(SliceErrors[Slice]);
		}
		if (FSurfaceDistance::Fold(Ranges[Slice], h))
		{
			bInexact = true;
			break;
		}
	}
	W.h = h;
	W.bInexact = bInexact;
}

void FHullMerge::Run()
{
	int64_t n = static_cast<int64_t>(Hulls.size());
	if (n < 2)
	{
		return;
	}
	// 64-bit pair arithmetic: with 32 bits n(n - 1)/2 overflows beyond 23,170 hulls.
	const int64_t Pairs = n * (n - 1) / 2;
	if (Pairs > MaxMergePairs)
	{
		throw std::runtime_error("CoACD produced " + std::to_string(n) + " convex parts, more than the hull merge can pair (at most " + std::to_string(MaxMergePairs) + " pairs, about 8192 parts); raise the concavity threshold.");
	}
	if (Meshes.size() != Hulls.size())
	{
		throw std::logic_error("CoACD merge needs one mesh per hull.");
	}

	MeshTerms.resize(Meshes.size());
	for (size_t m = 0; m < Meshes.size(); ++m)
	{
		ComputeMeshTerms(Meshes[m], MeshTerms[m]);
	}
	Slabs.resize(Meshes.size());
	Boxes.resize(Hulls.size());
	for (size_t m = 0; m < Meshes.size(); ++m)
	{
		ComputePartSlabs(Hulls[m], Meshes[m], Slabs[m]);
		ComputePointBox(Hulls[m], Boxes[m]);
	}

	Cost.assign(static_cast<size_t>(Pairs), 0.0);
	Final.assign(static_cast<size_t>(Pairs), 0);
	Order.assign(static_cast<size_t>(Pairs), 1);

	zm_coacd::detail::Run(
		zm_coacd::Loop::MergePairCosts, CheckedItemCount(Pairs),
		[&](int p)
		{
			int64_t i = 0;
			int64_t j = 0;
			DecodeMergePair(p, i, j);
			FirstCost(p, i, j);
		},
		false, nullptr);

	const int32_t Concurrency = zm_coacd::detail::FanOutThreads();

	for (;;)
	{
		zm_coacd::PollCancellation();

		double Bound = params.threshold;
		if (params.max_hulls > 0 && n == params.max_hulls)
		{
			Bound = params.threshold + 0.005;
		}
		else if (params.max_hulls > 0 && n > params.max_hulls)
		{
			Bound = DBL_MAX;
		}

		int64_t Best = FindBest();
		if (Best < 0)
		{
			NoMergeNotice(n);
			return;
		}
		while (Final[static_cast<size_t>(Best)] == 0 && Cost[static_cast<size_t>(Best)] <= Bound)
		{
			zm_coacd::PollCancellation();
			if (Concurrency < 2)
			{
				ExactCost(Best, Bound);
			}
			else
			{
				RefineCandidates(Best, Bound, Concurrency);
			}
			Best = FindBest();
			if (Best < 0)
			{
				NoMergeNotice(n);
				return;
			}
		}

		const double k = Cost[static_cast<size_t>(Best)];
		if (params.max_hulls > 0)
		{
			if (!(n > params.max_hulls || k <= params.threshold))
			{
				if (n == params.max_hulls && k > params.threshold + 0.005)
				{
					SendNotice(zm_coacd::ThresholdExceededNotice);
				}
				return;
			}
		}
		else if (!(k <= params.threshold))
		{
			return;
		}
		if (Final[static_cast<size_t>(Best)] == 0)
		{
			throw std::logic_error("CoACD merge reached an inexact cost.");
		}

		// Merge hull i into hull j (i > j), always with the larger index first.
		int64_t i = 0;
		int64_t j = 0;
		DecodeMergePair(Best, i, j);
		{
			// The last re-costing's merged hull of the pair, when it was built
			// in this order (the larger index first), is the one to build.
			const int64_t Other = i == KeptFor ? j : (j == KeptFor ? i : -1);
			Model H;
			if (Other >= 0 && bKept[static_cast<size_t>(Other)] != 0 && Order[static_cast<size_t>(Best)] != 0)
			{
				H = std::move(KeptHulls[static_cast<size_t>(Other)]);
			}
			else
			{
				MergeCH(Hulls[static_cast<size_t>(i)], Hulls[static_cast<size_t>(j)], H, params);
			}
			KeptFor = -1;
			Hulls[static_cast<size_t>(j)] = std::move(H);
			ComputePointBox(Hulls[static_cast<size_t>(j)], Boxes[static_cast<size_t>(j)]);
			Model M;
			MergeMesh(Meshes[static_cast<size_t>(i)], Meshes[static_cast<size_t>(j)], M);
			Meshes[static_cast<size_t>(j)] = std::move(M);
			FMeshTerms Terms;
			JoinMeshTerms(MeshTerms[static_cast<size_t>(i)], MeshTerms[static_cast<size_t>(j)], Terms);
			MeshTerms[static_cast<size_t>(j)] = std::move(Terms);
			SlabsOfMerged(j);
		}
		const int64_t e = n - 1;
		std::swap(Hulls[static_cast<size_t>(i)], Hulls[static_cast<size_t>(e)]);
		Hulls.pop_back();
		std::swap(Meshes[static_cast<size_t>(i)], Meshes[static_cast<size_t>(e)]);
		Meshes.pop_back();
		std::swap(MeshTerms[static_cast<size_t>(i)], MeshTerms[static_cast<size_t>(e)]);
		MeshTerms.pop_back();
		std::swap(Slabs[static_cast<size_t>(i)], Slabs[static_cast<size_t>(e)]);
		Slabs.pop_back();
		std::swap(Boxes[static_cast<size_t>(i)], Boxes[static_cast<size_t>(e)]);
		Boxes.pop_back();
		n -= 1;

		// Re-cost the merged hull against every other hull of the new numbering.
		// The few hulls near it hold nearly all the work: they go first, the
		// largest first, so that the many quick gates fill the threads'
		// ends instead of one long pair.
		std::vector<int64_t> Others;
		Others.reserve(static_cast<size_t>(n));
		for (int64_t k2 = 0; k2 < n; ++k2)
		{
			if (k2 != j)
			{
				Others.push_back(k2);
			}
		}
		const auto Near = std::stable_partition(Others.begin(), Others.end(), [&](int64_t k2)
			{ return BoxesWithinGate(Boxes[static_cast<size_t>(j)], Boxes[static_cast<size_t>(k2)], Gate); });
		std::stable_sort(Others.begin(), Near, [&](int64_t L, int64_t R)
			{ return Meshes[static_cast<size_t>(L)].triangles.size() > Meshes[static_cast<size_t>(R)].triangles.size(); });
		KeptHulls.assign(static_cast<size_t>(n), Model());
		bKept.assign(static_cast<size_t>(n), 0);
		zm_coacd::detail::Run(
			zm_coacd::Loop::MergeUpdateCosts, CheckedItemCount(static_cast<int64_t>(Others.size())),
			[&](int Item)
			{
				const int64_t Other = Others[static_cast<size_t>(Item)];
				const int64_t p = Other < j ? MergePairIndex(j, Other) : MergePairIndex(Other, j);
				FirstCost(p, j, Other, &KeptHulls[static_cast<size_t>(Other)]);
				bKept[static_cast<size_t>(Other)] = KeptHulls[static_cast<size_t>(Other)].points.empty() ? 0 : 1;
				Order[static_cast<size_t>(p)] = Other < j ? 1 : 0;
			},
			false, nullptr);
		KeptFor = j;

		// The former last hull now sits at i: move its entries instead of recomputing them.
		if (i != e)
		{
			for (int64_t k2 = 0; k2 < i; ++k2)
			{
				if (k2 == j)
				{
					continue;
				}
				const size_t To = static_cast<size_t>(MergePairIndex(i, k2));
				const size_t From = static_cast<size_t>(MergePairIndex(e, k2));
				Cost[To] = Cost[From];
				Final[To] = Final[From];
				Order[To] = Order[From];
			}
			for (int64_t k2 = i + 1; k2 < e; ++k2)
			{
				const size_t To = static_cast<size_t>(MergePairIndex(k2, i));
				const size_t From = static_cast<size_t>(MergePairIndex(e, k2));
				Cost[To] = Cost[From];
				Final[To] = Final[From];
				Order[To] = Order[From] != 0 ? 0 : 1;
			}
		}

		const size_t NewPairs = static_cast<size_t>(n * (n - 1) / 2);
		Cost.resize(NewPairs);
		Final.resize(NewPairs);
		Order.resize(NewPairs);
	}
}

} // namespace

void DecodeMergePair(int64_t p, int64_t& i, int64_t& j)
{
	int64_t c = static_cast<int64_t>((std::floor(std::sqrt(8.0 * static_cast<double>(p) + 1.0)) - 1.0) / 2.0);
	// The square root is exact for the pair counts the merge accepts; the
	// corrections only guard the rounding of much larger values.
	while (c > 0 && c * (c + 1) / 2 > p)
	{
		--c;
	}
	while ((c + 1) * (c + 2) / 2 <= p)
	{
		++c;
	}
	i = c + 1;
	j = p - c * (c + 1) / 2;
}

void MergeCH(Model& a, Model& b, Model& out, Params& params)
{
	Model Both;
	MergeMesh(a, b, Both);
	// Load gives the combined model its box, which the "box" hull kind reads.
	Model Loaded;
	Loaded.Load(std::move(Both.points), std::move(Both.triangles));
	Loaded.ComputeAPX(out, params.approx_mode, true);
}

void MergeConvexHulls(std::vector<Model>& meshes, std::vector<Model>& cvxs, Params& params, double epsilon)
{
	if (cvxs.size() < 2)
	{
		return;
	}
	std::vector<Model> MeshCopy = meshes;
	FHullMerge Merge(MeshCopy, cvxs, params, epsilon);
	Merge.Run();
}

std::vector<Model> Compute(Model& mesh, Params& params)
{
	std::vector<Model> hulls;
	std::vector<Model> finished_meshes;

	zm_coacd::Progress(0.15, "Decomposing mesh");
	// About what the first iteration's single search holds (a trial keeps the
	// two halves of its cut, no copy of the part), so later iterations with
	// many parts searched side by side stay near that peak; the first levels'
	// few large parts are then searched side by side, and a batch still holds
	// tens of parts, enough trials for every thread.
	const uint64_t TreeBudget = 64 * static_cast<uint64_t>(mesh.points.size() + mesh.triangles.size());
	FPartLoop(params, TreeBudget).Run(mesh, hulls, finished_meshes);

	zm_coacd::Progress(0.8, "Merging convex pieces");
	if (params.use_merge)
	{
		MergeConvexHulls(finished_meshes, hulls, params, 0.01);
	}
	if (params.use_decimate)
	{
		DecimateConvexHulls(hulls, params);
	}
	if (params.use_extrude)
	{
		ExtrudeConvexHulls(hulls, params, 1e-4);
	}
	return hulls;
}

void DecimateConvexHulls(std::vector<Model>& cvxs, Params& params)
{
	for (Model& ch : cvxs)
	{
		zm_coacd::PollCancellation();
		DecimateCH(ch, params.max_hull_vertices, params.approx_mode);
	}
}

namespace
{
struct FDecimationEdge
{
	double Length = 0.0;
	int32_t First = 0;
	int32_t Second = 0;

	bool operator<(const FDecimationEdge& Other) const
	{
		if (Length != Other.Length)
		{
			return Length < Other.Length;
		}
		if (First != Other.First)
		{
			return First < Other.First;
		}
		return Second < Other.Second;
	}
};

double PointDistance(const vec3d& p, const vec3d& q)
{
	const vec3d d = Sub(p, q);
	return std::sqrt(Dot(d, d));
}
}

void DecimateCH(Model& ch, int tgt_pts, std::string apx_mode)
{
	int64_t count = static_cast<int64_t>(ch.points.size());
	if (count <= tgt_pts)
	{
		return;
	}

	std::vector<FDecimationEdge> edges;
	for (const vec3i& t : ch.triangles)
	{
		zm_coacd::PollCancellation();
		const auto Record = [&](int32_t g, int32_t h)
		{ edges.push_back({PointDistance(ch.points[static_cast<size_t>(g)], ch.points[static_cast<size_t>(h)]), g, h}); };
		if (t[1] < t[0])
		{
			Record(t[0], t[1]);
		}
		if (t[2] < t[1])
		{
			Record(t[1], t[2]);
		}
		if (t[0] < t[2])
		{
			Record(t[2], t[0]);
		}
	}
	// Without edges there is nothing to collapse; the hull stays as it is.
	if (edges.empty())
	{
		return;
	}

	std::vector<int32_t> removed;
	while (count > tgt_pts)
	{
		zm_coacd::PollCancellation();
		std::sort(edges.begin(), edges.end());
		// Every edge died (the limit is below what the hull can give up).
		if (edges[0].Length == DBL_MAX)
		{
			break;
		}
		const int32_t f = edges[0].First;
		const int32_t s = edges[0].Second;
		const vec3d Pf = ch.points[static_cast<size_t>(f)];
		const vec3d Ps = ch.points[static_cast<size_t>(s)];
		ch.points.push_back({(Pf[0] + Ps[0]) / 2.0, (Pf[1] + Ps[1]) / 2.0, (Pf[2] + Ps[2]) / 2.0});
		const int32_t u = static_cast<int32_t>(ch.points.size() - 1);
		removed.push_back(f);
		removed.push_back(s);
		edges[0].Length = DBL_MAX;

		const vec3d Pu = ch.points[static_cast<size_t>(u)];
		for (FDecimationEdge& E : edges)
		{
			zm_coacd::PollCancellation();
			if (E.First == f && E.Second == s)
			{
				E.Length = DBL_MAX;
			}
			else if (E.First == f || E.First == s)
			{
				E = {PointDistance(Pu, ch.points[static_cast<size_t>(E.Second)]), u, E.Second};
			}
			else if (E.Second == f || E.Second == s)
			{
				E = {PointDistance(Pu, ch.points[static_cast<size_t>(E.First)]), u, E.First};
			}
		}
		--count;
	}

	std::vector<vec3d> survivors;
	for (size_t v = 0; v < ch.points.size(); ++v)
	{
		if (std::find(removed.begin(), removed.end(), static_cast<int32_t>(v)) == removed.end())
		{
			survivors.push_back(ch.points[v]);
		}
	}
	Model Remaining;
	Remaining.Load(std::move(survivors), {});
	Model Rebuilt;
	Remaining.ComputeAPX(Rebuilt, apx_mode, true);
	ch = std::move(Rebuilt);
}

void ExtrudeConvexHulls(std::vector<Model>& cvxs, Params& params, double eps)
{
	const size_t n = cvxs.size();
	for (size_t i = 0; i < n; ++i)
	{
		zm_coacd::PollCancellation();
		for (size_t j = 0; j < n; ++j)
		{
			zm_coacd::PollCancellation();
			Model A = cvxs[i];
			Model B = cvxs[j];
			Plane plane;
			const double dist = MeshDist(A, B);
			const bool bOverlap = ComputeOverlapFace(A, B, plane);
			if (eps > dist && bOverlap)
			{
				ExtrudeCH(A, plane, params, params.extrude_margin);
				cvxs[i] = A;
				ExtrudeCH(B, plane, params, params.extrude_margin);
				cvxs[j] = B;
			}
		}
	}
}

void ExtrudeCH(Model& ch, Plane overlap_plane, Params& params, double margin)
{
	const auto Value = [&](const vec3d& p)
	{ return overlap_plane.a * p[0] + overlap_plane.b * p[1] + overlap_plane.c * p[2] + overlap_plane.d; };
	int64_t side = 0;
	for (const vec3d& p : ch.points)
	{
		zm_coacd::PollCancellation();
		const double v = Value(p);
		if (v > 1e-4)
		{
			++side;
		}
		else if (v < -1e-4)
		{
			--side;
		}
	}
	const double s = side > 0 ? 1.0 : -1.0;
	std::vector<vec3d> moved = ch.points;
	for (vec3d& p : moved)
	{
		zm_coacd::PollCancellation();
		if (!(std::fabs(Value(p)) > 1e-4))
		{
			p[0] -= s * margin * overlap_plane.a;
			p[1] -= s * margin * overlap_plane.b;
			p[2] -= s * margin * overlap_plane.c;
		}
	}
	// A fresh model gets the moved points' box, which the "box" hull kind reads.
	Model Moved;
	Moved.Load(std::move(moved), ch.triangles);
	Model Rebuilt;
	Moved.ComputeAPX(Rebuilt, params.approx_mode, true);
	ch = std::move(Rebuilt);
}

namespace
{
// Whether some triangle, queried in order, meets another that is not its
// neighbour. The answer is the first triangle's whose query either reports
// an intersection or throws, as a serial walk meets them: with threads to
// spare, contiguous runs of query triangles go side by side, each stops at
// its first outcome (and once a lower triangle is known to have one), and
// the lowest outcome decides; a thrown error is rethrown as it stands.
bool SelfIntersects(BVH& bvh, const std::vector<vec3i>& triangles)
{
	const int64_t count = static_cast<int64_t>(triangles.size());
	const int32_t threads = zm_coacd::detail::FanOutThreads();
	// Below this a query walk is too short to be worth the hand-over.
	constexpr int64_t MinQueriesPerRun = 256;
	if (threads < 2 || count < 2 * MinQueriesPerRun)
	{
		for (const vec3i& t : triangles)
		{
			zm_coacd::PollCancellation();
			if (bvh.IntersectBVH(t, bvh.rootIndex))
			{
				return true;
			}
		}
		return false;
	}

	// Several runs per thread, since queries of long triangles cost far more
	// than others and cluster in the triangle order.
	const int64_t runs = std::min<int64_t>(static_cast<int64_t>(threads) * 8, count / MinQueriesPerRun);
	struct FOutcome
	{
		int64_t triangle = -1;
		std::exception_ptr error;
	};
	std::vector<FOutcome> outcomes(static_cast<size_t>(runs));
	std::atomic<int64_t> lowest{count};
	zm_coacd::detail::Run(
		zm_coacd::Loop::ManifoldQueries, static_cast<int>(runs),
		[&](int r)
		{
			const int64_t first = count * r / runs;
			const int64_t last = count * (r + 1) / runs;
			for (int64_t i = first; i < last; ++i)
			{
				if (lowest.load(std::memory_order_relaxed) < i)
				{
					return;
				}
				zm_coacd::PollCancellation();
				FOutcome& outcome = outcomes[static_cast<size_t>(r)];
				try
				{
					if (!bvh.IntersectBVH(triangles[static_cast<size_t>(i)], bvh.rootIndex))
					{
						continue;
					}
				}
				catch (const zm_coacd::Cancelled&)
				{
					throw;
				}
				catch (...)
				{
					outcome.error = std::current_exception();
				}
				outcome.triangle = i;
				int64_t known = lowest.load(std::memory_order_relaxed);
				while (i < known && !lowest.compare_exchange_weak(known, i, std::memory_order_relaxed))
				{
				}
				return;
			}
		},
		false, nullptr);
	for (const FOutcome& outcome : outcomes)
	{
		if (outcome.triangle >= 0)
		{
			if (outcome.error)
			{
				std::rethrow_exception(outcome.error);
			}
			return true;
		}
	}
	return false;
}
}

bool IsManifold(Model& input)
{
	// The BVH needs a triangle; an empty model encloses nothing.
	if (input.triangles.empty())
	{
		return false;
	}

	// Directed edges as 64-bit keys; a sorted list answers the same
	// membership questions as an ordered map, with far less memory.
	const auto Key = [](int32_t u, int32_t v)
	{ return (static_cast<uint64_t>(static_cast<uint32_t>(u)) << 32) | static_cast<uint32_t>(v); };
	std::vector<uint64_t> edges;
	edges.reserve(input.triangles.size() * 3);
	for (const vec3i& t : input.triangles)
	{
		zm_coacd::PollCancellation();
		edges.push_back(Key(t[0], t[1]));
		edges.push_back(Key(t[1], t[2]));
		edges.push_back(Key(t[2], t[0]));
	}
	std::vector<uint64_t> sorted = edges;
	std::sort(sorted.begin(), sorted.end());
	// A directed edge used twice: a flipped or duplicated triangle, or a non-manifold edge.
	if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
	{
		return false;
	}
	for (const uint64_t e : edges)
	{
		zm_coacd::PollCancellation();
		const uint64_t reverse = (e << 32) | (e >> 32);
		if (!std::binary_search(sorted.begin(), sorted.end(), reverse))
		{
			return false;
		}
	}

	{
		BVH bvh(input);
		if (SelfIntersects(bvh, input.triangles))
		{
			return false;
		}
	}

	if (MeshVolume(input) < 0.0)
	{
		for (vec3i& t : input.triangles)
		{
			std::swap(t[0], t[1]);
		}
	}
	return true;
}

}
