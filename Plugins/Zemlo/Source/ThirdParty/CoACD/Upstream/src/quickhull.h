#pragma once

// Quickhull on a half-edge mesh, in the scalar of the caller (single
// precision in the engine). The only reported failure is a degenerate
// initial tetrahedron; the caller then uses the exact hull instead.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quickhull
{
template <typename T>
struct Vector3
{
	T x = 0;
	T y = 0;
	T z = 0;

	Vector3() = default;
	Vector3(T InX, T InY, T InZ)
		: x(InX), y(InY), z(InZ)
	{
	}

	T dotProduct(const Vector3& Other) const { return x * Other.x + y * Other.y + z * Other.z; }
	Vector3 crossProduct(const Vector3& Other) const { return Vector3(y * Other.z - z * Other.y, z * Other.x - x * Other.z, x * Other.y - y * Other.x); }
	T getLengthSquared() const { return x * x + y * y + z * z; }
	Vector3 operator-(const Vector3& Other) const { return Vector3(x - Other.x, y - Other.y, z - Other.z); }
	Vector3 operator+(const Vector3& Other) const { return Vector3(x + Other.x, y + Other.y, z + Other.z); }
	Vector3 operator*(T S) const { return Vector3(x * S, y * S, z * S); }
	bool operator==(const Vector3& Other) const { return x == Other.x && y == Other.y && z == Other.z; }
	bool operator!=(const Vector3& Other) const { return !(*this == Other); }
};

inline float defaultEps()
{
	return 0.0001f;
}

// Non-owning view of a run of points.
template <typename T>
class VertexDataSource
{
public:
	VertexDataSource() = default;
	VertexDataSource(const Vector3<T>* InPtr, size_t InCount)
		: Ptr(InPtr), Count(InCount)
	{
	}
	explicit VertexDataSource(const std::vector<Vector3<T>>& Vec)
		: Ptr(Vec.empty() ? nullptr : Vec.data()), Count(Vec.size())
	{
	}

	size_t size() const { return Count; }
	const Vector3<T>& operator[](size_t Index) const { return Ptr[Index]; }
	const Vector3<T>* begin() const { return Ptr; }
	const Vector3<T>* end() const { return Ptr + Count; }

private:
	const Vector3<T>* Ptr = nullptr;
	size_t Count = 0;
};

// One point waiting outside a face: its coordinates travel with its index,
// so handing the points of removed faces to new ones reads one list in
// order instead of gathering each point from the cloud. A 32-bit index
// keeps a float entry at 16 bytes; buildMesh refuses larger clouds.
template <typename T>
struct OutsidePoint
{
	Vector3<T> Position;
	uint32_t Index = 0;
};

// The points outside one face, in the order they were added. A plain
// buffer rather than a vector: the hand-over of points to new faces writes
// through its own cursor into the spare capacity and sets the size once.
template <typename T>
class IndexVector
{
public:
	static_assert(std::is_trivially_copyable_v<OutsidePoint<T>>, "the buffer moves points with memcpy");

	IndexVector() = default;
	IndexVector(const IndexVector&) = delete;
	IndexVector& operator=(const IndexVector&) = delete;
	~IndexVector() { std::free(Data); }

	size_t size() const { return Count; }
	size_t capacity() const { return Capacity; }
	bool empty() const { return Count == 0; }
	void clear() { Count = 0; }
	OutsidePoint<T>* begin() { return Data; }
	OutsidePoint<T>* end() { return Data + Count; }
	const OutsidePoint<T>* begin() const { return Data; }
	const OutsidePoint<T>* end() const { return Data + Count; }
	OutsidePoint<T>* capacityEnd() { return Data + Capacity; }

	void push_back(const OutsidePoint<T>& Point)
	{
		if (Count == Capacity)
		{
			grow();
		}
		Data[Count++] = Point;
	}
	// Removes one point; the others keep their order.
	void erase(OutsidePoint<T>* Position)
	{
		std::memmove(Position, Position + 1, sizeof(OutsidePoint<T>) * static_cast<size_t>(end() - Position - 1));
		--Count;
	}
	// For writers through a cursor: the size up to the cursor, at most the capacity.
	void setSize(size_t NewCount) { Count = NewCount; }
	// At least one more point of capacity, the points kept.
	void grow()
	{
		const size_t NewCapacity = Capacity == 0 ? 4 : 2 * Capacity;
		void* Grown = std::realloc(Data, sizeof(OutsidePoint<T>) * NewCapacity);
		if (Grown == nullptr)
		{
			throw std::bad_alloc();
		}
		Data = static_cast<OutsidePoint<T>*>(Grown);
		Capacity = NewCapacity;
	}

private:
	OutsidePoint<T>* Data = nullptr;
	size_t Count = 0;
	size_t Capacity = 0;
};

// Recycles outside-point lists between faces, and between the builds of one
// builder, so that a builder reused for many hulls stops allocating them.
template <typename T>
class Pool
{
public:
	// The last pooled list (the caller empties it) or a new one.
	std::unique_ptr<IndexVector<T>> get();
	// Pools the list unless it is very large for what it holds.
	void reclaim(std::unique_ptr<IndexVector<T>>& List);
	void clear() { Data.clear(); }
	// Frees pooled lists, the oldest first, until the pooled capacity is at
	// most Budget entries: what one build leaves for the next stays bounded.
	void trim(size_t Budget);

private:
	std::vector<std::unique_ptr<IndexVector<T>>> Data;
};

template <typename T>
class MeshBuilder
{
public:
	static constexpr size_t Disabled = std::numeric_limits<size_t>::max();

	struct HalfEdge
	{
		size_t target = 0;
		size_t twin = 0;
		size_t face = 0;
		size_t next = 0;
	};

	struct Face
	{
		size_t first_edge = Disabled;
		Vector3<T> normal;
		T offset = 0;
		T normal_length_sq = 0;
		T farthest_distance = 0;
		size_t farthest_point = 0;
		size_t visit_pass = 0;
		// Bit 0 visible, bit 1 queued, bits 2-4 horizon edges in face order.
		uint8_t flags = 0;
		std::unique_ptr<IndexVector<T>> outside_points;

		bool isDisabled() const { return first_edge == Disabled; }
		bool isVisible() const { return (flags & 1u) != 0; }
		bool isQueued() const { return (flags & 2u) != 0; }
		void setVisible(bool b) { flags = static_cast<uint8_t>(b ? (flags | 1u) : (flags & ~1u)); }
		void setQueued(bool b) { flags = static_cast<uint8_t>(b ? (flags | 2u) : (flags & ~2u)); }
		uint8_t horizonMask() const { return static_cast<uint8_t>((flags >> 2) & 7u); }
		void clearHorizonMask() { flags = static_cast<uint8_t>(flags & ~(7u << 2)); }
		// Bits 0-2 of Bits: the horizon edges at those positions in face order.
		void addHorizonBits(unsigned Bits) { flags = static_cast<uint8_t>(flags | ((Bits & 7u) << 2)); }
	};

	std::vector<Face> faces;
	std::vector<HalfEdge> halfEdges;
	std::vector<size_t> disabledFaces;
	std::vector<size_t> disabledHalfEdges;

	// The tetrahedron with faces abc, acd, bad, cbd.
	void setup(size_t a, size_t b, size_t c, size_t d);
	// In the header: the build calls these once per face or half-edge made
	// or removed, and the calls cost as much as their work.
	size_t addFace()
	{
		if (!disabledFaces.empty())
		{
			const size_t Index = disabledFaces.back();
			disabledFaces.pop_back();
			faces[Index].farthest_distance = 0;
			return Index;
		}
		faces.emplace_back();
		return faces.size() - 1;
	}
	size_t addHalfEdge()
	{
		if (!disabledHalfEdges.empty())
		{
			const size_t Index = disabledHalfEdges.back();
			disabledHalfEdges.pop_back();
			return Index;
		}
		halfEdges.emplace_back();
		return halfEdges.size() - 1;
	}
	void disableFace(size_t Index, std::unique_ptr<IndexVector<T>>& OutPoints)
	{
		Face& F = faces[Index];
		F.first_edge = Disabled;
		disabledFaces.push_back(Index);
		OutPoints = std::move(F.outside_points);
	}
	void disableHalfEdge(size_t Index)
	{
		halfEdges[Index].target = Disabled;
		disabledHalfEdges.push_back(Index);
	}
	// The three half-edges of a face in face order.
	void faceHalfEdges(size_t FaceIndex, size_t (&Out)[3]) const
	{
		Out[0] = faces[FaceIndex].first_edge;
		Out[1] = halfEdges[Out[0]].next;
		Out[2] = halfEdges[Out[1]].next;
	}
	// The three vertices of a face in face order.
	void faceVertices(size_t FaceIndex, size_t (&Out)[3]) const
	{
		size_t Edges[3];
		faceHalfEdges(FaceIndex, Edges);
		Out[0] = halfEdges[Edges[0]].target;
		Out[1] = halfEdges[Edges[1]].target;
		Out[2] = halfEdges[Edges[2]].target;
	}
};

// The result: a vertex buffer and three indices per triangle.
template <typename T>
class ConvexHull
{
public:
	// Tables a build of the result needs, kept by a builder between hulls.
	// OutputIndexOf is all unset between builds.
	struct Scratch
	{
		std::vector<uint8_t> Processed;
		std::vector<size_t> OutputIndexOf;
		// The input index of each output vertex, to unset OutputIndexOf.
		std::vector<size_t> InputOf;
		std::vector<size_t> Stack;
	};

	ConvexHull() = default;
	ConvexHull(const MeshBuilder<T>& Mesh, const VertexDataSource<T>& PointCloud, bool bCCW, bool bUseOriginalIndices);

	// The same result as the constructor, into this hull's own buffers.
	void assign(const MeshBuilder<T>& Mesh, const VertexDataSource<T>& PointCloud, bool bCCW, bool bUseOriginalIndices, Scratch& Tables);

	// Into the owned vertices when the hull has them, otherwise the input.
	VertexDataSource<T> getVertexBuffer() const;
	const std::vector<size_t>& getIndexBuffer() const { return Indices; }

private:
	std::unique_ptr<std::vector<Vector3<T>>> OptimizedVertexBuffer;
	VertexDataSource<T> InputVertices;
	std::vector<size_t> Indices;
};

template <typename T>
class QuickHull
{
public:
	// ok receives the build's result; the hull is built either way.
	ConvexHull<T> getConvexHull(const std::vector<Vector3<T>>& PointCloud, bool bCCW, bool bUseOriginalIndices, bool& ok, T Epsilon = defaultEps());
	// The same hull into Out, whose buffers are reused: for callers that
	// build many hulls one after the other.
	void getConvexHull(const std::vector<Vector3<T>>& PointCloud, bool bCCW, bool bUseOriginalIndices, bool& ok, T Epsilon, ConvexHull<T>& Out);

	bool buildMesh(const VertexDataSource<T>& PointCloud, bool bCCW, bool bUseOriginalIndices, T Epsilon);
	const MeshBuilder<T>& getMesh() const { return Mesh; }

private:
	struct FaceData
	{
		size_t FaceIndex;
		size_t EnteredFromHalfEdge;
	};

	bool createConvexHalfEdgeMesh();
	void setupInitialTetrahedron(bool& ok);
	// The planes points are offered to, four faces to a group: per group the
	// four normals' x, y and z, offsets, and epsilon squared times the
	// normals' squared lengths; padding lanes never accept a point.
	void loadOfferPlanes(const size_t* FaceIndices, size_t Count);
	// The position, among the loaded faces, of the first whose plane the
	// point lies more than epsilon' above (Count when none), with its
	// distance: the outside test of every face in turn, four at a time. In
	// the header, as most calls end at it and the call itself cost more.
	size_t firstAcceptingFace(const Vector3<T>& P, size_t Count, T& Distance) const
	{
#if defined(__SSE__)
		if constexpr (std::is_same_v<T, float>)
		{
			const size_t Groups = (Count + 3) / 4;
			// The same operations in the same order as the scalar test, lane by lane.
			const __m128 X = _mm_set1_ps(P.x);
			const __m128 Y = _mm_set1_ps(P.y);
			const __m128 Z = _mm_set1_ps(P.z);
			const __m128 Zero = _mm_setzero_ps();
			for (size_t G = 0; G < Groups; ++G)
			{
				const float* Plane = &OfferPlanes[20 * G];
				const __m128 D = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(Plane), X), _mm_mul_ps(_mm_loadu_ps(Plane + 4), Y)), _mm_mul_ps(_mm_loadu_ps(Plane + 8), Z)), _mm_loadu_ps(Plane + 12));
				const __m128 Above = _mm_and_ps(_mm_cmpgt_ps(D, Zero), _mm_cmpgt_ps(_mm_mul_ps(D, D), _mm_loadu_ps(Plane + 16)));
				const int Mask = _mm_movemask_ps(Above);
				if (Mask != 0)
				{
					const int Lane = __builtin_ctz(static_cast<unsigned>(Mask));
					float Lanes[4];
					_mm_storeu_ps(Lanes, D);
					Distance = Lanes[Lane];
					return 4 * G + static_cast<size_t>(Lane);
				}
			}
			return Count;
		}
#endif
		for (size_t K = 0; K < Count; ++K)
		{
			const T* G = &OfferPlanes[20 * (K / 4) + K % 4];
			const T D = G[0] * P.x + G[4] * P.y + G[8] * P.z + G[12];
			if (D > 0 && D * D > G[16])
			{
				Distance = D;
				return K;
			}
		}
		return Count;
	}
	struct Sink;
	// Opens a sink for each of the Count faces: the faces have no points yet.
	void openSinks(const size_t* FaceIndices, size_t Count);
	// Hands the point to the first loaded face it lies outside, if any.
	[[gnu::always_inline]] void offerPoint(const OutsidePoint<T>& Point, size_t Count)
	{
		T D = 0;
		const size_t K = firstAcceptingFace(Point.Position, Count, D);
		if (K < Count)
		{
			acceptPoint(K, Point, D);
		}
	}
	// Adds the point at distance D to the sink of loaded face K.
	[[gnu::always_inline]] void acceptPoint(size_t K, const OutsidePoint<T>& Point, T D)
	{
		Sink& S = Sinks[K];
		if (S.End == S.CapacityEnd)
		{
			growSink(S);
		}
		*S.End++ = Point;
		if (D > S.FarthestDistance)
		{
			S.FarthestDistance = D;
			S.FarthestPoint = Point.Index;
		}
	}
	// offerPoint for every point ForEach passes to the visitor it is given.
	template <typename FForEach>
	void offerPoints(size_t Count, FForEach&& ForEach);
#if defined(__SSE__)
	// The same with the planes of one or two groups of faces held in
	// registers for the whole run, rather than read again for every point
	// (the points' stores might otherwise overwrite them).
	template <size_t Groups, typename FForEach>
	void offerPointsHeld(FForEach&& ForEach);
#endif
	// Gives the faces the points and farthest points their sinks collected,
	// and queues, in turn, each face that got points and is not queued yet.
	void closeSinks(const size_t* FaceIndices, size_t Count);
	void reclaimToPool(std::unique_ptr<IndexVector<T>>& List) { IndexVectorPool.reclaim(List); }
	// Room for at least one more point at the sink's cursor.
	void growSink(Sink& S);

	T Epsilon = 0;
	T EpsilonSquared = 0;
	T Scale = 0;
	bool bPlanar = false;
	std::vector<Vector3<T>> PlanarPointCloudTemp;
	VertexDataSource<T> VertexData;
	MeshBuilder<T> Mesh;
	size_t ExtremeValues[6] = {0, 0, 0, 0, 0, 0};
	// First in, first out: faces are taken from FaceListHead on and pushed
	// at the back; the taken front is dropped once it outweighs the rest.
	std::vector<size_t> FaceList;
	size_t FaceListHead = 0;
	std::vector<size_t> VisibleFaces;
	std::vector<size_t> HorizonEdges;
	std::vector<FaceData> PossiblyVisibleFaces;
	std::vector<size_t> NewFaceIndices;
	std::vector<size_t> NewHalfEdgeIndices;
	std::vector<T> OfferPlanes;
	std::vector<std::unique_ptr<IndexVector<T>>> DisabledFacePointVectors;
	// Per new face while the orphaned points are handed over: its list, a
	// write cursor into the list's capacity, and its farthest point so far,
	// side by side so that a point's hand-over reads one small table.
	struct Sink
	{
		OutsidePoint<T>* End = nullptr;
		OutsidePoint<T>* CapacityEnd = nullptr;
		T FarthestDistance = 0;
		size_t FarthestPoint = 0;
		std::unique_ptr<IndexVector<T>> List;
	};
	std::vector<Sink> Sinks;
	Pool<T> IndexVectorPool;
	// The result's tables, kept between builds (see ConvexHull).
	typename ConvexHull<T>::Scratch HullScratch;
};

extern template class MeshBuilder<float>;
extern template class ConvexHull<float>;
extern template class QuickHull<float>;
}
