/*
 * Builds the mesh in three phases that must run in this order: insertVertices, insertEdges,
 * eraseSuperTriangle. All phases share triangles, where neighbors[k] lies across the edge from
 * vertices[k] to vertices[ccw(k)], and vertexTriangles, which gives a vertex one triangle to start
 * a walk from. Until the last phase the indices 0 to 2 are the super-triangle's corners, so a
 * caller's vertex 0 is 3 inside. The last phase empties vertexTriangles, and later insertions then
 * throw. Insertions reuse the object's scratch vectors, so two of them must not run on one object
 * at once.
 */
#pragma once

// Implementation of CDT::Triangulation; compiled once, for double, by CDT.cpp.

#include "Triangulation.h"

#include "ZMCoACDJob.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <iterator>

namespace CDT
{

namespace detail
{

// Sorts three positions with at most two swaps; returns the swap count.
template <typename TIter, typename TCompare>
unsigned sort3(TIter x, TIter y, TIter z, TCompare& comp)
{
	using std::swap;
	// Equal keys keep their order here, and the swap count matters to nth_element, which treats
	// zero as a sign of ordered input. Keys 3, 2, 1 take the one outer swap and return 1; keys 2,
	// 3, 1 take two swaps and return 2.
	if (!comp(*y, *x))
	{
		if (!comp(*z, *y))
		{
			return 0;
		}
		swap(*y, *z);
		if (comp(*y, *x))
		{
			swap(*x, *y);
			return 2;
		}
		return 1;
	}
	if (comp(*z, *y))
	{
		swap(*x, *z);
		return 1;
	}
	swap(*x, *y);
	if (comp(*z, *y))
	{
		swap(*y, *z);
		return 2;
	}
	return 1;
}

// The strict comparison picks the first of several equal smallest keys, which fixes the result but
// does not keep equal keys in order: 3a, 3b, 1 becomes 1, 3b, 3a.
template <typename TIter, typename TCompare>
void selectionSort(TIter first, TIter last, TCompare& comp)
{
	using std::swap;
	for (TIter i = first; i + 1 < last; ++i)
	{
		TIter smallest = i;
		for (TIter k = i + 1; k != last; ++k)
		{
			if (comp(*k, *smallest))
			{
				smallest = k;
			}
		}
		if (smallest != i)
		{
			swap(*i, *smallest);
		}
	}
}

// Equal neighbours count as ordered, since just a key strictly below its predecessor fails the
// test.
template <typename TIter, typename TCompare>
bool isOrdered(TIter first, TIter last, TCompare& comp)
{
	if (first == last)
	{
		return true;
	}
	TIter prev = first;
	for (TIter k = first + 1; k != last; ++k)
	{
		if (comp(*k, *prev))
		{
			return false;
		}
		prev = k;
	}
	return true;
}

// Each round partitions the range around a pivot and goes on with the part that holds nth.
// Whatever has left the range is already on its correct side. At the end nothing before nth is
// greater than it and nothing after it is smaller, but neither side need be sorted.
template <typename TIter, typename TCompare>
void nth_element(TIter first, TIter nth, TIter last, TCompare comp)
{
	using std::swap;
	constexpr std::ptrdiff_t SelectionLimit = 7;
	while (true)
	{
		if (nth == last)
		{
			return;
		}
		const std::ptrdiff_t len = last - first;
		if (len < 2)
		{
			return;
		}
		if (len == 2)
		{
			if (comp(*(last - 1), *first))
			{
				swap(*first, *(last - 1));
			}
			return;
		}
		if (len == 3)
		{
			sort3(first, first + 1, last - 1, comp);
			return;
		}
		if (len <= SelectionLimit)
		{
			selectionSort(first, last, comp);
			return;
		}

		// The pivot is the median of the first, middle and last elements, for 9 elements those at
		// 0, 4 and 8. Sorting these three also leaves an element not below the pivot at the end
		// and, unless the first one equals the pivot, one below it at the start. The scans further
		// down rely on these ends to stop without a range check.
		TIter m = first + len / 2;
		TIter lm1 = last - 1;
		unsigned swaps = sort3(first, m, lm1, comp);
		TIter i = first;
		TIter j = lm1;
		bool bRestarted = false;
		if (!comp(*i, *m))
		{
			// The first element is not below the median: look for a guard
			// below it from the top.
			while (true)
			{
				if (i == --j)
				{
					// Nothing is below the median: split into the elements
					// equal to the first and those above it.
					++i;
					j = last;
					if (!comp(*first, *--j))
					{
						// The last element equals the first, so it cannot stop the upward scan
						// below. Find a greater element and move it to the end as a guard; if
						// there is none, the whole range is equal and already selected.
						while (true)
						{
							if (i == j)
							{
								return;
							}
							if (comp(*first, *i))
							{
								swap(*i, *j);
								++swaps;
								++i;
								break;
							}
							++i;
						}
					}
					if (i == j)
					{
						return;
					}
					// Splits into keys equal to the first and keys above it. The greater element
					// at the end stops the upward scan, and the first element stops the downward
					// one.
					while (true)
					{
						while (!comp(*first, *i))
						{
							++i;
						}
						while (comp(*first, *--j))
						{
						}
						if (i >= j)
						{
							break;
						}
						swap(*i, *j);
						++swaps;
						++i;
					}
					// Positions before i all hold the smallest key, so an nth among them is final.
					// Otherwise the search restarts on the greater keys alone, which shortens the
					// range even when many keys are equal.
					if (nth < i)
					{
						return;
					}
					first = i;
					bRestarted = true;
					break;
				}
				if (comp(*j, *m))
				{
					swap(*i, *j);
					++swaps;
					break;
				}
			}
		}
		if (bRestarted)
		{
			continue;
		}

		++i;
		while (i < j)
		{
			while (comp(*i, *m))
			{
				++i;
			}
			while (!comp(*--j, *m))
			{
			}
			if (i >= j)
			{
				break;
			}
			swap(*i, *j);
			++swaps;
			// The swap may have moved the pivot itself. Following it to j keeps both scans
			// comparing with the same value.
			if (m == i)
			{
				m = j;
			}
			++i;
		}
		// Everything before i is below the pivot and everything from i on is not, so putting the
		// pivot at i gives it its final place. If the key at i equals the pivot, no swap is
		// needed.
		if (i != m && comp(*m, *i))
		{
			swap(*i, *m);
			++swaps;
		}
		if (nth == i)
		{
			return;
		}
		// No swap suggests that the input was in order from the start, and one linear check can
		// then save the remaining rounds. It is a guess that isOrdered has to confirm.
		if (swaps == 0)
		{
			// Already partitioned: the part holding nth may already be in order.
			if (nth < i)
			{
				if (isOrdered(first, i, comp))
				{
					return;
				}
			}
			else if (isOrdered(i, last, comp))
			{
				return;
			}
		}
		if (nth < i)
		{
			last = i;
		}
		else
		{
			first = i + 1;
		}
	}
}

// The segments must cross, so that a and b, and likewise c and d, get orientations of opposite
// sign. For a (0,0), b (4,0), c (1,-1), d (1,1) the values are 2 and -6, so s is 0.25, and -4 and
// 4, so u is 0.5. x then comes from cd and y from ab, giving (1,0). Equal orientations divide by
// zero, and insertEdgeIteration rejects the non-finite position that results.
template <typename T>
V2d<T> intersectionPosition(const V2d<T>& a, const V2d<T>& b, const V2d<T>& c, const V2d<T>& d)
{
	// Fractions along ab and along cd; each coordinate is interpolated along
	// the segment that is shorter on that axis (cd on a tie), which keeps the
	// rounding error small.
	const T aCD = orient2D(c, d, a);
	const T bCD = orient2D(c, d, b);
	const T s = aCD / (aCD - bCD);
	const T cAB = orient2D(a, b, c);
	const T dAB = orient2D(a, b, d);
	const T u = cAB / (cAB - dAB);
	const T x = std::fabs(c.x - d.x) > std::fabs(a.x - b.x) ? (T(1) - s) * a.x + s * b.x : (T(1) - u) * c.x + u * d.x;
	const T y = std::fabs(c.y - d.y) > std::fabs(a.y - b.y) ? (T(1) - s) * a.y + s * b.y : (T(1) - u) * c.y + u * d.y;
	return V2d<T>::make(x, y);
}

// SplitMix64, the only randomness of the walk, restarted for every walk: its
// state at the n-th draw (from 1) is n times the gamma.
inline constexpr uint64_t splitMixGamma = 0x9e3779b97f4a7c15ull;

// The arithmetic is unsigned, so overflow wraps by definition and the same step gives the same
// number on every platform.
constexpr uint64_t splitMixOutput(uint64_t z)
{
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	return z ^ (z >> 31);
}

// The walk's first edge at its step-th step (from 0).
constexpr Index walkOffsetOf(const std::size_t step)
{
	// The state is computed from the step number instead of being carried along, so the table and
	// a direct call agree for any step and a walk needs no generator object.
	return static_cast<Index>(splitMixOutput((step + 1) * splitMixGamma) % 3);
}

// The same sequence for every walk, so its start is a table (walks from the
// parent vertex rarely go far) and the generator runs beyond it only.
inline constexpr std::size_t walkOffsetCount = 64;
// Filled by a constexpr constructor, so the table is a compile-time constant and does not depend
// on the order in which static objects are initialised.
struct FWalkOffsets
{
	constexpr FWalkOffsets()
		: offsets()
	{
		for (std::size_t k = 0; k < walkOffsetCount; ++k)
		{
			offsets[k] = walkOffsetOf(k);
		}
	}
	Index offsets[walkOffsetCount];
};
inline constexpr FWalkOffsets walkOffsets;

}

template <typename T>
Triangulation<T>::Triangulation(const VertexInsertionOrder::Enum inVertexInsertionOrder, const IntersectingConstraintEdges::Enum inIntersectingEdges, const T inMinDistToConstraintEdge)
	: vertexOffset(0), vertexInsertionOrder(inVertexInsertionOrder), intersectingEdges(inIntersectingEdges), minDistToConstraintEdge(inMinDistToConstraintEdge)
{
}

// Appending may move the whole vector, so a reference into triangles must not be held across this
// call. The vertex insertions therefore add their new slots before they read the old triangles.
template <typename T>
TriInd Triangulation<T>::addTriangle(const Triangle& t)
{
	const TriInd iT = static_cast<TriInd>(triangles.size());
	triangles.push_back(t);
	return iT;
}

template <typename T>
void Triangulation<T>::raise(const char* const description, const char* const function, const int line)
{
	throw Error(description, SourceLocation(__FILE__, function, line));
}

// The raise site's own function and line, as CDT_SOURCE_LOCATION gives them.
#define CDT_RAISE(description) raise(description, __func__, __LINE__)

template <typename T>
const Triangle& Triangulation<T>::triangleAt(const TriInd iT) const
{
	// Several callers use this as a bare check and drop the result, because they need a writable
	// reference or are about to store the index.
	if (iT >= triangles.size()) [[unlikely]]
	{
		CDT_RAISE("The triangulation reached an unset or invalid neighbour");
	}
	return triangles[iT];
}

template <typename T>
TriInd Triangulation<T>::vertexTriangleOf(const VertInd v) const
{
	// A vertex whose position is stored but which is not yet in the mesh has NoIndex here. Once
	// the triangulation is finalised the vector is empty, so every lookup raises.
	if (v >= vertexTriangles.size() || vertexTriangles[v] >= triangles.size()) [[unlikely]]
	{
		CDT_RAISE("The triangulation reached a vertex without a triangle");
	}
	return vertexTriangles[v];
}

template <typename T>
Index Triangulation<T>::vertexIndIn(const Triangle& t, const VertInd v)
{
	if (!t.containsVertex(v)) [[unlikely]]
	{
		CDT_RAISE("The triangulation reached a triangle without the vertex it walks around");
	}
	return vertexInd(t.vertices, v);
}

template <typename T>
Index Triangulation<T>::neighborIndIn(const Triangle& t, const TriInd iN)
{
	if (t.neighbors[0] != iN && t.neighbors[1] != iN && t.neighbors[2] != iN) [[unlikely]]
	{
		CDT_RAISE("The triangulation reached triangles that are not each other's neighbours");
	}
	return neighborInd(t.neighbors, iN);
}

// The order of p and q does not matter. In a triangle with vertices 5, 8, 9 the edge 9-5 is slot
// 2, and so is 5-9.
template <typename T>
Index Triangulation<T>::edgeSlotIn(const Triangle& t, const VertInd p, const VertInd q)
{
	if (p == q || !t.containsVertex(p) || !t.containsVertex(q)) [[unlikely]]
	{
		CDT_RAISE("The triangulation reached a triangle without the edge it needs");
	}
	return edgeNeighborInd(t.vertices, p, q);
}

// Positions and vertexTriangles grow together, so one index serves both. The size test keeps the
// three corners out of m_realBox: the fourth vertex, index 3, is the first to enter it. Its spans
// stay those of the real points, which gives the circle test a much tighter error bound than the
// far-away corners would.
template <typename T>
void Triangulation<T>::addNewVertex(const V2d<T>& pos, const TriInd iT)
{
	vertices.push_back(pos);
	vertexTriangles.push_back(iT);
	// The boxes only grow, and rarely once the first points are in: the
	// bounds are rebuilt then only.
	if (growBox(m_allBox, pos))
	{
		m_orientBound = predicates::adaptive::orient2dBoundOfSpans(m_allBox.max.x - m_allBox.min.x, m_allBox.max.y - m_allBox.min.y);
	}
	if (vertices.size() > 3 && growBox(m_realBox, pos))
	{
		m_incircleBound = predicates::adaptive::incircleBoundOfSpans(m_realBox.max.x - m_realBox.min.x, m_realBox.max.y - m_realBox.min.y);
	}
}

template <typename T>
bool Triangulation<T>::growBox(Box2d<T>& box, const V2d<T>& pos)
{
	// A NaN coordinate leaves the box as it is: every predicate with that
	// vertex is NaN at the first stage and so passes no bound anyway.
	bool bGrown = false;
	if (pos.x < box.min.x)
	{
		box.min.x = pos.x;
		bGrown = true;
	}
	// These are separate tests, not alternatives: the empty box starts with min at plus infinity
	// and max at minus infinity, so the first point has to set both.
	if (pos.x > box.max.x)
	{
		box.max.x = pos.x;
		bGrown = true;
	}
	if (pos.y < box.min.y)
	{
		box.min.y = pos.y;
		bGrown = true;
	}
	if (pos.y > box.max.y)
	{
		box.max.y = pos.y;
		bGrown = true;
	}
	return bGrown;
}

template <typename T>
void Triangulation<T>::changeNeighbor(const TriInd iT, const TriInd oldNeighbor, const TriInd newNeighbor)
{
	// NoIndex stands for the outside of the super-triangle, where there is no back link to keep.
	if (iT == NoIndex)
	{
		return;
	}
	triangleAt(iT);
	Triangle& t = triangles[iT];
	t.neighbors[neighborIndIn(t, oldNeighbor)] = newNeighbor;
}

// Finds the slot by the edge, not by the old neighbour, because triangle slots are reused while a
// crossed region is rebuilt and the old index may already mean another triangle. Unlike
// changeNeighbor it does not accept NoIndex.
template <typename T>
void Triangulation<T>::changeNeighborOfEdge(const TriInd iT, const VertInd iVedge1, const VertInd iVedge2, const TriInd newNeighbor)
{
	triangleAt(iT);
	Triangle& t = triangles[iT];
	t.neighbors[edgeSlotIn(t, iVedge1, iVedge2)] = newNeighbor;
}

template <typename T>
void Triangulation<T>::insertVertices(const V2dVec& newVertices)
{
	if (isFinalized())
	{
		throw FinalizedError(CDT_SOURCE_LOCATION);
	}
	const std::size_t n = newVertices.size();
	const bool bFirstBatch = vertices.empty();
	// A vertex adds two triangles net, whether it splits one triangle into three or two into four;
	// the first batch adds three corners and one triangle. For a first batch of 1000 that is 1003
	// vertices and 2001 triangles, or 1103 and 2201 with the extra room for crossings.
	std::size_t vertexReserve = vertices.size() + n + (bFirstBatch ? 3 : 0);
	std::size_t triangleReserve = triangles.size() + 2 * n + (bFirstBatch ? 1 : 0);
	if (intersectingEdges == IntersectingConstraintEdges::TryResolve && n >= 1000)
	{
		// Room for the vertices that crossing constraints add.
		vertexReserve = static_cast<std::size_t>(static_cast<double>(vertexReserve) * 1.1);
		triangleReserve = static_cast<std::size_t>(static_cast<double>(triangleReserve) * 1.1);
	}
	vertices.reserve(vertexReserve);
	vertexTriangles.reserve(vertexReserve);
	triangles.reserve(triangleReserve);

	Box2d<T> box;
	box.min = V2d<T>::make(DBL_MAX, DBL_MAX);
	box.max = V2d<T>::make(-DBL_MAX, -DBL_MAX);
	for (const V2d<T>& p : newVertices)
	{
		box.min.x = std::min(p.x, box.min.x);
		box.max.x = std::max(p.x, box.max.x);
		box.min.y = std::min(p.y, box.min.y);
		box.max.y = std::max(p.y, box.max.y);
	}
	// The super-triangle is sized from the first batch alone. Vertices of later batches have to
	// lie inside it, or their location fails with an error.
	if (bFirstBatch)
	{
		addSuperTriangle(box);
	}

	const VertInd firstNew = static_cast<VertInd>(vertices.size());
	for (const V2d<T>& p : newVertices)
	{
		// All positions go in before any vertex is linked into the mesh. The ordering step needs
		// them all, and the predicate bounds then already cover the whole batch when the first
		// test runs.
		addNewVertex(p, NoIndex);
	}
	insertVertices_KDTreeBFS(firstNew, box);
}

// The corners form an equilateral triangle whose inscribed circle has radius r and whose
// circumscribed circle has radius 2r, with r at least twice the longer box side. A box from (0,0)
// to (10,4) gives centre (5,2), r 20 and corners near (-29.64,-18), (39.64,-18) and (5,42).
template <typename T>
void Triangulation<T>::addSuperTriangle(const Box2d<T>& box)
{
	vertexOffset = 3;
	const V2d<T> center = V2d<T>::make((box.min.x + box.max.x) * T(0.5), (box.min.y + box.max.y) * T(0.5));
	T r = std::max(T(2) * std::max(box.max.x - box.min.x, box.max.y - box.min.y), T(1));
	// Far from the origin a small radius vanishes against the coordinate.
	while (center.y <= center.y - r)
	{
		zm_coacd::PollCancellation();
		// At a coordinate of 1e17 neighbouring doubles are 16 apart, so a radius of 1 is doubled
		// until it reaches 16.
		r *= T(2);
	}
	const T R = T(2) * r;
	const T shiftX = R * T(0.8660254037844386);
	// The corners name triangle 0 before it exists; it is added a few lines below.
	// Counterclockwise order matters, since the walk takes a negative orientation to mean outside.
	addNewVertex(V2d<T>::make(center.x - shiftX, center.y - r), 0);
	addNewVertex(V2d<T>::make(center.x + shiftX, center.y - r), 0);
	addNewVertex(V2d<T>::make(center.x, center.y + R), 0);
	Triangle superTri;
	superTri.vertices = {0, 1, 2};
	superTri.neighbors = {NoIndex, NoIndex, NoIndex};
	addTriangle(superTri);
}

template <typename T>
void Triangulation<T>::insertVertices_KDTreeBFS(const VertInd superGeomVertCount, const Box2d<T>& box)
{
	const std::size_t n = vertices.size() - superGeomVertCount;
	if (n == 0)
	{
		return;
	}
	// The order to build, each entry with its vertex's position: the
	// selections compare along contiguous memory instead of looking every
	// index up. They compare the same values and swap the same positions
	// as on bare indices, so the order is the same.
	struct FKeyed
	{
		V2d<T> pos;
		VertInd index;
	};
	std::vector<FKeyed> ii(n);
	for (std::size_t k = 0; k < n; ++k)
	{
		const VertInd v = static_cast<VertInd>(superGeomVertCount + k);
		ii[k] = FKeyed{vertices[v], v};
	}
	const auto lessX = [](const FKeyed& a, const FKeyed& b)
	{ return a.pos.x < b.pos.x; };
	const auto lessY = [](const FKeyed& a, const FKeyed& b)
	{ return a.pos.y < b.pos.y; };

	struct FEntry
	{
		std::size_t begin;
		std::size_t end;
		V2d<T> boxMin;
		V2d<T> boxMax;
		VertInd parent;
	};
	// The widest level of the median tree bounds the queue.
	std::size_t capacity = 1;
	// For n = 10, k becomes 3: the level above the last has 4 nodes and the last has 10 - 7 = 3,
	// so 4 entries are enough. Median halves on one level differ by at most one in size, so while
	// a level is being replaced by the next the count moves in one direction and peaks at one of
	// the two widths.
	if (n > 1)
	{
		int k = 0;
		while ((std::size_t(2) << k) <= n)
		{
			++k;
		}
		const std::size_t halfLevel = std::size_t(1) << (k - 1);
		const std::size_t lastLevel = n - ((std::size_t(1) << k) - 1);
		capacity = std::max(halfLevel, lastLevel);
	}
	std::vector<FEntry> ring(capacity);
	std::size_t head = 0;
	std::size_t count = 0;
	const auto push = [&](const FEntry& entry)
	{
		assert(count < capacity);
		ring[(head + count) % capacity] = entry;
		++count;
	};

	// The root starts its walk at corner 0, which has a triangle from the beginning.
	push(FEntry{0, n, box.min, box.max, 0});
	while (count > 0)
	{
		zm_coacd::PollCancellation();
		const FEntry entry = ring[head];
		head = (head + 1) % capacity;
		--count;

		const std::size_t len = entry.end - entry.begin;
		if (len == 1)
		{
			insertVertex(ii[entry.begin].index, entry.parent);
			continue;
		}
		// With two or more entries the lower part has at least one. The upper part is empty just
		// when there are two, which is why only its push is guarded.
		const std::size_t mid = entry.begin + len / 2;
		V2d<T> lowerMax;
		V2d<T> upperMin;
		VertInd iMid;
		if (entry.boxMax.x - entry.boxMin.x >= entry.boxMax.y - entry.boxMin.y)
		{
			detail::nth_element(ii.begin() + entry.begin, ii.begin() + mid, ii.begin() + entry.end, lessX);
			iMid = ii[mid].index;
			const T split = ii[mid].pos.x;
			lowerMax = V2d<T>::make(split, entry.boxMax.y);
			upperMin = V2d<T>::make(split, entry.boxMin.y);
		}
		else
		{
			detail::nth_element(ii.begin() + entry.begin, ii.begin() + mid, ii.begin() + entry.end, lessY);
			iMid = ii[mid].index;
			const T split = ii[mid].pos.y;
			lowerMax = V2d<T>::make(entry.boxMax.x, split);
			upperMin = V2d<T>::make(entry.boxMin.x, split);
		}
		// The median has to be in the mesh before its children are taken from the queue, because
		// their walks start at its triangle. Being close to it in the median tree, they usually
		// have a short way to go.
		insertVertex(iMid, entry.parent);
		push(FEntry{entry.begin, mid, entry.boxMin, lowerMax, iMid});
		if (mid + 1 != entry.end)
		{
			push(FEntry{mid + 1, entry.end, upperMin, entry.boxMax, iMid});
		}
	}
}

template <typename T>
void Triangulation<T>::insertVertex(const VertInd iVert, const VertInd walkStart)
{
	const std::pair<TriInd, TriInd> trisAt = walkingSearchTrianglesAt(iVert, walkStart);
	m_triStack.clear();
	// A second triangle means that the vertex lies on the edge shared by both; NoIndex means
	// strictly inside the first.
	if (trisAt.second == NoIndex)
	{
		insertVertexInsideTriangle(iVert, trisAt.first, m_triStack);
	}
	else
	{
		insertVertexOnEdge(iVert, trisAt.first, trisAt.second, m_triStack);
	}
	ensureDelaunayByEdgeFlips(iVert, m_triStack);
}

template <typename T>
std::pair<TriInd, TriInd> Triangulation<T>::walkingSearchTrianglesAt(const VertInd iV, const VertInd startVertex) const
{
	const V2d<T> v = vertices[iV];
	const TriInd iT = walkTriangles(startVertex, v);
	const Triangle& t = triangles[iT];
	const V2d<T>& v1 = vertices[t.vertices[0]];
	const V2d<T>& v2 = vertices[t.vertices[1]];
	const V2d<T>& v3 = vertices[t.vertices[2]];
	const PtTriLocation::Enum loc = locatePointTriangle(v, v1, v2, v3);
	if (isOnEdge(loc))
	{
		// The slot is empty when the position lies on an outer side of the super-triangle; the
		// lookup then raises.
		const TriInd across = t.neighbors[edgeNeighbor(loc)];
		triangleAt(across);
		return std::make_pair(iT, across);
	}
	if (loc == PtTriLocation::OnVertex)
	{
		// A duplicate is an exact match of both coordinates, so points that are merely close are
		// inserted as separate vertices. The error reports both indices in the caller's numbering:
		// internal 7 and 4 become 4 and 1.
		const VertInd iDupe = (v1.x == v.x && v1.y == v.y) ? t.vertices[0] : ((v2.x == v.x && v2.y == v.y) ? t.vertices[1] : t.vertices[2]);
		throw DuplicateVertexError(iV - vertexOffset, iDupe - vertexOffset, CDT_SOURCE_LOCATION);
	}
	if (loc == PtTriLocation::Outside)
	{
		throw Error("No triangle was found at position", CDT_SOURCE_LOCATION);
	}
	return std::make_pair(iT, NoIndex);
}

template <typename T>
TriInd Triangulation<T>::walkTriangles(const VertInd startVertex, const V2d<T>& pos) const
{
	TriInd currTri = vertexTriangleOf(startVertex);
	std::size_t steps = 4 * triangles.size() + 64;
	std::size_t walkStep = 0;
	// The bound holds for positions in the box only, as every vertex's is.
	const bool bInBox = pos.x >= m_allBox.min.x && pos.x <= m_allBox.max.x && pos.y >= m_allBox.min.y && pos.y <= m_allBox.max.y;
	const T orientBound = bInBox ? m_orientBound : std::numeric_limits<T>::quiet_NaN();
	// The edge just crossed, from a to b: pos lies strictly right of a -> b,
	// so (the sign being exact) strictly left of b -> a, and the test of that
	// side in the next triangle, which runs it from b to a, always fails.
	VertInd crossedFrom = NoIndex;
	VertInd crossedTo = NoIndex;
	while (true)
	{
		zm_coacd::PollCancellation();
		if (steps == 0)
		{
			// The walk can circle on degenerate input; the full search always ends.
			return trianglesAt(pos).first;
		}
		--steps;
		// A fixed first edge could let the walk go round the same triangles, so the edge tested
		// first varies from step to step. The choice depends on the step number alone, which keeps
		// the result repeatable.
		Index k = walkStep < detail::walkOffsetCount ? detail::walkOffsets.offsets[walkStep] : detail::walkOffsetOf(walkStep);
		++walkStep;
		const Triangle& t = triangles[currTri];
		bool bMoved = false;
		for (Index i = 0; i < 3; ++i, k = k == 2 ? 0 : static_cast<Index>(k + 1))
		{
			const VertInd iA = t.vertices[k];
			const VertInd iB = t.vertices[ccw(k)];
			if (iA == crossedTo && iB == crossedFrom)
			{
				continue;
			}
			const V2d<T>& a = vertices[iA];
			const V2d<T>& b = vertices[iB];
			// The test is strict, so a position exactly on an edge stays in the current triangle
			// and the caller's location test sorts out that case. Outer sides are skipped, which
			// means a position outside the super-triangle also ends the walk in some triangle and
			// is found out there.
			if (t.neighbors[k] != NoIndex && predicates::adaptive::orient2d(a.x, a.y, b.x, b.y, pos.x, pos.y, orientBound) < T(0))
			{
				currTri = t.neighbors[k];
				crossedFrom = iA;
				crossedTo = iB;
				bMoved = true;
				break;
			}
		}
		if (!bMoved)
		{
			return currTri;
		}
	}
}

// Linear search that returns the first triangle touching the position. A position on a vertex is
// returned like one inside, so a caller that cares has to classify it again, as
// walkingSearchTrianglesAt does.
template <typename T>
std::pair<TriInd, TriInd> Triangulation<T>::trianglesAt(const V2d<T>& pos) const
{
	for (TriInd i = 0; i < static_cast<TriInd>(triangles.size()); ++i)
	{
		zm_coacd::PollCancellation();
		const Triangle& t = triangles[i];
		const PtTriLocation::Enum loc = locatePointTriangle(pos, vertices[t.vertices[0]], vertices[t.vertices[1]], vertices[t.vertices[2]]);
		if (loc == PtTriLocation::Outside)
		{
			continue;
		}
		if (isOnEdge(loc))
		{
			const TriInd across = t.neighbors[edgeNeighbor(loc)];
			triangleAt(across);
			return std::make_pair(i, across);
		}
		return std::make_pair(i, NoIndex);
	}
	throw Error("No triangle was found at position", CDT_SOURCE_LOCATION);
}

template <typename T>
std::vector<TriInd> Triangulation<T>::insertVertexInsideTriangle(const VertInd v, const TriInd iT)
{
	std::vector<TriInd> newTriangles;
	newTriangles.reserve(3);
	insertVertexInsideTriangle(v, iT, newTriangles);
	return newTriangles;
}

template <typename T>
void Triangulation<T>::insertVertexInsideTriangle(const VertInd v, const TriInd iT, std::vector<TriInd>& triStack)
{
	const TriInd iNewT1 = addTriangle(Triangle());
	const TriInd iNewT2 = addTriangle(Triangle());

	Triangle& t = triangles[iT];
	const std::array<VertInd, 3> vv = t.vertices;
	const std::array<TriInd, 3> nn = t.neighbors;
	const VertInd v1 = vv[0], v2 = vv[1], v3 = vv[2];
	const TriInd n1 = nn[0], n2 = nn[1], n3 = nn[2];

	// The old slot keeps the edge v1-v2 and the new ones take v2-v3 and v3-v1. In each of the
	// three, the edge opposite v is an edge of the old triangle, which is what the flip pass
	// tests.
	triangles[iNewT1].vertices = {v2, v3, v};
	triangles[iNewT1].neighbors = {n2, iNewT2, iT};
	triangles[iNewT2].vertices = {v3, v1, v};
	triangles[iNewT2].neighbors = {n3, iT, iNewT1};
	triangles[iT].vertices = {v1, v2, v};
	triangles[iT].neighbors = {n1, iNewT1, iNewT2};

	vertexTriangles[v] = iT;
	// v3 is the one old corner that the reused slot loses, so its entry is always moved. In the
	// same way n1 still borders iT, and just n2 and n3 need new back links.
	vertexTriangles[v3] = iNewT1;
	changeNeighbor(n2, iT, iNewT1);
	changeNeighbor(n3, iT, iNewT2);

	triStack.push_back(iT);
	triStack.push_back(iNewT1);
	triStack.push_back(iNewT2);
}

template <typename T>
std::vector<TriInd> Triangulation<T>::insertVertexOnEdge(const VertInd v, const TriInd iT1, const TriInd iT2)
{
	std::vector<TriInd> newTriangles;
	newTriangles.reserve(4);
	insertVertexOnEdge(v, iT1, iT2, newTriangles);
	return newTriangles;
}

template <typename T>
void Triangulation<T>::insertVertexOnEdge(const VertInd v, const TriInd iT1, const TriInd iT2, std::vector<TriInd>& triStack)
{
	const TriInd iTnew1 = addTriangle(Triangle());
	const TriInd iTnew2 = addTriangle(Triangle());

	const Triangle t1 = triangleAt(iT1);
	const Triangle t2 = triangleAt(iT2);
	// Position across from the other triangle.
	const Index i = cw(neighborIndIn(t1, iT2));
	const Index j = cw(neighborIndIn(t2, iT1));
	// a1 and a3 are the apexes on the two sides, a2 and a4 the ends of the split edge. For
	// triangles {1,2,3} and {2,1,4} sharing 1-2 this gives a1 = 3, a2 = 1, a3 = 4, a4 = 2, and the
	// new triangles are {v,3,1}, {v,1,4}, {v,2,3} and {v,4,2}.
	const VertInd a1 = t1.vertices[i];
	const VertInd a2 = t1.vertices[ccw(i)];
	const TriInd n1 = t1.neighbors[i];
	const TriInd n4 = t1.neighbors[cw(i)];
	const VertInd a3 = t2.vertices[j];
	const VertInd a4 = t2.vertices[ccw(j)];
	const TriInd n3 = t2.neighbors[j];
	const TriInd n2 = t2.neighbors[cw(j)];

	triangles[iT1].vertices = {v, a1, a2};
	triangles[iT1].neighbors = {iTnew1, n1, iT2};
	triangles[iT2].vertices = {v, a2, a3};
	triangles[iT2].neighbors = {iT1, n2, iTnew2};
	triangles[iTnew1].vertices = {v, a4, a1};
	triangles[iTnew1].neighbors = {iTnew2, n4, iT1};
	triangles[iTnew2].vertices = {v, a3, a4};
	triangles[iTnew2].neighbors = {iT2, n3, iTnew1};

	vertexTriangles[v] = iT1;
	// a4 is the one corner left in neither reused slot: a1 and a2 remain in iT1, a2 and a3 in iT2.
	// For the same reason n1 and n2 need no new back link.
	vertexTriangles[a4] = iTnew1;
	changeNeighbor(n4, iT1, iTnew1);
	changeNeighbor(n3, iT2, iTnew2);

	triStack.push_back(iT1);
	triStack.push_back(iTnew2);
	triStack.push_back(iT2);
	triStack.push_back(iTnew1);
}

// Every triangle on the stack must contain iV1, and the edge tested is the one opposite it. A flip
// produces two triangles that again contain iV1 and face two edges further out, so both go back on
// the stack and the pass spreads until those edges hold.
template <typename T>
void Triangulation<T>::ensureDelaunayByEdgeFlips(const VertInd iV1, std::vector<TriInd>& triStack)
{
	while (!triStack.empty())
	{
		zm_coacd::PollCancellation();
		const TriInd iT = triStack.back();
		triStack.pop_back();

		const Triangle& t = triangleAt(iT);
		const Index k = vertexIndIn(t, iV1);
		// Corners and neighbours are copied out first, because t and tOpo refer to the very slots
		// that the flip overwrites.
		const VertInd iV2 = t.vertices[ccw(k)];
		const VertInd iV4 = t.vertices[cw(k)];
		const TriInd n1 = t.neighbors[k];
		const TriInd n3 = t.neighbors[cw(k)];
		const TriInd iTopo = t.neighbors[ccw(k)];
		if (iTopo == NoIndex)
		{
			continue;
		}
		const Triangle& tOpo = triangleAt(iTopo);
		const Index s = neighborIndIn(tOpo, iT);
		const VertInd iV3 = tOpo.vertices[cw(s)];
		const TriInd n2 = tOpo.neighbors[ccw(s)];
		const TriInd n4 = tOpo.neighbors[cw(s)];
		if (!isFlipNeeded(iV1, iV2, iV3, iV4))
		{
			continue;
		}

		// Flip the edge v2-v4 into v1-v3.
		triangles[iT].vertices = {iV4, iV1, iV3};
		triangles[iT].neighbors = {n3, iTopo, n4};
		triangles[iTopo].vertices = {iV2, iV3, iV1};
		triangles[iTopo].neighbors = {n2, iT, n1};
		changeNeighbor(n1, iT, iTopo);
		changeNeighbor(n4, iTopo, iT);
		if (!isFinalized())
		{
			// The flip takes v4 out of iTopo and v2 out of iT, so both get a triangle that still
			// has them; v1 and v3 are in both. After finalising there are no entries to update.
			vertexTriangles[iV4] = iT;
			vertexTriangles[iV2] = iTopo;
		}
		triStack.push_back(iT);
		triStack.push_back(iTopo);
	}
}

template <typename T>
bool Triangulation<T>::isFlipNeeded(const VertInd iV1, const VertInd iV2, const VertInd iV3, const VertInd iV4) const
{
	// Most tested edges are Delaunay: the geometry goes first, and the
	// constraint lookup, a likely cache miss, is made for the others only
	// (none at all while the vertices go in, before any constraint exists).
	return isOutOfCircle(iV1, iV2, iV3, iV4) && (constraintEdges.empty() || constraintEdges.count(Edge(iV2, iV4)) == 0);
}

template <typename T>
bool Triangulation<T>::isOutOfCircle(const VertInd iV1, const VertInd iV2, const VertInd iV3, const VertInd iV4) const
{
	const V2d<T>& v1 = vertices[iV1];
	const V2d<T>& v2 = vertices[iV2];
	const V2d<T>& v3 = vertices[iV3];
	const V2d<T>& v4 = vertices[iV4];
	// Almost every test is of four real vertices: one compare decides that.
	if (std::min(std::min(iV1, iV2), std::min(iV3, iV4)) >= 3)
	{
		// The test is strict: four points on one circle, such as the corners of a square, give 0
		// and keep their edge. Flipping on 0 as well could turn the same edge back and forth
		// without end.
		return predicates::adaptive::incircle(v2.x, v2.y, v3.x, v3.y, v4.x, v4.y, v1.x, v1.y, m_incircleBound) > T(0);
	}
	const auto isCorner = [](const VertInd v)
	{ return v < 3; };
	const auto side = [](const V2d<T>& p, const V2d<T>& a, const V2d<T>& b)
	{ return locatePointLine(p, a, b, T(0)); };
	// A super-triangle corner never lies inside a circle of real vertices: an
	// edge to a corner is judged by the sides of the line through the others.
	if (isCorner(iV1))
	{
		if (isCorner(iV2))
		{
			return side(v2, v3, v4) == side(v1, v3, v4);
		}
		if (isCorner(iV4))
		{
			return side(v4, v2, v3) == side(v1, v2, v3);
		}
		return false;
	}
	if (isCorner(iV3))
	{
		if (isCorner(iV2))
		{
			return side(v2, v1, v4) == side(v3, v1, v4);
		}
		if (isCorner(iV4))
		{
			return side(v4, v2, v1) == side(v3, v2, v1);
		}
		// Here the edge v2-v4 joins two real vertices and a flip would replace it by one to a
		// corner, so it stays.
		return false;
	}
	// With v2 treated as infinitely far away, the circle through v2, v3 and v4 opens into the half
	// plane on v2's side of the line v3-v4. v1 is inside when it lies on that same side.
	if (isCorner(iV2))
	{
		return side(v2, v3, v4) == side(v1, v3, v4);
	}
	if (isCorner(iV4))
	{
		return side(v4, v2, v3) == side(v1, v2, v3);
	}
	return false;
}

template <typename T>
void Triangulation<T>::insertEdges(const std::vector<Edge>& edges)
{
	if (isFinalized())
	{
		throw FinalizedError(CDT_SOURCE_LOCATION);
	}
	constraintEdges.reserve(constraintEdges.size() + edges.size());
	std::vector<Edge> remaining;
	std::vector<PseudoPolygonTask> tppIterations;
	for (const Edge& e : edges)
	{
		// Callers number vertices from their own first one, so their edge 0-1 is 3-4 in the mesh.
		insertEdge(Edge(e.v1() + vertexOffset, e.v2() + vertexOffset), remaining, tppIterations);
	}
}

template <typename T>
void Triangulation<T>::insertEdge(const Edge edge, std::vector<Edge>& remaining, std::vector<PseudoPolygonTask>& tppIterations)
{
	remaining.clear();
	remaining.push_back(edge);
	// A valid edge breaks into at most one piece per vertex on its line and
	// two per constraint it crosses; far more pieces means it goes round.
	std::size_t pieces = 4 * (vertices.size() + constraintEdges.size()) + 16;
	while (!remaining.empty())
	{
		zm_coacd::PollCancellation();
		if (pieces-- == 0)
		{
			throw Error("The edge insertion did not converge", CDT_SOURCE_LOCATION);
		}
		// The piece is copied out because the iteration pushes onto the same vector, which may
		// move its storage. Pieces are taken from the back, so the one pushed last is inserted
		// first.
		const Edge piece = remaining.back();
		remaining.pop_back();
		insertEdgeIteration(piece, remaining, tppIterations);
	}
}

template <typename T>
void Triangulation<T>::fixEdge(const Edge& edge)
{
	constraintEdges.insert(edge);
}

// Turns one triangle clockwise around v. The new index is checked before it is stored, so a
// failure leaves the old entry intact.
template <typename T>
void Triangulation<T>::pivotVertexTriangleCW(const VertInd v)
{
	const Triangle& t = triangleAt(vertexTriangleOf(v));
	const TriInd next = t.neighbors[vertexIndIn(t, v)];
	triangleAt(next);
	vertexTriangles[v] = next;
}

template <typename T>
void Triangulation<T>::insertEdgeIteration(const Edge edge, std::vector<Edge>& remaining, std::vector<PseudoPolygonTask>& tppIterations)
{
	const VertInd iA = edge.v1();
	VertInd iB = edge.v2();
	if (iA == iB)
	{
		return;
	}
	// The mesh already has this edge, so it just needs marking to keep later flips away from it.
	if (edgeTriangles(iA, iB).first != NoIndex)
	{
		fixEdge(edge);
		return;
	}

	const V2d<T> a = vertices[iA];
	const V2d<T> b = vertices[iB];
	// orient2D is |ab| times the distance from the line, so this tolerance
	// means "within minDistToConstraintEdge of the line".
	const T distanceTolerance = minDistToConstraintEdge == T(0) ? T(0) : minDistToConstraintEdge * std::hypot(b.x - a.x, b.y - a.y);

	TriInd iT;
	VertInd iVL;
	VertInd iVR;
	std::tie(iT, iVL, iVR) = intersectedTriangle(iA, a, b, distanceTolerance);
	if (iT == NoIndex)
	{
		// The segment runs through vertex iVL first.
		fixEdge(Edge(iA, iVL));
		// iVL is joined to iA by an existing edge, so the near part needs no rebuilding and the
		// rest starts from a vertex closer to the goal.
		remaining.push_back(Edge(iVL, iB));
		return;
	}

	Triangle t = triangleAt(iT);
	std::vector<TriInd>& intersected = m_intersected;
	std::vector<VertInd>& polyL = m_polyL;
	std::vector<VertInd>& polyR = m_polyR;
	FlatEdgeToTri& outerTris = m_outerTris;
	// The region between the ends is collected first and changed later. polyL and polyR are its
	// boundary chains left and right of the segment, both starting at iA, and outerTris holds the
	// triangle beyond each boundary edge.
	intersected.clear();
	intersected.push_back(iT);
	polyL.clear();
	polyL.push_back(iA);
	polyL.push_back(iVL);
	polyR.clear();
	polyR.push_back(iA);
	polyR.push_back(iVR);
	outerTris.clear();
	outerTris.assign(Edge(iA, iVL), t.neighbors[edgeSlotIn(t, iA, iVL)]);
	outerTris.assign(Edge(iA, iVR), t.neighbors[edgeSlotIn(t, iA, iVR)]);
	VertInd iV = iA;

	// Each step enters a new triangle; more steps than triangles is a circle.
	std::size_t steps = walkBound();
	while (!t.containsVertex(iB))
	{
		zm_coacd::PollCancellation();
		if (steps-- == 0)
		{
			throw Error("The edge insertion's walk did not reach the edge's end", CDT_SOURCE_LOCATION);
		}
		// iV is the corner the walk has left behind, so the neighbour opposite it lies across
		// iVL-iVR, the edge the segment crosses next. After a step to the left the old iVL takes
		// that role, and after one to the right the old iVR.
		const TriInd iTopo = t.neighbors[ccw(vertexIndIn(t, iV))];
		const Triangle& tOpo = triangleAt(iTopo);
		const VertInd iVopo = tOpo.vertices[cw(neighborIndIn(tOpo, iT))];

		if (intersectingEdges == IntersectingConstraintEdges::TryResolve && constraintEdges.count(Edge(iVL, iVR)) != 0)
		{
			// Crossing an earlier constraint: split both at the crossing and
			// insert the two halves of this edge later.
			const V2d<T> newV = detail::intersectionPosition(a, b, vertices[iVL], vertices[iVR]);
			const auto isAt = [&newV](const V2d<T>& p)
			{ return p.x == newV.x && p.y == newV.y; };
			if (!std::isfinite(newV.x) || !std::isfinite(newV.y) || isAt(vertices[iVL]) || isAt(vertices[iVR]) || isAt(a) || isAt(b))
			{
				throw Error("A crossing of constraint edges coincides with a vertex", CDT_SOURCE_LOCATION);
			}
			// No triangle has been changed up to here, so the chains collected so far can simply
			// be dropped. The call may move vertices and triangles in memory, which makes
			// references taken above unusable afterwards.
			const VertInd iNewVert = addSplitEdgeVertex(newV, iT, iTopo);
			splitFixedEdge(Edge(iVL, iVR), iNewVert);
			remaining.push_back(Edge(iA, iNewVert));
			remaining.push_back(Edge(iNewVert, iB));
			return;
		}

		const PtLineLocation::Enum loc = locatePointLine(vertices[iVopo], a, b, distanceTolerance);
		if (loc == PtLineLocation::Left)
		{
			const Edge e(polyL.back(), iVopo);
			const TriInd outer = tOpo.neighbors[edgeSlotIn(tOpo, e.v1(), e.v2())];
			// Met from both sides: the edge hangs inside the crossed region.
			outerTris.insertOrMarkInner(e, outer);
			polyL.push_back(iVopo);
			iV = iVL;
			iVL = iVopo;
		}
		else if (loc == PtLineLocation::Right)
		{
			const Edge e(polyR.back(), iVopo);
			const TriInd outer = tOpo.neighbors[edgeSlotIn(tOpo, e.v1(), e.v2())];
			outerTris.insertOrMarkInner(e, outer);
			polyR.push_back(iVopo);
			iV = iVR;
			iVR = iVopo;
		}
		else
		{
			// The end vertex itself arrives here, and so does any earlier vertex on the line or
			// within the tolerance. Making it the end stops the loop, since the triangle just
			// entered contains it.
			iB = iVopo;
		}

		intersected.push_back(iTopo);
		iT = iTopo;
		t = triangles[iT];
	}
	outerTris.assign(Edge(polyL.back(), iB), t.neighbors[edgeSlotIn(t, polyL.back(), iB)]);
	outerTris.assign(Edge(polyR.back(), iB), t.neighbors[edgeSlotIn(t, polyR.back(), iB)]);
	if (intersected.size() < 2)
	{
		throw Error("The edge insertion crossed no triangle", CDT_SOURCE_LOCATION);
	}
	polyL.push_back(iB);
	polyR.push_back(iB);

	// The ends keep a triangle outside the region about to be rebuilt.
	if (vertexTriangleOf(iA) == intersected.front())
	{
		// The rebuild sets vertexTriangles for the apex of each new triangle, and every inner
		// vertex of a chain is an apex once. iA and iB are ends of both chains and are never an
		// apex, so an entry inside the region could be left naming a triangle without them.
		pivotVertexTriangleCW(iA);
	}
	if (vertexTriangleOf(iB) == intersected.back())
	{
		pivotVertexTriangleCW(iB);
	}

	// Reversed, the right chain runs from iB to iA and has its points left of that base, as the
	// left chain has. One routine can then build counterclockwise triangles for both.
	std::reverse(polyR.begin(), polyR.end());
	// The slots exactly suffice. k crossed triangles leave k + 4 entries in both chains together,
	// and chains of p and q entries need (p - 2) + (q - 2) = k triangles. With k = 2 each chain
	// has three entries and gets one triangle, which amounts to a plain edge flip.
	const TriInd iTL = intersected.back();
	intersected.pop_back();
	const TriInd iTR = intersected.back();
	intersected.pop_back();
	// The first triangles of both sides name each other as parent in slot 0, which joins them
	// across the new edge. outerTris must not be cleared between the calls, because a hanging edge
	// built from one side is looked up from the other.
	triangulatePseudoPolygonImpl(polyL, outerTris, iTL, iTR, intersected, tppIterations);
	triangulatePseudoPolygonImpl(polyR, outerTris, iTR, iTL, intersected, tppIterations);

	if (iB != edge.v2())
	{
		// The edge ran into a vertex on its line: the rest is inserted later.
		fixEdge(Edge(iA, iB));
		remaining.push_back(Edge(iB, edge.v2()));
		return;
	}
	fixEdge(edge);
}

// Turns around iA to find the triangle through which the segment leaves it: the next corner P2
// strictly right of the line and P1 on or left of it. From (0,0) to (4,0), P2 (1,-1) gives -4 and
// P1 (1,1) gives 4, so P1-P2 is crossed. A corner exactly on the line is caught as P1, which is
// why P2 needs no zero test.
template <typename T>
std::tuple<TriInd, VertInd, VertInd> Triangulation<T>::intersectedTriangle(const VertInd iA, const V2d<T>& a, const V2d<T>& b, const T orientationTolerance) const
{
	const TriInd startTri = vertexTriangleOf(iA);
	TriInd iT = startTri;
	// A fan has fewer triangles than the triangulation: more steps is a circle.
	std::size_t steps = walkBound();
	do
	{
		zm_coacd::PollCancellation();
		if (steps-- == 0)
		{
			break;
		}
		const Triangle& t = triangleAt(iT);
		const Index i = vertexIndIn(t, iA);
		const VertInd iP2 = t.vertices[ccw(i)];
		const T orientP2 = orient2D(a, b, vertices[iP2]);
		if (orientP2 < T(0))
		{
			const VertInd iP1 = t.vertices[cw(i)];
			const T orientP1 = orient2D(a, b, vertices[iP1]);
			if (orientP1 == T(0))
			{
				return std::make_tuple(NoIndex, iP1, iP1);
			}
			if (orientP1 > T(0))
			{
				// Near misses count as hits here. With a distance of 0.01 and a segment of length
				// 4 the tolerance is 0.04; a P1 at (1,0.005) has orientation 0.02 and is taken as
				// lying on the segment. The closer of the two corners wins.
				if (orientationTolerance != T(0))
				{
					const bool bP1Closer = std::fabs(orientP1) <= std::fabs(orientP2);
					const T closestOrient = bP1Closer ? orientP1 : orientP2;
					if (std::fabs(closestOrient) <= orientationTolerance)
					{
						const VertInd iClosest = bP1Closer ? iP1 : iP2;
						return std::make_tuple(NoIndex, iClosest, iClosest);
					}
				}
				return std::make_tuple(iT, iP1, iP2);
			}
		}
		iT = t.neighbors[i];
	} while (iT != startTri && iT != NoIndex);
	throw Error("Could not find vertex triangle intersected by an edge.", CDT_SOURCE_LOCATION);
}

// Looks at the triangles around a in turn and returns the two sharing the edge a-b, or NoIndex
// twice if the mesh has no such edge. Testing just the next corner is enough on a closed fan,
// where each edge from a starts exactly one triangle.
template <typename T>
std::pair<TriInd, TriInd> Triangulation<T>::edgeTriangles(const VertInd a, const VertInd b) const
{
	const TriInd triStart = vertexTriangleOf(a);
	TriInd iT = triStart;
	std::size_t steps = walkBound();
	do
	{
		zm_coacd::PollCancellation();
		if (steps-- == 0)
		{
			throw Error("The walk around a vertex did not come back to its start", CDT_SOURCE_LOCATION);
		}
		const Triangle& t = triangleAt(iT);
		const Index i = vertexIndIn(t, a);
		if (t.vertices[ccw(i)] == b)
		{
			return std::make_pair(iT, t.neighbors[i]);
		}
		iT = t.neighbors[i];
	} while (iT != triStart && iT != NoIndex);
	return std::make_pair(NoIndex, NoIndex);
}

template <typename T>
VertInd Triangulation<T>::addSplitEdgeVertex(const V2d<T>& splitVert, const TriInd iT, const TriInd iTopo)
{
	const VertInd iSplitVert = static_cast<VertInd>(vertices.size());
	addNewVertex(splitVert, NoIndex);
	m_triStack.clear();
	insertVertexOnEdge(iSplitVert, iT, iTopo, m_triStack);
	// The halves of the split constraint are not yet marked at this point, but the flips cannot
	// remove them: they end at the new vertex, and a flip takes away an edge opposite it.
	ensureDelaunayByEdgeFlips(iSplitVert, m_triStack);
	return iSplitVert;
}

template <typename T>
void Triangulation<T>::splitFixedEdge(const Edge& edge, const VertInd iSplitVert)
{
	const Edge half1(edge.v1(), iSplitVert);
	const Edge half2(iSplitVert, edge.v2());
	constraintEdges.erase(edge);
	constraintEdges.insert(half1);
	constraintEdges.insert(half2);
}

template <typename T>
void Triangulation<T>::triangulatePseudoPolygon(const std::vector<VertInd>& poly, EdgeToTriMap& outerTris, const TriInd iT, const TriInd iN, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations)
{
	triangulatePseudoPolygonImpl(poly, outerTris, iT, iN, trianglePool, iterations);
}

template <typename T>
void Triangulation<T>::triangulatePseudoPolygonIteration(const std::vector<VertInd>& poly, EdgeToTriMap& outerTris, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations)
{
	triangulatePseudoPolygonIterationImpl(poly, outerTris, trianglePool, iterations);
}

template <typename T>
template <typename TOuterTris>
void Triangulation<T>::triangulatePseudoPolygonImpl(const std::vector<VertInd>& poly, TOuterTris& outerTris, const TriInd iT, const TriInd iN, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations)
{
	// The first task covers the whole chain, with the base edge from its first to its last entry.
	// The chain needs at least three entries, since the apex is chosen from between the ends.
	iterations.clear();
	iterations.push_back(PseudoPolygonTask{0, static_cast<IndexSizeType>(poly.size() - 1), iT, iN, 0});
	while (!iterations.empty())
	{
		zm_coacd::PollCancellation();
		triangulatePseudoPolygonIterationImpl(poly, outerTris, trianglePool, iterations);
	}
}

template <typename T>
template <typename TOuterTris>
void Triangulation<T>::triangulatePseudoPolygonIterationImpl(const std::vector<VertInd>& poly, TOuterTris& outerTris, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations)
{
	const PseudoPolygonTask task = iterations.back();
	iterations.pop_back();
	const IndexSizeType iA = task.first;
	const IndexSizeType iB = task.last;
	const TriInd iT = task.triangle;
	const VertInd a = poly[iA];
	const VertInd b = poly[iB];

	// Delaunay point: the vertex no other lies strictly inside the circle of.
	IndexSizeType iC = iA + 1;
	VertInd c = poly[iC];
	for (IndexSizeType j = iA + 1; j < iB; ++j)
	{
		const V2d<T>& va = vertices[a];
		const V2d<T>& vb = vertices[b];
		const V2d<T>& vc = vertices[c];
		const V2d<T>& vj = vertices[poly[j]];
		// For points on the same side of the base, circles through a and b are nested there, so
		// one pass that moves to any point found inside ends at the innermost. The test is strict,
		// so among points on one circle the first is kept.
		if (predicates::adaptive::incircle(va.x, va.y, vb.x, vb.y, vc.x, vc.y, vj.x, vj.y) > T(0))
		{
			iC = j;
			c = poly[j];
		}
	}

	// Links a side of the new triangle that borders the region.
	const auto linkOuter = [&](const VertInd p, const VertInd q, const Index slot)
	{
		TriInd* const found = findOuter(outerTris, Edge(p, q));
		if (found == nullptr)
		{
			throw Error("Boundary edge of the crossed region has no entry in the outer triangles", SourceLocation(__FILE__, "triangulatePseudoPolygonIteration", __LINE__));
		}
		const TriInd outer = *found;
		if (outer != NoIndex)
		{
			// Both directions are linked. The triangle beyond may be one built earlier from this
			// same region; its corners were set at the end of its own iteration, so its edge can
			// be found.
			triangles[iT].neighbors[slot] = outer;
			changeNeighborOfEdge(outer, p, q, iT);
		}
		else
		{
			// No triangle beyond yet: one built later on the other side of a
			// hanging edge finds this one here.
			triangles[iT].neighbors[slot] = NoIndex;
			*found = iT;
		}
	};

	if ((iB - iC > 1 || iC - iA > 1) && trianglePool.size() < static_cast<std::size_t>(iB - iC > 1) + static_cast<std::size_t>(iC - iA > 1))
	{
		throw Error("The crossed region has fewer triangles than its re-triangulation needs", CDT_SOURCE_LOCATION);
	}
	// Slot 1 is the side b-c and slot 2 the side c-a. In a chain of five entries with the apex at
	// position 2, both sides still span a gap: the tasks cover positions 2 to 4 and 0 to 2, each
	// with a triangle from the pool. A side between neighbouring positions is a boundary edge and
	// is linked at once.
	if (iB - iC > 1)
	{
		const TriInd iNext = trianglePool.back();
		trianglePool.pop_back();
		iterations.push_back(PseudoPolygonTask{iC, iB, iNext, iT, 1});
	}
	else
	{
		linkOuter(b, c, 1);
	}
	if (iC - iA > 1)
	{
		const TriInd iNext = trianglePool.back();
		trianglePool.pop_back();
		iterations.push_back(PseudoPolygonTask{iA, iC, iNext, iT, 2});
	}
	else
	{
		linkOuter(c, a, 2);
	}

	triangleAt(iT);
	triangleAt(task.parent);
	// A task writes itself into its parent when it is taken up, so until then the parent's slot
	// still holds an old value and must not be followed.
	triangles[task.parent].neighbors[task.slotInParent] = iT;
	Triangle& t = triangles[iT];
	t.neighbors[0] = task.parent;
	t.vertices = {a, b, c};
	vertexTriangles[c] = iT;
}

template <typename T>
void Triangulation<T>::eraseSuperTriangle()
{
	// A flag per triangle instead of a hashed set: every triangle is looked up.
	std::vector<char> bRemoved(triangles.size(), 0);
	std::size_t removedCount = 0;
	for (TriInd iT = 0; iT < static_cast<TriInd>(triangles.size()); ++iT)
	{
		const Triangle& t = triangles[iT];
		// Touching a corner is the sole reason for removal. Constraint edges cut nothing away, so
		// triangles outside a closed outline of constraints stay.
		if (t.vertices[0] < 3 || t.vertices[1] < 3 || t.vertices[2] < 3)
		{
			bRemoved[iT] = 1;
			++removedCount;
		}
	}
	finalizeTriangulation(bRemoved, removedCount);
}

template <typename T>
void Triangulation<T>::finalizeTriangulation(const TriIndUSet& removedTriangles)
{
	finalizeTriangulationWith([&]()
		{ removeTriangles(removedTriangles); });
}

template <typename T>
void Triangulation<T>::finalizeTriangulation(const std::vector<char>& bRemoved, const std::size_t removedCount)
{
	finalizeTriangulationWith([&]()
		{ removeTriangles(bRemoved, removedCount); });
}

template <typename T>
template <typename TRemoveTriangles>
void Triangulation<T>::finalizeTriangulationWith(const TRemoveTriangles& removeStep)
{
	// The swap releases the memory as well, and the empty vector is what isFinalized looks for.
	TriIndVec().swap(vertexTriangles);
	vertices.erase(vertices.begin(), vertices.begin() + std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(vertices.size())));
	EdgeUSet updated;
	updated.reserve(constraintEdges.size());
	for (const Edge& e : constraintEdges)
	{
		// Stored keys cannot be changed in a hash set, so the shifted edges go into a new one: 3-4
		// becomes 0-1.
		updated.insert(Edge(e.v1() - 3, e.v2() - 3));
	}
	constraintEdges.swap(updated);
	// Removal has to come before the renumbering. A triangle that still had a corner would have
	// its index wrap round when 3 is subtracted.
	removeStep();
	for (Triangle& t : triangles)
	{
		for (VertInd& v : t.vertices)
		{
			v -= 3;
		}
	}
}

template <typename T>
void Triangulation<T>::removeTriangles(const TriIndUSet& removedTriangles)
{
	// As flags: an index that names no triangle removes nothing.
	std::vector<char> bRemoved(triangles.size(), 0);
	std::size_t removedCount = 0;
	for (const TriInd iT : removedTriangles)
	{
		if (iT < triangles.size())
		{
			bRemoved[iT] = 1;
			++removedCount;
		}
	}
	removeTriangles(bRemoved, removedCount);
}

template <typename T>
void Triangulation<T>::removeTriangles(const std::vector<char>& bRemoved, const std::size_t removedCount)
{
	if (removedCount == 0)
	{
		return;
	}
	// Removed triangles map to NoIndex, so their neighbours need no second test.
	std::vector<TriInd> newIndex(triangles.size(), NoIndex);
	TriInd writeTo = 0;
	for (TriInd iT = 0; iT < static_cast<TriInd>(triangles.size()); ++iT)
	{
		if (bRemoved[iT] != 0)
		{
			continue;
		}
		// The kept triangles move down in place and in order. writeTo never passes iT, so nothing
		// is overwritten before it is read. With the first and third of four removed, the new
		// indices are NoIndex, 0, NoIndex, 1.
		newIndex[iT] = writeTo;
		triangles[writeTo] = triangles[iT];
		++writeTo;
	}
	triangles.resize(writeTo);
	for (Triangle& t : triangles)
	{
		for (TriInd& n : t.neighbors)
		{
			// NoIndex is not a position in newIndex, so sides that were already open must be
			// skipped.
			if (n != NoIndex)
			{
				n = newIndex[n];
			}
		}
	}
}

}
