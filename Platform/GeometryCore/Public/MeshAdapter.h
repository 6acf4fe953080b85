/*
 * Presents two existing arrays through the mesh query interface, converting index and coordinate
 * types on each read and copying no array. Sources must be set, by constructor or SetSources,
 * before any query, since the pointers are dereferenced without a null check.
 */
#pragma once

// Lets mesh algorithms that are templated on a mesh type read plain arrays: a vertex array
// and a flat index array holding three corners per triangle.

#include "Containers/Array.h"
#include "HAL/Platform.h"
#include "IndexTypes.h"
#include "Math/Vector.h"
#include "VectorTypes.h"

namespace UE::Geometry
{
	template <typename IndexType, typename OutRealType, typename InVectorType = FVector>
	struct TIndexMeshArrayAdapter
	{
		// Both arrays are borrowed: the caller owns them and must keep them alive while the
		// adapter is in use.
		const TArray<InVectorType>* SourceVertices = nullptr;
		const TArray<IndexType>* SourceTriangles = nullptr;

		TIndexMeshArrayAdapter() = default;
		TIndexMeshArrayAdapter(const TArray<InVectorType>* SourceVerticesIn, const TArray<IndexType>* SourceTrianglesIn)
			: SourceVertices(SourceVerticesIn), SourceTriangles(SourceTrianglesIn)
		{
		}

		void SetSources(const TArray<InVectorType>* SourceVerticesIn, const TArray<IndexType>* SourceTrianglesIn)
		{
			SourceVertices = SourceVerticesIn;
			SourceTriangles = SourceTrianglesIn;
		}

		// A trailing partial triple is not a triangle.
		FORCEINLINE bool IsTriangle(int32 Index) const { return Index >= 0 && Index < TriangleCount(); }
		FORCEINLINE bool IsVertex(int32 Index) const { return SourceVertices->IsValidIndex(Index); }
		// Ids have no gaps, so the id bound equals the count; 7 indices give 2 triangles.
		FORCEINLINE int32 MaxTriangleID() const { return SourceTriangles->Num() / 3; }
		FORCEINLINE int32 MaxVertexID() const { return SourceVertices->Num(); }
		FORCEINLINE int32 TriangleCount() const { return SourceTriangles->Num() / 3; }
		FORCEINLINE int32 VertexCount() const { return SourceVertices->Num(); }
		// Constant, so edits to the arrays cannot be noticed through the stamp; anything built
		// from them must be refreshed by the caller.
		FORCEINLINE uint64 GetChangeStamp() const { return 1; }

		FORCEINLINE FIndex3i GetTriangle(int32 Index) const
		{
			const TArray<IndexType>& Tris = *SourceTriangles;
			// Triangle t occupies entries 3t to 3t + 2, so triangle 2 reads entries 6, 7 and 8.
			return FIndex3i(int32(Tris[Index * 3]), int32(Tris[Index * 3 + 1]), int32(Tris[Index * 3 + 2]));
		}

		FORCEINLINE TVector<OutRealType> GetVertex(int32 Index) const
		{
			const InVectorType& V = (*SourceVertices)[Index];
			return TVector<OutRealType>(OutRealType(V.X), OutRealType(V.Y), OutRealType(V.Z));
		}

		template <typename VectorType>
		FORCEINLINE void GetTriVertices(int32 TriIndex, VectorType& V0, VectorType& V1, VectorType& V2) const
		{
			// The corner ids are used directly, without an IsVertex test, so they must be valid in
			// SourceVertices.
			const FIndex3i Tri = GetTriangle(TriIndex);
			V0 = VectorType(GetVertex(Tri.A));
			V1 = VectorType(GetVertex(Tri.B));
			V2 = VectorType(GetVertex(Tri.C));
		}
	};

	using FIndexMeshArrayAdapterd = TIndexMeshArrayAdapter<uint32, double, FVector>;
}
