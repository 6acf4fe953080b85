// Compiles the engine's triangle hierarchy and triangle-triangle test into this module.
#include "bvh.cpp"
#include "tri_tri_intersect.cpp"
