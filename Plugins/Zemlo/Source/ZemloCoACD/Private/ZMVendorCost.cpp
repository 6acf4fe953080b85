// Compiles the engine's concavity costs into this module.
#include "cost.cpp"
