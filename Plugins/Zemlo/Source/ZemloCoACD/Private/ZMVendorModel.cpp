// Compiles the engine's model_obj unit into this module.
#include "model_obj.cpp"
