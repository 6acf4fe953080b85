// Compiles the engine's shape unit into this module.
#include "shape.cpp"
