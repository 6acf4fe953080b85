#pragma once

// Cutting a closed mesh by a plane into two closed halves, and capping the
// cut: the cut polygon is triangulated in the plane by a constrained Delaunay
// triangulation and the triangles inside the polygon are added to both
// halves with opposite windings.

#include "model_obj.h"

#include <map>
#include <utility>
#include <vector>

namespace coacd
{

// Cuts mesh by plane into pos (positive side) and neg, which must be empty.
// cut_area receives the cap's area (0 without cap triangles, -10 when the
// cut has fewer than three points). False only when the cap triangulation
// fails; the halves are then unusable. The last argument is not read.
bool Clip(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, bool foo = false);

// What ClipForCost tells of a trial's halves: their volumes, and whether
// they are closed meshes (bCapped) or only their points and boxes.
struct FCutVolumes
{
	double positive = 0.0;
	double negative = 0.0;
	bool bCapped = true;
};

// The cut of a trial whose halves are only costed, never cut again. When
// the cut edges close into loops and no mesh triangle lies in the plane, the
// halves get Clip's points and boxes but no triangles, and their volumes are
// summed from the pieces; the cap is then a plane region bounded by those
// loops, so its share is that of a fan from one border point over the cut
// edges. Otherwise it is Clip, with its halves' volumes. cut_area is 0
// without cap.
bool ClipForCost(const Model& mesh, Model& pos, Model& neg, Plane& plane, double& cut_area, FCutVolumes& volumes);

// Registers the cut point of an on-plane vertex once, sharing an earlier cut
// point within 1e-4 on every axis.
void addPoint(std::map<int, int>& vertex_map, std::vector<vec3d>& border, vec3d pt, int id, int& idx);

// Registers the cut point of a crossed edge once for both of its directions.
void addEdgePoint(std::map<std::pair<int, int>, int>& edge_map, std::vector<vec3d>& border, vec3d pt, int id1, int id2, int& idx);

// A frame in the cut plane from three border points: origin T and rows
// e_x, e_y, e_z of R. Records the three points in the plane. False (and
// nothing written) when no three usable points exist.
bool CreatePlaneRotationMatrix(std::vector<vec3d>& border, const std::vector<std::pair<int, int>>& border_edges, vec3d& T, double (&R)[3][3], Plane& plane);

// Triangulates the border points with the border edges (1-based) as
// constraints; appends the triangles (1-based) and any vertex the
// triangulation added. 0 done, 1 no plane frame, 2 triangulation error.
// When cap_edges is given it receives the border edges as the triangulation
// holds them: an edge split at a crossing or at a vertex on it is replaced by
// its pieces, in order and in the edge's direction. When neighbours is given
// it receives, for the k-th appended triangle, the number among the appended
// triangles of the one across each side (side k from corner k to corner
// k + 1), -1 for none.
short Triangulation(std::vector<vec3d>& border, const std::vector<std::pair<int, int>>& border_edges, std::vector<vec3i>& border_triangles, Plane& plane, std::vector<std::pair<int, int>>* cap_edges = nullptr, std::vector<vec3i>* neighbours = nullptr);

// Keeps the triangles inside the cut polygon by a flood fill from the inner
// side of every border edge that never crosses one, and the points they need.
// No cap is laid over the mesh triangles lying in the plane (overlap, three
// corners each); a seed touching their corners is used only after the fill
// from the other seeds, and only when it lies outside them. The triangles
// must form a triangulation (as Triangulation gives them): no directed edge
// is held by two of them.
void RemoveOutlierTriangles(const std::vector<vec3d>& border, const std::vector<vec3d>& overlap, const std::vector<std::pair<int, int>>& border_edges, const std::vector<vec3i>& border_triangles, int oriN, std::map<int, int>& vertex_map, std::vector<vec3d>& final_border, std::vector<vec3i>& final_triangles);

}
