/*
 * Sums triangle cross products at their corners, then normalises each sum and writes it back as
 * the vertex normal.
 */
#include "DynamicMesh/MeshNormals.h"

namespace UE
{
namespace Geometry
{

void FMeshNormals::QuickComputeVertexNormals(FDynamicMesh3& Mesh, bool bInvert)
{
	TArray<FVector3d> Sums;
	Sums.Init(FVector3d(0.0, 0.0, 0.0), Mesh.MaxVertexID());
	for (const int32 TriangleID : Mesh.TriangleIndicesItr())
	{
		FVector3d A, B, C;
		Mesh.GetTriVertices(TriangleID, A, B, C);
		// The unnormalised cross product weighs each triangle by twice its area.
		const FVector3d Weighted = (B - A).Cross(C - A);
		const FIndex3i Triangle = Mesh.GetTriangle(TriangleID);
		Sums[Triangle.A] += Weighted;
		Sums[Triangle.B] += Weighted;
		Sums[Triangle.C] += Weighted;
	}
	// Must come before the writes, since SetVertexNormal does nothing while normals are disabled.
	Mesh.EnableVertexNormals(FVector3f(0.0f, 0.0f, 1.0f));
	const double Sign = bInvert ? -1.0 : 1.0;
	for (int32 VertexID = 0; VertexID < Mesh.MaxVertexID(); ++VertexID)
	{
		if (!Mesh.IsVertex(VertexID))
		{
			continue;
		}
		const double Length = Sums[VertexID].Length();
		// A sum of (0, 0, 4) with bInvert gives (0, 0, -1). Isolated vertices and sums that cancel
		// out get +Z, whatever bInvert says.
		const FVector3d Normal = Length > 0.0 ? Sums[VertexID] * (Sign / Length) : FVector3d(0.0, 0.0, 1.0);
		Mesh.SetVertexNormal(VertexID, FVector3f(float(Normal.X), float(Normal.Y), float(Normal.Z)));
	}
}

} // namespace Geometry
} // namespace UE
