#include "cost.h"

#include <cmath>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace coacd
{
namespace
{
constexpr double LargestDouble = 1.7976931348623157e308;
constexpr double FourPi = 12.5663706;

double Length(const vec3d& v)
{
	return std::sqrt(Dot(v, v));
}

double VolumeCost(Model& Part, Model& Hull, double k)
{
	return VolumeCostOf(MeshVolume(Part), MeshVolume(Hull), k);
}
}

double VolumeCostOf(double PartVolume, double HullVolume, double k)
{
	return k * std::pow(std::fabs(PartVolume - HullVolume) * 3.0 / FourPi, 0.3333333333333333);
}

namespace
{
void MakeTriangleTerms(const vec3d& A, const vec3d& B, const vec3d& C, FTriangleTerms& T)
{
	T.A = A;
	T.B = B;
	T.C = C;
	vec3d n = Cross(Sub(B, A), Sub(C, A));
	const double NLength = Length(n);
	n = {n[0] / NLength, n[1] / NLength, n[2] / NLength};
	T.n = n;
	T.d0 = -Dot(n, A);
	T.nLength = Length(n);
	T.AB = Sub(B, A);
	T.BC = Sub(C, B);
	T.CA = Sub(A, C);
	T.AminusB = Sub(A, B);
	T.BminusC = Sub(B, C);
	T.CminusA = Sub(C, A);
	T.LAB = Length(T.AminusB);
	T.LBC = Length(T.BminusC);
	T.LCA = Length(T.CminusA);
}

double SegmentDistance(const vec3d& p, const vec3d& S1, const vec3d& S0minusS1, const double L)
{
	const double t = Dot(Sub(p, S1), S0minusS1) / L;
	if (t > L || t < 0.0)
	{
		return LargestDouble;
	}
	const double ToS1 = Length(Sub(p, S1));
	const double Square = ToS1 * ToS1 - t * t;
	return std::sqrt(Square > 0.0 ? Square : 0.0);
}

// dist_point2triangle(p, A, B, C) from the triangle's terms.
double TriangleDistance(const vec3d& p, const FTriangleTerms& T)
{
	const vec3d& n = T.n;
	const double s = Dot(n, p) + T.d0;
	const double dist = std::fabs(s) / T.nLength;

	vec3d q = p;
	if (s > 1e-8)
	{
		q = Sub(p, Scale(n, dist));
	}
	else if (s < -1e-8)
	{
		q = Add(p, Scale(n, dist));
	}

	// The face normal of the corners is the unit normal above.
	if (Dot(Cross(T.AB, Sub(q, T.A)), n) > 0.0 && Dot(Cross(T.BC, Sub(q, T.B)), n) > 0.0 && Dot(Cross(T.CA, Sub(q, T.C)), n) > 0.0)
	{
		return dist;
	}

	const double Candidates[6] = {
		SegmentDistance(p, T.B, T.AminusB, T.LAB),
		SegmentDistance(p, T.C, T.BminusC, T.LBC),
		SegmentDistance(p, T.A, T.CminusA, T.LCA),
		Length(Sub(p, T.A)),
		Length(Sub(p, T.B)),
		Length(Sub(p, T.C)),
	};
	double Smallest = Candidates[0];
	for (int I = 1; I < 6; ++I)
	{
		if (Candidates[I] < Smallest)
		{
			Smallest = Candidates[I];
		}
	}
	return Smallest;
}

double SquaredDistance(const vec3d& a, const vec3d& b)
{
	double Dist = 0.0;
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		const double d = a[Axis] - b[Axis];
		Dist += d * d;
	}
	return Dist;
}

double LargestMagnitude(const std::vector<vec3d>& Points, double Largest)
{
	for (const vec3d& P : Points)
	{
		for (const double V : P)
		{
			Largest = std::fabs(V) > Largest ? std::fabs(V) : Largest;
		}
	}
	return Largest;
}
}

namespace
{
void ComputeTerms(const Model& Target, FMeshTerms& Out)
{
	Out.Terms.clear();
	// Reserved, not resized: every entry is written once, below.
	Out.Terms.reserve(Target.triangles.size());
	Out.bNoSliver = true;
	for (size_t I = 0; I < Target.triangles.size(); ++I)
	{
		zm_coacd::PollCancellation();
		const vec3i& T = Target.triangles[I];
		const vec3d& A = Target.points[static_cast<size_t>(T[0])];
		const vec3d& B = Target.points[static_cast<size_t>(T[1])];
		const vec3d& C = Target.points[static_cast<size_t>(T[2])];
		MakeTriangleTerms(A, B, C, Out.Terms.emplace_back());
		// A sliver's normal is too uncertain for the distance bound of the queries to hold.
		const double Sine = Length(Cross(Sub(B, A), Sub(C, A))) / (Length(Sub(B, A)) * Length(Sub(C, A)));
		if (!(Sine >= 1e-7))
		{
			Out.bNoSliver = false;
		}
	}
	Out.Largest = LargestMagnitude(Target.points, 1.0);
}
}

void ComputeMeshTerms(const Model& m, FMeshTerms& Out)
{
	ComputeTerms(m, Out);
	TriangleAreas(m, Out.Areas);
}

void JoinMeshTermsInPlace(const FMeshTerms& First, const FMeshTerms& Second, FMeshTerms& Out)
{
	if (First.JoinedFirst != nullptr || Second.JoinedFirst != nullptr)
	{
		throw std::logic_error("CoACD joins in place only terms that hold their own triangle terms.");
	}
	Out.Areas.clear();
	Out.Areas.reserve(First.Areas.size() + Second.Areas.size());
	Out.Areas.insert(Out.Areas.end(), First.Areas.begin(), First.Areas.end());
	Out.Areas.insert(Out.Areas.end(), Second.Areas.begin(), Second.Areas.end());
	Out.Terms.clear();
	Out.JoinedFirst = &First;
	Out.JoinedSecond = &Second;
	Out.bNoSliver = First.bNoSliver && Second.bNoSliver;
	Out.Largest = First.Largest > Second.Largest ? First.Largest : Second.Largest;
}

void JoinMeshTerms(const FMeshTerms& First, const FMeshTerms& Second, FMeshTerms& Out)
{
	JoinMeshTermsInPlace(First, Second, Out);
	Out.Terms.reserve(First.Terms.size() + Second.Terms.size());
	Out.Terms.insert(Out.Terms.end(), First.Terms.begin(), First.Terms.end());
	Out.Terms.insert(Out.Terms.end(), Second.Terms.begin(), Second.Terms.end());
	Out.JoinedFirst = nullptr;
	Out.JoinedSecond = nullptr;
}

struct FDistancePass
{
	KDTree Tree;
	FNearestSamples Nearest;
	// The target's terms: kept by the caller, or worked out here; triangles
	// from NumFirst on read theirs from Second (terms joined in place).
	std::vector<FTriangleTerms> OwnTerms;
	const FTriangleTerms* Terms = nullptr;
	const FTriangleTerms* Second = nullptr;
	size_t NumFirst = SIZE_MAX;
	// The tree's samples and the target triangle of each.
	const std::vector<vec3d>& Targets;
	const std::vector<int32_t>& TargetIds;
	// Whether a query's distance may be bounded from its neighbourhood, and
	// the allowance for rounding in that bound.
	bool bCanBound = true;
	double Allowance = 0.0;

	const FTriangleTerms& Term(int32_t Id) const
	{
		const size_t I = static_cast<size_t>(Id);
		return I < NumFirst ? Terms[I] : Second[I - NumFirst];
	}

	FDistancePass(const PointCloud<double>& Cloud, Model& Target, const std::vector<vec3d>& InTargets, const std::vector<int32_t>& InTargetIds, const std::vector<vec3d>& Queries, const FMeshTerms* Kept)
		: Tree(3, Cloud, nanoflann::KDTreeSingleIndexAdaptorParams(KDTreeLeafSize)), Nearest(Tree, Cloud), Targets(InTargets), TargetIds(InTargetIds)
	{
		bool bNoSliver = true;
		double Largest = 1.0;
		if (Kept != nullptr)
		{
			if (Kept->NumTerms() != Target.triangles.size())
			{
				throw std::logic_error("CoACD surface distance needs one kept term per triangle.");
			}
			if (Kept->JoinedFirst != nullptr)
			{
				Terms = Kept->JoinedFirst->Terms.data();
				NumFirst = Kept->JoinedFirst->Terms.size();
				Second = Kept->JoinedSecond->Terms.data();
			}
			else
			{
				Terms = Kept->Terms.data();
			}
			bNoSliver = Kept->bNoSliver;
			Largest = Kept->Largest;
		}
		else
		{
			FMeshTerms Own;
			ComputeTerms(Target, Own);
			OwnTerms = std::move(Own.Terms);
			Terms = OwnTerms.data();
			bNoSliver = Own.bNoSliver;
			Largest = Own.Largest;
		}
		const double Scale = LargestMagnitude(Queries, Largest);
		Allowance = 1e-6 * Scale;
		bCanBound = bNoSliver && Targets.size() >= 10 && Scale < 1e100;
	}
};

namespace
{
// Puts a sample among the positions the next query's skip test reads, in
// place of the one farthest from q (all of them while they hold no sample).
void KeepNearSample(const vec3d& q, const vec3d& Sample, vec3d (&Near)[10], size_t& Found)
{
	constexpr size_t Neighbours = 10;
	if (Found != Neighbours)
	{
		for (vec3d& P : Near)
		{
			P = Sample;
		}
		Found = Neighbours;
		return;
	}
	size_t Farthest = 0;
	double Farthest2 = -1.0;
	for (size_t K = 0; K < Neighbours; ++K)
	{
		const double D = SquaredDistance(q, Near[K]);
		if (D > Farthest2)
		{
			Farthest = K;
			Farthest2 = D;
		}
	}
	Near[Farthest] = Sample;
}

// dq of one query as the serial distance measures it: the ten nearest
// samples' triangles; the neighbours found are left in Near when Found is
// all ten. Stops and sets bEnough once dq is known to be at most Enough
// (dq is the smallest triangle distance found, when that is at most 10).
double MeasureQuery(const vec3d& q, const FDistancePass& Pass, vec3d (&Near)[10], size_t& Found, double Enough, bool& bEnough)
{
	bEnough = false;
	constexpr size_t Neighbours = 10;
	if (Enough > 0.0)
	{
		// The nearest sample's triangle is the first of the ten measured, so
		// it alone bounds dq from above: a search for that one sample settles
		// most queries that cannot raise the distance.
		size_t Nearest = 0;
		double Nearest2 = LargestDouble;
		nanoflann::KNNResultSet<double> One(1);
		One.init(&Nearest, &Nearest2);
		Pass.Nearest.FindNeighbors(One, q.data());
		if (One.size() == 1)
		{
			zm_coacd::PollCancellation();
			const double d = TriangleDistance(q, Pass.Term(Pass.TargetIds[Nearest]));
			if (d <= Enough && d <= 10.0)
			{
				KeepNearSample(q, Pass.Targets[Nearest], Near, Found);
				bEnough = true;
				return d;
			}
		}
	}
	size_t Indices[Neighbours] = {};
	double Dist2[Neighbours];
	for (double& D : Dist2)
	{
		D = LargestDouble;
	}
	nanoflann::KNNResultSet<double> Result(Neighbours);
	Result.init(Indices, Dist2);
	Pass.Nearest.FindNeighbors(Result, q.data());
	Found = Result.size();
	for (size_t K = 0; K < Found; ++K)
	{
		Near[K] = Pass.Targets[Indices[K]];
	}

	double Best = LargestDouble;
	int32_t Seen[Neighbours];
	size_t NumSeen = 0;
	for (size_t R = 0; R < Found; ++R)
	{
		zm_coacd::PollCancellation();
		const int32_t Id = Pass.TargetIds[Indices[R]];
		// Neighbours drawn from one triangle give one distance, which
		// cannot beat itself: only its first occurrence is measured.
		bool bRepeat = false;
		for (size_t K = 0; K < NumSeen; ++K)
		{
			if (Seen[K] == Id)
			{
				bRepeat = true;
				break;
			}
		}
		if (bRepeat)
		{
			continue;
		}
		Seen[NumSeen++] = Id;
		const double d = TriangleDistance(q, Pass.Term(Id));
		if (d < Best)
		{
			Best = d;
			if (d < 1e-14)
			{
				break;
			}
			if (d <= Enough && d <= 10.0)
			{
				bEnough = true;
				return d;
			}
		}
	}
	return Best <= 10.0 ? Best : std::sqrt(Dist2[0]);
}

// Queries measured ahead, one in so many, to learn early how far the range's
// distance reaches.
constexpr size_t ProbeStride = 32;

// One direction of the surface distance over queries [Begin, End) of Query:
// each against the triangles of the target near it.
FSurfaceDistance::FRange MeasureQueries(const std::vector<vec3d>& Query, size_t Begin, size_t End, const FDistancePass& Pass, double Bound, double Floor, std::atomic<double>* SharedFloor)
{
	constexpr size_t Neighbours = 10;
	FSurfaceDistance::FRange Range;
	vec3d Near[Neighbours];
	size_t Found = 0;

	// Passing over queries needs a distance known to be reached. A probe's
	// distance is one the serial distance meets too: at most the bound it is
	// such a distance; above, some query up to the probe exceeds the bound,
	// and no query passed over for being at most the bound is that one.
	double Probed = 0.0;
	for (size_t Q = Begin + ProbeStride / 2; Q < End; Q += ProbeStride)
	{
		zm_coacd::PollCancellation();
		bool bEnough = false;
		const double dq = MeasureQuery(Query[Q], Pass, Near, Found, -1.0, bEnough);
		if (dq < LargestDouble && dq > Probed)
		{
			Probed = dq;
		}
	}
	Floor = Probed > Floor ? (Probed < Bound ? Probed : Bound) : Floor;

	// The previous measured query's neighbours: samples near this query too.
	bool bNear = false;
	for (size_t Q = Begin; Q < End; ++Q)
	{
		const vec3d& q = Query[Q];
		zm_coacd::PollCancellation();
		// A query that cannot pass the largest distance known to be reached
		// (which is at most the bound) changes nothing, and is passed over.
		double Known = Range.Max > Floor ? Range.Max : Floor;
		if (SharedFloor != nullptr)
		{
			const double Shared = SharedFloor->load(std::memory_order_relaxed);
			Known = Shared > Known ? Shared : Known;
		}
		if (bNear)
		{
			// dq is at most the distance, as dist_point2triangle rounds it,
			// to the triangle of the nearest sample (always measured first),
			// or the distance to that sample itself; on a triangle that is no
			// sliver the first exceeds the distance to the sample by less than
			// the allowance. The nearest sample is no farther than any known
			// one, so the query need not be searched at all. The test is on
			// squares, a hair inside the allowance, and stops at the first
			// sample close enough.
			const double Reach = Known - Pass.Allowance;
			const double Reach2 = Reach * Reach * (1.0 - 1e-12);
			bool bPassed = false;
			for (const vec3d& P : Near)
			{
				if (Reach > 0.0 && SquaredDistance(q, P) < Reach2)
				{
					bPassed = true;
					break;
				}
			}
			if (bPassed)
			{
				continue;
			}
		}
		bool bEnough = false;
		const double dq = MeasureQuery(q, Pass, Near, Found, Known, bEnough);
		bNear = Pass.bCanBound && Found == Neighbours;
		if (bEnough)
		{
			continue;
		}
		if (dq > Range.Max && dq < LargestDouble)
		{
			Range.Max = dq;
			if (dq > Bound)
			{
				Range.bExceeded = true;
				Range.ExceededAt = Q;
				return Range;
			}
			if (SharedFloor != nullptr)
			{
				double Shared = SharedFloor->load(std::memory_order_relaxed);
				while (dq > Shared && !SharedFloor->compare_exchange_weak(Shared, dq, std::memory_order_relaxed))
				{
				}
			}
		}
	}
	// A probe passed over in the loop still counts (none exceeds the bound here).
	Range.Max = Probed > Range.Max ? Probed : Range.Max;
	return Range;
}
}

FSurfaceDistance::FSurfaceDistance(Model& InA, std::vector<vec3d>& InXA, std::vector<int32_t>& InIdA, Model& InB, std::vector<vec3d>& InXB, std::vector<int32_t>& InIdB, const FMeshTerms* InTermsA)
	: A(InA), XA(InXA), IdA(InIdA), B(InB), XB(InXB), IdB(InIdB), TermsA(InTermsA)
{
	vec2PointCloud(CloudA, XA);
	vec2PointCloud(CloudB, XB);
}

FSurfaceDistance::~FSurfaceDistance() = default;

void FSurfaceDistance::PrepareFirstPass()
{
	First = std::make_unique<FDistancePass>(CloudA, A, XA, IdA, XB, TermsA);
}

void FSurfaceDistance::PrepareSecondPass()
{
	Second = std::make_unique<FDistancePass>(CloudB, B, XB, IdB, XA, nullptr);
}

FSurfaceDistance::FRange FSurfaceDistance::Measure(size_t Begin, size_t End, double Bound, double Floor, std::atomic<double>* SharedFloor) const
{
	if (Begin >= End)
	{
		return FRange();
	}
	if (Begin < XB.size())
	{
		return MeasureQueries(XB, Begin, End, *First, Bound, Floor, SharedFloor);
	}
	FRange Range = MeasureQueries(XA, Begin - XB.size(), End - XB.size(), *Second, Bound, Floor, SharedFloor);
	Range.ExceededAt += XB.size();
	return Range;
}

bool FSurfaceDistance::Fold(const FRange& Range, double& h)
{
	if (Range.Max > h)
	{
		h = Range.Max;
	}
	return Range.bExceeded;
}

FNearestSamples::FNearestSamples(const KDTree& InTree, const PointCloud<double>& Cloud)
	: Tree(InTree)
{
	Ordered.reserve(Tree.vAcc.size());
	for (const auto Index : Tree.vAcc)
	{
		Ordered.push_back(Cloud.pts[static_cast<size_t>(Index)]);
	}
}

void FNearestSamples::FindNeighbors(nanoflann::KNNResultSet<double>& Result, const double* Query) const
{
	if (Ordered.empty() || Tree.root_node == nullptr)
	{
		return;
	}
	double Dists[3] = {0.0, 0.0, 0.0};
	double MinDist2 = 0.0;
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		const double Low = Tree.root_bbox[static_cast<size_t>(Axis)].low;
		const double High = Tree.root_bbox[static_cast<size_t>(Axis)].high;
		if (Query[Axis] < Low)
		{
			Dists[Axis] = (Query[Axis] - Low) * (Query[Axis] - Low);
			MinDist2 += Dists[Axis];
		}
		if (Query[Axis] > High)
		{
			Dists[Axis] = (Query[Axis] - High) * (Query[Axis] - High);
			MinDist2 += Dists[Axis];
		}
	}
	SearchLevel(Result, Query, Tree.root_node, MinDist2, Dists);
}

void FNearestSamples::SearchLevel(nanoflann::KNNResultSet<double>& Result, const double* Query, const KDTreeNode* Node, double MinDist2, double (&Dists)[3]) const
{
	if (Node->child1 == nullptr && Node->child2 == nullptr)
	{
		// The bound is read once per leaf, as the library does.
		const double Worst = Result.worstDist();
		for (size_t I = Node->node_type.lr.left; I < Node->node_type.lr.right; ++I)
		{
			const PointCloud<double>::Point& P = Ordered[I];
			double Dist = 0.0;
			const double Dx = Query[0] - P.x;
			Dist += Dx * Dx;
			const double Dy = Query[1] - P.y;
			Dist += Dy * Dy;
			const double Dz = Query[2] - P.z;
			Dist += Dz * Dz;
			if (Dist < Worst)
			{
				Result.addPoint(Dist, Tree.vAcc[I]);
			}
		}
		return;
	}
	const int Axis = Node->node_type.sub.divfeat;
	const double Value = Query[Axis];
	const double Diff1 = Value - Node->node_type.sub.divlow;
	const double Diff2 = Value - Node->node_type.sub.divhigh;
	const KDTreeNode* Best;
	const KDTreeNode* Other;
	double CutDist;
	if ((Diff1 + Diff2) < 0)
	{
		Best = Node->child1;
		Other = Node->child2;
		CutDist = (Value - Node->node_type.sub.divhigh) * (Value - Node->node_type.sub.divhigh);
	}
	else
	{
		Best = Node->child2;
		Other = Node->child1;
		CutDist = (Value - Node->node_type.sub.divlow) * (Value - Node->node_type.sub.divlow);
	}
	SearchLevel(Result, Query, Best, MinDist2, Dists);
	const double Saved = Dists[Axis];
	MinDist2 = MinDist2 + CutDist - Saved;
	Dists[Axis] = CutDist;
	if (MinDist2 <= Result.worstDist())
	{
		SearchLevel(Result, Query, Other, MinDist2, Dists);
	}
	Dists[Axis] = Saved;
}

void vec2PointCloud(PointCloud<double>& Cloud, std::vector<vec3d>& Samples)
{
	Cloud.pts.resize(Samples.size());
	for (size_t I = 0; I < Samples.size(); ++I)
	{
		zm_coacd::PollCancellation();
		Cloud.pts[I].x = Samples[I][0];
		Cloud.pts[I].y = Samples[I][1];
		Cloud.pts[I].z = Samples[I][2];
	}
}

double ComputeRv(Model& a, Model& b, double k, double Ignored)
{
	(void)Ignored;
	return VolumeCost(a, b, k);
}

double ComputeTotalRv(Model& IgnoredMesh, Model& Positive, Model& PositiveHull, Model& Negative, Model& NegativeHull, double k, Plane IgnoredPlane, double Ignored)
{
	(void)IgnoredMesh;
	(void)IgnoredPlane;
	(void)Ignored;
	const double rp = VolumeCost(Positive, PositiveHull, k);
	const double rn = VolumeCost(Negative, NegativeHull, k);
	return rn > rp ? rn : rp;
}

double ComputeHb(Model& a, Model& b, uint32_t Resolution, uint32_t Seed, bool bIgnored, double Bound, bool* bInexact, const FMeshTerms* TermsA)
{
	(void)bIgnored;
	if (bInexact != nullptr)
	{
		*bInexact = false;
	}
	std::vector<vec3d> XA;
	std::vector<vec3d> XB;
	std::vector<int32_t> IA;
	std::vector<int32_t> IB;
	if (!ExtractHausdorffSamples(a, b, Resolution, Seed, XA, IA, XB, IB, TermsA))
	{
		return LargestDouble;
	}
	return face_hausdorff_distance(a, XA, IA, b, XB, IB, false, Bound, bInexact, TermsA);
}

namespace
{
// The unit normal of a triangle that is no sliver (whose normal rounding
// leaves uncertain); false for a sliver.
bool UnitNormal(const vec3d& A, const vec3d& B, const vec3d& C, vec3d& n)
{
	n = Cross(Sub(B, A), Sub(C, A));
	const double L = Length(n);
	const double Sine = L / (Length(Sub(B, A)) * Length(Sub(C, A)));
	if (!(Sine >= 1e-7))
	{
		return false;
	}
	n = {n[0] / L, n[1] / L, n[2] / L};
	return true;
}

// How far q lies outside the farthest slab of S (0 inside all of them).
double SlabDistance(const FPartSlabs& S, const vec3d& q)
{
	// Four running maxima, so that the loop need not wait on one.
	double Best[4] = {0.0, 0.0, 0.0, 0.0};
	const size_t N = S.Low.size();
	size_t f = 0;
	for (; f + 4 <= N; f += 4)
	{
		for (size_t k = 0; k < 4; ++k)
		{
			const double t = S.X[f + k] * q[0] + S.Y[f + k] * q[1] + S.Z[f + k] * q[2];
			const double Above = t - S.High[f + k];
			const double Below = S.Low[f + k] - t;
			const double d = Above > Below ? Above : Below;
			Best[k] = d > Best[k] ? d : Best[k];
		}
	}
	for (; f < N; ++f)
	{
		const double t = S.X[f] * q[0] + S.Y[f] * q[1] + S.Z[f] * q[2];
		const double Above = t - S.High[f];
		const double Below = S.Low[f] - t;
		const double d = Above > Below ? Above : Below;
		Best[0] = d > Best[0] ? d : Best[0];
	}
	const double B01 = Best[0] > Best[1] ? Best[0] : Best[1];
	const double B23 = Best[2] > Best[3] ? Best[2] : Best[3];
	return B01 > B23 ? B01 : B23;
}

// The larger depth of M's samples below the planes of the hull H: a sample
// inside H is at least that far from every triangle of H. Raises Best.
void DepthInHull(Model& M, const FMeshTerms& TermsM, Model& H, uint32_t Resolution, uint32_t Seed, double Margin, double& Best)
{
	std::vector<vec3d> Normals;
	std::vector<double> Offsets;
	Normals.reserve(H.triangles.size());
	Offsets.reserve(H.triangles.size());
	vec3d Centre = {0.0, 0.0, 0.0};
	for (const vec3d& P : H.points)
	{
		Centre = Add(Centre, P);
	}
	if (H.points.empty() || H.triangles.empty())
	{
		return;
	}
	Centre = Scale(Centre, 1.0 / static_cast<double>(H.points.size()));
	for (const vec3i& T : H.triangles)
	{
		const vec3d& A = H.points[static_cast<size_t>(T[0])];
		const vec3d& B = H.points[static_cast<size_t>(T[1])];
		const vec3d& C = H.points[static_cast<size_t>(T[2])];
		vec3d n;
		// The distance measured to a sliver need not reach its plane's depth.
		if (!UnitNormal(A, B, C, n))
		{
			return;
		}
		// Outward; the bound holds for either side, but only outward normals give depth.
		if (Dot(n, Centre) > Dot(n, A))
		{
			n = Scale(n, -1.0);
		}
		const double OA = Dot(n, A);
		const double OB = Dot(n, B);
		const double OC = Dot(n, C);
		Normals.push_back(n);
		Offsets.push_back(std::min(OA, std::min(OB, OC)));
	}
	// A ball inside H is no wider than H in any direction, so no point of H
	// lies deeper than half its least width along the normals: when that is
	// no more than Best, M's samples are never drawn.
	double HalfWidth = LargestDouble;
	for (const vec3d& n : Normals)
	{
		double Low = LargestDouble;
		double High = -LargestDouble;
		for (const vec3d& P : H.points)
		{
			const double t = Dot(n, P);
			Low = std::min(Low, t);
			High = std::max(High, t);
		}
		HalfWidth = std::min(HalfWidth, 0.5 * (High - Low));
	}
	if (HalfWidth <= Best - Margin)
	{
		return;
	}
	std::vector<vec3d> XA;
	std::vector<int32_t> IA;
	ExtractPointSetWithAreas(M, TermsM.Areas, XA, IA, Seed, Resolution, 1.0, false, Plane(0.0, 0.0, 0.0, 0.0));
	// Neighbouring samples mostly lie on one plane: the plane that last
	// settled a sample is tried first.
	size_t Last = 0;
	for (const vec3d& q : XA)
	{
		zm_coacd::PollCancellation();
		if (Offsets[Last] - Dot(Normals[Last], q) <= Best)
		{
			continue;
		}
		double Depth = LargestDouble;
		for (size_t g = 0; g < Normals.size(); ++g)
		{
			const double d = Offsets[g] - Dot(Normals[g], q);
			if (d < Depth)
			{
				Depth = d;
				if (Depth <= Best)
				{
					Last = g;
					break;
				}
			}
		}
		Best = Depth > Best ? Depth : Best;
	}
}

// The larger distance of H's samples from the nearer of the two parts'
// slabs: the distance to the parts' surface is at least that. Raises Best.
void DistanceFromParts(Model& H, const FPartSlabs& X, const FPartSlabs& Y, uint32_t Resolution, uint32_t Seed, double& Best)
{
	if (X.Low.empty() || Y.Low.empty())
	{
		return;
	}
	// The distance to a slab is convex, so on a triangle the distance to a
	// part is at most its largest at the corners: triangles are visited from
	// the largest such reach down, until none can raise the bound, and
	// without one that can the samples are never drawn.
	const size_t NumT = H.triangles.size();
	std::vector<std::pair<double, size_t>> Reach;
	Reach.reserve(NumT);
	for (size_t t = 0; t < NumT; ++t)
	{
		double Rx = 0.0;
		double Ry = 0.0;
		for (int c = 0; c < 3; ++c)
		{
			const vec3d& P = H.points[static_cast<size_t>(H.triangles[t][c])];
			Rx = std::max(Rx, SlabDistance(X, P));
			Ry = std::max(Ry, SlabDistance(Y, P));
		}
		const double R = std::min(Rx, Ry);
		if (R > Best)
		{
			Reach.push_back({R, t});
		}
	}
	if (Reach.empty())
	{
		return;
	}
	std::sort(Reach.begin(), Reach.end(), [](const std::pair<double, size_t>& L, const std::pair<double, size_t>& R)
		{ return L.first > R.first || (L.first == R.first && L.second < R.second); });
	std::vector<vec3d> XB;
	std::vector<int32_t> IB;
	H.ExtractPointSet(XB, IB, Seed, Resolution, 1.0, false, Plane(0.0, 0.0, 0.0, 0.0));
	// The samples come in triangle order: where each triangle's begin.
	std::vector<size_t> FirstOf(NumT + 1, 0);
	for (const int32_t Id : IB)
	{
		++FirstOf[static_cast<size_t>(Id) + 1];
	}
	for (size_t t = 0; t < NumT; ++t)
	{
		FirstOf[t + 1] += FirstOf[t];
	}
	for (const std::pair<double, size_t>& R : Reach)
	{
		if (R.first <= Best)
		{
			break;
		}
		for (size_t k = FirstOf[R.second]; k < FirstOf[R.second + 1]; ++k)
		{
			zm_coacd::PollCancellation();
			const double dx = SlabDistance(X, XB[k]);
			if (dx <= Best)
			{
				continue;
			}
			Best = std::max(Best, std::min(dx, SlabDistance(Y, XB[k])));
		}
	}
}
}

void ComputePartSlabDirections(const Model& Hull, FPartSlabs& Out)
{
	Out = FPartSlabs();
	std::vector<vec3d> Kept;
	for (const vec3i& T : Hull.triangles)
	{
		vec3d n;
		if (!UnitNormal(Hull.points[static_cast<size_t>(T[0])], Hull.points[static_cast<size_t>(T[1])], Hull.points[static_cast<size_t>(T[2])], n))
		{
			continue;
		}
		// Any directions bound the distance; near repeats (the triangles of
		// one hull face) add little.
		bool bRepeat = false;
		for (const vec3d& m : Kept)
		{
			if (std::fabs(Dot(m, n)) > 1.0 - 1e-6)
			{
				bRepeat = true;
				break;
			}
		}
		if (bRepeat)
		{
			continue;
		}
		Kept.push_back(n);
		Out.X.push_back(n[0]);
		Out.Y.push_back(n[1]);
		Out.Z.push_back(n[2]);
	}
	Out.Low.assign(Kept.size(), LargestDouble);
	Out.High.assign(Kept.size(), -LargestDouble);
}

void ComputePartSlabExtents(const Model& Part, FPartSlabs& Out, size_t Begin, size_t End)
{
	for (size_t f = Begin; f < End; ++f)
	{
		zm_coacd::PollCancellation();
		double Low = LargestDouble;
		double High = -LargestDouble;
		for (const vec3d& P : Part.points)
		{
			const double t = Out.X[f] * P[0] + Out.Y[f] * P[1] + Out.Z[f] * P[2];
			Low = std::min(Low, t);
			High = std::max(High, t);
		}
		Out.Low[f] = Low;
		Out.High[f] = High;
	}
}

void ComputePartSlabs(const Model& Hull, const Model& Part, FPartSlabs& Out)
{
	ComputePartSlabDirections(Hull, Out);
	ComputePartSlabExtents(Part, Out, 0, Out.Low.size());
}

double SurfaceDistanceLowerBound(Model& M, const FMeshTerms& TermsM, Model& H, const FPartSlabs& X, const FPartSlabs& Y, uint32_t Resolution, uint32_t Seed, double Known)
{
	if (Resolution == 0 || M.triangles.empty() || H.triangles.empty())
	{
		return Known;
	}
	// The distances measured to triangles that are no slivers fall short of
	// the true ones by far less than this.
	const double Allowance = 2e-6 * LargestMagnitude(H.points, TermsM.Largest);
	// Only samples beyond the known bound (by the allowance) can raise it.
	double Best = Known + Allowance;
	// The parts' distance first: it often settles the bound without drawing
	// the merged mesh's many samples for the depth.
	if (TermsM.bNoSliver)
	{
		DistanceFromParts(H, X, Y, Resolution, Seed, Best);
	}
	DepthInHull(M, TermsM, H, Resolution, Seed, Allowance, Best);
	return std::max(Known, Best - Allowance);
}

bool ExtractHausdorffSamples(Model& a, Model& b, uint32_t Resolution, uint32_t Seed, std::vector<vec3d>& XA, std::vector<int32_t>& IA, std::vector<vec3d>& XB, std::vector<int32_t>& IB, const FMeshTerms* TermsA)
{
	const Plane NoPlane(0.0, 0.0, 0.0, 0.0);
	if (TermsA != nullptr)
	{
		ExtractPointSetWithAreas(a, TermsA->Areas, XA, IA, Seed, Resolution, 1.0, false, NoPlane);
	}
	else
	{
		a.ExtractPointSet(XA, IA, Seed, Resolution, 1.0, false, NoPlane);
	}
	b.ExtractPointSet(XB, IB, Seed, Resolution, 1.0, false, NoPlane);
	return !XA.empty() && !XB.empty();
}

double face_hausdorff_distance(Model& A, std::vector<vec3d>& XA, std::vector<int32_t>& IdA, Model& B, std::vector<vec3d>& XB, std::vector<int32_t>& IdB, bool bIgnored, double Bound, bool* bInexact, const FMeshTerms* TermsA)
{
	(void)bIgnored;
	if (bInexact != nullptr)
	{
		*bInexact = false;
	}
	zm_coacd::CheckCancellation();

	FSurfaceDistance Distance(A, XA, IdA, B, XB, IdB, TermsA);
	double h = 0.0;
	Distance.PrepareFirstPass();
	bool bExceeded = FSurfaceDistance::Fold(Distance.Measure(0, Distance.FirstPassQueries(), Bound), h);
	// Built only now: an early exit in the first direction never pays for it.
	if (!bExceeded)
	{
		Distance.PrepareSecondPass();
		bExceeded = FSurfaceDistance::Fold(Distance.Measure(Distance.FirstPassQueries(), Distance.NumQueries(), Bound, h), h);
	}
	if (bExceeded && bInexact != nullptr)
	{
		*bInexact = true;
	}
	return h;
}

double dist_point2triangle(vec3d p, vec3d A, vec3d B, vec3d C, bool bDebug)
{
	(void)bDebug;
	vec3d n = Cross(Sub(B, A), Sub(C, A));
	const double NLength = Length(n);
	n = {n[0] / NLength, n[1] / NLength, n[2] / NLength};
	const double d0 = -Dot(n, A);
	const double s = Dot(n, p) + d0;
	const double dist = std::fabs(s) / Length(n);

	vec3d q = p;
	if (s > 1e-8)
	{
		q = Sub(p, Scale(n, dist));
	}
	else if (s < -1e-8)
	{
		q = Add(p, Scale(n, dist));
	}

	const vec3d m = CalFaceNormal(A, B, C);
	if (Dot(Cross(Sub(B, A), Sub(q, A)), m) > 0.0 && Dot(Cross(Sub(C, B), Sub(q, B)), m) > 0.0 && Dot(Cross(Sub(A, C), Sub(q, C)), m) > 0.0)
	{
		return dist;
	}

	const double Candidates[6] = {
		dist_point2segment(p, A, B, false),
		dist_point2segment(p, B, C, false),
		dist_point2segment(p, C, A, false),
		Length(Sub(p, A)),
		Length(Sub(p, B)),
		Length(Sub(p, C)),
	};
	double Smallest = Candidates[0];
	for (int I = 1; I < 6; ++I)
	{
		if (Candidates[I] < Smallest)
		{
			Smallest = Candidates[I];
		}
	}
	return Smallest;
}

double dist_point2segment(vec3d p, vec3d S0, vec3d S1, bool bDebug)
{
	(void)bDebug;
	const double L = Length(Sub(S0, S1));
	const double t = Dot(Sub(p, S1), Sub(S0, S1)) / L;
	if (t > L || t < 0.0)
	{
		return LargestDouble;
	}
	const double ToS1 = Length(Sub(p, S1));
	// A point on the segment's line can round to a slightly negative
	// square; its distance is zero, not a missing number.
	const double Square = ToS1 * ToS1 - t * t;
	return std::sqrt(Square > 0.0 ? Square : 0.0);
}

namespace
{
// The nearest distances from the points of a to those of b, in a's order;
// Visit returns true to stop. The smallest of them is MeshDist.
template <typename FVisit>
void NearestDistances(Model& a, Model& b, FVisit&& Visit)
{
	PointCloud<double> Cloud;
	vec2PointCloud(Cloud, b.points);
	const KDTree Tree(3, Cloud, nanoflann::KDTreeSingleIndexAdaptorParams(KDTreeLeafSize));
	for (const vec3d& P : a.points)
	{
		zm_coacd::PollCancellation();
		size_t Index = 0;
		double Dist2 = LargestDouble;
		nanoflann::KNNResultSet<double> Result(1);
		Result.init(&Index, &Dist2);
		Tree.findNeighbors(Result, P.data(), nanoflann::SearchParams());
		if (Visit(std::sqrt(Dist2)))
		{
			return;
		}
	}
}

// Bounds of the points; false when a coordinate is not finite.
bool FiniteBounds(const std::vector<vec3d>& Points, vec3d& Min, vec3d& Max)
{
	Min = Points[0];
	Max = Points[0];
	for (const vec3d& P : Points)
	{
		for (int k = 0; k < 3; ++k)
		{
			if (!std::isfinite(P[k]))
			{
				return false;
			}
			Min[k] = P[k] < Min[k] ? P[k] : Min[k];
			Max[k] = P[k] > Max[k] ? P[k] : Max[k];
		}
	}
	return true;
}
}

double MeshDist(Model& a, Model& b)
{
	double r = LargestDouble;
	NearestDistances(a, b, [&r](const double d)
		{
		    if (d < r)
		    {
			    r = d;
		    }
		    return false; });
	return r;
}

void ComputePointBox(const Model& m, FPointBox& Out)
{
	Out.bValid = !m.points.empty() && FiniteBounds(m.points, Out.Min, Out.Max);
}

bool BoxesWithinGate(const FPointBox& BoxA, const FPointBox& BoxB, double Gate)
{
	if (!BoxA.bValid || !BoxB.bValid)
	{
		return true;
	}
	const vec3d& MinA = BoxA.Min;
	const vec3d& MaxA = BoxA.Max;
	const vec3d& MinB = BoxB.Min;
	const vec3d& MaxB = BoxB.Max;
	// Every coordinate difference of a pair is at least the gap of its axis,
	// and rounding keeps that order through the tree's sum of squares (x,
	// then y, then z), so no pair comes closer than the boxes.
	double Gap2 = 0.0;
	for (int k = 0; k < 3; ++k)
	{
		const double Gap = MinB[k] > MaxA[k] ? MinB[k] - MaxA[k] : (MinA[k] > MaxB[k] ? MinA[k] - MaxB[k] : 0.0);
		Gap2 += Gap * Gap;
	}
	return std::sqrt(Gap2) < Gate;
}

bool MeshDistBelow(Model& a, Model& b, double Gate)
{
	FPointBox BoxA, BoxB;
	ComputePointBox(a, BoxA);
	ComputePointBox(b, BoxB);
	return MeshDistBelow(a, b, Gate, BoxA, BoxB);
}

bool MeshDistBelow(Model& a, Model& b, double Gate, const FPointBox& BoxA, const FPointBox& BoxB)
{
	if (!BoxA.bValid || !BoxB.bValid)
	{
		return MeshDist(a, b) < Gate;
	}
	if (!BoxesWithinGate(BoxA, BoxB, Gate))
	{
		return false;
	}
	bool bBelow = false;
	NearestDistances(a, b, [&](const double d)
		{
		    bBelow = d < Gate;
		    return bBelow; });
	return bBelow;
}
}
