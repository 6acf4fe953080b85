#pragma once

// Two-dimensional constrained Delaunay triangulation inside a super-triangle.
// Vertices go in by breadth-first median order with a capped visibility walk
// for location; constraint edges are forced in by re-triangulating the
// crossed region (splitting at crossings with earlier constraints); the
// super-triangle is removed and everything renumbered at the end.

#include "CDTUtils.h"

#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace CDT
{

typedef std::vector<TriInd> TriIndVec;
typedef EdgeSet EdgeUSet;
typedef std::unordered_set<TriInd> TriIndUSet;
typedef std::unordered_map<Edge, TriInd, EdgeHash> EdgeToTriMap;

namespace detail
{

// Selection with a fixed choice among equal keys, so that the insertion
// order does not depend on the standard library.
template <typename TIter, typename TCompare>
void nth_element(TIter first, TIter nth, TIter last, TCompare comp);

template <typename T>
V2d<T> intersectionPosition(const V2d<T>& a, const V2d<T>& b, const V2d<T>& c, const V2d<T>& d);

}

template <typename T>
class Triangulation
{
public:
	typedef std::vector<V2d<T>> V2dVec;

	// One pending piece of a pseudo-polygon: the polygon positions of its base
	// edge, the triangle slot to fill, the triangle across the base edge and
	// that edge's slot there.
	struct PseudoPolygonTask
	{
		IndexSizeType first;
		IndexSizeType last;
		TriInd triangle;
		TriInd parent;
		Index slotInParent;
	};

	V2dVec vertices;
	std::vector<Triangle> triangles;
	EdgeUSet constraintEdges;
	VertInd vertexOffset;
	VertexInsertionOrder::Enum vertexInsertionOrder;
	IntersectingConstraintEdges::Enum intersectingEdges;
	T minDistToConstraintEdge;
	TriIndVec vertexTriangles;

	Triangulation(VertexInsertionOrder::Enum vertexInsertionOrder, IntersectingConstraintEdges::Enum intersectingEdges, T minDistToConstraintEdge);

	// Finalised once the super-triangle is gone.
	bool isFinalized() const { return vertexTriangles.empty() && !vertices.empty(); }

	void insertVertices(const V2dVec& newVertices);
	void insertEdges(const std::vector<Edge>& edges);
	void eraseSuperTriangle();

	void addSuperTriangle(const Box2d<T>& box);
	void addNewVertex(const V2d<T>& pos, TriInd iT);
	void insertVertices_KDTreeBFS(VertInd superGeomVertCount, const Box2d<T>& box);
	void insertVertex(VertInd iVert, VertInd walkStart);
	std::pair<TriInd, TriInd> walkingSearchTrianglesAt(VertInd iV, VertInd startVertex) const;
	TriInd walkTriangles(VertInd startVertex, const V2d<T>& pos) const;
	std::pair<TriInd, TriInd> trianglesAt(const V2d<T>& pos) const;
	std::vector<TriInd> insertVertexInsideTriangle(VertInd v, TriInd iT);
	std::vector<TriInd> insertVertexOnEdge(VertInd v, TriInd iT1, TriInd iT2);
	void ensureDelaunayByEdgeFlips(VertInd iV1, std::vector<TriInd>& triStack);
	[[gnu::always_inline]] inline bool isFlipNeeded(VertInd iV1, VertInd iV2, VertInd iV3, VertInd iV4) const;

	void insertEdge(Edge edge, std::vector<Edge>& remaining, std::vector<PseudoPolygonTask>& tppIterations);
	void insertEdgeIteration(Edge edge, std::vector<Edge>& remaining, std::vector<PseudoPolygonTask>& tppIterations);
	void fixEdge(const Edge& edge);
	std::tuple<TriInd, VertInd, VertInd> intersectedTriangle(VertInd iA, const V2d<T>& a, const V2d<T>& b, T orientationTolerance) const;
	std::pair<TriInd, TriInd> edgeTriangles(VertInd a, VertInd b) const;
	VertInd addSplitEdgeVertex(const V2d<T>& splitVert, TriInd iT, TriInd iTopo);
	void splitFixedEdge(const Edge& edge, VertInd iSplitVert);
	void triangulatePseudoPolygon(const std::vector<VertInd>& poly, EdgeToTriMap& outerTris, TriInd iT, TriInd iN, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations);
	void triangulatePseudoPolygonIteration(const std::vector<VertInd>& poly, EdgeToTriMap& outerTris, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations);

	void finalizeTriangulation(const TriIndUSet& removedTriangles);
	void removeTriangles(const TriIndUSet& removedTriangles);

private:
	// Outer triangles of a crossed region kept in insertion order: the region
	// has few boundary edges, so a linear search beats hashing and allocating.
	class FlatEdgeToTri
	{
	public:
		void clear() { m_entries.clear(); }
		void assign(const Edge& e, const TriInd t)
		{
			if (TriInd* const found = find(e))
			{
				*found = t;
				return;
			}
			m_entries.emplace_back(e, t);
		}
		// Adds the entry; an edge met a second time hangs inside the region.
		void insertOrMarkInner(const Edge& e, const TriInd t)
		{
			if (TriInd* const found = find(e))
			{
				*found = NoIndex;
				return;
			}
			m_entries.emplace_back(e, t);
		}
		TriInd* find(const Edge& e)
		{
			for (std::pair<Edge, TriInd>& entry : m_entries)
			{
				if (entry.first == e)
				{
					return &entry.second;
				}
			}
			return nullptr;
		}

	private:
		std::vector<std::pair<Edge, TriInd>> m_entries;
	};

	static TriInd* findOuter(EdgeToTriMap& outerTris, const Edge& e)
	{
		const auto it = outerTris.find(e);
		return it == outerTris.end() ? nullptr : &it->second;
	}
	static TriInd* findOuter(FlatEdgeToTri& outerTris, const Edge& e) { return outerTris.find(e); }

	template <typename TOuterTris>
	void triangulatePseudoPolygonImpl(const std::vector<VertInd>& poly, TOuterTris& outerTris, TriInd iT, TriInd iN, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations);
	template <typename TOuterTris>
	void triangulatePseudoPolygonIterationImpl(const std::vector<VertInd>& poly, TOuterTris& outerTris, std::vector<TriInd>& trianglePool, std::vector<PseudoPolygonTask>& iterations);

	// The new triangles around an inserted vertex go onto the flip stack.
	void insertVertexInsideTriangle(VertInd v, TriInd iT, std::vector<TriInd>& triStack);
	void insertVertexOnEdge(VertInd v, TriInd iT1, TriInd iT2, std::vector<TriInd>& triStack);
	void finalizeTriangulation(const std::vector<char>& bRemoved, std::size_t removedCount);
	void removeTriangles(const std::vector<char>& bRemoved, std::size_t removedCount);
	template <typename TRemoveTriangles>
	void finalizeTriangulationWith(const TRemoveTriangles& removeStep);

	// Boxes of the vertices, for the predicate bounds of their spans: the
	// walks test any vertices, the flips those off the super-triangle only.
	static constexpr Box2d<T> emptyBox() { return {V2d<T>::make(std::numeric_limits<T>::infinity(), std::numeric_limits<T>::infinity()), V2d<T>::make(-std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity())}; }
	// True when the box had to grow.
	static bool growBox(Box2d<T>& box, const V2d<T>& pos);
	Box2d<T> m_allBox = emptyBox();
	Box2d<T> m_realBox = emptyBox();
	T m_orientBound = std::numeric_limits<T>::quiet_NaN();
	T m_incircleBound = std::numeric_limits<T>::quiet_NaN();

	// The flip test without the constraints: v1 lies inside the circle of
	// v2, v3, v4 (or the super-triangle corners' rule says so).
	[[gnu::always_inline]] inline bool isOutOfCircle(VertInd iV1, VertInd iV2, VertInd iV3, VertInd iV4) const;

	// Scratch reused by every vertex and constraint insertion.
	std::vector<TriInd> m_triStack;
	std::vector<TriInd> m_intersected;
	std::vector<VertInd> m_polyL;
	std::vector<VertInd> m_polyR;
	FlatEdgeToTri m_outerTris;

	// Raises Error; out of line and cold, so that the checks calling it
	// inline to a compare and a branch.
	[[noreturn, gnu::cold, gnu::noinline]] static void raise(const char* description, const char* function, int line);
	// Checked lookups: a structure that cannot go on (an unset or
	// out-of-range index, a vertex, neighbour or edge the triangle lacks)
	// raises Error instead of being followed.
	[[gnu::always_inline]] inline const Triangle& triangleAt(TriInd iT) const;
	[[gnu::always_inline]] inline TriInd vertexTriangleOf(VertInd v) const;
	[[gnu::always_inline]] static inline Index vertexIndIn(const Triangle& t, VertInd v);
	[[gnu::always_inline]] static inline Index neighborIndIn(const Triangle& t, TriInd iN);
	[[gnu::always_inline]] static inline Index edgeSlotIn(const Triangle& t, VertInd p, VertInd q);
	// Steps a walk over the triangles may take before it is known to circle.
	std::size_t walkBound() const { return triangles.size() + 1; }

	TriInd addTriangle(const Triangle& t);
	[[gnu::always_inline]] inline void changeNeighbor(TriInd iT, TriInd oldNeighbor, TriInd newNeighbor);
	void changeNeighborOfEdge(TriInd iT, VertInd iVedge1, VertInd iVedge2, TriInd newNeighbor);
	void pivotVertexTriangleCW(VertInd v);
};

}
