#pragma once

// A cooked convex: the exact hull of an element's points, with polygon faces. Cooking makes
// one per convex element (UBodySetup::CreatePhysicsMeshes); bodies and traces read it.

#include "CoreMinimal.h"

namespace Chaos
{
	/** Face plane: points x with Normal · x = W lie on it; the normal points out of the hull. */
	struct FConvexPlane
	{
		FVector3f Normal = FVector3f(0.0f, 0.0f, 0.0f);
		float W = 0.0f;

		FVector3f GetNormal() const { return Normal; }
		float PlaneDot(const FVector3f& Point) const { return Normal.X * Point.X + Normal.Y * Point.Y + Normal.Z * Point.Z - W; }
	};

	/**
	 * Hull vertices in single precision, as the physics engine keeps them, and one plane with
	 * its vertex loop (counter-clockwise seen from outside) per face. Built only by Build;
	 * immutable afterwards and shared between copies of an element.
	 */
	class ENGINE_API FConvex
	{
	public:
		/**
		 * Hull of the points. False (and an empty hull) when fewer than four finite points are
		 * given or the points are flat, so that the hull has no volume.
		 */
		bool Build(const TArray<FVector>& Points);

		int32 NumVertices() const { return Vertices.Num(); }
		const FVector3f& GetVertex(int32 Index) const { return Vertices[Index]; }
		const TArray<FVector3f>& GetVertices() const { return Vertices; }
		int32 NumPlanes() const { return Planes.Num(); }
		const FConvexPlane& GetPlane(int32 PlaneIndex) const { return Planes[PlaneIndex]; }
		int32 NumPlaneVertices(int32 PlaneIndex) const { return FaceLoops[PlaneIndex].Num(); }
		/** Index into the vertices of the face's PlaneVertexIndex-th corner. */
		int32 GetPlaneVertex(int32 PlaneIndex, int32 PlaneVertexIndex) const { return FaceLoops[PlaneIndex][PlaneVertexIndex]; }
		float GetVolume() const { return Volume; }
		const FBox& GetLocalBoundingBox() const { return Bounds; }

	private:
		TArray<FVector3f> Vertices;
		TArray<FConvexPlane> Planes;
		TArray<TArray<int32>> FaceLoops;
		FBox Bounds = FBox(ForceInit);
		float Volume = 0.0f;
	};
}
