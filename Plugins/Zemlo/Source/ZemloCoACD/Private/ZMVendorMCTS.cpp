// Compiles the engine's cutting-plane search and plane refinement into this module.
#include "mcts.cpp"
#include "refine.cpp"
