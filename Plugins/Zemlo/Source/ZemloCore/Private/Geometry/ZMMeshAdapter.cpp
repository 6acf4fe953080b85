/*
 * Copies an engine static mesh or dynamic mesh into the plug-in's own mesh type and works out
 * which triangles form one UV island. Both entry points fill a local mesh, gather three UVs per
 * triangle in the same triangle order, and hand them to ComputeUVIslands, which links triangles
 * across edges and then flood-fills. FinishMesh comes last: it validates the local mesh and only
 * then moves it into the caller's output, so every earlier return leaves that output as it was.
 */
#include "Geometry/ZMMeshAdapter.h"

#include "Engine/StaticMesh.h"
#include "StaticMeshResources.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/DynamicMeshAttributeSet.h"

#include <algorithm>

namespace
{
	// One use of a mesh edge by one triangle, its coordinates stored by vertex index rather than
	// by winding, so that two triangles running along the edge in opposite directions compare directly.
	struct FUVEdge
	{
		int32 Triangle = 0;
		FVector2D LowUV = FVector2D(0.0, 0.0);
		FVector2D HighUV = FVector2D(0.0, 0.0);
	};

	bool SameUV(const FVector2D& A, const FVector2D& B)
	{
		// The tolerance is absolute and applies to each axis separately. A NaN coordinate fails
		// both comparisons, so such a corner never joins two triangles.
		return FMath::Abs(A.X - B.X) <= 1e-6 && FMath::Abs(A.Y - B.Y) <= 1e-6;
	}

	// Groups triangles that meet across a shared edge with matching coordinates at both ends.
	// CornerUVs holds three coordinates per triangle; any other count leaves every island at -1.
	void ComputeUVIslands(FZMMeshData& Mesh, const TArray<FVector2D>& CornerUVs)
	{
		const int32 TriangleCount = Mesh.Triangles.Num();
		// -1 is both the final answer when there are no usable UVs and the "not visited yet" mark
		// that the flood fill below relies on.
		Mesh.UVIslandIds.Init(-1, TriangleCount);
		if (CornerUVs.Num() != 3 * TriangleCount)
		{
			return;
		}

		// Every edge use with its undirected key, in the order recorded (triangle, then corner);
		// a stable sort by key lines up the uses of each edge in that order.
		struct FKeyedUse
		{
			uint64 Key;
			FUVEdge Use;
		};
		TArray<FKeyedUse> Uses;
		Uses.Reserve(3 * TriangleCount);
		for (int32 G = 0; G < TriangleCount; ++G)
		{
			const FIntVector& Tri = Mesh.Triangles[G];
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const int32 Next = (Corner + 1) % 3;
				const int32 A = Tri[Corner];
				const int32 B = Tri[Next];
				const FVector2D& UVA = CornerUVs[3 * G + Corner];
				const FVector2D& UVB = CornerUVs[3 * G + Next];
				FKeyedUse Keyed;
				// The smaller index fills the high 32 bits, so an edge walked 7 to 3 and one
				// walked 3 to 7 both get the key (3 << 32) | 7. Going through uint32 stops a
				// negative index from sign-extending over the other half.
				Keyed.Key = (uint64(uint32(FMath::Min(A, B))) << 32) | uint64(uint32(FMath::Max(A, B)));
				Keyed.Use.Triangle = G;
				// For an edge walked from 7 to 3, A < B is false, so LowUV takes the UV at vertex
				// 3 and HighUV the one at vertex 7, just as for a walk from 3 to 7.
				Keyed.Use.LowUV = A < B ? UVA : UVB;
				Keyed.Use.HighUV = A < B ? UVB : UVA;
				Uses.Add(Keyed);
			}
		}
		std::stable_sort(Uses.GetData(), Uses.GetData() + Uses.Num(), [](const FKeyedUse& L, const FKeyedUse& R)
			{ return L.Key < R.Key; });

		TArray<TArray<int32>> Neighbours;
		Neighbours.SetNum(TriangleCount);
		for (int32 First = 0; First < Uses.Num();)
		{
			// Equal keys are adjacent after the sort, so First to End - 1 holds all uses of one
			// edge. A boundary edge gives a run of one and links nothing.
			int32 End = First + 1;
			while (End < Uses.Num() && Uses[End].Key == Uses[First].Key)
			{
				++End;
			}
			// All pairs of the run are compared, not just neighbours in it, because an edge may
			// have more than two uses. With UVs p, q, p the first and third triangle still get
			// linked.
			for (int32 Later = First + 1; Later < End; ++Later)
			{
				const FUVEdge& Current = Uses[Later].Use;
				for (int32 Earlier = First; Earlier < Later; ++Earlier)
				{
					const FUVEdge& Previous = Uses[Earlier].Use;
					if (SameUV(Previous.LowUV, Current.LowUV) && SameUV(Previous.HighUV, Current.HighUV))
					{
						// The link goes both ways so that the fill can cross the edge from either
						// side. Triangles sharing two edges are listed twice, which the -1 test in
						// the fill absorbs.
						Neighbours[Previous.Triangle].Add(Current.Triangle);
						Neighbours[Current.Triangle].Add(Previous.Triangle);
					}
				}
			}
			First = End;
		}

		// Islands are numbered in the order of their lowest triangle.
		int32 Island = 0;
		TArray<int32> Queue;
		for (int32 Seed = 0; Seed < TriangleCount; ++Seed)
		{
			if (Mesh.UVIslandIds[Seed] != -1)
			{
				continue;
			}
			Mesh.UVIslandIds[Seed] = Island;
			Queue.Reset();
			Queue.Add(Seed);
			// Queue grows while Head walks it, so Num() has to be read again on each pass; the
			// loop ends once no reached triangle has unvisited neighbours.
			for (int32 Head = 0; Head < Queue.Num(); ++Head)
			{
				for (const int32 Next : Neighbours[Queue[Head]])
				{
					if (Mesh.UVIslandIds[Next] == -1)
					{
						// The id is set when a triangle is queued, not when it is taken out, so no
						// triangle enters the queue twice.
						Mesh.UVIslandIds[Next] = Island;
						Queue.Add(Next);
					}
				}
			}
			++Island;
		}
	}

	bool FinishMesh(FZMMeshData& Local, FZMMeshData& OutMesh, FString& OutError)
	{
		if (!Local.Validate(OutError))
		{
			return false;
		}
		OutMesh = MoveTemp(Local);
		return true;
	}
}

bool FZMMeshAdapter::FromStaticMeshRenderData(const UStaticMesh* StaticMesh, FZMMeshData& OutMesh, FString& OutError, int32 LODIndex)
{
	OutError.Reset();
	if (!IsInGameThread() || !IsValid(StaticMesh))
	{
		OutError = TEXT("Static Mesh extraction requires a valid mesh on the game thread.");
		return false;
	}
	// The flag is tested rather than the data, because a cooked mesh without it may have dropped
	// the CPU copy of its buffers.
	if (!StaticMesh->bAllowCPUAccess)
	{
		OutError = TEXT("Static Mesh must retain CPU data before cooking (Allow CPU Access).");
		return false;
	}
	if (LODIndex == -1)
	{
		LODIndex = FMath::Max(StaticMesh->LODForCollision, 0);
	}
	const FStaticMeshRenderData* RenderData = StaticMesh->GetRenderData();
	// IsValidIndex also turns away negative indices other than -1, which was replaced above.
	if (RenderData == nullptr || !RenderData->LODResources.IsValidIndex(LODIndex))
	{
		OutError = TEXT("Static Mesh collision LOD is unavailable.");
		return false;
	}
	const FStaticMeshLODResources& LOD = RenderData->LODResources[LODIndex];
	const FPositionVertexBuffer& Positions = LOD.VertexBuffers.PositionVertexBuffer;
	const FStaticMeshVertexBuffer& VertexBuffer = LOD.VertexBuffers.StaticMeshVertexBuffer;
	// Counts and data are tested separately, since a buffer can still report its vertex count when
	// its CPU copy is gone.
	if (Positions.GetNumVertices() == 0 || Positions.GetVertexData() == nullptr || Positions.GetStride() == 0 || LOD.IndexBuffer.GetNumIndices() < 3 || LOD.IndexBuffer.GetIndexDataSize() == 0)
	{
		OutError = TEXT("Static Mesh CPU vertex or index data is unavailable.");
		return false;
	}
	const FIndexArrayView Indices = LOD.IndexBuffer.GetArrayView();
	if (Indices.Num() == 0 || Indices.Num() % 3 != 0)
	{
		OutError = TEXT("Static Mesh does not have a valid CPU triangle index buffer.");
		return false;
	}

	FZMMeshData Local;
	const uint32 VertexCount = Positions.GetNumVertices();
	Local.Vertices.Reserve(int32(VertexCount));
	Local.SourceVertexIds.Reserve(int32(VertexCount));
	for (uint32 V = 0; V < VertexCount; ++V)
	{
		const FVector3f& P = Positions.VertexPosition(V);
		Local.Vertices.Add(FVector(double(P.X), double(P.Y), double(P.Z)));
		Local.SourceVertexIds.Add(int32(V));
	}

	const int32 TriangleCount = Indices.Num() / 3;
	Local.Triangles.Reserve(TriangleCount);
	for (int32 T = 0; T < TriangleCount; ++T)
	{
		const uint32 A = Indices[3 * T + 0];
		const uint32 B = Indices[3 * T + 1];
		const uint32 C = Indices[3 * T + 2];
		// This has to pass for every triangle before the UV loop below, which uses the same
		// indices without checking them again.
		if (A >= VertexCount || B >= VertexCount || C >= VertexCount)
		{
			OutError = TEXT("Static Mesh CPU index buffer references an unavailable vertex.");
			return false;
		}
		Local.Triangles.Add(FIntVector(int32(A), int32(B), int32(C)));
		Local.SourceTriangleIds.Add(T);
		// A default that stays in place for any triangle no section covers.
		Local.MaterialIds.Add(0);
		// Render data carries no polygroups: every triangle is a group of its own.
		Local.GroupIds.Add(T);
	}

	TArray<FVector2D> CornerUVs;
	// Indices were only checked against the position count, so the UV buffer must hold at least
	// that many vertices. Otherwise CornerUVs stays empty and every island id stays -1.
	if (VertexBuffer.GetTexCoordData() != nullptr && VertexBuffer.GetNumTexCoords() > 0 && VertexBuffer.GetNumVertices() >= VertexCount)
	{
		CornerUVs.Reserve(Indices.Num());
		for (int32 I = 0; I < Indices.Num(); ++I)
		{
			const FVector2f UV = VertexBuffer.GetVertexUV(Indices[I], 0);
			CornerUVs.Add(FVector2D(double(UV.X), double(UV.Y)));
		}
	}
	// Edges are matched by render vertex index, so triangles that meet at duplicated vertices
	// count as not sharing an edge, even with equal UVs.
	ComputeUVIslands(Local, CornerUVs);

	// Later sections overwrite earlier ones where they overlap.
	for (const FStaticMeshSection& Section : LOD.Sections)
	{
		// FirstIndex counts indices, not triangles: 36 means the section starts at triangle 12.
		// The 64-bit sums cannot wrap, and the range test below skips whatever lies past the
		// triangle list.
		const int64 FirstTriangle = int64(Section.FirstIndex) / 3;
		for (int64 I = 0; I < int64(Section.NumTriangles); ++I)
		{
			const int64 T = FirstTriangle + I;
			if (T >= 0 && T < TriangleCount)
			{
				Local.MaterialIds[int32(T)] = Section.MaterialIndex;
			}
		}
	}

	return FinishMesh(Local, OutMesh, OutError);
}

bool FZMMeshAdapter::FromDynamicMesh(const UE::Geometry::FDynamicMesh3& DynamicMesh, FZMMeshData& OutMesh, FString& OutError)
{
	using namespace UE::Geometry;
	OutError.Reset();

	FZMMeshData Local;
	TArray<int32> Remap;
	// Dynamic mesh ids can have gaps after removals, so the table is sized by the id limit and not
	// by the vertex count. Live ids 0, 2 and 5 become 0, 1 and 2, and the unused entries keep -1.
	Remap.Init(-1, DynamicMesh.MaxVertexID());
	for (const int32 VertexID : DynamicMesh.VertexIndicesItr())
	{
		Remap[VertexID] = Local.Vertices.Add(DynamicMesh.GetVertex(VertexID));
		Local.SourceVertexIds.Add(VertexID);
	}

	const FDynamicMeshAttributeSet* Attributes = DynamicMesh.Attributes();
	const FDynamicMeshMaterialAttribute* MaterialIDs = Attributes != nullptr ? Attributes->GetMaterialID() : nullptr;
	const bool bHasGroups = DynamicMesh.HasTriangleGroups();
	for (const int32 TriangleID : DynamicMesh.TriangleIndicesItr())
	{
		const FIndex3i Tri = DynamicMesh.GetTriangle(TriangleID);
		Local.Triangles.Add(FIntVector(Remap[Tri.A], Remap[Tri.B], Remap[Tri.C]));
		Local.SourceTriangleIds.Add(TriangleID);
		Local.GroupIds.Add(bHasGroups ? DynamicMesh.GetTriangleGroup(TriangleID) : -1);
		Local.MaterialIds.Add(MaterialIDs != nullptr ? MaterialIDs->GetValue(TriangleID) : 0);
	}

	// One unset triangle means the layer does not describe the mesh: no islands at all.
	TArray<FVector2D> CornerUVs;
	const FDynamicMeshUVOverlay* UVLayer = Attributes != nullptr && Attributes->NumUVLayers() > 0 ? Attributes->GetUVLayer(0) : nullptr;
	if (UVLayer != nullptr)
	{
		CornerUVs.Reserve(3 * Local.Triangles.Num());
		// This walk must visit triangles in the same order as the one above, because
		// ComputeUVIslands pairs CornerUVs[3 * G + Corner] with Local.Triangles[G].
		for (const int32 TriangleID : DynamicMesh.TriangleIndicesItr())
		{
			if (!UVLayer->IsSetTriangle(TriangleID))
			{
				// An empty array fails the length test in ComputeUVIslands, which is what leaves
				// all islands at -1.
				CornerUVs.Reset();
				break;
			}
			const FIndex3i Elements = UVLayer->GetTriangle(TriangleID);
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				// Overlay elements belong to triangle corners, so one vertex may have different
				// UVs in two triangles. A seam therefore shows up as differing UVs on a shared
				// edge.
				const FVector2f UV = UVLayer->GetElement(Elements[Corner]);
				CornerUVs.Add(FVector2D(double(UV.X), double(UV.Y)));
			}
		}
	}
	ComputeUVIslands(Local, CornerUVs);

	return FinishMesh(Local, OutMesh, OutError);
}
