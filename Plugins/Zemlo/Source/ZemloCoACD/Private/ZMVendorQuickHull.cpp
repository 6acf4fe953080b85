// Compiles the engine's fast hull into this module.
#include "quickhull.cpp"
