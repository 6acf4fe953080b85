#pragma once

// The mesh record and the cutting plane of the decomposition engine, with
// every operation on them: loading, the normalised frame, principal axes,
// the three approximating hulls, deterministic surface sampling, merging and
// the measures.

#include "shape.h"

#include <cstdint>
#include <string>
#include <vector>

namespace coacd
{
// The plane a x + b y + c z + d = 0, with the border points a cut may record.
class Plane
{
public:
	// Coefficients and points start at zero so that a plane nobody set up
	// still has defined contents.
	double a = 0.0;
	double b = 0.0;
	double c = 0.0;
	double d = 0.0;
	bool has_points = false;
	vec3d point0 = {0.0, 0.0, 0.0};
	vec3d point1 = {0.0, 0.0, 0.0};
	vec3d point2 = {0.0, 0.0, 0.0};

	Plane() = default;
	Plane(double InA, double InB, double InC, double InD)
		: a(InA), b(InB), c(InC), d(InD)
	{
	}

	// Signed value a x + b y + c z + d of a point.
	double Value(const vec3d& p) const { return a * p[0] + b * p[1] + c * p[2] + d; }

	// Where the segment p-q meets the plane, written in every case; true
	// when it lies on the segment within the tolerance on every axis.
	// Defined with the plane clipping (clip.cpp).
	bool IntersectSegment(vec3d p, vec3d q, vec3d& crossing, double tolerance = 1e-6) const;
};

// A triangle mesh of the engine. The right-hand normal of every triangle
// points out of the solid. A value type: copies are deep.
class Model
{
public:
	// x min, x max, y min, y max, z min, z max. Zero until an operation sets it.
	double box[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
	double centroid[3] = {0.0, 0.0, 0.0};
	// Eigenvector matrix of the principal axes (columns), row-major. Zero until set.
	double rotation[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
	std::vector<vec3d> points;
	std::vector<vec3i> triangles;

	Model() = default;

	// Appends the points and triangles; box covers the points of this call.
	bool Load(std::vector<vec3d> InPoints, std::vector<vec3i> InTriangles);

	// Maps the box onto one centred at the origin whose largest side is 2;
	// returns the box before the change, which Recover takes.
	std::vector<double> Normalize();
	void Recover(std::vector<double> Bbox);

	// Centroid and principal axes into centroid and rotation.
	void AlignToPrincipalAxes();
	// Rotates the points into the principal axes; returns the rotation that
	// RevertPCA takes to undo it.
	mat3d PCA();
	void RevertPCA(mat3d Rot);

	// Approximating hull into Convex: "box" is the bounding box, "ch" without
	// exact the fast hull, anything else the exact hull.
	void ComputeAPX(Model& Convex, std::string ApxMode = "ch", bool bExact = false);
	void ComputeBOX(Model& Convex);
	// Fast single-precision hull; falls back to the exact hull when it fails.
	void ComputeCH(Model& Convex, bool bIgnored = false);
	// Exact hull.
	void ComputeVCH(Model& Convex);

	// Deterministic area-weighted surface samples, appended with the index
	// of the triangle each was drawn from.
	void ExtractPointSet(std::vector<vec3d>& Samples, std::vector<int32_t>& SampleTriIds, uint32_t Seed = 1235, uint64_t Resolution = 2000, double Base = 0.0, bool bSkip = false, Plane CutPlane = Plane());
};

// The area of each triangle of m, in triangle order.
void TriangleAreas(const Model& m, std::vector<double>& Areas);
// Model::ExtractPointSet from the areas TriangleAreas gives for m, which a
// caller that samples one mesh many times can keep.
void ExtractPointSetWithAreas(const Model& m, const std::vector<double>& Areas, std::vector<vec3d>& Samples, std::vector<int32_t>& SampleTriIds, uint32_t Seed, uint64_t Resolution, double Base, bool bSkip, const Plane& CutPlane);

// Appends a then b into out (which must be empty).
void MergeMesh(Model& a, Model& b, Model& out);
double MeshArea(Model& m);
// Signed; positive for a closed outward mesh.
double MeshVolume(Model& m);
// Whether a closed surface bounds a solid: its volume, taken about its first
// point, exceeds 1e-12 of the cube of its largest box side. A flat or empty
// surface does not.
bool EnclosesVolume(const std::vector<vec3d>& Points, const std::vector<vec3i>& Triangles);
// The first face plane of First that has First on one side and no point of
// Second strictly on that side.
bool ComputeOverlapFace(Model& First, Model& Second, Plane& OutPlane);
}
