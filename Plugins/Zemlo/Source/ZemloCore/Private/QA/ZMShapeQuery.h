#pragma once

#include "CoreMinimal.h"
#include "IndexTypes.h"
#include "ZMTypes.h"

/**
 * Prepared, read-only world-space form of one collision shape: signed distance,
 * containment within a margin, support point, bounds, volume and deterministic
 * surface samples. Box, sphere and capsule are answered analytically; convex and
 * cylinder shapes through the convex hull of their vertices.
 * Build once per shape; the const operations may then run on any number of threads.
 */
class ZEMLOCORE_API FZMShapeQuery
{
public:
	// Outward face plane; the signed distance of p is Normal | p - W.
	struct FFacePlane
	{
		FVector Normal = FVector(0.0, 0.0, 0.0);
		double W = 0.0;
	};

	// Prepares the query; on failure returns false with one sentence in OutError and stays invalid.
	bool Build(const FZMShape& InShape, FString& OutError);

	// Negative inside; the largest finite double for an invalid query or a non-finite point.
	double SignedDistance(const FVector& P) const;

	// True when P is inside the shape or within Margin of it.
	bool IsWithin(const FVector& P, double Margin) const;

	// Farthest point of the shape along Direction; meaningful only for a valid query.
	FVector Support(const FVector& Direction) const;

	// World axis-aligned bounds; an invalid box for an invalid query.
	FBox GetBounds() const;

	// Enclosed volume; 0 for an invalid query.
	double Volume() const;

	// Deterministic low-discrepancy surface samples (normals optional); empty for an invalid query.
	void SampleSurface(int32 Count, TArray<FVector>& OutPoints, TArray<FVector>* OutNormals) const;

	bool IsValid() const { return bValid; }
	const FZMShape& GetShape() const { return Shape; }
	const TArray<FVector>& GetPoints() const { return Points; }
	const TArray<UE::Geometry::FIndex3i>& GetTriangles() const { return Triangles; }
	const TArray<FFacePlane>& GetPlanes() const { return Planes; }

private:
	bool BuildHull(const FZMShape& Source, FString& OutError);
	bool IsHullType() const;
	FVector ToLocal(const FVector& P) const;
	FVector ToWorld(const FVector& Local) const;

	// Source shape with the absolute scale folded into its sizes; the transform's scale is one.
	FZMShape Shape;
	// Convex and cylinder: distinct world-space vertices in order of first occurrence.
	TArray<FVector> Points;
	// Convex and cylinder: hull faces into Points, wound outward.
	TArray<UE::Geometry::FIndex3i> Triangles;
	// One per entry of Triangles.
	TArray<FFacePlane> Planes;
	bool bValid = false;
};
