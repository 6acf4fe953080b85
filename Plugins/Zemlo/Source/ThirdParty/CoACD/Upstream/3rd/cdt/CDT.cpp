// The one instantiation of the triangulation: double coordinates.

#include "CDT.h"
#include "Triangulation.hpp"

namespace CDT
{

template class Triangulation<double>;

}
