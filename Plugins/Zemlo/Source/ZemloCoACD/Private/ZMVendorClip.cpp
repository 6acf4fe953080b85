// Compiles the plane clipping, the cut capping and the constrained
// triangulation they drive as one unit of the decomposition engine.

#include "cdt/CDT.cpp"
#include "clip.cpp"
#include "cap.cpp"
