// Compiles the entry of the decomposition engine into this module.
#include "coacd.cpp"
