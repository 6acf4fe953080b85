/*
 * Checks which triangles the dynamic mesh accepts, how ids behave after removal, and how groups,
 * attribute layers and vertex normals keep step with edits, copies and moves. Most tests start
 * from MakePyramid and quote its ids directly, so the order in which that helper appends vertices
 * and triangles is part of what they expect. Collect turns an id range into an array, which lets a
 * test compare the surviving ids and their order.
 */
#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/DynamicMeshAttributeSet.h"
#include "DynamicMesh/MeshNormals.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace UE::Geometry;

namespace
{
	// A square pyramid without its base: apex 4 over the square 0..3; four triangles.
	FDynamicMesh3 MakePyramid()
	{
		FDynamicMesh3 Mesh;
		Mesh.AppendVertex(FVector3d(0.0, 0.0, 0.0));
		Mesh.AppendVertex(FVector3d(2.0, 0.0, 0.0));
		Mesh.AppendVertex(FVector3d(2.0, 2.0, 0.0));
		Mesh.AppendVertex(FVector3d(0.0, 2.0, 0.0));
		Mesh.AppendVertex(FVector3d(1.0, 1.0, 3.0));
		for (int32 I = 0; I < 4; ++I)
		{
			EXPECT_EQ(Mesh.AppendTriangle(I, (I + 1) % 4, 4), I);
		}
		return Mesh;
	}

	TArray<int32> Collect(const FDynamicMeshIndexEnumerable& Ids)
	{
		TArray<int32> Out;
		for (const int32 Id : Ids)
		{
			Out.Add(Id);
		}
		return Out;
	}
}

TEST(DynamicMesh3, AppendRefusesInvalidRepeatedNonManifoldAndDuplicateTriangles)
{
	FDynamicMesh3 Mesh = MakePyramid();
	// Five vertices exist, so 7 and -1 name nothing; the two calls after them use real vertices
	// but name one twice.
	EXPECT_EQ(Mesh.AppendTriangle(0, 1, 7), FDynamicMesh3::InvalidID);
	EXPECT_EQ(Mesh.AppendTriangle(-1, 1, 2), FDynamicMesh3::InvalidID);
	EXPECT_EQ(Mesh.AppendTriangle(0, 2, 2), FDynamicMesh3::InvalidID);
	EXPECT_EQ(Mesh.AppendTriangle(3, 3, 1), FDynamicMesh3::InvalidID);
	// Repeating a triangle whose edges at the apex already have two triangles is non-manifold first.
	EXPECT_EQ(Mesh.AppendTriangle(0, 4, 1), FDynamicMesh3::NonManifoldID);
	// A base triangle over the boundary edge 0-1 is fine; a third triangle on it is not.
	EXPECT_EQ(Mesh.AppendTriangle(1, 0, 2), 4);
	// Edge 0-1 now belongs to triangles 0 and 4. The fresh vertex shows that the refusal comes
	// from the full edge and not from a repeated triangle.
	const int32 Extra = Mesh.AppendVertex(FVector3d(1.0, -1.0, 0.0));
	EXPECT_EQ(Mesh.AppendTriangle(0, 1, Extra), FDynamicMesh3::NonManifoldID);
	EXPECT_EQ(Mesh.TriangleCount(), 5);
	EXPECT_EQ(Mesh.MaxTriangleID(), 5);

	// A lone triangle repeated in either winding.
	FDynamicMesh3 Single;
	Single.AppendVertex(FVector3d(0.0, 0.0, 0.0));
	Single.AppendVertex(FVector3d(1.0, 0.0, 0.0));
	Single.AppendVertex(FVector3d(0.0, 1.0, 0.0));
	EXPECT_EQ(Single.AppendTriangle(0, 1, 2), 0);
	// Each edge has a single triangle here, so the edge limit cannot reject the repeat and the
	// duplicate check gets to answer.
	EXPECT_EQ(Single.AppendTriangle(0, 1, 2), FDynamicMesh3::DuplicateTriangleID);
	EXPECT_EQ(Single.AppendTriangle(2, 1, 0), FDynamicMesh3::DuplicateTriangleID);
	EXPECT_EQ(Single.TriangleCount(), 1);
}

TEST(DynamicMesh3, RemovalLeavesGapsThatIterationSkips)
{
	FDynamicMesh3 Mesh = MakePyramid();
	ASSERT_EQ(Mesh.RemoveTriangle(1), EMeshResult::Ok);
	EXPECT_EQ(Mesh.RemoveTriangle(1), EMeshResult::Failed_NotATriangle);
	EXPECT_FALSE(Mesh.IsTriangle(1));
	EXPECT_EQ(Collect(Mesh.TriangleIndicesItr()), (TArray<int32>{0, 2, 3}));
	// Vertex 2 still has triangle 2.
	EXPECT_TRUE(Mesh.IsVertex(2));

	// Removing a vertex takes its triangles with it; the other ids are kept.
	ASSERT_EQ(Mesh.RemoveVertex(0), EMeshResult::Ok);
	EXPECT_EQ(Mesh.RemoveVertex(0), EMeshResult::Failed_NotAVertex);
	// Triangles 0 and 3 used vertex 0. Vertex 1 thereby loses its last triangle but is still
	// listed below, as this call leaves isolated vertices in place.
	EXPECT_EQ(Collect(Mesh.TriangleIndicesItr()), (TArray<int32>{2}));
	EXPECT_EQ(Mesh.TriangleCount(), 1);
	// The Max values stay one past the highest id handed out, despite the gaps, so a loop up to
	// them has to test each id.
	EXPECT_EQ(Mesh.MaxTriangleID(), 4);
	EXPECT_EQ(Collect(Mesh.VertexIndicesItr()), (TArray<int32>{1, 2, 3, 4}));
	EXPECT_EQ(Mesh.VertexCount(), 4);
	EXPECT_EQ(Mesh.MaxVertexID(), 5);
	EXPECT_FALSE(Mesh.IsCompact());
	EXPECT_EQ(Mesh.GetTriangle(2), FIndex3i(2, 3, 4));

	// Removing the last triangle with isolated-vertex removal drops its now unused corners.
	ASSERT_EQ(Mesh.RemoveTriangle(2, true), EMeshResult::Ok);
	// Corners 2, 3 and 4 go; vertex 1 was isolated earlier and is no corner of triangle 2, so it
	// stays.
	EXPECT_EQ(Collect(Mesh.VertexIndicesItr()), (TArray<int32>{1}));

	// A removed vertex cannot be used again; new ids come after the old range.
	EXPECT_EQ(Mesh.AppendTriangle(0, 1, 2), FDynamicMesh3::InvalidID);
	EXPECT_EQ(Mesh.AppendVertex(FVector3d(5.0, 5.0, 5.0)), 5);
}

TEST(DynamicMesh3, VerticesTrianglesAndBounds)
{
	FDynamicMesh3 Mesh = MakePyramid();
	FVector3d A, B, C;
	Mesh.GetTriVertices(2, A, B, C);
	EXPECT_EQ(A, FVector3d(2.0, 2.0, 0.0));
	EXPECT_EQ(B, FVector3d(0.0, 2.0, 0.0));
	EXPECT_EQ(C, FVector3d(1.0, 1.0, 3.0));
	EXPECT_EQ(Mesh.GetTriVertex(2, 1), FVector3d(0.0, 2.0, 0.0));
	// Moving the apex from z 3 to z -4 must change both ends: Min.Z becomes -4 and Max.Z falls
	// back to the base at 0.
	Mesh.SetVertex(4, FVector3d(1.0, 1.0, -4.0));
	const FAxisAlignedBox3d Bounds = Mesh.GetBounds();
	EXPECT_EQ(Bounds.Min, FVector3d(0.0, 0.0, -4.0));
	EXPECT_EQ(Bounds.Max, FVector3d(2.0, 2.0, 0.0));
	EXPECT_EQ(Mesh.GetVtxTriangleCount(4), 4);
	EXPECT_EQ(Mesh.GetVtxTriangleCount(0), 2);

	// Bounds cover valid vertices only.
	Mesh.RemoveVertex(4);
	// No triangles are left, yet the isolated base corners still count. Were the removed apex
	// included, Min.Z would be -4.
	EXPECT_EQ(Mesh.GetBounds().Min, FVector3d(0.0, 0.0, 0.0));
}

TEST(DynamicMesh3, TriangleGroups)
{
	FDynamicMesh3 Mesh = MakePyramid();
	EXPECT_FALSE(Mesh.HasTriangleGroups());
	EXPECT_EQ(Mesh.GetTriangleGroup(0), 0);
	Mesh.EnableTriangleGroups(3);
	EXPECT_TRUE(Mesh.HasTriangleGroups());
	EXPECT_EQ(Mesh.GetTriangleGroup(2), 3);
	Mesh.SetTriangleGroup(2, 9);
	EXPECT_EQ(Mesh.GetTriangleGroup(2), 9);
	// MaxGroupID is one past the largest group in use, so setting 9 raises it to 10, which is also
	// the id the next allocation returns.
	EXPECT_EQ(Mesh.MaxGroupID(), 10);
	EXPECT_EQ(Mesh.AllocateTriangleGroup(), 10);
	EXPECT_EQ(Mesh.AppendTriangle(0, 3, 2, 10), 4);
	EXPECT_EQ(Mesh.GetTriangleGroup(4), 10);
	Mesh.DiscardTriangleGroups();
	EXPECT_EQ(Mesh.GetTriangleGroup(2), 0);
}

TEST(DynamicMesh3, AttributeLayersFollowTheTriangles)
{
	FDynamicMesh3 Mesh = MakePyramid();
	EXPECT_FALSE(Mesh.HasAttributes());
	Mesh.EnableAttributes();
	// This pointer and the two taken from it below are used again after later edits, so the mesh
	// has to keep those objects in place.
	FDynamicMeshAttributeSet* Attributes = Mesh.Attributes();
	ASSERT_NE(Attributes, nullptr);
	EXPECT_EQ(Attributes->NumUVLayers(), 1);
	EXPECT_FALSE(Attributes->HasMaterialID());
	Attributes->EnableMaterialID();
	FDynamicMeshMaterialAttribute* Materials = Attributes->GetMaterialID();
	EXPECT_EQ(Materials->GetValue(3), 0);
	Materials->SetValue(3, 5);

	FDynamicMeshUVOverlay* UVs = Attributes->PrimaryUV();
	EXPECT_FALSE(UVs->IsSetTriangle(0));
	EXPECT_EQ(UVs->GetTriangle(0), FIndex3i(-1, -1, -1));
	const int32 E0 = UVs->AppendElement(FVector2f(0.0f, 0.0f));
	const int32 E1 = UVs->AppendElement(FVector2f(1.0f, 0.0f));
	const int32 E2 = UVs->AppendElement(FVector2f(0.5f, 1.0f));
	EXPECT_EQ(UVs->SetTriangle(0, FIndex3i(E0, E1, E2)), EMeshResult::Ok);
	// Element 7 and triangle 9 do not exist. The failed calls must leave the earlier assignment
	// untouched, which the reads below confirm.
	EXPECT_EQ(UVs->SetTriangle(0, FIndex3i(E0, E1, 7)), EMeshResult::Failed_NotAnElement);
	EXPECT_EQ(UVs->SetTriangle(9, FIndex3i(E0, E1, E2)), EMeshResult::Failed_NotATriangle);
	EXPECT_TRUE(UVs->IsSetTriangle(0));
	EXPECT_EQ(UVs->GetTriangle(0), FIndex3i(E0, E1, E2));
	EXPECT_EQ(UVs->GetElement(E2), FVector2f(0.5f, 1.0f));

	// A new triangle starts unset with material 0; a removed one is unset.
	const int32 Base = Mesh.AppendTriangle(0, 3, 2);
	EXPECT_FALSE(UVs->IsSetTriangle(Base));
	EXPECT_EQ(Materials->GetValue(Base), 0);
	Mesh.RemoveTriangle(0);
	EXPECT_FALSE(UVs->IsSetTriangle(0));

	// A second layer starts with every triangle unset.
	Attributes->SetNumUVLayers(2);
	EXPECT_EQ(Attributes->NumUVLayers(), 2);
	EXPECT_FALSE(Attributes->GetUVLayer(1)->IsSetTriangle(Base));
	EXPECT_EQ(Attributes->GetUVLayer(2), nullptr);
}

TEST(DynamicMesh3, CopiesAreDeepAndMovesEmptyTheSource)
{
	FDynamicMesh3 Mesh = MakePyramid();
	Mesh.EnableTriangleGroups(2);
	Mesh.EnableAttributes();
	const int32 E = Mesh.Attributes()->PrimaryUV()->AppendElement(FVector2f(0.25f, 0.75f));
	Mesh.Attributes()->PrimaryUV()->SetTriangle(1, FIndex3i(E, E, E));
	Mesh.RemoveTriangle(3);

	FDynamicMesh3 Copy = Mesh;
	EXPECT_EQ(Collect(Copy.TriangleIndicesItr()), (TArray<int32>{0, 1, 2}));
	EXPECT_EQ(Copy.GetTriangleGroup(1), 2);
	ASSERT_TRUE(Copy.HasAttributes());
	// The attribute set and its overlays point back to their mesh. A copy has to aim them at
	// itself, or they would go on referring to the source.
	EXPECT_EQ(Copy.Attributes()->GetParentMesh(), &Copy);
	EXPECT_EQ(Copy.Attributes()->PrimaryUV()->GetParentMesh(), &Copy);
	EXPECT_TRUE(Copy.Attributes()->PrimaryUV()->IsSetTriangle(1));
	// Editing the copy leaves the original alone.
	Copy.Attributes()->PrimaryUV()->UnsetTriangle(1);
	Copy.SetVertex(0, FVector3d(-1.0, 0.0, 0.0));
	EXPECT_TRUE(Mesh.Attributes()->PrimaryUV()->IsSetTriangle(1));
	EXPECT_EQ(Mesh.GetVertex(0), FVector3d(0.0, 0.0, 0.0));

	// The reads of Mesh below rely on the move leaving it empty, with its vertex id limit at 0,
	// while the back pointer follows to the new owner.
	FDynamicMesh3 Moved = MoveTemp(Mesh);
	EXPECT_EQ(Moved.TriangleCount(), 3);
	EXPECT_EQ(Moved.Attributes()->GetParentMesh(), &Moved);
	EXPECT_EQ(Mesh.TriangleCount(), 0);
	EXPECT_EQ(Mesh.MaxVertexID(), 0);
	EXPECT_FALSE(Mesh.HasAttributes());
}

TEST(DynamicMesh3, NormalsOrientationAndCentroids)
{
	// A tetrahedron whose (B - A) x (C - A) normals point out.
	UE::Geometry::FDynamicMesh3 Mesh;
	Mesh.AppendVertex(FVector3d(0.0, 0.0, 0.0));
	Mesh.AppendVertex(FVector3d(1.0, 0.0, 0.0));
	Mesh.AppendVertex(FVector3d(0.0, 1.0, 0.0));
	Mesh.AppendVertex(FVector3d(0.0, 0.0, 1.0));
	Mesh.AppendTriangle(0, 2, 1);
	Mesh.AppendTriangle(0, 1, 3);
	Mesh.AppendTriangle(0, 3, 2);
	Mesh.AppendTriangle(1, 2, 3);
	// For (0, 2, 1), B - A is (0, 1, 0) and C - A is (1, 0, 0), whose cross product is (0, 0, -1).
	EXPECT_EQ(Mesh.GetTriNormal(0), FVector3d(0.0, 0.0, -1.0));
	EXPECT_EQ(Mesh.GetTriCentroid(0), FVector3d(1.0 / 3.0, 1.0 / 3.0, 0.0));
	EXPECT_FALSE(Mesh.HasVertexNormals());

	UE::Geometry::FMeshNormals::QuickComputeVertexNormals(Mesh);
	ASSERT_TRUE(Mesh.HasVertexNormals());
	const FVector3f Corner = Mesh.GetVertexNormal(0);
	// Three equal right-angled faces meet here with normals -X, -Y and -Z, so their sum (-1, -1,
	// -1) normalizes to about -0.577 on each axis.
	EXPECT_NEAR(Corner.X, -1.0f / std::sqrt(3.0f), 1e-6f) << "the corner at the origin points away from the solid";
	EXPECT_NEAR(Corner.Y, Corner.X, 1e-6f);
	EXPECT_NEAR(Corner.Z, Corner.X, 1e-6f);
	const FVector3f Far = Mesh.GetVertexNormal(3);
	EXPECT_NEAR(Far.Size(), 1.0f, 1e-6f);
	EXPECT_GT(Far.Z, 0.0f);

	Mesh.ReverseOrientation();
	EXPECT_EQ(Mesh.GetTriNormal(0), FVector3d(0.0, 0.0, 1.0));
	EXPECT_NEAR(Mesh.GetVertexNormal(0).X, -Corner.X, 1e-6f) << "vertex normals flip with the triangles";
	UE::Geometry::FMeshNormals::QuickComputeVertexNormals(Mesh, true);
	EXPECT_NEAR(Mesh.GetVertexNormal(0).X, Corner.X, 1e-6f) << "inverted normals of the reversed solid point out again";

	const int32 Added = Mesh.AppendVertex(FVector3d(5.0, 5.0, 5.0));
	// Once normals are enabled, a vertex appended without one starts with +Z.
	EXPECT_EQ(Mesh.GetVertexNormal(Added), FVector3f(0.0f, 0.0f, 1.0f));
	UE::Geometry::FDynamicMesh3 Copy = Mesh;
	EXPECT_TRUE(Copy.HasVertexNormals());
	EXPECT_EQ(Copy.GetVertexNormal(0), Mesh.GetVertexNormal(0));
}
