/*
 * Builds the convex hull of a point cloud by growing a half-edge mesh outward from a first
 * tetrahedron. getConvexHull has buildMesh find the extreme points and the scaled epsilon, then
 * createConvexHalfEdgeMesh sets up the tetrahedron and takes faces from a queue. For a face with
 * points outside it, the farthest one becomes a vertex: the faces that see it are removed, a cone
 * closes the hole, and their points are offered to the new faces. ConvexHull::assign finally turns
 * the enabled faces into an index list. Mesh, point lists and scratch tables stay in the builder
 * between builds, so one builder serves one build at a time.
 */
#include "quickhull.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace quickhull
{
// The list comes back exactly as it was reclaimed, old contents included, so the taker has to
// clear it, as growSink does.
template <typename T>
std::unique_ptr<IndexVector<T>> Pool<T>::get()
{
	if (Data.empty())
	{
		return std::make_unique<IndexVector<T>>();
	}
	std::unique_ptr<IndexVector<T>> Result = std::move(Data.back());
	Data.pop_back();
	return Result;
}

// Takes the list out of the caller's pointer, which is null afterwards whether the list was pooled
// or freed. A null pointer is accepted, so callers need not test first.
template <typename T>
void Pool<T>::reclaim(std::unique_ptr<IndexVector<T>>& List)
{
	if (!List)
	{
		return;
	}
	// A huge, nearly empty list would pin its memory for the rest of the build.
	if ((List->size() + 1) * 128 < List->capacity())
	{
		// A list of 10 points, for example, is freed here once its capacity exceeds 11 * 128 =
		// 1408.
		List.reset();
		return;
	}
	Data.push_back(std::move(List));
}

// Frees lists until the summed capacity of the rest fits Budget, counted in points and not in
// bytes. Dropping starts at the front, while get and reclaim work at the back, so the longest idle
// lists go first. Capacities 100, 50 and 30 with a budget of 90 lose just the first, leaving 80.
template <typename T>
void Pool<T>::trim(size_t Budget)
{
	size_t Total = 0;
	for (const std::unique_ptr<IndexVector<T>>& List : Data)
	{
		Total += List->capacity();
	}
	size_t Drop = 0;
	while (Drop < Data.size() && Total > Budget)
	{
		Total -= Data[Drop]->capacity();
		++Drop;
	}
	Data.erase(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Drop));
}

// ---- MeshBuilder ----

template <typename T>
void MeshBuilder<T>::setup(size_t a, size_t b, size_t c, size_t d)
{
	faces.clear();
	halfEdges.clear();
	disabledFaces.clear();
	disabledHalfEdges.clear();
	faces.reserve(4);
	halfEdges.reserve(12);

	// Half-edges 3F to 3F + 2 form face F, and the faces run a-b-c, a-c-d, b-a-d and c-b-d.
	// Half-edge 0 goes from a to b, and its twin 6 goes from b to a. The three tables describe one
	// fixed topology and must be changed together. The normal of a-b-c has to point away from d
	// for the faces to look outward, which the callers arrange by swapping the first two corners.
	static const size_t Twins[12] = {6, 9, 3, 2, 11, 7, 0, 5, 10, 1, 8, 4};
	static const size_t Nexts[12] = {1, 2, 0, 4, 5, 3, 7, 8, 6, 10, 11, 9};
	const size_t Targets[12] = {b, c, a, c, d, a, a, d, b, b, d, c};
	for (size_t I = 0; I < 12; ++I)
	{
		HalfEdge E;
		E.target = Targets[I];
		E.twin = Twins[I];
		E.face = I / 3;
		E.next = Nexts[I];
		halfEdges.push_back(E);
	}
	for (size_t F = 0; F < 4; ++F)
	{
		faces.emplace_back();
		faces.back().first_edge = 3 * F;
	}
}

// ---- ConvexHull ----

template <typename T>
ConvexHull<T>::ConvexHull(const MeshBuilder<T>& Mesh, const VertexDataSource<T>& PointCloud, bool bCCW, bool bUseOriginalIndices)
{
	Scratch Tables;
	assign(Mesh, PointCloud, bCCW, bUseOriginalIndices, Tables);
}

// Walks the enabled faces through their twins and writes three indices for each. Without original
// indices it also collects the used points in a compact buffer, numbered in the order the walk
// meets them. The object and Tables may be reused from an earlier hull, which keeps their memory.
template <typename T>
void ConvexHull<T>::assign(const MeshBuilder<T>& Mesh, const VertexDataSource<T>& PointCloud, bool bCCW, bool bUseOriginalIndices, Scratch& Tables)
{
	InputVertices = PointCloud;
	Indices.clear();
	if (bUseOriginalIndices)
	{
		OptimizedVertexBuffer.reset();
	}
	else if (OptimizedVertexBuffer)
	{
		OptimizedVertexBuffer->clear();
	}
	else
	{
		OptimizedVertexBuffer = std::make_unique<std::vector<Vector3<T>>>();
	}

	// The face count stands for "no enabled face"; the hull is then left empty.
	size_t Start = Mesh.faces.size();
	for (size_t I = 0; I < Mesh.faces.size(); ++I)
	{
		if (!Mesh.faces[I].isDisabled())
		{
			Start = I;
			break;
		}
	}
	if (Start == Mesh.faces.size())
	{
		return;
	}

	Indices.reserve(3 * (Mesh.faces.size() - Mesh.disabledFaces.size()));
	std::vector<uint8_t>& Processed = Tables.Processed;
	Processed.assign(Mesh.faces.size(), 0);
	// Output number of each input point, by input index: a flat table, as a
	// hash map cost one allocation per hull vertex. It is kept all unset
	// between builds: the entries set here are unset again at the end.
	constexpr size_t Unset = std::numeric_limits<size_t>::max();
	// The table grows with the largest cloud seen and is not shrunk, and just the grown part needs
	// filling with Unset, as the older entries were put back after the previous hull.
	std::vector<size_t>& OutputIndexOf = Tables.OutputIndexOf;
	if (!bUseOriginalIndices && OutputIndexOf.size() < PointCloud.size())
	{
		OutputIndexOf.resize(PointCloud.size(), Unset);
	}
	std::vector<size_t>& InputOf = Tables.InputOf;
	InputOf.clear();
	std::vector<size_t>& Stack = Tables.Stack;
	Stack.clear();
	Stack.push_back(Start);
	while (!Stack.empty())
	{
		const size_t FaceIndex = Stack.back();
		Stack.pop_back();
		// A face can be pushed by several neighbours before it is first popped, so the second test
		// here keeps it from being written twice.
		if (Processed[FaceIndex] != 0)
		{
			continue;
		}
		Processed[FaceIndex] = 1;

		size_t Edges[3];
		Mesh.faceHalfEdges(FaceIndex, Edges);
		size_t V[3];
		for (int K = 0; K < 3; ++K)
		{
			const typename MeshBuilder<T>::HalfEdge& E = Mesh.halfEdges[Edges[K]];
			V[K] = E.target;
			const size_t Neighbour = Mesh.halfEdges[E.twin].face;
			if (!Mesh.faces[Neighbour].isDisabled() && Processed[Neighbour] == 0)
			{
				Stack.push_back(Neighbour);
			}
		}

		if (!bUseOriginalIndices)
		{
			for (size_t& K : V)
			{
				// If the walk meets input points 40, 7 and 40 again, they become outputs 0, 1 and
				// 0. InputOf then holds 40 and 7, the two entries to unset at the end.
				size_t& Known = OutputIndexOf[K];
				if (Known != Unset)
				{
					K = Known;
					continue;
				}
				const size_t Output = OptimizedVertexBuffer->size();
				OptimizedVertexBuffer->push_back(PointCloud[K]);
				InputOf.push_back(K);
				Known = Output;
				K = Output;
			}
		}
		// The first index stays in place and the other two trade places, which reverses the
		// winding without changing the triangle.
		Indices.push_back(V[0]);
		if (bCCW)
		{
			Indices.push_back(V[2]);
			Indices.push_back(V[1]);
		}
		else
		{
			Indices.push_back(V[1]);
			Indices.push_back(V[2]);
		}
	}
	// Exactly the entries set above.
	for (const size_t K : InputOf)
	{
		OutputIndexOf[K] = Unset;
	}
}

// The indices refer to whichever buffer is returned here: the compact one when it exists,
// otherwise the input cloud with its own numbering.
template <typename T>
VertexDataSource<T> ConvexHull<T>::getVertexBuffer() const
{
	if (OptimizedVertexBuffer)
	{
		return VertexDataSource<T>(*OptimizedVertexBuffer);
	}
	return InputVertices;
}

// ---- QuickHull ----

template <typename T>
ConvexHull<T> QuickHull<T>::getConvexHull(const std::vector<Vector3<T>>& PointCloud, bool bCCW, bool bUseOriginalIndices, bool& ok, T InEpsilon)
{
	ConvexHull<T> Result;
	getConvexHull(PointCloud, bCCW, bUseOriginalIndices, ok, InEpsilon, Result);
	return Result;
}

// Out is filled even when ok comes back false. The mesh is kept in the builder and overwritten by
// the next call, while Out has its own index list.
template <typename T>
void QuickHull<T>::getConvexHull(const std::vector<Vector3<T>>& PointCloud, bool bCCW, bool bUseOriginalIndices, bool& ok, T InEpsilon, ConvexHull<T>& Out)
{
	const VertexDataSource<T> View(PointCloud);
	ok = buildMesh(View, bCCW, bUseOriginalIndices, InEpsilon);
	try
	{
		Out.assign(Mesh, View, bCCW, bUseOriginalIndices, HullScratch);
	}
	catch (...)
	{
		// A table left half set would misnumber the next hull.
		HullScratch = typename ConvexHull<T>::Scratch();
		throw;
	}
}

namespace
{
#if defined(__SSE2__)
static_assert(sizeof(Vector3<float>) == 3 * sizeof(float), "the four-point loads read points as packed floats");

// The coordinates of four consecutive points, one axis to a register.
inline void LoadFour(const Vector3<float>* P, __m128& X, __m128& Y, __m128& Z)
{
	// The three loads cover exactly the 12 floats of four points, so nothing past the last point
	// of the block is read. Each axis is then gathered in two steps: the first shuffle pairs up
	// values as x0 x0 x1 x1, the second keeps one of each pair.
	const float* F = &P->x;
	const __m128 M0 = _mm_loadu_ps(F);     // x0 y0 z0 x1
	const __m128 M1 = _mm_loadu_ps(F + 4); // y1 z1 x2 y2
	const __m128 M2 = _mm_loadu_ps(F + 8); // z2 x3 y3 z3
	X = _mm_shuffle_ps(_mm_shuffle_ps(M0, M0, _MM_SHUFFLE(3, 3, 0, 0)), _mm_shuffle_ps(M1, M2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
	Y = _mm_shuffle_ps(_mm_shuffle_ps(M0, M1, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(M1, M2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
	Z = _mm_shuffle_ps(_mm_shuffle_ps(M0, M1, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(M2, M2, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
}

// A running best of a scan, four points at a time: lane k sees the points
// whose index is k modulo 4 and keeps the first that beats everything
// before it. Reduced, the best value with the lowest index among equal
// lanes: the same point as a scan one point after the other with a strict
// comparison. Above picks the largest value, otherwise the smallest.
template <bool bAbove>
class FLaneBest
{
public:
	// InitIndex is what a lane reports as long as nothing beats Init. It is either the index of
	// the point that supplied Init or a marker for "nothing found".
	FLaneBest(float Init, uint32_t InitIndex)
		: Value(_mm_set1_ps(Init)), Index(_mm_set1_epi32(static_cast<int32_t>(InitIndex)))
	{
	}

	void Update(__m128 D, __m128i Lanes)
	{
		// The comparison gives all ones or all zeros per lane, and that mask selects between new
		// and held for value and index alike, so the two stay in step. Equal values compare false
		// and leave the earlier point in place.
		const __m128 Better = bAbove ? _mm_cmpgt_ps(D, Value) : _mm_cmplt_ps(D, Value);
		const __m128i BetterBits = _mm_castps_si128(Better);
		Value = _mm_or_ps(_mm_and_ps(Better, D), _mm_andnot_ps(Better, Value));
		Index = _mm_or_si128(_mm_and_si128(BetterBits, Lanes), _mm_andnot_si128(BetterBits, Index));
	}

	void Reduce(float& OutValue, uint32_t& OutIndex) const
	{
		alignas(16) float V[4];
		alignas(16) uint32_t I[4];
		_mm_store_ps(V, Value);
		_mm_store_si128(reinterpret_cast<__m128i*>(I), Index);
		OutValue = V[0];
		OutIndex = I[0];
		for (int L = 1; L < 4; ++L)
		{
			const bool bBetter = bAbove ? V[L] > OutValue : V[L] < OutValue;
			// The index test settles ties between lanes. With values 3, 5, 5, 1 at indices 4, 9,
			// 6, 3, lane 1 first gives 5 at index 9, then lane 2 replaces it with 5 at index 6.
			if (bBetter || (V[L] == OutValue && I[L] < OutIndex))
			{
				OutValue = V[L];
				OutIndex = I[L];
			}
		}
	}

private:
	__m128 Value;
	__m128i Index;
};

// The lane indices of the block of four starting at Base.
inline __m128i BlockLanes(size_t Base)
{
	return _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(Base)), _mm_set_epi32(3, 2, 1, 0));
}

// A four-point form of a scan's value, written with SSE types: it is left
// out where they do not exist, and the scan takes the scalar form alone.
#define ZM_HULL_FOUR_WIDE(...) __VA_ARGS__
#else
#define ZM_HULL_FOUR_WIDE(...) nullptr
#endif

// The first index whose value is strictly above Init and above every earlier
// value, or None. Value is the scalar per-point value; Four the same
// operations, in the same order, on four points at once (float only).
template <typename T, typename FValue, typename FFour>
size_t FirstStrictMax(const VertexDataSource<T>& Points, T Init, FValue&& Value, FFour&& Four)
{
	constexpr size_t None = std::numeric_limits<size_t>::max();
	const size_t n = Points.size();
	T Best = Init;
	size_t BestIndex = None;
	size_t I = 0;
#if defined(__SSE2__)
	if constexpr (std::is_same_v<T, float>)
	{
		// The largest 32-bit value marks "none"; buildMesh limits the cloud size so that no real
		// index can equal it.
		FLaneBest<true> Lanes(Init, std::numeric_limits<uint32_t>::max());
		for (; I + 4 <= n; I += 4)
		{
			__m128 X;
			__m128 Y;
			__m128 Z;
			LoadFour(Points.begin() + I, X, Y, Z);
			Lanes.Update(Four(X, Y, Z), BlockLanes(I));
		}
		uint32_t Index = 0;
		Lanes.Reduce(Best, Index);
		BestIndex = Index == std::numeric_limits<uint32_t>::max() ? None : Index;
	}
#else
	(void)Four;
#endif
	// The scan goes on from the best of the blocks, so a later point that merely equals it does
	// not replace it. Without SSE2 this loop covers the whole cloud.
	for (; I < n; ++I)
	{
		const T D = Value(Points[I]);
		if (D > Best)
		{
			Best = D;
			BestIndex = I;
		}
	}
	return BestIndex;
}
}

// Prepares the cloud and tolerances, builds the mesh and undoes the helper point of a flat cloud.
// An empty cloud counts as success and leaves a mesh without faces. The return value is false only
// when the first tetrahedron reports a failed base triangle.
template <typename T>
bool QuickHull<T>::buildMesh(const VertexDataSource<T>& PointCloud, bool bCCW, bool bUseOriginalIndices, T InEpsilon)
{
	(void)bCCW;
	(void)bUseOriginalIndices;
	if (PointCloud.size() == 0)
	{
		Mesh = MeshBuilder<T>();
		return true;
	}
	// Point indices are stored in 32 bits in the outside lists and in the four-wide scans, where
	// the largest value is taken as a marker.
	if (PointCloud.size() >= std::numeric_limits<uint32_t>::max())
	{
		throw std::length_error("The fast hull takes fewer than 2^32 - 1 points.");
	}
	VertexData = PointCloud;

	// Extreme points: max x, min x, max y, min y, max z, min z.
	for (size_t& E : ExtremeValues)
	{
		E = 0;
	}
	T Values[6] = {VertexData[0].x, VertexData[0].x, VertexData[0].y, VertexData[0].y, VertexData[0].z, VertexData[0].z};
	size_t Next = 1;
#if defined(__SSE2__)
	if constexpr (std::is_same_v<T, float>)
	{
		// A value above the largest so far is never below the smallest, so
		// the largest and the smallest of each axis are scanned apart, each
		// keeping its first index.
		const size_t n = VertexData.size();
		if (n >= 8)
		{
			// All six scans are seeded with point 0 and its index. The first block reads that
			// point again, which changes nothing because the comparisons are strict.
			FLaneBest<true> MaxX(Values[0], 0);
			FLaneBest<false> MinX(Values[1], 0);
			FLaneBest<true> MaxY(Values[2], 0);
			FLaneBest<false> MinY(Values[3], 0);
			FLaneBest<true> MaxZ(Values[4], 0);
			FLaneBest<false> MinZ(Values[5], 0);
			size_t I = 0;
			for (; I + 4 <= n; I += 4)
			{
				__m128 X;
				__m128 Y;
				__m128 Z;
				LoadFour(VertexData.begin() + I, X, Y, Z);
				const __m128i Lanes = BlockLanes(I);
				MaxX.Update(X, Lanes);
				MinX.Update(X, Lanes);
				MaxY.Update(Y, Lanes);
				MinY.Update(Y, Lanes);
				MaxZ.Update(Z, Lanes);
				MinZ.Update(Z, Lanes);
			}
			uint32_t Index[6];
			MaxX.Reduce(Values[0], Index[0]);
			MinX.Reduce(Values[1], Index[1]);
			MaxY.Reduce(Values[2], Index[2]);
			MinY.Reduce(Values[3], Index[3]);
			MaxZ.Reduce(Values[4], Index[4]);
			MinZ.Reduce(Values[5], Index[5]);
			for (int K = 0; K < 6; ++K)
			{
				ExtremeValues[K] = Index[K];
			}
			// With 11 points the blocks cover indices 0 to 7 and the scalar loop below finishes 8,
			// 9 and 10.
			Next = I;
		}
	}
#endif
	for (size_t I = Next; I < VertexData.size(); ++I)
	{
		const Vector3<T>& P = VertexData[I];
		const T Coords[3] = {P.x, P.y, P.z};
		for (int Axis = 0; Axis < 3; ++Axis)
		{
			if (Coords[Axis] > Values[2 * Axis])
			{
				Values[2 * Axis] = Coords[Axis];
				ExtremeValues[2 * Axis] = I;
			}
			else if (Coords[Axis] < Values[2 * Axis + 1])
			{
				Values[2 * Axis + 1] = Coords[Axis];
				ExtremeValues[2 * Axis + 1] = I;
			}
		}
	}

	// The largest absolute coordinate must belong to one of the six extreme points, so looking at
	// these is enough. An x range from -7 to 3 gives a scale of at least 7.
	Scale = 0;
	for (int Axis = 0; Axis < 3; ++Axis)
	{
		for (int Side = 0; Side < 2; ++Side)
		{
			const Vector3<T>& P = VertexData[ExtremeValues[2 * Axis + Side]];
			const T Coord = Axis == 0 ? P.x : (Axis == 1 ? P.y : P.z);
			Scale = std::max(Scale, static_cast<T>(std::fabs(Coord)));
		}
	}

	// The tolerance follows the size of the coordinates: InEpsilon 0.001 at scale 7 gives 0.007.
	// The square is kept so that later tests can do without a square root.
	Epsilon = InEpsilon * Scale;
	EpsilonSquared = Epsilon * Epsilon;
	bPlanar = false;

	const bool bOk = createConvexHalfEdgeMesh();

	if (bPlanar)
	{
		// The helper point is the last of the temporary cloud. For 10 input points it has index
		// 10, which the caller's cloud does not contain, so references to it become point 0, the
		// point it was raised from.
		const size_t Extra = PlanarPointCloudTemp.size() - 1;
		for (typename MeshBuilder<T>::HalfEdge& E : Mesh.halfEdges)
		{
			if (E.target == Extra)
			{
				E.target = 0;
			}
		}
		// VertexData returns to the caller's cloud before the temporary one is emptied.
		VertexData = PointCloud;
		PlanarPointCloudTemp.clear();
	}
	return bOk;
}

namespace
{
// (u - w) x (v - w): the right-hand normal of the triangle (u, v, w).
template <typename T>
Vector3<T> TriangleNormal(const Vector3<T>& u, const Vector3<T>& v, const Vector3<T>& w)
{
	return (u - w).crossProduct(v - w);
}

// The normal keeps its length, so normal * P + offset is the distance times that length. For a =
// (2, 0, 0), b = (0, 2, 0) and c at the origin the normal is (0, 0, 4) and its squared length 16;
// a point at height 3 evaluates to 12. Tests against epsilon must therefore scale by
// normal_length_sq.
template <typename T>
void SetFacePlane(typename MeshBuilder<T>::Face& F, const Vector3<T>& a, const Vector3<T>& b, const Vector3<T>& c, const Vector3<T>& OnPlane)
{
	F.normal = TriangleNormal(a, b, c);
	F.offset = -F.normal.dotProduct(OnPlane);
	F.normal_length_sq = F.normal.dotProduct(F.normal);
}
}

// Feeds the points that ForEach produces to the faces last given to loadOfferPlanes and openSinks,
// which must both have run with the same faces and count. ForEach runs once, whichever path is
// taken. Small fans keep their planes in registers for the whole run instead of loading them again
// for each point.
template <typename T>
template <typename FForEach>
void QuickHull<T>::offerPoints(size_t Count, FForEach&& ForEach)
{
#if defined(__SSE__)
	if constexpr (std::is_same_v<T, float>)
	{
		if (Count <= 4)
		{
			offerPointsHeld<1>(ForEach);
			return;
		}
		if (Count <= 8)
		{
			offerPointsHeld<2>(ForEach);
			return;
		}
	}
#endif
	ForEach([&](const OutsidePoint<T>& Point)
		{ offerPoint(Point, Count); });
}

#if defined(__SSE__)
// Groups is the number of plane blocks of four, so 5 faces need 2. The faces are tested in order
// and the first that accepts a point ends the search, which gives a point to at most one face.
template <typename T>
template <size_t Groups, typename FForEach>
void QuickHull<T>::offerPointsHeld(FForEach&& ForEach)
{
	__m128 Planes[5 * Groups];
	for (size_t I = 0; I < 5 * Groups; ++I)
	{
		Planes[I] = _mm_loadu_ps(&OfferPlanes[4 * I]);
	}
	const __m128 Zero = _mm_setzero_ps();
	ForEach([&](const OutsidePoint<T>& Point)
		{
			// The operations of firstAcceptingFace, on the held planes.
			const __m128 X = _mm_set1_ps(Point.Position.x);
			const __m128 Y = _mm_set1_ps(Point.Position.y);
			const __m128 Z = _mm_set1_ps(Point.Position.z);
			for (size_t G = 0; G < Groups; ++G)
			{
				const __m128* Plane = &Planes[5 * G];
				const __m128 D = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Plane[0], X), _mm_mul_ps(Plane[1], Y)), _mm_mul_ps(Plane[2], Z)), Plane[3]);
				// A point is accepted when it lies above the plane and D * D exceeds epsilon
				// squared times the squared normal length, which is the test distance > epsilon
				// without a root or a division.
				const int Mask = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(D, Zero), _mm_cmpgt_ps(_mm_mul_ps(D, D), Plane[4])));
				if (Mask != 0)
				{
					// The lowest set bit is the first accepting face. Mask 6 in the second group
					// gives lane 1 and so face 4 * 1 + 1 = 5.
					const int Lane = __builtin_ctz(static_cast<unsigned>(Mask));
					alignas(16) float Lanes[4];
					_mm_store_ps(Lanes, D);
					acceptPoint(4 * G + static_cast<size_t>(Lane), Point, Lanes[Lane]);
					return;
				}
			} });
}
#endif

// Picks four points spread far apart, orients them so that the faces look outward, and hands out
// the points outside. The flat and degenerate cases are settled here too. ok is changed only on
// failure, so the caller has to set it to true first.
template <typename T>
void QuickHull<T>::setupInitialTetrahedron(bool& ok)
{
	const size_t n = VertexData.size();

	// Up to four points are the hull themselves. Missing corners repeat the last point, so with 3
	// points the fourth corner is index 2. No planes are computed and no face is queued, so the
	// main loop has nothing to do.
	if (n <= 4)
	{
		size_t k0 = 0;
		const size_t k1 = std::min<size_t>(1, n - 1);
		const size_t k2 = std::min<size_t>(2, n - 1);
		const size_t k3 = std::min<size_t>(3, n - 1);
		size_t k1m = k1;
		const Vector3<T> N = TriangleNormal(VertexData[k0], VertexData[k1], VertexData[k2]);
		if (N.dotProduct(VertexData[k3]) - N.dotProduct(VertexData[k0]) >= 0)
		{
			std::swap(k0, k1m);
		}
		Mesh.setup(k0, k1m, k2, k3);
		return;
	}

	// The most distant pair of extreme points.
	T MaxD = EpsilonSquared;
	// The six extremes form 15 pairs. MaxD starts at epsilon squared, so if it is unchanged
	// afterwards, no pair is farther apart than epsilon.
	size_t First = 0;
	size_t Second = 0;
	for (size_t i = 0; i < 6; ++i)
	{
		for (size_t j = i + 1; j < 6; ++j)
		{
			const T D = (VertexData[ExtremeValues[i]] - VertexData[ExtremeValues[j]]).getLengthSquared();
			if (D > MaxD)
			{
				MaxD = D;
				First = ExtremeValues[i];
				Second = ExtremeValues[j];
			}
		}
	}
	if (MaxD == EpsilonSquared)
	{
		// Every extreme point coincides within epsilon.
		Mesh.setup(0, 1, 2, 3);
		return;
	}

	// The point farthest from the line through them.
	const Vector3<T> S = VertexData[First];
	const Vector3<T> V = VertexData[Second] - S;
	// The division is defined because the chosen pair is farther apart than epsilon. The squared
	// distance from the line is the squared length of P - S minus its part along V: for S at the
	// origin, V = (2, 0, 0) and P = (1, 3, 0), t is 2, R is 0.25 and the result is 10 - 1 = 9.
	const T R = T(1) / V.dotProduct(V);
	const size_t MaxI = FirstStrictMax(
		VertexData, EpsilonSquared,
		[&](const Vector3<T>& P)
		{
			const Vector3<T> ToP = P - S;
			const T t = ToP.dotProduct(V);
			return ToP.getLengthSquared() - t * t * R;
		},
		ZM_HULL_FOUR_WIDE(
			[&](__m128 X, __m128 Y, __m128 Z)
			{
				const __m128 Tx = _mm_sub_ps(X, _mm_set1_ps(S.x));
				const __m128 Ty = _mm_sub_ps(Y, _mm_set1_ps(S.y));
				const __m128 Tz = _mm_sub_ps(Z, _mm_set1_ps(S.z));
				const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Tx, _mm_set1_ps(V.x)), _mm_mul_ps(Ty, _mm_set1_ps(V.y))), _mm_mul_ps(Tz, _mm_set1_ps(V.z)));
				const __m128 LengthSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Tx, Tx), _mm_mul_ps(Ty, Ty)), _mm_mul_ps(Tz, Tz));
				return _mm_sub_ps(LengthSq, _mm_mul_ps(_mm_mul_ps(t, t), _mm_set1_ps(R)));
			}));

	if (MaxI == std::numeric_limits<size_t>::max())
	{
		// Collinear within epsilon: a degenerate tetrahedron stands for the hull.
		const Vector3<T>& A = VertexData[First];
		const Vector3<T>& B = VertexData[Second];
		// Falls back to First when the cloud has no further distinct position, so the corners are
		// valid indices even if all points are copies of two.
		size_t Third = First;
		for (size_t I = 0; I < n; ++I)
		{
			if (VertexData[I] != A && VertexData[I] != B)
			{
				Third = I;
				break;
			}
		}
		const Vector3<T>& C = VertexData[Third];
		size_t Fourth = First;
		for (size_t I = 0; I < n; ++I)
		{
			if (VertexData[I] != A && VertexData[I] != B && VertexData[I] != C)
			{
				Fourth = I;
				break;
			}
		}
		Mesh.setup(First, Second, Third, Fourth);
		return;
	}

	// An end of the line has distance zero from it in exact arithmetic, so finding one here means
	// that rounding has spoilt the base triangle.
	if (MaxI == First || MaxI == Second)
	{
		ok = false;
	}

	size_t Base[3] = {First, Second, MaxI};
	const Vector3<T> N = TriangleNormal(VertexData[Base[0]], VertexData[Base[1]], VertexData[Base[2]]);
	const T D = N.dotProduct(VertexData[Base[0]]);
	const size_t Farthest = FirstStrictMax(
		VertexData, Epsilon,
		[&](const Vector3<T>& P)
		{ return static_cast<T>(std::fabs(N.dotProduct(P) - D)); },
		ZM_HULL_FOUR_WIDE(
			[&](__m128 X, __m128 Y, __m128 Z)
			{
				const __m128 Dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(N.x), X), _mm_mul_ps(_mm_set1_ps(N.y), Y)), _mm_mul_ps(_mm_set1_ps(N.z), Z));
				// Clearing the sign bit is the four-wide fabs.
				return _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(Dot, _mm_set1_ps(D)));
			}));
	const bool bFound = Farthest != std::numeric_limits<size_t>::max();
	size_t Fourth = bFound ? Farthest : 0;

	if (!bFound)
	{
		// All points lie in one plane: an extra point above it makes the
		// tetrahedron solid; its references are redirected afterwards.
		bPlanar = true;
		// The copy keeps indices 0 to n - 1 as they are, and the extra point takes index n. It
		// must be made before VertexData is pointed at it.
		PlanarPointCloudTemp.assign(VertexData.begin(), VertexData.end());
		PlanarPointCloudTemp.push_back(VertexData[0] + N);
		VertexData = VertexDataSource<T>(PlanarPointCloudTemp);
		Fourth = n;
	}

	// A fourth point on the side the base normal points to would turn the faces inward; swapping
	// two base corners reverses them all. The helper point of a flat cloud is on that side by
	// construction.
	if (N.dotProduct(VertexData[Fourth]) - D >= 0)
	{
		std::swap(Base[0], Base[1]);
	}
	Mesh.setup(Base[0], Base[1], Base[2], Fourth);

	for (size_t F = 0; F < 4; ++F)
	{
		size_t Vs[3];
		Mesh.faceVertices(F, Vs);
		SetFacePlane<T>(Mesh.faces[F], VertexData[Vs[0]], VertexData[Vs[1]], VertexData[Vs[2]], VertexData[Vs[0]]);
	}

	const size_t First4[4] = {0, 1, 2, 3};
	loadOfferPlanes(First4, 4);
	openSinks(First4, 4);
	// The corners are offered as well, but they lie on or below the planes and so are not taken,
	// apart from rounding. The count is n, which leaves out the helper point. A point that no face
	// takes is inside the tetrahedron and is not looked at again.
	offerPoints(4, [&](auto&& Offer)
		{
			for (size_t I = 0; I < n; ++I)
			{
				Offer(OutsidePoint<T>{VertexData[I], static_cast<uint32_t>(I)});
			} });
	closeSinks(First4, 4);
}

// Stores the planes in blocks of 20 values for four faces: the x, y and z of the normals, the
// offsets, and the squared thresholds, four of each. Face 5 is lane 1 of the second block, so its
// values sit at 21, 25, 29, 33 and 37.
template <typename T>
void QuickHull<T>::loadOfferPlanes(const size_t* FaceIndices, size_t Count)
{
	const size_t Groups = (Count + 3) / 4;
	OfferPlanes.assign(20 * Groups, T(0));
	for (size_t K = 0; K < 4 * Groups; ++K)
	{
		T* G = &OfferPlanes[20 * (K / 4) + K % 4];
		if (K >= Count)
		{
			// A zero normal and a negative offset: never above the plane.
			G[12] = T(-1);
			continue;
		}
		const typename MeshBuilder<T>::Face& F = Mesh.faces[FaceIndices[K]];
		G[0] = F.normal.x;
		G[4] = F.normal.y;
		G[8] = F.normal.z;
		G[12] = F.offset;
		G[16] = EpsilonSquared * F.normal_length_sq;
	}
}

// Sink K stands for face FaceIndices[K] until closeSinks is called with the same list. While it is
// open, the face's own farthest point and outside list are out of date.
template <typename T>
void QuickHull<T>::openSinks(const size_t* FaceIndices, size_t Count)
{
	if (Sinks.size() < Count)
	{
		Sinks.resize(Count);
	}
	for (size_t K = 0; K < Count; ++K)
	{
		const typename MeshBuilder<T>::Face& F = Mesh.faces[FaceIndices[K]];
		Sink& S = Sinks[K];
		// A list left by a build that threw is handed back first.
		reclaimToPool(S.List);
		S.End = nullptr;
		S.CapacityEnd = nullptr;
		S.FarthestDistance = F.farthest_distance;
		S.FarthestPoint = F.farthest_point;
	}
}

template <typename T>
void QuickHull<T>::closeSinks(const size_t* FaceIndices, size_t Count)
{
	for (size_t K = 0; K < Count; ++K)
	{
		typename MeshBuilder<T>::Face& F = Mesh.faces[FaceIndices[K]];
		Sink& S = Sinks[K];
		F.farthest_distance = S.FarthestDistance;
		F.farthest_point = S.FarthestPoint;
		// A sink has a list once it took a point.
		if (S.List)
		{
			// Points are written through End without updating the list's size, so the size has to
			// be set before the list goes to the face.
			S.List->setSize(static_cast<size_t>(S.End - S.List->begin()));
			F.outside_points = std::move(S.List);
			// The flag keeps a face from being entered twice while it is still waiting. Faces that
			// took no points are not queued, which is what ends the main loop.
			if (!F.isQueued())
			{
				FaceList.push_back(FaceIndices[K]);
				F.setQueued(true);
			}
		}
	}
}

// Makes room for at least one more point, whether the sink has no list yet or a full one. Both
// pointers are read again at the end because growing may move the storage.
template <typename T>
void QuickHull<T>::growSink(Sink& S)
{
	if (!S.List)
	{
		S.List = IndexVectorPool.get();
		S.List->clear();
	}
	else
	{
		S.List->setSize(static_cast<size_t>(S.End - S.List->begin()));
	}
	if (S.List->size() == S.List->capacity())
	{
		S.List->grow();
	}
	S.End = S.List->end();
	S.CapacityEnd = S.List->capacityEnd();
}

// Returns the ok of the first tetrahedron; a point left out later because its horizon did not
// close does not change it.
template <typename T>
bool QuickHull<T>::createConvexHalfEdgeMesh()
{
	VisibleFaces.clear();
	HorizonEdges.clear();
	PossiblyVisibleFaces.clear();
	NewFaceIndices.clear();
	NewHalfEdgeIndices.clear();
	DisabledFacePointVectors.clear();

	FaceList.clear();
	FaceListHead = 0;
	bool ok = true;
	setupInitialTetrahedron(ok);

	constexpr size_t None = std::numeric_limits<size_t>::max();
	size_t Pass = 0;
	while (FaceListHead < FaceList.size())
	{
		// A fresh number per turn makes the visit marks of earlier turns stale without clearing
		// them on the faces. None is skipped as a pass number.
		Pass = Pass + 1 == None ? 0 : Pass + 1;

		const size_t TopFaceIndex = FaceList[FaceListHead++];
		// Used entries are cut off in bulk, once there are at least 4096 and they make up half the
		// list. At 4096 used of 8192, the other 4096 move to the front, so the cost per entry
		// stays small.
		if (FaceListHead >= 4096 && 2 * FaceListHead >= FaceList.size())
		{
			FaceList.erase(FaceList.begin(), FaceList.begin() + static_cast<std::ptrdiff_t>(FaceListHead));
			FaceListHead = 0;
		}
		{
			typename MeshBuilder<T>::Face& TopFace = Mesh.faces[TopFaceIndex];
			TopFace.setQueued(false);
			// A face may have been removed since it was queued, as removal does not take it out of
			// FaceList.
			if (!TopFace.outside_points || TopFace.outside_points->empty() || TopFace.isDisabled())
			{
				continue;
			}
		}

		const size_t ActivePointIndex = Mesh.faces[TopFaceIndex].farthest_point;
		const Vector3<T> ActivePoint = VertexData[ActivePointIndex];

		// Faces that see the point, and the horizon around them.
		HorizonEdges.clear();
		VisibleFaces.clear();
		PossiblyVisibleFaces.clear();
		PossiblyVisibleFaces.push_back({TopFaceIndex, None});
		while (!PossiblyVisibleFaces.empty())
		{
			const FaceData Entry = PossiblyVisibleFaces.back();
			PossiblyVisibleFaces.pop_back();
			typename MeshBuilder<T>::Face& F = Mesh.faces[Entry.FaceIndex];

			bool bVisible = false;
			// A face already found visible is done. One found hidden in this pass goes on to the
			// horizon code again, since it can border the visible region along more than one edge
			// and each of them belongs to the horizon.
			if (F.visit_pass == Pass)
			{
				if (F.isVisible())
				{
					continue;
				}
			}
			else
			{
				F.visit_pass = Pass;
				const T D = F.normal.dotProduct(ActivePoint) + F.offset;
				bVisible = D > 0;
			}

			if (bVisible)
			{
				F.setVisible(true);
				F.clearHorizonMask();
				VisibleFaces.push_back(Entry.FaceIndex);
				size_t Edges[3];
				Mesh.faceHalfEdges(Entry.FaceIndex, Edges);
				for (const size_t H : Edges)
				{
					// The edge just crossed is left out, as it leads back to the face the search
					// came from.
					if (Mesh.halfEdges[H].twin != Entry.EnteredFromHalfEdge)
					{
						PossiblyVisibleFaces.push_back({Mesh.halfEdges[Mesh.halfEdges[H].twin].face, H});
					}
				}
				continue;
			}

			F.setVisible(false);
			if (Entry.EnteredFromHalfEdge == None)
			{
				continue;
			}
			// The horizon edge is the half-edge on the visible side. Its twin belongs to the
			// hidden face, which stays in the mesh.
			HorizonEdges.push_back(Entry.EnteredFromHalfEdge);
			const size_t FromFace = Mesh.halfEdges[Entry.EnteredFromHalfEdge].face;
			size_t FromEdges[3];
			Mesh.faceHalfEdges(FromFace, FromEdges);
			// The edges of a face are distinct: exactly one is the entered one.
			const size_t Entered = Entry.EnteredFromHalfEdge;
			Mesh.faces[FromFace].addHorizonBits((FromEdges[0] == Entered ? 1u : 0u) | (FromEdges[1] == Entered ? 2u : 0u) | (FromEdges[2] == Entered ? 4u : 0u));
		}

		// Order the horizon into a loop.
		const size_t HorizonCount = HorizonEdges.size();
		bool bLoopClosed = HorizonCount > 0;
		for (size_t I = 0; bLoopClosed && I + 1 < HorizonCount; ++I)
		{
			const size_t EndVertex = Mesh.halfEdges[HorizonEdges[I]].target;
			bool bFound = false;
			for (size_t J = I + 1; J < HorizonCount; ++J)
			{
				// A half-edge stores its end alone, so its start is the end of its twin. Edges
				// 1-2, 3-1, 2-3 become 1-2, 2-3, 3-1: the edge starting at 2 is swapped into
				// second place. The cone below relies on this order to link neighbouring faces.
				const size_t BeginVertex = Mesh.halfEdges[Mesh.halfEdges[HorizonEdges[J]].twin].target;
				if (BeginVertex == EndVertex)
				{
					std::swap(HorizonEdges[I + 1], HorizonEdges[J]);
					bFound = true;
					break;
				}
			}
			if (!bFound)
			{
				bLoopClosed = false;
			}
		}
		if (!bLoopClosed)
		{
			// Numerical trouble: leave this point out and carry on.
			std::unique_ptr<IndexVector<T>>& Outside = Mesh.faces[TopFaceIndex].outside_points;
			const auto It = std::find_if(Outside->begin(), Outside->end(), [&](const OutsidePoint<T>& Point)
				{ return Point.Index == ActivePointIndex; });
			if (It != Outside->end())
			{
				Outside->erase(It);
			}
			if (Outside->empty())
			{
				reclaimToPool(Outside);
			}
			continue;
		}

		// Remove the visible faces, keeping half-edges to reuse.
		NewFaceIndices.clear();
		NewHalfEdgeIndices.clear();
		DisabledFacePointVectors.clear();
		for (const size_t FaceIndex : VisibleFaces)
		{
			size_t Edges[3];
			Mesh.faceHalfEdges(FaceIndex, Edges);
			// The edges off the horizon, in face order.
			for (unsigned Free = ~Mesh.faces[FaceIndex].horizonMask() & 7u; Free != 0; Free &= Free - 1)
			{
				// If the second edge is on the horizon, the mask is 2 and Free is 5, so edges 0
				// and 2 are released. Horizon edges must be kept, as the new faces are built on
				// them.
				const size_t Edge = Edges[__builtin_ctz(Free)];
				if (NewHalfEdgeIndices.size() < 2 * HorizonCount)
				{
					NewHalfEdgeIndices.push_back(Edge);
				}
				else
				{
					Mesh.disableHalfEdge(Edge);
				}
			}
			std::unique_ptr<IndexVector<T>> Points;
			Mesh.disableFace(FaceIndex, Points);
			if (Points)
			{
				DisabledFacePointVectors.push_back(std::move(Points));
			}
		}
		// Each new face needs two half-edges besides its horizon edge. A single visible triangle
		// has all three edges on the horizon and frees none, so six are added.
		while (NewHalfEdgeIndices.size() < 2 * HorizonCount)
		{
			NewHalfEdgeIndices.push_back(Mesh.addHalfEdge());
		}

		// A cone of new faces from the horizon to the point.
		for (size_t I = 0; I < HorizonCount; ++I)
		{
			const size_t AB = HorizonEdges[I];
			const size_t A = Mesh.halfEdges[Mesh.halfEdges[AB].twin].target;
			const size_t B = Mesh.halfEdges[AB].target;
			const size_t C = ActivePointIndex;
			const size_t NewFace = Mesh.addFace();
			NewFaceIndices.push_back(NewFace);

			const size_t CA = NewHalfEdgeIndices[2 * I];
			const size_t BC = NewHalfEdgeIndices[2 * I + 1];
			// AB keeps its target and its twin, so the hidden face beyond it needs no change; it
			// only moves from the removed face into the new one.
			Mesh.halfEdges[AB].next = BC;
			Mesh.halfEdges[BC].next = CA;
			Mesh.halfEdges[CA].next = AB;
			Mesh.halfEdges[AB].face = NewFace;
			Mesh.halfEdges[BC].face = NewFace;
			Mesh.halfEdges[CA].face = NewFace;
			Mesh.halfEdges[CA].target = A;
			Mesh.halfEdges[BC].target = C;

			typename MeshBuilder<T>::Face& F = Mesh.faces[NewFace];
			SetFacePlane<T>(F, VertexData[A], VertexData[B], ActivePoint, ActivePoint);
			F.first_edge = AB;

			// The edge from C to A pairs with the edge into C of the previous face, and the edge
			// from B to C with the first one of the next face. With three faces, face 0 gets twins
			// 5 and 2, and the last face wraps around to 0.
			Mesh.halfEdges[CA].twin = NewHalfEdgeIndices[I > 0 ? 2 * I - 1 : 2 * HorizonCount - 1];
			Mesh.halfEdges[BC].twin = NewHalfEdgeIndices[(2 * I + 2) % (2 * HorizonCount)];
		}

		// Hand the orphaned points to the new faces, the first in horizon order that takes each.
		loadOfferPlanes(NewFaceIndices.data(), HorizonCount);
		openSinks(NewFaceIndices.data(), HorizonCount);
		offerPoints(HorizonCount, [&](auto&& Offer)
			{
				for (std::unique_ptr<IndexVector<T>>& Points : DisabledFacePointVectors)
				{
					for (const OutsidePoint<T>& Point : *Points)
					{
						// The active point is now a vertex of the hull and must not be outside any
						// face again.
						if (Point.Index != ActivePointIndex)
						{
							Offer(Point);
						}
					}
					// The list is handed back only after its last point was read, because a sink
					// may take it from the pool for the points that follow.
					reclaimToPool(Points);
				} });
		DisabledFacePointVectors.clear();
		closeSinks(NewFaceIndices.data(), HorizonCount);
	}

	// The pooled lists serve the next build of this builder; what they hold
	// is bounded by this build's cloud.
	IndexVectorPool.trim(VertexData.size() + 4096);
	return ok;
}

// The template bodies are in this source file, so code elsewhere can link only against the types
// instantiated here.
template class MeshBuilder<float>;
template class ConvexHull<float>;
template class QuickHull<float>;
}
