#pragma once

// Plain records and small helpers of the constrained Delaunay triangulation:
// points, edges, triangles, the error family and the two point-location
// tests built on the exact predicates.

#include "predicates.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace CDT
{

typedef uint32_t VertInd;
typedef uint32_t TriInd;
typedef uint32_t IndexSizeType;
typedef unsigned char Index;

// Marks the absence of a triangle or a vertex.
inline constexpr uint32_t NoIndex = 0xFFFFFFFFu;

template <typename T>
struct V2d
{
	T x;
	T y;

	static V2d make(const T x, const T y)
	{
		const V2d out = {x, y};
		return out;
	}
};

template <typename T>
struct Box2d
{
	V2d<T> min;
	V2d<T> max;
};

// An undirected edge: the smaller index is always stored first.
struct Edge
{
	Edge(const VertInd iV1, const VertInd iV2)
		: m_vertices(iV1 < iV2 ? std::make_pair(iV1, iV2) : std::make_pair(iV2, iV1))
	{
	}

	bool operator==(const Edge& other) const { return m_vertices == other.m_vertices; }
	bool operator!=(const Edge& other) const { return !(*this == other); }

	VertInd v1() const { return m_vertices.first; }
	VertInd v2() const { return m_vertices.second; }
	const std::pair<VertInd, VertInd>& verts() const { return m_vertices; }

private:
	std::pair<VertInd, VertInd> m_vertices;
};

struct EdgeHash
{
	std::size_t operator()(const Edge& e) const
	{
		uint64_t h = static_cast<uint64_t>(e.v1()) + 0x9e3779b9ull;
		h ^= static_cast<uint64_t>(e.v2()) + 0x9e3779b9ull + (h << 6) + (h >> 2);
		return static_cast<std::size_t>(h);
	}
};

// A set of edges in one flat open-addressing table (linear probing, at most
// half full, erasure by shifting the run back): no node per edge and no
// allocation once the table has grown. Its iteration order is the table's,
// which no result of the triangulation depends on.
class EdgeSet
{
public:
	class const_iterator
	{
	public:
		const_iterator(const uint64_t* slot, const uint64_t* end)
			: m_slot(slot), m_end(end)
		{
			skipEmpty();
		}
		Edge operator*() const { return Edge(static_cast<VertInd>(*m_slot >> 32), static_cast<VertInd>(*m_slot)); }
		const_iterator& operator++()
		{
			++m_slot;
			skipEmpty();
			return *this;
		}
		bool operator==(const const_iterator& other) const { return m_slot == other.m_slot; }
		bool operator!=(const const_iterator& other) const { return m_slot != other.m_slot; }

	private:
		void skipEmpty()
		{
			while (m_slot != m_end && *m_slot == Empty)
			{
				++m_slot;
			}
		}
		const uint64_t* m_slot;
		const uint64_t* m_end;
	};

	const_iterator begin() const { return const_iterator(m_slots.data(), m_slots.data() + m_slots.size()); }
	const_iterator end() const { return const_iterator(m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size()); }
	std::size_t size() const { return m_size; }
	bool empty() const { return m_size == 0; }

	std::size_t count(const Edge& e) const
	{
		if (m_size == 0)
		{
			return 0;
		}
		const uint64_t key = keyOf(e);
		for (std::size_t i = home(key);; i = (i + 1) & m_mask)
		{
			if (m_slots[i] == key)
			{
				return 1;
			}
			if (m_slots[i] == Empty)
			{
				return 0;
			}
		}
	}

	// True when the edge was not there before.
	bool insert(const Edge& e)
	{
		if (2 * (m_size + 1) > m_slots.size())
		{
			rehash(m_size + 1);
		}
		const uint64_t key = keyOf(e);
		std::size_t i = home(key);
		for (; m_slots[i] != Empty; i = (i + 1) & m_mask)
		{
			if (m_slots[i] == key)
			{
				return false;
			}
		}
		m_slots[i] = key;
		++m_size;
		return true;
	}

	// The number of edges removed (0 or 1).
	std::size_t erase(const Edge& e)
	{
		if (m_size == 0)
		{
			return 0;
		}
		const uint64_t key = keyOf(e);
		std::size_t i = home(key);
		for (; m_slots[i] != key; i = (i + 1) & m_mask)
		{
			if (m_slots[i] == Empty)
			{
				return 0;
			}
		}
		// Move back every later entry of the run that may sit at or before
		// the hole, so that no lookup stops early at it.
		std::size_t hole = i;
		for (std::size_t j = (i + 1) & m_mask; m_slots[j] != Empty; j = (j + 1) & m_mask)
		{
			const std::size_t h = home(m_slots[j]);
			if (((j - h) & m_mask) >= ((j - hole) & m_mask))
			{
				m_slots[hole] = m_slots[j];
				hole = j;
			}
		}
		m_slots[hole] = Empty;
		--m_size;
		return 1;
	}

	// Room for n edges without growing.
	void reserve(const std::size_t n)
	{
		if (2 * n > m_slots.size())
		{
			rehash(n);
		}
	}

	// Empty, keeping the table's storage.
	void clear()
	{
		std::fill(m_slots.begin(), m_slots.end(), Empty);
		m_size = 0;
	}

	void swap(EdgeSet& other)
	{
		m_slots.swap(other.m_slots);
		std::swap(m_mask, other.m_mask);
		std::swap(m_size, other.m_size);
	}

private:
	static constexpr uint64_t Empty = ~uint64_t{0};

	static uint64_t keyOf(const Edge& e) { return (static_cast<uint64_t>(e.v1()) << 32) | e.v2(); }
	std::size_t home(const uint64_t key) const
	{
		// The edge hash, its bits spread over the table's index bits.
		const uint64_t h = EdgeHash()(Edge(static_cast<VertInd>(key >> 32), static_cast<VertInd>(key))) * 0x9e3779b97f4a7c15ull;
		return static_cast<std::size_t>(h >> 32) & m_mask;
	}

	void rehash(const std::size_t n)
	{
		std::size_t capacity = 16;
		while (capacity < 2 * n)
		{
			capacity *= 2;
		}
		std::vector<uint64_t> old(capacity, Empty);
		old.swap(m_slots);
		m_mask = capacity - 1;
		for (const uint64_t key : old)
		{
			if (key != Empty)
			{
				std::size_t i = home(key);
				while (m_slots[i] != Empty)
				{
					i = (i + 1) & m_mask;
				}
				m_slots[i] = key;
			}
		}
	}

	std::vector<uint64_t> m_slots;
	std::size_t m_mask = 0;
	std::size_t m_size = 0;
};

// Counter-clockwise vertices; neighbors[i] lies across the edge from
// vertices[i] to vertices[(i + 1) % 3].
struct Triangle
{
	std::array<VertInd, 3> vertices;
	std::array<TriInd, 3> neighbors;

	bool containsVertex(const VertInd v) const { return vertices[0] == v || vertices[1] == v || vertices[2] == v; }
};

struct VertexInsertionOrder
{
	enum Enum : int32_t
	{
		// Breadth-first median order, each walk starting at its parent.
		Auto = 0,
	};
};

struct IntersectingConstraintEdges
{
	enum Enum : int32_t
	{
		// A constraint edge crossing an earlier one is split at the crossing.
		TryResolve = 1,
	};
};

struct PtTriLocation
{
	enum Enum
	{
		Inside = 0,
		Outside = 1,
		OnEdge1 = 2,
		OnEdge2 = 3,
		OnEdge3 = 4,
		OnVertex = 5,
	};
};

struct PtLineLocation
{
	enum Enum
	{
		Left = 0,
		Right = 1,
		OnLine = 2,
	};
};

struct SourceLocation
{
	SourceLocation(std::string file, std::string func, const int32_t line)
		: m_file(std::move(file)), m_func(std::move(func)), m_line(line)
	{
	}
	const std::string& file() const { return m_file; }
	const std::string& func() const { return m_func; }
	int32_t line() const { return m_line; }

private:
	std::string m_file;
	std::string m_func;
	int32_t m_line;
};

#define CDT_SOURCE_LOCATION ::CDT::SourceLocation(__FILE__, __func__, __LINE__)

// Every failure of the triangulation; the message names where it was raised.
class Error : public std::runtime_error
{
public:
	Error(const std::string& description, const SourceLocation& srcLoc)
		: std::runtime_error(description + "\n in '" + srcLoc.func() + "' at " + srcLoc.file() + ":" + std::to_string(srcLoc.line())), m_description(description), m_srcLoc(srcLoc)
	{
	}
	const std::string& description() const { return m_description; }
	const SourceLocation& sourceLocation() const { return m_srcLoc; }

private:
	std::string m_description;
	SourceLocation m_srcLoc;
};

class FinalizedError : public Error
{
public:
	explicit FinalizedError(const SourceLocation& srcLoc)
		: Error("Triangulation was finalized with 'erase...' method. Further modification is not possible.", srcLoc)
	{
	}
};

class DuplicateVertexError : public Error
{
public:
	DuplicateVertexError(const VertInd v1, const VertInd v2, const SourceLocation& srcLoc)
		: Error("Duplicate vertex detected: #" + std::to_string(v1) + " is a duplicate of #" + std::to_string(v2), srcLoc), m_v1(v1), m_v2(v2)
	{
	}
	VertInd v1() const { return m_v1; }
	VertInd v2() const { return m_v2; }

private:
	VertInd m_v1;
	VertInd m_v2;
};

// Orientation of p against the directed line a -> b: positive on the left.
// The location tests below inline down to the predicate's first stage.
template <typename T>
[[gnu::always_inline]] inline T orient2D(const V2d<T>& a, const V2d<T>& b, const V2d<T>& p)
{
	return predicates::adaptive::orient2d(a.x, a.y, b.x, b.y, p.x, p.y);
}

template <typename T>
[[gnu::always_inline]] inline PtLineLocation::Enum locatePointLine(const V2d<T>& p, const V2d<T>& a, const V2d<T>& b, const T tolerance)
{
	const T o = orient2D(a, b, p);
	if (o < -tolerance)
	{
		return PtLineLocation::Right;
	}
	if (o > tolerance)
	{
		return PtLineLocation::Left;
	}
	return PtLineLocation::OnLine;
}

template <typename T>
[[gnu::always_inline]] inline PtTriLocation::Enum locatePointTriangle(const V2d<T>& p, const V2d<T>& a, const V2d<T>& b, const V2d<T>& c)
{
	const T o1 = orient2D(a, b, p);
	if (o1 < T(0))
	{
		return PtTriLocation::Outside;
	}
	const T o2 = orient2D(b, c, p);
	if (o2 < T(0))
	{
		return PtTriLocation::Outside;
	}
	PtTriLocation::Enum r;
	if (o1 > T(0))
	{
		r = o2 != T(0) ? PtTriLocation::Inside : PtTriLocation::OnEdge2;
	}
	else
	{
		r = o2 != T(0) ? PtTriLocation::OnEdge1 : PtTriLocation::OnVertex;
	}
	const T o3 = orient2D(c, a, p);
	if (o3 < T(0))
	{
		return PtTriLocation::Outside;
	}
	if (o3 > T(0))
	{
		return r;
	}
	return r == PtTriLocation::Inside ? PtTriLocation::OnEdge3 : PtTriLocation::OnVertex;
}

inline Index ccw(const Index i) { return static_cast<Index>((i + 1) % 3); }
inline Index cw(const Index i) { return static_cast<Index>((i + 2) % 3); }

// Position of a vertex in a triangle (the last position when absent).
inline Index vertexInd(const std::array<VertInd, 3>& vv, const VertInd v)
{
	return vv[0] == v ? 0 : (vv[1] == v ? 1 : 2);
}

// Slot of a neighbour (the last slot when absent).
inline Index neighborInd(const std::array<TriInd, 3>& nn, const TriInd t)
{
	return nn[0] == t ? 0 : (nn[1] == t ? 1 : 2);
}

// The neighbour slot of the edge between p and q.
inline Index edgeNeighborInd(const std::array<VertInd, 3>& vv, const VertInd p, const VertInd q)
{
	if (vv[0] == p)
	{
		return vv[1] == q ? 0 : 2;
	}
	if (vv[0] == q)
	{
		return vv[1] == p ? 0 : 2;
	}
	return 1;
}

inline bool isOnEdge(const PtTriLocation::Enum location)
{
	return location == PtTriLocation::OnEdge1 || location == PtTriLocation::OnEdge2 || location == PtTriLocation::OnEdge3;
}

inline Index edgeNeighbor(const PtTriLocation::Enum location)
{
	return static_cast<Index>(location - PtTriLocation::OnEdge1);
}

}
