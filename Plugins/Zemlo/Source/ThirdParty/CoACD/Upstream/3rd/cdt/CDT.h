#pragma once

// Entry header of the constrained Delaunay triangulation. The triangulation
// is compiled once, for double coordinates, in CDT.cpp.

#include "CDTUtils.h"
#include "Triangulation.h"

namespace CDT
{

extern template class Triangulation<double>;

}
