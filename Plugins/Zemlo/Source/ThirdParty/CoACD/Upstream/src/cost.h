#pragma once

// Concavity costs of the decomposition: the volume cost, the sampled surface
// (Hausdorff) distance with an early-exit bound, the point-to-triangle and
// point-to-segment distances and the closest-point distance of two meshes.

#include "model_obj.h"

#include "ZMCoACDJob.h"

#include <nanoflann.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace coacd
{
// Point set adaptor of the k-d tree.
template <typename T>
struct PointCloud
{
	struct Point
	{
		T x = 0;
		T y = 0;
		T z = 0;
	};

	std::vector<Point> pts;

	inline size_t kdtree_get_point_count() const { return pts.size(); }

	// A member looked up by axis, without a branch: the tree's build reads
	// one axis of many points in a row.
	inline T kdtree_get_pt(const size_t Index, const size_t Dim) const
	{
		static constexpr T Point::*Axes[3] = {&Point::x, &Point::y, &Point::z};
		return pts[Index].*Axes[Dim];
	}

	// The tree computes the bounding boxes itself.
	template <class BBOX>
	bool kdtree_get_bbox(BBOX&) const
	{
		return false;
	}
};

typedef nanoflann::L2_Simple_Adaptor<double, PointCloud<double>> KDTreeMetric;
typedef nanoflann::KDTreeSingleIndexAdaptor<KDTreeMetric, PointCloud<double>, 3> KDTree;
typedef nanoflann::KDTreeBaseClass<KDTree, KDTreeMetric, PointCloud<double>, 3, uint32_t>::Node KDTreeNode;

// Leaf size of every tree the costs build.
constexpr size_t KDTreeLeafSize = 10;

void vec2PointCloud(PointCloud<double>& Cloud, std::vector<vec3d>& Samples);

// The tree's nearest-neighbour search as nanoflann runs it, step for step
// (the same visiting order, sums and tie handling, so the same neighbours
// in the same order), over a copy of the samples laid out in the tree's
// leaf order instead of reached through its index list: the surface
// distance spends most of its time in these queries.
class FNearestSamples
{
public:
	// The tree must be built over Cloud and outlive this object.
	FNearestSamples(const KDTree& InTree, const PointCloud<double>& Cloud);

	// What Tree.findNeighbors(Result, Query, SearchParams()) gives.
	void FindNeighbors(nanoflann::KNNResultSet<double>& Result, const double* Query) const;

private:
	const KDTree& Tree;
	std::vector<PointCloud<double>::Point> Ordered;

	void SearchLevel(nanoflann::KNNResultSet<double>& Result, const double* Query, const KDTreeNode* Node, double MinDist2, double (&Dists)[3]) const;
};

// The parts of dist_point2triangle that depend on the triangle only, each
// formed by the same operations in the same order, so that the distance
// from them is the same double as from the corners.
struct FTriangleTerms
{
	vec3d A, B, C;
	vec3d n;         // unit normal
	double d0 = 0.0; // -n . A
	double nLength = 0.0;
	vec3d AB, BC, CA;
	// Segments as dist_point2segment takes them: S0 - S1 and its length.
	vec3d AminusB, BminusC, CminusA;
	double LAB = 0.0, LBC = 0.0, LCA = 0.0;
};

// What the surface distance and its sampling read of one mesh that depends
// on its triangles alone: each triangle's area and terms in triangle order,
// whether any triangle is a sliver, and the largest coordinate magnitude
// (at least 1). A caller that measures one mesh many times keeps them;
// joined in the order MergeMesh joins two meshes, they are the merged mesh's.
struct FMeshTerms
{
	std::vector<double> Areas;
	std::vector<FTriangleTerms> Terms;
	bool bNoSliver = true;
	double Largest = 1.0;
	// Set by JoinMeshTermsInPlace: the triangle terms are First's followed by
	// Second's, read from them (Terms stays empty).
	const FMeshTerms* JoinedFirst = nullptr;
	const FMeshTerms* JoinedSecond = nullptr;

	size_t NumTerms() const { return JoinedFirst != nullptr ? JoinedFirst->Terms.size() + JoinedSecond->Terms.size() : Terms.size(); }
};
void ComputeMeshTerms(const Model& m, FMeshTerms& Out);
void JoinMeshTerms(const FMeshTerms& First, const FMeshTerms& Second, FMeshTerms& Out);
// The same terms without copying the triangle terms, which a merged pair's
// one distance reads but a copy would move hundreds of bytes per triangle
// for: Out reads them from First and Second (which hold their own terms),
// so they must outlive it.
void JoinMeshTermsInPlace(const FMeshTerms& First, const FMeshTerms& Second, FMeshTerms& Out);

// The tree, neighbour search and triangle terms of one direction of the
// surface distance (cost.cpp).
struct FDistancePass;

// The sampled surface distance of face_hausdorff_distance, cut into ranges of
// query samples that can be measured independently (on several threads) and
// folded afterwards. Queries are numbered in the order the serial distance
// visits them: B's samples against A's surface first, then A's samples
// against B's. Folding the ranges in that order gives the same distance and
// inexact flag as face_hausdorff_distance, because the distance is a running
// maximum and the early exit only asks which query first exceeds the bound.
// The models and sample sets are referenced, not copied, and must outlive it.
class FSurfaceDistance
{
public:
	// What one range of queries found: the largest finite distance (not
	// counting queries passed over for lying below a floor), and whether
	// (and at which query) it stopped above the bound.
	struct FRange
	{
		double Max = 0.0;
		bool bExceeded = false;
		size_t ExceededAt = 0;
	};

	// TermsA, when given, are A's kept terms (ComputeMeshTerms).
	FSurfaceDistance(Model& InA, std::vector<vec3d>& InXA, std::vector<int32_t>& InIdA, Model& InB, std::vector<vec3d>& InXB, std::vector<int32_t>& InIdB, const FMeshTerms* InTermsA = nullptr);
	~FSurfaceDistance();
	FSurfaceDistance(const FSurfaceDistance&) = delete;
	FSurfaceDistance& operator=(const FSurfaceDistance&) = delete;

	// Builds what the queries against A's surface need.
	void PrepareFirstPass();
	// Builds what the queries against B's surface need.
	void PrepareSecondPass();

	size_t FirstPassQueries() const { return XB.size(); }
	size_t NumQueries() const { return XB.size() + XA.size(); }

	// Measures queries [Begin, End), which lie in one pass whose preparation
	// is done; stops at the first query above Bound. Safe to call concurrently.
	// Floor, when given, is a distance already found (at most Bound) that the
	// distance cannot fall below, and SharedFloor one that ranges measured at
	// the same time raise: queries that provably cannot exceed the floor are
	// passed over, which changes neither the distance nor the flag.
	FRange Measure(size_t Begin, size_t End, double Bound, double Floor = 0.0, std::atomic<double>* SharedFloor = nullptr) const;

	// Folds one more range, in query order, into the running distance h;
	// true when the range ended the distance above the bound.
	static bool Fold(const FRange& Range, double& h);

private:
	Model& A;
	std::vector<vec3d>& XA;
	std::vector<int32_t>& IdA;
	Model& B;
	std::vector<vec3d>& XB;
	std::vector<int32_t>& IdB;
	const FMeshTerms* TermsA;
	PointCloud<double> CloudA;
	PointCloud<double> CloudB;
	std::unique_ptr<FDistancePass> First;
	std::unique_ptr<FDistancePass> Second;
};

// Slabs around a part: for each direction (the unit normals of its hull's
// triangles, near repeats left out) the least and largest projection of the
// part's points, in one array per coordinate. Every point of the part's
// surface lies in every slab, so a point is at least as far from that
// surface as from any slab.
struct FPartSlabs
{
	std::vector<double> X;
	std::vector<double> Y;
	std::vector<double> Z;
	std::vector<double> Low;
	std::vector<double> High;
};
void ComputePartSlabs(const Model& Hull, const Model& Part, FPartSlabs& Out);
// ComputePartSlabs in two steps: the directions (extents left open), then
// the extents of directions [Begin, End), which ranges may share out.
void ComputePartSlabDirections(const Model& Hull, FPartSlabs& Out);
void ComputePartSlabExtents(const Model& Part, FPartSlabs& Out, size_t Begin, size_t End);

// A lower bound of the larger of Known and ComputeHb(M, H, Resolution, Seed)
// (under any bound it does not exceed), and at least Known: M is the
// MergeMesh of two parts whose slabs are X and Y, TermsM its terms and H
// the hull of both. It measures the samples the distance measures, without
// trees: the depth of M's samples inside H and the distance of H's samples
// from the nearer part's slabs.
double SurfaceDistanceLowerBound(Model& M, const FMeshTerms& TermsM, Model& H, const FPartSlabs& X, const FPartSlabs& Y, uint32_t Resolution, uint32_t Seed, double Known);

// k times the radius of a sphere whose volume is the volume difference.
double ComputeRv(Model& a, Model& b, double k, double Ignored = 0.0001);
// The same from the two volumes (MeshVolume of the part and of its hull).
double VolumeCostOf(double PartVolume, double HullVolume, double k);
// The larger volume cost of the two halves of a cut.
double ComputeTotalRv(Model& IgnoredMesh, Model& Positive, Model& PositiveHull, Model& Negative, Model& NegativeHull, double k, Plane IgnoredPlane = Plane(), double Ignored = 0.0001);

// Symmetric sampled surface distance; stops once it exceeds Bound and then
// sets *bInexact. The largest double when either model yields no samples.
// TermsA, when given, are a's kept terms (ComputeMeshTerms).
double ComputeHb(Model& a, Model& b, uint32_t Resolution, uint32_t Seed, bool bIgnored = false, double Bound = 1.7976931348623157e308, bool* bInexact = nullptr, const FMeshTerms* TermsA = nullptr);
double face_hausdorff_distance(Model& A, std::vector<vec3d>& XA, std::vector<int32_t>& IdA, Model& B, std::vector<vec3d>& XB, std::vector<int32_t>& IdB, bool bIgnored = false, double Bound = 1.7976931348623157e308, bool* bInexact = nullptr, const FMeshTerms* TermsA = nullptr);
// The surface samples ComputeHb measures: XA on a and XB on b, each with its
// triangle's index. False when either set is empty (the cost is then the
// largest double). TermsA, when given, are a's kept terms (ComputeMeshTerms).
bool ExtractHausdorffSamples(Model& a, Model& b, uint32_t Resolution, uint32_t Seed, std::vector<vec3d>& XA, std::vector<int32_t>& IA, std::vector<vec3d>& XB, std::vector<int32_t>& IB, const FMeshTerms* TermsA = nullptr);

double dist_point2triangle(vec3d p, vec3d A, vec3d B, vec3d C, bool bDebug = false);
// The largest double when the foot of p lies beyond either end.
double dist_point2segment(vec3d p, vec3d S0, vec3d S1, bool bDebug = false);

// Smallest distance from a point of a to a point of b.
double MeshDist(Model& a, Model& b);
// MeshDist(a, b) < Gate, decided without the whole minimum: boxes farther
// apart than the gate need no tree, and the first close point ends it.
bool MeshDistBelow(Model& a, Model& b, double Gate);
// The box of a model's points, as MeshDistBelow reads it (not valid without
// points or with a coordinate that is not finite); a caller that gates one
// model many times keeps it.
struct FPointBox
{
	vec3d Min = {0.0, 0.0, 0.0};
	vec3d Max = {0.0, 0.0, 0.0};
	bool bValid = false;
};
void ComputePointBox(const Model& m, FPointBox& Out);
// False when the boxes alone show every pair of points at least Gate apart.
bool BoxesWithinGate(const FPointBox& BoxA, const FPointBox& BoxB, double Gate);
bool MeshDistBelow(Model& a, Model& b, double Gate, const FPointBox& BoxA, const FPointBox& BoxB);
}

// Every node the costs' trees create is a cancellation point: large sample
// sets take long enough to build that a cancellation must not wait for them.
namespace nanoflann
{
template <>
inline coacd::KDTreeNode* PooledAllocator::allocate<coacd::KDTreeNode>(const size_t Count)
{
	zm_coacd::PollCancellation();
	return static_cast<coacd::KDTreeNode*>(this->malloc(sizeof(coacd::KDTreeNode) * Count));
}
}
