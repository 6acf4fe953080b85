/*
 * Checks how FZMMeshAdapter turns static mesh render data and dynamic meshes into an FZMMeshData
 * with compact vertices, triangles and per-triangle ids. Helpers build tiny meshes whose results
 * can be worked out by hand; a test then changes the input, runs one extraction and compares the
 * arrays exactly. The extraction returns a bool and reports through an error string, so the tests
 * cover both outcomes, including that a failure leaves the caller's output as it was. Static mesh
 * tests come first, then the dynamic mesh ones with their own UV helper.
 */
#include "Geometry/ZMMeshAdapter.h"

#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/DynamicMeshAttributeSet.h"
#include "Engine/StaticMesh.h"
#include "StaticMeshResources.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FIndex3i;

namespace
{
	// A unit quad in z = 0 split into two triangles, as one LOD of render data.
	void FillQuadLOD(FStaticMeshLODResources& LOD, EIndexBufferStride::Type Stride = EIndexBufferStride::AutoDetect, float Z = 0.0f)
	{
		LOD.VertexBuffers.PositionVertexBuffer.Init(TArray<FVector3f>{FVector3f(0.0f, 0.0f, Z), FVector3f(1.0f, 0.0f, Z), FVector3f(1.0f, 1.0f, Z), FVector3f(0.0f, 1.0f, Z)});
		// Both triangles contain the diagonal 0-2, so the quad needs only four vertices for its
		// six indices.
		LOD.IndexBuffer.SetIndices(TArray<uint32>{0, 1, 2, 0, 2, 3}, Stride);
	}

	UStaticMesh* MakeStaticMesh(int32 LODCount = 1)
	{
		UStaticMesh* Mesh = NewObject<UStaticMesh>();
		Mesh->bAllowCPUAccess = true;
		auto RenderData = std::make_unique<FStaticMeshRenderData>();
		for (int32 I = 0; I < LODCount; ++I)
		{
			RenderData->LODResources.AddDefaulted();
			FillQuadLOD(RenderData->LODResources.Last(), EIndexBufferStride::AutoDetect, float(I));
		}
		// The render data is held by a unique_ptr, so it has to be moved into the mesh; the local
		// pointer is empty afterwards.
		Mesh->SetRenderData(MoveTemp(RenderData));
		return Mesh;
	}

	// Returns a reference into the mesh's own render data, so edits reach what the adapter reads.
	// The mesh must already have render data with at least one LOD.
	FStaticMeshLODResources& LOD0(UStaticMesh* Mesh) { return Mesh->GetRenderData()->LODResources[0]; }

	// Nothing roots the meshes the tests make; collecting after each test frees them.
	class ZMMeshAdapter : public ::testing::Test
	{
	protected:
		// Googletest runs this even when a failed ASSERT leaves the test body early.
		void TearDown() override { CollectGarbage(); }
	};

	// A recognizable output with one vertex and no triangles. Failure tests pass it in and then
	// look for changes.
	FZMMeshData Sentinel()
	{
		FZMMeshData Mesh;
		Mesh.Vertices.Add(FVector(9.0, 9.0, 9.0));
		return Mesh;
	}
}

TEST_F(ZMMeshAdapter, StaticMeshQuadFillsEveryArray)
{
	// Runs the same quad through 16-bit and 32-bit index storage, which must give identical
	// arrays.
	for (const EIndexBufferStride::Type Stride : {EIndexBufferStride::Force16Bit, EIndexBufferStride::Force32Bit})
	{
		UStaticMesh* Mesh = MakeStaticMesh();
		FillQuadLOD(LOD0(Mesh), Stride);
		// Guards the loop itself: if the forced stride were not applied, both passes would test
		// the same index width.
		ASSERT_EQ(LOD0(Mesh).IndexBuffer.Is32Bit(), Stride == EIndexBufferStride::Force32Bit);
		FZMMeshData Out;
		// Starts with old text to show that a successful call clears the error.
		FString Error = TEXT("stale");
		ASSERT_TRUE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error)) << *Error;
		EXPECT_TRUE(Error.IsEmpty());
		EXPECT_EQ(Out.Vertices, (TArray<FVector>{FVector(0.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(1.0, 1.0, 0.0), FVector(0.0, 1.0, 0.0)}));
		EXPECT_EQ(Out.Triangles, (TArray<FIntVector>{FIntVector(0, 1, 2), FIntVector(0, 2, 3)}));
		EXPECT_EQ(Out.SourceVertexIds, (TArray<int32>{0, 1, 2, 3}));
		EXPECT_EQ(Out.SourceTriangleIds, (TArray<int32>{0, 1}));
		// The mesh has no sections, so both triangles are expected to have material 0.
		EXPECT_EQ(Out.MaterialIds, (TArray<int32>{0, 0}));
		// Static mesh triangles get their own index as group id here, unlike dynamic meshes
		// without groups, which get -1.
		EXPECT_EQ(Out.GroupIds, (TArray<int32>{0, 1}));
		// No texture coordinates: no islands.
		EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{-1, -1}));
	}
}

TEST_F(ZMMeshAdapter, StaticMeshFailuresLeaveTheOutputUntouched)
{
	// These texts are compared in full, so rewording a message in the adapter means changing it
	// here too.
	const char* Invalid = "Static Mesh extraction requires a valid mesh on the game thread.";
	const char* NoCPU = "Static Mesh must retain CPU data before cooking (Allow CPU Access).";
	const char* NoLOD = "Static Mesh collision LOD is unavailable.";
	const char* NoData = "Static Mesh CPU vertex or index data is unavailable.";
	const char* BadIndexBuffer = "Static Mesh does not have a valid CPU triangle index buffer.";
	const char* BadVertex = "Static Mesh CPU index buffer references an unavailable vertex.";
	const char* Repeated = "Mesh contains invalid or repeated triangle vertex indices.";

	struct FCase
	{
		const char* Name;
		// A plain function pointer, so the lambdas below can't capture, and their return type must
		// be exactly UStaticMesh*; hence the cast on the null case.
		UStaticMesh* (*Make)();
		// With -1 the mesh's LODForCollision picks the LOD; other values used here name one
		// directly.
		int32 LODIndex;
		const char* Error;
	};
	// The neighbouring index cases pin down separate checks. Two indices can't form a triangle and
	// count as missing data; four are enough for one but not divisible by three. Index 4 is just
	// past the last of four vertices, while 3, 3, 1 stays in range but repeats a vertex. The
	// explicit LOD case asks for 2 where the valid indices are 0 and 1.
	const FCase Cases[] = {
		{"null mesh", []
			{ return static_cast<UStaticMesh*>(nullptr); },
			-1, Invalid},
		{"garbage mesh", []
			{ UStaticMesh* M = MakeStaticMesh(); M->MarkAsGarbage(); return M; },
			-1, Invalid},
		{"cooked without cpu access", []
			{ UStaticMesh* M = MakeStaticMesh(); M->bAllowCPUAccess = false; return M; },
			-1, NoCPU},
		{"no render data", []
			{ UStaticMesh* M = NewObject<UStaticMesh>(); M->bAllowCPUAccess = true; return M; },
			-1, NoLOD},
		{"collision lod past the list", []
			{ UStaticMesh* M = MakeStaticMesh(1); M->LODForCollision = 2; return M; },
			-1, NoLOD},
		{"explicit lod past the list", []
			{ return MakeStaticMesh(2); },
			2, NoLOD},
		{"no positions", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).VertexBuffers.PositionVertexBuffer.Init(TArray<FVector3f>()); return M; },
			-1, NoData},
		{"positions discarded", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).VertexBuffers.PositionVertexBuffer.DiscardCPUData(); return M; },
			-1, NoData},
		{"zero stride", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).VertexBuffers.PositionVertexBuffer.SetStrideForTesting(0); return M; },
			-1, NoData},
		{"two indices", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).IndexBuffer.SetIndices(TArray<uint32>{0, 1}, EIndexBufferStride::AutoDetect); return M; },
			-1, NoData},
		{"indices discarded", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).IndexBuffer.DiscardCPUData(); return M; },
			-1, NoData},
		{"four indices", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).IndexBuffer.SetIndices(TArray<uint32>{0, 1, 2, 3}, EIndexBufferStride::AutoDetect); return M; },
			-1, BadIndexBuffer},
		{"index past the vertices", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).IndexBuffer.SetIndices(TArray<uint32>{0, 1, 2, 0, 2, 4}, EIndexBufferStride::Force32Bit); return M; },
			-1, BadVertex},
		{"repeated index", []
			{ UStaticMesh* M = MakeStaticMesh(); LOD0(M).IndexBuffer.SetIndices(TArray<uint32>{0, 1, 2, 3, 3, 1}, EIndexBufferStride::Force16Bit); return M; },
			-1, Repeated},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UStaticMesh* Mesh = Case.Make();
		FZMMeshData Out = Sentinel();
		FString Error;
		EXPECT_FALSE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error, Case.LODIndex));
		EXPECT_STREQ(*Error, Case.Error);
		EXPECT_EQ(Out.Vertices, Sentinel().Vertices);
		// The sentinel has no triangles, so a single one here would mean a partly written result.
		EXPECT_TRUE(Out.Triangles.IsEmpty());
	}
}

TEST_F(ZMMeshAdapter, StaticMeshRefusesToRunOffTheGameThread)
{
	UStaticMesh* Mesh = MakeStaticMesh();
	// Starts as true so that the expected false can only come from the call on the worker.
	bool bResult = true;
	FString Error;
	std::thread Worker([&]
		{
		FZMMeshData Out;
		bResult = FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error); });
	// The worker writes bResult and Error by reference, so it must finish before they are read.
	Worker.join();
	EXPECT_FALSE(bResult);
	EXPECT_STREQ(*Error, "Static Mesh extraction requires a valid mesh on the game thread.");
}

TEST_F(ZMMeshAdapter, StaticMeshReadsTheCollisionLOD)
{
	// Each LOD's quad lies at z = its index.
	UStaticMesh* Mesh = MakeStaticMesh(3);
	Mesh->LODForCollision = 2;
	FZMMeshData Out;
	FString Error;
	ASSERT_TRUE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error, -1)) << *Error;
	EXPECT_EQ(Out.Vertices[0].Z, 2.0);
	// An explicit index wins over LODForCollision, which is still 2.
	ASSERT_TRUE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error, 1));
	EXPECT_EQ(Out.Vertices[0].Z, 1.0);
	// A negative collision LOD means LOD 0.
	Mesh->LODForCollision = -3;
	ASSERT_TRUE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error));
	EXPECT_EQ(Out.Vertices[0].Z, 0.0);
}

TEST_F(ZMMeshAdapter, StaticMeshSectionsSetMaterialsLaterOnesWinning)
{
	UStaticMesh* Mesh = MakeStaticMesh();
	FStaticMeshLODResources& LOD = LOD0(Mesh);
	// A strip of 16 triangles over 18 vertices.
	TArray<FVector3f> Positions;
	for (int32 I = 0; I < 9; ++I)
	{
		Positions.Add(FVector3f(float(I), 0.0f, 0.0f));
		Positions.Add(FVector3f(float(I), 1.0f, 0.0f));
	}
	LOD.VertexBuffers.PositionVertexBuffer.Init(Positions);
	TArray<uint32> Indices;
	for (uint32 I = 0; I < 8; ++I)
	{
		// Cell 0 gives triangles (0, 2, 1) and (1, 2, 3); cell 7 ends at vertex 17. Eight cells
		// make 48 indices.
		Indices.Append({2 * I, 2 * I + 2, 2 * I + 1, 2 * I + 1, 2 * I + 2, 2 * I + 3});
	}
	LOD.IndexBuffer.SetIndices(Indices, EIndexBufferStride::AutoDetect);
	FStaticMeshSection First;
	First.MaterialIndex = 3;
	First.FirstIndex = 0;
	// Covers indices 0 to 29, that is triangles 0 to 9.
	First.NumTriangles = 10;
	FStaticMeshSection Second;
	Second.MaterialIndex = 7;
	// FirstIndex counts indices, not triangles: 15 / 3 starts at triangle 5, so triangles 5 to 9
	// belong to both sections.
	Second.FirstIndex = 15;
	Second.NumTriangles = 20; // runs past the end of the buffer: the excess is ignored
	// The order matters, as the later section takes the overlap.
	LOD.Sections = {First, Second};

	FZMMeshData Out;
	FString Error;
	ASSERT_TRUE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error)) << *Error;
	ASSERT_EQ(Out.MaterialIds.Num(), 16);
	for (int32 T = 0; T < 16; ++T)
	{
		// Triangles 0 to 4 lie only in the first section; from 5 on the second one applies, up to
		// the last triangle, 15.
		EXPECT_EQ(Out.MaterialIds[T], T < 5 ? 3 : 7) << T;
	}
}

TEST_F(ZMMeshAdapter, StaticMeshUVIslandsFollowSeams)
{
	UStaticMesh* Mesh = MakeStaticMesh();
	FStaticMeshLODResources& LOD = LOD0(Mesh);
	// Two quads side by side sharing the edge 1-4 in position and index; six vertices.
	LOD.VertexBuffers.PositionVertexBuffer.Init(TArray<FVector3f>{FVector3f(0.0f, 0.0f, 0.0f), FVector3f(1.0f, 0.0f, 0.0f), FVector3f(2.0f, 0.0f, 0.0f),
		FVector3f(0.0f, 1.0f, 0.0f), FVector3f(1.0f, 1.0f, 0.0f), FVector3f(2.0f, 1.0f, 0.0f)});
	// Triangles 0 and 3 meet at edge 1-4 and so link the two quads.
	LOD.IndexBuffer.SetIndices(TArray<uint32>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}, EIndexBufferStride::AutoDetect);
	FStaticMeshVertexBuffer& UVs = LOD.VertexBuffers.StaticMeshVertexBuffer;
	UVs.Init(6, 1);
	for (uint32 V = 0; V < 6; ++V)
	{
		// Each coordinate equals the vertex's x and y, for example (1, 1) for vertex 4. The
		// coordinates agree across every shared edge, so one island is expected.
		UVs.SetVertexUV(V, 0, FVector2f(float(V % 3), float(V / 3)));
	}
	FZMMeshData Out;
	FString Error;
	ASSERT_TRUE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error)) << *Error;
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{0, 0, 0, 0}));

	// A buffer with fewer vertices than the positions gives no coordinates at all.
	UVs.Init(5, 1);
	// Out still holds the zeros of the first call, so this also shows that a success replaces
	// earlier contents.
	ASSERT_TRUE(FZMMeshAdapter::FromStaticMeshRenderData(Mesh, Out, Error));
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{-1, -1, -1, -1}));
}

namespace
{
	// Two triangles over four vertices sharing the edge 1-2, with the shared edge's coordinates in
	// the second triangle shifted by Offset at vertex 2.
	FDynamicMesh3 MakeUVPair(float Offset)
	{
		FDynamicMesh3 Mesh;
		Mesh.AppendVertex(FVector3d(0.0, 0.0, 0.0));
		Mesh.AppendVertex(FVector3d(1.0, 0.0, 0.0));
		Mesh.AppendVertex(FVector3d(0.0, 1.0, 0.0));
		Mesh.AppendVertex(FVector3d(1.0, 1.0, 0.0));
		Mesh.AppendTriangle(0, 1, 2);
		// Runs the shared edge from 2 to 1, opposite to the first triangle, which keeps the
		// winding consistent.
		Mesh.AppendTriangle(2, 1, 3);
		// The UV overlay belongs to the attribute set, so this must come before PrimaryUV is used.
		Mesh.EnableAttributes();
		UE::Geometry::FDynamicMeshUVOverlay* UVs = Mesh.Attributes()->PrimaryUV();
		const int32 E0 = UVs->AppendElement(FVector2f(0.0f, 0.0f));
		const int32 E1 = UVs->AppendElement(FVector2f(0.5f, 0.0f));
		const int32 E2 = UVs->AppendElement(FVector2f(0.0f, 0.5f));
		// A separate element even when Offset is 0, so joining the triangles depends on comparing
		// coordinate values, not element ids.
		const int32 E2b = UVs->AppendElement(FVector2f(0.0f, 0.5f + Offset));
		const int32 E3 = UVs->AppendElement(FVector2f(0.5f, 0.5f));
		UVs->SetTriangle(0, FIndex3i(E0, E1, E2));
		// Elements are listed in the corner order of the mesh triangle; the next call therefore
		// follows (2, 1, 3).
		UVs->SetTriangle(1, FIndex3i(E2b, E1, E3));
		return Mesh;
	}
}

TEST_F(ZMMeshAdapter, DynamicMeshUVToleranceJoinsOrSplitsIslands)
{
	struct FCase
	{
		float Offset;
		TArray<int32> Expected;
	};
	// Brackets the tolerance: a shift of 5e-7 still joins and 2e-6 splits. Floats near 0.5 are
	// about 6e-8 apart, so both shifts survive the addition.
	const FCase Cases[] = {{0.0f, {0, 0}}, {5e-7f, {0, 0}}, {2e-6f, {0, 1}}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Offset);
		FZMMeshData Out;
		FString Error;
		ASSERT_TRUE(FZMMeshAdapter::FromDynamicMesh(MakeUVPair(Case.Offset), Out, Error)) << *Error;
		EXPECT_EQ(Out.UVIslandIds, Case.Expected);
	}
}

TEST_F(ZMMeshAdapter, DynamicMeshCompactsIdGapsAndKeepsSourceIds)
{
	FDynamicMesh3 Mesh;
	for (int32 I = 0; I < 6; ++I)
	{
		Mesh.AppendVertex(FVector3d(double(I), double(I * I), 0.0));
	}
	// Groups must be enabled before the triangles are appended, or the group passed as the fourth
	// argument is not stored.
	Mesh.EnableTriangleGroups();
	Mesh.EnableAttributes();
	Mesh.Attributes()->EnableMaterialID();
	// The asserts fix ids 0 to 3 in order of appending, which the removals and expected values
	// below rely on.
	ASSERT_EQ(Mesh.AppendTriangle(0, 1, 2, 4), 0);
	ASSERT_EQ(Mesh.AppendTriangle(1, 3, 2, 5), 1);
	ASSERT_EQ(Mesh.AppendTriangle(3, 4, 5, 6), 2);
	ASSERT_EQ(Mesh.AppendTriangle(2, 3, 5, 7), 3);
	Mesh.Attributes()->GetMaterialID()->SetValue(2, 11);
	Mesh.Attributes()->GetMaterialID()->SetValue(3, 12);
	// Removing triangle 1 and vertex 0 (with triangle 0) leaves gaps in both id ranges.
	ASSERT_EQ(Mesh.RemoveTriangle(1, false), UE::Geometry::EMeshResult::Ok);
	ASSERT_EQ(Mesh.RemoveVertex(0), UE::Geometry::EMeshResult::Ok);

	FZMMeshData Out;
	FString Error;
	ASSERT_TRUE(FZMMeshAdapter::FromDynamicMesh(Mesh, Out, Error)) << *Error;
	// Vertex 1 is in neither remaining triangle but is still exported, since removing triangles
	// here keeps their vertices.
	EXPECT_EQ(Out.SourceVertexIds, (TArray<int32>{1, 2, 3, 4, 5}));
	EXPECT_EQ(Out.Vertices[0], FVector(1.0, 1.0, 0.0));
	EXPECT_EQ(Out.SourceTriangleIds, (TArray<int32>{2, 3}));
	// With vertex 0 gone, each source id moves down by one: (3, 4, 5) becomes (2, 3, 4) and (2, 3,
	// 5) becomes (1, 2, 4).
	EXPECT_EQ(Out.Triangles, (TArray<FIntVector>{FIntVector(2, 3, 4), FIntVector(1, 2, 4)}));
	EXPECT_EQ(Out.GroupIds, (TArray<int32>{6, 7}));
	EXPECT_EQ(Out.MaterialIds, (TArray<int32>{11, 12}));
	// The UV layer exists but no triangle is set: no islands.
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{-1, -1}));
}

TEST_F(ZMMeshAdapter, DynamicMeshDefaultsWithoutGroupsOrAttributes)
{
	// This helper enables attributes but neither triangle groups nor material ids, so both fall
	// back to defaults.
	FDynamicMesh3 Mesh = MakeUVPair(0.0f);
	FZMMeshData Out;
	FString Error;
	ASSERT_TRUE(FZMMeshAdapter::FromDynamicMesh(Mesh, Out, Error));
	EXPECT_EQ(Out.GroupIds, (TArray<int32>{-1, -1}));
	EXPECT_EQ(Out.MaterialIds, (TArray<int32>{0, 0}));

	// One unset triangle drops the coordinates of all.
	Mesh.Attributes()->PrimaryUV()->UnsetTriangle(1);
	ASSERT_TRUE(FZMMeshAdapter::FromDynamicMesh(Mesh, Out, Error));
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{-1, -1}));

	// Now there is no attribute set at all, a different path from an overlay with unset triangles,
	// yet with the same defaults expected.
	Mesh.DiscardAttributes();
	ASSERT_TRUE(FZMMeshAdapter::FromDynamicMesh(Mesh, Out, Error));
	EXPECT_EQ(Out.UVIslandIds, (TArray<int32>{-1, -1}));
	EXPECT_EQ(Out.MaterialIds, (TArray<int32>{0, 0}));

	// An empty dynamic mesh fails validation and leaves the output alone.
	FZMMeshData Kept = Sentinel();
	EXPECT_FALSE(FZMMeshAdapter::FromDynamicMesh(FDynamicMesh3(), Kept, Error));
	EXPECT_STREQ(*Error, "Mesh has no vertices or triangles.");
	EXPECT_EQ(Kept.Vertices.Num(), 1);
}
