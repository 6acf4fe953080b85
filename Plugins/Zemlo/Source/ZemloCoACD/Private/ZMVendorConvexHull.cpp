/*
 * Packs the points into a flat array for Bullet's hull computer, then appends its vertices and its
 * faces, cut into triangles, to the output. The triangles keep the computer's own indices, so they
 * match OutPoints only if it was empty on entry.
 */
#include "ZMVendorConvexHull.h"

#include "ZMCoACDJob.h"

#include "LinearMath/btConvexHullComputer.h"

namespace zm_coacd
{
void ComputeExactHull(const std::vector<coacd::vec3d>& Points, std::vector<coacd::vec3d>& OutPoints, std::vector<coacd::vec3i>& OutTriangles)
{
	// The computer reads the doubles itself; a copy keeps it off the caller's storage.
	std::vector<double> Coordinates;
	Coordinates.reserve(Points.size() * 3);
	for (const coacd::vec3d& P : Points)
	{
		Coordinates.push_back(P[0]);
		Coordinates.push_back(P[1]);
		Coordinates.push_back(P[2]);
	}

	btConvexHullComputer Computer;
	const double* Data = Coordinates.empty() ? nullptr : Coordinates.data();
	// The stride is in bytes. A negative shrink amount leaves the hull at its full size.
	Computer.compute(Data, static_cast<int>(3 * sizeof(double)), static_cast<int>(Points.size()), btScalar(-1), btScalar(-1));

	const int32_t NumVertices = Computer.vertices.size();
	for (int32_t I = 0; I < NumVertices; ++I)
	{
		PollCancellation();
		const btVector3& V = Computer.vertices[I];
		OutPoints.push_back({static_cast<double>(V.getX()), static_cast<double>(V.getY()), static_cast<double>(V.getZ())});
	}

	const int32_t NumFaces = Computer.faces.size();
	for (int32_t F = 0; F < NumFaces; ++F)
	{
		PollCancellation();
		const btConvexHullComputer::Edge* First = &Computer.edges[Computer.faces[F]];
		const int32_t A = First->getSourceVertex();
		int32_t B = First->getTargetVertex();
		const btConvexHullComputer::Edge* E = First->getNextEdgeOfFace();
		int32_t C = E->getTargetVertex();
		// The walk ends when an edge returns to A: a face 0, 1, 2, 3 gives (0, 1, 2) and (0, 2,
		// 3).
		while (C != A)
		{
			PollCancellation();
			OutTriangles.push_back({A, B, C});
			B = C;
			E = E->getNextEdgeOfFace();
			C = E->getTargetVertex();
		}
	}
}
}
