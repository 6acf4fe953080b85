// Compiles the decomposition driver of one component (part loop, hull merge,
// decimation, extrusion and the manifold check) into this module.
#include "process.cpp"
