/*
 * Tests the fast winding number tree against known values or a direct sum over the triangles.
 * Generators fill the plain arrays of FTestMesh, and the mesh then reaches the trees either as an
 * FDynamicMesh3 made by ToDynamic or through an array adapter. A bounding box tree is built over
 * that mesh and the winding tree over the box tree, so each layer needs the one below it to stay
 * alive. The solids are generated facing outward by (B - A) x (C - A) and read -1 inside; Flip
 * turns that into +1.
 */
#include "DynamicMesh/DynamicMesh3.h"
#include "MeshAdapter.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

#include <gtest/gtest.h>

using namespace UE::Geometry;

namespace
{
	// Triangles are built in the system's winding: (B - A) x (C - A) points out of the solid.
	struct FTestMesh
	{
		TArray<FVector3d> Vertices;
		TArray<int32> Indices;

		void AddTriangle(int32 A, int32 B, int32 C) { Indices.Append({A, B, C}); }
		void Flip()
		{
			for (int32 T = 0; T < Indices.Num(); T += 3)
			{
				Swap(Indices[T + 1], Indices[T + 2]);
			}
		}
		int32 Num() const { return Indices.Num() / 3; }
	};

	FTestMesh MakeCube(double Half)
	{
		FTestMesh Mesh;
		for (int32 I = 0; I < 8; ++I)
		{
			// Bits 0, 1 and 2 of the index choose the sign of X, Y and Z, so vertex 5 is (+Half,
			// -Half, +Half); the quad table relies on this numbering.
			Mesh.Vertices.Add(FVector3d((I & 1) ? Half : -Half, (I & 2) ? Half : -Half, (I & 4) ? Half : -Half));
		}
		const int32 Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
		for (const auto& Q : Quads)
		{
			Mesh.AddTriangle(Q[0], Q[1], Q[2]);
			Mesh.AddTriangle(Q[0], Q[2], Q[3]);
		}
		return Mesh;
	}

	// Latitude-longitude sphere (outward), or only the part below z = ZCut for an open bowl.
	FTestMesh MakeSphere(double Radius, int32 Rings, int32 Segments, int32 KeepRings)
	{
		FTestMesh Mesh;
		for (int32 R = 0; R <= Rings; ++R)
		{
			const double Polar = UE_DOUBLE_PI * R / Rings;
			for (int32 S = 0; S < Segments; ++S)
			{
				const double Az = 2.0 * UE_DOUBLE_PI * S / Segments;
				Mesh.Vertices.Add(FVector3d(Radius * FMath::Sin(Polar) * FMath::Cos(Az), Radius * FMath::Sin(Polar) * FMath::Sin(Az), Radius * FMath::Cos(Polar)));
			}
		}
		auto Index = [Segments](int32 R, int32 S)
		{ return R * Segments + (S % Segments); };
		// Ring 0 touches the pole at +Z, so a later start cuts away the top. With 40 rings and 24
		// kept, R starts at 16, a polar angle of 72 degrees, which puts the rim at about z = 0.31
		// for radius 1.
		for (int32 R = Rings - KeepRings; R < Rings; ++R)
		{
			for (int32 S = 0; S < Segments; ++S)
			{
				// Pole rows hold repeated points; skip the triangles that collapse there.
				if (R > 0)
				{
					Mesh.AddTriangle(Index(R, S), Index(R + 1, S), Index(R, S + 1));
				}
				if (R + 1 < Rings)
				{
					Mesh.AddTriangle(Index(R, S + 1), Index(R + 1, S), Index(R + 1, S + 1));
				}
			}
		}
		return Mesh;
	}

	FTestMesh MakeTorus(double Major, double Minor, int32 MajorSegments, int32 MinorSegments)
	{
		FTestMesh Mesh;
		for (int32 I = 0; I < MajorSegments; ++I)
		{
			const double U = 2.0 * UE_DOUBLE_PI * I / MajorSegments;
			for (int32 J = 0; J < MinorSegments; ++J)
			{
				const double V = 2.0 * UE_DOUBLE_PI * J / MinorSegments;
				const double Ring = Major + Minor * FMath::Cos(V);
				Mesh.Vertices.Add(FVector3d(Ring * FMath::Cos(U), Ring * FMath::Sin(U), Minor * FMath::Sin(V)));
			}
		}
		auto Index = [&](int32 I, int32 J)
		{ return (I % MajorSegments) * MinorSegments + (J % MinorSegments); };
		for (int32 I = 0; I < MajorSegments; ++I)
		{
			for (int32 J = 0; J < MinorSegments; ++J)
			{
				Mesh.AddTriangle(Index(I, J), Index(I + 1, J), Index(I + 1, J + 1));
				Mesh.AddTriangle(Index(I, J), Index(I + 1, J + 1), Index(I, J + 1));
			}
		}
		return Mesh;
	}

	FTestMesh MakeSoup(int32 Count, double Size)
	{
		FTestMesh Mesh;
		uint64 State = 7;
		auto Next = [&State]()
		{
			State = State * 6364136223846793005ull + 1442695040888963407ull;
			// The shift leaves 53 bits, as many as a double holds exactly, and the scale maps them
			// into 0 up to but not including 1. The fixed start value repeats the same sequence on
			// each run.
			return double(State >> 11) * (1.0 / 9007199254740992.0);
		};
		for (int32 T = 0; T < Count; ++T)
		{
			const FVector3d Base(Next() * Size, Next() * Size, Next() * Size);
			for (int32 K = 0; K < 3; ++K)
			{
				// Each corner gets a vertex of its own, so no two triangles share an edge.
				Mesh.Indices.Add(Mesh.Vertices.Add(Base + FVector3d(Next(), Next(), Next()) * (Size * 0.15)));
			}
		}
		return Mesh;
	}

	FDynamicMesh3 ToDynamic(const FTestMesh& Mesh)
	{
		FDynamicMesh3 Out;
		for (const FVector3d& V : Mesh.Vertices)
		{
			Out.AppendVertex(V);
		}
		for (int32 T = 0; T < Mesh.Num(); ++T)
		{
			Out.AppendTriangle(Mesh.Indices[3 * T], Mesh.Indices[3 * T + 1], Mesh.Indices[3 * T + 2]);
		}
		return Out;
	}

	double ExactWinding(const FTestMesh& Mesh, const FVector3d& P)
	{
		double Sum = 0.0;
		for (int32 T = 0; T < Mesh.Num(); ++T)
		{
			Sum += MeshSpatial::TriangleWindingNumber(
				P, Mesh.Vertices[Mesh.Indices[3 * T]], Mesh.Vertices[Mesh.Indices[3 * T + 1]], Mesh.Vertices[Mesh.Indices[3 * T + 2]]);
		}
		return Sum;
	}

	using FAdapter = TIndexMeshArrayAdapter<int32, double, FVector3d>;
}

TEST(FastWinding, CubeSignFollowsTheEngineFacingInBothWindings)
{
	FTestMesh Outward = MakeCube(1.0);
	FTestMesh Inward = MakeCube(1.0);
	Inward.Flip();

	const FDynamicMesh3 OutwardMesh = ToDynamic(Outward);
	const FDynamicMesh3 InwardMesh = ToDynamic(Inward);
	TMeshAABBTree3<FDynamicMesh3> OutwardTree(&OutwardMesh);
	TMeshAABBTree3<FDynamicMesh3> InwardTree(&InwardMesh);
	TFastWindingTree<FDynamicMesh3> OutwardWinding(&OutwardTree);
	TFastWindingTree<FDynamicMesh3> InwardWinding(&InwardTree);

	for (const FVector3d& Inside : {FVector3d(0, 0, 0), FVector3d(0.9, -0.9, 0.5)})
	{
		EXPECT_NEAR(InwardWinding.FastWindingNumber(Inside), 1.0, 1e-9);
		EXPECT_NEAR(OutwardWinding.FastWindingNumber(Inside), -1.0, 1e-9);
		// IsInside goes by the signed value, so the same point counts as inside only in the mesh
		// that reads +1.
		EXPECT_TRUE(InwardWinding.IsInside(Inside));
		EXPECT_FALSE(OutwardWinding.IsInside(Inside));
	}
	for (const FVector3d& Outside : {FVector3d(3, 0, 0), FVector3d(1.1, 1.1, 1.1), FVector3d(0, 0, -50)})
	{
		EXPECT_NEAR(InwardWinding.FastWindingNumber(Outside), 0.0, 1e-9);
		EXPECT_NEAR(OutwardWinding.FastWindingNumber(Outside), 0.0, 1e-9);
	}
}

TEST(FastWinding, AgreesWithTheExactSumAwayFromTheSurface)
{
	struct FCase
	{
		const char* Name;
		FTestMesh Mesh;
	};
	FCase Cases[] = {
		{"closed sphere", MakeSphere(1.0, 40, 64, 40)},
		{"closed torus", MakeTorus(1.0, 0.35, 96, 32)},
		{"open bowl", MakeSphere(1.0, 40, 64, 24)},
		{"soup", MakeSoup(3000, 2.0)},
	};
	for (const FCase& Case : Cases)
	{
		// Inward winding for the closed meshes, so their inside reads +1.
		FTestMesh Mesh = Case.Mesh;
		Mesh.Flip();
		// The adapter takes pointers into this local copy, so the flip has to come before the
		// trees are built on it.
		FAdapter Adapter(&Mesh.Vertices, &Mesh.Indices);
		TMeshAABBTree3<FAdapter> Tree(&Adapter);
		TFastWindingTree<FAdapter> Winding(&Tree);

		const FAxisAlignedBox3d Bounds = Tree.GetBoundingBox();
		// The winding number jumps by 1 across the surface, so samples closer than 2 percent of
		// the box diagonal are left out of the error.
		const double Clearance = 0.02 * Bounds.DiagonalLength();
		double WorstError = 0.0;
		int32 Tested = 0;
		int32 Inside = 0;
		const int32 Steps = 9;
		for (int32 I = 0; I <= Steps; ++I)
		{
			for (int32 J = 0; J <= Steps; ++J)
			{
				for (int32 K = 0; K <= Steps; ++K)
				{
					const FVector3d T(double(I) / Steps, double(J) / Steps, double(K) / Steps);
					// The grid starts below Min and spans twice the box diagonal, so it reaches
					// past the box on both sides. Ten positions per axis give 1000 samples, of
					// which more than 500 must survive the clearance test.
					const FVector3d P = Bounds.Min - Bounds.Extents() * 0.5 + Bounds.Diagonal() * 2.0 * T;
					double DistSqr = 0.0;
					Tree.FindNearestTriangle(P, DistSqr);
					if (DistSqr < Clearance * Clearance)
					{
						continue;
					}
					const double Exact = ExactWinding(Mesh, P);
					WorstError = FMath::Max(WorstError, FMath::Abs(Winding.FastWindingNumber(P) - Exact));
					Tested += 1;
					Inside += Exact > 0.5 ? 1 : 0;
				}
			}
		}
		EXPECT_GT(Tested, 500) << Case.Name;
		EXPECT_LE(WorstError, 0.05) << Case.Name;
		// Only the closed cases have names that begin with 'c', so renaming or adding a case can
		// change which meshes must have a sample inside.
		if (Case.Name[0] == 'c')
		{
			EXPECT_GT(Inside, 0) << Case.Name;
		}
	}
}

TEST(FastWinding, EmptyTreeGivesZero)
{
	FDynamicMesh3 Empty;
	TMeshAABBTree3<FDynamicMesh3> Tree(&Empty);
	TFastWindingTree<FDynamicMesh3> Winding(&Tree);
	EXPECT_TRUE(Winding.IsValid());
	// With no triangles there is nothing to sum, so the result is compared exactly.
	EXPECT_EQ(Winding.FastWindingNumber(FVector3d(0, 0, 0)), 0.0);
}
